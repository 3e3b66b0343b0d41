#pragma once
// The objects part of one viewer's view, kept between views: the next view copies it (or, answered
// as text, its kept text), after rebuilding only the objects named stale since, or all of it when
// what it was built from changed in a way one object's entry cannot follow.
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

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
  // The texts of the objects' entries as `text` was last written from, with those changed since
  // forgotten: a change rewrites only its objects' entries.
  support::JsonEntryTexts entry_texts;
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
  // these objects, for a viewer who was a source editor or not; dropped whenever `text` is: they
  // read the same objects, the spawn points among them, and the viewer's record as the key
  // names it.
  struct Scenes {
    Json presets;
    Json spawn_points;
    bool source_editor = false;
  };
  std::optional<Scenes> scenes;
};

}  // namespace vornakel::domain
