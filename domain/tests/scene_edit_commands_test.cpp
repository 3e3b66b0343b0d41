/*
 * Runs edit commands on a preview session and checks when deleting a scene is refused because a
 * participant is still in it. One helper builds a fresh session for every case, so no case sees
 * another's edits. Commands work on a copy of the state, and the untouched original serves as the
 * baseline for revision checks. Accepted deletions are also checked for the scene that becomes
 * active afterwards. The last test runs its commands one after another on the same copy, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/editing/session_edit_commands.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

// Pastes the id into the JSON without escaping, so it must hold no quote or backslash. The opening
// quote of the id comes from the raw string and the closing one from the tail.
std::string delete_scene(const char* id) {
  return std::string(R"({"operations":[{"type":"collection.delete","collection":"scene_presets","id":")") + id + "\"}]}";
}

// `gm` is a separate copy of the participant record inside `state`; changing one later does not
// change the other.
struct Session {
  Json state;
  Json gm;
};

Session session() {
  // A fixed seed keeps the generated ids the same from run to run.
  support::SeededRandomSource random(5);
  Session s{testing::preview_state(random), Json()};
  const std::string gm_id = testing::participant_id_of(s.state, "local-author");
  // The capabilities must be set before the record is copied into `s.gm` below, or the copy would
  // lack them.
  s.state["participants"][gm_id]["capabilities"] = Json::array({"session_editor", "source_editor"});
  s.gm = s.state["participants"][gm_id];
  // Scenes here are removed freely: no object belongs to one, no preset overrides one.
  for (const char* id : {"object.lamp", "object.spawn"}) s.state["document"]["objects"][id].erase("scene_id");
  // Together with the erased scene_id values above, this leaves the lamp, the spawn and
  // scene.hall's overrides with no say in whether a deletion is accepted.
  s.state["document"]["scene_presets"]["scene.hall"].erase("object_overrides");
  return s;
}

TEST(SceneEditCommands, OccupiedAndActiveScenes) {
  const DomainError occupied{"not_authorized", "参加者がいるシーンは削除できません。先に別のシーンへ移動してください"};
  struct Case {
    const char* name;
    const char* gm_scene;  // JSON for the GM record's scene_id, "" to drop the key
    const char* other;     // JSON of a second participant, "" for none
    std::string payload;
    std::optional<DomainError> error;
    // Read for accepted cases only. A value other than scene.hall also turns on the checks of the
    // newly active scene.
    const char* active_after;
  };
  const std::vector<Case> cases = {
      {"own scene removed", R"("scene.hall")", "", delete_scene("scene.hall"), occupied, "scene.hall"},
      {"player in the removed scene", R"("scene.yard")", R"({"scene_id":"scene.hall","role":"player"})",
       delete_scene("scene.hall"), occupied, "scene.hall"},
      {"removed player does not block", R"("scene.yard")",
       R"({"scene_id":"scene.hall","role":"player","removed":true})", delete_scene("scene.hall"), std::nullopt, "scene.yard"},
      {"banned player does not block", R"("scene.yard")", R"({"scene_id":"scene.hall","role":"player","banned":true})",
       delete_scene("scene.hall"), std::nullopt, "scene.yard"},
      {"record without a scene follows the active one", "", "", delete_scene("scene.hall"), occupied, "scene.hall"},
      {"null scene never blocks", "null", "", delete_scene("scene.hall"), std::nullopt, "scene.yard"},
      {"other scene removed", R"("scene.hall")", "", delete_scene("scene.yard"), std::nullopt, "scene.hall"},
      {"a batch that touches no scene", R"("scene.hall")", "",
       R"({"operations":[{"type":"object.rename","target_object_id":"object.lamp","name":"灯"}]})", std::nullopt,
       "scene.hall"},
      {"last scene removed", "null", "",
       R"({"operations":[{"type":"collection.delete","collection":"scene_presets","id":"scene.hall"},
                         {"type":"collection.delete","collection":"scene_presets","id":"scene.yard"}]})",
       DomainError{"invalid_scene", "新しい参加先のシーンが必要です"}, "scene.hall"},
  };
  for (const auto& c : cases) {
    Session s = session();
    const std::string gm_id = testing::participant_id_of(s.state, "local-author");
    // A reference into `s.state`, so the scene written below is visible both in the participant
    // table and in the record passed to the command.
    Json& gm = s.state["participants"][gm_id];
    // Tests the first character: "" drops the key, while "null" is ordinary text that parses to a
    // JSON null. The two differ: without the key the record follows the active scene and blocks,
    // with null it does not block.
    if (*c.gm_scene) gm["scene_id"] = parse(c.gm_scene);
    else gm.erase("scene_id");
    if (*c.other) s.state["participants"]["participant_other"] = parse(c.other);
    const Json before = s.state;
    // Copied only after both participant records are in place, so the command sees them.
    Json work = s.state;
    const auto result = testing::session_edit(work, gm, "edit.batch", parse(c.payload), t0);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().code << " " << result.error().message;
    EXPECT_EQ(work["active_scene_id"], c.active_after) << c.name;
    // An accepted batch raises the revision by exactly one, for example from 4 to 5. An old
    // revision that cannot be read counts as 0, so the new one must then be 1.
    EXPECT_EQ(support::json_u64(work["authoring_revision"]),
              support::json_u64(before["authoring_revision"]).value_or(0) + 1)
        << c.name;
    // The active scene was deleted, so the remaining one took over. It must have been initialized
    // on the way, and the live state of the deleted scene must still be there.
    if (std::string(c.active_after) != "scene.hall") {
      EXPECT_EQ(work["scene_states"][c.active_after]["initialized"], true) << c.name;
      EXPECT_TRUE(work["scene_states"].contains("scene.hall")) << c.name << ": the old scene keeps its live state";
    }
  }
}

TEST(SceneEditCommands, UnknownCommandAndUndo) {
  Session s = session();
  Json work = s.state;
  // A refused command must leave `work` as it was, because the rest of the test goes on with the
  // same copy.
  EXPECT_EQ(testing::session_edit(work, s.gm, "edit.rewind", Json::object(), t0).error(),
            (DomainError{"unknown_command", "未対応の編集操作です"}));
  EXPECT_TRUE(support::json_equal(work["authoring_revision"], s.state["authoring_revision"]));

  // A scene made by an edit, then entered by a player: undoing its creation is refused.
  const auto created = testing::session_edit(
      work, s.gm, "edit.batch",
      parse(R"({"operations":[{"type":"collection.upsert","collection":"scene_presets","entity":{"id":"scene.new","title":"新"}}]})"),
      t0);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  // Written straight into the state and not through a command, so creating the scene is still the
  // last edit when undo runs.
  work["participants"]["participant_other"] = parse(R"({"scene_id":"scene.new","role":"player"})");
  // Undo meets the same occupancy rule as a direct delete: taking back the creation would remove
  // the scene under the player.
  EXPECT_EQ(testing::session_edit(work, s.gm, "edit.undo", Json::object(), t0 + 1).error().message,
            "参加者がいるシーンは削除できません。先に別のシーンへ移動してください");
}

}  // namespace
}  // namespace vornakel::domain
