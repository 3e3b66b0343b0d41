/*
 * Reads wall-clock time as milliseconds since the Unix epoch and steady time as nanoseconds, with
 * manual clocks that move only by set amounts. Elapsed time is computed from two nanosecond
 * readings.
 */
#include "support/clock.hpp"

#include <chrono>

#include "support/saturating.hpp"

namespace vornakel::support {

std::uint64_t SystemClock::now_unix_millis() const {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A system time before 1970 reads as 0; the bare cast would turn it into a huge number.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

std::uint64_t now_unix_millis(const Clock& clock) { return clock.now_unix_millis(); }

void ManualClock::advance(std::uint64_t millis) {
  std::uint64_t current = now_.load();
  // A failed exchange reloads current, so the sum is made afresh and concurrent advances all
  // count.
  while (!now_.compare_exchange_weak(current, sat_add(current, millis))) {
  }
}

std::chrono::nanoseconds SteadyClock::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

const SteadyClock& SteadyClock::instance() {
  static const SteadyClock clock;
  return clock;
}

std::chrono::nanoseconds ManualMonotonicClock::now() const {
  // Returns the value before the step: from 0 with a step of 5, readings go 0, 5, 10.
  const std::chrono::nanoseconds reading = now_;
  now_ += step_;
  return reading;
}

double elapsed_millis(std::chrono::nanoseconds since, std::chrono::nanoseconds until) {
  const std::chrono::nanoseconds elapsed = until - since;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // 1,500,000,000 ns splits into 1 s and 500,000,000 ns, giving 1500.0.
  const auto nanos = elapsed - seconds;
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace vornakel::support
