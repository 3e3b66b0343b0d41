#pragma once
// Re-expressing a world placement relative to a parent, used when an object changes parent
// or goes back into the world. Failures are one Japanese message, with no code; callers wrap
// it in their own error value.
#include <optional>
#include <string>

#include "protocol/world/transform.hpp"
#include "runtime_core/mat4.hpp"
#include "support/result.hpp"

namespace vornakel::runtime_core {

using protocol::Transform;

// The matrix itself when all 16 entries are finite.
Result<Mat4, std::string> finite_mat4(const Mat4& matrix);

// The matrix of a transform: translation × rotation × scale.
Mat4 transform_matrix(const Transform& transform);

// The transform that, composed under `parent`, gives `world`; without a parent, the
// decomposition of `world` itself. A mirrored placement comes out as a negative x scale.
Result<Transform, std::string> transform_relative_to_parent(const std::optional<Mat4>& parent,
                                                            const Mat4& world);

// As above, and refuses a result with a scale component that is not positive (a mirror).
Result<Transform, std::string> transform_relative_to_parent_checked(const std::optional<Mat4>& parent,
                                                                    const Mat4& world);

}  // namespace vornakel::runtime_core
