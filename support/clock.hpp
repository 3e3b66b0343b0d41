#pragma once
// Time is injected so every test is deterministic.
#include <atomic>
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

}  // namespace vornakel::support
