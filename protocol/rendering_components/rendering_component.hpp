#pragma once
// Components that change how an object is drawn: subsurface scattering, a fog box, a rain box
// and a basic-shape surface material. Documents keep components as JSON values; these records
// are written only (the component schema's examples). One component is a JSON object with
// one key, the component name, holding the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/rendering_components/pbr_material.hpp"
#include "support/json.hpp"

namespace vornakel::protocol::rendering_components {

// "#" and six hexadecimal digits.
using HexColor = std::string;

struct SubsurfaceMaterial {
  // Order of first appearance in the loaded object, not the glTF material number.
  std::uint8_t index = 0;
  bool enabled = false;
  HexColor color;
  double strength = 0.0;
  double thickness = 0.0;
};

struct Subsurface {
  std::vector<SubsurfaceMaterial> materials;
};

struct VolumetricFog {
  bool enabled = false;
  std::array<double, 3> size{};  // width, height, depth in metres, local space
  HexColor color;
  double density = 0.0;
  double anisotropy = 0.0;
};

struct Rain {
  double intensity = 0.0;
  std::array<double, 3> size{};
};

enum class InteriorLayout { back_wall, atlas_3x2 };

struct InteriorParameters {
  InteriorLayout layout = InteriorLayout::back_wall;
  double depth_m = 0.0;
  std::optional<std::string> texture_asset_id;
  std::optional<HexColor> base_color;
};

// Written with `preset` "interior_mapping".
struct InteriorMaterial {
  InteriorParameters parameters;
};

using RenderingComponent = std::variant<Subsurface, VolumetricFog, Rain, InteriorMaterial, PbrMaterial>;

std::string_view interior_layout_name(InteriorLayout layout);

// {"<component name>": record}; both material kinds are keyed `material`.
Json rendering_component_to_json(const RenderingComponent& component);

// The eight sample components, in the order the component schema lists them.
std::vector<RenderingComponent> rendering_component_examples();

}  // namespace vornakel::protocol::rendering_components
