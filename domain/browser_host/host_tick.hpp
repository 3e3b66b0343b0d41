#pragma once
// One step of a hosted session in time: stances for the areas and the area step, chat receipt
// expiry at most once a minute, the automation scheduler, the physics revision and authorities
// kept in step with the state, and the access snapshot refreshed when the visible state changed.
#include <cstdint>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

inline constexpr std::int64_t receipt_expiry_interval_ms = 60000;

// Whether anything changed; `hold_clock` is handed to the scheduler (the local preview gives
// false). Only the scheduler fails, and what the tick did before it stays. Dice are rolled from
// `random` after the scheduler step.
DomainResult<bool> browser_host_tick(BrowserHost& host, std::int64_t now, bool hold_clock,
                                     support::RandomSource& random = support::OsRandomSource::instance());

// The dice service on the hosted state (the access snapshot is the caller's to refresh):
// whether any pending roll finished. It runs inside the caller's `ViewInputWatch`, which hears
// what the results and their gimmicks write and drops the lighting keys and kept views they reach.
bool resolve_hosted_dice_jobs(BrowserHost& host, std::int64_t now, support::RandomSource& random);

}  // namespace vornakel::domain
