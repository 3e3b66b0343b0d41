#include "domain/automation/performance_cues.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

bool performance_cue_expired(const Json& cue, const Json& epoch, std::int64_t now) {
  if (!support::json_equal(member_or_null(cue, "epoch"), epoch)) return true;
  if (auto expires = read_time(member_or_null(cue, "expires_at")); expires && *expires <= now) return true;
  const Json& recipients = member_or_null(cue, "recipients");
  return !recipients.is_object() || recipients.empty();
}

}  // namespace vornakel::domain
