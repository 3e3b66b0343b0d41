#pragma once
// Game commands on the world of a running session: scene order, object use, placement and
// grabbed moves, readiness and teleports, and the GM's playback stops.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/automation/playback.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {






DomainResult<Json> reorder_scenes(Json& state, const Json& participant,
                                  const PayloadReading<protocol::SceneReorder>& payload);
VORNAKEL_COMMAND_HANDLER(scene_reorder, reorder_scenes)

// The effective object when it is visible to the participant and present in its scene.
DomainResult<Json> check_object_reach(const Json& state, const Json& participant, std::string_view object_id,
                                      std::string_view message);
bool lease_conflict_with_others(const Json& state, const Json& participant, std::int64_t now, const Json& document,
                                std::string_view target);
DomainResult<Json> use_object(Json& state, const Json& participant,
                              const PayloadReading<protocol::InteractionUse>& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(interaction_use, use_object)
DomainResult<Json> place_object(Json& state, const Json& participant,
                                const PayloadReading<protocol::InteractionPlace>& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(interaction_place, place_object)
DomainResult<Json> handle_object_grab_move(Json& state, const Json& participant,
                                           const PayloadReading<protocol::ObjectGrabMove>& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(object_grab_move, handle_object_grab_move)

DomainResult<Json> mark_participant_ready(Json& state, const Json& participant, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(participant_ready, mark_participant_ready)
DomainResult<Json> teleport_participant(Json& state, const Json& participant,
                                        const PayloadReading<protocol::Teleport>& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(player_teleport, teleport_participant)
DomainResult<Json> return_to_spawn(Json& state, const Json& participant, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(player_return_to_spawn, return_to_spawn)

// The four audio commands on the sender's scene; any participant but a spectator may send them.
// Each payload is read through its rule-judged record (a "fade_ms" of 100.0 is the duration
// refusal, a "channel" of 5 the first music channel).
DomainResult<Json> audio_command(const CommandContext& context, const AudioCommandRead& command);
VORNAKEL_COMMAND_HANDLER(audio_play, audio_command)
VORNAKEL_COMMAND_HANDLER(audio_stop, audio_command)
VORNAKEL_COMMAND_HANDLER(audio_set_volume, audio_command)
VORNAKEL_COMMAND_HANDLER(audio_set_loop, audio_command)
// A presentation the game master shows: its own values or the cut-in it names.
DomainResult<Json> show_presentation_command(const CommandContext& context,
                                             const PayloadReading<protocol::Presentation>& payload);
VORNAKEL_COMMAND_HANDLER(presentation_show, show_presentation_command)
// The three stops name their slot, effect or timeline by an IdRef; a hidden slot defaults to "main".
DomainResult<Json> hide_presentation_command(const CommandContext& context, const protocol::IdRef* payload);
VORNAKEL_COMMAND_HANDLER(presentation_hide, hide_presentation_command)
DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload);
VORNAKEL_COMMAND_HANDLER(effect_stop, stop_effect)
DomainResult<Json> stop_timeline_command(const CommandContext& context, const protocol::IdRef* payload);
VORNAKEL_COMMAND_HANDLER(action_timeline_stop, stop_timeline_command)

}  // namespace vornakel::domain
