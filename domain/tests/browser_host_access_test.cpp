#include <gtest/gtest.h>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using testing::compact;
using testing::parse;

TEST(AccessSnapshot, StatesOfEveryShapeGiveAllKeys) {
  for (const char* text : {"null", "[1, 2]", "{}"}) {
    const Json snapshot = access_snapshot_of_state(parse(text));
    EXPECT_EQ(snapshot.size(), 19u) << text;
    for (const auto& [key, value] : snapshot.items())
      EXPECT_TRUE(key == "messages" ? json_equal(value, Json::array()) : value.is_null()) << text << " " << key;
  }
  const Json snapshot = access_snapshot_of_state(parse(R"({
    "state_epoch": 2, "active_scene_id": "hall", "resource_acl": {"handout:h": "gm", "n": 3},
    "document": {"objects": {"a": {"kind": "prop", "name": "Crate", "transform": {"position": [1, 2, 3]}}}},
    "participants": {"p1": {"role": "gm", "name": "Alice", "body_position": [0, 0, 0]}},
    "messages": [{"id": "m1", "text": "hello"},
                 {"id": "m2", "text": "look", "asset_id": "asset_1", "audience": {"scope": "gm"}},
                 {"id": "m3", "asset_id": ""}]})"));
  EXPECT_EQ(snapshot["epoch"], 2);
  EXPECT_EQ(snapshot["active_scene_id"], "hall");
  EXPECT_EQ(compact(snapshot["resource_acl"]), R"({"handout:h":"gm","n":3})");
  // Only names, kinds and transforms: the document projects to nothing.
  EXPECT_TRUE(snapshot["document"].is_null());
  EXPECT_EQ(compact(snapshot["participants"]), R"({"p1":{"role":"gm"}})");
  EXPECT_EQ(compact(snapshot["messages"]), R"([{"asset_id":"asset_1","audience":{"scope":"gm"}}])");
}

TEST(AccessSnapshot, EntryRules) {
  struct Case {
    const char* value;
    const char* projected;  // "" for nothing
  };
  const Case cases[] = {
      {R"({"transform": {"owner": "p1"}, "position": [1], "vertices": [{"asset_id": "a"}]})", ""},
      {R"({"portrait_asset_id": "a", "_asset_id": 5, "asset_idx": "b", "asset_id_list": ["c"]})",
       R"({"_asset_id":5,"portrait_asset_id":"a"})"},
      {R"({"owner": null, "hidden": false, "capabilities": [], "velocity": [1, 2, 3], "sleeping": true})",
       R"({"capabilities":[],"hidden":false,"owner":null})"},
      {R"j({"body": "![a](asset://img_2) text ![b](asset://img_1) ![c](asset://img_2)"})j", R"({"body":["img_1","img_2"]})"},
      {R"({"body": "no links here"})", ""},
      {R"({"body": {"asset": "x"}})", R"({"body":{"asset":"x"}})"},
      {R"(["text", 1, {"scene_id": "s"}, {"name": "n"}])", R"([{"scene_id":"s"}])"},
      {R"(["text", "more"])", ""},
      {R"({"children": {"deep": {"parent_id": "root", "rotation": [0, 0, 0, 1]}}})",
       R"({"children":{"deep":{"parent_id":"root"}}})"},
  };
  for (const Case& c : cases) {
    const auto projected = access_projection_of_value(parse(c.value));
    EXPECT_EQ(projected ? compact(*projected) : std::string(), c.projected) << c.value;
  }
}

TEST(AccessSnapshot, AssetReferenceTest) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"asset_id": "a"})", true},
      {R"({"asset_id": ""})", false},
      {R"({"asset_id": {"asset": "x"}})", true},
      {R"({"thumbnail_asset_id": "t"})", true},
      {R"({"asset_ids": []})", false},
      {R"({"dependency_asset_ids": [1]})", true},
      {R"({"asset_refs": {}})", false},
      {R"({"asset_refs": {"k": 1}})", true},
      {R"j({"body": "![x](asset://img)"})j", true},
      {R"({"body": "plain"})", false},
      {R"([[{"list": [{"asset_ref": "r"}]}]])", true},
      {R"("asset_id")", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_references_assets(parse(text)), expected) << text;
}

TEST(AccessSnapshot, RefreshStoresOnlyAChangeWithItsRevision) {
  BrowserHost host;
  *host.state = parse(R"({"state_revision": 4, "runtime_objects": {"a": {"owner": "p1", "transform": {}}}})");
  host.access_snapshot = access_snapshot_of_state(host.read_state());

  auto change = [&](const char* path, Json value) {
    host.writable_state()[Json::json_pointer(path)] = std::move(value);
    refresh_access_snapshot(host);
  };
  change("/runtime_objects/a/transform/position", Json::array({1, 2, 3}));
  change("/runtime_objects/a/velocity", Json::array({0, 1, 0}));
  change("/runtime_objects/a/sleeping", true);
  EXPECT_EQ(host.access_revision, 0u);

  change("/state_revision", 9u);
  change("/runtime_objects/a/owner", "p2");
  EXPECT_EQ(host.access_revision, 9u);
  EXPECT_EQ(host.access_snapshot["runtime_objects"]["a"]["owner"], "p2");

  // A revision that is no unsigned integer is stored as 0 with the next change only.
  change("/state_revision", 10.0);
  EXPECT_EQ(host.access_revision, 9u);
  change("/runtime_objects/a/deleted", true);
  EXPECT_EQ(host.access_revision, 0u);
}

}  // namespace
}  // namespace vornakel::domain
