/*
 * Carries out one object or teleport action by writing to the session state. The dispatcher at the
 * end picks a handler by action type, and the handlers put their results in override entries,
 * spawned objects, animations or a pending teleport, leaving the document itself alone. Each
 * handler returns the first refusal it meets. For actions with a target object, the entity
 * revision is raised only after the handler has succeeded.
 */
#include "domain/automation/object_actions.hpp"

#include <set>
#include <string>

#include "domain/world/session_objects.hpp"
#include "domain/automation/automation_actions.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/materials/asset_use.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/counters.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"
#include "validation/components/object_components.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// Counts the document's objects and the spawned ones together.
constexpr std::size_t max_session_objects = 10'000;
// 24 hours in milliseconds: 24 * 3600 * 1000.
constexpr std::int64_t max_animation_ms = 86'400'000;

DomainError broken_state() { return domain_error("INVALID_STATE", "セッションの状態が不正です"); }

// A running session never edits its world: every change is an override in state.runtime_objects.
DomainResult<Json*> runtime_override(Json& state, const std::string& id) {
  // The pointer leads into the state itself, so callers fetch it just before they write, after
  // their other checks. A null at either step becomes INVALID_STATE instead of being dereferenced.
  Json* runtime = entry_for_write(state, "runtime_objects", id);
  Json* entry = runtime == nullptr ? nullptr : object_member_for_write(*runtime, id);
  if (entry == nullptr) return std::unexpected(broken_state());
  return entry;
}

// Only judges the value and writes nothing, so callers can run it ahead of their changes.
DomainResult<void> check_transform(const Json& transform) {
  if (auto valid = validation::validate_transform_value(transform); !valid)
    return std::unexpected(domain_error("INVALID_TRANSFORM", valid.error()));
  return {};
}

bool is_root(const Json& state, const std::string& id) {
  return member_equals_text(member_or_null(state, "document"), "root_object_id", id);
}

// A collection that is absent or not an object counts as 0, so a session that has spawned nothing
// passes the limit sum in spawn.
std::size_t entry_count(const Json& collection) { return collection.is_object() ? collection.size() : 0; }

// The leases and animations of the target end and it comes to rest before it moves.
DomainResult<void> prepare_move(Json& state, const std::string& target, const Json& transform) {
  // The check comes first, so a refused transform leaves leases, animations and motion as they
  // were.
  TRY(check_transform(transform));
  release_object_leases_and_animations(state, target);
  stop_object_subtree_motion(state, target);
  return {};
}

DomainResult<void> set_transform(const ActionContext& c, const std::string& target, const Json& action) {
  const Json& transform = member_or_null(action, "transform");
  TRY(prepare_move(c.state, target, transform));
  // The target is not looked up: the override is written whatever the id names.
  Json* entry = TRY(runtime_override(c.state, target));
  (*entry)["transform"] = transform;
  return {};
}

DomainResult<void> animate_transform(const ActionContext& c, const std::string& target, const Json& action) {
  const Json& transform = member_or_null(action, "transform");
  TRY(prepare_move(c.state, target, transform));
  // Only an integer is taken: 1500 passes, while 1500.5 or "1500" leaves the optional empty and is
  // refused along with 0 and anything over 24 hours.
  const Json& duration_value = member_or_null(action, "duration_ms");
  const std::optional<std::int64_t> duration =
      duration_value.is_number_integer() ? support::json_i64(duration_value) : std::nullopt;
  if (!duration || *duration < 1 || *duration > max_animation_ms)
    return std::unexpected(domain_error("INVALID_DURATION", "animation durationは1msから24時間です"));
  const std::string id = new_prefixed_id("animation");
  // Read after prepare_move has ended the target's earlier animations, so "from" below is the
  // transform the object has at that point.
  const Json object = TRY(resolve_effective_object(c.state, target));
  const std::string* scope = string_member(action, "scope");
  const std::string* easing = string_member(action, "easing");
  // The entry describes the whole move and no transform override is written here. With now at 1000
  // and a duration of 5000, remaining_ms is 5000 and due_at is 6000; sat_add keeps a very late
  // clock from overflowing. Scope falls back to "session" and easing to "linear" when the action
  // gives no text for them.
  Json* animations = entry_for_write(c.state, "animations", id);
  if (animations == nullptr) return std::unexpected(broken_state());
  (*animations)[id] =
      Json{{"id", id},
           {"kind", "transform"},
           {"target_object_id", target},
           {"from", member_or_null(object, "transform")},
           {"to", transform},
           {"duration_ms", *duration},
           {"remaining_ms", *duration},
           {"started_at", c.now},
           {"due_at", support::sat_add(c.now, *duration)},
           {"epoch", member_or_null(c.state, "state_epoch")},
           {"scope", scope != nullptr ? *scope : "session"},
           {"scene_id", c.target_scene ? Json(*c.target_scene) : Json()},
           {"easing", easing != nullptr ? *easing : "linear"},
           {"audience", member_or_null(member_or_null(member_or_null(object, "components"), "visibility"), "audience")},
           {"actor", member_or_null(c.participant, "identity_id")},
           {"context_scene_id", c.action_scene ? Json(*c.action_scene) : Json()}};
  return {};
}

