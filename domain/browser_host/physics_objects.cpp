#include "domain/browser_host/physics_objects.hpp"

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/browser_host/item_drops.hpp"
#include "domain/browser_host/physics_election.hpp"
#include "domain/browser_host/physics_selections.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/scenes/lighting_bake.hpp"
#include "domain/session/state_access.hpp"
#include "domain/browser_host/world_selections.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

const std::string* parent_of(const Json& object) { return string_member(object, "parent_id"); }

// The object, then its parent, grandparent ... as far as the parents are in the set; a parent
// missing from the set still ends the chain, and a repeated id ends it before it repeats.
std::vector<std::string> ancestor_chain(const std::string& id, const Json& objects) {
  std::vector<std::string> chain;
  std::unordered_set<std::string> seen;
  std::string current = id;
  while (seen.insert(current).second) {
    chain.push_back(current);
    const Json* object = json_member(objects, current);
    if (object == nullptr) break;
    const std::string* parent = parent_of(*object);
    if (parent == nullptr) break;
    current = *parent;
  }
  return chain;
}

TextSet widened_held_ids(const TextSet& base, const Json& objects) {
  TextSet held = base;
  if (base.empty()) return held;
  for (const auto& [id, object] : objects.items()) {
    const std::vector<std::string> chain = ancestor_chain(id, objects);
    if (base.contains(id)) {
      held.insert(chain.begin(), chain.end());
      continue;
    }
    for (const std::string& link : chain)
      if (base.contains(link)) {
        held.insert(id);
        break;
      }
  }
  return held;
}

// The first string scene id up the chain (within the set), else the default scene.
SceneId scene_of_object(const std::string& id, const Json& objects, const SceneId& default_scene) {
  for (const std::string& link : ancestor_chain(id, objects)) {
    const Json* object = json_member(objects, link);
    if (object == nullptr) break;
    if (const std::string* scene = string_member(*object, "scene_id")) return *scene;
  }
  return default_scene;
}

SceneId default_physics_scene(const Json& state) {
  const Json& document = member_or_null(state, "document");
  if (const Json& presets = member_or_null(document, "scene_presets"); presets.is_object() && !presets.empty())
    return first_scene_id_by_order(document);
  if (const std::string* active = string_member(state, "active_scene_id")) return *active;
  return std::nullopt;
}

bool object_is_dynamic(const Json& object) {
  if (member_is_true(object, "item_dropping")) return true;
  return member_equals_text(member_or_null(member_or_null(object, "components"), "physics"), "body_type", "dynamic");
}

bool collision_is_enabled(const Json& object) {
  const Json& collision = member_or_null(member_or_null(object, "components"), "collision");
  return collision.is_object() && !member_is_false(collision, "enabled");
}

Json reduced_object(const Json& object) {
  return Json{{"parent_id", member_or_null(object, "parent_id")},
              {"transform", member_or_null(object, "transform")},
              {"audience", member_or_null(object, "audience")},
              {"owner", member_or_null(object, "owner")}};
}

// The item-drop part of the set (the fall limit and the objects hanging below a dropping item);
// a scene without dropped items has none.
std::optional<ItemDropState> item_drop_state_of_scene(const Json& state, const SceneId& scene, const Json& objects) {
  return resolve_dropping_items(state, scene, objects);
}

// The members of the scene's objects the set is worked out from; of the objects it holds, those
// of reduced_object are read too.
constexpr std::string_view worked_members[] = {"parent_id", "scene_id", "item_dropping", "item_drop_origin",
                                               "components"};
constexpr std::string_view reduced_members[] = {"parent_id", "transform", "audience", "owner"};

