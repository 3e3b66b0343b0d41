/*
 * Declares four handlers that change the state in place and binds each to its command type. They
 * share one shape: the state to write, the sender's record to judge rights and identity by, and
 * the payload's single typed reading. The command table includes this header to find the bindings.
 */
#pragma once
// Session settings, member preferences, server mute and avatar choice.
#include <optional>
#include <string>

#include "domain/participants/audiences.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

DomainResult<Json> update_session_settings(Json& state, const Json& participant,
                                           const PayloadReading<protocol::SessionSettings>& payload);
// run_bound in the command table needs this binding; without it the table does not compile.
VORNAKEL_COMMAND_HANDLER(session_settings, update_session_settings)
DomainResult<Json> update_preferences(Json& state, const Json& participant,
                                      const PayloadReading<protocol::PreferencesUpdate>& payload);
VORNAKEL_COMMAND_HANDLER(preferences_update, update_preferences)
DomainResult<Json> mute_participant_voice(Json& state, const Json& participant,
                                          const PayloadReading<protocol::VoiceMute>& payload);
// Here `participant` is the sender; the member to mute is named in the payload.
VORNAKEL_COMMAND_HANDLER(voice_mute, mute_participant_voice)
DomainResult<Json> set_participant_avatar(Json& state, const Json& participant,
                                          const PayloadReading<protocol::AvatarSet>& payload);
VORNAKEL_COMMAND_HANDLER(avatar_set, set_participant_avatar)

}  // namespace vornakel::domain
