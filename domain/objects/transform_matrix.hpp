#pragma once
// The local matrix of one stored transform ({"position", "rotation", "scale"}).
#include "domain/session/domain_error.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Scale, then rotation, then translation; INVALID_TRANSFORM with the transform rule's message
// when the rule refuses the value. Each member is looked up and read once.
DomainResult<runtime_core::Mat4> transform_local_matrix(const Json& transform);

}  // namespace vornakel::domain
