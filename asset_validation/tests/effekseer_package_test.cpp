/*
 * Feeds crafted Effekseer data to two checks and compares each outcome with an exact string. The
 * first test passes bare runtime binaries and chunked containers to
 * validate_effekseer_runtime_data, with one shared file listing and one shared package map. The
 * second zips a metafile with its resources for validate_effekseer_package and gives every table
 * row its own counters. Both go through outcome, which turns a result into an empty string or into
 * the code and message, so passes and refusals sit in the same table. The last lines of the second
 * test check by how much the two counters move.
 */
#include <gtest/gtest.h>

#include "asset_validation/effect/effekseer_package.hpp"
#include "effect_test_support.hpp"

namespace vornakel::asset_validation {
namespace {

using namespace effect_test;

// Writes the EFKE magic, a 32-bit zero, then for each chunk its tag, a 32-bit content length and
// the content. Tags are copied unchecked, so a well-formed chunk needs a tag of exactly four
// characters. Chunks keep the order given and may repeat, which the duplicate BIN_ row relies on.
std::string efke(const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string out = "EFKE";
  put32(out, 0);
  for (const auto& [tag, content] : chunks) {
    out += tag;
    put32(out, static_cast<std::uint32_t>(content.size()));
    out += content;
  }
  return out;
}

template <class Check>
std::string outcome(Check check) {
  // The check arrives as a callable, so each test can capture its own arguments and the result
  // type stays in one place. The error is read only after the success test, because a successful
  // result holds none.
  const Result<void, CodeMessageError> result = check();
  if (result) return "";
  return result.error().code + " " + result.error().message;
}

TEST(EffekseerRuntimeData, ResourcePaths) {
  // Files and package differ on purpose. Texture/a.png is in both and is accepted;
  // Texture/unpacked.png is only listed and Texture/b.png is only packed, and a reference to
  // either is refused as outside the package.
  const Json files = {{"fx.efk", {{"type", "Effect"}}},
                      {"Texture/a.png", {{"type", "Texture"}}},
                      {"Texture/unpacked.png", {{"type", "Texture"}}}};
  const EffectFiles package = {{"fx.efk", ""}, {"Texture/a.png", ""}, {"metafile.json", ""}, {"Texture/b.png", ""}};
  // Adds the error code and the subject that all refusals in this table share, so a row names only
  // the sentence that differs. The result must match outcome's "code message" form, including the
  // single space.
  const auto refuse = [](std::string_view sentence) { return "invalid_request エフェクト素材: " + std::string(sentence); };
  const std::string ok;
  const std::string outside = refuse("Effekseerの実行データがパッケージ外のリソースを参照しています。");
  const std::string bad_path = refuse("Effekseerの参照パスが不正です。");
  const std::string broken = refuse("Effekseerのバイナリが破損しています。");
  const std::string invalid = refuse("Effekseerの実行データが不正です。");
  const std::string missing = refuse("Effekseerの実行データがありません。");
  const std::vector<std::u16string> none;
  // The backslash is deliberate: the rows using this list pass only if the separator is treated as
  // a slash, since the listing and the package hold Texture/a.png.
  const std::vector<std::u16string> texture = {u"Texture\\a.png"};
  // Puts the given paths in the first of six lists and leaves the other five empty. Version 1500
  // needs all six: the row that supplies five is refused as broken.
  const auto six = [&](const std::vector<std::u16string>& first) {
    return std::vector<std::vector<std::u16string>>{first, none, none, none, none, none};
  };
  const std::string v1500 = effekseer_binary(1500, six(texture));
  // Writes a reference count of one and then a hand-picked length, so the stated length can
  // disagree with the bytes that follow. Length 0 with no bytes is refused as a bad path.
  const auto with_length = [](std::uint32_t length, std::string_view units) {
    std::string out = effekseer_binary(0, {});
    put32(out, 1);
    put32(out, length);
    return out + std::string(units);
  };
  // Five UTF-16 units in ten bytes, without a terminator. The explicit size keeps the embedded
  // zero bytes. Stated as length 5, the data is complete but its last unit is not NUL, so the path
  // is bad; stated as length 6, it would need twelve bytes, so the path is reported as damaged.
  const std::string a_png = std::string("a\0.\0p\0n\0g\0", 10);
  // Neighbouring rows mark the limits. Version 1808 passes and 1809 is unsupported; 128 references
  // pass and 129 do not; a path of 1024 units is malformed, while 1023 gets as far as the lookup.
  // The lists required grow with the version: five are enough for 14 but not for 15. Bytes after
  // the last list are accepted. For containers, a tail cut inside the tag ("BI") is a damaged
  // chunk, while a tail cut inside the length is a broken binary.
  const std::pair<std::string, std::string> cases[] = {
      {"", invalid},
      {"SKF", invalid},
      {"ABCDEFGH", invalid},
      {"SKFE\x01\x02\x03", broken},
      {effekseer_binary(1809, six({})), refuse("Effekseerのバイナリバージョンに対応していません。")},
      {effekseer_binary(1808, six({})), ok},
      {effekseer_binary(1500, {texture, none, none, none, none}), broken},
      {v1500, ok},
      {v1500 + "anything after the lists", ok},
      {effekseer_binary(0, {texture}), ok},
      {effekseer_binary(5, {none, texture}), ok},
      {effekseer_binary(6, {none, none}), broken},
      {effekseer_binary(8, {none, none, texture}), ok},
      {effekseer_binary(14, {none, none, none, none, texture}), ok},
      {effekseer_binary(15, {none, none, none, none, texture}), broken},
      {effekseer_binary(0, {std::vector<std::u16string>(129, u"Texture/a.png")}),
       refuse("Effekseerの参照数が上限を超えています。")},
      {effekseer_binary(0, {std::vector<std::u16string>(128, u"Texture/a.png")}), ok},
      {effekseer_binary(0, {{u"Texture/b.png"}}), outside},
      {effekseer_binary(0, {{u"Texture/unpacked.png"}}), outside},
      {effekseer_binary(0, {{u"../Texture/a.png"}}), outside},
      {effekseer_binary(0, {{std::u16string(1023, u'x')}}), outside},  // long enough for the rule, not a file
      {effekseer_binary(0, {{std::u16string(1024, u'x')}}), bad_path},
      {effekseer_binary(0, {{std::u16string(u"Texture/a\0.png", 14)}}), bad_path},
      {effekseer_binary(0, {{u"Texture/\xD800.png"}}), bad_path},
      {effekseer_binary(0, {{u"Texture/\xDC00.png"}}), bad_path},
      {with_length(0, ""), bad_path},
      {with_length(5, a_png), bad_path},  // no terminating NUL
      {with_length(6, a_png), refuse("Effekseerの参照パスが破損しています。")},
      {effekseer_binary(0, {}), broken},
      {[] {
         // Announces one reference and then ends inside its length field. The appended literal is
         // read as a C string and stops at its \x00, so a single byte follows the count where a
         // 32-bit length needs four.
         std::string out = effekseer_binary(0, {});
         put32(out, 1);
         return out + "\x01\x00";
       }(),
       broken},
      {efke({}), missing},
      {efke({{"INFO", "x"}}), missing},
      {efke({{"INFO", "x"}, {"BIN_", v1500}}), ok},
      {efke({{"BIN_", v1500}, {"BIN_", v1500}}), refuse("Effekseerの実行データが重複しています。")},
      {efke({{"BIN_", "SKF"}}), invalid},
      {efke({{"BIN_", "ABCDEFGH"}}), invalid},
      {efke({{"BIN_", effekseer_binary(0, {{u"Texture/b.png"}})}}), outside},
      {efke({{"BIN_", v1500}}) + "BI", refuse("Effekseerのチャンクが破損しています。")},
      {efke({{"BIN_", v1500}}) + "BIN_\x01", broken},
      {efke({{"BIN_", v1500}}).substr(0, 20), refuse("Effekseerのチャンクが破損しています。")},
  };
  for (const auto& [data, message] : cases) {
    // Rows have no names, so a failure is identified by the first 40 bytes of its input, which
    // PrintToString escapes where they are not printable.
    SCOPED_TRACE(testing::PrintToString(data.substr(0, 40)));
    EXPECT_EQ(outcome([&] { return validate_effekseer_runtime_data(data, files, package); }), message);
  }
}

TEST(EffekseerPackage, MetafileAndResources) {
  // This effect refers to tex\a.png and so needs that texture packed, while the next one refers to
  // nothing. Rows about other rules use the plain one, so they cannot fail on an unresolved
  // reference.
  const std::string effect = effekseer_binary(1500, {{u"tex\\a.png"}, {}, {}, {}, {}, {}});
  const std::string plain = effekseer_binary(1500, {{}, {}, {}, {}, {}, {}});
  const std::string picture = png_picture(4, 4);
  using Files = std::vector<std::pair<std::string, std::string>>;
  // Takes the files by value, so adding the metafile at the front changes this row's copy and
  // leaves good_files intact for later rows.
  const auto with_meta = [](const std::string& metafile, Files files) {
    files.insert(files.begin(), {"metafile.json", metafile});
    return zip_of(files);
  };
  const std::string good_meta =
      R"({"files":{"effect.efk":{"type":"Effect","dependencies":["tex/a.png"]},"tex/a.png":{"type":"Texture"}},"version":1})";
  const Files good_files = {{"effect.efk", effect}, {"tex/a.png", picture}};
  const auto refuse = [](std::string_view sentence) { return "invalid_request エフェクト素材: " + std::string(sentence); };
  const std::string ok;
  const std::string listing = refuse("Effekseerのファイル一覧が不正です。");
  const std::string undeclared = refuse("Effekseerに未申告のファイルが含まれています。");
  const std::string one_effect = refuse("Effekseerパッケージにはエフェクトを1件だけ同梱してください。");
  const std::string no_metafile = refuse("Effekseerパッケージにmetafile.jsonがありません。");
  std::string many = R"({"files":{"e":{"type":"Effect"})";
  std::string many_sounds = R"({"files":{"e":{"type":"Effect"})";
  Files many_files = {{"e", plain}};
  // Both listings start with the effect "e". After the loop, many has 128 entries and is refused,
  // while many_sounds has 127 and passes. many_files matches the shorter listing, so many also
  // names a file that is not packed, yet the listing message is the one expected.
  for (int i = 0; i < 127; ++i) {
    many += ",\"s" + std::to_string(i) + "\":{\"type\":\"Sound\"}";
    if (i < 126) {
      many_sounds += ",\"s" + std::to_string(i) + "\":{\"type\":\"Sound\"}";
      many_files.push_back({"s" + std::to_string(i), "x"});
    }
  }
  // Lists the effect itself 128 times as its own dependency. The name is valid and packed, so the
  // length of the list is what gets it refused.
  const std::string deps128 = [] {
    std::string list;
    for (int i = 0; i < 128; ++i) list += std::string(i ? "," : "") + "\"e\"";
    return R"({"files":{"e":{"type":"Effect","dependencies":[)" + list + "]}}}";
  }();
  // Some rows fix the order of the checks. Two effects, one of them a bare "SKFE", report the
  // damaged binary and not the surplus effect; a renamed texture reports the missing file and not
  // the undeclared one; an empty texture gets the image message, not the empty-resource one.
  // Trailing spaces bring the metafile to exactly 65536 bytes, which passes; with one more it
  // counts as absent, as does a metafile inside a folder.
  const std::pair<std::string, std::string> cases[] = {
      {with_meta(good_meta, good_files), ok},
      {zip_of(good_files), no_metafile},
      {zip_of({{"fx/metafile.json", good_meta}, {"effect.efk", plain}}), no_metafile},
      {with_meta(good_meta + std::string(65537 - good_meta.size(), ' '), good_files), no_metafile},
      {with_meta(good_meta + std::string(65536 - good_meta.size(), ' '), good_files), ok},
      {with_meta("{files", good_files), refuse("Effekseerのmetafile.jsonが不正です。")},
      {with_meta("[]", good_files), refuse("Effekseerのメタデータが不正です。")},
      {with_meta("{}", good_files), listing},
      {with_meta(R"({"files":[]})", good_files), listing},
      {with_meta(R"({"files":{}})", good_files), listing},
      {with_meta(many + "}}", many_files), listing},
      {with_meta(many_sounds + "}}", many_files), ok},
      {with_meta(good_meta, {{"effect.efk", effect}, {"tex/a.png", picture}, {"notes.txt", "x"}}), undeclared},
      {with_meta(R"({"files":{"effect.efk":{"type":"Effect"},"metafile.json":{"type":"Sound"}}})",
                 {{"effect.efk", plain}, {"x", "x"}}),
       undeclared},
      {with_meta(R"({"files":{"a.png":{"type":"Texture"},"effect.efk":{"type":"Effect"}}})",
                 {{"effect.efk", plain}, {"b.png", picture}}),
       refuse("Effekseerの参照ファイルがありません。")},
      {with_meta(R"({"files":{"e":{"type":"Effect","dependencies":"s"},"s":{"type":"Sound"}}})",
                 {{"e", plain}, {"s", "x"}}),
       refuse("Effekseerの依存ファイル一覧が不正です。")},
      {with_meta(deps128, {{"e", plain}}), refuse("Effekseerの依存ファイル一覧が不正です。")},
      {with_meta(R"({"files":{"e":{"type":"Effect","dependencies":["t"]}}})", {{"e", plain}}),
       refuse("Effekseerの依存ファイルはパッケージ内の相対パスにしてください。")},
      {with_meta(R"({"files":{"e":{"type":"Effect","dependencies":[1]}}})", {{"e", plain}}),
       refuse("Effekseerの依存ファイルはパッケージ内の相対パスにしてください。")},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"s":{"kind":"Sound"}}})", {{"e", plain}, {"s", "x"}}),
       refuse("Effekseerのリソース種類に対応していません。")},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"s":{"type":"sound"}}})", {{"e", plain}, {"s", "x"}}),
       refuse("Effekseerのリソース種類に対応していません。")},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"s":{"type":"Sound"}}})", {{"e", plain}, {"s", ""}}),
       refuse("Effekseerのリソースが空です。")},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"m":{"type":"CompiledMaterial"}}})", {{"e", plain}, {"m", "x"}}), ok},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"f":{"type":"Effect"}}})", {{"e", plain}, {"f", plain}}), one_effect},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"f":{"type":"Effect"}}})", {{"e", plain}, {"f", "SKFE"}}),
       refuse("Effekseerのバイナリが破損しています。")},
      {with_meta(R"({"files":{"s":{"type":"Sound"}}})", {{"s", "x"}}), one_effect},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"t.png":{"type":"Texture"}}})", {{"e", plain}, {"t.png", gif_picture()}}),
       "invalid_request PNG/JPEG/WebP画像を指定してください。"},
      {with_meta(R"({"files":{"e":{"type":"Effect"},"t.png":{"type":"Texture"}}})", {{"e", plain}, {"t.png", ""}}),
       "invalid_request PNG/JPEG/WebP画像を指定してください。"},
      // Texture resources are not held to the extension rule.
      {with_meta(R"({"files":{"e":{"type":"Effect"},"t.dds":{"type":"Texture"}}})", {{"e", plain}, {"t.dds", picture}}), ok},
  };
  for (const auto& [package, message] : cases) {
    SCOPED_TRACE(message);
    // The check changes both counters, so they are created anew for each row; shared ones would
    // let earlier packages use up the budget of later ones.
    std::uint64_t budget = effect_expanded_bytes_limit;
    std::uint64_t decoded = 0;
    EXPECT_EQ(outcome([&] { return validate_effekseer_package(package, budget, decoded); }), message);
  }

  // Starting decoded at 5 shows that the check adds to it: a 4 by 4 picture at four bytes per
  // pixel gives 5 + 64 = 69. The budget drops by the unpacked sizes of the metafile, the effect
  // and the picture, not by the size of the zip.
  std::uint64_t budget = 1000;
  std::uint64_t decoded = 5;
  ASSERT_TRUE(validate_effekseer_package(with_meta(good_meta, good_files), budget, decoded));
  EXPECT_EQ(decoded, 5u + 4 * 4 * 4);
  EXPECT_EQ(budget, 1000u - good_meta.size() - effect.size() - picture.size());
}

}  // namespace
}  // namespace vornakel::asset_validation
