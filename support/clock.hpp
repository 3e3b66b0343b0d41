#pragma once
// Time is injected so every test is deterministic.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace vornakel::support {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix milliseconds; a system clock before 1970-01-01 gives 0.
  virtual std::uint64_t now_unix_millis() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now_unix_millis() const override;
  static const SystemClock& instance();
};

// The clock's reading in Unix milliseconds (the system clock unless one is given).
std::uint64_t now_unix_millis(const Clock& clock = SystemClock::instance());

// A clock for tests: returns what it was set to; `advance` moves it forward (saturating).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start = 0) : now_(start) {}
  std::uint64_t now_unix_millis() const override { return now_.load(); }
  void set(std::uint64_t millis) { now_.store(millis); }
  void advance(std::uint64_t millis);

 private:
  std::atomic<std::uint64_t> now_;
};

// A clock that only moves forward, for limits on running time; never a date.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override;
  static const SteadyClock& instance();
};

// A monotonic clock for tests: stands still until moved; `on_read` runs on every reading, so a
// test can make work appear to take time.
class ManualMonotonicClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override;
  void advance(std::chrono::nanoseconds by) { now_ += by; }
  // Moved forward by this much after every reading.
  void advance_on_read(std::chrono::nanoseconds by) { step_ = by; }

 private:
  mutable std::chrono::nanoseconds now_{0};
  std::chrono::nanoseconds step_{0};
};

// Milliseconds between two readings as the running-time limits count them: whole seconds plus
// nanoseconds over 10^9, times 1000.
double elapsed_millis(std::chrono::nanoseconds since, std::chrono::nanoseconds until);

}  // namespace vornakel::support
