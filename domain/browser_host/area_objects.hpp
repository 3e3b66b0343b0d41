#pragma once
// The shared rules about area objects: which objects are areas, how a vector, a rotation and a
// world transform are read, and the collider of every object with an enabled collision
// component. An object set is a JSON object from object id to object. Failures are one
// Japanese message; callers skip the object concerned.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "domain/browser_host/world_selections.hpp"
#include "runtime_core/geometry/collider.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

using runtime_core::Mat4f;
using runtime_core::Quatf;
using runtime_core::Vec3f;

using TransformCache = std::unordered_map<std::string, Mat4f>;
using ResolvingSet = std::unordered_set<std::string>;
using AreaColliders = std::map<std::string, runtime_core::Collider, std::less<>>;

TextSet collect_area_automation_entries(const Json& document, const Json& objects);
bool object_is_physical_item(const Json& object);
bool area_shape_is_supported(const Json& object);

// Three finite numbers within ±100000, as single precision (positions, scales and sizes).
Result<Vec3f, std::string> read_vec3_position(const Json& value);
// Four finite numbers whose squared length lies within 0.9..1.1, normalised.
Result<Quatf, std::string> read_rotation_quat(const Json& value);
// The world matrix through the parent chain. The cache is shared by one pass over one object
// set; the resolving set is new for every top-level call.
Result<Mat4f, std::string> world_transform_of_object(std::string_view id, const Json& objects, TransformCache& cache,
                                                     ResolvingSet& resolving);

AreaColliders build_area_colliders(const Json& objects);

}  // namespace vornakel::domain
