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
// A presentation.show action: its cut-in (NOT_FOUND "カットインがありません" when missing) or its
// own content, in the slot its "id" names ("main" when none).
DomainResult<void> show_presentation_from_action(Json& state, const Json& participant, const Json& action,
                                                 std::int64_t now);
// FORBIDDEN "このシーンの演出ではありません" for an entry of another scene than the participant's.
DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry);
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
