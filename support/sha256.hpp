#pragma once
// Streaming SHA-256 (OpenSSL EVP).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vornakel::support {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  std::array<std::uint8_t, 32> finish();
  std::string finish_hex();  // 64 lowercase hex digits
  // Drops what was fed since the last finish: ready for a new message.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);
std::string hex_lower(const std::uint8_t* data, std::size_t size);

}  // namespace vornakel::support
