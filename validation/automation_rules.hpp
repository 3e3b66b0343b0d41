#pragma once
// Rules of a world's gimmicks: one automation (condition, trigger, capabilities, actions) and
// the Lua scripts' sources and declared actions.
#include <cstddef>

#include "support/json.hpp"
#include "validation/document_objects.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

// The largest world-script source, in bytes; the sandbox refuses a longer one the same way.
inline constexpr std::size_t lua_source_limit = 65'536;

// `objects` is the document's object dictionary, already checked as a JSON object.
RuleResult validate_automation(const Json& automation, const Json& document, const Json& objects);
// The same, reading the objects through `objects` (the document's own are not read).
RuleResult validate_automation(const Json& automation, const Json& document, const DocumentObjects& objects);
RuleResult validate_lua_scripts(const Json& document);
// Trigger types an automation may name ("custom." followed by anything included).
bool is_known_trigger_type(std::string_view type);

}  // namespace vornakel::validation
