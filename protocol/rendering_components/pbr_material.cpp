#include "protocol/rendering_components/pbr_material.hpp"

namespace vornakel::protocol::rendering_components {
namespace {

void put(Json& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

void put(Json& out, const char* key, const std::optional<double>& value) {
  if (value) out[key] = *value;
}

void put(Json& out, const char* key, const std::optional<std::array<double, 2>>& value) {
  if (value) out[key] = Json::array({(*value)[0], (*value)[1]});
}

}  // namespace

std::string_view pbr_alpha_mode_name(PbrAlphaMode mode) {
  switch (mode) {
    case PbrAlphaMode::opaque:
      return "opaque";
    case PbrAlphaMode::mask:
      return "mask";
    case PbrAlphaMode::blend:
      return "blend";
  }
  return "opaque";
}

Json pbr_material_to_json(const PbrMaterial& material) {
  const PbrParameters& p = material.parameters;
  Json parameters = Json::object();
  put(parameters, "base_color_asset_id", p.base_color_asset_id);
  put(parameters, "normal_asset_id", p.normal_asset_id);
  put(parameters, "height_asset_id", p.height_asset_id);
  put(parameters, "height_scale", p.height_scale);
  put(parameters, "parallax_scale", p.parallax_scale);
  put(parameters, "roughness_asset_id", p.roughness_asset_id);
  put(parameters, "roughness", p.roughness);
  put(parameters, "metalness_asset_id", p.metalness_asset_id);
  put(parameters, "metalness", p.metalness);
  put(parameters, "environment_asset_id", p.environment_asset_id);
  put(parameters, "environment_intensity", p.environment_intensity);
  put(parameters, "environment_rotation_deg", p.environment_rotation_deg);
  put(parameters, "ao_asset_id", p.ao_asset_id);
  put(parameters, "emissive_asset_id", p.emissive_asset_id);
  put(parameters, "alpha_asset_id", p.alpha_asset_id);
  if (p.alpha_mode) parameters["alpha_mode"] = std::string(pbr_alpha_mode_name(*p.alpha_mode));
  put(parameters, "alpha_cutoff", p.alpha_cutoff);
  put(parameters, "opacity", p.opacity);
  if (p.uv_transform) {
    Json uv = Json::object();
    put(uv, "repeat", p.uv_transform->repeat);
    put(uv, "offset", p.uv_transform->offset);
    put(uv, "rotation_deg", p.uv_transform->rotation_deg);
    parameters["uv_transform"] = std::move(uv);
  }
  Json out = Json::object();
  put(out, "preset", material.preset);
  out["parameters"] = std::move(parameters);
  return out;
}

PbrMaterial pbr_material_example(PbrAlphaMode mode) {
  PbrMaterial m;
  m.preset = "pbr";
  PbrParameters& p = m.parameters;
  p.base_color_asset_id = "image.base_color";
  p.alpha_mode = mode;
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
