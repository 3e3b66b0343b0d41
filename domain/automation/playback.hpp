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
#include "support/json.hpp"

namespace vornakel::domain {

// What the presentation rules read of a "presentation.show" payload (or of an action of that
// type). The payload's values are judged whole by the presentation value rules first; what they
// let through is read here, and the payload is stored as sent.
struct PresentationRead {
  std::string id;  // a value that is no text counts as not given
  std::string cutin_id;
  std::optional<bool> persistent;
  std::optional<std::int64_t> duration_ms;
  Json audience;
  Json opacity;  // these three are kept as sent
  Json fade_in_ms;
  Json fade_out_ms;
};
VORNAKEL_RECORD(PresentationRead, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(cutin_id, defaulted), VORNAKEL_FIELD(persistent, defaulted),
                VORNAKEL_FIELD(duration_ms, defaulted), VORNAKEL_FIELD(audience, defaulted),
                VORNAKEL_FIELD(opacity, defaulted), VORNAKEL_FIELD(fade_in_ms, defaulted),
                VORNAKEL_FIELD(fade_out_ms, defaulted))
VORNAKEL_PAYLOAD_RULES(PresentationRead, field_rule("id"), field_rule("cutin_id"), field_rule("persistent"),
                       field_rule("duration_ms"), field_rule("audience").null_is_value(),
                       field_rule("opacity").null_is_value(), field_rule("fade_in_ms").null_is_value(),
                       field_rule("fade_out_ms").null_is_value())

// Stores a presentation under `slot` of "presentations", with `content` as what it shows.
DomainResult<void> show_presentation(Json& state, const Json& participant,
                                     const PayloadReading<PresentationRead>& payload, const Json& content,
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
