#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/editing/saved_document.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::batch;
using testing::command;
using testing::compact;
using testing::error_of;
using testing::parse;
using testing::run;
using testing::starter_draft;
using testing::t0;

constexpr const char* rename_ops = R"([{"type":"object.rename","target_object_id":"object.floor","name":"x"}])";

TEST(DraftOperation, ReplayAndMismatch) {
  auto [draft, first] = run(starter_draft(), batch("op1", rename_ops));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(compact((*first)["draft_revision"]), "1");
  EXPECT_EQ(compact(draft["operations"]["local-author:op1"]["command"]), compact(batch("op1", rename_ops)));
  auto [moved, second] = run(draft, batch("op2", R"([{"type":"object.rename","target_object_id":"object.floor","name":"y"}])"));
  ASSERT_TRUE(second.has_value());
  // The first id answers its own ack for ever, and changes nothing.
  auto [replayed, again] = run(moved, batch("op1", rename_ops));
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(support::json_equal(*again, *first));
  EXPECT_TRUE(support::json_equal(replayed, moved));

  struct Case {
    const char* name;
    Json command;
  };
  // A key the reader passes over still counts: the replay compares the commands as sent.
  Json as_float = batch("op1", rename_ops);
  as_float["payload"]["operations"][0]["order"] = 1.0;
  Json with_int = batch("op1", rename_ops);
  with_int["payload"]["lease_generation"] = 1u;
  const Case cases[] = {
      {"other payload", batch("op1", R"([{"type":"object.rename","target_object_id":"object.floor","name":"z"}])")},
      {"1.0 for 1", as_float},
      {"added key", with_int},
  };
  for (const Case& c : cases) {
    auto [after, ack] = run(moved, c.command);
    const DomainError error = error_of(ack);
    EXPECT_EQ(error.code, "operation_mismatch") << c.name;
    EXPECT_EQ(error.message, "操作IDが再利用されています") << c.name;
    EXPECT_TRUE(support::json_equal(after, moved)) << c.name;
  }
}

TEST(DraftOperation, RefusalsBeforeAndAroundTheCommand) {
  struct Case {
    const char* name;
    const char* draft_changes;
    Json command;
    const char* code;
    const char* message;
  };
  Json stale = batch("op", rename_ops);
  stale["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"object.floor","revision":1}])");
  const Case cases[] = {
      {"stranger", R"({"owner":"someone"})", batch("", rename_ops), "not_authorized", "Draftの編集権限が必要です"},
      {"no operation id", "{}", batch("", rename_ops), "invalid_command", "operation_idが必要です"},
      {"stale precondition", "{}", stale, "conflict", "対象が別の操作で変更されています。下書きを読み直してから編集し直してください"},
      // A command without a type, or of a type no draft takes, is refused by the reader of its
      // caller (the draft command route's table).
  };
  for (const Case& c : cases) {
    Json draft = starter_draft();
    const Json changes = parse(c.draft_changes);
    for (const auto& [key, value] : changes.items()) draft[key] = value;
    auto [after, ack] = run(draft, c.command);
    const DomainError error = error_of(ack);
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_TRUE(support::json_equal(after, draft)) << c.name;
  }
  // A failed id is free again; an editor may edit; a zero precondition passes without an entry.
  Json draft = starter_draft();
  draft["owner"] = "someone";
  draft["editors"] = Json::array({"local-author"});
  Json fresh = batch("op", rename_ops);
  fresh["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"object.floor","revision":0}])");
  auto [after, ack] = run(run(draft, command("op", "edit.undo", Json::object())).draft, fresh);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
}

