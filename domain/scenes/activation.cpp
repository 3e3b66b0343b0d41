/*
 * Decides whether activating a scene changes anything, prepares the scene's state, and then moves
 * participants into it. activate_scene works out who moves and returns either a finished result or
 * a SceneActivation, the value that carries its decisions to the other two functions.
 * enter_scene_presence rewrites one participant record from it, and stash_scene_on_activation
 * switches the active scene and builds the result. The order matters because the placement a
 * teleport copies is filled in only at the end of activate_scene.
 */
#include "domain/scenes/activation.hpp"

#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/audio_playback.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;

// Only a flag that reads as true counts, so a record with neither flag is present.
bool is_absent(const Json& record) {
  return support::json_bool_member(record, "removed") == true || support::json_bool_member(record, "banned") == true;
}

std::string new_id(std::string_view prefix, support::RandomSource& random) {
  return std::string(prefix) + "_" + support::uuid_hyphenated(support::new_uuid_v4(random));
}

// The scene's own runtime: its objects' overrides and spawns, leases on them, and the scene's
// timed entries.
void reset_scene_runtime(Json& state, const std::string& scene_id) {
  // Gathered before the loop erases anything, because the search reads runtime_spawned, one of the
  // two maps being emptied. The leases and timed entries below are matched against this same set.
  const IdSet own = collect_scene_bound_object_ids(state, scene_id);
  for (std::string_view key : {"runtime_objects", "runtime_spawned"})
    if (Json* map = json_member(state, key); map && map->is_object())
      for (const std::string& id : own) entry_for_write(state, key, id)->erase(id);
  drop_leases_on_objects(state, own);
  collect_activation_targets(state, scene_id, own);
}

}  // namespace

