#pragma once
// Image slots of materials and the panorama background of a scene, checked against the
// session's asset use catalog: an id that the catalog records as something other than an
// image is refused; an id without a record is left to the source check.
#include <optional>
#include <string>
#include <variant>

#include "support/json.hpp"

namespace vornakel::domain {

// The catalog's record of a string value is a recorded non-image.
bool asset_value_is_non_image(const Json& catalog, const Json& value);

// No message, or the message of the first broken image rule of a material value.
std::optional<std::string> check_material_texture_kinds(const Json& material, const Json& catalog);

struct NoPanorama {
  friend bool operator==(const NoPanorama&, const NoPanorama&) = default;
};
struct PanoramaAsset {
  std::string asset_id;
  friend bool operator==(const PanoramaAsset&, const PanoramaAsset&) = default;
};
struct PanoramaRefusal {
  std::string message;
  friend bool operator==(const PanoramaRefusal&, const PanoramaRefusal&) = default;
};
using PanoramaCheck = std::variant<NoPanorama, PanoramaAsset, PanoramaRefusal>;

// The catalog is the state's `_asset_use_sources`.
PanoramaCheck check_panorama_background(const Json& environment, const Json& state);
PanoramaCheck check_panorama_background_with_sources(const Json& environment, const Json& catalog);

}  // namespace vornakel::domain
