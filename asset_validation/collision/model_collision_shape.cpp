#include "asset_validation/collision/model_collision_shape.hpp"

#include <charconv>
#include <cmath>
#include <deque>
#include <string_view>
#include <vector>

#include "asset_validation/gltf/accessor_data.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/gltf/gltf_document.hpp"
#include "asset_validation/gltf/node_transform.hpp"
#include "support/base64.hpp"

namespace vornakel::asset_validation {

namespace {

using namespace gltf;
using runtime_core::Mat4f;

constexpr std::uint64_t kMaxFileBytes = 100'663'296;
constexpr std::size_t kMaxNodes = 10'000;
constexpr std::uint64_t kMaxBufferBytes = 67'108'864;
constexpr std::size_t kMaxBase64Chars = 89'478'489;
constexpr std::uint64_t kMaxAccessorElements = 3'000'000;
constexpr std::size_t kMaxDepth = 127;
constexpr std::uint64_t kMaxVertices = 100'000;
constexpr std::uint64_t kMaxTriangles = 300'000;
constexpr std::uint64_t kMaxIndices = 900'000;
// Dropped degenerate triangles do not count toward the kept limit, so without a bound of its
// own a mesh shown by many nodes could make the builder walk billions of empty triangles.
constexpr std::uint64_t kMaxConsideredTriangles = 3'000'000;
constexpr float kMaxCoordinate = 100'000.0f;
constexpr float kMinDeterminant = 1e-10f;
constexpr float kDegenerateArea = 1e-16f;

std::unexpected<std::string> refuse(std::string_view message) { return std::unexpected(std::string(message)); }

// The double that prints as the shortest decimal of the single-precision value, so the shape
// is written with the digits of the 32-bit coordinate.
double as_written_f32(float v) {
  char text[32];
  const auto printed = std::to_chars(text, text + sizeof text, v);
  double out = v;
  std::from_chars(text, printed.ptr, out);
  return out;
}

struct Entry {
  Mat4f parent;
  std::size_t node;
  std::size_t depth;
};

class ShapeBuilder {
 public:
  ShapeBuilder(const Document& doc, const BufferTable& buffers) : doc_(doc), buffers_(buffers) {}

  Result<void, std::string> add_primitive(const Primitive& primitive, const Mat4f& m, bool mirrored) {
    if (primitive.mode != PrimitiveMode::triangles && primitive.mode != PrimitiveMode::triangle_strip &&
        primitive.mode != PrimitiveMode::triangle_fan)
      return {};
    if (primitive.morph_targets > 0) return refuse("モーフ変形するモデルには簡略化した衝突形状を指定してください");
    const Accessor& position = doc_.accessors[primitive.position];
    const std::uint64_t base = vertices_.size() / 3;
    if (position.count < 3 || base + position.count > kMaxVertices)
      return refuse("衝突形状は最大100000頂点です。モデルを簡略化してください");
    const auto positions = open_elements(doc_, buffers_, position, 12);
    if (!positions) return refuse("POSITIONを復号できません。圧縮を解除したモデルが必要です");

    points_.resize(position.count * 3);
    std::size_t at = 0;
    const bool in_range = positions->for_each([&](const std::uint8_t* p) {
      const float x = load_f32(p), y = load_f32(p + 4), z = load_f32(p + 8);
      for (int row = 0; row < 3; ++row) {
        const float v = ((m.at(row, 0) * x + m.at(row, 1) * y) + m.at(row, 2) * z) + m.at(row, 3);
        if (!(std::fabs(v) <= kMaxCoordinate)) return false;
        points_[at++] = v;
      }
      return true;
    });
    if (!in_range) return refuse("モデルの衝突頂点が利用可能な座標範囲を超えています");
    for (float v : points_) vertices_.push_back(v);

    indices_.clear();
    std::optional<ElementStream> index_stream;
    std::uint64_t index_size = 0;
    if (primitive.indices) {
      const Accessor& accessor = doc_.accessors[*primitive.indices];
      index_size = component_size(accessor.component_type);
      index_stream = open_elements(doc_, buffers_, accessor, index_size);
    }
    if (index_stream) {
      if (index_stream->count() > kMaxIndices) return refuse("衝突形状のindex数が上限を超えています");
      index_stream->for_each([&](const std::uint8_t* p) {
        indices_.push_back(load_index(p, index_size));
        return true;
      });
    } else {
      for (std::uint64_t i = 0; i < position.count; ++i) indices_.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::uint32_t i : indices_)
      if (i >= position.count) return refuse("衝突形状のindexが頂点範囲を超えています");

    const std::uint64_t count = indices_.size();
    std::uint64_t n;
    if (primitive.mode == PrimitiveMode::triangles) {
      if (count % 3 != 0) return refuse("triangleのindex数が3の倍数ではありません");
      n = count / 3;
    } else {
      n = count < 2 ? 0 : count - 2;
    }
    considered_ += n;
    if (triangles_ + n > kMaxTriangles || considered_ > kMaxConsideredTriangles)
      return refuse("衝突形状は最大300000三角形です。モデルを簡略化してください");

    for (std::uint64_t k = 0; k < n; ++k) {
      std::uint32_t a, b, c;
      if (primitive.mode == PrimitiveMode::triangles) {
        a = indices_[3 * k], b = indices_[3 * k + 1], c = indices_[3 * k + 2];
      } else if (primitive.mode == PrimitiveMode::triangle_strip) {
        if (k % 2 == 0)
          a = indices_[k], b = indices_[k + 1], c = indices_[k + 2];
        else
          a = indices_[k + 1], b = indices_[k], c = indices_[k + 2];
      } else {
        a = indices_[0], b = indices_[k + 1], c = indices_[k + 2];
      }
      if (mirrored) std::swap(b, c);
      if (is_degenerate(a, b, c)) continue;
      const auto first = static_cast<std::uint32_t>(base);
      shape_indices_.insert(shape_indices_.end(), {first + a, first + b, first + c});
      ++triangles_;
    }
    return {};
  }

