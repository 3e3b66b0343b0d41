/*
 * Works out which objects of a scene hang below falling items and decides when a dropped item
 * lands or leaves the world. The drop state is built first from the scene's objects, then passed
 * in again with the ids a physics batch reported. Settling checks each reported item's world
 * height against the limit in that state, and either takes the item out of the world or ends its
 * fall.
 */
#include "domain/browser_host/item_drops.hpp"

#include <map>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/world/world_queries.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/items.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// With a spawn point at height 5 the limit is -15; with none readable, or fewer than two
// coordinates, it is -20.
double item_fall_limit(const Json& state, const SceneId& scene) {
  // A spawn point that cannot be read never fails a physics update: the default limit holds.
  const auto position = spawn_point_position(state, scene);
  if (position && position->is_array() && position->size() >= 2)
    if (const std::optional<double> height = support::json_number((*position)[1]))
      return *height - item_fall_depth;
  return -item_fall_depth;
}

}  // namespace

// A falling id is itself carried only when it hangs below another falling one or sits in a parent
// loop: with A falling, and A and B each other's parent, both end up carried.
ItemDropState carried_below_falling(const Json& state, const SceneId& scene, std::vector<std::string> falling,
                                    ChildIds children) {
  ItemDropState drops;
  // Each child list is taken once, so a parent loop ends the walk.
  while (!falling.empty()) {
    const std::string id = std::move(falling.back());
    falling.pop_back();
    const auto found = children.find(id);
    if (found == children.end()) continue;
    const std::vector<std::string> list = std::move(found->second);
    children.erase(found);
    for (const std::string& child : list) {
      drops.carried_object_ids.insert(child);
      falling.push_back(child);
    }
  }
  drops.fall_limit = item_fall_limit(state, scene);
  return drops;
}

std::optional<ItemDropState> resolve_dropping_items(const Json& state, const SceneId& scene, const Json& objects) {
  if (!objects.is_object()) return std::nullopt;
  bool any_dropped = false;
  for (const auto& [id, object] : objects.items())
    if (member_or_null(object, "item_drop_origin").is_object()) any_dropped = true;
  // The origin counts here, not the dropping flag, so a scene whose dropped items all rest still
  // gets a fall limit, with nothing carried.
  if (!any_dropped) return std::nullopt;

  std::vector<std::string> falling;
  ChildIds children;
  for (const auto& [id, object] : objects.items()) {
    if (member_is_true(object, "item_dropping")) falling.push_back(id);
    if (const std::string* parent = string_member(object, "parent_id")) children[*parent].push_back(id);
  }
  return carried_below_falling(state, scene, std::move(falling), std::move(children));
}

DomainResult<bool> settle_item_drop(Json& state, const std::optional<ItemDropState>& drops,
                                    std::span<const std::string> reported_ids) {
  if (!drops || reported_ids.empty()) return false;
  bool changed = false;
  for (const std::string& id : reported_ids) {
    const Json& entry = member_or_null(member_or_null(state, "runtime_objects"), id);
    if (!member_or_null(entry, "item_drop_origin").is_object() || member_is_true(entry, "deleted")) continue;
    const runtime_core::Mat4 world = TRY(object_world_matrix(state, id));
    // The comparison is strict: with a limit of -15, an item at height -15 stays and one at -15.5
    // leaves.
    if (drops->fall_limit > world.m[13]) {
      TRY(mark_item_out_of_bounds(state, id));
      changed = true;
      continue;
    }
    // An item still awake goes on falling. Landing erases only the flag and keeps the origin, so a
    // landed item later reported below the limit is still removed.
    if (member_is_true(entry, "item_dropping") && member_is_true(entry, "sleeping")) {
      entry_for_write(state, "runtime_objects", id);
      state["runtime_objects"][id].erase("item_dropping");
      changed = true;
    }
  }
  if (changed) bump_state_counter(state, "_browser_physics_revision");
  return changed;
}

DomainResult<void> mark_item_out_of_bounds(Json& state, std::string_view object_id) {
  const Json& entry = member_or_null(member_or_null(state, "runtime_objects"), object_id);
  if (member_is_true(entry, "item_out_of_bounds")) return {};
  if (!member_is_true(entry, "item_dropping") && !member_or_null(entry, "item_drop_origin").is_object())
    return std::unexpected(domain_error("FORBIDDEN", "落下中のアイテムではありません"));
  if (object_is_item(state, object_id)) return std::unexpected(domain_error("FORBIDDEN", "収納中のアイテムです"));
  // Copied rather than referenced, because the writes below change the entry it comes from.
  Json origin = member_or_null(entry, "item_drop_origin");
  IdSet ids;
  {
    // The effective view lives only in this block, so it is gone before the state is written.
    const EffectiveDocument effective(state);
    ids = collect_object_descendants(effective.get(), object_id);
  }
  set_item_runtime_state(state, ids);
  Json& root = runtime_object_entry_for_write(state, object_id);
  if (origin.is_object()) root["transform"] = std::move(origin);
  root["deleted"] = true;
  root["item_out_of_bounds"] = true;
  return {};
}

}  // namespace vornakel::domain
