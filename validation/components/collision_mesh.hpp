#pragma once
// Collision geometry written into the document: flat vertex coordinates, for a convex shape a
// hull with volume, for a triangle mesh indices naming triangles with an area.
#include <cstddef>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_collision_vertices = 100'000;
inline constexpr std::size_t max_collision_triangles = 300'000;
inline constexpr double max_collision_coordinate = 100'000.0;

RuleResult validate_collision_mesh(const Json& collision);

}  // namespace vornakel::validation
