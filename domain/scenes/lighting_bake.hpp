#pragma once
// Baked lighting of one scene of a session: which static, lit content it is computed from,
// and the key that names that content (SHA-256 of a fixed compact text).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/scenes/lighting_key_reading.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

inline constexpr std::size_t lighting_surface_limit = 64;

struct LightingSurface {
  std::string id;
  std::array<double, 16> world{};  // column order, translation in 12..14
  std::array<double, 3> size{};
  friend bool operator==(const LightingSurface&, const LightingSurface&) = default;
};

struct LightingPointLight {
  std::string id;
  std::array<double, 3> position{};
  double distance = 15.0;
  bool shadow = false;
  friend bool operator==(const LightingPointLight&, const LightingPointLight&) = default;
};

struct LightingInputs {
  std::vector<LightingSurface> planes;  // ascending object id
  std::vector<LightingSurface> boxes;   // ascending object id
  std::optional<LightingPointLight> point;
  bool sun = true;
  friend bool operator==(const LightingInputs&, const LightingInputs&) = default;
};

// One computation's view of the state: the ids that move and the world matrices found so far.
struct LightingContext {
  const Json& state;
  std::string scene_id;
  std::set<std::string> dynamic_ids;
  std::map<std::string, std::optional<runtime_core::Mat4>> cache;
  // A parent chain was cut at its depth limit: a matrix found then may depend on where the walk
  // entered the chain.
  bool cut = false;
};

// None when the scene has nothing that a bake could use.
std::optional<LightingInputs> collect_lighting_inputs(const Json& state, std::string_view scene_id);
// None when the object or one of its ancestors is not static, visible-to-all content of the scene.
std::optional<runtime_core::Mat4> lighting_world_matrix(LightingContext& context, const std::string& object_id,
                                                        int depth);

// The number text of the key: shortest round trip, "1.0" for integral values, exponent form
// outside 1e-5 .. 1e16, null when not finite.
std::string lighting_number_text(double value);
// The string text of the key (quotes, backslash and control characters escaped; UTF-8 kept).
std::string lighting_string_text(std::string_view text);

void serialize_lighting_surfaces(std::string& out, std::string_view member, const std::vector<LightingSurface>& surfaces);
std::string lighting_key_text(const LightingInputs& inputs, std::string_view session_id, std::string_view scene_id);
// 64 lowercase hex digits.
std::string lighting_input_digest(const LightingInputs& inputs, std::string_view session_id, std::string_view scene_id);
std::optional<std::string> compute_lighting_bake_key(const Json& state, std::string_view scene_id);

// The key with what it was worked out from beyond the document, the resource rules, the spawned
// objects and the ids that move: the objects whose members were read past the test of being a
// light or a counted primitive, each with what the key took of it. A change to other objects'
// own members changes the key only when it makes one of them such a light or primitive
// (lighting_counts_object); a change to a read object's only when it changes what was taken
// (lighting_reads_stand).
struct LightingKeyReading {
  std::optional<std::string> key;
  LightingKeyReads read;
};
LightingKeyReading compute_lighting_bake_key_reading(const Json& state, std::string_view scene_id);
// The document holds the object and, with its runtime entry laid over, it is a point light or a
// primitive the key may count.
bool lighting_counts_object(const Json& state, const std::string& id);
// The key of `scene_id` read as `read` says still stands in `state`, in which only the objects
// `written` may have changed (their stored records or runtime entries, or whether an item holds
// them) since the key was worked out.
bool lighting_reads_stand(const Json& state, std::string_view scene_id, const LightingKeyReads& read,
                          const std::set<std::string, std::less<>>& written);

}  // namespace vornakel::domain
