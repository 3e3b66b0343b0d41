#pragma once
// The physically based surface material of a basic-shape mesh. Documents keep it as a JSON
// value inside the object's components; these records exist to be written (schema examples)
// and are never read back.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::protocol::rendering_components {

enum class PbrAlphaMode { opaque, mask, blend };

std::string_view pbr_alpha_mode_name(PbrAlphaMode mode);

// Shared by the eight images other than the environment reflection.
struct PbrUvTransform {
  std::optional<std::array<double, 2>> repeat;
  std::optional<std::array<double, 2>> offset;
  std::optional<double> rotation_deg;
};

// Image fields hold asset ids (at most 200 bytes by the document rules).
struct PbrParameters {
  std::optional<std::string> base_color_asset_id;
  std::optional<std::string> normal_asset_id;
  std::optional<std::string> height_asset_id;
  std::optional<double> height_scale;
  std::optional<double> parallax_scale;
  std::optional<std::string> roughness_asset_id;
  std::optional<double> roughness;
  std::optional<std::string> metalness_asset_id;
  std::optional<double> metalness;
  std::optional<std::string> environment_asset_id;
  std::optional<double> environment_intensity;
  std::optional<double> environment_rotation_deg;
  std::optional<std::string> ao_asset_id;
  std::optional<std::string> emissive_asset_id;
  std::optional<std::string> alpha_asset_id;
  std::optional<PbrAlphaMode> alpha_mode;
  std::optional<double> alpha_cutoff;
  std::optional<double> opacity;
  std::optional<PbrUvTransform> uv_transform;
};

// An absent `preset` also means PBR.
struct PbrMaterial {
  std::optional<std::string> preset;
  PbrParameters parameters;
};

// Absent fields are left out; empty parameters are written as an empty object.
Json pbr_material_to_json(const PbrMaterial& material);

// The sample material of each alpha mode shown with the component schema.
PbrMaterial pbr_material_example(PbrAlphaMode mode);

}  // namespace vornakel::protocol::rendering_components
