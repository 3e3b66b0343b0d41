/*
 * Derives model figures from accessor counts and from the element data itself. The per-primitive
 * step is called with one shared ModelTotals, which carries the running sums and the largest index
 * of each index accessor already read. It tests the limits on declared counts before it opens any
 * stream, so an oversized model is refused without reading that primitive's data. Accessor numbers
 * are used as they come, so the document's references must have been checked beforehand.
 */
#include "asset_validation/gltf/model_statistics.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/saturating.hpp"

namespace vornakel::asset_validation::gltf {

namespace {

CodeMessageError refusal(std::string_view message) { return new_code_message_error("invalid_request", message); }

}  // namespace

std::optional<std::uint64_t> triangle_count(PrimitiveMode mode, std::uint64_t element_count) {
  switch (mode) {
    case PrimitiveMode::triangles:
      // 9 elements make 3 triangles, while 7 give nullopt, which the caller turns into a refusal.
      if (element_count % 3 != 0) return std::nullopt;
      return element_count / 3;
    case PrimitiveMode::triangle_strip:
    case PrimitiveMode::triangle_fan:
      // After the first two elements each further one adds a triangle, so 5 make 3. The guard
      // keeps 0 or 1 from wrapping below zero.
      return element_count < 2 ? 0 : element_count - 2;
    default:
      // Points and lines add no triangles, but their vertices still count in the totals.
      return 0;
  }
}

bool has_invalid_positions(const ElementStream& positions) {
  return !positions.for_each([](const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
      const float v = load_f32(p + 4 * c);
      // Also false for NaN.
      if (!(v >= -kMaxPositionMagnitude && v <= kMaxPositionMagnitude)) return false;
    }
    return true;
  });
}

Result<void, CodeMessageError> add_primitive_statistics(const Document& doc, const BufferTable& buffers,
                                                        const Primitive& primitive, ModelTotals& totals) {
  const Accessor& position = doc.accessors[primitive.position];
  const std::uint64_t n = position.count;
  // Counted per primitive, even when the position accessor is shared: two primitives on the same
  // 1000 vertices add 2000.
  totals.vertices = support::sat_add(totals.vertices, n);
  for (const auto& [name, accessor] : primitive.attributes)
    if (doc.accessors[accessor].count != n) return std::unexpected(refusal("mesh属性の頂点数が一致しません。"));

  // Without indices the vertices are drawn in order, so their own count decides the triangles.
  const std::uint64_t m = primitive.indices ? doc.accessors[*primitive.indices].count : n;
  const auto triangles = triangle_count(primitive.mode, m);
  if (!triangles) return std::unexpected(refusal("triangleの頂点数が3の倍数ではありません。"));
  totals.triangles = support::sat_add(totals.triangles, *triangles);
  if (totals.vertices > kMaxModelVertices || totals.triangles > kMaxModelTriangles)
    return std::unexpected(refusal("モデルの頂点・polygon上限を超えています。"));

  const auto positions = open_elements(doc, buffers, position, 12);
  if (!positions || has_invalid_positions(*positions)) return std::unexpected(refusal("meshの座標が不正です。"));

  if (primitive.indices) {
    // The cached maximum belongs to the accessor, but the test below uses this primitive's own
    // vertex count. A largest index of 99 passes with 100 vertices and fails with 50, so the
    // comparison has to run on cache hits too.
    auto [cached, first_use] = totals.largest_index.try_emplace(*primitive.indices);
    if (first_use) {
      const Accessor& index_accessor = doc.accessors[*primitive.indices];
      const std::uint64_t size = component_size(index_accessor.component_type);
      if (const auto indices = open_elements(doc, buffers, index_accessor, size)) {
        indices->for_each([&](const std::uint8_t* p) {
          const std::uint32_t i = load_index(p, size);
          // Starting from nullopt and not from 0 keeps an empty index list apart from one whose
          // largest index is 0.
          if (!cached->second || i > *cached->second) cached->second = i;
          return true;
        });
      }
    }
    // The largest index of the accessor decides whether any lies outside the vertices.
    if (cached->second && *cached->second >= n) return std::unexpected(refusal("mesh indexが頂点範囲を超えています。"));
  }
  return {};
}

Json animation_clip_list(const Document& doc) {
  Json clips = Json::array();
  for (std::size_t i = 0; i < doc.animations.size(); ++i) {
    const auto& name = doc.animations[i].name;
    Json clip = Json::object();
    clip["index"] = static_cast<std::uint64_t>(i);
    // Only an absent name gets the generated one; a present name is kept as it is, duplicates
    // included.
    clip["name"] = name ? *name : "animation_" + std::to_string(i);
    clips.push_back(std::move(clip));
  }
  return clips;
}

Result<std::uint64_t, CodeMessageError> motion_duration_ms(const Document& doc, const BufferTable& buffers) {
  float longest = 0.0f;
  // Channels sharing an input accessor would only read the same times again.
  std::vector<bool> read(doc.accessors.size(), false);
  for (const Animation& animation : doc.animations) {
    for (const AnimationChannel& channel : animation.channels) {
      const std::size_t index = animation.samplers[channel.sampler].input;
      if (read[index]) continue;
      read[index] = true;
      const Accessor& input = doc.accessors[index];
      const auto times = open_elements(doc, buffers, input, 4);
      if (!times) continue;
      const bool sound = times->for_each([&](const std::uint8_t* p) {
        const float t = load_f32(p);
        // The finiteness test is needed for NaN, which would pass a plain comparison with zero.
        if (!std::isfinite(t) || t < 0.0f) return false;
        if (t > longest) longest = t;
        return true;
      });
      if (!sound) return std::unexpected(refusal("モーションの時刻が不正です。"));
    }
  }
  if (!(longest > 0.0f)) return 0;
  // Widened before multiplying to keep float rounding out of the result: 1.25 s gives 1250, and
  // 0.0004 s rounds to 0.
  const double ms = std::round(static_cast<double>(longest) * 1000.0);
  // The bound is 2^64, the first value that does not fit. A large finite float can exceed it, and
  // converting such a double to an integer would be undefined.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace vornakel::asset_validation::gltf
