#pragma once
// A scene entry keeps its `environment` among its other keys as a JSON value; only the
// sample environment shown with the scene schemas is built here.
#include "support/json.hpp"

namespace vornakel::protocol::scene_presets {

// A new object on every call: background colour, ambient intensity and a panorama whose
// rotation stays the integer 90.
Json scene_environment_example_value();

}  // namespace vornakel::protocol::scene_presets
