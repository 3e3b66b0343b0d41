#pragma once
// Object trees and teleport confirmation over a session's world.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The id itself and every object of document.objects whose parent chain leads to it.
std::set<std::string, std::less<>> collect_object_descendants(const Json& document, std::string_view object_id);

// "participant.teleport_ready": the body takes the confirmed pending teleport.
DomainResult<Json> check_teleport_ready(Json& state, const Json& participant,
                                        const PayloadReading<protocol::TeleportReady>& payload);
VORNAKEL_COMMAND_HANDLER(participant_teleport_ready, check_teleport_ready)

// The audio object of a scene: the session's "audio" for the active scene (or for no scene when
// none is active), else the "audio" of the scene's entry of "scene_states"; null when absent.
Json scene_audio_state(const Json& state, const SceneId& scene);
void set_scene_audio_state(Json& state, const SceneId& scene, Json audio);
}  // namespace vornakel::domain
