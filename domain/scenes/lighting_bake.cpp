/*
 * Reduces a scene to the static point light, planes, boxes and sun that its lighting key depends
 * on, and hashes them. The walk over the document's objects picks candidates by their members,
 * then asks for a world matrix, which exists only if the object and its whole parent chain are
 * static content visible to everyone. The inputs are written out as one exact text whose SHA-256
 * is the key. The same walk can record what it read of each object, and lighting_reads_stand later
 * compares written objects with that record to tell whether the key still holds. The session state
 * is only read throughout.
 */
#include "domain/scenes/lighting_bake.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "protocol/world/transform.hpp"
#include "runtime_core/transform_math.hpp"
#include "support/sha256.hpp"
#include "support/ascii.hpp"

namespace vornakel::domain {
namespace {

using runtime_core::Mat4;
using support::json_member;
using support::json_string;
using support::json_string_member;

// Gives lookups that find nothing an object to refer to, so they can return a reference instead of
// a pointer. It must outlive every such reference, hence the namespace scope.
const Json null_value;

using support::member_or_null;

const Json& path_or_null(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* current = &value;
  for (std::string_view key : keys) {
    current = json_member(*current, key);
    if (!current) return null_value;
  }
  return *current;
}

// An object as the session sees it: a member of its runtime entry wins over the document's.
struct EffectiveObject {
  // Both pointers borrow from the state and either may be null; an object that exists only at run
  // time has no document.
  const Json* runtime = nullptr;
  const Json* document = nullptr;

