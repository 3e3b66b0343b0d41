/*
 * Tests the rules for surface materials and effects: PBR textures, panorama backgrounds, interior
 * mapping, and subsurface, fog and rain settings. Rows hold JSON text that is parsed, passed to
 * one rule and matched to one message, so a row that breaks several rules also fixes which check
 * comes first. Many limits are tested on both sides, as with 10 passing and 10.5 failing.
 * `validate_scattering` judges the settings themselves and `check_scattering_placement` the kind
 * of object that carries them, and the two are tested apart.
 */
#include "validation/materials/interior_mapping.hpp"
#include "validation/materials/pbr_material_rules.hpp"
#include "validation/materials/scattering.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::expect_rule;
using testing_support::json;

struct Case {
  // Borrowed text: a string built at run time must outlive the table that points into it.
  const char* value;
  const char* message;  // "" passes
};

// Parameters of a material on a mesh with a sphere primitive and no model.
TEST(PbrMaterial, ParametersOnABasicMesh) {
  // Some ranges apply only once a texture feature is in use: roughness 1.5 passes alone but fails
  // beside `environment_asset_id`, and opacity 5 passes alone but fails with `alpha_mode` blend.
  // Strengths depend on their image, so `height_scale` 0 without a height map fails although 0 is
  // in range. A null height map or an empty base colour id is an error, not the same as leaving it
  // out. An alpha map with no mode is refused like one with `opaque`, and the mode names are
  // case-sensitive.
  const Case cases[] = {
      {R"({"height_asset_id":"h","height_scale":10})", ""},
      {R"({"height_asset_id":"h","height_scale":10.5})", "高さマップの凹凸の強さは0以上10以下で指定してください"},
      {R"({"height_scale":0})", "凹凸の強さを指定するには高さマップが必要です"},
      {R"({"height_asset_id":null,"height_scale":1})", "PBRテクスチャには有効な画像素材IDを指定してください"},
      {R"({"height_asset_id":"h","parallax_scale":0.1})", ""},
      {R"({"height_asset_id":"h","parallax_scale":0.11})", "高さマップの視差の深さは0以上0.1以下で指定してください"},
      {R"({"parallax_scale":0})", "視差の深さを指定するには高さマップが必要です"},
      {R"({"environment_asset_id":"e","environment_rotation_deg":-360})", ""},
      {R"({"environment_asset_id":"e","environment_rotation_deg":360.5})",
       "反射の向き（度）は-360以上360以下で指定してください"},
      {R"({"environment_asset_id":"e","environment_intensity":11})", "反射の強さは0以上10以下で指定してください"},
      {R"({"roughness":1.5})", ""},
      {R"({"environment_asset_id":"e","roughness":1.5})", "粗さは0以上1以下で指定してください"},
      {R"({"environment_asset_id":"e","metalness":-0.1})", "金属度は0以上1以下で指定してください"},
      {R"({"environment_intensity":1})", "反射の強さや向きを指定するには環境反射の画像が必要です"},
      {R"({"opacity":5})", ""},
      {R"({"opacity":5,"alpha_mode":"blend"})", "PBRの不透明度は0以上1以下で指定してください"},
      {R"({"alpha_mode":"Blend"})", "PBRの透過方式にはopaque、mask、blendのいずれかを指定してください"},
      {R"({"alpha_asset_id":"a","alpha_mode":"opaque"})",
       "透明度マップには切り抜き（mask）または半透明（blend）を指定してください"},
      {R"({"alpha_asset_id":"a"})", "透明度マップには切り抜き（mask）または半透明（blend）を指定してください"},
      {R"({"alpha_mode":"mask","alpha_cutoff":0})", "切り抜きのしきい値はmaskでのみ、0より大きく1以下で指定してください"},
      {R"({"alpha_mode":"mask","alpha_cutoff":1})", ""},
      {R"({"alpha_mode":"blend","alpha_cutoff":0.5})", "切り抜きのしきい値はmaskでのみ、0より大きく1以下で指定してください"},
      {R"({"base_color_asset_id":""})", "PBRテクスチャには有効な画像素材IDを指定してください"},
      // UV transform: members in key order, the first bad one decides.
      {R"({"uv_transform":{"repeat":[0.01,1024]}})", ""},
      {R"({"uv_transform":{"repeat":[0,1]}})", "UVの繰り返しは0.01〜1024の数値2つで指定してください"},
      {R"({"uv_transform":{"repeat":[1]}})", "UVの繰り返しは0.01〜1024の数値2つで指定してください"},
      {R"({"uv_transform":{"repeat":[0,1],"scale":2}})", "UVの繰り返しは0.01〜1024の数値2つで指定してください"},
      {R"({"uv_transform":{"repeat":[0,1],"a":2}})", "UV変換に指定できる項目はrepeat、offset、rotation_degです"},
      {R"({"uv_transform":{"rotation_deg":361,"offset":[2000,0]}})", "UVのオフセットは-1024〜1024の数値2つで指定してください"},
      {R"({"uv_transform":{"offset":[-1024,1024],"rotation_deg":361}})", "UVの回転角度は-360〜360度で指定してください"},
      {R"({"uv_transform":[]})", "PBRのUV変換はオブジェクトで指定してください"},
  };
  // A valid surface, held fixed so that a failure comes from the parameters.
  const Json components = json(R"({"geometry":{"primitive":"sphere"}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Json material = json(std::string(R"({"parameters":)") + c.value + "}");
    expect_rule(validate_pbr_material(Json("mesh"), components, material), c.message);
  }
}

