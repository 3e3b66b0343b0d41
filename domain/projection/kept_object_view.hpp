#pragma once
// The objects part of one viewer's view, kept between views: the next view copies it (or, answered
// as text, its kept text), after rebuilding only the objects named stale since, or all of it when
// what it was built from changed in a way one object's entry cannot follow.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

// The compact texts of an object's members (`"key":value`), kept between writes of the object:
// a change forgets the members it touched, and the next write writes only those again and copies
// the others.
class KeptMemberTexts {
 public:
  // Where one member's text lies in a joined text, and its key.
  struct Span {
    const std::string* key = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  void forget(std::string_view key);
  void clear() { members_.clear(); }
  // The compact text of `entries` (an object; "{}" for anything else), as write_compact_json
  // gives it: the texts of the members kept are copied, the others written and kept, those of
  // members `entries` no longer holds dropped. `spans`, when given, receives each member's place;
  // its keys stand until the texts change.
  std::string join(const Json& entries, std::vector<Span>* spans = nullptr);

 private:
  std::map<std::string, std::string, std::less<>> members_;
};

struct KeptObjectView {
  // Whom it was built for: the viewer's id, identity, role and scene (empty: nothing kept).
  std::string viewer_key;
  Json objects = Json::object();
  // The view's "object:<id>" revisions.
  Json revisions = Json::object();
  Json gm_items = Json::object();
  std::set<std::string, std::less<>> listed;
  // Objects whose own entry changed since, and nothing else.
  std::set<std::string, std::less<>> stale;
  // Objects that may have come into or gone out of the view since (an item stored or put back,
  // an object moved to another parent or scene), each with every object below it.
  std::set<std::string, std::less<>> moved;
  // `objects` as a compact kept text (support/json_kept_text), written once for each change; null
  // when not written yet.
  Json text;
  // The compact texts of the objects' entries and of their revisions' as `text` was last written
  // from, with those changed since forgotten: a change rewrites only its objects' entries.
  KeptMemberTexts object_texts;
  KeptMemberTexts revision_texts;
  // `revisions` as compact text, joined with `text`, and where each revision lies in it.
  std::string revisions_text;
  std::vector<KeptMemberTexts::Span> revision_spans;
  // The state's spawn points (spawn_object_ids) when it was last built whole: they follow the
  // objects' kinds, which only a whole rebuild follows.
  std::optional<std::vector<std::string>> spawn_ids;
  // What a caller derived from `objects` alone (the models a local preview needs to be entered),
  // dropped whenever `text` is.
  std::optional<std::vector<std::string>> entry_assets;
  // What the caller derived from each object's entry alone, by object id, which `entry_assets` is
  // made from; the objects whose entries changed since it was brought up to date, or all of them
  // (`entry_assets_whole`).
  std::map<std::string, std::string, std::less<>> entry_asset_of;
  std::set<std::string, std::less<>> entry_assets_changed;
  bool entry_assets_whole = true;
  // `objects` is lent to a view under way, which gives it back when it ends.
  bool lent = false;
};

}  // namespace vornakel::domain
