#pragma once
// Components that change how an object is drawn: subsurface scattering, a fog box, a rain box
// and a basic-shape surface material. Documents keep components as JSON values; the records
// are declared to write the component schema's examples and to give that schema its fields.
// One component is a JSON object with one key, the component name, holding the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/rendering_components/pbr_material.hpp"

namespace vornakel::protocol::rendering_components {

// "#" and six hexadecimal digits.
struct HexColor : std::string {
  using std::string::string;
  static constexpr std::string_view type_name = "HexColor";
};

struct SubsurfaceMaterial {
  // Order of first appearance in the loaded object, not the glTF material number.
  std::uint8_t index = 0;
  bool enabled = false;
  HexColor color;
  double strength = 0.0;
  double thickness = 0.0;
};
VORNAKEL_RECORD(SubsurfaceMaterial, refuse_unknown_keys,
                VORNAKEL_FIELD(index),
                VORNAKEL_FIELD(enabled),
                VORNAKEL_FIELD(color),
                VORNAKEL_FIELD(strength),
                VORNAKEL_FIELD(thickness))

struct Subsurface {
  std::vector<SubsurfaceMaterial> materials;
};
VORNAKEL_RECORD(Subsurface, refuse_unknown_keys, VORNAKEL_FIELD(materials))

struct VolumetricFog {
  bool enabled = false;
  std::array<double, 3> size{};  // width, height, depth in metres, local space
  HexColor color;
  double density = 0.0;
  double anisotropy = 0.0;
};
VORNAKEL_RECORD(VolumetricFog, refuse_unknown_keys,
                VORNAKEL_FIELD(enabled),
                VORNAKEL_FIELD(size),
                VORNAKEL_FIELD(color),
                VORNAKEL_FIELD(density),
                VORNAKEL_FIELD(anisotropy))

struct Rain {
  double intensity = 0.0;
  std::array<double, 3> size{};
};
VORNAKEL_RECORD(Rain, refuse_unknown_keys,
                VORNAKEL_FIELD(intensity),
                VORNAKEL_FIELD(size))

enum class InteriorLayout { back_wall, atlas_3x2 };
VORNAKEL_UNIT_ENUM(InteriorLayout, "back_wall", "atlas_3x2")

struct InteriorParameters {
  InteriorLayout layout = InteriorLayout::back_wall;
  double depth_m = 0.0;
  std::optional<std::string> texture_asset_id;
  std::optional<HexColor> base_color;
};
VORNAKEL_RECORD(InteriorParameters, ignore_unknown_keys,
                VORNAKEL_FIELD(layout),
                VORNAKEL_FIELD(depth_m),
                VORNAKEL_FIELD(texture_asset_id, defaulted_not_null),
                VORNAKEL_FIELD(base_color, defaulted_not_null))

// The interior material is tagged by its `preset`, of which there is one so far.
enum class InteriorPreset { interior_mapping };

struct InteriorMapping {
  InteriorParameters parameters;
};
VORNAKEL_RECORD_NAMED(InteriorMapping, "InteriorMaterial::InteriorMapping", struct_variant,
                      VORNAKEL_FIELD(parameters))

struct InteriorMaterial : codec::TaggedValue<InteriorPreset, InteriorMapping> {};
VORNAKEL_TAGGED(InteriorMaterial, "preset",
                VORNAKEL_VARIANT("interior_mapping", InteriorMapping))

// An interior mapping material with these parameters.
InteriorMaterial interior_material(InteriorParameters parameters);

using RenderingComponent = std::variant<Subsurface, VolumetricFog, Rain, InteriorMaterial, PbrMaterial>;

// {"<component name>": record}; both material kinds are keyed `material`.
Json rendering_component_to_json(const RenderingComponent& component);

// The eight sample components, in the order the component schema lists them.
std::vector<RenderingComponent> rendering_component_examples();

}  // namespace vornakel::protocol::rendering_components
