/*
 * Prepares, reads and writes the per-scene part of a session state. The active scene's audio and
 * variables live at the top level of the state, the other scenes' under `scene_states`, so each
 * accessor first asks whether the scene is active. ensure_scene_states applies a preset once and
 * relies on the `initialized` flag that apply_scene_preset_runtime sets. Writes go through the
 * for_write helpers, called before the change so that the earlier value can be kept.
 */
#include "domain/scenes/scene_runtime.hpp"

#include "domain/world/session_objects.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;

bool is_active_scene(const Json& state, std::string_view scene_id) {
  const std::string* active = support::json_string_member(state, "active_scene_id");
  return active && *active == scene_id;
}

// Returns the scene's entry for writing, creating it when missing. A list or entry that is not an
// object is replaced by an empty one, so callers can assign members directly.
Json& scene_state_entry(Json& state, std::string_view scene_id) {
  // The scenes' states are kept entry by entry, a list of another kind whole.
  if (entry_for_write(state, "scene_states", scene_id) == nullptr) member_for_replace(state, "scene_states");
  Json& scenes = state["scene_states"];
  if (!scenes.is_object()) scenes = Json::object();
  Json& entry = scenes[std::string(scene_id)];
  if (!entry.is_object()) entry = Json::object();
  return entry;
}

// The active scene lives in the session's own `audio` and `variables.scene`.
Json current_scene_audio(const Json& state, std::string_view scene_id) {
  if (is_active_scene(state, scene_id)) return member_or_null(state, "audio");
  return member_or_null(member_or_null(member_or_null(state, "scene_states"), scene_id), "audio");
}

// For the active scene the audio goes to both places, the live one and its entry. The live write
// comes first because the second one moves the value away.
void store_scene_audio(Json& state, std::string_view scene_id, Json audio) {
  if (is_active_scene(state, scene_id)) assign_entries_for_write(state, "audio", audio);
  scene_state_entry(state, scene_id)["audio"] = std::move(audio);
}

void store_scene_variables(Json& state, std::string_view scene_id, Json variables) {
  if (is_active_scene(state, scene_id)) {
    object_entry_for_write(state, "variables", "scene") = variables;
  }
  scene_state_entry(state, scene_id)["variables"] = std::move(variables);
}

bool is_integer_one(const Json& value) { return support::json_u64(value) == std::uint64_t{1}; }

// Unlike the overload above, this one accepts no scene, which matches when `active_scene_id` is
// missing or not a string.
bool is_active_scene(const Json& state, const std::optional<std::string>& scene) {
  const std::string* active = support::json_string_member(state, "active_scene_id");
  if (!scene) return active == nullptr;
  return active != nullptr && *active == *scene;
}

}  // namespace

const Json& scene_variables(const Json& state, const std::optional<std::string>& scene) {
  if (is_active_scene(state, scene)) return member_or_null(member_or_null(state, "variables"), "scene");
  return member_or_null(member_or_null(member_or_null(state, "scene_states"), scene.value_or("")), "variables");
}

// For the active scene only the live variables change; its `scene_states` entry keeps what it had,
// unlike in store_scene_variables. Read them back through scene_variables, which picks the same
// place.
void set_scene_variables(Json& state, const std::optional<std::string>& scene, Json variables) {
  if (is_active_scene(state, scene)) {
    object_entry_for_write(state, "variables", "scene") = std::move(variables);
    return;
  }
  scene_state_entry(state, scene.value_or(""))["variables"] = std::move(variables);
}

Json& scene_variables_for_write(Json& state, const std::optional<std::string>& scene, std::string_view key) {
  if (is_active_scene(state, scene)) {
    if (Json* map = variables_for_write(state, "scene", key)) return *map;
    // "variables" of another kind is made a map whole.
    Json& scoped = object_entry_for_write(state, "variables", "scene");
    if (!scoped.is_object()) scoped = Json::object();
    return scoped;
  }
  // For a scene that is not active `key` plays no part: the scene's whole entry is announced for
  // writing.
  Json& map = scene_state_entry(state, scene.value_or(""))["variables"];
  if (!map.is_object()) map = Json::object();
  return map;
}

