/*
 * Walks the session's JSON state and answers which ids, scenes, leases or messages meet a
 * condition. The functions read their arguments without changing them and keep nothing between
 * calls, so an answer holds for the state as it was passed. A map that is missing or of another
 * kind counts as empty, giving an empty or false result instead of an error. Lease checks take the
 * time from the caller, and the physics summaries are built and compared through one shared list
 * of member names.
 */
#include "domain/browser_host/world_selections.hpp"

#include "domain/world/session_objects.hpp"
#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Removed and banned people can still have a record in the participants map, so selections over
// people have to filter them out here.
bool excluded(const Json& participant) {
  return member_is_true(participant, "removed") || member_is_true(participant, "banned");
}

// A null `objects` means no filter. Otherwise an id must also be a key of that map, and a map that
// is no object admits none: triggers on "a" and "b" with a map holding just "b" give {"b"}.
void add_area_triggers(const Json& document, const Json* objects, TextSet& out) {
  const Json& automations = member_or_null(document, "automations");
  if (!automations.is_object()) return;
  for (const auto& [id, automation] : automations.items()) {
    if (!automation_has_area_trigger(automation)) continue;
    const Json& trigger = member_or_null(automation, "trigger");
    if (!trigger.is_object()) continue;
    const std::string* object_id = string_member(trigger, "object_id");
    if (object_id == nullptr) continue;
    if (objects != nullptr && (!objects->is_object() || !objects->contains(*object_id))) continue;
    out.insert(*object_id);
  }
}

}  // namespace

// An id is listed even when the document holds no such object.
TextSet area_trigger_object_ids(const Json& state) {
  TextSet ids;
  add_area_triggers(member_or_null(state, "document"), nullptr, ids);
  return ids;
}

TextSet area_trigger_object_ids_in_map(const Json& document, const Json& objects) {
  TextSet ids;
  add_area_triggers(document, &objects, ids);
  return ids;
}

// An empty `scene` matches a participant who is in no scene.
bool participant_identity_matches(const Json& state, const Json& participant, std::string_view identity_id,
                                  const SceneId& scene) {
  return member_equals_text(participant, "identity_id", identity_id) && !excluded(participant) &&
         participant_scene_id(state, participant) == scene;
}

bool lease_covers_object(const Json& lease, std::string_view object_id, std::int64_t now) {
  return lease_is_active(lease, now) && lease_names_object(lease, object_id);
}

// An identity may have several records; one that is neither removed nor banned is enough. Whether
// it is connected plays no part.
bool identity_is_active_participant(const Json& participants, std::string_view identity_id) {
  if (!participants.is_object()) return false;
  for (const auto& [id, record] : participants.items())
    if (member_equals_text(record, "identity_id", identity_id) && !excluded(record)) return true;
  return false;
}

// Disconnected participants still occupy their scene. Someone in no scene adds the empty id, so a
// set that is not empty does not prove that a scene is occupied.
SceneIdSet occupied_scene_ids(const Json& state) {
  SceneIdSet scenes;
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object())
    for (const auto& [id, record] : participants.items())
      if (!excluded(record)) scenes.insert(participant_scene_id(state, record));
  return scenes;
}

// Null pointers and values that are no objects are skipped, so callers may pass maps that might be
// absent.
bool fold_area_objects(const std::vector<const Json*>& maps) {
  for (const Json* map : maps) {
    if (map == nullptr || !map->is_object()) continue;
    for (const auto& [id, object] : map->items())
      if (object_is_area_volume(object)) return true;
  }
  return false;
}

// Looks at the presets' overrides alone, not at the document's own objects.
bool next_area_object(const Json& document) {
  const Json& presets = member_or_null(document, "scene_presets");
  if (!presets.is_object()) return false;
  for (const auto& [id, preset] : presets.items()) {
    const Json& overrides = member_or_null(preset, "object_overrides");
    if (preset.is_object() && fold_area_objects({&overrides})) return true;
  }
  return false;
}

TextSet scene_preset_ids(const Json& state) {
  TextSet ids;
  const Json& presets = member_or_null(member_or_null(state, "document"), "scene_presets");
  if (presets.is_object())
    for (const auto& [id, preset] : presets.items()) ids.insert(id);
  return ids;
}

