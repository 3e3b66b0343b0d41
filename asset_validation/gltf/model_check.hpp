#pragma once
// The check of every uploaded 3D model (GLB or glTF 2.0 JSON text): the file must be
// self-contained and sound, stay inside the fixed model limits, and yields the model part of the
// asset summary. VRM avatars get their licence data, other models a collision shape.
#include <cstdint>

#include "asset_validation/bytes.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// The entry passes these for both byte limits.
inline constexpr std::uint64_t kMaxModelBufferBytes = 100'663'296;
inline constexpr std::uint64_t kMaxModelDataUriBytes = 100'663'296;

// Summary members: nodes, bones, animations, vertices, triangles, textures,
// decoded_texture_bytes, mime_type, animation_clips, duration_ms (when above 0), and either
// vrm_version + license (VRM avatars) or collision / collision_error. The entry adds
// self_contained. Every refusal carries the code invalid_request.
Result<Json, CodeMessageError> validate_model_asset(Bytes file, std::uint64_t max_buffer_bytes,
                                                    std::uint64_t max_data_uri_bytes,
                                                    bool measure_motion_duration);

}  // namespace vornakel::asset_validation