  bool empty() const { return triangles_ == 0; }

  // The shape is held in typed arrays while it is built; only here does it become a tree.
  Json to_json() const {
    Json::array_t vertices;
    vertices.reserve(vertices_.size());
    for (float v : vertices_) vertices.emplace_back(as_written_f32(v));
    Json::array_t indices;
    indices.reserve(shape_indices_.size());
    for (std::uint32_t i : shape_indices_) indices.emplace_back(std::uint64_t{i});
    Json shape = Json::object();
    shape["shape"] = "mesh";
    shape["vertices"] = Json(std::move(vertices));
    shape["indices"] = Json(std::move(indices));
    return shape;
  }

 private:
  // Corners of the current primitive, after transformation.
  bool is_degenerate(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
    const float* pa = &points_[3 * std::size_t{a}];
    const float* pb = &points_[3 * std::size_t{b}];
    const float* pc = &points_[3 * std::size_t{c}];
    const float ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
    const float vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return (cx * cx + cy * cy) + cz * cz <= kDegenerateArea;
  }

  const Document& doc_;
  const BufferTable& buffers_;
  std::vector<float> vertices_;
  std::vector<std::uint32_t> shape_indices_;  // below 100,000 vertices
  std::uint64_t triangles_ = 0;
  std::uint64_t considered_ = 0;
  std::vector<float> points_;
  std::vector<std::uint32_t> indices_;
};

}  // namespace

Result<Json, std::string> build_model_collision_shape(Bytes model) {
  if (model.size() > kMaxFileBytes) return refuse("モデル容量が衝突形状の抽出上限を超えています");
  const auto container = read_gltf_container_view(model);
  if (!container) return refuse("GLB/glTF 2.0の構造が不正です");
  const auto read = read_gltf_document(container->document);
  if (!read) return refuse("GLB/glTF 2.0の構造が不正です");
  const Document& doc = *read;
  if (doc.nodes.size() > kMaxNodes) return refuse("モデルのnode数が10,000を超えています");

  std::deque<std::string> decoded;
  BufferTable buffers;
  std::uint64_t total = 0;
  for (const Buffer& buffer : doc.buffers) {
    std::string_view data;
    if (buffer.uri) {
      const std::string_view uri = *buffer.uri;
      const auto comma = uri.find(',');
      if (comma == std::string_view::npos) return refuse("埋込みdata URIが必要です");
      const std::string_view header = uri.substr(0, comma);
      if (!header.starts_with("data:") || !header.ends_with(";base64"))
        return refuse("衝突形状はGLBまたはbase64埋込み済みglTFから作成してください");
      const std::string_view payload = uri.substr(comma + 1);
      if (payload.size() > kMaxBase64Chars) return refuse("モデルのbuffer容量が64MiBを超えています");
      auto bytes = support::base64_decode_strict(payload);
      if (!bytes) return refuse("bufferのbase64が不正です");
      decoded.push_back(std::move(*bytes));
      data = decoded.back();
    } else {
      if (!container->bin) return refuse("GLBのbufferがありません");
      data = *container->bin;
    }
    total += data.size();
    if (total > kMaxBufferBytes || data.size() < buffer.byte_length || data.size() - buffer.byte_length > 3)
      return refuse("モデルのbuffer実長が宣言と異なるか64MiBを超えています");
    buffers.push_back(data);
  }

  for (const BufferView& view : doc.buffer_views) {
    std::uint64_t end;
    if (__builtin_add_overflow(view.byte_offset, view.byte_length, &end) || end > buffers[view.buffer].size())
      return refuse("bufferViewがbuffer範囲を超えています");
  }

  SparseIndexChecker sparse_indices;
  for (const Accessor& accessor : doc.accessors) {
    if (accessor.count > kMaxAccessorElements) return refuse("accessorの要素数が上限を超えています");
    if (accessor.buffer_view && !accessor_range_fits(doc.buffer_views[*accessor.buffer_view], accessor.byte_offset,
                                                     accessor.count, accessor.element_size()))
      return refuse("accessorがbufferViewの範囲を超えています");
    if (!accessor.sparse) continue;
    const SparseAccessor& sparse = *accessor.sparse;
    if (sparse.count > accessor.count) return refuse("sparse accessor件数が不正です");
    const std::uint64_t index_size = component_size(sparse.indices_type);
    const BufferView& index_view = doc.buffer_views[sparse.indices_view];
    if (!accessor_range_fits(index_view, sparse.indices_offset, sparse.count, index_size) ||
        !accessor_range_fits(doc.buffer_views[sparse.values_view], sparse.values_offset, sparse.count,
                             accessor.element_size()))
      return refuse("accessorがbufferViewの範囲を超えています");
    if (!sparse_indices.valid(doc, buffers, accessor)) return refuse("sparse accessor indexが範囲外または順序不正です");
  }

  std::vector<Mat4f> local(doc.nodes.size());
  std::vector<bool> has_parent(doc.nodes.size(), false);
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    local[i] = node_local_matrix(doc.nodes[i]);
    if (!runtime_core::mat4_is_finite(local[i])) return refuse("モデルのnode transformが不正です");
    for (std::size_t child : doc.nodes[i].children) {
      if (has_parent[child]) return refuse("モデルのnodeが複数の親へ所属しています");
      has_parent[child] = true;
    }
  }

