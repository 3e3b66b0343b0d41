#pragma once
// One step of a hosted session in time: stances for the areas, chat receipt expiry at most once a
// minute, the automation scheduler, and the physics revision kept in step with the state.
#include <cstdint>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"

namespace vornakel::domain {

inline constexpr std::int64_t receipt_expiry_interval_ms = 60000;

// Whether anything changed. `run_scheduler` goes to the scheduler as its hold-clock flag. The area
// step, the physics authorities and the access snapshot are not part of the tick yet.
DomainResult<bool> browser_host_tick(BrowserHost& host, std::int64_t now, bool run_scheduler);

}  // namespace vornakel::domain