TEST(DraftOperation, LeaseUpkeepAndRevisions) {
  Json draft = starter_draft();
  draft.erase("draft_revision");
  draft["redo"] = Json::array();
  draft["leases"] = parse(R"({
      "lease_old":{"token":"lease_old","holder":"x","generation":1,"object_ids":["object.light"],"resource_ids":[],
        "mode":"edit","lifetime":"timed","expires_at":5,"last_update":0},
      "lease_hold":{"token":"lease_hold","holder":"x","generation":2,"object_ids":["object.light"],"resource_ids":[],
        "mode":"edit","lifetime":"hold","expires_at":null,"last_update":0}})");
  // A failing command keeps both leases.
  auto [kept, refused] = run(draft, command("op", "edit.undo", Json::object()));
  EXPECT_EQ(error_of(refused).message, "戻せる操作がありません");
  EXPECT_EQ(kept["leases"].size(), 2u);
  auto [after, ack] = run(draft, command("op", "lease.acquire", parse(R"({"mode":"edit","object_ids":["object.light"]})")));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(compact((*ack)["draft_revision"]), "0");
  EXPECT_EQ(after["leases"].size(), 1u);
  EXPECT_EQ(compact(after["redo"]), "{}");
  const Json& lease = (*ack)["result"];
  EXPECT_EQ(lease["lifetime"], "timed");
  EXPECT_EQ(compact(lease["expires_at"]), std::to_string(t0 + 5000));
  EXPECT_EQ(compact(lease["generation"]), "1");
  // The next edit reports the first revision and may use the lease.
  Json leased = batch("op2", R"([{"type":"object.rename","target_object_id":"object.light","name":"x"}])");
  leased["payload"]["lease_token"] = lease["token"];
  leased["payload"]["lease_generation"] = lease["generation"];
  auto [edited, edit_ack] = run(after, leased);
  ASSERT_TRUE(edit_ack.has_value()) << edit_ack.error().message;
  EXPECT_EQ(compact((*edit_ack)["draft_revision"]), "1");
  // Outside the lease's objects, the same lease refuses.
  leased["operation_id"] = "op3";
  leased["payload"]["operations"][0]["target_object_id"] = "object.floor";
  auto [outside, outside_ack] = run(after, leased);
  EXPECT_EQ(error_of(outside_ack).message, "保持していない物体はこの操作で変更できません");
  // Past its expiry the lease is gone and naming it refuses.
  leased["operation_id"] = "op4";
  auto [late, late_ack] = run(after, leased, t0 + 5000);
  EXPECT_EQ(error_of(late_ack).message, "この物体の操作は終了しています。もう一度選択してください");
}