  const Scene* scene = doc.scene ? &doc.scenes[*doc.scene] : doc.scenes.empty() ? nullptr : &doc.scenes[0];
  if (!scene) return refuse("モデルに表示用sceneがありません");

  ShapeBuilder shape(doc, buffers);
  std::vector<bool> visited(doc.nodes.size(), false);
  std::vector<Entry> stack;
  for (std::size_t root : scene->nodes) stack.push_back({Mat4f::identity(), root, 0});
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    if (entry.depth > kMaxDepth || visited[entry.node])
      return refuse("モデルの階層が循環しているか128階層を超えています");
    visited[entry.node] = true;
    const Node& node = doc.nodes[entry.node];
    const Mat4f m = runtime_core::multiply_mat4(entry.parent, local[entry.node]);
    const float determinant = runtime_core::mat4_determinant(m);
    if (!runtime_core::mat4_is_finite(m) || !(std::fabs(determinant) >= kMinDeterminant))
      return refuse("モデルの変形を衝突形状へ変換できません");
    for (std::size_t child : node.children) stack.push_back({m, child, entry.depth + 1});
    if (!node.mesh) continue;
    if (node.skin) return refuse("スキン変形するモデルには箱・球などの簡略化した衝突形状を指定してください");
    for (const Primitive& primitive : doc.meshes[*node.mesh].primitives) {
      auto added = shape.add_primitive(primitive, m, determinant < 0.0f);
      if (!added) return std::unexpected(std::move(added.error()));
    }
  }
  if (shape.empty()) return refuse("モデルに衝突に使用できる三角形がありません");
  return shape.to_json();
}

}  // namespace vornakel::asset_validation
