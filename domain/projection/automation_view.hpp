#pragma once
// What participants are shown of playing entries, performance cues and manual gimmick controls.
#include "support/json.hpp"

namespace vornakel::domain {

// The client view of an animation or effect entry: its playback keys, its identity and scene
// keys (non-object values only), the "from" and "to" transforms, "parameters" and "content".
Json project_animation_entry(const Json& entry);
// An entry without a string "source_message_id", or one whose message exists and the
// participant may read.
bool source_message_visible_to_participant(const Json& state, const Json& entry, const Json& participant);
// The cue names the participant among its recipients, recorded in the scene the participant is in
// (a non-string record matches a participant without scene).
bool performance_cue_for_participant(const Json& cue, const Json& state, const Json& participant);

// manual_control_visible for the gimmick's own "id" (the empty text when it has none).
bool manual_control_by_id(const Json& state, const Json& automation, const Json& participant);

}  // namespace vornakel::domain
