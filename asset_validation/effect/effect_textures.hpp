#pragma once
#include <cstdint>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// All pictures of one effect package together may decode to at most 256 MiB.
inline constexpr std::uint64_t effect_decoded_texture_limit = 268'435'456;

// Adds a decoded size to the package's running total, refusing a total above the limit.
Result<void, CodeMessageError> add_decoded_texture_bytes(std::uint64_t decoded_bytes, std::uint64_t& total);

// A picture of an image or shader effect: a PNG, JPEG or WebP whose file name extension matches
// its content. Its decoded size is added to `decoded_total`.
Result<void, CodeMessageError> validate_effect_textures(std::string_view name, std::string_view bytes,
                                                        std::uint64_t& decoded_total);

}  // namespace vornakel::asset_validation
