#pragma once
// The last step of a chat post or dice roll: a status line (":HP-3"), a slash command
// ("/scene <id>"), a dice job, or a plain text message with its optional label event.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_line.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/automation/external_events.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Bound by the caller to the acting participant and the time: switches a scene or runs the
// gimmicks of an event. A scene switch's result is the answer of the "/scene" line.
using ChatHook = std::function<DomainResult<Json>(Json& state, const ChatAutomationStep& request)>;

// The status change request {"character_id", "mode", "status_id", "value"} of a line beginning
// with ":".
DomainResult<Json> parse_status_line(std::string_view line, const std::optional<std::string>& character_id);

// The line's own records go into the message or dice job it makes (see ChatLine); a text
// message leaves the line its audience.
DomainResult<Json> run_chat_line(Json& state, ChatLine& line, const ChatHook& hook,
                                 support::RandomSource& random);

}  // namespace vornakel::domain
