#pragma once
// A character's own privacy settings (private fields, secret profile, private statuses and
// parameters) and the status its list is sorted by.
#include <cstddef>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_secret_profile_bytes = 65'536;

RuleResult validate_character_privacy_settings(const Json& character);
RuleResult validate_sort_status_id(const Json& character);

}  // namespace vornakel::validation
