#pragma once
// Scene audio as the session records it: channel commands, the freeze and restart of a scene's
// channels, and the switch of the live audio to another active scene.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "audio.play", "audio.stop", "audio.set_volume" and "audio.set_loop" on the audio object of
// `scene`; {"channel": name}. A refusal leaves the state as it was. The first form reads the
// payload (or an automation action of that type) through the command's record.
DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene);
DomainResult<Json> apply_audio_command(Json& state, const AudioCommandRead& command, std::int64_t now,
                                       const SceneId& scene);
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

}  // namespace vornakel::domain
