#pragma once
// The session's automation log: state.automation_logs, oldest first, at most 500 entries.
#include <cstddef>

#include "support/json.hpp"

namespace vornakel::domain {

inline constexpr std::size_t max_automation_log_entries = 500;

// Appends the entry (the log made an array first when it is not one) and keeps the newest 500.
void append_automation_logs(Json& state, Json entry);

}  // namespace vornakel::domain
