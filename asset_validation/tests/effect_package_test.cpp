/*
 * Builds whole effect packages in memory and compares the validator's verdict with the exact
 * sentence a user would see. Manifest builders produce JSON text, package() puts it in front of
 * the other files and zips them, and check() reduces the validator's result to a message and a
 * summary. The first test walks a table of small variations on accepted packages, the second
 * checks the byte counts of the summary, and the third calls the texture functions directly with a
 * running total close to its limit. The table also fixes which rule speaks first when a package
 * breaks two.
 */
#include <gtest/gtest.h>

#include "asset_validation/effect/effect_package.hpp"
#include "asset_validation/effect/effect_textures.hpp"
#include "effect_test_support.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

using namespace effect_test;
using Files = std::vector<std::pair<std::string, std::string>>;

// The summary test passes this source with only u_a and u_b declared, so u_mask and u_amount in
// the text are not matched against the manifest.
const std::string shader = "vec4 vornakelEffect(vec2 uv) { return texture(u_mask, uv) * u_amount; }\n";

// A complete .efkpkg with one effect and one texture. The binary names the texture with a
// backslash and the archive with a slash. The summary test rebuilds the same three files to work
// out their sizes, so a change here must be repeated there.
std::string inner_package(std::uint32_t version = 1500) {
  const std::string metafile = R"({"files":{"fx.efk":{"type":"Effect"},"tex/a.png":{"type":"Texture"}}})";
  return zip_of({{"metafile.json", metafile},
                 {"fx.efk", effekseer_binary(version, {{u"tex\\a.png"}, {}, {}, {}, {}, {}})},
                 {"tex/a.png", png_picture(3, 3)}});
}

// The manifest as JSON text plus the files beside it; manifest.json goes first.
std::string package(const std::string& manifest, Files files = {}) {
  // files is taken by value, so this insertion leaves the caller's shared list as it was and the
  // list can serve many rows.
  files.insert(files.begin(), {"manifest.json", manifest});
  return zip_of(files);
}

// One value for both verdicts: an empty message means accepted, and the summary is null after a
// refusal.
struct Outcome {
  std::string message;  // "" when accepted
  Json summary;
};

// Also checks that each refusal carries the code invalid_request, so the table rows need to
// compare the sentence alone.
Outcome check(const std::string& archive) {
  const auto result = validate_effect_package(bytes(archive));
  if (!result) {
    EXPECT_EQ(result.error().code, "invalid_request");
    return {result.error().message, Json()};
  }
  return {"", *result};
}

// extra is pasted in before the closing brace and so must begin with a comma. It can repeat a key
// that is already there: the row that adds a second "format" expects the later value to win. image
// is pasted without escaping, so a row that wants one backslash in the path has to pass two.
std::string image_manifest(const std::string& extra = "", const std::string& image = "pic.png") {
  return R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"image","image":")" + image +
         "\"" + extra + "}";
}
// Declares no textures or parameters by itself, so a mask.png packed beside it is reported as
// undeclared unless extra names it.
std::string shader_manifest(const std::string& extra = "") {
  return R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"glsl","fragment_shader":"fx.frag")" +
         extra + "}";
}
std::string world_manifest(const std::string& extra = "", const std::string& effect = "fx.efkpkg") {
  return R"({"format":"vornakel-effect","version":1,"target":"world","renderer":"effekseer","effect":")" + effect +
         "\"" + extra + "}";
}

