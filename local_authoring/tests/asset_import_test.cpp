// Planning where the asset records of an incoming document go, and rewriting asset ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_authoring/assets/asset_id_remap.hpp"
#include "local_authoring/assets/asset_import.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "project_temp_folder.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Writes the mapping as "from>to " pairs. Generated ids differ from run to run, so any target that
// starts with "asset_" is shown as fresh. Each pair ends in a space, which is why the expected
// texts do too, and an empty mapping gives an empty text.
std::string mapping_text(const AssetIdMapping& mapping) {
  std::string out;
  for (const auto& [from, to] : mapping) out += from + ">" + (to.starts_with("asset_") ? "fresh" : to) + " ";
  return out;
}

TEST(AssetImportPlan, PlacesInDependencyOrderAndReusesEqualAssets) {
  TempFolder temp;
  std::filesystem::create_directory(temp.path() / "assets");
  // The stored bytes, the size 9 and the hash in the project record agree, which makes kept an
  // intact asset that an incoming record can be mapped onto.
  temp.write("assets/kept.png", "png bytes");
  const std::string hash = support::sha256_hex("png bytes");
  const Json project = parse(R"({"kept":{"id":"kept","path":"assets/kept.png","status":"ready","kind":"image",)"
                             R"("mime_type":"image/png","size":9,"content_hash":")" + hash + R"("},)"
                             R"("b":{"id":"b","status":"ready","kind":"audio"}})");
  // Left without a closing brace so that each case can add its size. Size 9 equals the kept asset
  // and reuses it; size 8 does not, so x and y have just each other to collapse onto, and x is the
  // one that stays.
  const std::string same = R"("kind":"image","mime_type":"image/png","status":"ready","content_hash":")" + hash + "\"";
  struct Case {
    std::string sources;
    std::string document;
    std::string mapping;  // "fresh" stands for a new "asset_" id
    std::size_t added;
  };
  const std::vector<Case> cases = {
      // b depends on a: a first; b's id is taken in the project, so b gets a fresh one.
      {R"({"a":{"kind":"audio","size":1},"b":{"kind":"audio","dependency_asset_ids":["a"]}})", "{}", "a>a b>fresh ", 2},
      // Equal to the intact project asset: mapped onto it, nothing new.
      {R"({"s":{)" + same + R"(,"size":9}})", "{}", "s>kept ", 0},
      // Two equal records collapse, unless a LOD set names one of them.
      {R"({"x":{)" + same + R"(,"size":8},"y":{)" + same + R"(,"size":8}})", "{}", "x>x y>x ", 1},
      {R"({"x":{)" + same + R"(,"size":8},"y":{)" + same + R"(,"size":8}})",
       R"({"model_lod_sets":{"y":[{"asset_id":"x"}]}})", "x>x y>y ", 2},
      {"{}", "{}", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources);
    auto plan = import_assets_for_document(temp.path(), project, parse(c.sources), parse(c.document));
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(mapping_text(plan->mapping), c.mapping);
    EXPECT_EQ(plan->added.size(), c.added);
    for (const auto& [target, added] : plan->added) {
      // A record is stored under its target id, so the id inside it must have been rewritten to
      // match.
      EXPECT_EQ(added.record["id"], target);
      EXPECT_EQ(added.record["owner"], "local-author");
      const std::string path = added.record["path"];
      EXPECT_EQ(path.size(), std::string("assets/asset_.bin").size() + 32) << path;
      // The random part of the file name starts at 13, after "assets/" and "asset_". It must
      // differ from the random part of a fresh id, so the path does not reveal or repeat the id. A
      // target such as "a" has no such part and is compared as an empty text.
      EXPECT_NE(path.substr(13, 32), target.size() > 6 ? target.substr(6) : "") << path;
    }
  }
  // The new record of a dependent asset lists its dependency's target.
  auto plan = import_assets_for_document(temp.path(), project,
                                         parse(R"({"a":{"kind":"audio"},"z":{"dependency_asset_ids":["a"]}})"), parse("{}"));
  // Stops here on failure, because the next line reads through the plan.
  ASSERT_TRUE(plan);
  // The id a is free in the project and is kept, so the dependency list still reads a.
  EXPECT_EQ(plan->added.at("z").record["dependency_asset_ids"], Json::array({"a"}));

  const std::string cycle = "invalid_request: 素材の依存関係が循環しているか、必要な素材が不足しています。";
  // A dependency without a record, a record that depends on itself, a loop over two records and a
  // dependency that is not a string all end in the same error.
  for (const char* sources : {R"({"a":{"dependency_asset_ids":["gone"]}})", R"({"a":{"dependency_asset_ids":["a"]}})",
                              R"({"a":{"dependency_asset_ids":["b"]},"b":{"dependency_asset_ids":["a"]}})",
                              R"({"a":{"dependency_asset_ids":[1]}})"}) {
    auto refused = import_assets_for_document(temp.path(), project, parse(sources), parse("{}"));
    ASSERT_FALSE(refused) << sources;
    EXPECT_EQ(refused.error().to_string(), cycle);
  }
}

TEST(AssetIdRemap, RewritesEveryKindOfReference) {
  // Holds references next to lookalikes. The value of other and the bare a after the link in body
  // must survive, as must the unmapped c and z and the number 3. The references nested in list, in
  // asset_refs and in the LOD levels must change.
  Json value = parse(R"({"asset_id":"a","cover_asset_id":"b","other":"a","asset_refs":{"a":{"asset":"b"},"c":1},
                         "model_lod_sets":{"b":[{"asset_id":"a"}]},"assets":["a","z",3],"dependency_asset_ids":["b"],
                         "body":"![x](asset://a) a","list":[{"asset_ref":"a"}]})");
  remap_asset_ids_in_json(value, {{"a", "A"}, {"b", "B"}});
  // Compact text has its keys in alphabetical order, so the expected members are not in the order
  // of the input.
  EXPECT_EQ(support::to_compact_json(value),
            R"({"asset_id":"A","asset_refs":{"A":{"asset":"B"},"c":1},"assets":["A","z",3],"body":"![x](asset://A) a",)"
            R"("cover_asset_id":"B","dependency_asset_ids":["B"],"list":[{"asset_ref":"A"}],)"
            R"("model_lod_sets":{"B":[{"asset_id":"A"}]},"other":"a"})");
}

}  // namespace
}  // namespace vornakel::local_authoring
