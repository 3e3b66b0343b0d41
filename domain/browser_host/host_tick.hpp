#pragma once
// One step of a hosted session in time: stances for the areas and the area step, chat receipt
// expiry at most once a minute, the automation scheduler, the physics revision and authorities
// kept in step with the state, and the access snapshot refreshed when the visible state changed.
#include <cstdint>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"

namespace vornakel::domain {

inline constexpr std::int64_t receipt_expiry_interval_ms = 60000;

// Whether anything changed; `hold_clock` is handed to the scheduler (the local preview gives
// false). Only the scheduler fails, and what the tick did before it stays.
DomainResult<bool> browser_host_tick(BrowserHost& host, std::int64_t now, bool hold_clock);

}  // namespace vornakel::domain