  // Members win whole and are not merged: a runtime entry that has "components" hides all of the
  // document's components, including those it does not name.
  const Json& get(std::string_view key) const {
    if (runtime)
      if (const Json* value = json_member(*runtime, key)) return *value;
    return document ? member_or_null(*document, key) : null_value;
  }
  const Json& component(std::initializer_list<std::string_view> keys) const { return path_or_null(get("components"), keys); }
};

EffectiveObject effective_object(const Json& state, const std::string& id) {
  EffectiveObject object;
  object.runtime = json_member(member_or_null(state, "runtime_objects"), id);
  object.document = json_member(path_or_null(state, {"document", "objects"}), id);
  return object;
}

// A missing audience, one without a scope, or the scope "all" admits everyone.
bool audience_is_all(const Json& audience) {
  // A scope that is present but not a string does not count as "all", so it restricts the object.
  if (!audience.is_object()) return true;
  const Json* scope = json_member(audience, "scope");
  if (!scope) return true;
  const std::string* text = json_string(*scope);
  return text && *text == "all";
}

// A missing or non-boolean value is neither true nor false by these two tests, so an object
// without "visible" is not taken for hidden.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }
bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }
bool string_is(const Json& value, std::string_view text) {
  const std::string* s = json_string(value);
  return s && *s == text;
}

void add_string_elements(const Json& array, std::set<std::string>& out) {
  if (!array.is_array()) return;
  for (const Json& element : array)
    if (const std::string* s = json_string(element)) out.insert(*s);
}

// The ids of objects that may move or be held: targets of animations, items with the objects they
// list, and leased objects. Finding one here keeps it and everything parented below it out of the
// key.
std::set<std::string> dynamic_object_ids(const Json& state) {
  std::set<std::string> ids;
  if (const Json& animations = member_or_null(state, "animations"); animations.is_object())
    for (const auto& [key, entry] : animations.items())
      if (const std::string* target = json_string_member(entry, "target_object_id")) ids.insert(*target);
  if (const Json& items = member_or_null(state, "items"); items.is_object())
    for (const auto& [key, entry] : items.items()) {
      ids.insert(key);
      add_string_elements(member_or_null(entry, "object_ids"), ids);
    }
  if (const Json& leases = member_or_null(state, "leases"); leases.is_object())
    for (const auto& [key, entry] : leases.items()) add_string_elements(member_or_null(entry, "object_ids"), ids);
  return ids;
}

// Needs object.document to be set, since it is dereferenced below; lighting_world_matrix tests
// that first.
bool is_static_scene_content(const LightingContext& context, const std::string& id, const EffectiveObject& object) {
  const Json& kind = object.get("kind");
  if (!string_is(kind, "group") && !string_is(kind, "light") && !string_is(kind, "mesh")) return false;
  for (std::string_view key : {"volumetric_fog", "rain", "soundproof", "character_entity"})
    if (!object.component({key}).is_null()) return false;
  if (context.dynamic_ids.contains(id)) return false;
  if (!member_or_null(member_or_null(context.state, "runtime_spawned"), id).is_null()) return false;
  // The document's audience is tested as well as the effective one, so a runtime entry that opens
  // the audience does not lift a restriction made in the document.
  if (!audience_is_all(path_or_null(*object.document, {"components", "visibility", "audience"})) ||
      !audience_is_all(object.component({"visibility", "audience"})) ||
      !audience_is_all(member_or_null(member_or_null(context.state, "resource_acl"), "object:" + id)))
    return false;
  if (is_true(object.get("deleted")) || is_false(object.get("visible")) || is_true(object.get("item_dropping")))
    return false;
  if (is_false(object.component({"visibility", "render_enabled"})) ||
      is_true(object.component({"interaction", "grabbable"})) || !object.component({"animation"}).is_null())
    return false;
  // Only a body type given as a string other than "static" rules the object out; physics without a
  // body type does not.
  if (const Json& physics = object.component({"physics"}); json_member(physics, "body_type")) {
    const Json& body = member_or_null(physics, "body_type");
    if (body.is_string() && !string_is(body, "static")) return false;
  }
  // An object that names no scene in either place counts for whichever scene is asked about.
  const std::string* scene = json_string(object.get("scene_id"));
  if (!scene) scene = json_string(path_or_null(object.get("scope"), {"scene_id"}));
  return !scene || *scene == context.scene_id;
}

// Missing members lean towards counting: no type means a point light and no intensity means it is
// lit. An intensity of 0 or less rules it out.
bool is_point_light(const EffectiveObject& object) {
  if (!string_is(object.get("kind"), "light")) return false;
  if (!object.component({"geometry"}).is_null() || !object.component({"model"}).is_null()) return false;
  const Json& type = object.component({"light", "type"});
  if (type.is_string() && !string_is(type, "point")) return false;
  const auto intensity = support::json_number(object.component({"light", "intensity"}));
  return !intensity || *intensity > 0;
}

// "plane" or "box" for a counted primitive, else empty.
std::string_view primitive_shape(const EffectiveObject& object) {
  if (!string_is(object.get("kind"), "mesh")) return {};
  const Json& geometry = object.component({"geometry"});
  if (!geometry.is_object()) return {};
  for (std::string_view key : {"asset_id", "asset_ref", "asset"})
    if (!member_or_null(geometry, key).is_null()) return {};
  if (!object.component({"model"}).is_null() || !object.component({"subsurface"}).is_null()) return {};
  const Json& material = object.component({"material"});
  if (const std::string* preset = json_string_member(material, "preset"); preset && *preset != "pbr") return {};
  // When "parameters" exists it is the only source read, and members beside it are ignored. An
  // alpha_mode likewise settles the matter alone: "opaque" with an opacity of 0.5 still counts,
  // while without alpha_mode that opacity rules the mesh out.
  const Json* parameters = json_member(material, "parameters");
  const Json& params = parameters ? *parameters : material;
  if (const Json* alpha = json_member(params, "alpha_mode")) {
    if (!string_is(*alpha, "opaque")) return {};
  } else if (const auto opacity = support::json_number(member_or_null(params, "opacity")); opacity && *opacity < 1) {
    return {};
  }
  const std::string* shape = json_string_member(geometry, "primitive");
  if (!shape) shape = json_string_member(geometry, "shape");
  // A geometry that names no shape is a box. The returned view may borrow from the state's string,
  // so it must not outlive the state.
  const std::string_view name = shape ? std::string_view(*shape) : std::string_view("box");
  return name == "plane" || name == "box" ? name : std::string_view();
}

// Axes the array does not reach stay at 1, so [2, 3] gives 2, 3, 1, and a value that is no array
// gives a unit cube. A non-number, or a size that is not positive and finite, refuses the whole
// size.
std::optional<std::array<double, 3>> primitive_size(const Json& geometry) {
  std::array<double, 3> size{1.0, 1.0, 1.0};
  const Json& value = member_or_null(geometry, "size");
  for (std::size_t k = 0; k < 3; ++k) {
    if (!value.is_array() || k >= value.size()) continue;
    const auto number = support::json_number(value[k]);
    if (!number) return std::nullopt;
    size[k] = *number;
  }
  for (double s : size)
    if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
  return size;
}

}  // namespace

