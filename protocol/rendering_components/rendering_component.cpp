#include "protocol/rendering_components/rendering_component.hpp"

namespace vornakel::protocol::rendering_components {
namespace {

Json size_value(const std::array<double, 3>& size) { return Json::array({size[0], size[1], size[2]}); }

Json record_value(const Subsurface& s) {
  Json materials = Json::array();
  for (const SubsurfaceMaterial& m : s.materials) {
    Json entry = Json::object();
    entry["index"] = static_cast<std::uint64_t>(m.index);
    entry["enabled"] = m.enabled;
    entry["color"] = m.color;
    entry["strength"] = m.strength;
    entry["thickness"] = m.thickness;
    materials.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["materials"] = std::move(materials);
  return out;
}

Json record_value(const VolumetricFog& f) {
  Json out = Json::object();
  out["enabled"] = f.enabled;
  out["size"] = size_value(f.size);
  out["color"] = f.color;
  out["density"] = f.density;
  out["anisotropy"] = f.anisotropy;
  return out;
}

Json record_value(const Rain& r) {
  Json out = Json::object();
  out["intensity"] = r.intensity;
  out["size"] = size_value(r.size);
  return out;
}

Json record_value(const InteriorMaterial& m) {
  Json parameters = Json::object();
  parameters["layout"] = std::string(interior_layout_name(m.parameters.layout));
  parameters["depth_m"] = m.parameters.depth_m;
  if (m.parameters.texture_asset_id) parameters["texture_asset_id"] = *m.parameters.texture_asset_id;
  if (m.parameters.base_color) parameters["base_color"] = *m.parameters.base_color;
  Json out = Json::object();
  out["preset"] = "interior_mapping";
  out["parameters"] = std::move(parameters);
  return out;
}

Json record_value(const PbrMaterial& m) { return pbr_material_to_json(m); }

const char* component_key(const RenderingComponent& component) {
  switch (component.index()) {
    case 0:
      return "subsurface";
    case 1:
      return "volumetric_fog";
    case 2:
      return "rain";
    default:
      return "material";
  }
}

InteriorMaterial interior_example(InteriorLayout layout) {
  return InteriorMaterial{InteriorParameters{layout, 2.0, "image.room", "#8090a0"}};
}

}  // namespace

std::string_view interior_layout_name(InteriorLayout layout) {
  return layout == InteriorLayout::atlas_3x2 ? "atlas_3x2" : "back_wall";
}

Json rendering_component_to_json(const RenderingComponent& component) {
  Json out = Json::object();
  out[component_key(component)] = std::visit([](const auto& record) { return record_value(record); }, component);
  return out;
}

std::vector<RenderingComponent> rendering_component_examples() {
  return {
      Subsurface{{SubsurfaceMaterial{0, true, "#ffbbaa", 0.4, 0.3}}},
      VolumetricFog{true, {8.0, 3.0, 8.0}, "#bdd5ed", 0.1, 0.25},
      Rain{0.4, {12.0, 6.0, 12.0}},
      interior_example(InteriorLayout::back_wall),
      interior_example(InteriorLayout::atlas_3x2),
      pbr_material_example(PbrAlphaMode::mask),
      pbr_material_example(PbrAlphaMode::blend),
      pbr_material_example(PbrAlphaMode::opaque),
  };
}

}  // namespace vornakel::protocol::rendering_components
