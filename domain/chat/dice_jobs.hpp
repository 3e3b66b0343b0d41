#pragma once
// Dice jobs: a roll asked for in chat waits in "dice_jobs" for a dice service outside the session,
// which rolls it and posts the result message. Here: creation under the pending limit, the upkeep
// that compacts and prunes finished jobs, cancellation on pause, and the road a service's outcome
// takes into the state.
#include <cstdint>
#include <string>

#include "domain/chat/chat_line.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

std::size_t count_pending_dice_jobs(const Json& state);
// {"dice_job": the new pending job}; LIMIT_EXCEEDED with 64 jobs pending.
DomainResult<Json> create_dice_job(Json& state, const ChatLine& line, const Json& speaker_name,
                                   support::RandomSource& random);
// Drops unknown, oversized, timeless and day-old finished jobs, compacts the rest and keeps the
// newest 256. Pending jobs are never touched.
void prune_dice_jobs(Json& state, std::int64_t now);
// Pending jobs become "cancelled" at now, then upkeep runs.
void cancel_pending_dice_jobs(Json& state, std::int64_t now);

// The dice engine: no roller is built into the program. A service that rolls gives the result text
// of a job's `command` under its `system_id`, or the reason it could not roll it.
class DiceService {
 public:
  virtual ~DiceService() = default;
  virtual Result<std::string, std::string> roll(const Json& job) = 0;
};

// Hands every pending job to the service: a rolled job becomes "resolved" with a "dice" message of
// its channel and audience appended to "messages"; a refused one becomes "failed" with the reason.
// Returns how many jobs finished.
std::size_t settle_pending_dice_jobs(Json& state, DiceService& service, std::int64_t now,
                                     support::RandomSource& random);

}  // namespace vornakel::domain
