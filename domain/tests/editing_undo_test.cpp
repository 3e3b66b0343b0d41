/*
 * Drives undo and redo through the same path as real edits: a batch of operations changes the
 * draft and leaves history entries, and apply_undo_redo then steps one actor back or forward over
 * them. The fixture holds a single draft for a whole test, so each step depends on the history and
 * redo lists that the steps before it left behind. Some tests write history by hand instead, to
 * reach entries that a batch of renames would not produce. Expected names such as 照明 and 床 come
 * from the starter draft, so renaming its objects breaks these tests.
 */
#include <gtest/gtest.h>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/undo_redo.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::starter_draft;
using testing::t0;

// A batch with a single operation, so that one undo step takes back exactly one rename.
Json rename_batch(std::string_view id, std::string_view name) {
  return Json{{"operations", Json::array({Json{{"type", "object.rename"}, {"target_object_id", id}, {"name", name}}})}};
}

// Pairs the key under which history and redo entries are filed with the participant record that
// the rights checks read.
struct Editor {
  std::string actor;
  Json participant;
};

Editor editor(std::string_view actor) { return {std::string(actor), draft_participant(actor)}; }

std::string name_of(const Json& state, std::string_view id) {
  return state["document"]["objects"][std::string(id)]["name"].get<std::string>();
}

class UndoRedo : public ::testing::Test {
 protected:
  Json state = starter_draft();
  support::SeededRandomSource random{3};

  void edit(const Editor& who, std::string_view id, std::string_view name) {
    ASSERT_TRUE(testing::apply_batch(state, who.actor, rename_batch(id, name), who.participant, t0, random).has_value());
  }
  // False for redo steps back, true steps forward; the outcome is left to the caller because many
  // tests expect a refusal.
  DomainResult<Json> step(const Editor& who, bool redo) {
    return apply_undo_redo(state, who.actor, redo, who.participant, t0);
  }
};

TEST_F(UndoRedo, EachActorWalksBackItsOwnEntries) {
  const Editor a = editor("a"), b = editor("b");
  edit(a, "object.floor", "a1");
  edit(b, "object.light", "b1");
  edit(a, "object.spawn", "a2");
  // The newest entry in the history is a's rename of the spawn, yet b's step passes over it and
  // reverts b's own older one.
  ASSERT_TRUE(step(b, false).has_value());
  EXPECT_EQ(name_of(state, "object.light"), "照明");
  EXPECT_EQ(name_of(state, "object.spawn"), "a2");
  // Two undos take back a2 and then a1, with b's entry lying between them in the history.
  ASSERT_TRUE(step(a, false).has_value());
  ASSERT_TRUE(step(a, false).has_value());
  EXPECT_EQ(name_of(state, "object.floor"), "床");
  EXPECT_EQ(step(a, false).error().message, "戻せる操作がありません");
  // Redo restores the entry undone last, then the one before.
  ASSERT_TRUE(step(a, true).has_value());
  // The floor was undone last, so it returns first while the spawn still shows its original name.
  EXPECT_EQ(name_of(state, "object.floor"), "a1");
  EXPECT_EQ(name_of(state, "object.spawn"), "開始地点");
  ASSERT_TRUE(step(a, true).has_value());
  EXPECT_EQ(name_of(state, "object.spawn"), "a2");
  EXPECT_EQ(step(a, true).error().message, "やり直す操作がありません");
  // Rename, undo and redo each raise the floor's revision by one, which gives 3; undo does not set
  // the counter back.
  EXPECT_EQ(state["entity_revisions"]["object:object.floor"], 3u);
}

TEST_F(UndoRedo, NewEditDropsTheRedoStack) {
  const Editor a = editor("a");
  edit(a, "object.floor", "a1");
  edit(a, "object.floor", "a2");
  ASSERT_TRUE(step(a, false).has_value());
  edit(a, "object.light", "a3");
  // The undone a2 concerned the floor and the new edit the light, but a new edit by the same actor
  // empties its redo list whichever object it touches.
  const DomainError error = step(a, true).error();
  EXPECT_EQ(error.code, "not_found");
  EXPECT_EQ(error.message, "やり直す操作がありません");
  ASSERT_TRUE(step(a, false).has_value());  // a3
  ASSERT_TRUE(step(a, false).has_value());  // a1, skipping the undone a2
  EXPECT_EQ(name_of(state, "object.floor"), "床");
}

