#pragma once
// Game commands on the world of a running session: scene order, object use, placement and
// grabbed moves, readiness and teleports, and the GM's playback stops.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/projection/playback.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// What the world commands' rules read. Lease generations, velocities, transforms and positions
// are kept as sent: the lease, vector and transform rules judge them with the session.
struct SceneReorderRead {
  std::optional<std::uint64_t> expected_revision;  // anything else never matches the revision
  std::vector<std::string> scene_ids;
};
VORNAKEL_RECORD(SceneReorderRead, ignore_unknown_keys, VORNAKEL_FIELD(expected_revision, defaulted),
                VORNAKEL_FIELD(scene_ids, defaulted))
VORNAKEL_PAYLOAD_RULES(SceneReorderRead, field_rule("expected_revision"),
                       field_rule("scene_ids")
                           .when_missing(domain_error("INVALID_SCENES", "シーン一覧を指定してください"))
                           .when_wrong_kind(domain_error("INVALID_SCENES", "シーン一覧を指定してください"))
                           .when_invalid(domain_error("INVALID_SCENES", "シーンIDが不正です")))

struct InteractionUseRead {
  std::string object_id;
};
VORNAKEL_RECORD(InteractionUseRead, ignore_unknown_keys, VORNAKEL_FIELD(object_id, defaulted))
VORNAKEL_PAYLOAD_RULES(InteractionUseRead, field_rule("object_id").required_text())

struct InteractionPlaceRead {
  std::string object_id;
  std::string token;
  Json generation;
  Json velocity;
  std::optional<std::string> socket_id;  // a value that is no text counts as not given
};
VORNAKEL_RECORD(InteractionPlaceRead, ignore_unknown_keys, VORNAKEL_FIELD(object_id, defaulted),
                VORNAKEL_FIELD(token, defaulted), VORNAKEL_FIELD(generation, defaulted),
                VORNAKEL_FIELD(velocity, defaulted), VORNAKEL_FIELD(socket_id, defaulted))
VORNAKEL_PAYLOAD_RULES(InteractionPlaceRead, field_rule("object_id").required_text(),
                       field_rule("token").required_text(), field_rule("generation").null_is_value(),
                       field_rule("velocity").null_is_value(), field_rule("socket_id"))

struct GrabMoveRead {
  std::string object_id;
  std::string token;
  Json generation;
  Json transform;
};
VORNAKEL_RECORD(GrabMoveRead, ignore_unknown_keys, VORNAKEL_FIELD(object_id, defaulted),
                VORNAKEL_FIELD(token, defaulted), VORNAKEL_FIELD(generation, defaulted),
                VORNAKEL_FIELD(transform, defaulted))
VORNAKEL_PAYLOAD_RULES(GrabMoveRead, field_rule("object_id").required_text(), field_rule("token").required_text(),
                       field_rule("generation").null_is_value(), field_rule("transform").null_is_value())

// The position of a moved object's transform, kept as sent (the transform is stored whole).
struct TransformPositionRead {
  Json position;
};
VORNAKEL_RECORD(TransformPositionRead, ignore_unknown_keys, VORNAKEL_FIELD(position, defaulted))
VORNAKEL_PAYLOAD_RULES(TransformPositionRead, field_rule("position").null_is_value())

struct TeleportRead {
  Json position;
  Json rotation;
};
VORNAKEL_RECORD(TeleportRead, ignore_unknown_keys, VORNAKEL_FIELD(position, defaulted),
                VORNAKEL_FIELD(rotation, defaulted))
VORNAKEL_PAYLOAD_RULES(TeleportRead, field_rule("position").null_is_value(), field_rule("rotation").null_is_value())

DomainResult<Json> reorder_scenes(Json& state, const Json& participant,
                                  const PayloadReading<SceneReorderRead>& payload);

// The effective object when it is visible to the participant and present in its scene.
DomainResult<Json> check_object_reach(const Json& state, const Json& participant, std::string_view object_id,
                                      std::string_view message);
bool lease_conflict_with_others(const Json& state, const Json& participant, std::int64_t now, const Json& document,
                                std::string_view target);
DomainResult<Json> use_object(Json& state, const Json& participant,
                              const PayloadReading<InteractionUseRead>& payload, std::int64_t now);
DomainResult<Json> place_object(Json& state, const Json& participant,
                                const PayloadReading<InteractionPlaceRead>& payload, std::int64_t now);
DomainResult<Json> handle_object_grab_move(Json& state, const Json& participant,
                                           const PayloadReading<GrabMoveRead>& payload, std::int64_t now);

DomainResult<Json> mark_participant_ready(Json& state, const Json& participant, std::int64_t now);
DomainResult<Json> teleport_participant(Json& state, const Json& participant,
                                        const PayloadReading<TeleportRead>& payload, std::int64_t now);
DomainResult<Json> return_to_spawn(Json& state, const Json& participant, std::int64_t now);

// The four audio commands on the sender's scene; any participant but a spectator may send them.
// Each payload is read through its rule-judged record (a "fade_ms" of 100.0 is the duration
// refusal, a "channel" of 5 the first music channel).
DomainResult<Json> audio_command(const CommandContext& context, const AudioCommandRead& command);
// A presentation the game master shows: its own values or the cut-in it names.
DomainResult<Json> show_presentation_command(const CommandContext& context,
                                             const PayloadReading<protocol::Presentation>& payload);
// The three stops name their slot, effect or timeline by an IdRef; a hidden slot defaults to "main".
DomainResult<Json> hide_presentation_command(const CommandContext& context, const protocol::IdRef* payload);
DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload);
DomainResult<Json> stop_timeline_command(const CommandContext& context, const protocol::IdRef* payload);

}  // namespace vornakel::domain
