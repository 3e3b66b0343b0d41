/*
 * Runs tables of JSON text through the asset checks for material texture slots and for panorama
 * backgrounds, all against one small catalog of asset kinds. Each row is parsed, given to the
 * checker and compared with the refusal or acceptance it should bring. The panorama rows pass
 * through two entry points, one handed the catalog directly and one handed a state that carries it
 * under "_asset_use_sources", and both must give the same result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/materials/material_textures.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

// Text that does not parse marks a failure showing that text, then goes on as a default Json, so
// one mistyped row does not stop the rows after it.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// "unknown" is left out on purpose: an id missing here is accepted, while "nokind" and "badkind"
// are listed without a text kind and are refused.
const Json catalog = parse(R"({
  "img": {"kind": "image"}, "tex": {"kind": "texture"}, "chr": {"kind": "character_image"},
  "snd": {"kind": "audio"}, "mdl": {"kind": "model"}, "nokind": {}, "badkind": {"kind": 3}
})");

constexpr const char* pbr_message = "PBRテクスチャには画像素材を選択してください。";
constexpr const char* interior_message = "奥行き背景には画像素材を選択してください。";

TEST(MaterialTextures, SlotKinds) {
  struct Case {
    const char* material;
    const char* message;  // nullptr: accepted
  };
  // The asset id slots looked at depend on the preset. "texture_asset_id" holding audio is refused
  // under interior_mapping but passes under pbr. Where both interior slots are wrong, the interior
  // message wins over the PBR one. An id that is no text (the array) and parameters that are no
  // object count as nothing to check.
  const std::vector<Case> cases = {
      {R"({"preset":"pbr","parameters":{"base_color_asset_id":"snd"}})", pbr_message},
      {R"({"preset":"pbr","parameters":{"base_color_asset_id":"unknown"}})", nullptr},
      {R"({"preset":"pbr","parameters":{"base_color_asset_id":"chr","normal_asset_id":"tex"}})", nullptr},
      {R"({"preset":"pbr","parameters":{"environment_asset_id":"nokind"}})", pbr_message},
      {R"({"preset":"pbr","parameters":{"alpha_asset_id":"badkind"}})", pbr_message},
      {R"({"preset":"pbr","parameters":{"base_color_asset_id":["snd"]}})", nullptr},
      {R"({"preset":"toon","parameters":{"ao_asset_id":"mdl"}})", pbr_message},
      {R"({"preset":"interior_mapping","parameters":{"texture_asset_id":"img","normal_asset_id":"mdl"}})",
       pbr_message},
      {R"({"preset":"interior_mapping","parameters":{"texture_asset_id":"snd","normal_asset_id":"mdl"}})",
       interior_message},
      {R"({"preset":"pbr","parameters":{"texture_asset_id":"snd"}})", nullptr},
      {R"({"preset":"pbr"})", nullptr},
      {R"({"preset":"interior_mapping","parameters":"snd"})", nullptr},
      {R"("snd")", nullptr},
  };
  for (const auto& c : cases) {
    const auto message = check_material_texture_kinds(parse(c.material), catalog);
    if (c.message)
      EXPECT_EQ(message.value_or("none"), c.message) << c.material;
    else
      EXPECT_FALSE(message.has_value()) << c.material;
  }
  // Without a catalog every id is left to the source check.
  EXPECT_FALSE(check_material_texture_kinds(parse(R"({"parameters":{"base_color_asset_id":"snd"}})"), Json()));
}

TEST(MaterialTextures, PanoramaBackground) {
  // These sit on either side of the id length limit: 200 characters pass, 201 are refused. Neither
  // is in the catalog, so the accepted one also shows that length is judged without the asset
  // being known.
  const std::string id200(200, 'a');
  const std::string id201(201, 'a');
  struct Case {
    std::string environment;
    PanoramaCheck result;
  };
  const auto refused = [](const char* message) { return PanoramaCheck{PanoramaRefusal{message}}; };
  const char* needs_image = "パノラマ背景の向きや明るさを指定するには画像が必要です";
  const char* bad_id = "パノラマ背景には有効な画像素材IDを指定してください";
  const char* not_image = "パノラマ背景には画像素材を選択してください";
  const char* bad_rotation = "パノラマ背景の向きは-360〜360度で指定してください";
  const char* bad_intensity = "パノラマ背景の明るさは0以上10以下で指定してください";
  // The rows fix the order of the checks. A rotation or intensity key without an asset id is
  // refused even when its value is null. Audio with a rotation of 400 gets the kind message, so
  // the kind is judged before the range. Both ranges include their ends: -360 and 360, 0 and 10
  // pass, while -360.5, -0.1 and 10.01 do not.
  const std::vector<Case> cases = {
      {R"("img")", NoPanorama{}},
      {R"({"background":"#000"})", NoPanorama{}},
      {R"({"panorama_intensity":1})", refused(needs_image)},
      {R"({"panorama_rotation_deg":null})", refused(needs_image)},
      {R"({"panorama_asset_id":""})", refused(bad_id)},
      {R"({"panorama_asset_id":7})", refused(bad_id)},
      {R"({"panorama_asset_id":null})", refused(bad_id)},
      {"{\"panorama_asset_id\":\"" + id201 + "\"}", refused(bad_id)},
      {"{\"panorama_asset_id\":\"" + id200 + "\"}", PanoramaAsset{id200}},
      {R"({"panorama_asset_id":"snd","panorama_rotation_deg":400})", refused(not_image)},
      {R"({"panorama_asset_id":"unknown"})", PanoramaAsset{"unknown"}},
      {R"({"panorama_asset_id":"tex","panorama_rotation_deg":-360,"panorama_intensity":0})", PanoramaAsset{"tex"}},
      {R"({"panorama_asset_id":"img","panorama_rotation_deg":360,"panorama_intensity":10})", PanoramaAsset{"img"}},
      {R"({"panorama_asset_id":"img","panorama_rotation_deg":-360.5})", refused(bad_rotation)},
      {R"({"panorama_asset_id":"img","panorama_rotation_deg":null})", refused(bad_rotation)},
      {R"({"panorama_asset_id":"img","panorama_rotation_deg":"0"})", refused(bad_rotation)},
      {R"({"panorama_asset_id":"img","panorama_intensity":-0.1})", refused(bad_intensity)},
      {R"({"panorama_asset_id":"img","panorama_intensity":10.01})", refused(bad_intensity)},
      {R"({"panorama_asset_id":"img","panorama_intensity":null})", refused(bad_intensity)},
  };
  const Json state = {{"_asset_use_sources", catalog}};
  for (const auto& c : cases) {
    EXPECT_TRUE(check_panorama_background_with_sources(parse(c.environment), catalog) == c.result) << c.environment;
    EXPECT_TRUE(check_panorama_background(parse(c.environment), state) == c.result) << c.environment;
  }
  // A state without a catalog lets any id of valid length through.
  EXPECT_TRUE(check_panorama_background(parse(R"({"panorama_asset_id":"snd"})"), Json::object()) ==
              PanoramaCheck{PanoramaAsset{"snd"}});
}

}  // namespace
}  // namespace vornakel::domain