// Each row changes one thing in an otherwise accepted package, and the rows at a limit come in
// pairs, one on it and one just past it. Rows with two faults pin the order: a bad name is
// reported before an undeclared file, and a bad texture path before a bad parameter.
TEST(EffectPackage, ManifestRules) {
  const std::string picture = png_picture(2, 2);
  const Files image_files = {{"pic.png", picture}};
  const Files shader_files = {{"fx.frag", shader}, {"mask.png", picture}};
  const Files world_files = {{"fx.efkpkg", inner_package()}};
  // Adds the prefix shared by the effect sentences. The GIF row spells its message out because
  // that one comes without the prefix.
  const auto refuse = [](std::string_view sentence) { return "エフェクト素材: " + std::string(sentence); };
  // Stays empty to match the message check() returns for an accepted package.
  const std::string ok;
  const std::string unknown = refuse("定義に対応していない項目があります。");
  const std::string format = refuse("対応形式はvornakel-effectのバージョン1です。");
  const std::string name = refuse("名前は1〜200バイトで指定してください。");
  const std::string duration = refuse("再生時間は1ミリ秒〜24時間で指定してください。");
  const std::string pair = refuse("画面効果はimage/glsl、空間効果はeffekseerにしてください。");
  const std::string image_only = refuse("画像効果にはimageだけを指定してください。");
  const std::string shader_refs = refuse("シェーダー効果の参照項目が不正です。");
  const std::string world_only = refuse("空間効果にはeffectだけを指定してください。");
  const std::string relative = refuse("素材の参照先には相対パスを指定してください。");
  const std::string not_packaged = refuse("参照されるファイルが同梱されていません。");
  const std::string undeclared = refuse("manifest.jsonに指定していないファイルが含まれています。");
  const std::string no_manifest = refuse("64KiB以内のmanifest.jsonが必要です。");
  const std::string license = refuse("LICENSE.txtは64KiB以内のUTF-8にしてください。");
  const std::string textures8 = refuse("テクスチャは8件以内にしてください。");
  const std::string texture_name = refuse("テクスチャ名はu_で始めてください。");
  const std::string mismatch = refuse("テクスチャは拡張子と内容が一致するPNG/JPEG/WebPにしてください。");
  // Trailing spaces keep the JSON valid while bringing the file to an exact size: 65536 bytes pass
  // and 65537 do not.
  const std::string padded = image_manifest();
  // Nine names, u_t0 to u_t8, all point at the same file, so the limit of eight is shown to count
  // declarations and not distinct files.
  std::string nine_textures = R"(,"textures":{)";
  for (int i = 0; i < 9; ++i) nine_textures += std::string(i ? "," : "") + "\"u_t" + std::to_string(i) + "\":\"mask.png\"";
  nine_textures += "}";

  // The name rows measure bytes, not characters: 200 ASCII letters pass, while 198 letters plus
  // one three-byte kana make 201 and fail. Giving a forbidden key the value null still counts as
  // giving it, as the "effect":null row shows, and a version written as 1.0 or "1" is not the
  // integer 1.
  const std::pair<std::string, std::string> cases[] = {
      {package(image_manifest(), image_files), ok},
      {zip_of(image_files), no_manifest},
      {zip_of({{"fx/manifest.json", image_manifest()}, {"pic.png", picture}}), no_manifest},
      {package(padded + std::string(65536 - padded.size(), ' '), image_files), ok},
      {package(padded + std::string(65537 - padded.size(), ' '), image_files), no_manifest},
      {package("{format", image_files), refuse("manifest.jsonが不正です。")},
      {package("[]", image_files), unknown},
      {package("{}", image_files), format},
      {package(image_manifest(R"(,"extra":1)"), image_files), unknown},
      {package(image_manifest(R"(,"format":"vornakel-effects")"), image_files), format},
      {package(R"({"format":"vornakel-effect","version":1.0,"target":"screen","renderer":"image","image":"pic.png"})",
               image_files),
       format},
      {package(R"({"format":"vornakel-effect","version":"1","target":"screen","renderer":"image","image":"pic.png"})",
               image_files),
       format},
      {package(image_manifest(",\"name\":\"" + std::string(200, 'n') + "\""), image_files), ok},
      {package(image_manifest(",\"name\":\"" + std::string(198, 'n') + "あ\""), image_files), name},
      {[&] {
         // 67 kana at three bytes each are 201 bytes, one over the limit although there are far
         // fewer than 200 characters.
         std::string kana;
         for (int i = 0; i < 67; ++i) kana += "あ";
         return package(image_manifest(",\"name\":\"" + kana + "\""), image_files);
       }(),
       name},
      {package(image_manifest(R"(,"name":"")"), image_files), name},
      {package(image_manifest(R"(,"name":null)"), image_files), name},
      {package(image_manifest(R"(,"default_duration_ms":86400000)"), image_files), ok},
      {package(image_manifest(R"(,"default_duration_ms":0)"), image_files), duration},
      {package(image_manifest(R"(,"default_duration_ms":86400001)"), image_files), duration},
      {package(image_manifest(R"(,"default_duration_ms":1.5)"), image_files), duration},
      {package(image_manifest(R"(,"default_duration_ms":-1)"), image_files), duration},
      {package(image_manifest(), {{"pic.png", picture}, {"LICENSE.txt", std::string(65536, 'L')}}), ok},
      {package(image_manifest(), {{"pic.png", picture}, {"LICENSE.txt", std::string(65537, 'L')}}), license},
      {package(image_manifest(), {{"pic.png", picture}, {"LICENSE.txt", "\xff"}}), license},
      {package(image_manifest(), {{"pic.png", picture}, {"license.txt", "MIT"}}), undeclared},
      {package(image_manifest(), {{"pic.png", picture}, {"notes.txt", "x"}}), undeclared},
      {package(image_manifest(R"(,"name":"")"), {{"pic.png", picture}, {"notes.txt", "x"}}), name},
      {package(R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"effekseer"})"), pair},
      {package(R"({"format":"vornakel-effect","version":1,"target":"world","renderer":"image"})"), pair},
      {package(R"({"format":"vornakel-effect","version":1,"target":"screen"})"), pair},
      {package(R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":["image"]})"), pair},
      // Image effects
      {package(image_manifest(R"(,"parameters":{})"), image_files), ok},
      {package(image_manifest(R"(,"parameters":{"u_a":{"type":"float","default":1}})"), image_files), image_only},
      {package(image_manifest(R"(,"parameters":null)"), image_files), image_only},
      {package(image_manifest(R"(,"effect":null)"), image_files), image_only},
      {package(image_manifest(R"(,"fragment_shader":"fx.frag")"), image_files), image_only},
      {package(image_manifest(R"(,"textures":{})"), image_files), image_only},
      {package(image_manifest("", "textures\\\\pic.png"), image_files), relative},
      {package(image_manifest("", "/pic.png"), image_files), relative},
      {package(image_manifest("", "Pic.png"), image_files), not_packaged},
      {package(R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"image","image":5})", image_files),
       relative},
      {package(R"({"format":"vornakel-effect","version":1,"target":"screen","renderer":"image"})", image_files), relative},
      {package(image_manifest("", "mask.PNG"), {{"mask.PNG", picture}}), ok},
      {package(image_manifest("", "mask.png"), {{"mask.png", webp_picture(2, 2)}}), mismatch},
      {package(image_manifest("", "mask.webp"), {{"mask.webp", webp_picture(2, 2)}}), ok},
      {package(image_manifest("", "mask"), {{"mask", picture}}), mismatch},
      {package(image_manifest("", "mask.gif"), {{"mask.gif", gif_picture()}}), "PNG/JPEG/WebP画像を指定してください。"},
      // Shader effects
      {package(shader_manifest(R"(,"textures":{"u_mask":"mask.png"},"parameters":{"u_amount":{"type":"float","default":1}})"),
               shader_files),
       ok},
      {package(shader_manifest(R"(,"image":"mask.png")"), shader_files), shader_refs},
      {package(shader_manifest(R"(,"effect":"mask.png")"), shader_files), shader_refs},
      {package(shader_manifest(), {{"fx.frag", "#version 300 es\n" + shader}}),
       refuse("vec4 vornakelEffect(vec2 uv)を定義してください。main・uniform・precision・プリプロセッサはヴォルナケルが設定します。")},
      {package(shader_manifest(), {{"fx.frag", "/* main " + shader}}), refuse("シェーダーのコメントが閉じられていません。")},
      {package(shader_manifest(R"(,"textures":[])"), shader_files), textures8},
      {package(shader_manifest(nine_textures), shader_files), textures8},
      {package(shader_manifest(R"(,"textures":{"mask":"mask.png"})"), shader_files), texture_name},
      {package(shader_manifest(R"(,"textures":{"u_mask":"../mask.png"},"parameters":{"u_x":{}})"), shader_files), relative},
      {package(shader_manifest(R"(,"textures":{"u_mask":"mask.png"},"parameters":{"u_mask":{"type":"float","default":1}})"),
               shader_files),
       refuse("調整項目・テクスチャの名前は重複しないu_始まりにしてください。")},
      {package(shader_manifest(), shader_files), undeclared},
      // Spatial effects
      {package(world_manifest(), world_files), ok},
      {package(world_manifest("", "fx/Spark.EFKPKG"), {{"fx/Spark.EFKPKG", inner_package()}}), ok},
      {package(world_manifest("", "fx.zip"), {{"fx.zip", inner_package()}}), refuse("自己完結した.efkpkgを指定してください。")},
      {package(world_manifest(R"(,"image":"x.png")"), world_files), world_only},
      {package(world_manifest(R"(,"textures":null)"), world_files), world_only},
      {package(world_manifest(), {{"fx.efkpkg", inner_package(1809)}}),
       refuse("Effekseerのバイナリバージョンに対応していません。")},
      {package(world_manifest(R"(,"parameters":{"u_a":{"type":"float","default":1,"input":3}})"), world_files), ok},
  };
  // The trace carries the row's index because the archive itself is binary and would be unreadable
  // in a report. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(check(cases[i].first).message, cases[i].second);
  }
}

