/*
 * Adds an entry to the log and trims from the front, so 501 entries after the append lose the
 * oldest one.
 */
#include "domain/automation/automation_logs.hpp"

namespace vornakel::domain {

void append_automation_logs(Json& state, Json entry) {
  Json& logs = state["automation_logs"];
  if (!logs.is_array()) logs = Json::array();
  logs.push_back(std::move(entry));
  if (logs.size() > max_automation_log_entries)
    logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(logs.size() - max_automation_log_entries));
}

}  // namespace vornakel::domain