// Works on a copy of the object's current components, replaces the one the type names, and
// validates the set as a whole before storing it. The override therefore holds the full component
// set, not just the changed part, and a refused value leaves the state untouched.
DomainResult<void> set_component(const ActionContext& c, std::string_view type, const std::string& target,
                                 const Json& action) {
  const Json object = TRY(resolve_effective_object(c.state, target));
  Json components = member_or_null(object, "components");
  if (!components.is_object()) components = Json::object();
  if (type == "object.set_visible") {
    // Only render_enabled is changed, so the other visibility members, such as the audience,
    // survive hiding and showing.
    Json& visibility = components["visibility"];
    if (!visibility.is_object()) visibility = Json::object();
    const Json& visible = member_or_null(action, "visible");
    // Anything but a literal true hides the object, including a missing or non-boolean value.
    visibility["render_enabled"] = visible.is_boolean() && visible.get<bool>();
  } else if (type == "object.set_physics") {
    components["physics"] = member_or_null(action, "physics");
  } else if (type == "object.set_material") {
    // The material's assets are checked against the state's asset sources before the material
    // enters the component copy.
    TRY(check_material_asset_kinds(member_or_null(c.state, "_asset_use_sources"), member_or_null(action, "material")));
    components["material"] = member_or_null(action, "material");
  } else {
    // Only object.set_collision gets here, because the dispatcher passes just four types. A type
    // added there needs its own branch, or its action would overwrite the collision component.
    components["collision"] = member_or_null(action, "collision");
  }
  // The object's kind takes part in the check, so a component that is fine for one kind can be
  // refused for another.
  if (auto valid = validation::validate_object_components(member_or_null(object, "kind"), components); !valid)
    return std::unexpected(domain_error("INVALID_COMPONENT", valid.error()));
  Json* entry = TRY(runtime_override(c.state, target));
  (*entry)["components"] = std::move(components);
  // Physics and collision decide how a body moves, so the target and its subtree come to rest when
  // either changes. Visibility and material leave motion running.
  if (type == "object.set_collision" || type == "object.set_physics") stop_object_subtree_motion(c.state, target);
  return {};
}

// Copies the object the template resolves to, then replaces its id, its parent and, if one is
// given, its transform. The copy is stored only after all checks have passed.
DomainResult<void> spawn(const ActionContext& c, const Json& action) {
  // The test runs before the addition: with 9,999 objects one more fits, with 10,000 it is
  // refused.
  if (entry_count(member_or_null(c.state, "runtime_spawned")) +
          entry_count(member_or_null(member_or_null(c.state, "document"), "objects")) >=
      max_session_objects)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "Object上限です"));
  // A parent named as text must resolve to an object, or the new one would hang from nothing.
  if (const std::string* parent = string_member(action, "parent_id")) TRY(resolve_effective_object(c.state, *parent));
  const std::string template_id = *TRY(require_string_field(action, "template_object_id"));
  Json object = TRY(resolve_effective_object(c.state, template_id));
  const std::string id = new_prefixed_id("object");
  object["id"] = id;
  // A parent_id given as null is kept as null; only an absent one falls back to the root.
  object["parent_id"] = action.contains("parent_id") ? action["parent_id"]
                                                     : member_or_null(member_or_null(c.state, "document"), "root_object_id");
  // Without a transform in the action, the new object keeps the template's.
  if (action.contains("transform")) {
    TRY(check_transform(action["transform"]));
    object["transform"] = action["transform"];
  }
  Json* spawned = entry_for_write(c.state, "runtime_spawned", id);
  if (spawned == nullptr) return std::unexpected(broken_state());
  (*spawned)[id] = std::move(object);
  stop_object_subtree_motion(c.state, id);
  // Queues an event that carries the generated id, which the action itself could not know
  // beforehand.
  c.events.push_back(
      Json{{"type", "custom.object_spawned"}, {"object_id", id}, {"payload", Json{{"object_id", id}}}});
  return {};
}

// Marks the override as deleted instead of erasing anything, since the object may come from the
// document. The target must resolve and must not be the root, and both are checked before its
// leases and animations end.
DomainResult<void> despawn(const ActionContext& c, const std::string& target) {
  TRY(resolve_effective_object(c.state, target));
  if (is_root(c.state, target)) return std::unexpected(domain_error("FORBIDDEN", "rootは削除できません"));
  release_object_leases_and_animations(c.state, target);
  Json* entry = TRY(runtime_override(c.state, target));
  (*entry)["deleted"] = true;
  return {};
}