// Climbs the parent chain, multiplying on the way back, and remembers each answer in the context,
// refusals included. An object without a matrix denies one to all its descendants, so a single
// animated group takes its whole subtree out.
std::optional<Mat4> lighting_world_matrix(LightingContext& context, const std::string& object_id, int depth) {
  if (auto cached = context.cache.find(object_id); cached != context.cache.end()) return cached->second;
  // Also ends a parent cycle, as nothing else here detects one. The result then depends on where
  // the climb began: in a chain of 70, the leaf is refused if asked first, but succeeds if an
  // object ten steps up was asked, and cached, before it. cut records that such an answer is not
  // dependable.
  if (depth > 64) {
    context.cut = true;
    return std::nullopt;
  }
  const EffectiveObject object = effective_object(context.state, object_id);
  std::optional<Mat4> result;
  if (object.document && is_static_scene_content(context, object_id, object)) {
    const protocol::Transform t = protocol::read_transform_value_lenient(object.get("transform"));
    const Mat4 local = runtime_core::transform_matrix(t);
    std::optional<Mat4> world = local;
    if (const std::string* parent = json_string(object.get("parent_id"))) {
      const auto parent_world = lighting_world_matrix(context, *parent, depth + 1);
      // The parent goes on the left because the local transform is applied first.
      world = parent_world ? std::optional<Mat4>(runtime_core::multiply_mat4(*parent_world, local)) : std::nullopt;
    }
    if (world && runtime_core::mat4_is_finite(*world)) {
      // A flattened matrix is refused, along with everything below it. A uniform scale of 1e-7
      // already falls under the limit, its determinant being 1e-21.
      const double determinant = runtime_core::mat4_determinant(*world);
      if (std::isfinite(determinant) && std::fabs(determinant) > 1e-20) result = world;
    }
  }
  context.cache[object_id] = result;
  return result;
}

namespace {

// The point light's reach and shadow as the key takes them.
void read_point_light(const EffectiveObject& object, double& distance, bool& shadow) {
  // A missing distance or cast_shadow leaves the caller's value standing, so both must be set
  // beforehand. A distance of 0 or less is stored as 0.0.
  if (const auto found = support::json_number(object.component({"light", "distance"})))
    distance = *found > 0 ? *found : 0.0;
  if (const auto found = support::json_bool(object.component({"light", "cast_shadow"}))) shadow = *found;
}

// What the key takes of the object whose world matrix the walk found to be `world`.
LightingObjectReading object_reading(const Json& state, const std::string& id, const std::optional<Mat4>& world) {
  // Applies the same tests, defaults and size rule as the walk in lighting_inputs_reading. The two
  // have to stay in step, or a change that alters the key could compare as equal.
  const EffectiveObject object = effective_object(state, id);
  LightingObjectReading out;
  if (world) out.world = world->m;
  if (is_point_light(object)) {
    out.adds = LightingObjectReading::Adds::point_light;
    out.distance = 15.0;
    read_point_light(object, out.distance, out.shadow);
  } else if (const std::string_view shape = primitive_shape(object); !shape.empty()) {
    out.adds = shape == "plane" ? LightingObjectReading::Adds::plane : LightingObjectReading::Adds::box;
    out.size = primitive_size(object.component({"geometry"}));
  }
  return out;
}

// The inputs, with (`read`, when given) the ids of the objects whose members were read past the
// test of being a light or a counted primitive: those and the objects up their parent chains as
// far as the walk went.
std::optional<LightingInputs> lighting_inputs_reading(const Json& state, std::string_view scene_id,
                                                      LightingKeyReads* read) {
  const Json& presets = path_or_null(state, {"document", "scene_presets"});
  if (!presets.is_object()) return std::nullopt;
  const Json* preset = nullptr;
  if (!scene_id.empty()) {
    // A named scene must have a preset, and the empty scene id is accepted only while the document
    // has no presets at all.
    preset = json_member(presets, scene_id);
    if (!preset) return std::nullopt;
  } else if (!presets.empty()) {
    return std::nullopt;
  }
  if (!audience_is_all(member_or_null(preset ? *preset : null_value, "audience")) ||
      !audience_is_all(member_or_null(member_or_null(state, "resource_acl"), "scene:" + std::string(scene_id))))
    return std::nullopt;
  const Json& objects = path_or_null(state, {"document", "objects"});
  if (!objects.is_object()) return std::nullopt;

  LightingContext context{state, std::string(scene_id), dynamic_object_ids(state), {}};
  // The cache holds just the objects the walk climbed through, so this has to run after the walk,
  // on each way out of it. The refusals above come before the walk and leave the record empty.
  const auto note_read = [&] {
    if (read == nullptr) return;
    for (const auto& [id, world] : context.cache) read->objects.emplace(id, object_reading(state, id, world));
    read->unsure = context.cut;
  };
  LightingInputs inputs;
  std::size_t lights_taken = 0;
  const Json& runtime = member_or_null(state, "runtime_objects");
  for (const auto& [id, document_object] : objects.items()) {
    // As effective_object finds it, without looking the stored record up again.
    const EffectiveObject object{json_member(runtime, id), &document_object};
    // These tests come before the matrix is asked for, so only candidates and their ancestors
    // enter the cache and with it the record of reads.
    const bool light = is_point_light(object);
    const std::string_view shape = light ? std::string_view() : primitive_shape(object);
    if (!light && shape.empty()) continue;
    const auto world = lighting_world_matrix(context, id, 0);
    if (!world) continue;
    if (!shape.empty()) {
      const auto size = primitive_size(object.component({"geometry"}));
      if (!size) continue;
      (shape == "plane" ? inputs.planes : inputs.boxes).push_back({id, world->m, *size});
      // Too many surfaces give no inputs at all, not a shortened list. The reads so far are still
      // noted; counted objects the walk did not get to are caught by lighting_counts_object later.
      if (inputs.planes.size() + inputs.boxes.size() > lighting_surface_limit) {
        note_read();
        return std::nullopt;
      }
    } else if (lights_taken < 2) {
      const auto& m = world->m;
      LightingPointLight point{id, {}, 15.0, false};
      // The origin carried through the matrix. The zero products settle the sign of a zero
      // coordinate, which lighting_number_text would write out: where the row's entries are
      // positive, a translation of -0.0 becomes 0.0.
      for (int c = 0; c < 3; ++c) point.position[c] = ((0.0 * m[c] + 0.0 * m[c + 4]) + 0.0 * m[c + 8]) + m[c + 12];
      read_point_light(object, point.distance, point.shadow);
      // The point light is kept only if it is the sole one. A second clears it, and as the count
      // then stays at 2, a third cannot set it again.
      if (++lights_taken == 1) inputs.point = point;
      else inputs.point.reset();
    }
  }
  note_read();
  const auto sun_intensity = support::json_number(path_or_null(member_or_null(preset ? *preset : null_value, "environment"), {"sun_intensity"}));
  // The sun shines unless its intensity is a number of 0 or less; a missing value leaves it on.
  inputs.sun = !(sun_intensity && *sun_intensity <= 0);
  const std::size_t surfaces = inputs.planes.size() + inputs.boxes.size();
  if (surfaces == 0) return std::nullopt;
  // With a point light one surface is enough. With the sun alone it takes two surfaces, one of
  // them a box: a plane and a box qualify, two planes do not.
  if (inputs.point || (inputs.sun && !inputs.boxes.empty() && surfaces >= 2)) return inputs;
  return std::nullopt;
}

}  // namespace

