#pragma once
// One walk up an object's effective parent chain giving its world matrix and that of an ancestor
// it passes, as object_world_matrix gives each.
#include <optional>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct WorldMatrixThrough {
  runtime_core::Mat4 world;
  // The ancestor's own world matrix, when the chain passes it (the object itself counts).
  std::optional<runtime_core::Mat4> ancestor;
};

// object_world_matrix(state, object_id), its errors included, with object_world_matrix(state,
// ancestor_id) worked out on the way when the chain passes that id: the same products in the
// same order, so the same numbers.
DomainResult<WorldMatrixThrough> object_world_matrix_through(const Json& state, std::string_view object_id,
                                                             std::string_view ancestor_id);

}  // namespace vornakel::domain
