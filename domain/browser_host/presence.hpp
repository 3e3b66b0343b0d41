#pragma once
// Presence reports: a participant's front end reports its avatar's pose again and again. An
// accepted report becomes the participant's pose sample in the host and moves its body in the
// state; a report at the wrong moment is ignored (null); a malformed one is refused with
// INVALID_POSE and changes nothing.
#include <cstdint>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// An object whose `position` holds 3 numbers within ±100000 and whose `rotation` holds 4 finite
// numbers of squared length within 0.99..1.01; other members travel along unread.
bool pose_part_is_valid(const Json& part);
// {stance, fly, sprinting[, grounded][, vertical_velocity]} of a report.
DomainResult<Json> read_pose_motion_fields(const Json& report);
// The sample as other participants may see it: epoch and generation under their public names,
// every other "_" member left out.
Json public_presence_pose(const Json& sample);
// The public pose, or null for an ignored report. Its pose parts are checked first: a report
// without a valid body and head is refused whenever it comes.
DomainResult<Json> update_participant_presence(BrowserHost& host, std::string_view identity_id, const Json& report,
                                               std::int64_t now);

}  // namespace vornakel::domain
