#pragma once
// Playback entries as the session plays them: presentations and effects (a scene's audio channels
// are the scenes' own, in scenes/audio_playback.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/audio_playback.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {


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