// Commands work on the draft itself: whatever a failing one wrote before it failed goes back.
TEST(DraftOperation, FailureHalfWayLeavesTheDraftAsItWas) {
  const std::string missing = R"({"type":"object.rename","target_object_id":"object.none","name":"x"})";
  const std::string overrides =
      R"({"type":"scene.upsert","scene_id":"scene.start","value":{"title":"t","audience":{"scope":"all"},
          "mask":["objects"],"spawn_object_id":"object.spawn","object_overrides":{"object.floor":{
          "transform":{"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}}}})";
  const std::string moved =
      R"({"type":"object.set_transform","target_object_id":"object.floor","transform":{"position":[5,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})";
  const Json held_lease = parse(R"({"lease_x":{"token":"lease_x","holder":"x","generation":1,
      "object_ids":["object.light"],"resource_ids":[],"mode":"edit","lifetime":"hold","expires_at":null,"last_update":0}})");
  struct Case {
    const char* name;
    std::string operations;
    bool with_lease;
  };
  const Case cases[] = {
      {"rename, then a missing object", "[" + std::string(rename_ops).substr(1, std::string(rename_ops).size() - 2) + "," + missing + "]", false},
      {"created and deleted subtree", "[" + testing::create_op("object.a") + "," + testing::create_op("object.b", "object.a") +
           R"(,{"type":"object.delete","target_object_id":"object.a"},)" + missing + "]", false},
      {"delete of a subtree", R"([{"type":"object.delete","target_object_id":"object.floor"},)" + missing + "]", false},
      {"duplicate", R"([{"type":"object.duplicate","target_object_id":"object.floor"},)" + missing + "]", false},
      {"new collection", R"([{"type":"document.set_model_lod","base_asset_id":"asset.m","levels":[{"asset_id":"asset.n","distance":5,"switch_below_screen_height":5}]},)" + missing + "]", false},
      {"scene override", "[" + overrides + "," + moved + "," + missing + "]", false},
      {"handout upsert and delete", R"([{"type":"handout.upsert","handout_id":"h1","value":{"title":"a"}},{"type":"scene.delete","scene_id":"scene.start"},)" + missing + "]", false},
      {"document check", R"([{"type":"object.reparent","target_object_id":"object.floor","parent_id":"object.none"}])", false},
      {"forced release", R"([{"type":"object.rename","target_object_id":"object.light","name":"x","force_release":true},)" + missing + "]", true},
  };
  for (const Case& c : cases) {
    Json draft = starter_draft();
    if (c.with_lease) draft["leases"] = held_lease;
    auto [after, ack] = run(draft, batch("op", c.operations));
    EXPECT_FALSE(ack.has_value()) << c.name;
    EXPECT_TRUE(support::json_equal(after, draft)) << c.name << "\n" << compact(after["document"]);
  }

  // An undo whose replay breaks the document is put back too, entity revisions included: the
  // replay raises the ghost's and its origin's revisions before the document check refuses it,
  // whether the table was empty or held entries (as after a whole save) in an order of its own.
  for (const char* revisions : {"{}", R"({"object:object.light":7,"object:object.ghost":3,"object:object.floor":1})"}) {
    Json draft = starter_draft();
    draft["entity_revisions"] = parse(revisions);
    draft["history"] = parse(R"([{"id":"edit_1","actor":"local-author","undone":false,"at":0,"changes":[
        {"collection":"objects","id":"object.ghost","after":null,"origin_object_ids":["object.floor"],"before":{"id":"object.ghost",
         "name":"g","kind":"group","parent_id":"object.none","transform":{"position":[0,0,0],"rotation":[0,0,0,1],
         "scale":[1,1,1]}}}]}])");
    auto [after_undo, undo_ack] = run(draft, command("op", "edit.undo", Json::object()));
    EXPECT_EQ(error_of(undo_ack).code, "invalid_document") << revisions;
    EXPECT_EQ(compact(after_undo), compact(draft)) << revisions;
  }

  // After a successful edit in place, the history holds the value from before it and undo
  // brings the document back.
  auto [renamed, rename_ack] = run(starter_draft(), batch("op1", rename_ops));
  ASSERT_TRUE(rename_ack.has_value());
  const Json& change = renamed["history"][0]["changes"][0];
  EXPECT_TRUE(support::json_equal(change["before"], starter_draft()["document"]["objects"]["object.floor"]));
  EXPECT_EQ(change["after"]["name"], "x");
  auto [undone, undone_ack] = run(renamed, command("op2", "edit.undo", Json::object()));
  ASSERT_TRUE(undone_ack.has_value()) << undone_ack.error().message;
  EXPECT_TRUE(support::json_equal(undone["document"], starter_draft()["document"]));
}

