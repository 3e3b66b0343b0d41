#pragma once
// Joining a session: newcomers under the participant limit, returning participants keep their id
// and role.
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

struct InitialParticipant {
  std::string role;
  std::string identity;
};
struct NewcomerParticipant {
  std::string role;
  std::string identity;
};
struct ReturningParticipant {
  std::string role;
  std::string identity;
  std::string participant_id;
};
using ParticipantRequest = std::variant<InitialParticipant, NewcomerParticipant, ReturningParticipant>;

// Writes the record of the request; gives its participant id.
std::string upsert_participant_record(Json& state, const ParticipantRequest& request, std::string_view display_name,
                                      support::RandomSource& random);

// Gives a copy of the record after the join. Refusals: INVALID_ROLE, SESSION_CLOSED, BANNED,
// quota_exceeded. A refused join may still have reset a restored status and synced capabilities.
DomainResult<Json> join_session_participant(Json& state, std::string_view identity, std::string_view display_name,
                                            std::string_view role, support::RandomSource& random);
// The same, where every record but those `written` names (and any that is no object) is known to
// hold the capabilities its role gives: only those are brought in step.
DomainResult<Json> join_session_participant(Json& state, std::string_view identity, std::string_view display_name,
                                            std::string_view role, support::RandomSource& random,
                                            const std::set<std::string, std::less<>>* written);

}  // namespace vornakel::domain