TEST(EffectPackage, SummaryCountsEveryTextureAndBothArchives) {
  const std::string picture = png_picture(5, 4);
  // Two texture names share one file, which separates the two totals: decoding is charged per
  // name, the file's size once.
  const std::string manifest = shader_manifest(R"(,"textures":{"u_a":"mask.png","u_b":"mask.png"})");
  const Outcome shader_effect = check(package(manifest, {{"fx.frag", shader}, {"mask.png", picture}}));
  ASSERT_EQ(shader_effect.message, "");
  // Two uses of a 5 x 4 picture at four bytes per pixel give 160.
  EXPECT_EQ(shader_effect.summary["decoded_texture_bytes"], 2 * 5 * 4 * 4);
  EXPECT_EQ(shader_effect.summary["expanded_bytes"], manifest.size() + shader.size() + picture.size());

  // Stored entries make the inner archive larger than its contents, since the headers are part of
  // its size.
  const std::string inner = inner_package();
  const Outcome world = check(package(world_manifest(), {{"fx.efkpkg", inner}}));
  ASSERT_EQ(world.message, "");
  const std::string metafile = R"({"files":{"fx.efk":{"type":"Effect"},"tex/a.png":{"type":"Texture"}}})";
  // Must mirror inner_package() with its default version, file for file.
  const std::size_t inner_expanded = metafile.size() +
                                     effekseer_binary(1500, {{u"tex\\a.png"}, {}, {}, {}, {}, {}}).size() +
                                     png_picture(3, 3).size();
  // The inner package is counted as a packed file and again through its contents.
  EXPECT_EQ(world.summary["expanded_bytes"], world_manifest().size() + inner.size() + inner_expanded);
  EXPECT_EQ(world.summary["decoded_texture_bytes"], 3 * 3 * 4);
}

TEST(EffectPackage, DecodedTextureTotalStopsAt256MiB) {
  const std::string picture = png_picture(10, 10);  // 400 decoded bytes
  // The total is passed by reference and grows with each accepted texture, so starting 400 below
  // the limit and adding 400 lands exactly on it, which is still allowed.
  std::uint64_t total = effect_decoded_texture_limit - 400;
  EXPECT_TRUE(validate_effect_textures("a.png", picture, total));
  EXPECT_EQ(total, effect_decoded_texture_limit);
  // One byte more than before: the same picture would bring the total to the limit plus 1.
  total = effect_decoded_texture_limit - 399;
  const auto refused = validate_effect_textures("a.png", picture, total);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "エフェクト素材: テクスチャの展開合計は256MiBまでです。");
  // Adding 400 here would wrap round to 389, which looks well under the limit, so the comparison
  // must not rest on the plain sum.
  std::uint64_t near_overflow = UINT64_MAX - 10;
  EXPECT_FALSE(add_decoded_texture_bytes(400, near_overflow));
}

}  // namespace
}  // namespace vornakel::asset_validation
