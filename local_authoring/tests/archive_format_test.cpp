// The content rules of world archives: the package, the manifest entries, the size caps and
// the set of used assets with its dependency closure and its limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/world/starter_world.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::archive {
namespace {

// The result is unwrapped without a check, so the literals passed here must be valid JSON.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Turns a result into one text, so a table can hold the expected JSON and the expected error in
// the same column.
std::string shown(const auto& result) {
  if (!result) return result.error().to_string();
  // The branch is chosen at compile time: a value the JSON writer accepts is shown as compact
  // text, and for a result whose value it cannot take, the else keeps the template compiling.
  if constexpr (requires { support::to_compact_json(*result); }) return support::to_compact_json(*result);
  else return "ok";
}

// Takes the inside of a JSON object, without its braces, and adds the starter document after
// parsing. A refusal in the package table therefore comes from the listed members and not from the
// document, which is the same in each case.
Json package_with(std::string_view members) {
  Json package = parse(std::string("{") + std::string(members) + "}");
  package["document"] = domain::build_starter_world_document();
  return package;
}

TEST(ArchivePackageRule, NormalisesOrNamesTheFirstBrokenRule) {
  // The longest name allowed. The first case wraps it in spaces and passes, so trimming comes
  // before counting; a later case adds a single n, which makes 121 characters, and is refused.
  const std::string name_120(120, 'n');
  struct Case {
    std::string members;
    std::string outcome;  // the normalised package without its document, or the error
  };
  // Ends in a comma so that a case can append its own members directly. The case about the schema
  // version leaves the header out and writes both members itself.
  const std::string header = R"("kind":"world","schema_version":"1.0.0",)";
  // Accepted outcomes show what normalising does: absent settings become DiceBot,
  // source_version_id is dropped, and a null source_version_name or null assets counts as absent.
  // An empty assets array is still refused, and so are null settings. U+0085 in a name is refused
  // as a control character.
  const std::vector<Case> cases = {
      {header + R"("name":"  )" + name_120 + R"(  ","source_version_id":"v","source_version_name":" 版 ")",
       R"({"kind":"world","name":")" + name_120 +
           R"(","schema_version":"1.0.0","settings":{"dice_system":"DiceBot"},"source_version_name":"版"})"},
      {header + R"("name":"w","settings":{"dice_system":"Cthulhu7th"},"source_version_name":null,"assets":null)",
       R"({"kind":"world","name":"w","schema_version":"1.0.0","settings":{"dice_system":"Cthulhu7th"}})"},
      {R"("kind":"world","schema_version":"1.0","name":"w")",
       "invalid_archive: WorldDocumentをdocumentに入れたworldパッケージが必要です。"},
      {header + R"("name":"w","assets":[])", "invalid_archive: WorldDocumentをdocumentに入れたworldパッケージが必要です。"},
      {header + R"("name":1)", "invalid_archive: ワールド名が必要です。"},
      {header + R"("name":")" + name_120 + R"(n")", "invalid_archive: ワールド名は制御文字を含まない1〜120文字にしてください。"},
      {header + R"("name":"a\u0085b")", "invalid_archive: ワールド名は制御文字を含まない1〜120文字にしてください。"},
      {header + R"("name":"w","settings":null)", "invalid_archive: ワールド設定が不正です。"},
      {header + R"("name":"w","settings":{"dice_system":"DiceBot","x":1})",
       "invalid_archive: 判定システムは1〜128文字のASCII英数字・._:-で指定してください。"},
      {header + R"("name":"w","settings":{"dice_system":"ダイス"})",
       "invalid_archive: 判定システムは1〜128文字のASCII英数字・._:-で指定してください。"},
      {header + R"("name":"w","source_version_name":"  ")",
       "invalid_archive: バージョン名は制御文字を含まない1〜120文字にしてください。"},
      {header + R"("name":"w","source_version_name":3)", "invalid_archive: バージョン名は文字列にしてください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    auto normalised = check_world_package(package_with(c.members));
    if (normalised) {
      // The document must come through unchanged. It is compared on its own and then erased, so
      // the outcome column need not repeat it.
      EXPECT_TRUE(support::json_equal((*normalised)["document"], domain::build_starter_world_document()));
      normalised->erase("document");
    }
    EXPECT_EQ(shown(normalised), c.outcome);
  }
}

