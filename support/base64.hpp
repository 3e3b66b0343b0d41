#pragma once
// Standard Base64 (RFC 4648 alphabet with "=" padding).
#include <optional>
#include <string>
#include <string_view>

namespace vornakel::support {

std::string base64_encode(std::string_view bytes);
// Strict canonical decoding: length a multiple of 4, padding only at the end, no white space,
// unused bits of the last symbol zero. nullopt for anything else.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace vornakel::support
