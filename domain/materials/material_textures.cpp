/*
 * Refuses a material texture or panorama background whose asset id the catalog records as a
 * non-image, and gives a message for the user. Both checks share one lookup of an id's record,
 * which yields null when there is nothing to find. The material check stops at its first broken
 * rule. The panorama check sorts its input into no panorama, an accepted id or a refusal, and
 * tests the id before the numbers.
 */
#include "domain/materials/material_textures.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "validation/references/asset_references.hpp"


namespace vornakel::domain {
namespace {

constexpr std::array<std::string_view, 9> texture_slots = {
    "base_color_asset_id", "normal_asset_id",    "height_asset_id",
    "roughness_asset_id",  "metalness_asset_id", "ao_asset_id",
    "emissive_asset_id",   "alpha_asset_id",     "environment_asset_id"};

// Null for an id without a record and also for a catalog that is no object, as when the state has
// no sources.
const Json* catalog_record(const Json& catalog, const std::string& id) {
  return catalog.is_object() ? support::json_member(catalog, id) : nullptr;
}

// Both bounds pass, so a rotation of 360 is accepted; a missing value, one that does not read as a
// number and NaN all fail.
bool in_range(const Json* value, double low, double high) {
  const auto number = value ? support::json_number(*value) : std::nullopt;
  return number && *number >= low && *number <= high;
}

}  // namespace

bool asset_value_is_non_image(const Json& catalog, const Json& value) {
  const std::string* id = support::json_string(value);
  return id && validation::asset_entry_has_non_image_kind(catalog_record(catalog, *id));
}

std::optional<std::string> check_material_texture_kinds(const Json& material, const Json& catalog) {
  const Json* parameters = support::json_member(material, "parameters");
  if (!parameters) return std::nullopt;
  const std::string* preset = support::json_string_member(material, "preset");
  // This preset's own slot is tested first; when it passes, the PBR slots below are still tested.
  if (preset && *preset == "interior_mapping") {
    if (const Json* texture = support::json_member(*parameters, "texture_asset_id");
        texture && asset_value_is_non_image(catalog, *texture))
      return "奥行き背景には画像素材を選択してください。";
  }
  if (parameters->is_object()) {
    for (std::string_view slot : texture_slots) {
      const Json* value = support::json_member(*parameters, slot);
      if (value && asset_value_is_non_image(catalog, *value)) return "PBRテクスチャには画像素材を選択してください。";
    }
  }
  return std::nullopt;
}

PanoramaCheck check_panorama_background(const Json& environment, const Json& state) {
  const Json* catalog = support::json_member(state, "_asset_use_sources");
  return check_panorama_background_with_sources(environment, catalog ? *catalog : Json());
}

PanoramaCheck check_panorama_background_with_sources(const Json& environment, const Json& catalog) {
  if (!environment.is_object()) return NoPanorama{};
  const Json* asset = support::json_member(environment, "panorama_asset_id");
  const Json* rotation = support::json_member(environment, "panorama_rotation_deg");
  const Json* intensity = support::json_member(environment, "panorama_intensity");
  if (!asset) {
    // Presence counts, not the value: a rotation of 0 without an image is refused too.
    if (!rotation && !intensity) return NoPanorama{};
    return PanoramaRefusal{"パノラマ背景の向きや明るさを指定するには画像が必要です"};
  }
  const std::string* id = support::json_string(*asset);
  // The length is counted in bytes: 200 pass, 201 are refused.
  if (!id || id->empty() || id->size() > 200) return PanoramaRefusal{"パノラマ背景には有効な画像素材IDを指定してください"};
  if (validation::asset_entry_has_non_image_kind(catalog_record(catalog, *id)))
    return PanoramaRefusal{"パノラマ背景には画像素材を選択してください"};
  if (rotation && !in_range(rotation, -360.0, 360.0))
    return PanoramaRefusal{"パノラマ背景の向きは-360〜360度で指定してください"};
  if (intensity && !in_range(intensity, 0.0, 10.0))
    return PanoramaRefusal{"パノラマ背景の明るさは0以上10以下で指定してください"};
  return PanoramaAsset{*id};
}

}  // namespace vornakel::domain
