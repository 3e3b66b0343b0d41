/*
 * Checks how a session state is built from a draft and how a restored one gets its status back.
 * Two tests start from preview_state, one comparing the dump whole with a golden file and one
 * reading single members; a third calls session_state_from_draft on a document with no scenes. The
 * random source is passed in with a fixed seed, so a run can be repeated. The last test feeds a
 * table of states to reset_restored_session_status, which edits the state in place and returns
 * whether it changed it.
 */
#include <gtest/gtest.h>

#include "domain/lifecycle/session_start.hpp"
#include "domain/session/session_state.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::dump;
using testing::preview_state;
using testing::read_fixture;

// The preview state of the fixture draft with the local author joined, as the project store keeps
// it, written out key by key.
TEST(SessionStateTest, PreviewOfFixtureDraftMatchesGoldenDump) {
  // One source serves the preview and then the join, so the seed and the order of the two calls
  // both bear on the values drawn. Changing either may call for a new golden file.
  support::SeededRandomSource random(7);
  Json state = preview_state(random);
  auto joined = join_session_participant(state, "local-author", "ローカル制作", "gm", random);
  ASSERT_TRUE(joined.has_value()) << joined.error().message;
  EXPECT_EQ(dump(state), dump(read_fixture("preview_state.json")));
}

TEST(SessionStateTest, DraftContentEntersTheState) {
  support::SeededRandomSource random(1);
  const Json state = preview_state(random);
  EXPECT_EQ(state["active_scene_id"], "scene.hall");  // order 1 comes before order 2
  EXPECT_EQ(dump(state["runtime_objects"]), R"({
  "object.lamp": {
    "visible": false
  }
})");
  EXPECT_EQ(testing::compact(state["variables"]), R"({"scene":{"lights":3},"session":{}})");
  EXPECT_EQ(state["characters"]["hero"]["id"], "hero");
  EXPECT_EQ(state["characters"]["hero"]["owner"], "local-author");
  EXPECT_EQ(dump(state["handouts"]["map"]["audience"]), "{\n  \"scope\": \"gm\"\n}");
  ASSERT_EQ(state["participants"].size(), 1u);
  const Json& owner = state["participants"].begin().value();
  EXPECT_EQ(owner["role"], "gm");
  EXPECT_EQ(owner["display_name"], "GM");
  EXPECT_EQ(owner["scene_id"], "scene.hall");
  EXPECT_EQ(owner["connected"], false);
  EXPECT_TRUE(support::json_equal(owner["capabilities"], Json::array({"session_editor", "moderator", "source_editor"})));
}

TEST(SessionStateTest, DocumentWithoutTemplatesOrScenes) {
  support::SeededRandomSource random(1);
  const Json state = session_state_from_draft("s", "w", "", "owner", "n", Json{{"objects", Json::object()}}, random);
  EXPECT_TRUE(state["active_scene_id"].is_null());
  EXPECT_TRUE(state["handouts"].is_null());
  EXPECT_EQ(testing::compact(state["handout_sharing_version"]), "1");
  EXPECT_TRUE(state["characters"].empty());
  EXPECT_TRUE(state["participants"].begin().value()["scene_id"].is_null());
  EXPECT_EQ(testing::compact(state["settings"]),
            R"({"dice_system":"DiceBot","show_nameplates":true,"voice_mode":"off"})");
}

// A checkpoints member is dropped and counts as a change by itself, as in the paused row. With
// preview_only the status stays closed while checkpoints still go. Statuses are matched by exact
// case, so "Closed" passes through, and a state that is no object gives false.
TEST(SessionStateTest, RestoredStatusReset) {
  struct Case {
    const char* state;
    bool changed;
    const char* after;
  };
  const Case cases[] = {
      {R"({"status":"closed","checkpoints":{}})", true, R"({"status":"paused"})"},
      {R"({"status":"archived"})", true, R"({"status":"paused"})"},
      {R"({"status":"closed","checkpoints":{},"preview_only":true})", true, R"({"preview_only":true,"status":"closed"})"},
      {R"({"status":"open"})", false, R"({"status":"open"})"},
      {R"({"status":"paused","checkpoints":[]})", true, R"({"status":"paused"})"},
      {R"({"status":"Closed"})", false, R"({"status":"Closed"})"},
  };
  for (const Case& c : cases) {
    Json state = testing::parse(c.state);
    EXPECT_EQ(reset_restored_session_status(state), c.changed) << c.state;
    EXPECT_EQ(testing::compact(state), c.after) << c.state;
  }
  Json not_object = Json::array();
  EXPECT_FALSE(reset_restored_session_status(not_object));
}

}  // namespace
}  // namespace vornakel::domain
