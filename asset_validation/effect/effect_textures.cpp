/*
 * Accepts a texture only when its content and file name agree, then charges its decoded size to a
 * total the caller keeps across files. The content is examined first because the extension is
 * compared with the detected type. A refused picture leaves the total untouched.
 */
#include "asset_validation/effect/effect_textures.hpp"

#include <string>

#include "asset_validation/bytes.hpp"
#include "asset_validation/effect/effect_package_error.hpp"
#include "asset_validation/image/image_check.hpp"
#include "support/ascii.hpp"

namespace vornakel::asset_validation {
namespace {

// Takes what follows the last dot, so "a.b.PNG" gives "png"; without a dot the whole name is used.
std::string lower_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return support::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

}  // namespace

Result<void, CodeMessageError> add_decoded_texture_bytes(std::uint64_t decoded_bytes, std::uint64_t& total) {
  // Comparing with the remaining room avoids overflow in a sum: with 200 MiB used, 60 MiB exceeds
  // the 56 left. The min stops the subtraction from wrapping when total is already over the limit,
  // a case the second test refuses.
  if (decoded_bytes > effect_decoded_texture_limit - std::min(total, effect_decoded_texture_limit) ||
      total > effect_decoded_texture_limit)
    return std::unexpected(effect_package_error("テクスチャの展開合計は256MiBまでです。"));
  total += decoded_bytes;
  return {};
}

Result<void, CodeMessageError> validate_effect_textures(std::string_view name, std::string_view bytes,
                                                        std::uint64_t& decoded_total) {
  const ImageSummary image = TRY(check_image(bytes_of(bytes)));
  const std::string extension = lower_extension(name);
  const bool matches = (extension == "png" && image.mime_type == "image/png") ||
                       ((extension == "jpg" || extension == "jpeg") && image.mime_type == "image/jpeg") ||
                       (extension == "webp" && image.mime_type == "image/webp");
  if (!matches)
    return std::unexpected(effect_package_error("テクスチャは拡張子と内容が一致するPNG/JPEG/WebPにしてください。"));
  return add_decoded_texture_bytes(image.decoded_bytes, decoded_total);
}

}  // namespace vornakel::asset_validation
