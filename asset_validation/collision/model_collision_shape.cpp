/*
 * Turns a glTF model into one triangle mesh as JSON, or into a refusal text. Buffers are gathered
 * first, then views, accessors and sparse indices are checked against them, then node transforms
 * and parents; the scene walk relies on these checks and must follow them. The walk carries
 * matrices down an explicit stack and hands primitives to the builder, which appends transformed
 * vertices and kept indices to two flat arrays. The first refusal ends the build, so a partly
 * filled builder never becomes JSON.
 */
#include "asset_validation/collision/model_collision_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "asset_validation/gltf/accessor_data.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/gltf/gltf_document.hpp"
#include "asset_validation/gltf/node_transform.hpp"
#include "support/base64.hpp"
#include "support/json_number_array.hpp"

namespace vornakel::asset_validation {

namespace {

using namespace gltf;
using runtime_core::Mat4f;

constexpr std::uint64_t kMaxFileBytes = 100'663'296;
constexpr std::size_t kMaxNodes = 10'000;
constexpr std::uint64_t kMaxBufferBytes = 67'108'864;
// Tested before decoding, so an oversized payload costs no decoding. 67,108,864 bytes encode to
// 89,478,488 characters, so no buffer within the byte limit is turned away by this.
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

struct Entry {
  Mat4f parent;
  std::size_t node;
  std::size_t depth;
};

// Typed elements of 4 bytes appended to the bytes a typed number array takes over, so the
// finished shape goes into the tree without another copy.
template <class T>
class ElementBytes {
 public:
  static_assert(sizeof(T) == 4);
  // The caps bound every array, so room for the largest is taken once: reserving leaves
  // untouched pages unused, and no primitive moves what came before it.
  explicit ElementBytes(std::size_t largest) { bytes_.reserve(4 * largest); }
  std::size_t size() const { return bytes_.size() / 4; }
  void resize(std::size_t n) { bytes_.resize(4 * n); }
  T at(std::size_t i) const {
    T v;
    std::memcpy(&v, bytes_.data() + 4 * i, 4);
    return v;
  }
  void set(std::size_t i, T v) { std::memcpy(bytes_.data() + 4 * i, &v, 4); }
  // The bytes for the tree; room far beyond what was used is given back.
  std::vector<std::uint8_t> take() {
    // Room was reserved for the largest shape, 1,200,000 bytes of coordinates and 3,600,000 of
    // indices. A mesh of 100 vertices uses 1,200 bytes and would otherwise hold the rest as long
    // as the tree lives.
    if (bytes_.size() < bytes_.capacity() / 2) bytes_.shrink_to_fit();
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Collects the shape across primitives. vertices_ takes a primitive's whole vertex list, even if
// its triangles are dropped, and shape_indices_ holds positions in that joined list. The document
// and buffer table are kept by reference and must outlive the builder. to_json() moves the arrays
// out, so it can be called once, at the end.
class ShapeBuilder {
 public:
  ShapeBuilder(const Document& doc, const BufferTable& buffers)
      : doc_(doc), buffers_(buffers), vertices_(3 * kMaxVertices), shape_indices_(3 * kMaxTriangles) {}

  // Points and lines succeed without adding anything. `mirrored` stands for a negative determinant
  // in `m`: such a matrix turns the winding round, so two corners of each triangle are swapped to
  // keep the faces pointing the way the model meant.
  Result<void, std::string> add_primitive(const Primitive& primitive, const Mat4f& m, bool mirrored) {
    if (primitive.mode != PrimitiveMode::triangles && primitive.mode != PrimitiveMode::triangle_strip &&
        primitive.mode != PrimitiveMode::triangle_fan)
      return {};
    if (primitive.morph_targets > 0) return refuse("モーフ変形するモデルには簡略化した衝突形状を指定してください");
    const Accessor& position = doc_.accessors[primitive.position];
    const std::uint64_t base = vertices_.size() / 3;
    // Vertices count once per use: a mesh of 40,000 shown by three nodes needs 120,000 and is
    // refused. A list too short for one triangle ends here too.
    if (position.count < 3 || base + position.count > kMaxVertices)
      return refuse("衝突形状は最大100000頂点です。モデルを簡略化してください");
    const auto positions = open_elements(doc_, buffers_, position, 12);
    if (!positions) return refuse("POSITIONを復号できません。圧縮を解除したモデルが必要です");

    // Transformed straight into the shape; a refusal drops the whole shape anyway.
    vertices_.resize(3 * (base + position.count));
    std::size_t at = 3 * base;
    const bool in_range = positions->for_each([&](const std::uint8_t* p) {
      const float x = load_f32(p), y = load_f32(p + 4), z = load_f32(p + 8);
      for (int row = 0; row < 3; ++row) {
        const float v = ((m.at(row, 0) * x + m.at(row, 1) * y) + m.at(row, 2) * z) + m.at(row, 3);
        // Written as a negated `<=` so that NaN, which fails the comparison, is refused along with
        // large and infinite values.
        if (!(std::fabs(v) <= kMaxCoordinate)) return false;
        vertices_.set(at++, v);
      }
      return true;
    });
    if (!in_range) return refuse("モデルの衝突頂点が利用可能な座標範囲を超えています");
    first_point_ = 3 * base;

    // The index list is read where it lies: once for its range, once for the triangles.
    std::optional<ElementStream> index_stream;
    std::uint64_t index_size = 0;
    if (primitive.indices) {
      const Accessor& accessor = doc_.accessors[*primitive.indices];
      index_size = component_size(accessor.component_type);
      index_stream = open_elements(doc_, buffers_, accessor, index_size);
    }
    const auto for_each_index = [&](auto&& f) {
      if (index_stream) {
        index_stream->for_each([&](const std::uint8_t* p) {
          f(load_index(p, index_size));
          return true;
        });
      } else {
        for (std::uint32_t i = 0; i < position.count; ++i) f(i);
      }
    };
    std::uint64_t count = position.count;
    if (index_stream) {
      count = index_stream->count();
      if (count > kMaxIndices) return refuse("衝突形状のindex数が上限を超えています");
      // The range is settled before a triangle is built, since is_degenerate reads vertices_ at
      // these indices unchecked. They count from this primitive's first vertex, so its own vertex
      // count is the bound.
      std::uint32_t largest = 0;
      for_each_index([&](std::uint32_t i) { largest = std::max(largest, i); });
      if (count > 0 && largest >= position.count) return refuse("衝突形状のindexが頂点範囲を超えています");
    }

    std::uint64_t n;
    if (primitive.mode == PrimitiveMode::triangles) {
      if (count % 3 != 0) return refuse("triangleのindex数が3の倍数ではありません");
      n = count / 3;
    } else {
      // Strips and fans gain one triangle per index after the second: 5 indices give 3. The test
      // keeps counts of 0 and 1 from wrapping the unsigned subtraction.
      n = count < 2 ? 0 : count - 2;
    }
    considered_ += n;
    // `n` still includes this primitive's degenerate triangles. Kept triangles plus n therefore
    // stay within 300,000, and the resize below fits the 900,000 indices reserved.
    if (triangles_ + n > kMaxTriangles || considered_ > kMaxConsideredTriangles)
      return refuse("衝突形状は最大300000三角形です。モデルを簡略化してください");

    // Triangle k of a list is (i[3k], i[3k+1], i[3k+2]); of a strip (i[k], i[k+1], i[k+2]),
    // the first two swapped for odd k; of a fan (i[0], i[k+1], i[k+2]). So a window of the two
    // indices before the current one is enough.
    std::size_t kept = shape_indices_.size();
    // Grows for the worst case; `kept` then advances by 3 for each triangle that stays, and the
    // unused tail is cut off after the pass. 10 triangles with 2 dropped grow the array by 30 and
    // leave 24.
    shape_indices_.resize(kept + 3 * n);
    const auto first = static_cast<std::uint32_t>(base);
    const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
      if (mirrored) std::swap(b, c);
      if (is_degenerate(a, b, c)) return;
      shape_indices_.set(kept++, first + a);
      shape_indices_.set(kept++, first + b);
      shape_indices_.set(kept++, first + c);
    };
    std::uint64_t position_in_list = 0;
    std::uint32_t before_last = 0, last = 0, list_first = 0;
    // `k` is the position of the index; in a strip or fan it completes triangle k - 2, which has
    // the same parity. For 5, 6, 7, 8 a strip gives (5, 6, 7) and (7, 6, 8), a fan (5, 6, 7) and
    // (5, 7, 8).
    for_each_index([&](std::uint32_t i) {
      const std::uint64_t k = position_in_list++;
      if (k == 0) list_first = i;
      if (primitive.mode == PrimitiveMode::triangles) {
        if (k % 3 == 2) add(before_last, last, i);
      } else if (k >= 2) {
        if (primitive.mode == PrimitiveMode::triangle_fan)
          add(list_first, last, i);
        else if (k % 2 == 0)
          add(before_last, last, i);
        else
          add(last, before_last, i);
      }
      before_last = last;
      last = i;
    });
    shape_indices_.resize(kept);
    triangles_ = kept / 3;
    return {};
  }

  bool empty() const { return triangles_ == 0; }

  // The coordinates and indices stay typed in the tree too: each 32-bit coordinate is written
  // with its own shortest digits.
  Json to_json() {
    Json shape = Json::object();
    shape["shape"] = "mesh";
    shape["vertices"] = support::json_number_array_of_bytes(support::NumberArrayKind::float32, vertices_.take());
    shape["indices"] = support::json_number_array_of_bytes(support::NumberArrayKind::uint32, shape_indices_.take());
    return shape;
  }

 private:
  // Corners of the current primitive, after transformation.
  bool is_degenerate(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
    const std::size_t pa = first_point_ + 3 * std::size_t{a};
    const std::size_t pb = first_point_ + 3 * std::size_t{b};
    const std::size_t pc = first_point_ + 3 * std::size_t{c};
    const float ax = vertices_.at(pa), ay = vertices_.at(pa + 1), az = vertices_.at(pa + 2);
    const float ux = vertices_.at(pb) - ax, uy = vertices_.at(pb + 1) - ay, uz = vertices_.at(pb + 2) - az;
    const float vx = vertices_.at(pc) - ax, vy = vertices_.at(pc + 1) - ay, vz = vertices_.at(pc + 2) - az;
    // The cross product of two edges is twice the triangle's area long, and comparing its square
    // avoids a root. Right-angled edges of 0.001 give about 1e-12 and stay; edges of 0.00005 give
    // about 6e-18 and are dropped. Coordinates within 100,000 keep the squares far from float
    // overflow.
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return (cx * cx + cy * cy) + cz * cz <= kDegenerateArea;
  }

  const Document& doc_;
  const BufferTable& buffers_;
  ElementBytes<float> vertices_;
  ElementBytes<std::uint32_t> shape_indices_;  // below 100,000 vertices
  std::uint64_t triangles_ = 0;
  std::uint64_t considered_ = 0;
  std::size_t first_point_ = 0;  // the current primitive's first coordinate in vertices_
};

}  // namespace

Result<Json, std::string> build_model_collision_shape(Bytes model) {
  if (model.size() > kMaxFileBytes) return refuse("モデル容量が衝突形状の抽出上限を超えています");
  const auto container = read_gltf_container_view(model);
  if (!container) return refuse("GLB/glTF 2.0の構造が不正です");
  const auto read = read_gltf_document(container->document);
  if (!read) return refuse("GLB/glTF 2.0の構造が不正です");
  return build_model_collision_shape(model, *container, *read);
}

// `container` and `doc` must come from the same model. References inside the document, such as a
// view's buffer or a node's children, are used directly as indices and must already be in range.
Result<Json, std::string> build_model_collision_shape(Bytes model, const GltfContainerView& container,
                                                      const Document& doc) {
  if (model.size() > kMaxFileBytes) return refuse("モデル容量が衝突形状の抽出上限を超えています");
  if (doc.nodes.size() > kMaxNodes) return refuse("モデルのnode数が10,000を超えています");

  // Owns the decoded bytes that `data` views. A deque leaves its elements in place as it grows; a
  // vector would move them, and a short string may keep its bytes inside itself, so its view would
  // dangle.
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
      if (!container.bin) return refuse("GLBのbufferがありません");
      data = *container.bin;
    }
    total += data.size();
    // Up to 3 bytes beyond the declared length pass, as GLB pads its chunks to a multiple of 4: 10
    // declared bytes may arrive as 12. The too-short case is tested first, so the subtraction
    // cannot wrap.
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
    // Checking against the view is enough because the views were checked against their buffers
    // above. The sparse index check further down reads the values themselves, so it comes after
    // the range checks.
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
  // Entries leave in reverse: of roots 0 and 1, root 1 is walked first with its whole subtree.
  // That fixes the order of vertices and indices in the result.
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    // The single-parent check does not catch a root listed twice, a root that is also reached as a
    // child, or a cycle entered through a root. Each shows up here as a second visit.
    if (entry.depth > kMaxDepth || visited[entry.node])
      return refuse("モデルの階層が循環しているか128階層を超えています");
    visited[entry.node] = true;
    const Node& node = doc.nodes[entry.node];
    const Mat4f m = runtime_core::multiply_mat4(entry.parent, local[entry.node]);
    const float determinant = runtime_core::mat4_determinant(m);
    // Negated so that a NaN determinant is refused as well. One near zero means the node is
    // flattened, for example by a scale of 0 on one axis.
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
