#include "support/clock.hpp"

#include <chrono>

#include "support/saturating.hpp"

namespace vornakel::support {

std::uint64_t SystemClock::now_unix_millis() const {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

void ManualClock::advance(std::uint64_t millis) {
  std::uint64_t current = now_.load();
  while (!now_.compare_exchange_weak(current, sat_add(current, millis))) {
  }
}

}  // namespace vornakel::support