// Needs an explicit target and ignores whether the animation is playing; held_object_ids differs
// on both points.
bool object_is_animation_target(const Json& state, std::string_view object_id) {
  const Json& animations = member_or_null(state, "animations");
  if (!animations.is_object()) return false;
  for (const auto& [id, animation] : animations.items())
    if (member_equals_text(animation, "target_object_id", object_id)) return true;
  return false;
}

std::vector<std::string> collect_spawned_object_keys(const Json& state) {
  std::vector<std::string> keys;
  const Json& spawned = member_or_null(state, "runtime_spawned");
  if (spawned.is_object())
    for (const auto& [id, object] : spawned.items()) keys.push_back(id);
  return keys;
}

Json physics_participant_summaries(const Json& state) {
  Json out = Json::object();
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return out;
  for (const auto& [id, record] : participants.items()) out[id] = physics_participant_summary(record);
  return out;
}

namespace {

// What a participant's summary holds of its record, in this order.
constexpr std::string_view summarised_members[] = {"role",     "capabilities",        "ready",
                                                   "connected", "scene_id",           "presence_generation",
                                                   "pending_teleport", "removed",     "banned"};

}  // namespace

// The values are told apart by position, so a missing member has to leave a null in its place.
Json physics_participant_summary(const Json& record) {
  Json summary = Json::array();
  for (std::string_view key : summarised_members) summary.push_back(member_or_null(record, key));
  return summary;
}

// Uses the builder's list, so a member added there counts here too. A missing member equals an
// explicit null.
bool same_physics_participant_summary(const Json& a, const Json& b) {
  for (std::string_view key : summarised_members)
    if (!support::json_equal(member_or_null(a, key), member_or_null(b, key))) return false;
  return true;
}

TextSet held_object_ids(const Json& state, std::int64_t now) {
  TextSet ids;
  const Json& leases = member_or_null(state, "leases");
  if (leases.is_object())
    for (const auto& [id, lease] : leases.items()) {
      const Json& objects = member_or_null(lease, "object_ids");
      if (!lease_is_active(lease, now) || !objects.is_array()) continue;
      for (const Json& element : objects)
        if (const std::string* text = support::json_string(element)) ids.insert(*text);
    }
  const Json& animations = member_or_null(state, "animations");
  if (animations.is_object())
    for (const auto& [id, animation] : animations.items()) {
      // An explicit false frees the object; an animation without the member counts as playing.
      if (member_is_false(animation, "playing")) continue;
      const std::string* target = string_member(animation, "target_object_id");
      // Without a target the animation's own key is the held id: one stored under "door" holds
      // "door".
      ids.insert(target != nullptr ? *target : id);
    }
  return ids;
}

std::vector<std::pair<std::string, Json>> collect_physics_lease_entries(const Json& state, std::int64_t now) {
  std::vector<std::pair<std::string, Json>> entries;
  const Json& leases = member_or_null(state, "leases");
  if (leases.is_object())
    for (const auto& [id, lease] : leases.items()) {
      // Live by its expiry alone, as the digest has always counted leases (a record the lease
      // rules would refuse still counts while its time runs).
      const auto expiry = lease_expiry(lease);
      // An empty outer optional leaves the lease out, while an empty inner one means no end and
      // counts as live. The end itself is already too late: an expiry of 1000 counts at 999 but
      // not at 1000.
      if (expiry && (!*expiry || **expiry > now)) entries.emplace_back(id, lease);
    }
  return entries;
}

std::vector<Json> collect_access_visible_values(const Json& state) {
  std::vector<Json> values;
  const Json& messages = member_or_null(state, "messages");
  if (!messages.is_array()) return values;
  for (const Json& message : messages) {
    // The asset test comes first: a message that names no asset is never projected.
    if (!json_references_assets(message)) continue;
    // A message whose projection comes back empty is left out, so the list can be shorter than the
    // number of messages naming assets.
    if (auto projected = access_projection_of_value(message)) values.push_back(std::move(*projected));
  }
  return values;
}

}  // namespace vornakel::domain
