#pragma once
// The dice service of a running session. Every roll waiting in "dice_jobs" is rolled under its
// dice system (dice_roller.hpp): a rolled job becomes "resolved" with a "dice" message of its
// channel, audience and speaker appended to "messages", and the gimmicks waiting on
// "dice.resolved" run; a command that cannot be rolled makes the job "failed" with the reason,
// and a "dice_failure" message tells it to the one who rolled (and, for a secret roll, to the
// game masters).
// The host runs it on every tick and right after each operation, so a roll answers at once.
#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// How many jobs finished. Only an open session rolls; jobs that the gimmicks of a result ask
// for wait for the next run, so a gimmick that rolls on every result cannot loop here.
std::size_t run_dice_service(Json& state, std::int64_t now, support::RandomSource& random);
// The keys of the jobs waiting in `state`, in key order (from the index of its jobs when one is
// kept, else by walking them).
std::vector<std::string> pending_dice_job_keys(const Json& state);
// The same run on the jobs `pending` (pending_dice_job_keys of this state, or of the state it
// was copied from, unchanged since), which are not looked for again.
std::size_t run_dice_service(Json& state, std::int64_t now, support::RandomSource& random,
                             std::vector<std::string> pending);

}  // namespace vornakel::domain
