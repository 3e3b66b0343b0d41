/*
 * Compares rendering component records, once written as JSON, with literal expected texts, and
 * reads them back through the same codec. The examples come from rendering_component_examples and
 * pass through rendering_component_to_json for the wrapped form or codec::write_value for the bare
 * record. A last test looks at the scene environment example, where the type of one number matters
 * as well as its value.
 */
#include <gtest/gtest.h>

#include "protocol/rendering_components/rendering_component.hpp"
#include "protocol/scene_presets/scene_environment.hpp"
#include "support/json.hpp"

namespace vornakel::protocol::rendering_components {
namespace {

// A failure is reported at the line of this check, not at the caller's, so a caller that loops
// adds a SCOPED_TRACE with its index.
void expect_json(const Json& actual, const char* expected) {
  EXPECT_TRUE(support::json_equal(actual, Json::parse(expected))) << actual.dump();
}

TEST(RenderingComponentWriter, WritesTheEightExamples) {
  // Matched to the examples by position, so the order here has to follow
  // rendering_component_examples.
  const char* expected[] = {
      R"({"subsurface": {"materials": [{"index": 0, "enabled": true, "color": "#ffbbaa", "strength": 0.4, "thickness": 0.3}]}})",
      R"({"volumetric_fog": {"enabled": true, "size": [8.0, 3.0, 8.0], "color": "#bdd5ed", "density": 0.1, "anisotropy": 0.25}})",
      R"({"rain": {"intensity": 0.4, "size": [12.0, 6.0, 12.0]}})",
      R"({"material": {"preset": "interior_mapping", "parameters": {"layout": "back_wall", "depth_m": 2.0,
          "texture_asset_id": "image.room", "base_color": "#8090a0"}}})",
      R"({"material": {"preset": "interior_mapping", "parameters": {"layout": "atlas_3x2", "depth_m": 2.0,
          "texture_asset_id": "image.room", "base_color": "#8090a0"}}})",
      R"({"material": {"preset": "pbr", "parameters": {"base_color_asset_id": "image.base_color",
          "normal_asset_id": "image.normal", "height_asset_id": "image.height", "height_scale": 0.4,
          "roughness_asset_id": "image.roughness", "metalness_asset_id": "image.metalness",
          "environment_asset_id": "image.environment", "ao_asset_id": "image.ao", "emissive_asset_id": "image.emissive",
          "alpha_asset_id": "image.alpha", "alpha_mode": "mask", "alpha_cutoff": 0.5,
          "uv_transform": {"repeat": [4.0, 2.0], "offset": [0.25, -0.125], "rotation_deg": 30.0}}}})",
      R"({"material": {"preset": "pbr", "parameters": {"base_color_asset_id": "image.base_color",
          "alpha_asset_id": "image.alpha", "alpha_mode": "blend", "opacity": 0.65}}})",
      R"({"material": {"preset": "pbr", "parameters": {"base_color_asset_id": "image.base_color",
          "height_asset_id": "image.height", "parallax_scale": 0.02, "roughness": 0.2, "metalness": 0.9,
          "environment_asset_id": "image.environment", "environment_intensity": 1.2,
          "environment_rotation_deg": 90.0, "alpha_mode": "opaque"}}})",
  };
  const auto examples = rendering_component_examples();
  // Stops before the loop, which indexes `expected` by the number of examples and would run past
  // its end if there were more examples than texts.
  ASSERT_EQ(examples.size(), std::size(expected));
  for (std::size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(i);
    expect_json(rendering_component_to_json(examples[i]), expected[i]);
  }
}

TEST(RenderingComponentWriter, LeavesAbsentFieldsOut) {
  expect_json(rendering_component_to_json(interior_material(InteriorParameters{InteriorLayout::back_wall, 0.5, {}, {}})),
              R"({"material": {"preset": "interior_mapping", "parameters": {"layout": "back_wall", "depth_m": 0.5}}})");
  // A default material writes no `preset`, but its `parameters` stay as an empty map.
  expect_json(rendering_component_to_json(PbrMaterial{}), R"({"material": {"parameters": {}}})");
  PbrMaterial uv_only;
  uv_only.parameters.uv_transform = PbrUvTransform{{}, {}, -15.0};
  // write_value gives the bare record, without the `material` key that rendering_component_to_json
  // puts around it.
  expect_json(codec::write_value(uv_only), R"({"parameters": {"uv_transform": {"rotation_deg": -15.0}}})");
  // An empty list is a value and not an absent field, so it is written as `[]`.
  expect_json(rendering_component_to_json(Subsurface{}), R"({"subsurface": {"materials": []}})");
}

// The records are read by the same tables that write them: every example comes back as it
// was written, and the byte and pair kinds refuse what does not fit them.
TEST(RenderingComponentWriter, ReadsBackWhatItWrites) {
  for (const RenderingComponent& component : rendering_component_examples()) {
    const Json written = std::visit([](const auto& record) { return codec::write_value(record); }, component);
    SCOPED_TRACE(written.dump());
    const Json again = std::visit(
        [&](const auto& record) {
          // `record` is a const reference here, and decay_t strips that to give read_value the
          // plain record type held by the variant.
          auto read = codec::read_value<std::decay_t<decltype(record)>>(written);
          // ASSERT_TRUE cannot be used in a lambda that returns a value; a failed read gives an
          // empty Json instead, which the comparison below then reports as well.
          EXPECT_TRUE(read) << read.error().message;
          return read ? codec::write_value(*read) : Json();
        },
        component);
    EXPECT_TRUE(support::json_equal(again, written)) << again.dump();
  }
  // 256 is one more than the largest u8, 255. The second text is complete apart from the extra
  // `x`: this record refuses unknown keys, where a transform in a world document ignores them.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"index": 256, "enabled": true, "color": "#000000", "strength": 0, "thickness": 0})",
       "invalid value: integer `256`, expected u8"},
      {R"({"index": 1, "enabled": true, "color": "#000000", "strength": 0, "thickness": 0, "x": 1})",
       "unknown field `x`, expected one of `index`, `enabled`, `color`, `strength`, `thickness`"},
  };
  for (const auto& [text, message] : refusals) {
    auto read = codec::read_value<SubsurfaceMaterial>(Json::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message);
  }
  auto short_pair = codec::read_value<PbrUvTransform>(Json::parse(R"({"repeat": [1.0]})"));
  ASSERT_FALSE(short_pair);
  EXPECT_EQ(short_pair.error().message, "invalid length 1, expected an array of length 2");
}

TEST(SceneEnvironmentExample, KeepsRotationAnInteger) {
  const Json example = scene_presets::scene_environment_example_value();
  expect_json(example, R"({"background": "#15282f", "ambient_intensity": 0.75, "panorama_asset_id": "image.sky",
                           "panorama_rotation_deg": 90, "panorama_intensity": 0.8})");
  // Asks for the stored type directly: 90 must be held as an unsigned integer, not as 90.0.
  EXPECT_TRUE(support::json_member(example, "panorama_rotation_deg")->is_number_unsigned());
}

}  // namespace
}  // namespace vornakel::protocol::rendering_components