PhysicsObjectSet build_physics_set(const Json& state, const SceneId& scene, std::string revision, std::int64_t now) {
  const Json objects = effective_runtime_objects(state, scene, worked_members);
  PhysicsObjectSet set;
  set.revision = std::move(revision);
  set.scene_id = scene;
  set.item_drop_state = item_drop_state_of_scene(state, scene, objects);
  const TextSet held = widened_held_ids(held_object_ids(state, now), objects);
  const TextSet no_carried;
  const TextSet& carried = set.item_drop_state ? set.item_drop_state->carried_object_ids : no_carried;
  const SceneId default_scene = default_physics_scene(state);
  for (const auto& [id, object] : objects.items()) {
    bool candidate = false;
    if (object_is_dynamic(object)) {
      if (!carried.contains(id) && !held.contains(id) && scene_of_object(id, objects, default_scene) == scene)
        set.simulated_object_ids.insert(id);
      candidate = true;
    } else {
      candidate = carried.contains(id) || collision_is_enabled(object);
    }
    if (!candidate) continue;
    for (std::string& link : ancestor_chain(id, objects)) set.physics_object_ids.insert(std::move(link));
  }
  // Only the objects taking part in the physics are ever looked up.
  for (const std::string& id : set.physics_object_ids)
    if (std::optional<Json> object = effective_runtime_object(state, scene, id, reduced_members))
      set.objects.emplace(id, reduced_object(*object));
  return set;
}

}  // namespace

std::shared_ptr<const PhysicsObjectSet> physics_objects_of_scene(BrowserPhysics& physics, const Json& state,
                                                                 const SceneId& scene, std::int64_t now) {
  std::string revision = scene_physics_revision(state, scene, now);
  if (auto cached = physics.set_cache.find(scene);
      cached != physics.set_cache.end() && cached->second->revision == revision)
    return cached->second;
  auto set = std::make_shared<const PhysicsObjectSet>(build_physics_set(state, scene, std::move(revision), now));
  if (physics.set_cache.size() >= physics_set_cache_limit) physics.set_cache.clear();
  physics.set_cache[scene] = set;
  return set;
}

bool refresh_physics_authorities(BrowserPhysics& physics, const Json& state, std::int64_t now,
                                 support::RandomSource& random) {
  const AuthorityGenerations before = physics_authority_generations(physics);
  for (const SceneId& scene : physics_scene_ids(state, physics)) {
    const auto set = physics_objects_of_scene(physics, state, scene, now);
    elect_physics_authority(physics, state, *set, now, random);
  }
  // Every added or replaced record carries a new generation, so the generations tell every change.
  return physics_authority_generations(physics) != before;
}

DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                support::RandomSource& random) {
  return physics_view_for_participant(host, identity_id, now, ViewParts{}, random);
}

DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                ViewParts parts, support::RandomSource& random) {
  const Json& state = host.read_state();
  if (host.unwatched_write) {
    host.kept_object_views.clear();
    host.kept_message_pages.clear();
    host.kept_people.clear();
    host.unwatched_write = false;
  }
  if (parts.kept_objects == nullptr) parts.kept_objects = &host.kept_object_views[std::string(identity_id)];
  if (parts.kept_messages == nullptr) parts.kept_messages = &host.kept_message_pages[std::string(identity_id)];
  if (parts.kept_people == nullptr) parts.kept_people = &host.kept_people[std::string(identity_id)];
  Json projection = TRY(project_session_for_participant(state, identity_id, parts));
  const std::string* active = string_member(projection, "active_scene_id");
  const std::string lighting_scene = active != nullptr ? *active : std::string();
  auto key = host.lighting_key_cache.find(lighting_scene);
  if (key == host.lighting_key_cache.end())
    key = host.lighting_key_cache.emplace(lighting_scene, compute_lighting_bake_key(state, lighting_scene)).first;
  if (key->second) projection["lighting_bake_key"] = *key->second;

  const Json* participant = TRY(find_member_participant(state, identity_id));
  const SceneId scene = participant_scene_id(state, *participant);
  const auto set = physics_objects_of_scene(host.physics, state, scene, now);
  elect_physics_authority(host.physics, state, *set, now, random);
  const bool sees = participant_sees_physics_objects(*set, state, identity_id);
  const auto authority = host.physics.authorities.find(set->scene_id);
  const bool told = sees && authority != host.physics.authorities.end();
  Json object_ids = Json::array();
  if (sees)
    for (const std::string& id : set->simulated_object_ids) object_ids.push_back(id);
  projection["physics"] = Json{{"authority_participant_id", told ? Json(authority->second.participant_id) : Json()},
                               {"generation", told ? Json(authority->second.generation) : Json()},
                               {"object_ids", std::move(object_ids)},
                               {"revision", set->revision},
                               {"scene_id", set->scene_id ? Json(*set->scene_id) : Json()}};
  return projection;
}

}  // namespace vornakel::domain
