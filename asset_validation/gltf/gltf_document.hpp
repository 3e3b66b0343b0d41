#pragma once
// The typed subset of a glTF 2.0 document that the model checks read, and the structural
// validation that stands before every later step: JSON types and presence of members, known
// enumerated values, index references inside their arrays, no required extension, strides of
// 4 to 252, accessors with a buffer view or sparse data, and primitives whose POSITION carries
// a three-number min and max. Once read, every index between the arrays is in range.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation::gltf {

enum class ComponentType : std::uint32_t {
  byte = 5120,
  unsigned_byte = 5121,
  short_ = 5122,
  unsigned_short = 5123,
  unsigned_int = 5125,
  float_ = 5126,
};

enum class AccessorType { scalar, vec2, vec3, vec4, mat2, mat3, mat4 };

std::uint64_t component_size(ComponentType type);
std::uint64_t component_count(AccessorType type);

struct Buffer {
  std::optional<std::string> uri;
  std::uint64_t byte_length = 0;
};

struct BufferView {
  std::size_t buffer = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  std::optional<std::uint64_t> byte_stride;
};

struct SparseAccessor {
  std::uint64_t count = 0;
  std::size_t indices_view = 0;
  std::uint64_t indices_offset = 0;
  ComponentType indices_type = ComponentType::unsigned_int;
  std::size_t values_view = 0;
  std::uint64_t values_offset = 0;
};

struct Accessor {
  std::optional<std::size_t> buffer_view;
  std::uint64_t byte_offset = 0;
  ComponentType component_type = ComponentType::float_;
  AccessorType type = AccessorType::scalar;
  std::uint64_t count = 0;
  std::optional<SparseAccessor> sparse;

  // Component size × number of components, without matrix column padding.
  std::uint64_t element_size() const { return component_size(component_type) * component_count(type); }
};

struct Image {
  std::optional<std::string> uri;
  std::optional<std::size_t> buffer_view;
  std::optional<std::string> mime_type;
};

enum class PrimitiveMode : std::uint32_t {
  points = 0,
  lines = 1,
  line_loop = 2,
  line_strip = 3,
  triangles = 4,
  triangle_strip = 5,
  triangle_fan = 6,
};

struct Primitive {
  // In the key order of the attributes object.
  std::vector<std::pair<std::string, std::size_t>> attributes;
  std::size_t position = 0;  // the POSITION accessor (always present once read)
  std::optional<std::size_t> indices;
  PrimitiveMode mode = PrimitiveMode::triangles;
  std::size_t morph_targets = 0;
};

struct Mesh {
  std::vector<Primitive> primitives;
};

struct Node {
  std::vector<std::size_t> children;
  std::optional<std::size_t> mesh;
  std::optional<std::size_t> skin;
  // Numbers as written, narrowed to single precision.
  std::optional<std::array<float, 16>> matrix;
  std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

struct Skin {
  std::vector<std::size_t> joints;
};

struct AnimationSampler {
  std::size_t input = 0;
  std::size_t output = 0;
};

struct AnimationChannel {
  std::size_t sampler = 0;  // index into the animation's own samplers
};

struct Animation {
  std::optional<std::string> name;
  std::vector<AnimationChannel> channels;
  std::vector<AnimationSampler> samplers;
};

struct Scene {
  std::vector<std::size_t> nodes;
};

struct Document {
  std::vector<Accessor> accessors;
  std::vector<Animation> animations;
  std::vector<Buffer> buffers;
  std::vector<BufferView> buffer_views;
  std::vector<Image> images;
  std::vector<Mesh> meshes;
  std::vector<Node> nodes;
  std::vector<Scene> scenes;
  std::vector<Skin> skins;
  std::optional<std::size_t> scene;
};

// The reason a document was refused, for tests and diagnostics; never shown to a user.
struct StructureError {
  std::string detail;
};

Result<Document, StructureError> read_gltf_document(const Json& root);

}  // namespace vornakel::asset_validation::gltf
