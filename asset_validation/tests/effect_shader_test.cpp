/*
 * Runs shader sources through the validator's text checks and compares the exact sentence, with an
 * empty one for acceptance. The rows cover size, encoding, comments and the words a source must or
 * must not contain; no shader is compiled.
 */
#include <gtest/gtest.h>

#include "asset_validation/effect/effect_shader.hpp"

namespace vornakel::asset_validation {
namespace {

// One sentence serves two refusals: the entry function's name is not found, or a reserved word or
// a # stands outside a comment.
constexpr std::string_view define_it =
    "エフェクト素材: vec4 vornakelEffect(vec2 uv)を定義してください。main・uniform・precision・プリプロセッサはヴォルナケルが設定します。";

TEST(EffectShader, LexicalRules) {
  const std::string effect = "vec4 vornakelEffect(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n";
  const std::string ok;
  const std::pair<std::string, std::string> cases[] = {
      {effect, ok},
      {"", "エフェクト素材: シェーダーは64KiB以内にしてください。"},
      {effect + std::string(65536 - effect.size(), ' '), ok},
      {effect + std::string(65537 - effect.size(), ' '), "エフェクト素材: シェーダーは64KiB以内にしてください。"},
      {effect + std::string(65537 - effect.size(), '\xff'), "エフェクト素材: シェーダーはUTF-8にしてください。"},
      {"// #version 300 es\n/* #define X */" + effect, ok},
      {"#version 300 es\n" + effect, std::string(define_it)},
      {effect + "float x = 1.0; // trailing # comment", ok},
      {effect + "float domain(float mainColor) { return mainColor; } vec3 Main;", ok},
      {effect + "void main() {}", std::string(define_it)},
      {effect + "uniform float u_x;", std::string(define_it)},
      {"precision mediump float;\n" + effect, std::string(define_it)},
      {"// vornakelEffect\nvec4 other(vec2 uv) { return vec4(0.0); }", std::string(define_it)},
      {"vec4 f(vec2 uv) { return vornakelEffect(uv); }", ok},
      {"vec4 vornakelEffects(vec2 uv);", std::string(define_it)},
      {"/* closed by two stars **/" + effect, ok},
      {"/*/ still open " + effect, "エフェクト素材: シェーダーのコメントが閉じられていません。"},
      {"/*/ closed */" + effect, ok},
      {effect + "/* main", "エフェクト素材: シェーダーのコメントが閉じられていません。"},
      {"vornakelEffect/* a */main", std::string(define_it)},
      {"vec4 a = b / c; vornakelEffect", ok},
      {"vornakel/**/Effect", std::string(define_it)},
  };
  for (const auto& [source, message] : cases) {
    SCOPED_TRACE(source.substr(0, 60));
    const auto result = validate_effect_shader(source);
    // The two branches keep error() from being read on an accepted source.
    if (message.empty()) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, "invalid_request");
      EXPECT_EQ(result.error().message, message);
    }
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