// The walk up from the new parent must reach the root (or an object without a parent) without
// meeting the target or going round.
DomainResult<void> check_no_cycle(const Json& state, const std::string& target, const std::string& parent) {
  // Catches loops that do not contain the target, which would otherwise keep the walk going
  // forever. Example: moving A under C, where C hangs from B and B from A, visits C, then B, then
  // meets A and is refused.
  std::set<std::string> visited;
  std::string current = parent;
  while (!is_root(state, current)) {
    if (current == target || !visited.insert(current).second)
      return std::unexpected(domain_error("INVALID_HIERARCHY", "階層が循環します"));
    const Json object = TRY(resolve_effective_object(state, current));
    const std::string* next = string_member(object, "parent_id");
    if (next == nullptr) break;
    current = *next;
  }
  return {};
}

// Handles attach and detach alike: detaching is attaching to the document's root object, for which
// the cycle check ends at once. The checks precede the release of leases and animations, so a
// refused move disturbs nothing.
DomainResult<void> reparent(const ActionContext& c, std::string_view type, const std::string& target,
                            const Json& action) {
  TRY(resolve_effective_object(c.state, target));
  if (is_root(c.state, target)) return std::unexpected(domain_error("FORBIDDEN", "rootは移動できません"));
  const std::string parent = type == "object.detach"
                                 ? *TRY(require_string_field(member_or_null(c.state, "document"), "root_object_id"))
                                 : *TRY(require_string_field(action, "parent_id"));
  TRY(resolve_effective_object(c.state, parent));
  TRY(check_no_cycle(c.state, target, parent));
  release_object_leases_and_animations(c.state, target);
  Json* entry = TRY(runtime_override(c.state, target));
  (*entry)["parent_id"] = parent;
  stop_object_subtree_motion(c.state, target);
  return {};
}

// Records a request on the participant and does not change any position itself. A new request
// replaces a pending one.
DomainResult<void> teleport(const ActionContext& c, const Json& action) {
  const std::string* named = string_member(action, "participant_id");
  const std::string* own = string_member(c.participant, "id");
  // A participant named in the action wins over the one the action runs for.
  const std::string target = named != nullptr ? *named : own != nullptr ? *own : std::string();
  Json* record = existing_entry_for_write(c.state, "participants", target);
  // A record that is present but no object cannot take a teleport: refused before anything changes.
  if (record == nullptr || !record->is_object()) return std::unexpected(domain_error("NOT_FOUND", "移動対象がいません"));
  const auto position = as_finite_vec3(member_or_null(action, "position"));
  if (!position) return std::unexpected(domain_error("INVALID_TRANSFORM", "移動先座標が不正です"));
  // The fresh event_id tells this request from an earlier one, and the performance code compares
  // these ids to notice a new teleport. Fade is on unless the action gives a boolean.
  Json pending{{"position", Json::array({(*position)[0], (*position)[1], (*position)[2]})},
               {"event_id", new_prefixed_id("teleport")},
               {"require_ready", true},
               {"fade", member_or_null(action, "fade").is_boolean() ? member_or_null(action, "fade") : Json(true)},
               {"notify", true}};
  // Rotation is normalized before the first write, so a bad one leaves both the cues and the
  // participant record unchanged.
  if (action.is_object() && action.contains("rotation"))
    pending["rotation"] = TRY(normalize_teleport_rotation(member_or_null(action, "rotation")));
  remove_performance_cue_recipient(c.state, target);
  (*record)["pending_teleport"] = std::move(pending);
  return {};
}

}  // namespace

// Teleport and spawn are handled first because they carry no target_object_id, which every later
// branch requires. They also return without the revision step at the end.
DomainResult<void> execute_object_action(const ActionContext& context, std::string_view type, const Json& action) {
  if (type == "player.teleport") return teleport(context, action);
  if (type == "object.spawn") return spawn(context, action);
  const std::string target = *TRY(require_string_field(action, "target_object_id"));
  if (type == "object.set_transform") {
    TRY(set_transform(context, target, action));
  } else if (type == "object.animate_transform") {
    TRY(animate_transform(context, target, action));
  } else if (type == "object.set_visible" || type == "object.set_physics" || type == "object.set_material" ||
             type == "object.set_collision") {
    TRY(set_component(context, type, target, action));
  } else if (type == "object.despawn") {
    TRY(despawn(context, target));
  } else if (type == "object.attach" || type == "object.detach") {
    TRY(reparent(context, type, target, action));
  } else {
    return std::unexpected(domain_error("UNSUPPORTED_ACTION", "未対応Action: " + std::string(type)));
  }
  bump_entity_revision(context.state, "object", target);
  return {};
}

}  // namespace vornakel::domain
