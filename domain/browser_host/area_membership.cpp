/*
 * Keeps a stored record, per scene space, of which participants and moving objects stand in which
 * trigger area, and raises an external event for differences between that record and a new
 * geometry test. The tick builds the objects and colliders of an occupied space, skips it while
 * its input signature is unchanged, and otherwise runs the membership pass. That pass compares old
 * members with new ones, admits events one at a time and writes the record back. Admitting an
 * event can change the session state, so the old record, the epoch and the space's participants
 * are copied out before the first one.
 */
#include "domain/browser_host/area_membership.hpp"

#include <string>
#include <vector>

#include "domain/automation/automation_execution.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/browser_host/transform_animation.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/counters.hpp"
#include "domain/automation/external_events.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/browser_host/world_selections.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers
using runtime_core::Capsule;
using runtime_core::Collider;

namespace {

constexpr std::string_view participant_prefix = "participant:";
constexpr std::string_view object_prefix = "object:";

// The prefix keeps a scene whose id is "shared" apart from the space without a scene: one is keyed
// "scene:shared", the other "shared".
std::string space_key_of(const SceneId& scene) { return scene ? "scene:" + *scene : std::string("shared"); }

bool excluded(const Json& participant) {
  return member_is_true(participant, "removed") || member_is_true(participant, "banned");
}

// Lets the callers loop over the result and ask it for keys even when the stored member is absent
// or of another type.
Json object_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

// Components run x, y, z, w, and the product turns by `b` first and by `a` second. Swapping the
// arguments would turn the prone capsule about the world's X axis instead of the body's.
Quatf multiply(const Quatf& a, const Quatf& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The body capsule of a participant, by stance; it reaches down to 0.02 above the feet.
std::optional<Collider> body_capsule(const Json& participant) {
  // Without a readable position the participant has no body and is inside no area; an unreadable
  // rotation only falls back to no turn.
  auto position = read_vec3_position(member_or_null(participant, "body_position"));
  if (!position) return std::nullopt;
  Quatf rotation = read_rotation_quat(member_or_null(participant, "body_rotation")).value_or(Quatf{0, 0, 0, 1});
  const Json& stance = member_or_null(participant, "_stance");
  // A capsule is half the length of its straight part, then its radius. Centre less both gives the
  // clearance: 0.9 - 0.6 - 0.28 = 0.02 standing, 0.57 - 0.27 - 0.28 = 0.02 crouching. Lying down
  // only the radius reaches downwards, 0.27 - 0.25 = 0.02. Change the three numbers of a stance
  // together.
  Capsule capsule{0.6f, 0.28f};
  float centre = 0.9f;
  if (json_equal(stance, "prone")) {
    capsule = {0.5f, 0.25f};
    centre = 0.27f;
    // Lying along the body's own Z axis: the Y-axis capsule turned about X first.
    rotation = multiply(rotation, Quatf{0.70710678f, 0, 0, 0.70710678f});
  } else if (json_equal(stance, "crouching")) {
    capsule = {0.27f, 0.28f};
    centre = 0.57f;
  }
  return Collider{capsule, {rotation, {(*position)[0], (*position)[1] + centre, (*position)[2]}}};
}

// A participant who stops passing this test but keeps the same presence generation does not leave
// silently: the pass misses the stored member and treats it as an exit, for example once a
// teleport is pending.
bool participant_is_tested(const Json& participant) {
  return member_or_null(participant, "connected") == Json(true) && member_or_null(participant, "ready") == Json(true) &&
         !excluded(participant) && !member_equals_text(participant, "role", "spectator") &&
         !member_or_null(participant, "pending_teleport").is_object() &&
         json_string(member_or_null(participant, "identity_id")) != nullptr;
}

bool object_is_animated(const Json& state, const std::string& id) {
  const Json& animations = member_or_null(state, "animations");
  if (!animations.is_object()) return false;
  for (const auto& [key, animation] : animations.items())
    if (member_equals_text(animation, "target_object_id", id) && !member_is_false(animation, "playing")) return true;
  return false;
}

// The result points into `state`, so it must not be kept across a write to it; the pass is done
// with it before it admits any event.
const Json* holding_lease(const Json& state, const std::string& id, std::int64_t now) {
  const Json& leases = member_or_null(state, "leases");
  if (!leases.is_object()) return nullptr;
  for (const auto& [key, lease] : leases.items())
    if (lease_covers_object(lease, id, now)) return &lease;
  return nullptr;
}

// Copies, so that every area of one pass is tested against the same participants, whatever the
// events of the pass do to the state.
struct Space {
  Json participants = Json::object();  // the space's entries of `participants`, by id
  Json generations = Json::object();
};

Space space_of(const Json& state, const SceneId& scene) {
  Space space;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return space;
  for (const auto& [id, record] : participants.items()) {
    if (participant_scene_id(state, record) != scene) continue;
    space.participants[id] = record;
    space.generations[id] = member_or_null(record, "presence_generation");
  }
  return space;
}

std::optional<std::string> active_identity(const Space& space, const Json& value) {
  const std::string* identity = json_string(value);
  if (identity == nullptr || !identity_is_active_participant(space.participants, *identity)) return std::nullopt;
  return *identity;
}

// Who acts for a moving object with no better actor: the session owner, the first game master,
// or the first player of the space.
std::optional<std::string> fallback_actor(const Json& state, const Space& space) {
  if (auto owner = active_identity(space, member_or_null(state, "owner"))) return owner;
  for (const auto& [id, record] : space.participants.items()) {
    if (!member_equals_text(record, "role", "gm") || excluded(record)) continue;
    if (const std::string* identity = json_string(member_or_null(record, "identity_id"))) return *identity;
    break;  // only the first game master is asked
  }
  // The first record that is neither a spectator nor excluded settles the answer: if its identity
  // is not text there is no fallback, and later records are not tried.
  for (const auto& [id, record] : space.participants.items()) {
    if (member_equals_text(record, "role", "spectator") || excluded(record)) continue;
    if (const std::string* identity = json_string(member_or_null(record, "identity_id"))) return *identity;
    return std::nullopt;
  }
  return std::nullopt;
}

struct MovingObject {
  std::string id;
  const Collider* collider;
  Json member;
};

// The lease holder is a participant id, looked up in this space only, so a holder in another scene
// gives way to the object's owner and then to the fallback. Without any of them the object is left
// out of the pass.
std::optional<std::string> actor_of(const Space& space, const Json& object, const Json* lease,
                                    const std::optional<std::string>& fallback) {
  if (lease != nullptr)
    if (const std::string* holder = json_string(member_or_null(*lease, "holder")))
      if (const Json* record = json_member(space.participants, *holder))
        if (auto identity = active_identity(space, member_or_null(*record, "identity_id"))) return identity;
  if (auto owner = active_identity(space, member_or_null(object, "owner"))) return owner;
  return fallback;
}

// A previous pose that reads whole, as the start of a sweep.
std::optional<runtime_core::Pose> stored_pose(const Json& poses, const std::string& key) {
  const Json& pose = member_or_null(poses, key);
  auto position = read_vec3_position(member_or_null(pose, "position"));
  auto rotation = read_rotation_quat(member_or_null(pose, "rotation"));
  if (!position || !rotation) return std::nullopt;
  return runtime_core::Pose{*rotation, *position};
}

// Moves the object's present shape in a straight line from its previous pose, keeping the previous
// rotation, while the area stands still. An object without a stored pose, as on its first pass,
// cannot be swept, and a move shorter than 0.0001 (1e-8 squared) counts as standing still.
bool swept_into(const Collider& area, const Collider& object, const Json& previous_poses, const std::string& key) {
  auto start = stored_pose(previous_poses, key);
  if (!start) return false;
  const Vec3f& now = object.pose.translation;
  const Vec3f d{now[0] - start->translation[0], now[1] - start->translation[1], now[2] - start->translation[2]};
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1e-8f) return false;
  const Collider from{object.shape, *start};
  return runtime_core::cast_colliders(area, {0, 0, 0}, from, d).has_value();
}

// The area's id is written last and so replaces a value of the same name in the member's payload.
Json event_payload(const Json& member, const std::string& area_id) {
  Json payload = member_or_null(member, "payload");
  if (!payload.is_object()) payload = Json::object();
  payload["area_object_id"] = area_id;
  return payload;
}

// Reads the current state and not the pass's copy, because an event admitted earlier in the same
// pass may have moved or removed the participant.
bool identity_stands_in_space(const Json& state, const std::string& identity, const SceneId& scene) {
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return false;
  for (const auto& [id, record] : participants.items())
    if (participant_identity_matches(state, record, identity, scene)) return true;
  return false;
}

// For an entry `member` is the one built in this pass; for an exit it is the stored one, so the
// exit is raised in the name of whoever acted for the object when it was last recorded inside.
struct Change {
  std::string area_id;
  std::string member_key;
  bool entered;
  Json member;
};

}  // namespace