TEST(ArchiveEntryRule, NormalisesOrRefusesEachMember) {
  const std::string hash(64, 'a');
  // The name keeps its spaces in the outcomes, unlike the world name, which is trimmed. A name
  // made of spaces alone is refused all the same.
  const std::string base = R"("id":"a1","name":" 空 ","kind":"image","mime_type":"image/png")";
  struct Case {
    std::string members;
    std::string outcome;
  };
  // The first case gathers several rules: the dependencies b, a, b become a, b, sorted and without
  // the duplicate; the text "false" does not forbid export, while the boolean false further down
  // does; status, owner, the null folder and metadata.width are dropped, and the license stays in
  // the metadata. The second case takes its MIME type from the metadata, since the entry itself
  // has none.
  const std::vector<Case> cases = {
      {base + R"(,"dependency_asset_ids":["b","a","b"],"export_allowed":"false","status":"ready","owner":"x",)"
              R"("metadata":{"license":{"allowRedistribution":true},"width":4},"tags":["t"],"folder":null)",
       R"({"content_hash":")" + hash +
           R"(","dependency_asset_ids":["a","b"],"export_allowed":true,"id":"a1","included":true,"kind":"image",)"
           R"("metadata":{"license":{"allowRedistribution":true}},"mime_type":"image/png","name":" 空 ",)"
           R"("path":"assets/0000.png","size":5,"tags":["t"]})"},
      {R"("id":"a1","name":"m","kind":"model","metadata":{"mime_type":"model/gltf-binary"})",
       R"({"content_hash":")" + hash +
           R"(","dependency_asset_ids":[],"export_allowed":true,"id":"a1","included":true,"kind":"model",)"
           R"("mime_type":"model/gltf-binary","name":"m","path":"assets/0000.png","size":5})"},
      {R"("id":"","name":"n","kind":"image","mime_type":"image/png")",
       "invalid_archive: 素材IDは1〜200バイトの文字列にしてください。"},
      {R"("id":"a1","name":"n","kind":"effect","mime_type":"image/png")", "invalid_archive: 素材の種別とMIME型が未対応です。"},
      {R"("id":"a1","name":"  ","kind":"image","mime_type":"image/png")",
       "invalid_archive: 素材名は制御文字を含まない1〜200文字にしてください。"},
      {base + R"(,"folder":")" + std::string(161, 'f') + "\"", "invalid_archive: 素材の出典またはフォルダが不正です。"},
      {base + R"(,"license":3)", "invalid_archive: 素材のライセンス表示が不正です。"},
      {base + R"(,"tags":[" "])", "invalid_archive: 素材タグは50文字以内・30件以内にしてください。"},
      {base + R"(,"export_allowed":false)", "export_forbidden: 素材「 空 」は再配布できません。"},
      {base + R"(,"metadata":{"license":{"allowRedistribution":false}})", "export_forbidden: 素材「 空 」は再配布できません。"},
      {base + R"(,"data_base64":"AA==")", "invalid_archive: 素材のJSON埋め込みは使用できません。"},
      {base + R"(,"status":"missing")", "missing_asset: 素材「 空 」は現在使用できません。"},
      {base + R"(,"revoked":true)", "missing_asset: 素材「 空 」は現在使用できません。"},
      {base + R"(,"dependency_asset_ids":"b")", "invalid_archive: 依存素材IDは配列にしてください。"},
      {base + R"(,"dependency_asset_ids":[""])", "invalid_archive: 依存素材IDが不正です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // Path, size and hash are handed in as arguments and reappear in the outcome as path, size and
    // content_hash; the entries do not supply them.
    EXPECT_EQ(shown(check_manifest_asset_entry(parse("{" + c.members + "}"), "assets/0000.png", 5, hash)), c.outcome);
  }
}

