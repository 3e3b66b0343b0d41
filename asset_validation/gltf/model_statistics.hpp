#pragma once
// Statistics of a model read from its accessor data: per primitive the vertex and triangle
// counts with the position and index checks, per model the clip list and the motion length.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "asset_validation/gltf/accessor_data.hpp"
#include "asset_validation/gltf/gltf_document.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation::gltf {

inline constexpr std::uint64_t kMaxModelVertices = 3'000'000;
inline constexpr std::uint64_t kMaxModelTriangles = 1'000'000;
inline constexpr float kMaxPositionMagnitude = 1'000'000.0f;

struct ModelTotals {
  std::uint64_t vertices = 0;   // both saturate
  std::uint64_t triangles = 0;
  // The largest value of each indices accessor read so far (nullopt: unreadable or empty):
  // primitives sharing one accessor read it once, so the work stays bounded by the data.
  std::unordered_map<std::size_t, std::optional<std::uint32_t>> largest_index;
};

// Triangles that `element_count` vertices or indices make in `mode`; nullopt for TRIANGLES
// with a count that is not a multiple of 3.
std::optional<std::uint64_t> triangle_count(PrimitiveMode mode, std::uint64_t element_count);

// Any component not finite or outside ±1,000,000 (three 32-bit floats per element).
bool has_invalid_positions(const ElementStream& positions);

// Adds one primitive to the totals and checks its data.
Result<void, CodeMessageError> add_primitive_statistics(const Document& doc, const BufferTable& buffers,
                                                        const Primitive& primitive, ModelTotals& totals);

// One {"index", "name"} object per animation; unnamed ones are "animation_<index>".
Json animation_clip_list(const Document& doc);

// The longest input time of any channel's sampler in milliseconds (0 when none is above 0);
// "モーションの時刻が不正です。" for a NaN, infinite or negative time.
Result<std::uint64_t, CodeMessageError> motion_duration_ms(const Document& doc, const BufferTable& buffers);

}  // namespace vornakel::asset_validation::gltf
