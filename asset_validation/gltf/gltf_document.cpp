/*
 * Turns a parsed glTF JSON value into a typed Document, or into the path of the first rule it
 * breaks. Small readers fetch one member and judge its kind, and the per-element functions combine
 * them; a failed step ends the whole read, so the order of calls decides which problem is
 * reported. The top-level arrays are collected first, because an index in one array may name an
 * element of another that is read later. Accessors must be read before meshes, since a primitive
 * looks up its index accessor in the half-built Document. Samplers, textures, materials and
 * cameras are judged but leave nothing in the result.
 */
#include "asset_validation/gltf/gltf_document.hpp"

#include <algorithm>
#include <string_view>

namespace vornakel::asset_validation::gltf {

// Bytes of one component. Accessor::element_size multiplies this by component_count: a VEC3 of
// float_ gives 4 × 3 = 12 bytes.
std::uint64_t component_size(ComponentType type) {
  switch (type) {
    case ComponentType::byte:
    case ComponentType::unsigned_byte: return 1;
    case ComponentType::short_:
    case ComponentType::unsigned_short: return 2;
    case ComponentType::unsigned_int:
    case ComponentType::float_: return 4;
  }
  // Reached just for a value outside the enumerators, which component_type_of does not produce.
  return 4;
}

// A MAT2 counts 4 like a VEC4. The counts hold no column padding, so a MAT3 of unsigned_byte gives
// an element size of 9.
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

// The comparison is case-sensitive. "TEXCOORD_0" and "JOINTS_12" pass; "COLOR_" has no set number,
// "TEXCOORD_01" has a leading zero and "UV_0" has an unknown prefix, so all three fail.
bool is_attribute_name(std::string_view name) {
  if (name.starts_with('_')) return true;  // application-specific
  if (name == "POSITION" || name == "NORMAL" || name == "TANGENT") return true;
  for (std::string_view prefix : {"TEXCOORD_", "COLOR_", "JOINTS_", "WEIGHTS_"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    // all_of is true for an empty range, so the empty suffix has to be refused here. A single "0"
    // is kept; a longer number may not begin with zero, which leaves one spelling for each set.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// "2.0", "2.1": a major.minor version whose major is 2.
bool is_version_two(std::string_view v) {
  // The split is at the first dot, so "2.0.1" leaves "0.1" as the minor part and fails on its
  // second dot. "2", ".0" and "2." fail the position test below, and "02.0" fails because the
  // major part must be exactly "2".
  const auto dot = v.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == v.size()) return false;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(v.substr(0, dot)) && digits(v.substr(dot + 1)) && v.substr(0, dot) == "2";
}

// Every rule of the structure is a step that gives its value or the path of the first broken
// rule ("where.what").
using Check = Result<void, StructureError>;
template <class T>
using Read = Result<T, StructureError>;

// Joins the two parts with a dot: "meshes[0]" and "primitives" give "meshes[0].primitives". For
// members of the root `where` is empty, so the path begins with the dot, as in ".scene". The
// returned std::unexpected converts to a Check or to a Read of any type, so one helper serves
// every step.
std::unexpected<StructureError> broken(std::string_view where, std::string_view what) {
  return std::unexpected(StructureError{std::string(where) + "." + std::string(what)});
}
// For callers that already hold the whole path; no dot is added.
std::unexpected<StructureError> broken(std::string detail) { return std::unexpected(StructureError{std::move(detail)}); }

// Present members of the wrong kind fail; absent ones give nullptr (or fail when required).
Read<const Json*> member(const Json& obj, std::string_view where, const char* key, V kind, bool required) {
  const Json* out = support::json_member(obj, key);
  if (!out) {
    if (required) return broken(where, key);
    return nullptr;
  }
  const V t = out->type();
  // number_float stands for any JSON number here, since a writer may put 1 where 1.0 is meant and
  // the parser then stores an integer kind. Every other kind must match exactly.
  const bool ok = kind == V::number_float
                      ? (t == V::number_float || t == V::number_unsigned || t == V::number_integer)
                      : t == kind;
  if (!ok) return broken(where, key);
  return out;
}

Read<const Json*> object(const Json& obj, std::string_view where, const char* key, bool required) {
  return member(obj, where, key, V::object, required);
}
Read<const Json*> array(const Json& obj, std::string_view where, const char* key, bool required) {
  return member(obj, where, key, V::array, required);
}

// nullopt as a value means the member is absent; a member that is present but that json_u64 cannot
// turn into an unsigned number is an error. With `required` set, success therefore holds a value,
// and callers dereference it without a test.
Read<std::optional<std::uint64_t>> uint(const Json& obj, std::string_view where, const char* key, bool required) {
  const Json* v = support::json_member(obj, key);
  if (!v) {
    if (required) return broken(where, key);
    return std::nullopt;
  }
  const std::optional<std::uint64_t> out = support::json_u64(*v);
  if (!out) return broken(where, key);
  return out;
}

// `limit` is the length of the array the index points into. With 3 elements, 2 passes and 3 fails;
// when that array is absent the limit is 0 and every index is refused.
Read<std::optional<std::size_t>> index(const Json& obj, std::string_view where, const char* key, bool required,
                                       std::size_t limit) {
  const std::optional<std::uint64_t> v = TRY(uint(obj, where, key, required));
  // Tested on the 64-bit value before the cast below, so the narrowing to size_t cannot turn a too
  // large index into a valid one.
  if (v && *v >= limit) return broken(where, key);
  return v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
}

// Judges the kind and drops the value; the range of the number is not looked at.
Check number(const Json& obj, std::string_view where, const char* key, bool required) {
  TRY(member(obj, where, key, V::number_float, required));
  return {};
}
// The text is copied, so the result does not depend on the JSON staying alive.
Read<std::optional<std::string>> string(const Json& obj, std::string_view where, const char* key, bool required) {
  const Json* v = TRY(member(obj, where, key, V::string, required));
  if (!v) return std::nullopt;
  return *v->get_ptr<const std::string*>();
}
Check boolean(const Json& obj, std::string_view where, const char* key) {
  TRY(member(obj, where, key, V::boolean, false));
  return {};
}

// An array of numbers, `length` long when given (else 1 to 16 long); empty when absent.
Read<std::vector<double>> numbers(const Json& obj, std::string_view where, const char* key, bool required,
                                  std::optional<std::size_t> length) {
  const Json* v = TRY(array(obj, where, key, required));
  std::vector<double> out;
  if (!v) return out;
  // With a length given the size must match; without one an empty array is refused. As callers
  // pass lengths above zero, an empty result can mean just one thing, an absent member, and
  // read_node relies on that.
  if (length ? v->size() != *length : v->empty()) return broken(where, key);
  for (const Json& e : *v) {
    const auto n = support::json_number(e);
    if (!n) return broken(where, key);
    out.push_back(*n);
  }
  return out;
}

// The result is empty when the member is absent and also when an empty array is allowed and
// written; callers cannot tell the two apart. With `non_empty` set and `required` too, as for
// joints, success means at least one index. Order and repeated entries are kept as written.
Read<std::vector<std::size_t>> indices(const Json& obj, std::string_view where, const char* key, bool required,
                                       std::size_t limit, bool non_empty) {
  const Json* v = TRY(array(obj, where, key, required));
  std::vector<std::size_t> out;
  if (!v) return out;
  if (non_empty && v->empty()) return broken(where, key);
  out.reserve(v->size());
  for (const Json& e : *v) {
    const auto n = support::json_u64(e);
    // One bad element refuses the list as a whole, and the path names the list, not the position
    // inside it.
    if (!n || *n >= limit) return broken(where, key);
    out.push_back(static_cast<std::size_t>(*n));
  }
  return out;
}

// An absent optional member passes as nullopt, so `allowed` restricts just what is written. The
// match is exact and case-sensitive: "opaque" is not "OPAQUE".
Read<std::optional<std::string>> one_of(const Json& obj, std::string_view where, const char* key, bool required,
                                        std::initializer_list<std::string_view> allowed) {
  std::optional<std::string> s = TRY(string(obj, where, key, required));
  if (s && std::find(allowed.begin(), allowed.end(), *s) == allowed.end()) return broken(where, key);
  return s;
}
// The number counterpart of one_of. Callers that cast the result to an enum depend on `allowed`
// holding nothing but that enum's values.
Read<std::optional<std::uint64_t>> uint_one_of(const Json& obj, std::string_view where, const char* key,
                                               bool required, std::initializer_list<std::uint64_t> allowed) {
  const std::optional<std::uint64_t> out = TRY(uint(obj, where, key, required));
  if (out && std::find(allowed.begin(), allowed.end(), *out) == allowed.end()) return broken(where, key);
  return out;
}

// name, extensions and extras of any glTF object. Extension values are objects; the
// document's own extensions are judged by the checks that read them.
Check common(const Json& obj, std::string_view where, bool root = false) {
  // The root is called with `root` true, so a member called "name" there is not judged.
  if (!root) TRY(string(obj, where, "name", false));
  const Json* ext = TRY(object(obj, where, "extensions", false));
  if (ext && !root)
    for (const auto& [key, value] : ext->items())
      if (!value.is_object()) return broken(where, "extensions");
  return {};
}

// The top-level arrays: arrays of objects.
Read<const Json*> top(const Json& root, const char* key) {
  // Once this succeeds, the per-element readers can take each element as an object without testing
  // it. Arrays nested inside an element do not pass through here, which is why primitives,
  // targets, animation samplers and channels each have their own is_object test.
  const Json* out = TRY(array(root, "", key, false));
  if (out)
    for (const Json& e : *out)
      if (!e.is_object()) return broken("", key);
  return out;
}

// An absent texture reference is fine, but one that is present must carry an index into the
// textures array. `factor` names the extra number that some references have, such as "scale" for
// normalTexture; null means there is none to judge.
Check texture_info(const Json& obj, std::string_view where, const char* key, std::size_t textures,
                   const char* factor = nullptr) {
  const Json* info = TRY(object(obj, where, key, false));
  if (!info) return {};
  const std::string at = std::string(where) + "." + key;
  TRY(common(*info, at));
  TRY(index(*info, at, "index", true, textures));
  TRY(uint(*info, at, "texCoord", false));
  if (factor) TRY(number(*info, at, factor, false));
  return {};
}

// Builds the element part of a path: "accessors" and 2 give "accessors[2]".
std::string at(const char* array, std::size_t i) {
  return std::string(array) + "[" + std::to_string(i) + "]";
}

// The enumerators have the same values as the numbers in the file, so the cast is the whole
// conversion. 5124 lies inside the range but has no enumerator and gives nullopt. A new
// ComponentType needs an entry here and in the allowed list of read_accessor.
std::optional<ComponentType> component_type_of(std::uint64_t v) {
  switch (v) {
    case 5120: case 5121: case 5122: case 5123: case 5125: case 5126:
      return static_cast<ComponentType>(v);
    default: return std::nullopt;
  }
}

// Must know every name that read_accessor allows for "type", because that caller dereferences the
// result without testing it.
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

// Reads exactly N elements without looking at the size of `v`; callers must have had the length
// checked by numbers() first.
template <std::size_t N>
std::array<float, N> narrow(const std::vector<double>& v) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(v[i]);
  return out;
}

// The document's top-level arrays (null when absent) and their lengths.
struct TopArrays {
  // These point into the root JSON value, so they are valid just as long as it lives and is not
  // modified. read_gltf_document keeps them for the length of one read, and none ends up in the
  // Document.
  const Json *accessors = nullptr, *animations = nullptr, *buffers = nullptr, *buffer_views = nullptr,
             *cameras = nullptr, *images = nullptr, *materials = nullptr, *meshes = nullptr, *nodes = nullptr,
             *samplers = nullptr, *scenes = nullptr, *skins = nullptr, *textures = nullptr;

  // A missing array counts as length 0. That makes index() refuse references into it and makes the
  // loops over it do nothing.
  static std::size_t size(const Json* a) { return a ? a->size() : std::size_t{0}; }
  std::size_t n_accessors() const { return size(accessors); }
  std::size_t n_buffers() const { return size(buffers); }
  std::size_t n_views() const { return size(buffer_views); }
  std::size_t n_cameras() const { return size(cameras); }
  std::size_t n_images() const { return size(images); }
  std::size_t n_materials() const { return size(materials); }
  std::size_t n_meshes() const { return size(meshes); }
  std::size_t n_nodes() const { return size(nodes); }
  std::size_t n_samplers() const { return size(samplers); }
  std::size_t n_scenes() const { return size(scenes); }
  std::size_t n_skins() const { return size(skins); }
  std::size_t n_textures() const { return size(textures); }
};

Check check_asset(const Json& root) {
  const Json* asset = TRY(object(root, "", "asset", true));
  TRY(common(*asset, "asset"));
  const std::optional<std::string> version = TRY(string(*asset, "asset", "version", true));
  TRY(string(*asset, "asset", "minVersion", false));
  TRY(string(*asset, "asset", "generator", false));
  TRY(string(*asset, "asset", "copyright", false));
  // `version` was read as required, so the dereference has a value. "2.0" and "2.1" pass, "1.0"
  // and "2" do not.
  if (!is_version_two(*version)) return broken("asset.version");
  return {};
}

// A document may list any names it uses as long as they are strings, but one single entry in
// extensionsRequired refuses it. An empty extensionsRequired array passes.
Check check_root_extensions(const Json& root) {
  TRY(common(root, "", true));
  for (const char* key : {"extensionsUsed", "extensionsRequired"}) {
    const Json* list = TRY(array(root, "", key, false));
    if (!list) continue;
    for (const Json& e : *list)
      if (!e.is_string()) return broken(std::string(key));
    // No extension is supported as required.
    if (std::string_view(key) == "extensionsRequired" && !list->empty()) return broken(std::string(key));
  }
  return {};
}

// In the order the arrays are checked.
constexpr std::pair<const char*, const Json* TopArrays::*> top_array_keys[] = {
    {"accessors", &TopArrays::accessors}, {"animations", &TopArrays::animations}, {"buffers", &TopArrays::buffers},
    {"bufferViews", &TopArrays::buffer_views}, {"cameras", &TopArrays::cameras}, {"images", &TopArrays::images},
    {"materials", &TopArrays::materials}, {"meshes", &TopArrays::meshes}, {"nodes", &TopArrays::nodes},
    {"samplers", &TopArrays::samplers}, {"scenes", &TopArrays::scenes}, {"skins", &TopArrays::skins},
    {"textures", &TopArrays::textures}};

// Runs over all the arrays before any element is read, so the lengths used as index limits are
// complete. Each key is paired with a pointer to the field that receives it; a new top-level array
// needs a field and a row in the table.
Read<TopArrays> read_top_arrays(const Json& root) {
  TopArrays out;
  for (const auto& [key, member] : top_array_keys) out.*member = TRY(top(root, key));
  return out;
}

// A missing uri is accepted and stays nullopt. The declared byteLength is required and must be
// above zero; it is taken as written and not compared with any actual data here.
Read<Buffer> read_buffer(const Json& b, const std::string& w) {
  Buffer out;
  TRY(common(b, w));
  out.uri = TRY(string(b, w, "uri", false));
  const std::optional<std::uint64_t> length = TRY(uint(b, w, "byteLength", true));
  if (*length == 0) return broken(w + ".byteLength");
  out.byte_length = *length;
  return out;
}

// Ties the view to an existing buffer and judges its own numbers. Whether offset plus length fits
// the buffer's byte_length is not part of this step. `target` is checked against its two values
// and then dropped.
Read<BufferView> read_buffer_view(const Json& v, const std::string& w, const TopArrays& top) {
  BufferView out;
  TRY(common(v, w));
  const std::optional<std::size_t> buffer = TRY(index(v, w, "buffer", true, top.n_buffers()));
  const std::optional<std::uint64_t> offset = TRY(uint(v, w, "byteOffset", false));
  const std::optional<std::uint64_t> length = TRY(uint(v, w, "byteLength", true));
  out.byte_stride = TRY(uint(v, w, "byteStride", false));
  TRY(uint_one_of(v, w, "target", false, {34962, 34963}));
  if (*length == 0) return broken(w + ".byteLength");
  // Both ends are allowed: 4 and 252 pass, 3 and 253 fail. A written 0 is refused too, so "no
  // stride" is expressed solely by leaving the member out, which keeps byte_stride as nullopt.
  if (out.byte_stride && (*out.byte_stride < 4 || *out.byte_stride > 252)) return broken(w + ".byteStride");
  out.buffer = *buffer;
  out.byte_offset = offset.value_or(0);
  out.byte_length = *length;
  return out;
}

// Both `indices` and `values` are required, each with its own buffer view; the two may name the
// same one. A missing byteOffset counts as 0.
Read<SparseAccessor> read_sparse(const Json& sparse, const std::string& ws, std::size_t n_views) {
  TRY(common(sparse, ws));
  const std::optional<std::uint64_t> count = TRY(uint(sparse, ws, "count", true));
  const Json* idx = TRY(object(sparse, ws, "indices", true));
  const Json* val = TRY(object(sparse, ws, "values", true));
  const std::string wi = ws + ".indices";
  TRY(common(*idx, wi));
  const std::optional<std::size_t> idx_view = TRY(index(*idx, wi, "bufferView", true, n_views));
  const std::optional<std::uint64_t> idx_offset = TRY(uint(*idx, wi, "byteOffset", false));
  // Just the three unsigned types are allowed, since these components are element positions. All
  // three are known to component_type_of, so the dereference in the return below has a value.
  const std::optional<std::uint64_t> idx_type = TRY(uint_one_of(*idx, wi, "componentType", true, {5121, 5123, 5125}));
  const std::string wv = ws + ".values";
  TRY(common(*val, wv));
  const std::optional<std::size_t> val_view = TRY(index(*val, wv, "bufferView", true, n_views));
  const std::optional<std::uint64_t> val_offset = TRY(uint(*val, wv, "byteOffset", false));
  // Filled by position, so this list must follow the field order of SparseAccessor. Several fields
  // share an integer type, and swapping two of them would still compile.
  return SparseAccessor{*count,    *idx_view, idx_offset.value_or(0), *component_type_of(*idx_type),
                        *val_view, val_offset.value_or(0)};
}

// Members are all judged before the fields are filled. `normalized`, `max` and `min` are checked
// for kind but not kept; read_primitive goes back to the JSON for the bounds of a POSITION
// accessor.
Read<Accessor> read_accessor(const Json& a, const std::string& w, const TopArrays& top) {
  Accessor out;
  TRY(common(a, w));
  out.buffer_view = TRY(index(a, w, "bufferView", false, top.n_views()));
  const std::optional<std::uint64_t> offset = TRY(uint(a, w, "byteOffset", false));
  const std::optional<std::uint64_t> component =
      TRY(uint_one_of(a, w, "componentType", true, {5120, 5121, 5122, 5123, 5125, 5126}));
  TRY(boolean(a, w, "normalized"));
  const std::optional<std::uint64_t> count = TRY(uint(a, w, "count", true));
  const std::optional<std::string> type =
      TRY(one_of(a, w, "type", true, {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"}));
  TRY(numbers(a, w, "max", false, std::nullopt));
  TRY(numbers(a, w, "min", false, std::nullopt));
  out.byte_offset = offset.value_or(0);
  // Both lookups have a value because the allowed lists above hold just names and numbers that the
  // two functions know. Widening one list without its lookup would dereference an empty optional.
  out.component_type = *component_type_of(*component);
  out.type = *accessor_type_of(*type);
  out.count = *count;
  if (const Json* sparse = TRY(object(a, w, "sparse", false))) out.sparse = TRY(read_sparse(*sparse, w + ".sparse", top.n_views()));
  // The data must come from somewhere: a buffer view, sparse data or both. Code that uses an
  // Accessor still has to test buffer_view, because a sparse accessor may lack one.
  if (!out.buffer_view && !out.sparse) return broken(w + ".bufferView");
  return out;
}

// Equal has_value() results mean that both sources or neither are given, and either case is
// refused under the path of the image itself. With a uri the MIME type stays optional; its text is
// not compared with a list of known types.
Read<Image> read_image(const Json& m, const std::string& w, const TopArrays& top) {
  Image out;
  TRY(common(m, w));
  out.uri = TRY(string(m, w, "uri", false));
  out.mime_type = TRY(string(m, w, "mimeType", false));
  out.buffer_view = TRY(index(m, w, "bufferView", false, top.n_views()));
  // Exactly one source; a buffer view needs its MIME type.
  if (out.uri.has_value() == out.buffer_view.has_value() || (out.buffer_view && !out.mime_type)) return broken(w);
  return out;
}

// Every setting is optional, but a written one must be among the listed values.
Check check_sampler(const Json& s, const std::string& w) {
  TRY(common(s, w));
  TRY(uint_one_of(s, w, "magFilter", false, {9728, 9729}));
  TRY(uint_one_of(s, w, "minFilter", false, {9728, 9729, 9984, 9985, 9986, 9987}));
  TRY(uint_one_of(s, w, "wrapS", false, {33071, 33648, 10497}));
  TRY(uint_one_of(s, w, "wrapT", false, {33071, 33648, 10497}));
  return {};
}

// A texture may leave out `sampler`, `source` or both; one that is present must name an existing
// element.
Check check_texture(const Json& t, const std::string& w, const TopArrays& top) {
  TRY(common(t, w));
  TRY(index(t, w, "sampler", false, top.n_samplers()));
  TRY(index(t, w, "source", false, top.n_images()));
  return {};
}

Check check_material(const Json& m, const std::string& w, const TopArrays& top) {
  const std::size_t textures = top.n_textures();
  TRY(common(m, w));
  // Fetched early but examined last. A pbrMetallicRoughness of the wrong kind is thus reported
  // before a bad normalTexture, while a fault inside it is reported after the material's other
  // members.
  const Json* pbr = TRY(object(m, w, "pbrMetallicRoughness", false));
  TRY(texture_info(m, w, "normalTexture", textures, "scale"));
  TRY(texture_info(m, w, "occlusionTexture", textures, "strength"));
  TRY(texture_info(m, w, "emissiveTexture", textures));
  // Three numbers here and four for baseColorFactor below; the count is judged, the values are
  // not.
  TRY(numbers(m, w, "emissiveFactor", false, 3));
  TRY(one_of(m, w, "alphaMode", false, {"OPAQUE", "MASK", "BLEND"}));
  TRY(number(m, w, "alphaCutoff", false));
  TRY(boolean(m, w, "doubleSided"));
  if (!pbr) return {};
  const std::string wp = w + ".pbrMetallicRoughness";
  TRY(common(*pbr, wp));
  TRY(numbers(*pbr, wp, "baseColorFactor", false, 4));
  TRY(texture_info(*pbr, wp, "baseColorTexture", textures));
  TRY(number(*pbr, wp, "metallicFactor", false));
  TRY(number(*pbr, wp, "roughnessFactor", false));
  TRY(texture_info(*pbr, wp, "metallicRoughnessTexture", textures));
  return {};
}

Check check_camera(const Json& c, const std::string& w) {
  TRY(common(c, w));
  const std::optional<std::string> type = TRY(one_of(c, w, "type", true, {"perspective", "orthographic"}));
  // The type decides which object is required. For "perspective" a missing `orthographic` is fine,
  // but if it is present as well it must be complete, because both blocks below run for whatever
  // is there.
  const Json* persp = TRY(object(c, w, "perspective", *type == "perspective"));
  const Json* ortho = TRY(object(c, w, "orthographic", *type == "orthographic"));
  if (persp) {
    // Members of the inner object are reported under the camera's own path, for instance
    // "cameras[0].yfov".
    TRY(common(*persp, w));
    TRY(number(*persp, w, "yfov", true));
    TRY(number(*persp, w, "znear", true));
    TRY(number(*persp, w, "zfar", false));
    TRY(number(*persp, w, "aspectRatio", false));
  }
  if (ortho) {
    TRY(common(*ortho, w));
    TRY(number(*ortho, w, "xmag", true));
    TRY(number(*ortho, w, "ymag", true));
    TRY(number(*ortho, w, "zfar", true));
    TRY(number(*ortho, w, "znear", true));
  }
  return {};
}

// A primitive after the accessors are read: its index accessor's kind is judged too.
Read<Primitive> read_primitive(const Json& p, const std::string& wp, const TopArrays& top, const Document& doc) {
  // Primitives are nested in a mesh, so top() has not tested them; the member lookups below expect
  // an object.
  if (!p.is_object()) return broken(wp);
  const std::size_t n_accessors = top.n_accessors();
  Primitive out;
  TRY(common(p, wp));
  const Json* attributes = TRY(object(p, wp, "attributes", true));
  out.indices = TRY(index(p, wp, "indices", false, n_accessors));
  TRY(index(p, wp, "material", false, top.n_materials()));
  const std::optional<std::uint64_t> mode = TRY(uint_one_of(p, wp, "mode", false, {0, 1, 2, 3, 4, 5, 6}));
  const Json* targets = TRY(array(p, wp, "targets", false));
  bool has_position = false;
  for (const auto& [name, value] : attributes->items()) {
    const auto a = support::json_u64(value);
    // An unknown name, a value that is not an unsigned integer and an index past the accessors all
    // give the same path, which ends in the attribute's name.
    if (!is_attribute_name(name) || !a || *a >= n_accessors) return broken(wp + ".attributes." + name);
    out.attributes.emplace_back(name, static_cast<std::size_t>(*a));
    if (name == "POSITION") {
      has_position = true;
      out.position = static_cast<std::size_t>(*a);
    }
  }
  if (!has_position) return broken(wp + ".attributes.POSITION");
  // The array pointer cannot be null here: the POSITION index was below n_accessors, so the array
  // exists and has that element. The raw JSON is used because Accessor does not keep min and max.
  // They are optional for other accessors but required with three numbers each for this one, and
  // the path names the accessor, not the primitive.
  const Json& position = (*top.accessors)[out.position];
  TRY(numbers(position, at("accessors", out.position), "min", true, 3));
  TRY(numbers(position, at("accessors", out.position), "max", true, 3));
  if (out.indices) {
    // doc.accessors is already full at this point, one entry per JSON element, so the index
    // checked against n_accessors is valid for it as well. Reading meshes before accessors would
    // go past the end of the vector.
    const Accessor& ia = doc.accessors[*out.indices];
    if (ia.type != AccessorType::scalar ||
        (ia.component_type != ComponentType::unsigned_byte && ia.component_type != ComponentType::unsigned_short &&
         ia.component_type != ComponentType::unsigned_int))
      return broken(wp + ".indices");
  }
  if (targets) {
    // In a morph target just the accessor indices are judged; the names are not passed through
    // is_attribute_name. A target without any attribute is accepted and counts.
    for (const Json& t : *targets) {
      if (!t.is_object()) return broken(wp + ".targets");
      for (const auto& [name, value] : t.items()) {
        const auto a = support::json_u64(value);
        if (!a || *a >= n_accessors) return broken(wp + ".targets." + name);
      }
    }
    // Stays 0 when `targets` is absent, the same as for an empty array.
    out.morph_targets = targets->size();
  }
  // A missing mode means 4, triangles. The cast gives a known enumerator because the allowed list
  // above is exactly 0 to 6.
  out.mode = static_cast<PrimitiveMode>(mode.value_or(4));
  return out;
}

// `weights` may have any length above zero; it is not compared with the number of morph targets.
// `doc` is passed on just so that read_primitive can look up index accessors.
Read<Mesh> read_mesh(const Json& m, const std::string& w, const TopArrays& top, const Document& doc) {
  TRY(common(m, w));
  const Json* primitives = TRY(array(m, w, "primitives", true));
  TRY(numbers(m, w, "weights", false, std::nullopt));
  if (primitives->empty()) return broken(w + ".primitives");
  Mesh mesh;
  // An element's path grows with the nesting: the second primitive of the first mesh is
  // "meshes[0].primitives[1]".
  for (std::size_t k = 0; k < primitives->size(); ++k)
    mesh.primitives.push_back(TRY(read_primitive((*primitives)[k], w + "." + at("primitives", k), top, doc)));
  return mesh;
}

Read<Node> read_node(const Json& n, const std::string& w, const TopArrays& top) {
  Node out;
  TRY(common(n, w));
  TRY(index(n, w, "camera", false, top.n_cameras()));
  // The limit is the full length of the nodes array, not the number read so far, so a node may
  // name a later one: in a document of 4 nodes, nodes[0] may have child 3.
  out.children = TRY(indices(n, w, "children", false, top.n_nodes(), false));
  out.skin = TRY(index(n, w, "skin", false, top.n_skins()));
  out.mesh = TRY(index(n, w, "mesh", false, top.n_meshes()));
  const std::vector<double> matrix = TRY(numbers(n, w, "matrix", false, 16));
  const std::vector<double> translation = TRY(numbers(n, w, "translation", false, 3));
  const std::vector<double> rotation = TRY(numbers(n, w, "rotation", false, 4));
  const std::vector<double> scale = TRY(numbers(n, w, "scale", false, 3));
  TRY(numbers(n, w, "weights", false, std::nullopt));
  // An empty vector means the member was absent. An absent matrix stays nullopt, while absent
  // translation, rotation and scale keep the defaults of Node: no shift, rotation 0, 0, 0, 1 and
  // scale 1. If a matrix and the separate parts are all written, all are kept.
  if (!matrix.empty()) out.matrix = narrow<16>(matrix);
  if (!translation.empty()) out.translation = narrow<3>(translation);
  if (!rotation.empty()) out.rotation = narrow<4>(rotation);
  if (!scale.empty()) out.scale = narrow<3>(scale);
  return out;
}

// At least one joint is required. inverseBindMatrices and skeleton must name existing elements,
// but neither is kept in Skin.
Read<Skin> read_skin(const Json& s, const std::string& w, const TopArrays& top) {
  Skin out;
  TRY(common(s, w));
  TRY(index(s, w, "inverseBindMatrices", false, top.n_accessors()));
  TRY(index(s, w, "skeleton", false, top.n_nodes()));
  out.joints = TRY(indices(s, w, "joints", true, top.n_nodes(), true));
  return out;
}

// A scene without `nodes` and one with an empty list give the same empty Scene.
Read<Scene> read_scene(const Json& s, const std::string& w, const TopArrays& top) {
  Scene out;
  TRY(common(s, w));
  out.nodes = TRY(indices(s, w, "nodes", false, top.n_nodes(), false));
  return out;
}

Read<Animation> read_animation(const Json& a, const std::string& w, const TopArrays& top) {
  const std::size_t n_accessors = top.n_accessors();
  Animation out;
  TRY(common(a, w));
  // common() has already judged the name's kind; it is read again to keep the value.
  out.name = TRY(string(a, w, "name", false));
  const Json* channels = TRY(array(a, w, "channels", true));
  const Json* samplers = TRY(array(a, w, "samplers", true));
  // Samplers are read before channels although both arrays were fetched above, because
  // out.samplers.size() is the limit for the channels' sampler index. In the other order the limit
  // would be 0 and every channel would be refused.
  for (std::size_t k = 0; k < samplers->size(); ++k) {
    const Json& s = (*samplers)[k];
    const std::string ws = w + "." + at("samplers", k);
    if (!s.is_object()) return broken(ws);
    TRY(common(s, ws));
    const std::optional<std::size_t> input = TRY(index(s, ws, "input", true, n_accessors));
    const std::optional<std::size_t> output = TRY(index(s, ws, "output", true, n_accessors));
    TRY(one_of(s, ws, "interpolation", false, {"LINEAR", "STEP", "CUBICSPLINE"}));
    out.samplers.push_back({*input, *output});
  }
  for (std::size_t k = 0; k < channels->size(); ++k) {
    const Json& c = (*channels)[k];
    const std::string wc = w + "." + at("channels", k);
    if (!c.is_object()) return broken(wc);
    TRY(common(c, wc));
    // Counts within this animation: with 2 samplers, 0 and 1 are valid, whatever other animations
    // contain.
    const std::optional<std::size_t> sampler = TRY(index(c, wc, "sampler", true, out.samplers.size()));
    const Json* target = TRY(object(c, wc, "target", true));
    const std::string wt = wc + ".target";
    TRY(common(*target, wt));
    // A channel may leave out its target node, but not the path. Both are judged and dropped; the
    // channel keeps just its sampler.
    TRY(index(*target, wt, "node", false, top.n_nodes()));
    TRY(one_of(*target, wt, "path", true, {"translation", "rotation", "scale", "weights"}));
    out.channels.push_back({*sampler});
  }
  return out;
}

// Checks every element of one top-level array in order.
template <class Step>
Check check_each(const Json* list, const char* name, Step step) {
  // A null list has size 0, so the loop body, which dereferences it, does not run.
  for (std::size_t i = 0; i < TopArrays::size(list); ++i) TRY(step((*list)[i], at(name, i)));
  return {};
}

// Reads every element of one top-level array in order into `out`.
template <class T, class Step>
Check read_each(const Json* list, const char* name, std::vector<T>& out, Step step) {
  // Adds exactly one entry per JSON element, so out[i] is element i of the array and the indices
  // in the document can be used on the vectors directly. Skipping an element would shift all later
  // references. A failure leaves `out` partly filled, which does no harm because the caller then
  // returns the error instead of the Document.
  for (std::size_t i = 0; i < TopArrays::size(list); ++i) out.push_back(TRY(step((*list)[i], at(name, i))));
  return {};
}

}  // namespace

// The root's kind comes first, as the member lookups need an object, and then the version and
// required extensions, so an unsupported document is refused before its arrays are examined. The
// returned Document owns its strings and vectors and holds no pointers into `root`.
Result<Document, StructureError> read_gltf_document(const Json& root) {
  if (!root.is_object()) return broken(std::string("document"));
  TRY(check_asset(root));
  TRY(check_root_extensions(root));
  const TopArrays top = TRY(read_top_arrays(root));
  Document doc;
  // Optional: nullopt when the document names no default scene. The limit comes from `top`, as
  // doc.scenes is still empty here.
  doc.scene = TRY(index(root, "", "scene", false, top.n_scenes()));
  // In this order: a mesh judges the accessors it names.
  using W = const std::string&;
  TRY(read_each(top.buffers, "buffers", doc.buffers, [&](const Json& b, W w) { return read_buffer(b, w); }));
  TRY(read_each(top.buffer_views, "bufferViews", doc.buffer_views,
                [&](const Json& v, W w) { return read_buffer_view(v, w, top); }));
  TRY(read_each(top.accessors, "accessors", doc.accessors, [&](const Json& a, W w) { return read_accessor(a, w, top); }));
  TRY(read_each(top.images, "images", doc.images, [&](const Json& m, W w) { return read_image(m, w, top); }));
  TRY(check_each(top.samplers, "samplers", [&](const Json& s, W w) { return check_sampler(s, w); }));
  TRY(check_each(top.textures, "textures", [&](const Json& t, W w) { return check_texture(t, w, top); }));
  TRY(check_each(top.materials, "materials", [&](const Json& m, W w) { return check_material(m, w, top); }));
  TRY(check_each(top.cameras, "cameras", [&](const Json& c, W w) { return check_camera(c, w); }));
  TRY(read_each(top.meshes, "meshes", doc.meshes, [&](const Json& m, W w) { return read_mesh(m, w, top, doc); }));
  // Nodes may name skins, which are read after them; that works because the limits come from `top`
  // and not from the vectors in `doc`.
  TRY(read_each(top.nodes, "nodes", doc.nodes, [&](const Json& n, W w) { return read_node(n, w, top); }));
  TRY(read_each(top.skins, "skins", doc.skins, [&](const Json& s, W w) { return read_skin(s, w, top); }));
  TRY(read_each(top.scenes, "scenes", doc.scenes, [&](const Json& s, W w) { return read_scene(s, w, top); }));
  TRY(read_each(top.animations, "animations", doc.animations, [&](const Json& a, W w) { return read_animation(a, w, top); }));
  return doc;
}

}  // namespace vornakel::asset_validation::gltf
