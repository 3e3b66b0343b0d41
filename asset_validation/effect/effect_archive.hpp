#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "asset_validation/bytes.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// The files of an effect archive: name (UTF-8) to content bytes (held in a std::string), in byte
// order of the names.
// Directory entries are not listed.
using EffectFiles = std::map<std::string, std::string>;

inline constexpr std::uint64_t effect_expanded_bytes_limit = 67'108'864;

// Reads a ZIP held in memory. A hand-written pass over the central directory enforces the
// package rules (size, 128 entries, safe names, plain files, 16 MiB each, the shared expanded
// budget) before anything is decompressed; then libzip decompresses with CRC checks and must
// report the same entries. `expanded_budget` is reduced by every entry's declared size, so an
// outer package and its inner Effekseer package share one allowance.
Result<EffectFiles, CodeMessageError> read_effect_archive(Bytes archive, std::uint64_t& expanded_budget);

}  // namespace vornakel::asset_validation