std::optional<LightingInputs> collect_lighting_inputs(const Json& state, std::string_view scene_id) {
  return lighting_inputs_reading(state, scene_id, nullptr);
}

// Looser than the walk, as it asks nothing about the parent chain, scene or audience. It may say
// yes to an object that adds nothing, which costs a needless recomputation but not a stale key.
bool lighting_counts_object(const Json& state, const std::string& id) {
  const EffectiveObject object = effective_object(state, id);
  return object.document != nullptr && (is_point_light(object) || !primitive_shape(object).empty());
}

// Judges only the ids in `written`. Presets, scene audience and sun are not compared, and an
// object that became leased or animated has to be listed by the caller. Descendants of a written
// object need no listing: ancestors were recorded too, and if an ancestor's matrix is unchanged,
// so is its effect on those below.
bool lighting_reads_stand(const Json& state, std::string_view scene_id, const LightingKeyReads& read,
                          const std::set<std::string, std::less<>>& written) {
  std::optional<LightingContext> context;
  for (const std::string& id : written) {
    const auto found = read.objects.find(id);
    if (found == read.objects.end()) {
      // Not read: it was no light or counted primitive the walk reached, nor above one.
      if (lighting_counts_object(state, id)) return false;
      continue;
    }
    // A read cut short by the depth limit depends on the order of the walk, so it cannot vouch for
    // the key.
    if (read.unsure) return false;
    // Built on first need, since gathering the dynamic ids scans the animations, items and leases;
    // later ids share its matrix cache.
    if (!context) context.emplace(LightingContext{state, std::string(scene_id), dynamic_object_ids(state), {}});
    const auto world = lighting_world_matrix(*context, id, 0);
    if (context->cut || object_reading(state, id, world) != found->second) return false;
  }
  return true;
}

