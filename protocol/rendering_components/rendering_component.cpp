/*
 * Turns a component record into a one-key JSON object and builds the sample components. The
 * variant's index picks the key while the visit writes whichever record is held, so both come from
 * the same value.
 */
#include "protocol/rendering_components/rendering_component.hpp"

namespace vornakel::protocol::rendering_components {
namespace {

const char* component_key(const RenderingComponent& component) {
  // The numbers follow the order of alternatives in RenderingComponent, so reordering that list
  // would mislabel components. Interior (3) and PBR (4) share the default, and an appended
  // alternative would land there too.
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
  return interior_material(InteriorParameters{layout, 2.0, "image.room", "#8090a0"});
}

}  // namespace

InteriorMaterial interior_material(InteriorParameters parameters) {
  InteriorMaterial out;
  // Tag and payload are separate members, so both are set here.
  out.type = InteriorPreset::interior_mapping;
  out.payload = InteriorMapping{std::move(parameters)};
  return out;
}

Json rendering_component_to_json(const RenderingComponent& component) {
  Json out = Json::object();
  out[component_key(component)] = std::visit([](const auto& record) { return codec::write_value(record); }, component);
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