TEST(ArchiveSizeCap, AllowsTheCapItselfAndNothingAbove) {
  constexpr std::uint64_t mib = 1'048'576;
  struct Case {
    std::string entry;
    std::uint64_t size;
    bool allowed;
  };
  // For a gltf_dependency the MIME type picks the cap: an image passes at 96 MiB like a model, a
  // buffer is refused one byte above 64 MiB, and an entry without a MIME type passes at 64 MiB. An
  // empty file is refused as well.
  const std::vector<Case> cases = {
      {R"({"kind":"model"})", 96 * mib, true},
      {R"({"kind":"model"})", 96 * mib + 1, false},
      {R"({"kind":"model"})", 0, false},
      {R"({"kind":"avatar_motion"})", 16 * mib, true},
      {R"({"kind":"avatar_motion"})", 16 * mib + 1, false},
      {R"({"kind":"gltf_dependency","mime_type":"image/png"})", 96 * mib, true},
      {R"({"kind":"gltf_dependency","mime_type":"application/gltf-buffer"})", 64 * mib + 1, false},
      {R"({"kind":"gltf_dependency"})", 64 * mib, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " " + std::to_string(c.size));
    EXPECT_EQ(shown(archive_asset_size_within_cap(parse(c.entry), c.size)),
              c.allowed ? "ok" : "invalid_archive: 素材が0バイトか、単体容量上限を超えています。");
  }
}

TEST(ArchiveUsedAssets, FollowsDependenciesAndStopsAtTheLimit) {
  // The panorama p, set in the document on the next line, is where the walk over dependencies
  // starts.
  Json package = package_with(R"("kind":"world","schema_version":"1.0.0","name":"w")");
  package["document"]["scene_presets"]["scene.start"]["environment"] = {{"panorama_asset_id", "p"}};
  // x is listed but nothing names it, so it must not be in the result. p and q depend on each
  // other, and q lists p twice, so the walk has to end and take p once.
  const Json assets = parse(R"([{"id":"x","kind":"image"},{"id":"p","kind":"image","dependency_asset_ids":["q"]},
                                {"id":"q","kind":"image","dependency_asset_ids":["p","p"]}])");
  auto used = parse_manifest_assets(package, assets);
  ASSERT_TRUE(used) << used.error().to_string();
  ASSERT_EQ(used->size(), 2u);
  EXPECT_EQ((*used)[0]["id"], "p");
  EXPECT_EQ((*used)[1]["id"], "q");

  // A dependency that has no entry refuses the whole list and is named in the error. Two entries
  // with one id, and a list that is an object, are refused below.
  EXPECT_EQ(shown(parse_manifest_assets(package, parse(R"([{"id":"p","dependency_asset_ids":["gone"]}])"))),
            "missing_asset: 参照素材「gone」がありません。");
  EXPECT_EQ(shown(parse_manifest_assets(package, parse(R"([{"id":"p"},{"id":"p"}])"))),
            "invalid_archive: 素材IDが重複しています。");
  EXPECT_EQ(shown(parse_manifest_assets(package, parse("{}"))), "invalid_archive: 素材一覧は配列にしてください。");

  // The panorama and a chain of dependencies: 2,000 used assets pass, 2,001 do not.
  for (const std::size_t count : {std::size_t{2'000}, std::size_t{2'001}}) {
    Json chain = Json::array();
    // Links the entries as p, d1, d2 and so on, the last one without a dependency. With a count of
    // 2,000 the chain ends at d1999, with 2,001 at d2000. All of it is reached from the panorama,
    // so the number of used assets equals count.
    for (std::size_t i = 0; i < count; ++i) {
      Json entry = {{"id", i == 0 ? std::string("p") : "d" + std::to_string(i)}, {"kind", "image"}};
      if (i + 1 < count) entry["dependency_asset_ids"] = Json::array({"d" + std::to_string(i + 1)});
      chain.push_back(entry);
    }
    auto result = parse_manifest_assets(package, chain);
    if (count == 2'000) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(result) << result.error().to_string();
    } else {
      EXPECT_EQ(shown(result), "invalid_archive: 同梱素材は2,000件までです。");
    }
  }
}

TEST(ArchiveAssetLabel, FallsBackFromNameToIdToUnknown) {
  // A usable name is returned with its spaces. A blank or non-string name falls through to the id,
  // and an empty id to the fixed label.
  EXPECT_EQ(asset_label(parse(R"({"name":" 椅子 ","id":"a"})")), " 椅子 ");
  EXPECT_EQ(asset_label(parse(R"({"name":" ","id":"a"})")), "a");
  EXPECT_EQ(asset_label(parse(R"({"name":3,"id":""})")), "不明");
}

}  // namespace
}  // namespace vornakel::local_authoring::archive
