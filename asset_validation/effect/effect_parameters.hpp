#pragma once
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// "u_" followed by ASCII letters, digits and "_", 3..64 bytes: the names a shader reads its
// parameters and textures under.
bool is_effect_uniform_name(std::string_view name);

// The value must be an object whose keys are all among `allowed` (byte for byte).
Result<void, CodeMessageError> check_allowed_keys(const Json& value,
                                                  std::initializer_list<std::string_view> allowed);

// Checks the manifest's `parameters` and returns a copy of it exactly as written (an empty object
// when absent). `texture_names` are the shader's texture names, which parameters may not reuse.
Result<Json, CodeMessageError> validate_effect_parameters(const Json& manifest,
                                                          const std::set<std::string>& texture_names);

}  // namespace vornakel::asset_validation
