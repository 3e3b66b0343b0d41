/*
 * Checks SHA-256 against fixed digests, then the streaming hasher against the one-shot function.
 * The second test builds on the first, since the one-shot digest is its expected value for input
 * fed in chunks.
 */
#include <gtest/gtest.h>

#include "support/sha256.hpp"

namespace vornakel::support {
namespace {

TEST(Sha256, KnownVectors) {
  // The third input is 56 bytes long: with the padding byte and the eight-byte length it no longer
  // fits one 64-byte block, so a second is hashed.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, hex] : cases) EXPECT_EQ(sha256_hex(input), hex);
}

TEST(Sha256, StreamingEqualsOneShotAndRestartsAfterFinish) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += static_cast<char>(i * 7);
  // Sizes just below, at and just above the 64-byte block; 999 leaves a last chunk of one byte.
  for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 999u}) {
    Sha256 hash;
    for (std::size_t pos = 0; pos < input.size(); pos += chunk) hash.update(std::string_view(input).substr(pos, chunk));
    EXPECT_EQ(hash.finish_hex(), sha256_hex(input)) << chunk;
    hash.update("abc", 3);
    EXPECT_EQ(hash.finish_hex(), sha256_hex("abc"));
    // What was fed before a reset is dropped.
    hash.update(std::string_view(input).substr(0, chunk));
    hash.reset();
    hash.update("abc", 3);
    EXPECT_EQ(hash.finish_hex(), sha256_hex("abc"));
  }
}

}  // namespace
}  // namespace vornakel::support
