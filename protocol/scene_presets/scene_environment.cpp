/*
 * Fills a fresh JSON object key by key with a sample scene environment, so changing one result
 * leaves later ones alone.
 */
#include "protocol/scene_presets/scene_environment.hpp"

#include <cstdint>

namespace vornakel::protocol::scene_presets {

Json scene_environment_example_value() {
  Json out = Json::object();
  out["background"] = "#15282f";
  out["ambient_intensity"] = 0.75;
  out["panorama_asset_id"] = "image.sky";
  out["panorama_rotation_deg"] = std::uint64_t{90};
  out["panorama_intensity"] = 0.8;
  return out;
}

}  // namespace vornakel::protocol::scene_presets
