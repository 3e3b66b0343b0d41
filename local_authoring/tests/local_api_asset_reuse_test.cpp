// Looking for an asset that can stand for an incoming one, and the one-call JSON file write.
#include <gtest/gtest.h>

#include <fstream>

#include "local_authoring/assets/asset_reuse.hpp"
#include "local_authoring/core/json_file_write.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// SHA-256 of the five bytes "hello", the same text the stored-file test writes to assets/a.bin, so
// the default record below fits that file in both hash and size.
const std::string kHash = support::sha256_hex("hello");

// A complete, ready record that the tests vary one member at a time. The size is given as an
// unsigned integer on purpose: the cases below treat 5 and 5.0 as different sizes.
Json record(std::string_view path = "assets/a.bin") {
  return Json{{"content_hash", kHash}, {"size", std::uint64_t{5}}, {"kind", "image"}, {"mime_type", "image/png"},
              {"status", "ready"},     {"path", path},            {"metadata", parse(R"({"license":"CC0","width":1})")}};
}

TEST(AssetReuse, Equivalence) {
  const Json source = record();
  struct Case {
    std::string change;  // merged over the candidate
    bool equivalent;
  };
  // Each change is one step away from an equal record. A null in a merge patch removes a member,
  // and the record has no top-level license, so that case leaves it unchanged. Width may differ
  // but the license may not, and only a boolean true revokes: the text "true" does not.
  const Case cases[] = {
      {"{}", true},
      {R"({"size":5.0})", false},
      {R"({"kind":"texture"})", false},
      {R"({"license":null})", true},
      {R"({"source":"web"})", false},
      {R"({"metadata":{"license":"CC0","width":2}})", true},
      {R"({"metadata":{"license":"CC-BY"}})", false},
      {R"({"status":"uploading"})", false},
      {R"({"revoked":true})", false},
      {R"({"revoked":"true"})", true},
      {R"({"dependency_asset_ids":"x"})", true},
      {R"({"dependency_asset_ids":["b"]})", false},
      {R"({"path":"assets/other.bin","name":"別名"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Json candidate = record();
    // A merge patch goes into nested objects and replaces other values whole. The width case
    // therefore changes metadata.width from 1 to 2 and leaves the rest of the record alone.
    candidate.merge_patch(parse(c.change));
    EXPECT_EQ(asset_records_equivalent(source, candidate), c.equivalent);
  }
  // Readiness is asked of the candidate only: the "uploading" case above is refused, while a
  // source with status "missing" still finds its equal.
  Json not_ready_source = source;
  not_ready_source["status"] = "missing";
  EXPECT_TRUE(asset_records_equivalent(not_ready_source, record()));
  // Dependencies are compared in order, so ["a","b"] and ["b","a"] do not match although they hold
  // the same ids.
  Json ordered = record();
  ordered["dependency_asset_ids"] = Json::array({"a", "b"});
  Json reversed = record();
  reversed["dependency_asset_ids"] = Json::array({"b", "a"});
  EXPECT_FALSE(asset_records_equivalent(ordered, reversed));
}

// A source outside `lod` may share the taken target t1, but not t2, which is also in `lod_taken`.
// A source that is in `lod` may not share a taken target at all and gets only "free".
TEST(AssetReuse, Acceptance) {
  const std::set<std::string> lod{"lod_source"};
  const std::set<std::string> taken{"t1", "t2"};
  const std::set<std::string> lod_taken{"t2"};
  EXPECT_TRUE(accept_asset_reuse_target({lod, "plain", taken, lod_taken}, "t1"));
  EXPECT_FALSE(accept_asset_reuse_target({lod, "plain", taken, lod_taken}, "t2"));
  EXPECT_FALSE(accept_asset_reuse_target({lod, "lod_source", taken, lod_taken}, "t1"));
  EXPECT_TRUE(accept_asset_reuse_target({lod, "lod_source", taken, lod_taken}, "free"));
}

TEST(AssetReuse, StoredFileMustStillMatch) {
  TempFolder temp;
  std::filesystem::create_directories(temp.path() / "assets");
  temp.write("assets/a.bin", "hello");
  // "jello" is as long as "hello", so its size still agrees with the record and only the content
  // hash can tell the two files apart.
  temp.write("assets/b.bin", "jello");
  std::filesystem::create_directories(temp.path() / "assets/folder.bin");
  // The link leads to the very file that matches, so a refusal can only come from its being a
  // link.
  std::filesystem::create_symlink(temp.path() / "assets/a.bin", temp.path() / "assets/link.bin");
  const std::set<std::string, std::less<>> hashes{kHash};
  struct Case {
    std::string name;
    Json record;
    bool matches;
  };
  Json float_size = record();
  float_size["size"] = 5.0;
  Json other_hash = record();
  other_hash["content_hash"] = support::sha256_hex("other");
  const Case cases[] = {
      {"same file", record(), true},
      {"changed content", record("assets/b.bin"), false},
      {"missing file", record("assets/none.bin"), false},
      {"folder", record("assets/folder.bin"), false},
      {"link", record("assets/link.bin"), false},
      {"outside assets", record("a.bin"), false},
      {"size as float", float_size, false},
      {"hash not incoming", other_hash, false},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_file_matches_record(hashes, temp.path(), c.record), c.matches) << c.name;

  // x3 points at the changed file and x4 is no object, so both drop out. The two that remain come
  // back in id order, although x2 is written first.
  const Json project{{"x2", record()}, {"x1", record()}, {"x3", record("assets/b.bin")}, {"x4", 7}};
  EXPECT_EQ(reusable_project_asset_ids(project, hashes, temp.path()), (std::vector<std::string>{"x1", "x2"}));
  // A hash that is not text (s2) and an entry that is not an object (s3) are passed over. "h" is
  // taken as it stands: its form is not checked here.
  const Json source{{"s1", record()}, {"s2", Json{{"content_hash", 5}}}, {"s3", "text"}, {"s4", Json{{"content_hash", "h"}}}};
  EXPECT_EQ(source_asset_content_hashes(source), (std::vector<std::string_view>{kHash, "h"}));
}

TEST(AssetReuse, WalkFindsTheSmallestAcceptedIdAndResumes) {
  const Json source = record();
  const Json project{{"p1", record()}, {"p2", record()}, {"p3", record()}, {"p4", record()}};
  // p1 has an equal record too, but it is no candidate, so the walk must not offer it.
  const std::set<std::string> candidates{"p2", "p3", "p4"};
  const std::set<std::string> lod, lod_taken{"p3"}, taken{"p3"};
  const AssetReuseChoices choices{lod, "s", taken, lod_taken};
  // The walk keeps its place between calls: p2 first, then past p3, which is in `lod_taken`, to
  // p4, then nothing. A caller that starts again from the smallest id needs a new walk.
  ReusableProjectAssetWalk walk(project, candidates);
  EXPECT_EQ(walk.next(source, choices), "p2");
  EXPECT_EQ(walk.next(source, choices), "p4");
  EXPECT_EQ(walk.next(source, choices), std::nullopt);
}

TEST(ProjectJsonFileWrite, ReplacesWholeOrNotAtAll) {
  TempFolder temp;
  ASSERT_TRUE(write_project_json_file(temp.path(), "catalog.json", Json{{"n", 1}}));
  ASSERT_TRUE(write_project_json_file(temp.path(), "catalog.json", Json{{"n", 2}}));
  EXPECT_EQ(temp.read("catalog.json"), support::to_pretty_json(Json{{"n", 2}}));
  std::filesystem::create_directories(temp.path() / "folder.json");
  // A folder already has this name, and the next path leads out of the project. Both writes report
  // failure, and the listing below shows that neither left a new file in the folder.
  EXPECT_FALSE(write_project_json_file(temp.path(), "folder.json", Json::object()));
  EXPECT_FALSE(write_project_json_file(temp.path(), "../escape.json", Json::object()));
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"catalog.json", "folder.json"}));
}

}  // namespace
}  // namespace vornakel::local_authoring