TEST_F(UndoRedo, ConflictsAndRefusalsWriteNothing) {
  const Editor a = editor("a"), b = editor("b");
  // Both renames sit in one batch and so in one history entry, which has to be undone as a whole
  // or not at all.
  ASSERT_TRUE(testing::apply_batch(state, "a", parse(R"({"operations":[
      {"type":"object.rename","target_object_id":"object.floor","name":"a1"},
      {"type":"object.rename","target_object_id":"object.light","name":"a1"}]})"), a.participant, t0, random));
  edit(b, "object.light", "b1");
  Json before = state;
  // The light now reads b1 instead of the a1 that the entry left there. The floor alone could
  // still be reverted, so comparing the whole state shows that no half of the entry was written.
  const DomainError conflict = step(a, false).error();
  EXPECT_EQ(conflict.code, "conflict");
  EXPECT_EQ(conflict.message, "他の編集が続いているため一括で元へ戻せません");
  EXPECT_TRUE(support::json_equal(state, before));

  struct Case {
    const char* history;
    const char* code;
    const char* message;
  };
  // The entries carry no "undone" flag and are still picked for undo, so a missing flag counts as
  // not undone. A history that is an object instead of a list is treated as no history.
  const Case cases[] = {
      {R"({"history":{}})", "not_found", "編集履歴がありません"},
      {R"({"history":[{"id":"edit_x","actor":"a","changes":[{"collection":"chapters","id":"c","before":1,"after":2}]}]})",
       "not_authorized", "削除された機能の編集履歴は復元できません"},
      {R"({"history":[{"id":"edit_x","actor":"a","changes":[{"id":"c","before":1,"after":2}]}]})", "invalid_command",
       "collectionが必要です"},
  };
  for (const Case& c : cases) {
    Json edited = starter_draft();
    const Json changes = parse(c.history);
    for (const auto& [key, value] : changes.items()) edited[key] = value;
    before = edited;
    const DomainResult<Json> result = apply_undo_redo(edited, "a", false, a.participant, t0);
    ASSERT_FALSE(result.has_value()) << c.history;
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
  }
  // A redo top that the history no longer holds.
  state["history"] = Json::array();
  state["redo"]["a"] = Json::array({"edit_gone"});
  // The redo list is not empty, so the step gets past the "nothing to redo" refusal; it then fails
  // to find edit_gone in the history and answers with the undo wording.
  EXPECT_EQ(step(a, true).error().message, "戻せる操作がありません");
}

TEST_F(UndoRedo, CreationAndEmptyEntries) {
  const Editor a = editor("a");
  ASSERT_TRUE(testing::apply_batch(state, "a", parse(R"({"operations":[{"type":"object.create",
      "object":{"id":"object.new","kind":"group","name":"n","order":0}}]})"), a.participant, t0, random));
  // Undoing a creation takes the object out of the document, and redo puts it back.
  ASSERT_TRUE(step(a, false).has_value());
  EXPECT_FALSE(state["document"]["objects"].contains("object.new"));
  ASSERT_TRUE(step(a, true).has_value());
  EXPECT_TRUE(state["document"]["objects"].contains("object.new"));
  // An entry without changes is undone all the same.
  edit(a, "object.floor", "床");
  // The floor already has this name, so the rename alters nothing, but it still leaves an entry
  // that uses up one undo step.
  const DomainResult<Json> undone = step(a, false);
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(state["history"].back()["undone"], true);
  EXPECT_EQ((*undone)["history_id"], state["history"].back()["id"]);
}

TEST_F(UndoRedo, SceneChangesNeedTheSourceRightWithoutOriginObjects) {
  // A game master without the source right: scene changes that came from object edits replay
  // under the object rules; any other scene change needs the right, origin list empty or not.
  Json limited = parse(
      R"({"id":"a","identity_id":"a","role":"gm","capabilities":["session_editor"],"scene_id":"scene.start"})");
  for (const char* origins : {R"([])", R"(["object.floor"])"}) {
    Json edited = starter_draft();
    Json scene = edited["document"]["scene_presets"]["scene.start"];
    Json renamed = scene;
    renamed["title"] = "x";
    // The stored scene has to equal the entry's "after" value; otherwise the step would end in a
    // conflict before the rights decide anything.
    edited["document"]["scene_presets"]["scene.start"] = renamed;
    edited["history"] = Json::array({Json{{"id", "edit_1"}, {"actor", "a"}, {"undone", false},
                                          {"changes", Json::array({Json{{"collection", "scene_presets"},
                                                                        {"id", "scene.start"},
                                                                        {"before", scene},
                                                                        {"after", renamed},
                                                                        {"origin_object_ids", parse(origins)}}})}}});
    const DomainResult<Json> result = apply_undo_redo(edited, "a", false, limited, t0);
    if (std::string(origins) == "[]") {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "制作ソースの変更権限が失効しています");
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      // Only the scene preset is written back, yet the revision of the object the change came from
      // rises as well.
      EXPECT_EQ(edited["entity_revisions"]["object:object.floor"], 1u);
      EXPECT_EQ(edited["entity_revisions"]["scene:scene.start"], 1u);
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
