#pragma once
// The typed reading of a scene's enter actions and of the audiences they carry, into the
// protocol's records. The reading tests shape and value kinds only; ranges and references are
// later rules over the same JSON. Its messages are the record reader's English texts.
#include <string>

#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::validation {

using protocol::Audience;
using protocol::AudienceAll;
using protocol::AudienceEveryoneExcept;
using protocol::AudienceGm;
using protocol::AudienceOwner;
using protocol::AudienceParticipants;
using protocol::AudienceScope;
using protocol::Presentation;
using protocol::SceneEnterAction;
using protocol::SceneEnterActionType;

// One entry of `enter_actions`; the message is the reader's text.
Result<SceneEnterAction, std::string> scene_enter_action_from_value(const Json& value);

}  // namespace vornakel::validation
