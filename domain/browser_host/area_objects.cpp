/*
 * Turns the objects of a scene into world-space colliders and answers which of them are areas or
 * can move. Each collider starts from a world matrix, found by walking up the parents and shared
 * through a cache, which is then split into scale, rotation and translation to size the shape. Bad
 * data gives an error or no collider for the object concerned, and the other objects are still
 * built. The two readers of positions and rotations also set the limits for values read from
 * participants and stored poses.
 */
#include "domain/browser_host/area_objects.hpp"

#include <algorithm>
#include <cmath>

#include "domain/browser_host/host_checks.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers
namespace {

// Bounds the recursion over parents. A chain of 128 objects not yet in the cache resolves, a 129th
// is refused; an ancestor found in the cache ends the count early.
constexpr std::size_t max_unresolved_chain = 128;

const Json& components_member(const Json& object, std::string_view key) {
  return member_or_null(member_or_null(object, "components"), key);
}

float length(const Vec3f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3f column(const Mat4f& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

struct Decomposed {
  Vec3f translation, scale;
  Quatf rotation;
};

// The scale is the length of each column, and dividing by it leaves the rotation. A mirrored
// matrix gets its sign on x, so that the columns left over form a proper rotation. The lengths
// must not be zero, which the determinant check of the world transform ensures.
Decomposed decompose(const Mat4f& m) {
  const Vec3f x = column(m, 0), y = column(m, 1), z = column(m, 2);
  const float det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                    x[2] * (y[0] * z[1] - y[1] * z[0]);
  const float sx = det < 0 ? -length(x) : length(x);
  const float sy = length(y), sz = length(z);
  auto divided = [](const Vec3f& v, float s) { return Vec3f{v[0] / s, v[1] / s, v[2] / s}; };
  return {column(m, 3), {sx, sy, sz},
          runtime_core::quat_from_rotation_columns(divided(x, sx), divided(y, sy), divided(z, sz))};
}

// The collision's `size` when it has the key, else the geometry's, else a unit cube.
const Json* collider_size(const Json& collision, const Json& geometry) {
  if (const Json* size = json_member(collision, "size")) return size;
  return json_member(geometry, "size");
}

// A scale that is not a number gives way to the other.
float larger_scale(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

std::optional<runtime_core::Collider> area_collider(std::string_view id, const Json& object, const Json& objects,
                                                    TransformCache& cache) {
  const Json& collision = components_member(object, "collision");
  if (collision.is_null() || member_is_false(collision, "enabled") || !area_shape_is_supported(object))
    return std::nullopt;
  // A new set for each object: a failed resolution returns without taking its keys out again, and
  // reusing the set would make sound objects look like cycles.
  ResolvingSet resolving;
  auto world = world_transform_of_object(id, objects, cache, resolving);
  if (!world) return std::nullopt;
  const Decomposed parts = decompose(*world);
  const Json& geometry = components_member(object, "geometry");
  Vec3f size{1, 1, 1};
  // A size that is present but unreadable means no collider; the unit cube stands in only when
  // neither component has the key.
  if (const Json* given = collider_size(collision, geometry)) {
    auto read = read_vec3_position(*given);
    if (!read) return std::nullopt;
    size = *read;
  }
  const Vec3f& s = parts.scale;
  const Vec3f e{s[0] * size[0], s[1] * size[1], s[2] * size[2]};
  if (!(std::min({e[0], e[1], e[2]}) > 0)) return std::nullopt;
  // Dividing the scale out again gives half the unscaled width as the default radius, which a
  // radius on the collision, then on the geometry, replaces. For size {2, 4, 2} and scale {1, 2,
  // 1.5} without a given radius it is 1, in the world 1.5, and a capsule's half length is 8 / 2 -
  // 1.5 = 2.5.
  float radius = e[0] / s[0] * 0.5f;
  if (auto r = json_number(member_or_null(collision, "radius"))) radius = static_cast<float>(*r);
  else if (auto g = json_number(member_or_null(geometry, "radius"))) radius = static_cast<float>(*g);
  const float world_radius = radius * larger_scale(s[0], s[2]);
  if (!std::isfinite(world_radius) || !(world_radius > 0)) return std::nullopt;
  runtime_core::Shape shape = runtime_core::Cuboid{{e[0] * 0.5f, e[1] * 0.5f, e[2] * 0.5f}};
  if (member_equals_text(collision, "shape", "sphere")) shape = runtime_core::Ball{world_radius};
  else if (member_equals_text(collision, "shape", "capsule"))
    shape = runtime_core::Capsule{std::max(e[1] * 0.5f - world_radius, 0.01f), world_radius};
  return runtime_core::Collider{shape, {parts.rotation, parts.translation}};
}

}  // namespace

TextSet collect_area_automation_entries(const Json& document, const Json& objects) {
  TextSet ids = area_trigger_object_ids_in_map(document, objects);
  if (objects.is_object())
    for (const auto& [id, object] : objects.items())
      if (object_is_area_volume(object)) ids.insert(id);
  return ids;
}

bool object_is_physical_item(const Json& object) {
  const Json& physics = components_member(object, "physics");
  if (member_equals_text(physics, "body_type", "dynamic") || member_equals_text(physics, "body_type", "kinematic"))
    return true;
  return json_bool(member_or_null(components_member(object, "interaction"), "grabbable")).value_or(false);
}

// A shape that is missing or not text passes and becomes a box; a text other than these three
// leaves the object without a collider.
bool area_shape_is_supported(const Json& object) {
  const Json& shape = member_or_null(components_member(object, "collision"), "shape");
  const std::string* text = json_string(shape);
  return text == nullptr || *text == "box" || *text == "sphere" || *text == "capsule";
}

// Also reads scales and sizes, so the limit of 100000 either way holds for them too.
Result<Vec3f, std::string> read_vec3_position(const Json& value) {
  if (!value.is_array() || value.size() != 3) return std::unexpected(std::string("位置は3要素です"));
  Vec3f out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<double> number = json_number(value[i]);
    if (!number || !std::isfinite(*number) || std::abs(*number) > 100000.0)
      return std::unexpected(std::string("位置が不正です"));
    out[i] = static_cast<float>(*number);
  }
  return out;
}

Result<Quatf, std::string> read_rotation_quat(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::unexpected(std::string("回転は4要素です"));
  Quatf q{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> number = json_number(value[i]);
    if (!number || !std::isfinite(*number)) return std::unexpected(std::string("回転が不正です"));
    q[i] = static_cast<float>(*number);
  }
  const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Small drift is accepted and normalised away: {0, 0, 0, 1.04} has the square 1.0816 and becomes
  // 1, while 1.05 gives 1.1025 and is refused. Written as a negation so that NaN fails as well.
  if (!(squared >= 0.9f && squared <= 1.1f)) return std::unexpected(std::string("回転を正規化してください"));
  const float root = std::sqrt(squared);
  return Quatf{q[0] / root, q[1] / root, q[2] / root, q[3] / root};
}

Result<Mat4f, std::string> world_transform_of_object(std::string_view id, const Json& objects, TransformCache& cache,
                                                     ResolvingSet& resolving) {
  const std::string key(id);
  if (auto cached = cache.find(key); cached != cache.end()) return cached->second;
  // `resolving` holds the objects on the way up from the first one, so meeting a key again means
  // the parents form a loop.
  if (resolving.size() >= max_unresolved_chain || !resolving.insert(key).second)
    return std::unexpected(std::string("物体の階層が不正です"));
  const Json* object = objects.is_object() ? json_member(objects, id) : nullptr;
  if (object == nullptr) return std::unexpected(std::string("物体の親がありません"));
  const Json& transform = member_or_null(*object, "transform");
  const Vec3f scale = TRY(read_vec3_position(member_or_null(transform, "scale")));
  if (!(std::min({scale[0], scale[1], scale[2]}) > 0)) return std::unexpected(std::string("縮尺が不正です"));
  const Quatf rotation = TRY(read_rotation_quat(member_or_null(transform, "rotation")));
  const Vec3f position = TRY(read_vec3_position(member_or_null(transform, "position")));
  Mat4f world = runtime_core::mat4_from_scale_rotation_translation(scale, rotation, position);
  if (const std::string* parent = json_string(member_or_null(*object, "parent_id"))) {
    const Mat4f parent_world = TRY(world_transform_of_object(*parent, objects, cache, resolving));
    world = runtime_core::multiply_mat4(parent_world, world);
  }
  // Checked with the parents multiplied in, since small scales compound: a uniform world scale of
  // 0.001 gives 1e-9 and passes, 0.0001 gives 1e-12 and is refused.
  if (!runtime_core::mat4_is_finite(world) || std::abs(runtime_core::mat4_determinant(world)) < 1e-10f)
    return std::unexpected(std::string("物体の変形が不正です"));
  resolving.erase(key);
  cache.emplace(key, world);
  return world;
}

// Covers all objects and not just areas, because the membership pass takes its moving objects from
// the same map.
AreaColliders build_area_colliders(const Json& objects) {
  AreaColliders out;
  if (!objects.is_object()) return out;
  TransformCache cache;
  for (const auto& [id, object] : objects.items())
    if (auto collider = area_collider(id, object, objects, cache)) out.emplace(id, *collider);
  return out;
}

}  // namespace vornakel::domain
