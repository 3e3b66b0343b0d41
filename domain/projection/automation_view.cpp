/*
 * Decides what one participant's client gets to see of playing entries, performance cues and
 * manual controls. The entry projection is an allow list: it builds a new object and copies the
 * listed keys into it, so a key newly stored on entries stays out of the view until it is listed
 * here. The other functions answer yes or no for one participant and leave the state as it is.
 */
#include "domain/projection/automation_view.hpp"

#include "domain/characters/audiences.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/manual_controls.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

constexpr const char* playback_keys[] = {
    "kind",          "preset",       "clip",          "speed",       "amplitude",      "loop",
    "persistent",    "one_shot",     "playing",       "started_at",  "started_at_ms",  "loop_disabled_at",
    "elapsed_ms",    "offset_ms",    "remaining_ms",  "due_at",      "duration_ms",    "duration",
    "asset_id",      "image_asset_id", "audio_asset_id", "volume",   "fade_ms",        "fade_started_at",
    "fade_from_volume", "text",      "body",          "subtitle",    "title",          "name",
    "count",         "seed",         "range",         "color",       "opacity",        "fade_in_ms",
    "fade_out_ms",   "stopping",     "stop_elapsed_ms", "scale",     "position",       "easing"};
constexpr const char* identity_keys[] = {"id", "event_id", "target_object_id", "scene_id", "scope"};
constexpr const char* transform_keys[] = {"position", "rotation", "scale", "opacity"};

// A transform that is not an object becomes {}, so a "from" or "to" present in the entry is an
// object in the view whatever was stored.
Json project_transform(const Json& transform) {
  Json out = Json::object();
  if (!transform.is_object()) return out;
  for (const char* key : transform_keys)
    if (const Json* value = support::json_member(transform, key)) out[key] = *value;
  return out;
}

}  // namespace

Json project_animation_entry(const Json& entry) {
  Json view = Json::object();
  if (!entry.is_object()) return view;
  for (const char* key : playback_keys)
    if (const Json* value = support::json_member(entry, key)) view[key] = *value;
  // Only objects are turned away here: an array, a number or null under one of these keys still
  // goes through.
  for (const char* key : identity_keys)
    if (const Json* value = support::json_member(entry, key); value != nullptr && !value->is_object()) view[key] = *value;
  for (const char* key : {"from", "to"})
    if (const Json* value = support::json_member(entry, key)) view[key] = project_transform(*value);
  for (const char* key : {"parameters", "content"})
    if (const Json* value = support::json_member(entry, key)) view[key] = *value;
  return view;
}

bool source_message_visible_to_participant(const Json& state, const Json& entry, const Json& participant) {
  const std::string* message_id = string_member(entry, "source_message_id");
  if (message_id == nullptr) return true;
  const Json& messages = member_or_null(state, "messages");
  if (!messages.is_array()) return false;
  // The walk starts at the front of the chat and the first message with the id decides, so a later
  // one with the same id is not asked.
  for (const Json& message : messages)
    if (member_equals_text(message, "id", *message_id))
      return message_visible_to_participant(state, message, participant);
  return false;
}

bool performance_cue_for_participant(const Json& cue, const Json& state, const Json& participant) {
  const std::string* id = string_member(participant, "id");
  const Json& recipients = member_or_null(cue, "recipients");
  if (id == nullptr || !recipients.is_object()) return false;
  const Json* recorded = support::json_member(recipients, *id);
  if (recorded == nullptr) return false;
  // The recorded scene is compared with the one the participant is in now, not the one at the time
  // of the cue. A recipient recorded in "hall" who has since moved to "cellar" no longer matches.
  const SceneId scene = participant_scene_id(state, participant);
  if (const std::string* text = support::json_string(*recorded)) return scene && *scene == *text;
  return !scene;
}

bool manual_control_by_id(const Json& state, const Json& automation, const Json& participant) {
  const std::string* id = string_member(automation, "id");
  return manual_control_visible(state, automation, participant, id != nullptr ? *id : std::string()).has_value();
}

}  // namespace vornakel::domain