bool update_area_membership(Json& state, const SceneId& scene, const Json& objects, const AreaColliders& colliders,
                            std::int64_t now, Json& diagnostics, support::RandomSource& random) {
  const std::string key = space_key_of(scene);
  TextSet areas = area_trigger_object_ids(state);
  if (objects.is_object())
    for (const auto& [id, object] : objects.items())
      if (object_is_area_volume(object)) areas.insert(id);
  // A copy, since the record is read again after the state may have been written. A space that
  // already has a record goes on without areas too, which empties its members.
  const Json stored = member_or_null(member_or_null(state, "area_membership"), key);
  if (areas.empty() && stored.is_null()) return false;

  const Json epoch = member_or_null(state, "state_epoch");
  Json previous_members = Json::object(), previous_poses = Json::object();
  // A record of another epoch counts as empty: nobody exits, whoever is inside enters anew, and no
  // sweep starts from an old pose.
  if (json_equal(member_or_null(stored, "epoch"), epoch)) {
    previous_members = object_or_empty(member_or_null(stored, "members"));
    previous_poses = object_or_empty(member_or_null(stored, "poses"));
  }
  const Space space = space_of(state, scene);

  // A member whose participant left the space or came back with a new presence leaves silently.
  const Json& stored_generations = member_or_null(stored, "generations");
  // With generation 4 stored and 5 now, the old member is erased here without an exit; if the
  // participant stands in the area again, the comparison further down sees a fresh entry.
  for (auto& [area_id, members] : previous_members.items()) {
    if (!members.is_object()) continue;
    std::vector<std::string> gone;
    for (const auto& [member_key, member] : members.items()) {
      if (!member_key.starts_with(participant_prefix)) continue;
      const std::string participant_id = member_key.substr(participant_prefix.size());
      const Json* current = json_member(space.generations, participant_id);
      if (current == nullptr || !json_equal(*current, member_or_null(stored_generations, participant_id)))
        gone.push_back(member_key);
    }
    for (const std::string& member_key : gone) members.erase(member_key);
  }

  const std::optional<std::string> fallback = fallback_actor(state, space);
  std::vector<MovingObject> moving;
  Json poses = Json::object();
  for (const auto& [id, collider] : colliders) {
    // Areas are not members of one another, even when they could move.
    if (areas.contains(id)) continue;
    const Json& object = member_or_null(objects, id);
    const Json* lease = holding_lease(state, id, now);
    // Objects at rest by nature are not tracked. One that loses its last reason to count, such as
    // a lease that ends, drops out of `moving` and therefore exits the areas it was in.
    if (!(object_is_physical_item(object) || lease != nullptr || object_is_animated(state, id))) continue;
    auto actor = actor_of(space, object, lease, fallback);
    if (!actor) continue;
    moving.push_back({id, &collider, Json{{"identity", *actor}, {"payload", {{"object_id", id}}}}});
    const auto& [q, t] = std::pair{collider.pose.rotation, collider.pose.translation};
    poses[std::string(object_prefix) + id] = Json{{"position", vec3_to_json(t[0], t[1], t[2])},
                                                  {"rotation", quat_to_json(q[0], q[1], q[2], q[3])}};
  }

  Json new_members = Json::object();
  for (const std::string& area_id : areas) {
    const auto area = colliders.find(area_id);
    // An area without a collider, or with its trigger switched off, gets no entry in
    // `new_members`. Changes are collected from those entries alone, so its former members vanish
    // from the record without exit events.
    if (area == colliders.end()) continue;
    const Json& area_object = member_or_null(objects, area_id);
    if (member_is_false(member_or_null(member_or_null(area_object, "components"), "trigger"), "enabled")) continue;
    Json inside = Json::object();
    for (const auto& [participant_id, record] : space.participants.items()) {
      if (!participant_is_tested(record)) continue;
      auto body = body_capsule(record);
      if (!body || !runtime_core::colliders_intersect(area->second, *body)) continue;
      inside[std::string(participant_prefix) + participant_id] =
          Json{{"identity", member_or_null(record, "identity_id")}, {"payload", {{"participant_id", participant_id}}}};
    }
    const Json& was_inside = member_or_null(previous_members, area_id);
    // The sweep is tried only for objects that were not inside before. One that has just left
    // started within the area, so its sweep would hit at once and hold it there instead of letting
    // it exit.
    for (const MovingObject& object : moving) {
      const std::string member_key = std::string(object_prefix) + object.id;
      if (runtime_core::colliders_intersect(area->second, *object.collider)) {
        inside[member_key] = object.member;
      } else if (json_member(was_inside, member_key) == nullptr &&
                 swept_into(area->second, *object.collider, previous_poses, member_key)) {
        // It passed through the area between two passes.
        inside[member_key] = object.member;
      }
    }
    new_members[area_id] = std::move(inside);
  }

  // Starts as what the geometry says and is then corrected for changes that raise no event for
  // lack of room, so that the record does not claim them as done.
  Json stored_members = new_members;
  std::vector<Change> changes;
  for (const auto& [area_id, inside] : new_members.items()) {
    const Json previous = object_or_empty(member_or_null(previous_members, area_id));
    for (const auto& [member_key, member] : inside.items())
      if (!previous.contains(member_key)) changes.push_back({area_id, member_key, true, member});
    for (const auto& [member_key, member] : previous.items())
      if (!inside.contains(member_key)) changes.push_back({area_id, member_key, false, member});
  }
  bool changed = false;
  std::size_t raised = 0;
  for (const Change& change : changes) {
    // Refused events use up the limit as well. With 130 changes that all reach admission, 128 are
    // raised; an entry among the last two is taken out of the record and an exit put back.
    if (raised >= max_area_events_per_pass) {
      // Left for the next pass, which sees the same change again.
      if (change.entered) stored_members[change.area_id].erase(change.member_key);
      else stored_members[change.area_id][change.member_key] = change.member;
      continue;
    }
    const std::string* identity = json_string(member_or_null(change.member, "identity"));
    // The change is still recorded, only without an event, so it is not tried again on the next
    // pass.
    if (identity == nullptr || !identity_stands_in_space(state, *identity, scene)) continue;
    const Json event{{"id", "area_event_" + uuid_hyphenated(new_uuid_v4(random))},
                     {"expected_epoch", epoch},
                     {"type", change.entered ? "area.entered" : "area.exited"},
                     {"object_id", change.area_id},
                     {"payload", event_payload(change.member, change.area_id)},
                     {"_scene_id", scene ? Json(*scene) : Json()}};
    const std::string actor = *identity;
    // When this starts a new epoch the pass ends without writing its record. Any record left from
    // the old epoch is ignored by the next pass, which begins from empty areas.
    auto admitted = admit_external_event(state, actor, event, AutomationRunContext{now}, random);
    if (!admitted)
      diagnostics["area:" + change.area_id + ":" + change.member_key] =
          Json{{"code", admitted.error().code}, {"message", admitted.error().message}};
    // A gimmick that started a new epoch made this pass's view of the session stale.
    if (!json_equal(member_or_null(state, "state_epoch"), epoch)) return true;
    ++raised;
    changed = true;
  }

  Json record{{"epoch", epoch}, {"members", std::move(stored_members)}, {"poses", std::move(poses)},
              {"generations", space.generations}};
  // The poses are part of the record, so a moving object alone makes it differ and the pass report
  // a change, even if nothing entered or left.
  if (!json_equal(member_or_null(member_or_null(state, "area_membership"), key), record)) {
    Json* membership = entry_for_write(state, "area_membership", key);
    if (membership == nullptr) {
      member_for_replace(state, "area_membership");
      state["area_membership"] = Json::object();
      membership = &state["area_membership"];
    }
    (*membership)[key] = std::move(record);
    changed = true;
  }
  return changed;
}

