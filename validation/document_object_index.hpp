#pragma once
// The objects of a document held as its text, read one entry at a time: of each entry only what
// the rules after the walk of the objects read of it is kept (its parent, scene, whether it is a
// spawn point, seen by everyone or soundproof, the capabilities its components need), with where
// its text stands, so that an entry a rule looks into whole is read again from the text alone.
// What the entry's own rules and its typed reading refuse is kept too, for the few entries they
// refuse, so that the walk of the objects in key order gives the tree check's first refusal.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/world/edited_document_gate.hpp"
#include "support/json.hpp"
#include "validation/capabilities.hpp"
#include "validation/document_objects.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

struct IndexedObject {
  // The entry's "parent_id": absent, null, a text (then `parent_id`) or any other value.
  enum class Parent : std::uint8_t { absent, null, text, other };

  std::string parent_id;
  // The entry's "scene_id" as it stands; null where absent.
  Json scene_id;
  Parent parent = Parent::absent;
  bool is_null = false;
  bool spawn = false;
  bool public_audience = true;
  bool soundproof = false;
  ComponentBits component_bits = 0;
  // The entry's text: from `begin` up to `end` of the document's text.
  std::uint64_t begin = 0, end = 0;

  // The refusals of the entry's own rules (its id, kind, transform and audience), of its
  // components' rules (only where its own rules pass) and of its typed reading; none where all
  // pass, as nearly every entry does.
  struct Faults {
    RuleResult own;
    RuleResult components;
    Result<void, std::string> typed;
  };
  std::unique_ptr<Faults> faults;

  const std::string* parent_text() const { return parent == Parent::text ? &parent_id : nullptr; }
};

class DocumentObjectIndex final : public DocumentObjects {
 public:
  using Entries = std::map<std::string, IndexedObject, std::less<>>;

  // `text` is the document's text the entries' offsets count in; it must outlive the index.
  explicit DocumentObjectIndex(std::string_view text) : text_(text) {}

  // Indexes an entry read from the text at begin..end, given its declared members; a later entry
  // of the same id replaces it, as the last of repeated keys is the one a reader keeps. The
  // caller sets its faults.
  IndexedObject& add(const std::string& id, const Json& entry, const protocol::DocumentObjectMembers& members,
                     std::uint64_t begin, std::uint64_t end);
  void clear() { entries_.clear(); }

  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const IndexedObject* find(std::string_view id) const;

  bool is_map() const override { return true; }
  bool empty() const override { return entries_.empty(); }
  bool contains(std::string_view id) const override { return find(id) != nullptr; }
  bool holds_non_null(std::string_view id) const override;
  const std::string* parent_id(std::string_view id) const override;
  const Json& scene_id(std::string_view id) const override;
  bool is_spawn(std::string_view id) const override;
  bool is_public(std::string_view id) const override;
  // Read again from the entry's text.
  const Json& entry(std::string_view id, Json& storage) const override;

 private:
  std::string_view text_;
  Entries entries_;
};

}  // namespace vornakel::validation
