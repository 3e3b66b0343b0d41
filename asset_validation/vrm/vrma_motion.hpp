#pragma once
// What makes an avatar_motion file a VRMA motion: a GLB of at most 16 MiB carrying
// VRMC_vrm_animation whose motion lasts 1 ms to 5 minutes. Runs after the model check.
#include <cstdint>

#include "asset_validation/bytes.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

inline constexpr std::uint64_t kMaxMotionFileBytes = 16'777'216;
inline constexpr std::uint64_t kMaxMotionDurationMs = 300'000;

// `model_summary` is what validate_model_asset returned for the same bytes.
Result<void, CodeMessageError> check_vrma_motion(Bytes file, const Json& model_summary);

}  // namespace vornakel::asset_validation
