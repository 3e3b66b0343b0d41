#pragma once
// Playback entries as the session plays them: audio channels, presentations, effects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/participants/scene_presence.hpp"
#include "domain/projection/audio_commands.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "audio.play", "audio.stop", "audio.set_volume" and "audio.set_loop" on the audio object of
// `scene`; {"channel": name}. A refusal leaves the state as it was. The first form reads the
// payload (or an automation action of that type) through the command's record.
DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene);
DomainResult<Json> apply_audio_command(Json& state, const AudioCommandRead& command, std::int64_t now,
                                       const SceneId& scene);
// A volume from 0 to 1; `fallback` when absent, INVALID_VOLUME for anything else.
DomainResult<double> read_volume(const Json* value, double fallback);
// A linear fade from "fade_from_volume" to "volume" over "fade_ms" from "fade_started_at".
double channel_volume_at(const Json& channel, std::int64_t t);
// Freezing and restarting a scene's audio object; neither refuses.
DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now);
DomainResult<void> resume_audio_channels(Json& audio, std::int64_t now);
// Freezes (running false) or restarts the audio object of one scene where it is kept. Both are
// idempotent at one time, so a scene whose clock is set twice in one operation plays on unharmed.
DomainResult<void> run_scene_audio_clock(Json& state, const SceneId& scene, bool running, std::int64_t now);
// The active scene becomes `scene_id`: the live audio and scene variables are kept under the
// leaving scene's entry of "scene_states" (the empty key when no scene was active), and the new
// scene's kept ones become the live ones (null when it has none). The leaving scene's audio is
// frozen and the new one's restarted by whoever runs the scene clocks.
void stash_active_scene_state(Json& state, const std::string& scene_id);

// The presentation rules judge a "presentation.show" payload (or an action of that type) whole
// by the presentation value rules first; what they let through is read here, and the payload is
// stored as sent. A value of another kind counts as not given; the audience is kept as sent, to
// be normalised.
VORNAKEL_COMMAND_RULES(protocol::Presentation, field_rule("id"), field_rule("cutin_id"), field_rule("text"),
                       field_rule("title"), field_rule("body"), field_rule("subtitle"), field_rule("image_asset_id"),
                       field_rule("audio_asset_id"), field_rule("asset_id"), field_rule("volume"),
                       field_rule("persistent"), field_rule("one_shot"), field_rule("duration_ms"),
                       field_rule("opacity"), field_rule("fade_in_ms"), field_rule("fade_out_ms"),
                       field_rule("scene_id"), field_rule("audience").null_is_value())

// Stores a presentation under `slot` of "presentations", with `content` as what it shows.
DomainResult<void> show_presentation(Json& state, const Json& participant,
                                     const PayloadReading<protocol::Presentation>& payload, const Json& content,
                                     std::string_view slot, std::int64_t now);
// A "presentation.show" action of a gimmick run by `actor`: a generated id unless it names one, the
// cut-in it names (a secret one only on a seeing game master's explicit release) and, for a
// presentation scoped to the run's scene, that scene.
DomainResult<void> show_presentation_from_action(Json& state, const Json& actor, const Json& action,
                                                 std::int64_t now);
// FORBIDDEN "このシーンの演出ではありません" for an entry of another scene than the participant's.
DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry);
// Ends one entry of "presentations" or "effects": one with a fade-out is marked stopping, any
// other removed; stopping an effect withdraws its cues of other runs than the given one.
DomainResult<void> stop_playback_entry(Json& state, std::string_view collection, std::string_view id,
                                       std::int64_t now, const std::optional<std::string>& run_id = std::nullopt);

}  // namespace vornakel::domain
