#pragma once
// How a retrieved item's fall ends: it lands when the simulation reports its body asleep, and it
// leaves the world (hidden, at rest, back at its drop origin) when it falls below its scene's
// limit, so that a GM can later collect or reset it.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/browser_host/host_records.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Below the spawn point's height by this much an item has left the world.
inline constexpr double item_fall_depth = 20.0;

// None when no object of the scene is a dropped item; else the fall limit and the objects that
// hang below a falling item (never simulated as bodies of their own). `objects` is the scene's
// effective object set: id to the object with its runtime entry laid over.
std::optional<ItemDropState> resolve_dropping_items(const Json& state, const SceneId& scene, const Json& objects);
// Each parent's children, by id.
using ChildIds = std::map<std::string, std::vector<std::string>, std::less<>>;
// The drop state of a scene with a dropped item: the objects that hang, at any depth, below the
// `falling` ones, and the height below which a dropped item has left the world (the spawn point's
// less the fall depth; a spawn point that cannot be read gives the depth below zero).
ItemDropState carried_below_falling(const Json& state, const SceneId& scene, std::vector<std::string> falling,
                                    ChildIds children);
// After a physics batch has been written: lands or removes the reported dropped items; true when
// anything changed (the physics revision then rose by one). `reported_ids` in ascending order.
DomainResult<bool> settle_item_drop(Json& state, const std::optional<ItemDropState>& drops,
                                    std::span<const std::string> reported_ids);
DomainResult<void> mark_item_out_of_bounds(Json& state, std::string_view object_id);

}  // namespace vornakel::domain
