#pragma once
// The dice service of a running session. Every roll waiting in "dice_jobs" is rolled under its
// dice system (dice_roller.hpp): a rolled job becomes "resolved" with a "dice" message of its
// channel, audience and speaker appended to "messages", and the gimmicks waiting on
// "dice.resolved" run; a command that cannot be rolled makes the job "failed" with the reason,
// and a "dice_failure" message tells it to the one who rolled (and, for a secret roll, to the
// game masters).
// The host runs it on every tick and right after each operation, so a roll answers at once.
#include <cstdint>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// How many jobs finished. Only an open session rolls; jobs that the gimmicks of a result ask
// for wait for the next run, so a gimmick that rolls on every result cannot loop here.
std::size_t run_dice_service(Json& state, std::int64_t now, support::RandomSource& random);

}  // namespace vornakel::domain
