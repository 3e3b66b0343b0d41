#pragma once
// Images accepted into a project: PNG, JPEG or WebP, found by signature and decoded in full
// under fixed limits so that a corrupt or oversized file never reaches a project.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "asset_validation/bytes.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

inline constexpr std::uint32_t kMaxImageWidth = 8192;
inline constexpr std::uint32_t kMaxImageHeight = 8192;
// Also the most memory a decoder may allocate for one image.
inline constexpr std::uint64_t kMaxImageDecodedBytes = 268'435'456;

struct ImageSummary {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view mime_type;   // "image/png", "image/jpeg" or "image/webp"; static text
  std::uint64_t decoded_bytes = 0;  // width × height × 4, as 8-bit RGBA whatever the stored format

  // {"decoded_bytes", "height", "mime_type", "width"}
  Json to_json() const;
};

// The typed result, for callers that sum texture sizes (models, effect textures).
// Refusals carry the code invalid_request.
Result<ImageSummary, CodeMessageError> check_image(Bytes bytes);

// A whole PNG decoded within these bounds of width, height and decoder memory: its width and
// height, or none for any failure (a bound passed included).
struct PngBounds {
  std::uint32_t max_width = kMaxImageWidth;
  std::uint32_t max_height = kMaxImageHeight;
  std::uint64_t max_memory = kMaxImageDecodedBytes;
};
std::optional<std::pair<std::uint32_t, std::uint32_t>> decode_png_within(Bytes bytes, PngBounds bounds);

// The asset summary object of an image file: check_image(bytes)->to_json().
Result<Json, CodeMessageError> validate_image_asset(Bytes bytes);

}  // namespace vornakel::asset_validation
