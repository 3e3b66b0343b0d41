// The three effect examples that ship with the front end, built here with their stated entries
// (deflated, in archive order) and checked end to end through the asset entry.
#include <gtest/gtest.h>

#include "asset_validation/asset_file.hpp"
#include "effect_test_support.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

using namespace effect_test;

// The length of this text, newline included, goes into the expanded_bytes wanted by both screen
// examples.
const std::string cc0 = "CC0 1.0 Universal: the authors dedicate this effect to the public domain.\n";

// Goes through validate_asset_file with the kind "effect", not straight to the effect validator. A
// refusal is recorded with its message and returns a null Json, so the caller's comparison fails
// as well and an absent summary is never read. error() is reached only on failure, because a
// passing EXPECT does not evaluate what is streamed into it.
Json summary_of(const std::string& package) {
  const auto summary = validate_asset_file(Json{{"kind", "effect"}}, bytes(package));
  EXPECT_TRUE(summary) << summary.error().message;
  return summary ? *summary : Json();
}

// A typing slip in the wanted JSON fails here and prints the text, which keeps it apart from a
// wrong summary.
Json expected(const std::string& text) {
  const auto value = support::parse_json_text(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

TEST(EffectExamples, ScreenVignette) {
  const std::string manifest = R"({
  "format": "vornakel-effect",
  "version": 1,
  "target": "screen",
  "renderer": "image",
  "name": "受傷ビネット",
  "default_duration_ms": 4000,
  "image": "textures/vignette.png"
}
)";
  // 256 x 144 pixels at four bytes each decode to 147456 bytes, the decoded_texture_bytes wanted
  // below.
  const std::string picture = png_picture(256, 144);
  const std::string package =
      libzip_archive({{"LICENSE.txt", cc0}, {"manifest.json", manifest}, {"textures/vignette.png", picture}});
  // expanded_bytes is the sum of the sizes before deflate, so it is computed from the strings and
  // spliced between two raw literals.
  const Json want = expected(R"({"decoded_texture_bytes":147456,"effect":{"default_duration_ms":4000,"name":"受傷ビネット",
      "parameters":{},"renderer":"image","target":"screen"},"expanded_bytes":)" +
                             std::to_string(cc0.size() + manifest.size() + picture.size()) +
                             R"(,"mime_type":"application/vnd.vornakel.effect+zip"})");
  const Json got = summary_of(package);
  EXPECT_TRUE(support::json_equal(got, want)) << got.dump();
}

TEST(EffectExamples, ScreenPulseWithTwoParameters) {
  // u_speed, u_color and u_screen are used without being declared, since a uniform declaration in
  // the source is refused.
  const std::string shader = R"(// ゆらぐ視界: 画面を波打たせ、色を重ねる
vec4 vornakelEffect(vec2 uv) {
  float wave = sin(uv.y * 24.0 + u_speed * 6.2831853) * 0.004;
  vec4 base = texture(u_screen, uv + vec2(wave, 0.0));
  /* 縁ほど色を強く */
  float edge = smoothstep(0.3, 0.9, distance(uv, vec2(0.5)));
  return vec4(mix(base.rgb, hexColor(u_color), edge * 0.5), base.a);
}
)";
  const std::string manifest = R"({
  "format": "vornakel-effect",
  "version": 1,
  "target": "screen",
  "renderer": "glsl",
  "name": "ゆらぐ視界",
  "default_duration_ms": 4000,
  "fragment_shader": "effect.frag",
  "parameters": {
    "u_color": { "type": "color", "label": "色", "default": "#557cff" },
    "u_speed": { "type": "float", "label": "ゆらぎの速さ", "default": 1, "min": 0, "max": 5 }
  }
}
)";
  // manifest.json is the last entry here but the first in the world example, so it has to be found
  // by name and not by position.
  const std::string package = libzip_archive({{"LICENSE.txt", cc0}, {"effect.frag", shader}, {"manifest.json", manifest}});
  const Json want = expected(R"({"decoded_texture_bytes":0,"effect":{"default_duration_ms":4000,"name":"ゆらぐ視界",
      "parameters":{"u_color":{"default":"#557cff","label":"色","type":"color"},
                    "u_speed":{"default":1,"label":"ゆらぎの速さ","max":5,"min":0,"type":"float"}},
      "renderer":"glsl","target":"screen"},"expanded_bytes":)" +
                             std::to_string(cc0.size() + shader.size() + manifest.size()) +
                             R"(,"mime_type":"application/vnd.vornakel.effect+zip"})");
  const Json got = summary_of(package);
  EXPECT_TRUE(support::json_equal(got, want)) << got.dump();
}

TEST(EffectExamples, WorldEffekseerSample) {
  // Effekseer's own layout: an "EFKE" container whose "BIN_" chunk holds the runtime data.
  std::string runtime = "EFKE";
  put32(runtime, 0);
  // A chunk ahead of "BIN_" makes the reader step over it by its length, here 10 bytes of body.
  const std::string info = "INFO-chunk";
  runtime += "INFO";
  put32(runtime, static_cast<std::uint32_t>(info.size()));
  runtime += info;
  // The path in the binary has a backslash while the metafile and the archive entry use a slash,
  // so both spellings must be taken as the same file. "NODES" puts extra bytes after the path
  // lists, which must not upset the reading.
  const std::string binary = effekseer_binary(1710, {{u"Texture\\Particle01.png"}, {}, {}, {}, {}, {}}) + "NODES";
  runtime += "BIN_";
  put32(runtime, static_cast<std::uint32_t>(binary.size()));
  runtime += binary;
  const std::string metafile = R"({"files":{"Particle.efkefc":{"type":"Effect","dependencies":["Texture/Particle01.png"]},)"
                               R"("Texture/Particle01.png":{"type":"Texture"}},"version":1})";
  const std::string texture = png_picture(64, 64);
  const std::string efkpkg =
      libzip_archive({{"metafile.json", metafile}, {"Particle.efkefc", runtime}, {"Texture/Particle01.png", texture}});
  const std::string manifest = R"({
  "format": "vornakel-effect",
  "version": 1,
  "target": "world",
  "renderer": "effekseer",
  "name": "光の粒子（Effekseerサンプル）",
  "default_duration_ms": 5000,
  "effect": "effect.efkpkg"
}
)";
  const std::string mit = "MIT License\n\nCopyright (c) the sample's authors\n";
  const std::string package = libzip_archive({{"manifest.json", manifest}, {"effect.efkpkg", efkpkg}, {"LICENSE.txt", mit}});
  // The inner archive counts at its packed size as a file of the outer package, and its three
  // unpacked files are added on top.
  const std::size_t expanded =
      manifest.size() + efkpkg.size() + mit.size() + metafile.size() + runtime.size() + texture.size();
  const Json want = expected(R"({"decoded_texture_bytes":16384,"effect":{"default_duration_ms":5000,
      "name":"光の粒子（Effekseerサンプル）","parameters":{},"renderer":"effekseer","target":"world"},
      "expanded_bytes":)" + std::to_string(expanded) +
                             R"(,"mime_type":"application/vnd.vornakel.effect+zip"})");
  const Json got = summary_of(package);
  EXPECT_TRUE(support::json_equal(got, want)) << got.dump();
}

}  // namespace
}  // namespace vornakel::asset_validation
