#pragma once
// Dice jobs: a roll asked for in chat waits in "dice_jobs" until the dice service (dice_service.hpp)
// rolls it and posts the result message. Here: creation under the pending limit, the upkeep that
// compacts and prunes finished jobs, and cancellation on pause. Where a keeper of the jobs' index
// follows the state (dice_job_index.hpp), the count and the upkeep read that index instead of
// walking every job; what they decide is the same.
#include <cstdint>
#include <string>

#include "domain/chat/chat_line.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

std::size_t count_pending_dice_jobs(const Json& state);
// The payload's system, else the speaking character's, else the session's, else "DiceBot".
std::string choose_dice_system(const Json& state, const protocol::ChatSend& payload, const Json& character);
// Whether a dice line asks for a secret roll: an S before anything but white space, or the
// command read under its system as a secret one ("x2 S2d6"). The dice service reads the
// command the same way, so what it rolls as secret is never posted wider.
bool dice_line_asks_secret(std::string_view system_id, std::string_view line);
// {"dice_job": the new pending job}, which takes the line's own records (see ChatLine) and is
// rolled under its system_id; LIMIT_EXCEEDED with 64 jobs pending.
DomainResult<Json> create_dice_job(Json& state, ChatLine& line, Json speaker_name,
                                   support::RandomSource& random);
// Drops unknown, oversized, timeless and day-old finished jobs, compacts the rest and keeps the
// newest 256. Pending jobs are never touched.
void prune_dice_jobs(Json& state, std::int64_t now);
// Pending jobs become "cancelled" at now, then upkeep runs.
void cancel_pending_dice_jobs(Json& state, std::int64_t now);

}  // namespace vornakel::domain
