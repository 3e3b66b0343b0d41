/*
 * Turns an uploaded model into a JSON summary or the first refusal met. The parsed document is
 * checked against its count limits, then the buffers are turned into a table of byte views, and
 * buffer views and accessors are checked against that table. Statistics, images, node hierarchy
 * and summary follow, and the reading steps index the table without range tests of their own. The
 * order therefore matters: a reader moved ahead of the range checks could run past the data.
 */
#include "asset_validation/gltf/model_check.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "asset_validation/collision/model_collision_shape.hpp"
#include "asset_validation/gltf/accessor_data.hpp"
#include "asset_validation/gltf/data_uri.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/gltf/gltf_document.hpp"
#include "asset_validation/gltf/model_statistics.hpp"
#include "asset_validation/gltf/node_transform.hpp"
#include "asset_validation/image/image_check.hpp"
#include "asset_validation/vrm/vrm_meta.hpp"
#include "support/base64.hpp"
#include "support/saturating.hpp"

namespace vornakel::asset_validation {

namespace {

using namespace gltf;

constexpr std::size_t kMaxNodes = 10'000;
constexpr std::size_t kMaxAnimations = 256;
constexpr std::size_t kMaxBones = 256;
// Holds for each accessor on its own; vertices and triangles summed over the model have separate
// limits.
constexpr std::uint64_t kMaxAccessorElements = 3'000'000;
// One 8192×8192 image at 4 bytes a pixel uses up this whole allowance.
constexpr std::uint64_t kMaxDecodedTextureBytes = 268'435'456;

std::unexpected<CodeMessageError> refuse(std::string_view message) {
  return std::unexpected(new_code_message_error("invalid_request", message));
}

// The number of nodes met walking up from any node can exceed the node count only on a cycle;
// with at most one parent per node, marking each finished walk keeps this linear.
bool has_parent_cycle(const std::vector<std::optional<std::size_t>>& parent) {
  enum : std::uint8_t { unvisited, on_walk, done };
  std::vector<std::uint8_t> state(parent.size(), unvisited);
  std::vector<std::size_t> walk;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    walk.clear();
    std::optional<std::size_t> at = i;
    // The walk ends at a root or at a node visited before, and the state of that node tells which
    // case it is.
    while (at && state[*at] == unvisited) {
      state[*at] = on_walk;
      walk.push_back(*at);
      at = parent[*at];
    }
    // Still on_walk means this same walk came back to itself. With 0 and 1 as each other's parent,
    // the walk from 0 marks both and meets 0 again. A node that is its own parent is caught the
    // same way.
    if (at && state[*at] == on_walk) return true;
    for (std::size_t n : walk) state[n] = done;
  }
  return false;
}

}  // namespace

