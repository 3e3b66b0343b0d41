#pragma once
// Game commands on the world of a running session: scene order, object use, placement and
// grabbed moves, readiness and teleports, and the GM's playback stops.
#include <cstdint>
#include <string_view>

#include "domain/session/admission/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

DomainResult<Json> reorder_scenes(Json& state, const Json& participant, const Json& payload);

// The effective object when it is visible to the participant and present in its scene.
DomainResult<Json> check_object_reach(const Json& state, const Json& participant, std::string_view object_id,
                                      std::string_view message);
bool lease_conflict_with_others(const Json& state, const Json& participant, std::int64_t now, const Json& document,
                                std::string_view target);
DomainResult<Json> use_object(Json& state, const Json& participant, const Json& payload, std::int64_t now);
DomainResult<Json> place_object(Json& state, const Json& participant, const Json& payload, std::int64_t now);
DomainResult<Json> handle_object_grab_move(Json& state, const Json& participant, const Json& payload,
                                           std::int64_t now);

DomainResult<Json> mark_participant_ready(Json& state, const Json& participant, std::int64_t now);
DomainResult<Json> teleport_participant(Json& state, const Json& participant, const Json& payload, std::int64_t now);
DomainResult<Json> return_to_spawn(Json& state, const Json& participant, std::int64_t now);

// The four audio commands on the sender's scene; any participant but a spectator may send them.
// Their rules judge the payload by key (a "fade_ms" of 100.0 or a "channel" of 5 get the rule's
// own answer), so they take it as sent.
DomainResult<Json> audio_command(const CommandContext& context, const Json& payload);
// By key for the same reason: the value rules of a presentation answer what no record reading can.
DomainResult<Json> show_presentation_command(const CommandContext& context, const Json& payload);
// The three stops name their slot, effect or timeline by an IdRef; a hidden slot defaults to "main".
DomainResult<Json> hide_presentation_command(const CommandContext& context, const protocol::IdRef* payload);
DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload);
DomainResult<Json> stop_timeline_command(const CommandContext& context, const protocol::IdRef* payload);

}  // namespace vornakel::domain
