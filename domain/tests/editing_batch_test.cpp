/*
 * Runs the batch edit command against a starter draft and checks what it accepts, refuses and
 * records. Most tests wrap a JSON list of operations with batch, pass it to run, and read back the
 * resulting draft together with an ack that holds either a result or a DomainError. Refusals are
 * checked by comparing the returned draft with the one sent, so a batch counts as all or nothing.
 * Successes are checked through the changed ids, the entity revisions, the history entry and the
 * document itself. The refusal table is also played through session_edit, so draft and session
 * edits have to answer alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/session_edit_commands.hpp"
#include "domain/world/session_objects.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::batch;
using testing::compact;
using testing::create_op;
using testing::error_of;
using testing::parse;
using testing::run;
using testing::starter_draft;

// Builds the text of a JSON array holding count copies of op. The comma goes before each copy but
// the first, so a count of 0 gives "[]" and the result parses for any count.
std::string repeated(std::size_t count, std::string_view op) {
  std::string ops = "[";
  for (std::size_t i = 0; i < count; ++i) ops += (i ? "," : "") + std::string(op);
  return ops + "]";
}

// Valid on its own against the starter draft, so a refusal in the cases below comes from what
// surrounds it: the number of operations or the lease fields.
constexpr const char* rename_floor = R"({"type":"object.rename","target_object_id":"object.floor","name":"x"})";

TEST(EditBatch, RefusalsLeaveTheDraftAsItWas) {
  struct Case {
    std::string payload;
    const char* code;
    const char* message;
  };
  // Several rows pin the order of the checks as well as their text. An empty list with a
  // lease_token answers with the limit, so the count is judged before the lease. An unsupported
  // object.move on object.floor is unknown_command, but the same type on object.none is not_found,
  // so the target is looked up before the type is judged. A lease_generation alone, or a null
  // lease_token, already counts as naming a lease and then needs a real token. The 129 copies are
  // one more than the 128 allowed.
  const Case cases[] = {
      {R"({"operations":)" + repeated(0, rename_floor) + "}", "limit_exceeded", "編集は1件から128件です"},
      {R"({"operations":)" + repeated(129, rename_floor) + "}", "limit_exceeded", "編集は1件から128件です"},
      {R"({"operations":{}})", "invalid_command", "operationsが必要です"},
      {R"({"operations":[],"lease_token":"x"})", "limit_exceeded", "編集は1件から128件です"},
      {R"({"operations":[)" + std::string(rename_floor) + R"(],"lease_generation":1})", "invalid_command",
       "lease_tokenが必要です"},
      {R"({"operations":[)" + std::string(rename_floor) + R"(],"lease_token":null})", "invalid_command",
       "lease_tokenが必要です"},
      {R"({"operations":[)" + std::string(rename_floor) + R"(],"lease_token":"lease_unknown","lease_generation":1})",
       "not_authorized", "この物体の操作は終了しています。もう一度選択してください"},
      {R"({"operations":[{"type":"object.move","target_object_id":"object.floor"}]})", "unknown_command",
       "未対応Object編集です"},
      {R"({"operations":[{"type":"object.move","target_object_id":"object.none"}]})", "not_found",
       "物体が見つかりません"},
      {R"({"operations":[{"type":"world.paint"}]})", "unknown_command", "未対応制作種別です"},
      {R"({"operations":[{"type":""}]})", "invalid_command", "typeが必要です"},
      {R"({"operations":[7]})", "invalid_command", "typeが必要です"},
      {R"({"operations":[{"type":"object.delete","target_object_id":"object.root"}]})", "root_protected",
       "rootは削除できません"},
      {R"({"operations":[{"type":"object.reparent","target_object_id":"object.root","parent_id":"object.floor"}]})",
       "root_protected", "rootは移動できません"},
      {R"({"operations":[)" + create_op("object.floor") + "]}", "conflict", "Object IDが存在します"},
      {R"({"operations":[{"type":"object.set_component","target_object_id":"object.floor","component":"transform"}]})",
       "invalid_component", "未対応componentです"},
      {R"({"operations":[{"type":"object.set_transform","target_object_id":"object.floor",
          "transform":{"position":[0,0,0],"rotation":[0,0,0,2],"scale":[1,1,1]}}]})",
       "invalid_transform", "rotationは正規化したクォータニオンにしてください"},
      {R"({"operations":[{"type":"collection.upsert","collection":"objects","entity":{}}]})", "invalid_collection",
       "このcollectionは編集できません"},
      {R"({"operations":[{"type":"handout.upsert","handout_id":"h","value":"text"}]})", "not_authorized",
       "valueはオブジェクトです"},
      {R"({"operations":[{"type":"document.set_model_lod","base_asset_id":"a"}]})", "invalid_command",
       "段階の配列が必要です"},
      {R"({"operations":[{"type":"document.set_initial_scene","scene_id":"scene.none"}]})", "invalid_scene",
       "シーンが存在しません"},
  };
  // On a draft where the command's reader takes the payload (it refuses the others first, with
  // its own text); the same rules answer a running session's edit, which has no reader before them.
  for (const Case& c : cases) {
    // Each case starts from a new starter draft, so no row depends on what an earlier one did.
    const Json before = starter_draft();
    const Json command = testing::command("op", "edit.batch", parse(c.payload));
    if (protocol::read_draft_command_json(command)) {
      auto [draft, ack] = run(before, command);
      const DomainError error = error_of(ack);
      EXPECT_EQ(error.code, c.code) << c.payload;
      EXPECT_EQ(error.message, c.message) << c.payload;
      EXPECT_TRUE(support::json_equal(draft, before)) << c.payload;
    }
    // session_edit works on the state it is given, so it gets its own copy and before stays usable
    // for the comparison above.
    Json state = before;
    const auto result = testing::session_edit(state, draft_participant(testing::author), "edit.batch",
                                                   command["payload"], testing::t0);
    // The assertion has to stop the test here, because error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error(), (DomainError{c.code, c.message})) << c.payload;
  }
}

TEST(EditBatch, WholeDocumentRulesRunAfterTheLastOperation) {
  struct Case {
    const char* operations;
    bool accepted;
  };
  // The first row is valid only if parents are checked at the end: object.light moves under
  // object.group one operation before that group exists. The last row is valid step by step, since
  // both parents exist, but leaves object.a under object.light and object.light under object.a, a
  // cycle that shows only in the finished document.
  const Case cases[] = {
      // A parent that only a later operation creates.
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.group"},
           {"type":"object.create","object":{"id":"object.group","kind":"group","name":"g","order":0}}])", true},
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.none"}])", false},
      {R"([{"type":"object.create","object":{"id":"object.a","kind":"group","name":"a","order":0}},
           {"type":"object.reparent","target_object_id":"object.a","parent_id":"object.light"},
           {"type":"object.reparent","target_object_id":"object.light","parent_id":"object.a"}])", false},
  };
  for (const Case& c : cases) {
    const Json before = starter_draft();
    auto [draft, ack] = run(before, batch("op", c.operations));
    EXPECT_EQ(ack.has_value(), c.accepted) << c.operations;
    if (!c.accepted) {
      // Only the code is fixed here. The message must not be empty, but its wording is free to
      // change.
      EXPECT_EQ(ack.error().code, "invalid_document") << c.operations;
      EXPECT_FALSE(ack.error().message.empty());
      EXPECT_TRUE(support::json_equal(draft, before));
    }
  }
}

TEST(EditBatch, FailureAtTheThirdOfFiveOperationsKeepsNothing) {
  const Json before = starter_draft();
  // Two valid renames come before the missing object.none, so by the time the batch fails there is
  // earlier work to give up. The error must be that of the third operation, and neither "one" nor
  // "two" may remain.
  auto [draft, ack] = run(before, batch("op", R"([
      {"type":"object.rename","target_object_id":"object.floor","name":"one"},
      {"type":"object.rename","target_object_id":"object.light","name":"two"},
      {"type":"object.rename","target_object_id":"object.none","name":"three"},
      {"type":"object.rename","target_object_id":"object.spawn","name":"four"},
      {"type":"object.rename","target_object_id":"object.root","name":"five"}])"));
  EXPECT_EQ(error_of(ack).code, "not_found");
  EXPECT_TRUE(support::json_equal(draft, before));
}

TEST(EditBatch, ChangedPairsRevisionsAndHistory) {
  // The light's transform is expected to equal the one it already has, and object.spawn is renamed
  // twice. This separates being touched from being changed, and several edits of one entity from
  // several entities.
  auto [draft, ack] = run(starter_draft(), batch("op", R"([
      {"type":"scene.upsert","scene_id":"a","value":{"title":"A","order":5,"audience":{"scope":"all"},
        "object_overrides":{},"mask":["objects"]}},
      {"type":"object.rename","target_object_id":"object.spawn","name":"b"},
      {"type":"object.rename","target_object_id":"object.spawn","name":"b2"},
      {"type":"object.set_transform","target_object_id":"object.light",
        "transform":{"position":[3,6,2],"rotation":[0,0,0,1],"scale":[1,1,1]}}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  // The ids follow the order of their revision keys, not of the ids themselves:
  // "object:object.light", "object:object.spawn", "scene:a". That is why "a" comes last.
  EXPECT_EQ(compact((*ack)["result"]["changed"]), R"(["object.light","object.spawn","a"])");
  // Revisions go up once per entity and batch. The two renames of object.spawn give 1, not 2, and
  // the light gets a revision although its value stayed the same.
  EXPECT_EQ(compact(draft["entity_revisions"]), R"({"object:object.light":1,"object:object.spawn":1,"scene:a":1})");
  EXPECT_EQ(draft["draft_revision"], 1u);
  const Json& entry = draft["history"][0];
  EXPECT_EQ(entry["id"], (*ack)["result"]["history_id"]);
  EXPECT_TRUE(entry["id"].get<std::string>().starts_with("edit_"));
  // Five characters for the "edit_" prefix and 36 for the rest of the id.
  EXPECT_EQ(entry["id"].get<std::string>().size(), 5u + 36u);
  // The unchanged light has no record; the new scene's record has no before.
  ASSERT_EQ(entry["changes"].size(), 2u);
  // Both renames fold into a single record, which carries the final name "b2" and not the
  // intermediate "b".
  EXPECT_EQ(entry["changes"][0]["id"], "object.spawn");
  EXPECT_EQ(entry["changes"][0]["after"]["name"], "b2");
  EXPECT_EQ(entry["changes"][1]["collection"], "scene_presets");
  EXPECT_TRUE(entry["changes"][1]["before"].is_null());
  EXPECT_EQ(entry["changes"][1]["after"]["id"], "a");
  // Redo lists are kept per actor; after a successful edit the actor's own list is present and
  // empty.
  EXPECT_EQ(compact(draft["redo"]), R"({"local-author":[]})");
}

TEST(EditBatch, ObjectOperations) {
  // Longer than the 256 characters a name may keep. The rename is accepted and the name is cut, so
  // this does not fail the batch.
  std::string long_name(300, 'x');
  auto [draft, ack] = run(starter_draft(), batch("op", R"([
      {"type":"object.create","object":{"kind":"group","name":"auto","order":0}},
      {"type":"object.create","object":{"id":"object.group","kind":"group","name":"g","order":0,
        "transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]}}},
      {"type":"object.create","object":{"id":"object.child","kind":"group","name":"object.group","order":0,
        "parent_id":"object.group","components":{"note":{"target":"object.group","text":"object.group"}}}},
      {"type":"object.duplicate","target_object_id":"object.group"},
      {"type":"object.rename","target_object_id":"object.floor","name":")" + long_name + R"("},
      {"type":"object.delete","target_object_id":"object.light"}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  const Json& objects = draft["document"]["objects"];
  EXPECT_FALSE(objects.contains("object.light"));
  EXPECT_EQ(objects["object.floor"]["name"].get<std::string>().size(), 256u);
  std::string created, group_copy, child_copy;
  // Generated ids are not known beforehand, so the new objects are found by name. They start with
  // "object_", while the ids given in the batch start with "object.", which keeps the originals
  // object.group and object.child out of the match for the copies.
  for (const auto& [id, object] : objects.items()) {
    if (object["name"] == "auto") created = id;
    if (id.starts_with("object_") && object["name"] == "g") group_copy = id;
    if (id.starts_with("object_") && object["name"] == "object.group") child_copy = id;
  }
  // Stops the test if the object was not found, before its empty id is used as a key below.
  ASSERT_FALSE(created.empty());
  // The operation gave neither transform nor parent_id: the defaults are the identity transform
  // and object.root as parent.
  EXPECT_EQ(compact(objects[created]["transform"]), R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  EXPECT_EQ(objects[created]["parent_id"], "object.root");
  ASSERT_FALSE(group_copy.empty());
  ASSERT_FALSE(child_copy.empty());
  // The copy is shifted by 0.5 along x from the original's [1,2,3], so the two do not coincide.
  EXPECT_EQ(compact(objects[group_copy]["transform"]["position"]), "[1.5,2,3]");
  EXPECT_EQ(objects[group_copy]["parent_id"], "object.root");
  // The child hangs under the copied group, not under object.group, so the copy is a subtree of
  // its own.
  EXPECT_EQ(objects[child_copy]["parent_id"], group_copy);
  // References inside the copied subtree follow the copy; text keys stay.
  EXPECT_EQ(objects[child_copy]["components"]["note"]["target"], group_copy);
  // The text and the name hold the very same string as the target did, so a replacement of every
  // matching string would fail here.
  EXPECT_EQ(objects[child_copy]["components"]["note"]["text"], "object.group");
  EXPECT_EQ(objects[child_copy]["name"], "object.group");
}

TEST(EditBatch, DeleteListsTheWholeSubtree) {
  // The tree is object.g with children object.c1 and object.c2, and object.gc under object.c1, so
  // the delete has to go deeper than direct children.
  auto [draft, ack] = run(starter_draft(), batch("op", "[" + create_op("object.g") + "," + create_op("object.c1", "object.g") +
                                                           "," + create_op("object.c2", "object.g") + "," +
                                                           create_op("object.gc", "object.c1") + "]"));
  ASSERT_TRUE(ack.has_value());
  auto [after, deleted] = run(draft, batch("op2", R"([{"type":"object.delete","target_object_id":"object.g"}])"));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
  // The order is that of the ids, not of the tree: the parent object.g stands between its children
  // and its grandchild.
  EXPECT_EQ(compact((*deleted)["result"]["changed"]), R"(["object.c1","object.c2","object.g","object.gc"])");
}

TEST(EditBatch, SceneOverridesTakeObjectEdits) {
  Json draft = starter_draft();
  // The scene already overrides both things edited below. The description is present with a null
  // value, which still counts as an override and is replaced by the edit.
  draft["document"]["scene_presets"]["scene.start"]["object_overrides"]["object.floor"] =
      parse(R"({"transform":{"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]},"components":{"description":null}})");
  auto [after, ack] = run(draft, batch("op", R"([
      {"type":"object.set_transform","target_object_id":"object.floor",
        "transform":{"position":[0,5,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
      {"type":"object.set_component","target_object_id":"object.floor","component":"description","value":{"text":"d"}}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  // The object is listed as well as the scene, although the new values are written to the scene's
  // override.
  EXPECT_EQ(compact((*ack)["result"]["changed"]), R"(["object.floor","scene.start"])");
  const Json& override_entry = after["document"]["scene_presets"]["scene.start"]["object_overrides"]["object.floor"];
  EXPECT_EQ(compact(override_entry["transform"]["position"]), "[0,5,0]");
  EXPECT_EQ(compact(override_entry["components"]["description"]), R"({"text":"d"})");
  // The object's own position is untouched. The comparison is on text, so the decimals count too:
  // 0.0 would not match 0.
  EXPECT_EQ(compact(after["document"]["objects"]["object.floor"]["transform"]["position"]), "[0.0,-0.1,0.0]");
  // The record belongs to the scene, and origin_object_ids keeps which object the edit was aimed
  // at.
  const Json& change = after["history"][0]["changes"][0];
  EXPECT_EQ(change["collection"], "scene_presets");
  EXPECT_EQ(compact(change["origin_object_ids"]), R"(["object.floor"])");
}

TEST(EditBatch, InitialSceneFollowsTheFirstScene) {
  Json draft = starter_draft();
  draft["document"]["scene_presets"]["scene.start"]["order"] = 5u;
  draft["document"]["scene_presets"]["scene.b"] = parse(
      R"({"id":"scene.b","title":"B","order":7,"audience":{"scope":"all"},"object_overrides":{},"mask":["objects"]})");
  auto [after, ack] = run(draft, batch("op", R"([{"type":"document.set_initial_scene","scene_id":"scene.b"}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  // One less than the 5 of scene.start, the lowest order before the edit. That moves scene.b from
  // 7 to the front, and initial_scene_id follows it.
  EXPECT_EQ(compact(after["document"]["scene_presets"]["scene.b"]["order"]), "4.0");
  EXPECT_EQ(after["document"]["initial_scene_id"], "scene.b");
  EXPECT_EQ(compact((*ack)["result"]["changed"]), R"(["initial_scene_id","scene.b"])");
  EXPECT_EQ(after["entity_revisions"]["document:initial_scene_id"], 1u);
}

TEST(EditBatch, CollectionEntriesAndModelLods) {
  // The entity's own id "b" disagrees with the operation's id "a"; the operation's id wins, both
  // as the key and inside the stored entry.
  auto [draft, ack] = run(starter_draft(), batch("op", R"([
      {"type":"collection.upsert","collection":"handouts","id":"a",
        "entity":{"id":"b","title":"t","body":"","audience":{"scope":"all"}}},
      {"type":"collection.delete","collection":"cutins","id":"missing"}])"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(draft["document"]["handouts"]["a"]["id"], "a");
  // Again in revision key order: "cutin:missing" comes before "handout:a". Deleting an entry that
  // does not exist is accepted, is listed as changed and raises a revision.
  EXPECT_EQ(compact((*ack)["result"]["changed"]), R"(["missing","a"])");
  EXPECT_EQ(draft["entity_revisions"]["cutin:missing"], 1u);
  // Only the handout has a record, since the missing cutin is the same before and after.
  EXPECT_EQ(draft["history"][0]["changes"].size(), 1u);
}

TEST(EditBatch, StoredItemsAreNotEdited) {
  Json draft = starter_draft();
  draft["items"] = parse(R"({"item_1":{"object_ids":["object.light"]}})");
  const Json before = draft;
  // The stored light is reached in three ways: as the target itself, through a delete of
  // object.root, and as the parent of a new object. The delete would otherwise answer
  // root_protected, so the check for stored items comes before that rule.
  for (const char* op : {R"({"type":"object.rename","target_object_id":"object.light","name":"x"})",
                         R"({"type":"object.delete","target_object_id":"object.root"})",
                         R"({"type":"object.create","object":{"kind":"group","name":"x","parent_id":"object.light"}})"}) {
    auto [after, ack] = run(before, batch("op", std::string("[") + op + "]"));
    EXPECT_EQ(error_of(ack).message, "収納中のアイテムです。先に取り出してください") << op;
    EXPECT_TRUE(support::json_equal(after, before));
  }
}

}  // namespace
}  // namespace vornakel::domain