// Writes a decimal with at least one fractional digit for exponents from -5 to 15 and the
// scientific form beyond. 1500 gives "1500.0", 0.05 gives "0.05", 1e16 gives "1e+16" and 1.25e-7
// gives "1.25e-7". The form is part of the hashed text, so changing it changes keys.
std::string lighting_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Taken from the sign bit, because a comparison with 0 would miss -0.0, which is written as
  // "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  value = std::fabs(value);
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits and their decimal exponent, from the scientific form.
  char buffer[64];
  // The buffer suffices: a shortest double has at most 17 digits, a point and an exponent such as
  // e-308.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, written.ptr - buffer);
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char ch : text.substr(0, e_at))
    if (ch != '.') digits.push_back(ch);
  // atoi accepts the sign and drops the leading zero, so "-07" becomes -7. The copy supplies the
  // terminator that the view lacks.
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    // All digits lie before the point, so zeros fill the gap: 1500 has the digits "15" and
    // exponent 3, hence two zeros.
    if (n <= exponent + 1) return out + digits + std::string(exponent + 1 - n, '0') + ".0";
    if (exponent >= 0) return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    // For 0.05 the digits are "5" and the exponent is -2, which puts one zero between the point
    // and the digit.
    return out + "0." + std::string(-exponent - 1, '0') + digits;
  }
  out += digits[0];
  if (n > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  return out + std::to_string(exponent < 0 ? -exponent : exponent);
}

std::string lighting_string_text(std::string_view text) {
  constexpr const char* hex = support::kLowerHexDigits;
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (ch < 0x20) {
          out += "\\u00";
          out += hex[ch >> 4];
          out += hex[ch & 15];
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

namespace {

template <std::size_t N>
void append_numbers(std::string& out, const std::array<double, N>& values) {
  out += '[';
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    out += lighting_number_text(values[i]);
  }
  out += ']';
}

}  // namespace

// Surfaces are written in the order given, so the same ones in another order give another digest.
void serialize_lighting_surfaces(std::string& out, std::string_view member, const std::vector<LightingSurface>& surfaces) {
  out += lighting_string_text(member);
  out += ":[";
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":" + lighting_string_text(surfaces[i].id) + ",\"world\":";
    append_numbers(out, surfaces[i].world);
    out += ",\"size\":";
    append_numbers(out, surfaces[i].size);
    out += '}';
  }
  out += ']';
}

// This text is hashed byte for byte: member order, the lack of spaces and the literal "null" for
// an absent point light all belong to the key, and altering any of them makes earlier keys stop
// matching.
std::string lighting_key_text(const LightingInputs& inputs, std::string_view session_id, std::string_view scene_id) {
  std::string out = "[\"direct-visibility-rgba-v2\",16,";
  out += lighting_string_text(session_id) + "," + lighting_string_text(scene_id) + ",{";
  serialize_lighting_surfaces(out, "planes", inputs.planes);
  out += ',';
  serialize_lighting_surfaces(out, "boxes", inputs.boxes);
  out += ",\"point\":";
  if (inputs.point) {
    out += "{\"id\":" + lighting_string_text(inputs.point->id) + ",\"position\":";
    append_numbers(out, inputs.point->position);
    out += ",\"distance\":" + lighting_number_text(inputs.point->distance);
    out += inputs.point->shadow ? ",\"shadow\":true}" : ",\"shadow\":false}";
  } else {
    out += "null";
  }
  out += inputs.sun ? ",\"sun\":true}]" : ",\"sun\":false}]";
  return out;
}

std::string lighting_input_digest(const LightingInputs& inputs, std::string_view session_id, std::string_view scene_id) {
  return support::sha256_hex(lighting_key_text(inputs, session_id, scene_id));
}

std::optional<std::string> compute_lighting_bake_key(const Json& state, std::string_view scene_id) {
  return compute_lighting_bake_key_reading(state, scene_id).key;
}

// The record of reads is filled even when there is no key, so a caller can also use
// lighting_reads_stand to tell whether a scene without one needs another look.
LightingKeyReading compute_lighting_bake_key_reading(const Json& state, std::string_view scene_id) {
  LightingKeyReading out;
  const auto inputs = lighting_inputs_reading(state, scene_id, &out.read);
  if (!inputs) return out;
  const std::string* session_id = json_string_member(state, "id");
  out.key = lighting_input_digest(*inputs, session_id ? std::string_view(*session_id) : std::string_view(), scene_id);
  return out;
}

}  // namespace vornakel::domain
