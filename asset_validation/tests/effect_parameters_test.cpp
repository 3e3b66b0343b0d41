/*
 * Feeds small manifests to the parameter validator and compares the exact refusal sentence, or on
 * success the returned parameters. parse() turns a row's text into JSON and parameters_outcome()
 * runs the validator with the texture names that are already taken. The table covers names, types,
 * numbers, colours and labels, then separate tests cover the limit on the count and the key check
 * on its own.
 */
#include <gtest/gtest.h>

#include "asset_validation/effect/effect_parameters.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

// A row that is not valid JSON fails here with its text, apart from any parameter rule.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// Returns "" for acceptance and the sentence for a refusal. On acceptance it also requires the
// parameters to come back unchanged, or as an empty object when the manifest has none, so defaults
// or limits altered on the way would show up.
std::string parameters_outcome(const Json& manifest, const std::set<std::string>& textures = {}) {
  const auto result = validate_effect_parameters(manifest, textures);
  if (result) {
    EXPECT_TRUE(support::json_equal(*result, manifest.contains("parameters") ? manifest["parameters"] : Json::object()));
    return "";
  }
  EXPECT_EQ(result.error().code, "invalid_request");
  return result.error().message;
}

// Besides single faults, some rows hold two and so fix the order within a parameter: an empty
// label is reported before an unsupported type, and an input number of 9 before a default of 1e9.
TEST(EffectParameters, RulesInOrder) {
  const std::string ok;
  const std::string name_rule = "エフェクト素材: 調整項目・テクスチャの名前は重複しないu_始まりにしてください。";
  const std::string kind_rule = "エフェクト素材: 調整項目はfloatまたはcolorにしてください。";
  const std::string unknown = "エフェクト素材: 定義に対応していない項目があります。";
  const std::string bad_default = "エフェクト素材: 数値の初期値が不正です。";
  const std::string bad_range = "エフェクト素材: 数値の範囲が不正です。";
  const std::string outside = "エフェクト素材: 初期値は設定範囲内にしてください。";
  const std::string bad_input = "エフェクト素材: Effekseerの入力番号は0〜3にしてください。";
  const std::string bad_color = "エフェクト素材: 色の初期値は#RRGGBBで指定してください。";
  const std::string bad_label = "エフェクト素材: 調整項目の表示名は1〜300バイトにしてください。";
  // The smallest valid float parameter, reused where a row is about the name and not the value.
  const std::string f = R"({"type":"float","default":1})";
  const std::string label300(300, 'x');
  // The name limit includes the prefix: "u_" plus 62 letters is 64 characters and passes, 63
  // letters make 65 and fail. Numbers may reach 1000000 in either direction but not 1000000.5. A
  // min above max gets no sentence of its own: with min 2 and max 1 no default can fit, so the row
  // reports a default outside the range. In the last row u_a is judged before u_b although it is
  // written second.
  const std::pair<std::string, std::string> cases[] = {
      {R"({})", ok},
      {R"({"parameters":{}})", ok},
      {R"({"parameters":null})", "エフェクト素材: 調整項目は16件以内にしてください。"},
      {R"({"parameters":[]})", "エフェクト素材: 調整項目は16件以内にしてください。"},
      {R"({"parameters":{"u_":)" + f + "}}", name_rule},
      {R"({"parameters":{"u_a":)" + f + "}}", ok},
      {R"({"parameters":{"u_)" + std::string(62, 'a') + "\":" + f + "}}", ok},
      {R"({"parameters":{"u_)" + std::string(63, 'a') + "\":" + f + "}}", name_rule},
      {R"({"parameters":{"U_x":)" + f + "}}", name_rule},
      {R"({"parameters":{"u-x":)" + f + "}}", name_rule},
      {R"({"parameters":{"u_é":)" + f + "}}", name_rule},
      {R"({"parameters":{"u_tex":)" + f + "}}", name_rule},
      {R"({"parameters":{"u_x":{"type":"float","default":1000000}}})", ok},
      {R"({"parameters":{"u_x":{"type":"float","default":1000000.5}}})", bad_default},
      {R"({"parameters":{"u_x":{"type":"float","default":-1000000}}})", ok},
      {R"({"parameters":{"u_x":{"type":"float","default":"1"}}})", bad_default},
      {R"({"parameters":{"u_x":{"type":"float"}}})", bad_default},
      {R"({"parameters":{"u_x":{"type":"float","default":5,"max":1}}})", outside},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"min":2,"max":1}}})", outside},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"min":null}}})", bad_range},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"max":1e7}}})", bad_range},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"min":0.5,"max":1.5,"input":3,"label":"速さ"}}})", ok},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"input":4}}})", bad_input},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"input":-1}}})", bad_input},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"input":1.5}}})", bad_input},
      {R"({"parameters":{"u_x":{"type":"float","default":1e9,"input":9}}})", bad_input},
      {R"({"parameters":{"u_x":{"type":"float","default":1,"step":1}}})", unknown},
      {R"({"parameters":{"u_c":{"type":"color","default":"#A1b2C3"}}})", ok},
      {R"({"parameters":{"u_c":{"type":"color","default":"#abc"}}})", bad_color},
      {R"({"parameters":{"u_c":{"type":"color","default":"#GGGGGG"}}})", bad_color},
      {R"({"parameters":{"u_c":{"type":"color","default":"red"}}})", bad_color},
      {R"({"parameters":{"u_c":{"type":"color"}}})", bad_color},
      {R"({"parameters":{"u_c":{"type":"color","default":"#000000","min":0}}})", unknown},
      {R"({"parameters":{"u_c":{"type":"vec3","default":"#000000"}}})", kind_rule},
      {R"({"parameters":{"u_c":{}}})", kind_rule},
      {R"({"parameters":{"u_c":"float"}})", kind_rule},
      {R"({"parameters":{"u_c":{"type":"other","label":""}}})", bad_label},
      {R"({"parameters":{"u_c":{"type":"float","default":1,"label":null}}})", bad_label},
      {R"({"parameters":{"u_c":{"type":"float","default":1,"label":")" + label300 + "\"}}}", ok},
      {R"({"parameters":{"u_c":{"type":"float","default":1,"label":")" + label300 + "x\"}}}", bad_label},
      // Key order decides which fault is reported.
      {R"({"parameters":{"u_b":{"type":"float","default":9,"max":1},"u_a":{"type":"x"}}})", kind_rule},
  };
  // The name "u_tex" is handed over as a texture, which is what makes the row with a parameter of
  // that name a duplicate. The trace is cut to 100 bytes because the label rows run past 300.
  for (const auto& [manifest, message] : cases) {
    SCOPED_TRACE(manifest.substr(0, 100));
    EXPECT_EQ(parameters_outcome(parse(manifest), {"u_tex"}), message);
  }
}

// Sixteen parameters must pass and a seventeenth must fail.
TEST(EffectParameters, AtMostSixteen) {
  Json manifest = {{"parameters", Json::object()}};
  // Counting from 10 gives u_10 to u_25, so u_99 below is a new key and not an overwrite. The
  // default is the integer 0, which a float accepts.
  for (int i = 0; i < 16; ++i) manifest["parameters"]["u_" + std::to_string(10 + i)] = {{"type", "float"}, {"default", 0}};
  EXPECT_EQ(parameters_outcome(manifest), "");
  manifest["parameters"]["u_99"] = {{"type", "float"}, {"default", 0}};
  EXPECT_EQ(parameters_outcome(manifest), "エフェクト素材: 調整項目は16件以内にしてください。");
}

// The check looks at key names alone: a null value is fine under an allowed key, and not every
// allowed key has to be present.
TEST(EffectParameters, AllowedKeys) {
  EXPECT_TRUE(check_allowed_keys(Json::object(), {"a"}));
  EXPECT_TRUE(check_allowed_keys(Json{{"a", nullptr}}, {"a", "b"}));
  // An array and a string are refused with the same sentence as an unknown key, so a caller needs
  // no separate test for an object. "A" fails because case matters.
  for (const Json& value : {Json::array(), Json("a"), Json{{"A", 1}}}) {
    const auto result = check_allowed_keys(value, {"a"});
    // ASSERT stops the test here, since error() below may be read only when there is one.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "エフェクト素材: 定義に対応していない項目があります。");
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