TEST(PbrMaterial, SurfaceAndPreset) {
  struct SurfaceCase {
    const char* kind;
    const char* components;
    const char* material;
    const char* message;
  };
  constexpr const char* surface = "PBRテクスチャはモデル素材を使用していない基本形状のmeshに設定してください";
  // `toon` on a group reports the preset, and a lone `height_scale` on a group reports the missing
  // map, so both checks come before the surface check. The form may be given as `shape` when
  // `primitive` is absent. Null components on a mesh pass, whereas a geometry given as text, or an
  // asset id in the model or geometry, is refused. Parameters given as text pass without a
  // message.
  const SurfaceCase cases[] = {
      {"mesh", R"({"geometry":{"primitive":"sphere"}})", R"({"parameters":{"base_color_asset_id":"b"}})", ""},
      {"group", R"({"geometry":{"primitive":"sphere"}})", R"({"parameters":{"base_color_asset_id":"b"}})", surface},
      {"mesh", R"({"geometry":{"shape":"cylinder"}})", R"({"parameters":{"base_color_asset_id":"b"}})", ""},
      {"mesh", R"({"geometry":{"primitive":null,"shape":"star"}})", R"({"parameters":{"base_color_asset_id":"b"}})", surface},
      {"mesh", R"({"geometry":{"asset_id":"m"}})", R"({"parameters":{"base_color_asset_id":"b"}})", surface},
      {"mesh", R"({"model":{"asset_id":"m"}})", R"({"parameters":{"base_color_asset_id":"b"}})", surface},
      {"mesh", R"({"geometry":"box"})", R"({"parameters":{"base_color_asset_id":"b"}})", surface},
      {"mesh", "null", R"({"preset":"pbr","parameters":{"base_color_asset_id":"b"}})", ""},
      {"group", "null", R"({"preset":"toon","parameters":{"base_color_asset_id":"b"}})",
       "PBRテクスチャにはpbrマテリアルを使用してください"},
      // An empty UV transform still makes the texture rules apply.
      {"group", "null", R"({"parameters":{"uv_transform":{}}})", surface},
      {"group", "null", R"({"parameters":{"height_scale":1}})", "凹凸の強さを指定するには高さマップが必要です"},
      {"group", "null", R"({"parameters":"x"})", ""},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + c.components + c.material);
    expect_rule(validate_pbr_material(Json(c.kind), json(c.components), json(c.material)), c.message);
  }
}

