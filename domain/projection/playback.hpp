#pragma once
// Playback entries as the session plays them: audio channels, presentations, effects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene);
DomainResult<void> show_presentation(Json& state, const Json& participant, const Json& payload, const Json& content,
                                     std::string_view slot, std::int64_t now);
// A presentation.show of a gimmick step, a timeline step or a scene's enter action: a generated
// id unless given, the cut-in looked up (a secret one only on a game master's explicit
// authorisation) and, under the manual scene scope, the scene the action works in.
DomainResult<void> show_presentation_from_action(Json& state, const Json& participant, const Json& action,
                                                 std::int64_t now);
// FORBIDDEN "このシーンの演出ではありません" for an entry of another scene than the participant's.
DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry);
// Drops the performance cues of the effect, except those of the given run (of no run when none).
void withdraw_effect_cues(Json& state, std::string_view effect_id, const std::optional<std::string>& run_id);
// Ends one entry of "presentations" or "effects": one with a fade-out is marked stopping, any
// other removed; stopping an effect withdraws its cues of other runs than the given one.
DomainResult<void> stop_playback_entry(Json& state, std::string_view collection, std::string_view id,
                                       std::int64_t now, const std::optional<std::string>& run_id = std::nullopt);

// A linear fade from "fade_from_volume" to "volume" over "fade_ms" from "fade_started_at".
double channel_volume_at(const Json& channel, std::int64_t t);
// Freezing and restarting a scene's audio object; neither refuses.
DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now);
DomainResult<void> resume_audio_channels(Json& audio, std::int64_t now);

}  // namespace vornakel::domain
