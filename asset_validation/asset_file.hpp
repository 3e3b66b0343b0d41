#pragma once
// The one entry through which an asset file is accepted into a project: the size rule, then
// the check of the asset's kind. Returns the file's summary (a JSON object that always carries
// the detected "mime_type") or one error; pure, callable from any thread.
#include <cstdint>

#include "asset_validation/bytes.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

inline constexpr std::uint64_t kMaxAssetFileBytes = 100'663'296;  // 96 MiB

// `description` is the asset record; its "kind" chooses the check, and for "gltf_dependency"
// its "mime_type" chooses between the image check and a plain buffer summary.
Result<Json, CodeMessageError> validate_asset_file(const Json& description, Bytes file);
// Same, with the clock that times audio decoding.
Result<Json, CodeMessageError> validate_asset_file(const Json& description, Bytes file,
                                                   const support::Clock& clock);

}  // namespace vornakel::asset_validation