TEST(PanoramaBackground, NeedsItsImage) {
  // The two ids sit on either side of the limit of 200 characters. They are named variables
  // because the table keeps bare pointers from `c_str()`, which would dangle if the strings were
  // temporaries.
  const std::string id200 = R"({"panorama_asset_id":")" + std::string(200, 'p') + R"("})";
  const std::string id201 = R"({"panorama_asset_id":")" + std::string(201, 'p') + R"("})";
  // Null and an empty object mean no panorama and pass; intensity 1 alone fails, since there is no
  // image to apply it to. Rotation must be a number, so 90 written as text fails.
  const Case cases[] = {
      {"null", ""},
      {"{}", ""},
      {R"({"panorama_intensity":1})", "パノラマ背景の向きや明るさを指定するには画像が必要です"},
      {id200.c_str(), ""},
      {id201.c_str(), "パノラマ背景には有効な画像素材IDを指定してください"},
      {R"({"panorama_asset_id":"p","panorama_intensity":10,"panorama_rotation_deg":-360})", ""},
      {R"({"panorama_asset_id":"p","panorama_intensity":10.5})", "パノラマ背景の明るさは0以上10以下で指定してください"},
      {R"({"panorama_asset_id":"p","panorama_rotation_deg":"90"})", "パノラマ背景の向きは-360〜360度で指定してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_panorama_background(json(c.value)), c.message);
  }
}

TEST(InteriorMapping, PlainPlaneLayoutDepthColourImage) {
  // Takes both parts as JSON text, which lets a row break the geometry while keeping good
  // parameters, or the reverse.
  auto components = [](const char* geometry, const char* parameters) {
    return std::string(R"({"geometry":)") + geometry + R"(,"material":{"preset":"interior_mapping","parameters":)" +
           parameters + "}}";
  };
  // Layout and depth are valid here, so the id length decides.
  const std::string t200 = R"({"layout":"back_wall","depth_m":1,"texture_asset_id":")" + std::string(200, 't') + "\"}";
  const std::string t201 = R"({"layout":"back_wall","depth_m":1,"texture_asset_id":")" + std::string(201, 't') + "\"}";
  constexpr const char* plane = R"({"primitive":"plane","size":[2,3,1]})";
  constexpr const char* ok = R"({"layout":"back_wall","depth_m":5})";
  constexpr const char* shape = "奥行き背景にはモデル素材を指定せず、平面の形状を使用してください";
  constexpr const char* size = "奥行き背景のsizeは[幅, 高さ, 1]です。幅と高さは0.001〜1000mで指定してください";
  // Shape is checked before size and size before layout: a plane with no size and the layout
  // `BACK_WALL` reports the size. `asset_ref` is refused even when empty, while `model` may be
  // null but not an empty object. Size must hold three numbers with the last equal to 1, so 1.0
  // passes and 2 fails. Optional members are judged once present: a null `base_color` and an empty
  // `texture_asset_id` fail. The row with no material still gets the shape message, so the rule
  // does not wait for a preset.
  const std::string cases[][2] = {
      {components(plane, ok), ""},
      {components(R"({"primitive":"Plane","size":[2,3,1]})", ok), shape},
      {components(R"({"primitive":"plane","size":[2,3,1],"asset_ref":""})", ok), shape},
      {R"({"model":null,"geometry":{"primitive":"plane","size":[0.001,1000,1]},"material":{"parameters":)" +
           std::string(ok) + "}}",
       ""},
      {R"({"model":{},"geometry":{"primitive":"plane","size":[1,1,1]}})", shape},
      {components(R"({"primitive":"plane","size":[1,1,1.0]})", ok), ""},
      {components(R"({"primitive":"plane","size":[2,3]})", ok), size},
      {components(R"({"primitive":"plane","size":[2,3,1,0]})", ok), size},
      {components(R"({"primitive":"plane","size":[2,3,2]})", ok), size},
      {components(R"({"primitive":"plane","size":[0.0009,1,1]})", ok), size},
      {components(R"({"primitive":"plane","size":["1",1,1]})", ok), size},
      {components(R"({"primitive":"plane"})", R"({"layout":"BACK_WALL"})"), size},
      {components(plane, R"({"layout":"BACK_WALL","depth_m":5})"),
       "奥行き背景の画像の配置にはback_wallかatlas_3x2を指定してください"},
      {components(plane, R"({"layout":"atlas_3x2"})"), "奥行き背景の奥行きは0.001〜1000mで指定してください"},
      {components(plane, R"({"layout":"atlas_3x2","depth_m":1000.001})"), "奥行き背景の奥行きは0.001〜1000mで指定してください"},
      {components(plane, R"({"layout":"atlas_3x2","depth_m":"5"})"), "奥行き背景の奥行きは0.001〜1000mで指定してください"},
      {components(plane, R"({"layout":"back_wall","depth_m":1000,"base_color":"#A1b2C3"})"), ""},
      {components(plane, R"({"layout":"back_wall","depth_m":1,"base_color":"#A1b2C"})"),
       "奥行き背景の色は#rrggbb形式で指定してください"},
      {components(plane, R"({"layout":"back_wall","depth_m":1,"base_color":null})"),
       "奥行き背景の色は#rrggbb形式で指定してください"},
      {components(plane, t200.c_str()), ""},
      {components(plane, t201.c_str()), "奥行き背景の画像には有効な素材IDを指定してください"},
      {components(plane, R"({"layout":"back_wall","depth_m":1,"texture_asset_id":""})"),
       "奥行き背景の画像には有効な素材IDを指定してください"},
      {"[]", shape},
  };
  for (const auto& [value, message] : cases) {
    // Shortened because the id rows are over 200 characters long.
    SCOPED_TRACE(value.substr(0, 160));
    expect_rule(validate_interior_mapping(json(value)), message);
  }
}

TEST(Scattering, FormRangesAndConflicts) {
  auto sss = [](const std::string& settings) { return R"({"subsurface":{"materials":[)" + settings + "]}}"; };
  // Numbers are passed as text so that spellings such as `3.0` and `-0.0` reach the parser
  // unchanged.
  auto setting = [](const char* index, const char* strength = "0.5", const char* thickness = "0.5") {
    return std::string(R"({"index":)") + index + R"(,"enabled":true,"color":"#aabbcc","strength":)" + strength +
           R"(,"thickness":)" + thickness + "}";
  };
  std::string settings64, settings65;
  for (int i = 0; i < 65; ++i) (i < 64 ? settings64 : settings65) += (i % 64 ? "," : "") + setting(std::to_string(i).c_str());
  // The same 64 entries plus index 64, which is in range and not a repeat, so the count is the one
  // thing wrong.
  settings65 = settings64 + "," + setting("64");
  // Sits on several limits at once, size 1000, density 2 and anisotropy -0.9, and still has to
  // pass; the conflict rows build on it.
  constexpr const char* fog = R"("volumetric_fog":{"enabled":true,"size":[1,1,1000],"color":"#000000","density":2,"anisotropy":-0.9})";
  constexpr const char* rain = R"("rain":{"intensity":1,"size":[1,1,1]})";
  // Joins the parts without adding a comma, so the caller supplies it.
  auto with = [](const char* effect, const char* more = "") { return std::string("{") + effect + more + "}"; };
  // A missing or extra member gives the general settings message. `enabled` must be a real
  // boolean, so 1 fails, and index 3.0 is refused though it equals an integer, while -0.0 counts
  // as 0 for strength. Conflicts depend on what the other component does: disabled `collision`,
  // null `light` and kinematic `physics` pass beside fog, but enabled collision fails, as do
  // dynamic physics beside rain. `geometry` conflicts even as an empty object.
  const std::string cases[][2] = {
      {sss(""), ""},
      {R"({"subsurface":{"materials":[],"x":1}})", "SSSの設定項目が不正です"},
      {R"({"subsurface":null})", "SSSの設定項目が不正です"},
      {sss(settings64), ""},
      {sss(settings65), "SSSの材質設定は64件以内の配列にしてください"},
      {sss(setting("7") + "," + setting("7")), "SSSの材質番号が重複しています"},
      {sss(setting("255")), ""},
      {sss(setting("256")), "SSSの材質番号は0から255の整数にしてください"},
      {sss(setting("3.0")), "SSSの材質番号は0から255の整数にしてください"},
      {sss(setting("-1")), "SSSの材質番号は0から255の整数にしてください"},
      {sss(R"({"index":1,"enabled":true,"color":"#aabbcc","strength":0.5})"), "SSSの材質の設定項目が不正です"},
      {sss(R"({"index":1,"enabled":1,"color":"#aabbcc","strength":0.5,"thickness":0})"),
       "SSSの有効設定にはON/OFFを指定してください"},
      {sss(R"({"index":1,"enabled":true,"color":"#abc","strength":0.5,"thickness":0})"),
       "SSSの色には#rrggbb形式を指定してください"},
      {sss(setting("1", "0.5", "1.2")), "SSSの強さと厚みは0から1の数値にしてください"},
      {sss(setting("1", "-0.0")), ""},
      {with(fog), ""},
      {with(R"("volumetric_fog":{"enabled":true})"), "ボリューム霧の設定項目が不正です"},
      {with(R"("volumetric_fog":{"enabled":1,"size":[1,1,1],"color":"#000000","density":2,"anisotropy":0})"),
       "ボリューム霧の有効設定にはON/OFFを指定してください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[0,1,1],"color":"#000000","density":2,"anisotropy":0})"),
       "ボリューム霧の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[1,1],"color":"#000000","density":2,"anisotropy":0})"),
       "ボリューム霧の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[1,1,"1"],"color":"#000000","density":2,"anisotropy":0})"),
       "ボリューム霧の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[1,1,1],"color":"000000","density":2,"anisotropy":0})"),
       "ボリューム霧の色には#rrggbb形式を指定してください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[1,1,1],"color":"#000000","density":2.01,"anisotropy":0})"),
       "ボリューム霧の密度は0から2の数値にしてください"},
      {with(R"("volumetric_fog":{"enabled":true,"size":[1,1,1],"color":"#000000","density":0,"anisotropy":-0.91})"),
       "ボリューム霧の散乱方向は-0.9から0.9の数値にしてください"},
      {with(fog, R"(,"collision":{"enabled":false},"light":null,"physics":{"body_type":"kinematic"})"), ""},
      {with(fog, R"(,"collision":{"enabled":true})"), "ボリューム霧は形状・光源・遮音・エフェクト・衝突・物理運動と併用できません"},
      {with(fog, R"(,"geometry":{})"), "ボリューム霧は形状・光源・遮音・エフェクト・衝突・物理運動と併用できません"},
      {with(rain, R"(,"physics":{"body_type":"dynamic"})"), "雨は形状・光源・遮音・エフェクト・衝突・物理運動と併用できません"},
      {with(R"("rain":{"intensity":1})"), "雨の設定項目が不正です"},
      {with(R"("rain":{"intensity":1,"size":[1,1,1001]})"), "雨の寸法は0より大きく1000以下の数値を3つ指定してください"},
      {with(R"("rain":{"intensity":1.5,"size":[1,1,1]})"), "雨の強さは0から1の数値にしてください"},
      // Fog and rain together: the fog is checked whole first.
      {with(fog, std::string(",").append(rain).c_str()), "雨とボリューム霧は別のオブジェクトに設定してください"},
      {with(R"("volumetric_fog":{},)", rain), "ボリューム霧の設定項目が不正です"},
      {"[]", ""},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value.substr(0, 160));
    expect_rule(validate_scattering(json(value)), message);
  }
}

TEST(Scattering, Placement) {
  // The kind is `group` for this whole table, so `subsurface` passes by way of its `geometry`
  // member, and a null `model` does not count as one. The empty fog would fail
  // `validate_scattering`, yet here the placement message is expected, so this check does not
  // depend on valid settings.
  const Case cases[] = {
      {R"({"subsurface":{},"geometry":{}})", ""},
      {R"({"subsurface":{},"model":null})", "SSSはメッシュまたはモデルに設定してください"},
      {R"({"volumetric_fog":{}})", "ボリューム霧にはvolumeオブジェクトを使用してください"},
      {R"({"rain":{}})", "雨にはvolumeオブジェクトを使用してください"},
      {"{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(check_scattering_placement(Json("group"), json(c.value)), c.message);
  }
  // The kind `mesh` is enough by itself, with neither geometry nor model.
  expect_rule(check_scattering_placement(Json("mesh"), json(R"({"subsurface":{}})")), "");
  expect_rule(check_scattering_placement(Json("volume"), json(R"({"rain":{}})")), "");
  expect_rule(check_scattering_placement(Json("mesh"), json(R"({"rain":{}})")), "雨にはvolumeオブジェクトを使用してください");
}

}  // namespace
}  // namespace vornakel::validation
