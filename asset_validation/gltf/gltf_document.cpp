#include "asset_validation/gltf/gltf_document.hpp"

#include <algorithm>
#include <string_view>

namespace vornakel::asset_validation::gltf {

std::uint64_t component_size(ComponentType type) {
  switch (type) {
    case ComponentType::byte:
    case ComponentType::unsigned_byte: return 1;
    case ComponentType::short_:
    case ComponentType::unsigned_short: return 2;
    case ComponentType::unsigned_int:
    case ComponentType::float_: return 4;
  }
  return 4;
}

std::uint64_t component_count(AccessorType type) {
  switch (type) {
    case AccessorType::scalar: return 1;
    case AccessorType::vec2: return 2;
    case AccessorType::vec3: return 3;
    case AccessorType::vec4:
    case AccessorType::mat2: return 4;
    case AccessorType::mat3: return 9;
    case AccessorType::mat4: return 16;
  }
  return 1;
}

namespace {

using V = Json::value_t;

bool is_attribute_name(std::string_view name) {
  if (name.starts_with('_')) return true;  // application-specific
  if (name == "POSITION" || name == "NORMAL" || name == "TANGENT") return true;
  for (std::string_view prefix : {"TEXCOORD_", "COLOR_", "JOINTS_", "WEIGHTS_"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// "2.0", "2.1": a major.minor version whose major is 2.
bool is_version_two(std::string_view v) {
  const auto dot = v.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == v.size()) return false;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(v.substr(0, dot)) && digits(v.substr(dot + 1)) && v.substr(0, dot) == "2";
}

// Walks the document member by member; the first broken rule is kept as `error`.
class Reader {
 public:
  std::string error;

  bool fail(std::string_view where, std::string_view what) {
    error = std::string(where) + "." + std::string(what);
    return false;
  }

  // Present members of the wrong kind fail; absent ones give nullptr (or fail when required).
  bool member(const Json& obj, std::string_view where, const char* key, V kind, bool required,
              const Json*& out) {
    out = support::json_member(obj, key);
    if (!out) return required ? fail(where, key) : true;
    const V t = out->type();
    const bool ok = kind == V::number_float
                        ? (t == V::number_float || t == V::number_unsigned || t == V::number_integer)
                        : t == kind;
    return ok ? true : fail(where, key);
  }

  bool object(const Json& obj, std::string_view where, const char* key, bool required, const Json*& out) {
    return member(obj, where, key, V::object, required, out);
  }
  bool array(const Json& obj, std::string_view where, const char* key, bool required, const Json*& out) {
    return member(obj, where, key, V::array, required, out);
  }

  bool uint(const Json& obj, std::string_view where, const char* key, bool required,
            std::optional<std::uint64_t>& out) {
    const Json* v = support::json_member(obj, key);
    if (!v) return required ? fail(where, key) : true;
    out = support::json_u64(*v);
    return out ? true : fail(where, key);
  }

  bool index(const Json& obj, std::string_view where, const char* key, bool required, std::size_t limit,
             std::optional<std::size_t>& out) {
    std::optional<std::uint64_t> v;
    if (!uint(obj, where, key, required, v)) return false;
    if (v && *v >= limit) return fail(where, key);
    out = v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
    return true;
  }

  bool number(const Json& obj, std::string_view where, const char* key, bool required) {
    const Json* v = nullptr;
    return member(obj, where, key, V::number_float, required, v);
  }
  bool string(const Json& obj, std::string_view where, const char* key, bool required,
              std::optional<std::string>* out = nullptr) {
    const Json* v = nullptr;
    if (!member(obj, where, key, V::string, required, v)) return false;
    if (v && out) *out = *v->get_ptr<const std::string*>();
    return true;
  }
  bool boolean(const Json& obj, std::string_view where, const char* key) {
    const Json* v = nullptr;
    return member(obj, where, key, V::boolean, false, v);
  }

  // An array of numbers, `length` long when given (else 1 to 16 long).
  bool numbers(const Json& obj, std::string_view where, const char* key, bool required,
               std::optional<std::size_t> length, std::vector<double>* out = nullptr) {
    const Json* v = nullptr;
    if (!array(obj, where, key, required, v)) return false;
    if (!v) return true;
    if (length ? v->size() != *length : v->empty()) return fail(where, key);
    for (const Json& e : *v) {
      const auto n = support::json_number(e);
      if (!n) return fail(where, key);
      if (out) out->push_back(*n);
    }
    return true;
  }

  bool indices(const Json& obj, std::string_view where, const char* key, bool required, std::size_t limit,
               bool non_empty, std::vector<std::size_t>& out) {
    const Json* v = nullptr;
    if (!array(obj, where, key, required, v)) return false;
    if (!v) return true;
    if (non_empty && v->empty()) return fail(where, key);
    out.reserve(v->size());
    for (const Json& e : *v) {
      const auto n = support::json_u64(e);
      if (!n || *n >= limit) return fail(where, key);
      out.push_back(static_cast<std::size_t>(*n));
    }
    return true;
  }

  bool one_of(const Json& obj, std::string_view where, const char* key, bool required,
              std::initializer_list<std::string_view> allowed, std::optional<std::string>* out = nullptr) {
    std::optional<std::string> s;
    if (!string(obj, where, key, required, &s)) return false;
    if (s && std::find(allowed.begin(), allowed.end(), *s) == allowed.end()) return fail(where, key);
    if (out) *out = std::move(s);
    return true;
  }
  bool uint_one_of(const Json& obj, std::string_view where, const char* key, bool required,
                   std::initializer_list<std::uint64_t> allowed, std::optional<std::uint64_t>& out) {
    if (!uint(obj, where, key, required, out)) return false;
    if (out && std::find(allowed.begin(), allowed.end(), *out) == allowed.end()) return fail(where, key);
    return true;
  }

  // name, extensions and extras of any glTF object. Extension values are objects; the
  // document's own extensions are judged by the checks that read them.
  bool common(const Json& obj, std::string_view where, bool root = false) {
    if (!root && !string(obj, where, "name", false)) return false;
    const Json* ext = nullptr;
    if (!object(obj, where, "extensions", false, ext)) return false;
    if (ext && !root)
      for (const auto& [key, value] : ext->items())
        if (!value.is_object()) return fail(where, "extensions");
    return true;
  }

  // The top-level arrays: arrays of objects.
  bool top(const Json& root, const char* key, const Json*& out) {
    if (!array(root, "", key, false, out)) return false;
    if (out)
      for (const Json& e : *out)
        if (!e.is_object()) return fail("", key);
    return true;
  }

  bool texture_info(const Json& obj, std::string_view where, const char* key, std::size_t textures,
                    const char* factor = nullptr) {
    const Json* info = nullptr;
    if (!object(obj, where, key, false, info)) return false;
    if (!info) return true;
    const std::string at = std::string(where) + "." + key;
    std::optional<std::size_t> i;
    std::optional<std::uint64_t> tex_coord;
    return common(*info, at) && index(*info, at, "index", true, textures, i) &&
           uint(*info, at, "texCoord", false, tex_coord) && (!factor || number(*info, at, factor, false));
  }
};

std::string at(const char* array, std::size_t i) {
  return std::string(array) + "[" + std::to_string(i) + "]";
}

std::optional<ComponentType> component_type_of(std::uint64_t v) {
  switch (v) {
    case 5120: case 5121: case 5122: case 5123: case 5125: case 5126:
      return static_cast<ComponentType>(v);
    default: return std::nullopt;
  }
}

std::optional<AccessorType> accessor_type_of(std::string_view s) {
  if (s == "SCALAR") return AccessorType::scalar;
  if (s == "VEC2") return AccessorType::vec2;
  if (s == "VEC3") return AccessorType::vec3;
  if (s == "VEC4") return AccessorType::vec4;
  if (s == "MAT2") return AccessorType::mat2;
  if (s == "MAT3") return AccessorType::mat3;
  if (s == "MAT4") return AccessorType::mat4;
  return std::nullopt;
}

template <std::size_t N>
std::array<float, N> narrow(const std::vector<double>& v) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(v[i]);
  return out;
}

}  // namespace

Result<Document, StructureError> read_gltf_document(const Json& root) {
  Reader r;
  Document doc;
  auto refuse = [&]() { return std::unexpected(StructureError{std::move(r.error)}); };
  if (!root.is_object()) return std::unexpected(StructureError{"document"});

  // asset
  const Json* asset = nullptr;
  if (!r.object(root, "", "asset", true, asset) || !r.common(*asset, "asset")) return refuse();
  std::optional<std::string> version;
  if (!r.string(*asset, "asset", "version", true, &version) || !r.string(*asset, "asset", "minVersion", false) ||
      !r.string(*asset, "asset", "generator", false) || !r.string(*asset, "asset", "copyright", false))
    return refuse();
  if (!is_version_two(*version)) return std::unexpected(StructureError{"asset.version"});

  if (!r.common(root, "", true)) return refuse();
  for (const char* key : {"extensionsUsed", "extensionsRequired"}) {
    const Json* list = nullptr;
    if (!r.array(root, "", key, false, list)) return refuse();
    if (!list) continue;
    for (const Json& e : *list)
      if (!e.is_string()) return std::unexpected(StructureError{key});
    // No extension is supported as required.
    if (std::string_view(key) == "extensionsRequired" && !list->empty())
      return std::unexpected(StructureError{key});
  }

  const Json *accessors = nullptr, *animations = nullptr, *buffers = nullptr, *buffer_views = nullptr,
             *cameras = nullptr, *images = nullptr, *materials = nullptr, *meshes = nullptr,
             *nodes = nullptr, *samplers = nullptr, *scenes = nullptr, *skins = nullptr,
             *textures = nullptr;
  if (!r.top(root, "accessors", accessors) || !r.top(root, "animations", animations) ||
      !r.top(root, "buffers", buffers) || !r.top(root, "bufferViews", buffer_views) ||
      !r.top(root, "cameras", cameras) || !r.top(root, "images", images) ||
      !r.top(root, "materials", materials) || !r.top(root, "meshes", meshes) ||
      !r.top(root, "nodes", nodes) || !r.top(root, "samplers", samplers) ||
      !r.top(root, "scenes", scenes) || !r.top(root, "skins", skins) || !r.top(root, "textures", textures))
    return refuse();
  auto size = [](const Json* a) { return a ? a->size() : std::size_t{0}; };
  const std::size_t n_accessors = size(accessors), n_buffers = size(buffers), n_views = size(buffer_views),
                    n_cameras = size(cameras), n_images = size(images), n_materials = size(materials),
                    n_meshes = size(meshes), n_nodes = size(nodes), n_samplers = size(samplers),
                    n_scenes = size(scenes), n_skins = size(skins), n_textures = size(textures);

  std::optional<std::size_t> scene;
  if (!r.index(root, "", "scene", false, n_scenes, scene)) return refuse();
  doc.scene = scene;

  for (std::size_t i = 0; i < n_buffers; ++i) {
    const Json& b = (*buffers)[i];
    const std::string w = at("buffers", i);
    Buffer out;
    std::optional<std::uint64_t> length;
    if (!r.common(b, w) || !r.string(b, w, "uri", false, &out.uri) || !r.uint(b, w, "byteLength", true, length))
      return refuse();
    if (*length == 0) return std::unexpected(StructureError{w + ".byteLength"});
    out.byte_length = *length;
    doc.buffers.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < n_views; ++i) {
    const Json& v = (*buffer_views)[i];
    const std::string w = at("bufferViews", i);
    BufferView out;
    std::optional<std::size_t> buffer;
    std::optional<std::uint64_t> offset, length, target;
    if (!r.common(v, w) || !r.index(v, w, "buffer", true, n_buffers, buffer) ||
        !r.uint(v, w, "byteOffset", false, offset) || !r.uint(v, w, "byteLength", true, length) ||
        !r.uint(v, w, "byteStride", false, out.byte_stride) ||
        !r.uint_one_of(v, w, "target", false, {34962, 34963}, target))
      return refuse();
    if (*length == 0) return std::unexpected(StructureError{w + ".byteLength"});
    if (out.byte_stride && (*out.byte_stride < 4 || *out.byte_stride > 252))
      return std::unexpected(StructureError{w + ".byteStride"});
    out.buffer = *buffer;
    out.byte_offset = offset.value_or(0);
    out.byte_length = *length;
    doc.buffer_views.push_back(out);
  }

  for (std::size_t i = 0; i < n_accessors; ++i) {
    const Json& a = (*accessors)[i];
    const std::string w = at("accessors", i);
    Accessor out;
    std::optional<std::size_t> view;
    std::optional<std::uint64_t> offset, component, count;
    std::optional<std::string> type;
    if (!r.common(a, w) || !r.index(a, w, "bufferView", false, n_views, view) ||
        !r.uint(a, w, "byteOffset", false, offset) ||
        !r.uint_one_of(a, w, "componentType", true, {5120, 5121, 5122, 5123, 5125, 5126}, component) ||
        !r.boolean(a, w, "normalized") || !r.uint(a, w, "count", true, count) ||
        !r.one_of(a, w, "type", true, {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"}, &type) ||
        !r.numbers(a, w, "max", false, std::nullopt) || !r.numbers(a, w, "min", false, std::nullopt))
      return refuse();
    out.buffer_view = view;
    out.byte_offset = offset.value_or(0);
    out.component_type = *component_type_of(*component);
    out.type = *accessor_type_of(*type);
    out.count = *count;
    const Json* sparse = nullptr;
    if (!r.object(a, w, "sparse", false, sparse)) return refuse();
    if (sparse) {
      const std::string ws = w + ".sparse";
      const Json *idx = nullptr, *val = nullptr;
      std::optional<std::uint64_t> sparse_count, idx_offset, idx_type, val_offset;
      std::optional<std::size_t> idx_view, val_view;
      if (!r.common(*sparse, ws) || !r.uint(*sparse, ws, "count", true, sparse_count) ||
          !r.object(*sparse, ws, "indices", true, idx) || !r.object(*sparse, ws, "values", true, val) ||
          !r.common(*idx, ws + ".indices") || !r.index(*idx, ws + ".indices", "bufferView", true, n_views, idx_view) ||
          !r.uint(*idx, ws + ".indices", "byteOffset", false, idx_offset) ||
          !r.uint_one_of(*idx, ws + ".indices", "componentType", true, {5121, 5123, 5125}, idx_type) ||
          !r.common(*val, ws + ".values") || !r.index(*val, ws + ".values", "bufferView", true, n_views, val_view) ||
          !r.uint(*val, ws + ".values", "byteOffset", false, val_offset))
        return refuse();
      out.sparse = SparseAccessor{*sparse_count, *idx_view, idx_offset.value_or(0),
                                  *component_type_of(*idx_type), *val_view, val_offset.value_or(0)};
    }
    if (!out.buffer_view && !out.sparse) return std::unexpected(StructureError{w + ".bufferView"});
    doc.accessors.push_back(out);
  }

  for (std::size_t i = 0; i < n_images; ++i) {
    const Json& m = (*images)[i];
    const std::string w = at("images", i);
    Image out;
    if (!r.common(m, w) || !r.string(m, w, "uri", false, &out.uri) ||
        !r.string(m, w, "mimeType", false, &out.mime_type) ||
        !r.index(m, w, "bufferView", false, n_views, out.buffer_view))
      return refuse();
    // Exactly one source; a buffer view needs its MIME type.
    if (out.uri.has_value() == out.buffer_view.has_value() || (out.buffer_view && !out.mime_type))
      return std::unexpected(StructureError{w});
    doc.images.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < n_samplers; ++i) {
    const Json& s = (*samplers)[i];
    const std::string w = at("samplers", i);
    std::optional<std::uint64_t> v;
    if (!r.common(s, w) || !r.uint_one_of(s, w, "magFilter", false, {9728, 9729}, v) ||
        !r.uint_one_of(s, w, "minFilter", false, {9728, 9729, 9984, 9985, 9986, 9987}, v) ||
        !r.uint_one_of(s, w, "wrapS", false, {33071, 33648, 10497}, v) ||
        !r.uint_one_of(s, w, "wrapT", false, {33071, 33648, 10497}, v))
      return refuse();
  }

  for (std::size_t i = 0; i < n_textures; ++i) {
    const Json& t = (*textures)[i];
    const std::string w = at("textures", i);
    std::optional<std::size_t> v;
    if (!r.common(t, w) || !r.index(t, w, "sampler", false, n_samplers, v) ||
        !r.index(t, w, "source", false, n_images, v))
      return refuse();
  }

  for (std::size_t i = 0; i < n_materials; ++i) {
    const Json& m = (*materials)[i];
    const std::string w = at("materials", i);
    const Json* pbr = nullptr;
    if (!r.common(m, w) || !r.object(m, w, "pbrMetallicRoughness", false, pbr) ||
        !r.texture_info(m, w, "normalTexture", n_textures, "scale") ||
        !r.texture_info(m, w, "occlusionTexture", n_textures, "strength") ||
        !r.texture_info(m, w, "emissiveTexture", n_textures) ||
        !r.numbers(m, w, "emissiveFactor", false, 3) ||
        !r.one_of(m, w, "alphaMode", false, {"OPAQUE", "MASK", "BLEND"}) || !r.number(m, w, "alphaCutoff", false) ||
        !r.boolean(m, w, "doubleSided"))
      return refuse();
    if (pbr) {
      const std::string wp = w + ".pbrMetallicRoughness";
      if (!r.common(*pbr, wp) || !r.numbers(*pbr, wp, "baseColorFactor", false, 4) ||
          !r.texture_info(*pbr, wp, "baseColorTexture", n_textures) || !r.number(*pbr, wp, "metallicFactor", false) ||
          !r.number(*pbr, wp, "roughnessFactor", false) ||
          !r.texture_info(*pbr, wp, "metallicRoughnessTexture", n_textures))
        return refuse();
    }
  }

  for (std::size_t i = 0; i < n_cameras; ++i) {
    const Json& c = (*cameras)[i];
    const std::string w = at("cameras", i);
    std::optional<std::string> type;
    const Json *persp = nullptr, *ortho = nullptr;
    if (!r.common(c, w) || !r.one_of(c, w, "type", true, {"perspective", "orthographic"}, &type) ||
        !r.object(c, w, "perspective", *type == "perspective", persp) ||
        !r.object(c, w, "orthographic", *type == "orthographic", ortho))
      return refuse();
    if (persp && (!r.common(*persp, w) || !r.number(*persp, w, "yfov", true) || !r.number(*persp, w, "znear", true) ||
                  !r.number(*persp, w, "zfar", false) || !r.number(*persp, w, "aspectRatio", false)))
      return refuse();
    if (ortho && (!r.common(*ortho, w) || !r.number(*ortho, w, "xmag", true) || !r.number(*ortho, w, "ymag", true) ||
                  !r.number(*ortho, w, "zfar", true) || !r.number(*ortho, w, "znear", true)))
      return refuse();
  }

  for (std::size_t i = 0; i < n_meshes; ++i) {
    const Json& m = (*meshes)[i];
    const std::string w = at("meshes", i);
    const Json* primitives = nullptr;
    if (!r.common(m, w) || !r.array(m, w, "primitives", true, primitives) ||
        !r.numbers(m, w, "weights", false, std::nullopt))
      return refuse();
    if (primitives->empty()) return std::unexpected(StructureError{w + ".primitives"});
    Mesh mesh;
    for (std::size_t k = 0; k < primitives->size(); ++k) {
      const Json& p = (*primitives)[k];
      const std::string wp = w + "." + at("primitives", k);
      if (!p.is_object()) return std::unexpected(StructureError{wp});
      Primitive out;
      const Json *attributes = nullptr, *targets = nullptr;
      std::optional<std::size_t> material;
      std::optional<std::uint64_t> mode;
      if (!r.common(p, wp) || !r.object(p, wp, "attributes", true, attributes) ||
          !r.index(p, wp, "indices", false, n_accessors, out.indices) ||
          !r.index(p, wp, "material", false, n_materials, material) ||
          !r.uint_one_of(p, wp, "mode", false, {0, 1, 2, 3, 4, 5, 6}, mode) ||
          !r.array(p, wp, "targets", false, targets))
        return refuse();
      bool has_position = false;
      for (const auto& [name, value] : attributes->items()) {
        const auto a = support::json_u64(value);
        if (!is_attribute_name(name) || !a || *a >= n_accessors)
          return std::unexpected(StructureError{wp + ".attributes." + name});
        out.attributes.emplace_back(name, static_cast<std::size_t>(*a));
        if (name == "POSITION") {
          has_position = true;
          out.position = static_cast<std::size_t>(*a);
        }
      }
      if (!has_position) return std::unexpected(StructureError{wp + ".attributes.POSITION"});
      const Json& position = (*accessors)[out.position];
      if (!r.numbers(position, at("accessors", out.position), "min", true, 3) ||
          !r.numbers(position, at("accessors", out.position), "max", true, 3))
        return refuse();
      if (out.indices) {
        const Accessor& ia = doc.accessors[*out.indices];
        if (ia.type != AccessorType::scalar ||
            (ia.component_type != ComponentType::unsigned_byte &&
             ia.component_type != ComponentType::unsigned_short && ia.component_type != ComponentType::unsigned_int))
          return std::unexpected(StructureError{wp + ".indices"});
      }
      if (targets) {
        for (const Json& t : *targets) {
          if (!t.is_object()) return std::unexpected(StructureError{wp + ".targets"});
          for (const auto& [name, value] : t.items()) {
            const auto a = support::json_u64(value);
            if (!a || *a >= n_accessors)
              return std::unexpected(StructureError{wp + ".targets." + name});
          }
        }
        out.morph_targets = targets->size();
      }
      out.mode = static_cast<PrimitiveMode>(mode.value_or(4));
      mesh.primitives.push_back(std::move(out));
    }
    doc.meshes.push_back(std::move(mesh));
  }

  for (std::size_t i = 0; i < n_nodes; ++i) {
    const Json& n = (*nodes)[i];
    const std::string w = at("nodes", i);
    Node out;
    std::optional<std::size_t> camera;
    std::vector<double> matrix, translation, rotation, scale;
    if (!r.common(n, w) || !r.index(n, w, "camera", false, n_cameras, camera) ||
        !r.indices(n, w, "children", false, n_nodes, false, out.children) ||
        !r.index(n, w, "skin", false, n_skins, out.skin) || !r.index(n, w, "mesh", false, n_meshes, out.mesh) ||
        !r.numbers(n, w, "matrix", false, 16, &matrix) || !r.numbers(n, w, "translation", false, 3, &translation) ||
        !r.numbers(n, w, "rotation", false, 4, &rotation) || !r.numbers(n, w, "scale", false, 3, &scale) ||
        !r.numbers(n, w, "weights", false, std::nullopt))
      return refuse();
    if (!matrix.empty()) out.matrix = narrow<16>(matrix);
    if (!translation.empty()) out.translation = narrow<3>(translation);
    if (!rotation.empty()) out.rotation = narrow<4>(rotation);
    if (!scale.empty()) out.scale = narrow<3>(scale);
    doc.nodes.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < n_skins; ++i) {
    const Json& s = (*skins)[i];
    const std::string w = at("skins", i);
    Skin out;
    std::optional<std::size_t> v;
    if (!r.common(s, w) || !r.index(s, w, "inverseBindMatrices", false, n_accessors, v) ||
        !r.index(s, w, "skeleton", false, n_nodes, v) || !r.indices(s, w, "joints", true, n_nodes, true, out.joints))
      return refuse();
    doc.skins.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < n_scenes; ++i) {
    const Json& s = (*scenes)[i];
    const std::string w = at("scenes", i);
    Scene out;
    if (!r.common(s, w) || !r.indices(s, w, "nodes", false, n_nodes, false, out.nodes)) return refuse();
    doc.scenes.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < size(animations); ++i) {
    const Json& a = (*animations)[i];
    const std::string w = at("animations", i);
    Animation out;
    const Json *channels = nullptr, *samplers_of = nullptr;
    if (!r.common(a, w) || !r.string(a, w, "name", false, &out.name) ||
        !r.array(a, w, "channels", true, channels) || !r.array(a, w, "samplers", true, samplers_of))
      return refuse();
    for (std::size_t k = 0; k < samplers_of->size(); ++k) {
      const Json& s = (*samplers_of)[k];
      const std::string ws = w + "." + at("samplers", k);
      std::optional<std::size_t> input, output;
      if (!s.is_object()) return std::unexpected(StructureError{ws});
      if (!r.common(s, ws) || !r.index(s, ws, "input", true, n_accessors, input) ||
          !r.index(s, ws, "output", true, n_accessors, output) ||
          !r.one_of(s, ws, "interpolation", false, {"LINEAR", "STEP", "CUBICSPLINE"}))
        return refuse();
      out.samplers.push_back({*input, *output});
    }
    for (std::size_t k = 0; k < channels->size(); ++k) {
      const Json& c = (*channels)[k];
      const std::string wc = w + "." + at("channels", k);
      if (!c.is_object()) return std::unexpected(StructureError{wc});
      std::optional<std::size_t> sampler, node;
      const Json* target = nullptr;
      if (!r.common(c, wc) || !r.index(c, wc, "sampler", true, out.samplers.size(), sampler) ||
          !r.object(c, wc, "target", true, target) || !r.common(*target, wc + ".target") ||
          !r.index(*target, wc + ".target", "node", false, n_nodes, node) ||
          !r.one_of(*target, wc + ".target", "path", true, {"translation", "rotation", "scale", "weights"}))
        return refuse();
      out.channels.push_back({*sampler});
    }
    doc.animations.push_back(std::move(out));
  }

  return doc;
}

}  // namespace vornakel::asset_validation::gltf
