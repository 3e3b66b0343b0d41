#pragma once
// What the rules that run after the walk of a document's objects read of those objects: whether
// an entry stands, its parent, its scene, whether it is a spawn point and seen by everyone, and,
// for the few entries a preset or an action looks into, the entry whole. A check that holds the
// document as a tree answers from the objects map itself (JsonDocumentObjects); one that reads the
// document's text entry by entry answers from an index of what it read
// (validation/document_object_index.hpp). The rules give the same answers from either.
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::validation {

class DocumentObjects {
 public:
  // Whether the objects are a map at all (a rule that needs one says so).
  virtual bool is_map() const = 0;
  virtual bool empty() const = 0;
  // Whether an entry of that id stands, whatever it holds.
  virtual bool contains(std::string_view id) const = 0;
  // Whether an entry of that id stands and is not null.
  virtual bool holds_non_null(std::string_view id) const = 0;
  // The entry's "parent_id" where the entry stands and that member is a text, else null.
  virtual const std::string* parent_id(std::string_view id) const = 0;
  // The entry's "scene_id" as it stands (null where absent or where no entry stands).
  virtual const Json& scene_id(std::string_view id) const = 0;
  // Whether the entry's "kind" is the text "spawn".
  virtual bool is_spawn(std::string_view id) const = 0;
  // Whether the entry (null where none stands) is seen by everyone: its components' visibility
  // names no audience, or one of scope "all".
  virtual bool is_public(std::string_view id) const = 0;
  // The entry whole, null where none stands; `storage` may hold it.
  virtual const Json& entry(std::string_view id, Json& storage) const = 0;

 protected:
  ~DocumentObjects() = default;
};

// The objects map of a document held as a tree (any value: one that is no map has no entries).
class JsonDocumentObjects final : public DocumentObjects {
 public:
  explicit JsonDocumentObjects(const Json& objects) : objects_(objects) {}

  bool is_map() const override { return objects_.is_object(); }
  bool empty() const override { return !objects_.is_object() || objects_.empty(); }
  bool contains(std::string_view id) const override { return support::json_member(objects_, id) != nullptr; }
  bool holds_non_null(std::string_view id) const override;
  const std::string* parent_id(std::string_view id) const override;
  const Json& scene_id(std::string_view id) const override;
  bool is_spawn(std::string_view id) const override;
  bool is_public(std::string_view id) const override;
  const Json& entry(std::string_view id, Json& storage) const override;

 private:
  const Json& objects_;
};

// Whether an object's value (or a preset's override of it) is seen by everyone, as is_public says.
bool is_public_audience(const Json& holder);

}  // namespace vornakel::validation