// Tables of thousands of entries are compared in runs of keys: entries changed, added and
// removed anywhere (first, last, where one run ends and the next begins, keys outside the other
// side's range) are found once each, in key order.
TEST(DraftSave, ChangesAcrossLargeTablesFoundInKeyOrder) {
  Json old_document = build_starter_world_document();
  for (int i = 0; i < 4000; ++i)
    old_document["objects"]["object.g" + std::to_string(10000 + i)] = Json{{"name", "g"}, {"order", i}};
  Json new_document = old_document;
  Json& objects = new_document["objects"];
  std::vector<std::string> expected;
  // Both tables' keys in order are the starter's few ("object.floor", ...) and then the groups.
  // Bands wide enough to hold where runs meet, whatever the starter world's few objects.
  std::vector<int> changed_groups = {0, 3999};
  for (int band : {1000, 2000, 3000})
    for (int i = band - 12; i < band + 12; ++i) changed_groups.push_back(i);
  for (int i : changed_groups) {
    const std::string key = "object.g" + std::to_string(10000 + i);
    objects[key]["name"] = "changed";
    expected.push_back(key);
  }
  for (int i : {500, 2500}) {
    const std::string key = "object.g" + std::to_string(10000 + i);
    objects.erase(key);
    expected.push_back(key);
  }
  for (const std::string key : {"object.a", "object.g10500x", "object.z"}) {
    objects[key] = Json{{"name", "new"}};
    expected.push_back(key);
  }
  // -0.0 against 0.0 is written differently, though equal.
  old_document["objects"]["object.g11500"]["order"] = 0.0;
  objects["object.g11500"]["order"] = -0.0;
  expected.push_back("object.g11500");
  std::sort(expected.begin(), expected.end());

  const SavedDocumentChanges changes = compare_saved_document(old_document, new_document);
  EXPECT_EQ(changes.rewritten_entries.at("objects"), expected);
  std::vector<std::string> changed;
  for (const ChangedEntity& entity : changes.entities)
    if (entity.collection == "objects") changed.push_back(entity.id);
  std::erase(expected, "object.g11500");  // equal values: no revision raised
  EXPECT_EQ(changed, expected);
  EXPECT_TRUE(compare_saved_document(old_document, old_document).rewritten_entries.at("objects").empty());
}

TEST(DraftSave, ChangedEntitiesAndReset) {
  Json old_document = build_starter_world_document();
  Json new_document = old_document;
  new_document["objects"].erase("object.light");
  new_document["character_templates"]["t1"] = parse(R"({"id":"t1"})");
  new_document["model_lod_sets"] = parse(R"({"asset_a":[{"asset_id":"asset_b","distance":10}]})");
  new_document["scene_presets"]["scene.a"] = parse(R"({"id":"scene.a","title":"A","order":-1})");
  const std::vector<ChangedEntity> changed = compare_saved_document(old_document, new_document).entities;
  const std::vector<ChangedEntity> expected = {
      {"document", "document", "initial_scene_id"},
      {"objects", "object", "object.light"},
      {"scene_presets", "scene", "scene.a"},
      {"character_templates", "character_templates", "t1"},
      {"model_lod_sets", "model_lod_sets", "asset_a"},
  };
  EXPECT_EQ(changed, expected);
  EXPECT_TRUE(compare_saved_document(old_document, old_document).entities.empty());

  // An edit raised "character_templates:t1" and "model_lod_sets:asset_a"; after the save a
  // precondition on either revision is stale.
  auto [draft, ack] = run(starter_draft(), batch("op", R"([
      {"type":"character_template.upsert","character_id":"t1","value":{"name":"c"}},
      {"type":"document.set_model_lod","base_asset_id":"asset_a","levels":[]}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(draft["entity_revisions"]["character_templates:t1"], 1u);
  reset_history_after_draft_save(draft, new_document, compare_saved_document(draft["document"], new_document).entities, false);
  EXPECT_EQ(compact(draft["history"]), "[]");
  EXPECT_EQ(compact(draft["redo"]), "{}");
  EXPECT_EQ(draft["draft_revision"], 2u);
  EXPECT_EQ(draft["entity_revisions"]["character_templates:t1"], 2u);
  EXPECT_EQ(draft["entity_revisions"]["model_lod_sets:asset_a"], 2u);
  EXPECT_EQ(draft["document"]["initial_scene_id"], "scene.a");
  auto [stale, stale_ack] = run(draft, command("op2", "edit.undo", Json::object()));
  EXPECT_EQ(error_of(stale_ack).message, "戻せる操作がありません");
  auto [redo, redo_ack] = run(draft, command("op3", "edit.redo", Json::object()));
  EXPECT_EQ(error_of(redo_ack).message, "やり直す操作がありません");

  // A new draft only takes the document.
  Json fresh = starter_draft();
  reset_history_after_draft_save(fresh, new_document, {}, true);
  EXPECT_EQ(fresh["draft_revision"], 0u);
  EXPECT_EQ(fresh["document"]["initial_scene_id"], "scene.a");
}

}  // namespace
}  // namespace vornakel::domain