void apply_scene_preset_runtime(Json& state, std::string_view scene_id, bool skip_audio, std::int64_t now,
                                support::RandomSource& random) {
  // Copied, since the writes below change the state that holds the preset.
  const Json preset = member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id);
  const std::string scene(scene_id);

  if (const Json& overrides = member_or_null(preset, "object_overrides"); overrides.is_object())
    for (const auto& [object_id, override_value] : overrides.items()) {
      if (object_is_item(state, object_id)) continue;
      // Only the scene's own objects: not those shared by every scene.
      if (!object_belongs_to_scene(state, object_id, scene) || object_belongs_to_scene(state, object_id, std::nullopt))
        continue;
      // Must come before the assignment, while the old entry is still there. The override then
      // replaces the object's whole runtime entry; nothing is merged.
      entry_for_write(state, "runtime_objects", object_id);
      Json& runtime = state["runtime_objects"];
      if (!runtime.is_object()) runtime = Json::object();
      runtime[object_id] = override_value;
    }

  // A preset without variables resets the scene to an empty object, so values from earlier play do
  // not survive.
  const Json* variables = preset.is_object() ? json_member(preset, "variables") : nullptr;
  store_scene_variables(state, scene_id, variables ? *variables : Json::object());

  // Starts from the current audio, so channels the preset does not name stay as they are. With
  // skip_audio the same audio is simply stored back.
  Json audio = current_scene_audio(state, scene_id);
  if (!audio.is_object()) audio = Json::object();
  if (const Json& channels = member_or_null(preset, "audio"); !skip_audio && channels.is_object())
    for (const auto& [channel, entry] : channels.items()) {
      Json started = entry.is_object() ? entry : Json::object();
      // The loop flag comes from the preset, then from the channel's current entry, then from a
      // default. With neither set, a channel "bgm" gets true and "se" gets false.
      std::optional<bool> loop = support::json_bool(member_or_null(entry, "loop"));
      if (!loop) loop = support::json_bool(member_or_null(member_or_null(audio, channel), "loop"));
      started["loop"] = loop.value_or(channel != "se");
      // The start time and event id overwrite any the preset carries; each channel gets its own
      // new id, while all share `now`.
      started["started_at"] = now;
      started["event_id"] = "audio_" + support::uuid_hyphenated(support::new_uuid_v4(random));
      audio[channel] = std::move(started);
    }
  store_scene_audio(state, scene_id, std::move(audio));

  Json& entry = scene_state_entry(state, scene_id);
  // This flag keeps ensure_scene_states from applying the preset again and wiping the scene's
  // progress.
  entry["initialized"] = true;
  entry["running"] = false;
}

std::optional<std::string> ensure_scene_states(Json& state, std::string_view scene_id, std::int64_t now,
                                               support::RandomSource& random) {
  if (scene_id.empty()) return std::nullopt;
  if (member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id).is_null())
    return std::nullopt;
  const Json& entry = member_or_null(member_or_null(state, "scene_states"), scene_id);
  // A missing, false or non-boolean flag counts as not initialized. A scene already initialized is
  // left untouched, and its id is returned all the same.
  if (support::json_bool(member_or_null(entry, "initialized")) != true)
    apply_scene_preset_runtime(state, scene_id, false, now, random);
  return std::string(scene_id);
}

void upgrade_scene_runtime_layout(Json& state) {
  if (!state.is_object() || is_integer_one(member_or_null(state, "scene_runtime_version"))) return;
  // Null when there is no active scene; participants without a `scene_id` then get null. A scene
  // they already have is kept.
  const Json active = member_or_null(state, "active_scene_id");
  if (Json* participants = json_member(state, "participants"); participants && participants->is_object())
    for (auto& [id, record] : participants->items())
      if (record.is_object() && !record.contains("scene_id")) {
        entry_for_write(state, "participants", id);
        record["scene_id"] = active;
      }

  // A copy, because the loop writes to the very list it walks.
  const Json scene_states = member_or_null(state, "scene_states");
  if (scene_states.is_object())
    for (const auto& [scene_id, entry] : scene_states.items()) {
      if (const Json& stashed = member_or_null(entry, "runtime_objects"); stashed.is_object())
        for (const auto& [object_id, value] : stashed.items()) {
          entry_for_write(state, "runtime_objects", object_id);
          Json& runtime = state["runtime_objects"];
          if (!runtime.is_object()) runtime = Json::object();
          // A live runtime entry wins over a stashed one. If two scenes stashed the same object,
          // the first one walked supplies it.
          if (member_or_null(runtime, object_id).is_null()) runtime[object_id] = value;
        }
      Json& stored = scene_state_entry(state, scene_id);
      stored["initialized"] = true;
      const std::string* active_id = json_string(active);
      stored["running"] = active_id && *active_id == scene_id;
      if (!member_or_null(stored, "audio").is_object()) stored["audio"] = Json::object();
    }

  const std::string* active_id = json_string(active);
  // Without an active scene the entry under the empty id is used, the same one the accessors fall
  // back to for no scene.
  Json& current = scene_state_entry(state, active_id ? *active_id : std::string());
  current["initialized"] = true;
  current["running"] = true;
  // Done after the loop so that the live audio and variables replace whatever the active scene's
  // entry had stored.
  current["audio"] = member_or_null(state, "audio");
  current["variables"] = member_or_null(member_or_null(state, "variables"), "scene");
  // Written last: the version marks a finished upgrade and makes later calls return at once.
  member_for_write(state, "scene_runtime_version") = std::uint64_t{1};
}

}  // namespace vornakel::domain
