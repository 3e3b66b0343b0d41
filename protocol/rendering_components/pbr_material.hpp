#pragma once
// The physically based surface material of a basic-shape mesh. Documents keep it as a JSON
// value inside the object's components; the records are declared to write the schema's
// examples and to give the component schema its fields.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol::rendering_components {

enum class PbrAlphaMode { opaque, mask, blend };
VORNAKEL_UNIT_ENUM(PbrAlphaMode, "opaque", "mask", "blend")

// Shared by the eight images other than the environment reflection.
struct PbrUvTransform {
  std::optional<std::array<double, 2>> repeat;
  std::optional<std::array<double, 2>> offset;
  std::optional<double> rotation_deg;
};
VORNAKEL_RECORD(PbrUvTransform, refuse_unknown_keys,
                VORNAKEL_FIELD(repeat, defaulted_not_null),
                VORNAKEL_FIELD(offset, defaulted_not_null),
                VORNAKEL_FIELD(rotation_deg, defaulted_not_null))

// The id of a registered image asset (at most 200 bytes by the document rules).
struct ImageAssetId : std::string {
  using std::string::string;
  static constexpr std::string_view type_name = "ImageAssetId";
};

// Every field may be left out; none may be null.
struct PbrParameters {
  std::optional<ImageAssetId> base_color_asset_id;
  std::optional<ImageAssetId> normal_asset_id;
  std::optional<ImageAssetId> height_asset_id;
  std::optional<double> height_scale;
  std::optional<double> parallax_scale;
  std::optional<ImageAssetId> roughness_asset_id;
  std::optional<double> roughness;
  std::optional<ImageAssetId> metalness_asset_id;
  std::optional<double> metalness;
  std::optional<ImageAssetId> environment_asset_id;
  std::optional<double> environment_intensity;
  std::optional<double> environment_rotation_deg;
  std::optional<ImageAssetId> ao_asset_id;
  std::optional<ImageAssetId> emissive_asset_id;
  std::optional<ImageAssetId> alpha_asset_id;
  std::optional<PbrAlphaMode> alpha_mode;
  std::optional<double> alpha_cutoff;
  std::optional<double> opacity;
  std::optional<PbrUvTransform> uv_transform;
};
VORNAKEL_RECORD(PbrParameters, ignore_unknown_keys,
                VORNAKEL_FIELD(base_color_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(normal_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(height_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(height_scale, defaulted_not_null),
                VORNAKEL_FIELD(parallax_scale, defaulted_not_null),
                VORNAKEL_FIELD(roughness_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(roughness, defaulted_not_null),
                VORNAKEL_FIELD(metalness_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(metalness, defaulted_not_null),
                VORNAKEL_FIELD(environment_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(environment_intensity, defaulted_not_null),
                VORNAKEL_FIELD(environment_rotation_deg, defaulted_not_null),
                VORNAKEL_FIELD(ao_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(emissive_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(alpha_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(alpha_mode, defaulted_not_null),
                VORNAKEL_FIELD(alpha_cutoff, defaulted_not_null),
                VORNAKEL_FIELD(opacity, defaulted_not_null),
                VORNAKEL_FIELD(uv_transform, defaulted_not_null))

// An absent `preset` also means PBR.
struct PbrMaterial {
  std::optional<std::string> preset;
  PbrParameters parameters;
};
VORNAKEL_RECORD(PbrMaterial, ignore_unknown_keys,
                VORNAKEL_FIELD(parameters),
                VORNAKEL_FIELD(preset, defaulted_not_null))

// The sample material of each alpha mode shown with the component schema.
PbrMaterial pbr_material_example(PbrAlphaMode mode);

}  // namespace vornakel::protocol::rendering_components