Result<Json, CodeMessageError> validate_model_asset(Bytes file, std::uint64_t max_buffer_bytes,
                                                    std::uint64_t max_data_uri_bytes,
                                                    bool measure_motion_duration) {
  // Container and structure.
  const GltfContainerView container = TRY(read_gltf_container_view(file));
  const auto read = read_gltf_document(container.document);
  if (!read) return refuse("GLB/glTF 2.0の構造が不正です。");
  const Document& doc = *read;

  // Counts, before any buffer is decoded.
  std::size_t bones = 0;
  // Bones are the joints of the largest skin, not a sum: skins of 40 and 60 joints give 60.
  for (const Skin& skin : doc.skins) bones = std::max(bones, skin.joints.size());
  if (doc.nodes.size() > kMaxNodes || doc.animations.size() > kMaxAnimations || bones > kMaxBones)
    return refuse("モデルのnode・bone・animation上限を超えています。");

  // Buffers, each decoded once.
  std::deque<std::string> decoded;
  BufferTable buffers;
  buffers.reserve(doc.buffers.size());
  std::uint64_t buffer_total = 0;
  for (const Buffer& buffer : doc.buffers) {
    std::string_view data;
    if (!buffer.uri) {
      if (!container.bin) return refuse("GLBのbufferがありません。");
      data = *container.bin;
    } else {
      // A deque does not move its elements on push_back, so views of earlier strings stay valid.
      // In a vector, regrowth would move the strings, and short ones keep their characters inside
      // the object.
      decoded.push_back(TRY(decode_embedded_uri(*buffer.uri, max_data_uri_bytes)));
      data = decoded.back();
    }
    // Up to 3 extra bytes are accepted as padding: a declared length of 10 passes with 10 to 13
    // bytes, but not with 9 or 14. Testing for too little data first keeps the unsigned
    // subtraction from wrapping.
    if (data.size() < buffer.byte_length || data.size() - buffer.byte_length > 3)
      return refuse("bufferの実長が宣言と一致しません。");
    // Real sizes are summed, padding included, and tested after each buffer, so decoding stops at
    // the first one that passes the limit.
    buffer_total = support::sat_add(buffer_total, std::uint64_t{data.size()});
    if (buffer_total > max_buffer_bytes) return refuse("モデルのbuffer容量が上限を超えています。");
    // One entry per document buffer, in the same order, so a view's buffer number indexes this
    // table directly.
    buffers.push_back(data);
  }

  // Buffer views inside the actual data.
  for (const BufferView& view : doc.buffer_views) {
    std::uint64_t end;
    // Without the overflow test, a huge offset plus a length could wrap to a small end and pass.
    if (__builtin_add_overflow(view.byte_offset, view.byte_length, &end) || end > buffers[view.buffer].size())
      return refuse("bufferViewがbuffer範囲を超えています。");
  }

  // Accessors.
  SparseIndexChecker sparse_indices;
  for (const Accessor& accessor : doc.accessors) {
    if (accessor.count > kMaxAccessorElements) return refuse("accessorの要素数が上限を超えています。");
    // An accessor without a buffer view has no base range to test, but its sparse part is still
    // checked below.
    if (accessor.buffer_view)
      TRY(check_accessor_range(doc.buffer_views[*accessor.buffer_view], accessor.byte_offset, accessor.count,
                               accessor.element_size()));
    if (!accessor.sparse) continue;
    const SparseAccessor& sparse = *accessor.sparse;
    if (sparse.count > accessor.count) return refuse("sparse accessorの件数が不正です。");
    const std::uint64_t index_size = component_size(sparse.indices_type);
    const BufferView& index_view = doc.buffer_views[sparse.indices_view];
    TRY(check_accessor_range(index_view, sparse.indices_offset, sparse.count, index_size));
    // Replacement values have the accessor's own element size, while the indices above use the
    // size of their own component type.
    TRY(check_accessor_range(doc.buffer_views[sparse.values_view], sparse.values_offset, sparse.count,
                             accessor.element_size()));
    // Read packed from the start of their part, once per distinct index data.
    if (!sparse_indices.valid(doc, buffers, accessor)) return refuse("sparse accessorのindexが不正です。");
  }

  // Primitives.
  ModelTotals totals;
  // The same totals go through all meshes, which makes the limits model-wide and lets primitives
  // of different meshes share the index cache.
  for (const Mesh& mesh : doc.meshes)
    for (const Primitive& primitive : mesh.primitives) TRY(add_primitive_statistics(doc, buffers, primitive, totals));

  // Images. Images that share the bytes of one buffer range are decoded once.
  std::uint64_t texture_total = 0;
  std::map<std::tuple<std::size_t, std::uint64_t, std::uint64_t>, std::uint64_t> decoded_ranges;
  for (const Image& image : doc.images) {
    std::uint64_t decoded_bytes;
    if (image.buffer_view) {
      const BufferView& view = doc.buffer_views[*image.buffer_view];
      // The key is the byte range, not the view number, so two views of the same bytes share one
      // decode. The zero inserted here is never used: a failed check leaves the function at once.
      auto [known, first] = decoded_ranges.try_emplace({view.buffer, view.byte_offset, view.byte_length});
      if (first)
        known->second = TRY(check_image(bytes_of(buffers[view.buffer].substr(view.byte_offset, view.byte_length))))
                            .decoded_bytes;
      decoded_bytes = known->second;
    } else {
      const std::string owned = TRY(decode_embedded_uri(*image.uri, max_data_uri_bytes));
      decoded_bytes = TRY(check_image(bytes_of(owned))).decoded_bytes;
    }
    // A shared range is decoded once but counted for each image: two images on one 1024×1024 range
    // add 4,194,304 bytes twice.
    texture_total = support::sat_add(texture_total, decoded_bytes);
    if (texture_total > kMaxDecodedTextureBytes) return refuse("モデルの画像展開容量が上限を超えています。");
  }

  // Node hierarchy.
  std::vector<std::optional<std::size_t>> parent(doc.nodes.size());
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    for (std::size_t child : doc.nodes[i].children) {
      // A child listed twice under the same node is refused too. This gives each node at most one
      // parent, which has_parent_cycle relies on.
      if (parent[child]) return refuse("nodeを複数の親へ所属させることはできません。");
      parent[child] = i;
    }
    if (!runtime_core::mat4_is_finite(node_local_matrix(doc.nodes[i]))) return refuse("node transformが不正です。");
  }
  if (has_parent_cycle(parent)) return refuse("node階層が循環しています。");

  // Summary.
  Json summary = Json::object();
  summary["nodes"] = std::uint64_t{doc.nodes.size()};
  summary["bones"] = std::uint64_t{bones};
  summary["animations"] = std::uint64_t{doc.animations.size()};
  summary["vertices"] = totals.vertices;
  summary["triangles"] = totals.triangles;
  summary["textures"] = std::uint64_t{doc.images.size()};
  summary["decoded_texture_bytes"] = texture_total;
  summary["mime_type"] = is_glb(file) ? "model/gltf-binary" : "model/gltf+json";
  summary["animation_clips"] = animation_clip_list(doc);
  // Key times are read only under this flag, so a negative or non-finite time refuses the model
  // only when the duration was asked for.
  if (measure_motion_duration) {
    const std::uint64_t duration = TRY(motion_duration_ms(doc, buffers));
    if (duration > 0) summary["duration_ms"] = duration;
  }

  // VRM avatar or plain model.
  const Json* extensions = support::json_member(container.document, "extensions");
  // The presence of the member alone selects the avatar branch; if its check then fails, the file
  // is refused and not treated as a plain model.
  if (extensions && extensions->is_object() && support::json_member(*extensions, "VRMC_vrm")) {
    TRY(validate_vrm_meta(container.document, doc.nodes.size()));
    summary["vrm_version"] = "1.0";
    const Json* meta = support::json_member(*support::json_member(*extensions, "VRMC_vrm"), "meta");
    summary["license"] = meta ? *meta : Json();
  } else {
    // A failed collision shape does not refuse the model. Its error is stored in the summary
    // instead, so callers must look for either member.
    auto shape = build_model_collision_shape(file, container, doc);
    if (shape)
      summary["collision"] = std::move(*shape);
    else
      summary["collision_error"] = std::move(shape.error());
  }
  return summary;
}

}  // namespace vornakel::asset_validation
