#pragma once
// The world document a project starts from: a root group, a floor, a spawn point and a light
// in one scene "はじまり".
#include <array>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// The fixed starter document; two calls give equal values.
Json build_starter_world_document();

// Puts a box object under the root into `objects`, replacing one of the same id.
void add_starter_object(Json& document, std::string_view id, std::string_view name, std::string_view kind,
                        const std::array<double, 3>& position, const std::array<double, 3>& size,
                        std::string_view base_color);

}  // namespace vornakel::domain
