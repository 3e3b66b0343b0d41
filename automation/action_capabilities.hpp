#pragma once
// What a gimmick may act on: its declared capabilities plus the scenes, cut-ins and assets its
// own stored actions reference, the check of one action against them and the world document,
// and the action types a world script run by the gimmick may emit.
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::automation {

// A new value; null when the gimmick declares nothing and its actions reference nothing. A
// `capabilities` that is neither an object nor null grants nothing and is replaced by an empty
// object once a reference is added.
Json effective_automation_capabilities(const Json& automation);
// The same, read in place: the gimmick's own `capabilities` member (or null) when its actions
// reference nothing it lacks, else `grown`, filled with the value above.
const Json& effective_automation_capabilities(const Json& automation, Json& grown);

// Nothing when the action (and, for a timeline, each step's action) may run; else the message.
Result<void, std::string> check_automation_action(const Json& action, const Json& capabilities, const Json& document);

// The string elements of `allowed` that also stand as strings in the capabilities' `actions`,
// in their order and as often as they occur.
std::vector<std::string> filter_script_allowed_actions(const Json& allowed, const Json& capabilities);

}  // namespace vornakel::automation
