// The rewrite of asset ids in incoming JSON, and the plan that decides which project asset
// each incoming record becomes.
#include <gtest/gtest.h>

#include "local_authoring/assets/asset_id_remap.hpp"
#include "local_authoring/assets/asset_import.hpp"
#include "support/json_text.hpp"
#include "project_temp_folder.hpp"

namespace vornakel::local_authoring {
namespace {

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

TEST(AssetIdRemap, EveryPlaceThatNamesAnAsset) {
  // c and z have no entry here, so the cases that name them show that unmapped ids stay as they
  // are.
  const std::map<std::string, std::string> mapping{{"a", "A"}, {"b", "B"}};
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"asset_id":"a","model_asset_id":"b","asset":"a","asset_ref":"c","id":"a","name":"a"})",
       R"({"asset":"A","asset_id":"A","asset_ref":"c","id":"a","model_asset_id":"B","name":"a"})"},
      {R"({"asset_refs":{"a":{"x":1},"c":{}},"assets":["a","c",3],"dependency_asset_ids":["b"]})",
       R"({"asset_refs":{"A":{"x":1},"c":{}},"assets":["A","c",3],"dependency_asset_ids":["B"]})"},
      {R"({"model_lod_sets":{"a":{"levels":[{"asset_id":"b"}]}}})", R"({"model_lod_sets":{"A":{"levels":[{"asset_id":"B"}]}}})"},
      {R"j({"handouts":{"h":{"body":"![x](asset://a)"}}})j", R"j({"handouts":{"h":{"body":"![x](asset://A)"}}})j"},
      {R"([{"asset_id":"z"},"a"])", R"([{"asset_id":"z"},"a"])"},
  };
  for (const auto& c : cases) {
    Json value = parse(c.before);
    remap_asset_ids_in_json(value, mapping);
    EXPECT_EQ(support::to_compact_json(value), c.after) << c.before;
  }
}

TEST(AssetImportPlan, DependenciesFirstAndLodAssetsApart) {
  testing_support::TempFolder temp;
  const Json project = parse(R"({"taken":{"id":"taken","status":"ready"}})");
  // Shared by all four incoming records, so they differ in their ids and in b's dependency alone.
  // That is what lets taken collapse onto a.
  const std::string record = R"("status":"ready","kind":"image","content_hash":"h","size":1)";
  const Json sources = parse(R"({"b":{)" + record + R"(,"dependency_asset_ids":["a"]},"a":{)" + record +
                             R"(},"taken":{)" + record + R"(},"lod":{)" + record + "}}");
  const Json document = parse(R"({"model_lod_sets":{"lod":{"levels":[]}}})");
  const auto plan = import_assets_for_document(temp.path(), project, sources, document);
  ASSERT_TRUE(plan) << plan.error().to_string();
  // a is placed first; taken collapses onto a's record; the LOD asset gets a record of its own.
  EXPECT_EQ(plan->mapping.at("a"), "a");
  // The project already has an asset called taken, but no fresh id is needed, because the equal
  // record a stands in for it.
  EXPECT_EQ(plan->mapping.at("taken"), "a");
  EXPECT_EQ(plan->mapping.at("lod"), "lod");
  EXPECT_EQ(plan->mapping.at("b"), "b");
  EXPECT_EQ(support::to_compact_json(plan->added.at("b").record["dependency_asset_ids"]), R"(["a"])");
  // Three new records for four incoming ones: a, b and lod.
  EXPECT_EQ(plan->added.size(), 3u);
  const std::string path = plan->added.at("a").record["path"];
  // The length is "assets/" 7, "asset_" 6, a 32-character random part and ".bin" 4, so 49 in all.
  EXPECT_TRUE(path.starts_with("assets/asset_") && path.ends_with(".bin") && path.size() == 7 + 6 + 32 + 4) << path;

  // With nothing equal to map onto, the id that is already in use gives way to a new one, "asset_"
  // and 32 characters.
  const Json unequal = parse(R"({"taken":{"kind":"audio"}})");
  EXPECT_EQ(import_assets_for_document(temp.path(), project, unequal, Json()).value().mapping.at("taken").size(), 6u + 32u);

  // A dependency that is not among the sources, one on the record itself and one that is not a
  // string share a single error.
  for (const char* broken : {R"({"a":{"dependency_asset_ids":["gone"]}})", R"({"a":{"dependency_asset_ids":["a"]}})",
                             R"({"a":{"dependency_asset_ids":[3]}})"})
    EXPECT_EQ(import_assets_for_document(temp.path(), project, parse(broken), Json()).error().to_string(),
              "invalid_request: 素材の依存関係が循環しているか、必要な素材が不足しています。")
        << broken;
}

}  // namespace
}  // namespace vornakel::local_authoring
