#include "support/random.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/random.h>

#include "support/sha256.hpp"

namespace vornakel::support {

std::uint64_t RandomSource::next_u64() {
  std::array<std::uint8_t, 8> bytes{};
  fill(bytes);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

namespace {

// Fills `out` from getrandom(2) alone.
void fill_from_os(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the OS random source no id or temporary name can be trusted.
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

// Bytes drawn from the OS ahead of their use, one system call for many ids; each thread has its
// own. A byte is handed out once and wiped as it goes. A forked child drops what its parent drew
// ahead, so the two never hand out the same bytes.
struct DrawnAhead {
  std::array<std::uint8_t, 256> bytes{};
  std::size_t next = bytes.size();  // the first byte not handed out yet

  void drop() {
    explicit_bzero(bytes.data(), bytes.size());
    next = bytes.size();
  }
};

thread_local DrawnAhead drawn_ahead;

void drop_drawn_ahead_in_child() { drawn_ahead.drop(); }

}  // namespace

void OsRandomSource::fill(std::span<std::uint8_t> out) {
  static const bool forks_drop = ::pthread_atfork(nullptr, nullptr, drop_drawn_ahead_in_child) == 0;
  // Without the fork handler no byte is drawn ahead.
  if (!forks_drop || out.size() > drawn_ahead.bytes.size() / 4) {
    fill_from_os(out);
    return;
  }
  DrawnAhead& ahead = drawn_ahead;
  std::size_t done = 0;
  while (done < out.size()) {
    if (ahead.next == ahead.bytes.size()) {
      fill_from_os(ahead.bytes);
      ahead.next = 0;
    }
    const std::size_t taken = std::min(out.size() - done, ahead.bytes.size() - ahead.next);
    std::uint8_t* from = ahead.bytes.data() + ahead.next;
    std::copy_n(from, taken, out.data() + done);
    explicit_bzero(from, taken);
    ahead.next += taken;
    done += taken;
  }
}

OsRandomSource& OsRandomSource::instance() {
  static OsRandomSource source;
  return source;
}

void SeededRandomSource::fill(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int k = 0; k < 8 && i < out.size(); ++k, ++i) out[i] = static_cast<std::uint8_t>(z >> (8 * k));
  }
}

std::array<std::uint8_t, 16> new_uuid_v4(RandomSource& random) {
  std::array<std::uint8_t, 16> uuid{};
  random.fill(uuid);
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string uuid_hex(const std::array<std::uint8_t, 16>& uuid) { return hex_lower(uuid.data(), uuid.size()); }

std::string uuid_hyphenated(const std::array<std::uint8_t, 16>& uuid) {
  const std::string hex = uuid_hex(uuid);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

std::string new_prefixed_id(std::string_view prefix, RandomSource& random) {
  // Written in place into one string made at its final length.
  static constexpr char digits[] = "0123456789abcdef";
  const std::array<std::uint8_t, 16> uuid = new_uuid_v4(random);
  std::string id(prefix.size() + 1 + 2 * uuid.size(), '_');
  char* out = prefix.copy(id.data(), prefix.size()) + id.data() + 1;
  for (const std::uint8_t byte : uuid) {
    *out++ = digits[byte >> 4];
    *out++ = digits[byte & 0x0F];
  }
  return id;
}

}  // namespace vornakel::support
