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

// The compact text of an object (`{"key":value,...}`, as write_compact_json gives it), kept
// between writes of the object: a change forgets the members it touched, and the next write
// writes only those again and copies the runs of the others from the last text.
class KeptMemberTexts {
 public:
  // Where one member's text (`"key":value`) lies in the text, and its key (held by `keys_`, so
  // that an entry put in or taken out moves the others' places and no key's text).
  struct Entry {
    std::string_view key;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  KeptMemberTexts() = default;
  KeptMemberTexts(const KeptMemberTexts& other);
  KeptMemberTexts& operator=(const KeptMemberTexts& other);
  KeptMemberTexts(KeptMemberTexts&&) = default;
  KeptMemberTexts& operator=(KeptMemberTexts&&) = default;
  // The member was changed, added or removed since the last write.
  void forget(std::string_view key);
  // Everything was: the next write writes all.
  void clear();
  // Brings the text up to `entries` (an object; "{}" for anything else), which must differ from
  // what was last written only in the members forgotten since, and returns it.
  const std::string& join(const Json& entries);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void write_whole(const Json& entries);
  // Where every forgotten member is kept and still there, or only a few were forgotten: each
  // written again, taken out or put in where it stands. Whether it was.
  bool rewrite_in_place(const Json& entries);
  std::string text_ = "{}";
  std::vector<Entry> entries_;
  // The keys of `entries_`.
  std::set<std::string, std::less<>> keys_;
  std::set<std::string, std::less<>> forgotten_;
  bool whole_ = true;
};

struct KeptObjectView {
  // Whom it was built for: the viewer's id, identity, role and scene (empty: nothing kept).
  std::string viewer_key;
  Json objects = Json::object();
  // The view's "object:<id>" revisions.
  Json revisions = Json::object();
  Json gm_items = Json::object();
  // The compact text of `gm_items` for views answered as text, written when first asked for
  // after the summaries last changed (`gm_items_written` false until then).
  std::string gm_items_text;
  bool gm_items_written = false;
  std::set<std::string, std::less<>> listed;
  // Objects whose own entry changed since, and nothing else.
  std::set<std::string, std::less<>> stale;
  // Objects that may have come into or gone out of the view since (an item stored or put back,
  // an object moved to another parent or scene), each with every object below it.
  std::set<std::string, std::less<>> moved;
  // `objects` as a compact kept text (support/json_kept_text) for views put in the tree, written
  // once for each change; null when not written yet. A view answered as text reads the objects'
  // text where it is kept (`object_texts`) instead.
  Json text;
  // The compact texts of the objects' entries and of their revisions' as `text` was last written
  // from, with those changed since forgotten: a change rewrites only its objects' entries.
  KeptMemberTexts object_texts;
  KeptMemberTexts revision_texts;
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
  // The view's "scene_presets" and, for a game master, "scene_spawn_points" as last built beside
  // these objects, for a viewer who was a source editor or not; dropped with a whole rebuild or a
  // change of an object they read (the spawn objects, each scene's own), and they read the
  // viewer's record as the key names it.
  struct Scenes {
    Json presets;
    Json spawn_points;
    bool source_editor = false;
    // Both as compact kept texts, for views answered as text; null until first asked for.
    Json presets_text = Json();
    Json spawn_points_text = Json();
  };
  std::optional<Scenes> scenes;
};

}  // namespace vornakel::domain
