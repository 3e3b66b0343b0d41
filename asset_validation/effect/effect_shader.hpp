#pragma once
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// A screen effect's fragment shader holds only `vec4 vornakelEffect(vec2 uv)` and its helpers;
// the player adds main, the uniforms, the precision line and any preprocessor lines, so the
// file must not bring its own. The shader is not compiled here.
Result<void, CodeMessageError> validate_effect_shader(std::string_view source);

}  // namespace vornakel::asset_validation
