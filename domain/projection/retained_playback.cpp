/*
 * Picks the state's performance cues that concern one participant and puts reduced copies of them
 * in that participant's view. A cue must belong to the current epoch, be addressed to the
 * participant in its present scene and, if it carries an effect, pass the visibility checks. The
 * view's "objects" must be filled beforehand, since effects aimed at an object missing there are
 * left out.
 */
#include "domain/projection/retained_playback.hpp"

#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

bool performance_cue_for_participant(const Json& cue, const Json& state, const Json& participant) {
  const std::string* id = string_member(participant, "id");
  if (id == nullptr) return false;
  // A missing key means not addressed, which differs from a key whose value is no text: that one
  // matches only a participant standing in no scene.
  const Json* recipient = support::json_member(member_or_null(cue, "recipients"), *id);
  if (recipient == nullptr) return false;
  const SceneId scene = participant_scene_id(state, participant);
  if (const std::string* expected = support::json_string(*recipient)) return scene && *scene == *expected;
  return !scene;
}

void project_retained_playback(const Json& state, const Json& participant, Json& view, SourceMessageLookup* sources,
                               std::vector<std::pair<std::string, bool>>* looked_for) {
  const Json& cues = member_or_null(state, "performance_cues");
  if (!cues.is_array()) return;
  const std::string* own_id = string_member(participant, "id");
  const std::string participant_id = own_id != nullptr ? *own_id : std::string();
  const Json& objects = member_or_null(view, "objects");
  std::vector<Json> kept;
  RunIdSet showing;
  for (const Json& cue : cues) {
    if (!support::json_equal(member_or_null(cue, "epoch"), member_or_null(state, "state_epoch"))) continue;
    if (!performance_cue_for_participant(cue, state, participant)) continue;
    // Only chosen fields are copied, so the recipients list does not reach the view.
    Json retained{{"run_id", member_or_null(cue, "run_id")},
                  {"at_ms", member_or_null(cue, "at_ms")},
                  {"step_index", member_or_null(cue, "step_index")}};
    if (const Json* effect = support::json_member(cue, "effect")) {
      if (!resource_visible_to_participant(state, "effects", *effect, participant)) continue;
      if (!(sources != nullptr ? sources->visible(*effect, participant)
                               : source_message_visible_to_participant(state, *effect, participant)))
        continue;
      if (const std::string* target = string_member(*effect, "target_object_id")) {
        const bool listed = !member_or_null(objects, *target).is_null();
        // Noted before the skip, so the caller also learns of objects that were looked for and not
        // found.
        if (looked_for != nullptr) looked_for->emplace_back(*target, listed);
        if (!listed) continue;
      }
      // Remembers the runs with an effect that is shown; a cue without a text run_id counts as the
      // empty run.
      const std::string* run = string_member(cue, "run_id");
      showing.insert(run != nullptr ? std::optional<std::string>(*run) : std::nullopt);
      retained["effect"] = project_animation_entry(*effect);
      if (const Json* next = support::json_member(cue, "next_at_ms")) retained["next_at_ms"] = *next;
    }
    // Of the arrivals, only the viewer's own is read.
    const Json& arrival = member_or_null(member_or_null(cue, "arrivals"), participant_id);
    for (const char* key : {"scene_id", "teleport_id"})
      if (const std::string* text = string_member(arrival, key)) retained[key] = *text;
    kept.push_back(std::move(retained));
  }
  // Has to wait for the loop's end: a cue without an effect may stand before the effect of its
  // run, and only now is the set of runs complete.
  retain_entries_in_run_ids(kept, showing);
  if (!kept.empty()) view["performance_cues"] = Json(std::move(kept));
}

}  // namespace vornakel::domain
