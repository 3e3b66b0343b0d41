/*
 * Works out where each transform animation has its target at `now` and writes that into `objects`.
 * An entry is filtered by kind, scene and target, its clock becomes a fraction from 0 to 1, and
 * its two ends are blended by that fraction: position and scale linearly, rotation along the arc
 * between them. When two entries name one target, the later in iteration order wins, since each
 * overwrites the whole transform.
 */
#include "domain/browser_host/transform_animation.hpp"

#include <algorithm>
#include <cmath>

#include "domain/browser_host/area_objects.hpp"
#include "domain/session/counters.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers
namespace {

// An entry without a text scene_id applies in every scene, even when `scene` is empty; otherwise
// the ids must match.
bool applies_in_scene(const Json& entry, const SceneId& scene) {
  const std::string* only = json_string(member_or_null(entry, "scene_id"));
  return only == nullptr || (scene && *scene == *only);
}

float progress(const Json& entry, std::int64_t now) {
  const std::int64_t elapsed = json_i64_member(entry, "elapsed_ms").value_or(0);
  std::int64_t running = 0;
  // Without a start time, or with playing false, only elapsed_ms counts, so a paused animation
  // holds its place.
  if (auto started = json_i64_member(entry, "started_at"); started && !member_is_false(entry, "playing")) {
    // Both are signed 64-bit; the difference is taken without overflow.
    const std::int64_t difference = support::sat_sub(now, *started);
    // A start later than `now` adds nothing rather than running the animation backwards.
    running = std::max<std::int64_t>(difference, 0);
  }
  // At least 1, so a zero or negative duration never reaches the division below.
  const std::int64_t duration = std::max<std::int64_t>(json_i64_member(entry, "duration_ms").value_or(1000), 1);
  const float total = static_cast<float>(support::sat_add(elapsed, running));
  float p = std::clamp(total / static_cast<float>(duration), 0.0f, 1.0f);
  // With elapsed 200, start 1000, now 1050 and duration 1000, p is 0.25, which smooth easing turns
  // into 0.15625; 0 and 1 stay as they are.
  if (member_equals_text(entry, "easing", "smooth")) p = p * p * (3 - 2 * p);
  return p;
}

Vec3f mix(const Vec3f& a, const Vec3f& b, float p) {
  return {a[0] * (1 - p) + b[0] * p, a[1] * (1 - p) + b[1] * p, a[2] * (1 - p) + b[2] * p};
}

Quatf normalised(const Quatf& q) {
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

Quatf slerp(const Quatf& a, Quatf b, float p) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // A quaternion and its negation are the same rotation, so flipping b takes the shorter arc.
  if (d < 0) {
    for (float& c : b) c = -c;
    d = -d;
  }
  Quatf q;
  // For nearly equal rotations the sine divided by below would be close to zero, so a linear blend
  // is used instead.
  if (d > 1.0f - 0x1p-23f) {
    for (int i = 0; i < 4; ++i) q[i] = a[i] * (1 - p) + b[i] * p;
    return normalised(normalised(q));
  }
  const float theta = std::acos(d);
  const float wa = std::sin((1 - p) * theta), wb = std::sin(p * theta), s = std::sin(theta);
  for (int i = 0; i < 4; ++i) q[i] = (a[i] * wa + b[i] * wb) / s;
  return normalised(q);
}

struct Ends {
  Vec3f position, scale;
  Quatf rotation;
};

std::optional<Ends> read_end(const Json& end) {
  if (!end.is_object()) return std::nullopt;
  auto position = read_vec3_position(member_or_null(end, "position"));
  auto scale = read_vec3_position(member_or_null(end, "scale"));
  auto rotation = read_rotation_quat(member_or_null(end, "rotation"));
  if (!position || !scale || !rotation) return std::nullopt;
  return Ends{*position, *scale, *rotation};
}

void sample(const Json& entry, const SceneId& scene, Json& objects, std::int64_t now) {
  if (!entry.is_object() || !member_equals_text(entry, "kind", "transform") || !applies_in_scene(entry, scene)) return;
  const std::string* target_id = json_string(member_or_null(entry, "target_object_id"));
  Json* target = target_id ? json_member(objects, *target_id) : nullptr;
  if (target == nullptr) return;
  const float p = progress(entry, now);
  const auto from = read_end(member_or_null(entry, "from"));
  const auto to = read_end(member_or_null(entry, "to"));
  // Both ends must be complete; otherwise the target keeps the transform it has.
  if (!from || !to) return;
  const Vec3f position = mix(from->position, to->position, p);
  const Vec3f scale = mix(from->scale, to->scale, p);
  const Quatf rotation = slerp(from->rotation, to->rotation, p);
  (*target)["transform"] = Json{{"position", vec3_to_json(position[0], position[1], position[2])},
                                {"rotation", quat_to_json(rotation[0], rotation[1], rotation[2], rotation[3])},
                                {"scale", vec3_to_json(scale[0], scale[1], scale[2])}};
}

}  // namespace

void apply_transform_animations(const Json& state, const SceneId& scene, Json& objects, std::int64_t now) {
  const Json& animations = member_or_null(state, "animations");
  if (!animations.is_object() || !objects.is_object()) return;
  for (const auto& [id, entry] : animations.items()) sample(entry, scene, objects, now);
}

}  // namespace vornakel::domain
