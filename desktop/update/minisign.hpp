#pragma once
// minisign signatures: a public key ("Ed", key id, Ed25519 key) and a signature file of four
// lines (untrusted comment, the signature over the file, the trusted comment, the global
// signature over signature and trusted comment). "ED" signs the BLAKE2b-512 hash of the file,
// legacy "Ed" the file itself. Checked with OpenSSL's Ed25519.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornakel::desktop {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureFailure {
  malformed,        // not the signature file's form
  unknown_key,      // made with a key of another id
  bad_signature,    // the file or the trusted comment does not verify
};

// The key's Base64 line, or a whole public key file (its last non-empty line is the key).
Result<MinisignPublicKey, SignatureFailure> parse_minisign_public_key(std::string_view text);

// Verifies `file` against the signature file text and returns its trusted comment.
Result<std::string, SignatureFailure> verify_minisign(std::string_view file, std::string_view signature_text,
                                                      const MinisignPublicKey& key);

}  // namespace vornakel::desktop
