#include <gtest/gtest.h>

#include "domain/automation/automation_preview.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    author = testing::participant_id_of(state, "local-author");
  }
  support::SeededRandomSource random{3};
  Json state;
  std::string author;
};

TEST_F(PreviewTest, EmptyRunChangesNothing) {
  const Json before = state;
  for (const Json& event : {parse(R"({"type":"custom.nothing","_scene_id":"scene.yard"})"), Json(), Json("text"), Json(4)}) {
    auto report = preview_automation_event(state, "local-author", event, t0);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(compact(*report), R"({"changes":[],"logs":[],"ok":true,"pending_dice_count":0})");
  }
  EXPECT_TRUE(support::json_equal(state, before));
}

// A run that writes, and one refused after it wrote, leave the state as it was to its bytes,
// whichever scene the gimmick is bound to and however often the preview is asked.
TEST_F(PreviewTest, ARunThatWritesLeavesTheStateAsItWas) {
  state["document"]["feature_declarations"].push_back("state.session");
  state["document"]["automations"] = parse(R"({
      "set":{"id":"set","title":"灯","trigger":{"type":"manual.triggered"},"scene_id":"scene.hall",
             "capabilities":{"actions":["state.set","state.increment"]},
             "actions":[{"type":"state.set","scope":"session","key":"lamp","value":true},
                        {"type":"state.increment","scope":"session","key":"count","value":2}]},
      "yard":{"id":"yard","title":"庭","trigger":{"type":"manual.triggered"},"scene_id":"scene.yard",
              "capabilities":{"actions":["state.set"]},
              "actions":[{"type":"state.set","scope":"session","key":"lamp","value":"yard"}]},
      "ping":{"id":"ping","trigger":{"type":"custom.ping"},"capabilities":{"actions":["state.set"]},
              "actions":[{"type":"state.set","scope":"session","key":"pinged","value":1}]},
      "enter":{"id":"enter","title":"入口","trigger":{"type":"area.entered"},
               "capabilities":{"actions":["state.set","player.teleport"]},
               "actions":[{"type":"state.set","scope":"session","key":"entered","value":true},
                          {"type":"player.teleport","position":[0,0,0]}]}})");
  state["variables"] = parse(R"({"session":{"count":1}})");
  const std::string before = compact(state);
  const struct {
    const char* event;
    bool ok;
    const char* changed;  // a text the report's changes hold, when the run stood
  } cases[] = {
      {R"({"type":"manual.triggered","payload":{"automation_id":"set"}})", true, R"("count":3)"},
      {R"({"type":"manual.triggered","payload":{"automation_id":"yard"}})", true, R"("lamp":"yard")"},
      {R"({"type":"custom.ping","_scene_id":"scene.hall"})", true, R"("pinged":1)"},
      {R"({"type":"area.entered"})", false, ""},
      {R"({"type":"manual.triggered","payload":{"automation_id":"set"}})", true, R"("count":3)"},
  };
  for (const auto& c : cases) {
    auto report = preview_automation_event(state, "local-author", parse(c.event), t0);
    ASSERT_TRUE(report.has_value()) << c.event << ": " << report.error().message;
    EXPECT_EQ((*report)["ok"], c.ok) << c.event << ": " << compact(*report);
    if (c.ok) {
      EXPECT_NE(compact((*report)["changes"]).find(c.changed), std::string::npos) << compact(*report);
    }
    EXPECT_EQ(compact(state), before) << c.event;
  }
}

TEST_F(PreviewTest, RefusedRunsBecomeFailureReports) {
  state["document"]["automations"] = parse(R"({"a":{"id":"a","title":"入口","trigger":{"type":"area.entered"},
      "capabilities":{"actions":["player.teleport"]},
      "actions":[{"type":"player.teleport","position":[0,0,0]}]}})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"manual.triggered"})",
       R"({"changes":[],"error":{"code":"invalid_command","message":"automation_idが必要です"},"logs":[],"ok":false})"},
      {R"({"type":"manual.triggered","payload":{"automation_id":"a"}})",
       R"({"changes":[],"error":{"code":"not_authorized","message":"この手動の仕掛けを実行できません"},"logs":[],"ok":false})"},
      {R"({"type":"area.entered"})",
       R"({"changes":[],"error":{"code":"invalid_target","message":"ギミック「入口」: 物体の範囲イベントでは移動対象を明示してください"},"logs":[],"ok":false})"},
  };
  for (const auto& [event, report] : cases) {
    auto result = preview_automation_event(state, "local-author", parse(event), t0);
    ASSERT_TRUE(result.has_value()) << event;
    EXPECT_EQ(compact(*result), report) << event;
  }
  // A gimmick the draft doesn't hold is no run at all: the preview names it.
  auto unknown = preview_automation_event(state, "local-author",
                                          parse(R"({"type":"manual.triggered","payload":{"automation_id":"gone"}})"), t0);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), (DomainError{"not_found", "仕掛けが見つかりません: gone"}));
}

TEST_F(PreviewTest, OnlySourceEditingGameMastersMayPreview) {
  struct Case {
    const char* identity;
    const char* code;
    const char* message;
  };
  Json no_source = state;
  no_source["participants"][author]["capabilities"] = parse(R"(["session_editor","moderator"])");
  const Case cases[] = {
      {"player-1", "not_authorized", "制作編集権限が必要です"},
      {"stranger", "not_member", ""},
  };
  for (const Case& c : cases) {
    auto result = preview_automation_event(state, c.identity, Json::object(), t0);
    ASSERT_FALSE(result.has_value()) << c.identity;
    EXPECT_EQ(result.error().code, c.code);
    if (*c.message) {
      EXPECT_EQ(result.error().message, c.message);
    }
  }
  auto result = preview_automation_event(no_source, "local-author", Json::object(), t0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "制作ソースの読取権限が必要です");
}

TEST_F(PreviewTest, InternalEventKeysNeverReachTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"x","_scene_id":"s","_":1,"a_b":2})", R"({"a_b":2,"type":"x"})"},
      {R"(["_a"])", R"(["_a"])"},
      {R"("_text")", R"("_text")"},
      {"null", "null"},
  };
  for (const auto& [event, cleaned] : cases) EXPECT_EQ(compact(strip_internal_event_keys(parse(event))), cleaned);
}

TEST_F(PreviewTest, RunLogsAreTheAppendedEntriesTheViewerSees) {
  // One old visible entry, then the run's two entries of which the newer is hidden from everyone.
  const Json hidden_audience = parse(R"({"scope":"participants","participant_ids":[]})");
  state["automation_logs"] = Json::array({Json{{"id", "old"}}, Json{{"id", "new_1"}},
                                          Json{{"id", "new_2"}, {"audience", hidden_audience}}});
  auto logs = collect_run_logs(state, 1, "local-author");
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(compact(*logs), R"([{"id":"new_1"}])");
  auto none = collect_run_logs(state, 3, "local-author");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(compact(*none), "[]");
}

}  // namespace
}  // namespace vornakel::domain
