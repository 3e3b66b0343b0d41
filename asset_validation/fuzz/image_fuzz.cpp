// Fuzz target for the image check: any bytes as an uploaded image (PNG, JPEG, WebP), decoded
// under the check's own limits. A refusal must carry the check's code and a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asset_validation/image/image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = vornakel::asset_validation::validate_image_asset(vornakel::asset_validation::Bytes(data, size));
  if (!result && (result.error().code.empty() || result.error().message.empty())) std::abort();
  return 0;
}