DomainResult<SceneActivationOutcome> activate_scene(Json& state, const SceneActivationRequest& request,
                                                    std::int64_t now, support::RandomSource& random) {
  const PayloadReading<protocol::SceneActivate>& reading = request.payload;
  const protocol::SceneActivate& read = reading.record;
  // The payload is checked in stages: only through scene_id here, so an unknown scene answers
  // NOT_FOUND before spawn_object_id or the participant list is looked at.
  TRY(reading.check_through<&protocol::SceneActivate::scene_id>());
  const std::string& scene_id = read.scene_id;
  if (member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "シーンがありません"));
  upgrade_scene_runtime_layout(state);

  TRY(reading.check_through<&protocol::SceneActivate::spawn_object_id>());
  const std::optional<std::string>& spawn = read.spawn_object_id;
  const bool reset = read.reset.value_or(false);
  // A scene with no entry in scene_states counts as not initialized, which makes this its first
  // activation.
  const bool initialized =
      support::json_bool_member(member_or_null(member_or_null(state, "scene_states"), scene_id), "initialized") == true;

  const Json& participants = member_or_null(state, "participants");
  std::vector<std::string> considered;
  const bool listed = reading.given<&protocol::SceneActivate::participant_ids>();
  if (listed) {
    TRY(reading.checked());
    const Json& listed_ids = read.participant_ids.value;  // a list, once the rules held it
    // An empty list is refused; it does not mean everyone, which is what leaving the list out
    // means.
    if (listed_ids.empty()) return std::unexpected(activation_rules::no_participants());
    std::set<std::string> seen;
    for (const Json& element : listed_ids) {
      const std::string* id = json_string(element);
      if (!id) return std::unexpected(domain_error("INVALID_TARGET", "参加者IDが不正です"));
      const Json& record = member_or_null(participants, *id);
      // One bad id refuses the whole request: a repeat (the second "a" of ["a", "a"]), an id with
      // no record, or a participant who is removed or banned. Without a list, such participants
      // are passed over instead.
      if (!seen.insert(*id).second || !record.is_object() || is_absent(record))
        return std::unexpected(domain_error("FORBIDDEN", "移動対象の参加者が不正です"));
      considered.push_back(*id);
    }
  } else if (participants.is_object()) {
    for (const auto& [id, record] : participants.items())
      if (!is_absent(record)) considered.push_back(id);
  }

  SceneActivation activation;
  bool any_outside = false;
  for (const std::string& id : considered) {
    const SceneId current = participant_scene_id(state, member_or_null(participants, id));
    const bool outside = !current || *current != scene_id;
    any_outside = any_outside || outside;
    // A spawn object or a reset also moves those already in the scene. With one of two
    // participants inside, a plain activation moves only the other, while one that names a spawn
    // object moves both.
    if (outside || spawn || reset) activation.moved.insert(id);
  }
  // spawn and reset are tested on their own because moved is also empty when there is nobody to
  // consider, and either one still has work to do.
  if (initialized && !spawn && activation.moved.empty() && !reset)
    return SceneActivationOutcome{Json{{"scene_id", scene_id}, {"changed", false}, {"scene_entry", false}}};

  activation.scene_id = scene_id;
  activation.spawn_object_id = spawn;
  activation.teleport = read.move_participants.value_or(false);
  activation.reset = reset;
  // For an initialized scene without reset that one participant enters from elsewhere,
  // preset_applied and audio_carried are false and scene_entry is true.
  activation.preset_applied = !initialized || reset;
  activation.scene_entry = activation.preset_applied || any_outside;
  activation.audio_carried = !initialized && !listed;
  activation.switch_active = !listed;
  const bool skip_audio = request.skip_audio();

  // The clearing comes before the preset is applied, so it cannot take away anything the preset
  // puts in place.
  if (reset) reset_scene_runtime(state, scene_id);
  if (activation.audio_carried) {
    // A copy, so pausing its channels leaves the session's own audio as it was. Anything but an
    // object is stored unpaused.
    Json audio = member_or_null(state, "audio");
    if (audio.is_object()) TRY(pause_audio_channels(audio, now));
    // Called before the entry is touched. The indexing below then creates a missing entry as null,
    // which is why it is made an object before audio is set; an existing object keeps its other
    // fields.
    entry_for_write(state, "scene_states", scene_id);
    Json& entry = state["scene_states"][scene_id];
    if (!entry.is_object()) entry = Json::object();
    entry["audio"] = std::move(audio);
  }
  if (activation.preset_applied) apply_scene_preset_runtime(state, scene_id, skip_audio, now, random);
  collect_activation_leases(state, IdSet(activation.moved.begin(), activation.moved.end()));
  // Resolved last, so the spawn point is looked up in the state as the reset and the preset left
  // it.
  activation.placement = TRY(resolve_spawn_point(state, scene_id, spawn));
  return SceneActivationOutcome{std::move(activation)};
}

void enter_scene_presence(Json& state, const std::string& participant_id, const SceneActivation& activation,
                          support::RandomSource& random) {
  Json* record = existing_entry_for_write(state, "participants", participant_id);
  // A participant whose record is gone or is not an object is skipped without an error.
  if (!record || !record->is_object()) return;
  (*record)["scene_id"] = activation.scene_id;
  (*record)["presence_generation"] = new_id("presence", random);
  // Without a teleport, one still pending from an earlier activation is erased, since it would
  // carry that activation's scene and position.
  if (activation.teleport)
    (*record)["pending_teleport"] = Json{{"position", member_or_null(activation.placement, "position")},
                                         {"rotation", member_or_null(activation.placement, "rotation")},
                                         {"event_id", new_id("teleport", random)},
                                         {"require_ready", true},
                                         {"fade", true},
                                         {"notify", true},
                                         {"scene_id", activation.scene_id},
                                         {"reason", "scene_switch"}};
  else
    record->erase("pending_teleport");
}

Json stash_scene_on_activation(Json& state, SceneActivation activation) {
  // When the request listed its participants, only they move and the active scene stays as it is.
  if (activation.switch_active) stash_active_scene_state(state, activation.scene_id);
  Json moved = Json::array();
  // moved is an ordered set, so the ids come out sorted: a request for ["b", "a"] answers ["a",
  // "b"].
  for (const std::string& id : activation.moved) moved.push_back(id);
  return Json{{"scene_id", activation.scene_id},
              {"changed", true},
              {"scene_entry", activation.scene_entry},
              {"participant_ids", std::move(moved)}};
}

}  // namespace vornakel::domain