// Looks through the automations first, so the document's objects are only folded when no
// automation has an area trigger.
bool document_holds_areas(const Json& state) {
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (automations.is_object())
    for (const auto& [id, automation] : automations.items())
      if (automation_has_area_trigger(automation)) return true;
  return fold_area_objects({&member_or_null(member_or_null(state, "document"), "objects")});
}

bool runtime_holds_areas(const Json& state) {
  return fold_area_objects({&member_or_null(state, "runtime_spawned"), &member_or_null(state, "runtime_objects")});
}

bool tick_browser_areas(Json& state, std::int64_t now, support::RandomSource& random) {
  if (!member_equals_text(state, "status", "open")) return false;
  if (!document_holds_areas(state) && !runtime_holds_areas(state)) return false;

  bool result = false;
  for (const SceneId& scene : occupied_scene_ids(state)) {
    Json objects = effective_runtime_objects(state, scene);
    apply_transform_animations(state, scene, objects, now);
    const Json& document = member_or_null(state, "document");
    if (collect_area_automation_entries(document, objects).empty()) continue;
    const std::string key = space_key_of(scene);
    // The objects go in after the animations were applied, so a running animation changes the
    // signature as it moves them. The epoch is included so that a pass cut short by a new epoch is
    // followed by another.
    const Json inputs{{"browser", 1},
                      {"epoch", member_or_null(state, "state_epoch")},
                      {"leases", member_or_null(state, "leases")},
                      {"objects", objects},
                      {"participants", member_or_null(state, "participants")},
                      {"rules", member_or_null(document, "automations")}};
    const std::string signature = json_sha256_hex_for_physics(inputs);
    if (member_equals_text(member_or_null(state, "_physics_area_signatures"), key, signature)) continue;
    const Json before = member_or_null(member_or_null(state, "area_membership"), key);
    const AreaColliders colliders = build_area_colliders(objects);
    Json diagnostics = Json::object();
    const bool changed = update_area_membership(state, scene, objects, colliders, now, diagnostics, random);
    // The signature is kept only when the record did not move; otherwise null forces another pass
    // on equal inputs. Take an object that shot through an area and stopped: pass one records the
    // entry, pass two the exit, pass three changes nothing and stores the signature, and the
    // fourth tick skips the space.
    const bool settled = json_equal(member_or_null(member_or_null(state, "area_membership"), key), before);
    object_entry_for_write(state, "_physics_area_signatures", key) = settled ? Json(signature) : Json();
    if (!diagnostics.empty()) {
      assign_entries_for_write(state, "physics_diagnostics", std::move(diagnostics));
      result = true;
    } else {
      result = result || changed;
    }
  }
  return result;
}

}  // namespace vornakel::domain
