/*
 * Builds one sample material per alpha mode from a record whose parameters all start absent.
 * Between them the three samples set every parameter at least once, so removing an assignment can
 * leave a field without an example.
 */
#include "protocol/rendering_components/pbr_material.hpp"

namespace vornakel::protocol::rendering_components {

PbrMaterial pbr_material_example(PbrAlphaMode mode) {
  PbrMaterial m;
  m.preset = "pbr";
  PbrParameters& p = m.parameters;
  p.base_color_asset_id = "image.base_color";
  p.alpha_mode = mode;
  // There is no default, so a mode added to the enum would return just the preset, base colour and
  // mode.
  switch (mode) {
    case PbrAlphaMode::opaque:
      p.height_asset_id = "image.height";
      p.parallax_scale = 0.02;
      p.roughness = 0.2;
      p.metalness = 0.9;
      p.environment_asset_id = "image.environment";
      p.environment_intensity = 1.2;
      p.environment_rotation_deg = 90.0;
      break;
    case PbrAlphaMode::mask:
      p.normal_asset_id = "image.normal";
      p.height_asset_id = "image.height";
      p.height_scale = 0.4;
      p.roughness_asset_id = "image.roughness";
      p.metalness_asset_id = "image.metalness";
      p.environment_asset_id = "image.environment";
      p.ao_asset_id = "image.ao";
      p.emissive_asset_id = "image.emissive";
      p.alpha_asset_id = "image.alpha";
      p.alpha_cutoff = 0.5;
      // Positional: repeat, offset, then rotation in degrees.
      p.uv_transform = PbrUvTransform{std::array{4.0, 2.0}, std::array{0.25, -0.125}, 30.0};
      break;
    case PbrAlphaMode::blend:
      p.alpha_asset_id = "image.alpha";
      p.opacity = 0.65;
      break;
  }
  return m;
}

}  // namespace vornakel::protocol::rendering_components
