/*
 * Parses minisign public keys and checks a file against a signature text with OpenSSL. The
 * signature text is split into lines, two of them are decoded from Base64, and the key id is
 * compared before any cryptography runs. Two Ed25519 checks follow, first over the file or its
 * hash, then over that signature joined with the trusted comment. The comment is returned only
 * when both succeed.
 */
#include "desktop/update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "support/base64.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The returned views point into `text`, which must outlive them. A final line break adds no extra
// line: "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Ed25519 hashes internally, so the digest type passed to OpenSSL is null and the message goes in
// with one call. Only a result of 1 counts as verified; 0 and negative error results both become
// false.
bool verify_ed25519(const MinisignPublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b_512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_blake2b512(), nullptr) != 1 ||
      size != 64)
    return std::nullopt;
  return digest;
}

}  // namespace

Result<MinisignPublicKey, SignatureFailure> parse_minisign_public_key(std::string_view text) {
  std::string_view key_line;
  for (std::string_view line : split_lines(text)) {
    if (!line.empty()) key_line = line;
  }
  const auto decoded = support::base64_decode_strict(key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
  // copy offsets 2 and 10. A text without a non-empty line leaves key_line empty and ends here as
  // malformed.
  if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed") return std::unexpected(SignatureFailure::malformed);
  MinisignPublicKey key;
  std::copy_n(decoded->begin() + 2, 8, key.key_id.begin());
  std::copy_n(decoded->begin() + 10, 32, key.key.begin());
  return key;
}

Result<std::string, SignatureFailure> verify_minisign(std::string_view file, std::string_view signature_text,
                                                      const MinisignPublicKey& key) {
  std::vector<std::string_view> lines = split_lines(signature_text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(SignatureFailure::malformed);
  const auto signature = support::base64_decode_strict(lines[1]);
  const auto global = support::base64_decode_strict(lines[3]);
  // The first signature has 74 bytes, 2 for the algorithm, 8 for the key id and 64 for the
  // signature itself. The size checks must precede the fixed offsets used below.
  if (!signature || signature->size() != 74 || !global || global->size() != 64)
    return std::unexpected(SignatureFailure::malformed);
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected(SignatureFailure::malformed);
  if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0)
    return std::unexpected(SignatureFailure::unknown_key);
  const std::string_view file_signature = std::string_view(*signature).substr(10);

  // Declared outside the branch because the verification below reads it through a view. It stays
  // empty for "Ed", where the file itself is the message.
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b_512(file);
    if (!digest) return std::unexpected(SignatureFailure::bad_signature);
  }
  if (!verify_ed25519(key, digest ? std::string_view(*digest) : file, file_signature))
    return std::unexpected(SignatureFailure::bad_signature);

  const std::string_view trusted = lines[2].substr(trusted_prefix.size());
  // The global message is the 64 raw signature bytes followed by the comment without its prefix.
  // This ties the comment to this file's signature, so a comment taken from another signature
  // fails.
  std::string global_message(file_signature);
  global_message.append(trusted);
  if (!verify_ed25519(key, global_message, *global)) return std::unexpected(SignatureFailure::bad_signature);
  return std::string(trusted);
}

}  // namespace vornakel::desktop
