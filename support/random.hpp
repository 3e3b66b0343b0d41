#pragma once
// Randomness is injected; the real source is getrandom(2).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vornakel::support {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
  std::uint64_t next_u64();
};

class OsRandomSource final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;  // getrandom(2); aborts if the OS cannot give bytes
  static OsRandomSource& instance();
};

// Deterministic source for tests (splitmix64 stream from a seed).
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed) : state_(seed) {}
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::uint64_t state_;
};

// 16 random bytes with the version nibble set to 4 and the RFC 4122 variant bits.
std::array<std::uint8_t, 16> new_uuid_v4(RandomSource& random);
// 32 lowercase hex digits, byte 0 first, no hyphens.
std::string uuid_hex(const std::array<std::uint8_t, 16>& uuid);
// 8-4-4-4-12 form.
std::string uuid_hyphenated(const std::array<std::uint8_t, 16>& uuid);
// prefix + "_" + 32 hex digits of a new v4 UUID.
std::string new_prefixed_id(std::string_view prefix, RandomSource& random = OsRandomSource::instance());

}  // namespace vornakel::support
