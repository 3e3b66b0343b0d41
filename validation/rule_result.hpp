#pragma once
// The result of a document rule: nothing when the value passes, else the Japanese message of
// the first broken rule. The caller wraps the message into its own error and code.
#include <string>

#include "support/result.hpp"

namespace vornakel::validation {

using RuleResult = Result<void, std::string>;

inline RuleResult rule_failure(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace vornakel::validation
