/*
 * Checks the rules a single timeline run follows outside the driver's tick: how it is started or
 * refused, stopped, found due, moved on and counted. The functions take the whole session state
 * and change it in place, so most tests prepare a state, make one call and compare the resulting
 * JSON as compact text. Each run is tracked twice, by an entry under its timeline id and by a
 * receipt under its run id. The receipt outlives the entry, which lets a step be counted even
 * after the timeline was restarted or removed.
 */
#include <gtest/gtest.h>

#include "domain/automation/timeline.hpp"
#include "domain/automation/timeline_driver.hpp"
#include "timeline_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;
using testing::timeline_action;
using testing::timeline_state;

// The two accessors return references into state rather than copies, so a change a test makes to a
// participant is seen by the next call.
class TimelineTest : public ::testing::Test {
 protected:
  Json state = timeline_state();
  const Json& gm() { return state["participants"]["gm"]; }
  const Json& player() { return state["participants"]["pl"]; }
};

// Compares the whole stored run, so a field that is added or dropped shows up here. The first step
// lies at 250 ms, which gives due_at = t0 + 250 and remaining_ms = 250 with nothing elapsed yet.
TEST_F(TimelineTest, StartWritesTheRunAndItsReceipt) {
  Json action = timeline_action("intro", {250, 900});
  // A marker inside a step's action is not stored: the expected steps lack it. The underscored
  // keys of the timeline action itself do reach the run, under names without the underscore.
  action["steps"][0]["action"]["_scene_id"] = "x";
  action["name"] = "開幕";
  action["_skip_audio"] = true;
  action["_diagnostic_source_message_id"] = "m1";
  auto id = start_timeline_run(state, player(), action, t0);
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(*id, "intro");
  // A copy, so that removing the run id below leaves the state as it is.
  Json run = state["timelines"]["intro"];
  const std::string run_id = run["run_id"].get<std::string>();
  // 13 is the length of the prefix timeline_run_, followed by 32 generated characters.
  EXPECT_TRUE(run_id.starts_with("timeline_run_") && run_id.size() == 13 + 32) << run_id;
  // The generated id differs from run to run and has to go before the comparison with fixed text.
  run.erase("run_id");
  // Both sides pass through compact, so line breaks in the expected text do not matter.
  EXPECT_EQ(compact(run), compact(parse(R"({"actor":"pl-id","actor_role":"pl","audience":{"include_gm":false,"scope":"all"},
    "automation_id":"g1","context_scene_id":"hall","diagnostic_source_message_id":"m1","due_at":)" +
                                        std::to_string(t0 + 250) + R"(,"elapsed_ms":0,"epoch":1,"id":"intro",
    "manual_scene_scope":false,"name":"開幕","next_index":0,"owner":"pl-id","remaining_ms":250,"scene_id":null,
    "secret_release_authorized":false,"skip_audio":true,"started_at":)" + std::to_string(t0) + R"(,
    "steps":[{"action":{"key":"k","scope":"session","type":"state.set","value":0},"at_ms":250},
             {"action":{"key":"k","scope":"session","type":"state.set","value":1},"at_ms":900}]})")));
  EXPECT_EQ(compact(state["timeline_receipts"][run_id]), R"({"next_index":0,"terminated":false})");
}

// Covers an empty id in the fixture's arguments, a run bound to a scene, one scoped by hand and
// the reuse of a finished id.
TEST_F(TimelineTest, StartVariants) {
  auto unnamed = start_timeline_run(state, gm(), timeline_action("", {0}), t0);
  ASSERT_TRUE(unnamed.has_value());
  // Without an id of its own the timeline gets one: the 9 characters of timeline_ and 32 generated
  // ones.
  EXPECT_TRUE(unnamed->starts_with("timeline_") && unnamed->size() == 9 + 32) << *unnamed;

  Json bound = timeline_action("bound", {40});
  // Nobody is in yard, so the run starts paused: started_at and due_at stay null, and the 40 ms to
  // the first step are kept in remaining_ms until its time can run.
  bound["scene_id"] = "yard";
  // An explicit null is stored as null; it is not replaced by a default audience.
  bound["audience"] = nullptr;
  ASSERT_TRUE(start_timeline_run(state, gm(), bound, t0).has_value());
  EXPECT_EQ(compact(state["timelines"]["bound"]["started_at"]), "null");
  EXPECT_EQ(compact(state["timelines"]["bound"]["due_at"]), "null");
  EXPECT_EQ(state["timelines"]["bound"]["remaining_ms"], 40);
  EXPECT_EQ(compact(state["timelines"]["bound"]["audience"]), "null");

  Json scoped = timeline_action("scoped", {0});
  // With this flag the scene in _scene_id becomes the run's own scene_id. In the first test,
  // without the flag, scene_id stays null and just context_scene_id is filled.
  scoped["_manual_scene_scope"] = true;
  scoped["_scene_id"] = "hall";
  ASSERT_TRUE(start_timeline_run(state, gm(), scoped, t0).has_value());
  EXPECT_EQ(state["timelines"]["scoped"]["scene_id"], "hall");
  EXPECT_EQ(state["timelines"]["scoped"]["context_scene_id"], "hall");

  // A completed run under the same id is replaced by a new run; its receipt stays.
  const std::string old_run = state["timelines"]["scoped"]["run_id"];
  // Without this the second start would be refused as a conflict, since the id would still belong
  // to a running timeline.
  state["timelines"]["scoped"]["completed"] = true;
  ASSERT_TRUE(start_timeline_run(state, gm(), timeline_action("scoped", {0}), t0).has_value());
  EXPECT_NE(state["timelines"]["scoped"]["run_id"], old_run);
  EXPECT_TRUE(state["timeline_receipts"].contains(old_run));
}

// Each case spoils one thing in an otherwise valid start and expects an exact code and message,
// with no trace left in the state. Several cases would break more than one rule, so they also fix
// the order of the checks.
TEST_F(TimelineTest, StartRefusalsLeaveTheStateUnchanged) {
  struct Case {
    const char* name;
    // Gets both the state and the action, as some refusals depend on what is already stored and
    // others on the request.
    std::function<void(Json& state, Json& action)> setup;
    const char* participant;
    const char* code;
    std::string message;
  };
  // The upper end is 24 * 60 * 60 * 1000 = 86,400,000 ms, and 86,400,001 is refused. Values such
  // as 1e300 have to be caught while still a float, because converting them to an integer would be
  // undefined.
  const std::string rule_times = "timeline時刻は0〜24時間の整数msです";
  const Case cases[] = {
      {"no gimmick", [](Json&, Json& a) { a.erase("_automation_id"); }, "gm", "invalid_timeline", "開始元のギミックが必要です"},
      {"spectator", [](Json&, Json&) {}, "sp", "not_authorized", "観戦者は状態変更できません"},
      {"disabled gimmick", [](Json& s, Json&) { s["document"]["automations"]["g1"]["enabled"] = false; }, "gm",
       "not_authorized", "timelineの仕掛けが失効しています"},
      {"capability withdrawn", [](Json& s, Json&) { s["document"]["automations"]["g1"]["capabilities"]["actions"] = Json::array({"state.set"}); },
       "gm", "not_authorized", "timeline開始権が失効しています"},
      // The action check already refuses a scene the document lacks.
      {"unknown scene", [](Json&, Json& a) { a["scene_id"] = "cellar"; }, "gm", "not_authorized",
       "Action参照がありません: scenes"},
      {"empty id", [](Json&, Json& a) { a["id"] = ""; }, "gm", "invalid_id", "timeline IDは1〜160bytesです"},
      {"161 bytes", [](Json&, Json& a) { a["id"] = std::string(161, 'x'); }, "gm", "invalid_id", "timeline IDは1〜160bytesです"},
      {"54 three-byte characters", [](Json&, Json& a) {
         // The limit counts bytes, not characters: 54 characters of three bytes each make 162.
         std::string id;
         for (int i = 0; i < 54; ++i) id += "鐘";
         a["id"] = id;
       }, "gm", "invalid_id", "timeline IDは1〜160bytesです"},
      {"running id", [](Json& s, Json& a) { s["timelines"]["t"] = Json{{"run_id", "r"}}; a["id"] = "t"; }, "gm", "conflict",
       "同じtimelineが実行中です"},
      {"128 running", [](Json& s, Json& a) {
         // 127 proper runs and the entry odd, which is not even an object, make 128 that count as
         // running. The completed entry does not count, and its id may be used again, so the limit
         // is the reason for the refusal and not a conflict.
         for (int i = 0; i < 127; ++i) s["timelines"]["t" + std::to_string(i)] = Json{{"run_id", "r"}};
         s["timelines"]["done"] = Json{{"completed", true}};
         s["timelines"]["odd"] = 5;
         a["id"] = "done";
       }, "gm", "limit_exceeded", "実行中timelineは128件までです"},
      {"no steps", [](Json&, Json& a) { a["steps"] = Json::array(); }, "gm", "not_authorized", "timelineは1〜128段階です"},
      {"129 steps", [](Json&, Json& a) {
         // The copies lie at 0 ms behind a step at 10 ms, which also breaks the time order; the
         // number of steps is checked first.
         for (int i = 0; i < 128; ++i) a["steps"].push_back(a["steps"][0]);
       }, "gm", "not_authorized", "timelineは1〜128段階です"},
      {"negative time", [](Json&, Json& a) { a["steps"][0]["at_ms"] = -1; }, "gm", "not_authorized", rule_times},
      {"fractional time", [](Json&, Json& a) { a["steps"][0]["at_ms"] = 2.5; }, "gm", "not_authorized", rule_times},
      {"huge float time", [](Json&, Json& a) { a["steps"][0]["at_ms"] = 1e300; }, "gm", "not_authorized", rule_times},
      {"2^53 offset", [](Json&, Json& a) { a["steps"][0]["at_ms"] = std::uint64_t{1} << 53; }, "gm", "not_authorized", rule_times},
      {"past 24 hours", [](Json&, Json& a) { a["steps"][0]["at_ms"] = 86'400'001; }, "gm", "not_authorized", rule_times},
      {"decreasing times", [](Json&, Json& a) { a["steps"][1]["at_ms"] = 0; a["steps"][0]["at_ms"] = 5; }, "gm",
       "not_authorized", "timelineは時刻順に並べてください"},
      {"step without action", [](Json&, Json& a) { a["steps"][0].erase("action"); }, "gm", "not_authorized",
       "timelineのActionが必要です"},
      {"nested timeline", [](Json&, Json& a) { a["steps"][0]["action"] = Json{{"type", "timeline.stop"}, {"id", "x"}}; }, "gm",
       "not_authorized", "timelineを入れ子にはできません"},
      {"step string", [](Json&, Json& a) { a["steps"][0] = "later"; }, "gm", "not_authorized", rule_times},
  };
  for (const Case& c : cases) {
    Json fresh = timeline_state();
    Json action = timeline_action("t", {0, 10});
    c.setup(fresh, action);
    // Taken after setup, so that the case's own preparation is not mistaken for a change made by
    // the refused start.
    const Json before = fresh;
    auto started = start_timeline_run(fresh, fresh["participants"][c.participant], action, t0);
    ASSERT_FALSE(started.has_value()) << c.name;
    // Code and message are compared together, since many of these refusals share the code
    // not_authorized.
    EXPECT_EQ(started.error(), (DomainError{c.code, c.message})) << c.name;
    EXPECT_EQ(compact(fresh), compact(before)) << c.name;
  }
  // The other side of the byte limit: 160 bytes pass where 161 are refused above.
  Json ok = timeline_state();
  Json action = timeline_action("", {0});
  action["id"] = std::string(160, 'x');
  EXPECT_TRUE(start_timeline_run(ok, ok["participants"]["gm"], action, t0).has_value()) << "160 bytes pass";
}

// A gimmick may have up to 128 actions; the 129th is refused. The game master is told the
// gimmick's name and the limit, a player just that the game master should look at it.
TEST_F(TimelineTest, GimmickActionLimitMessageDependsOnTheViewer) {
  // A reference into the state, so the actions added through it are what the checks below see.
  Json& actions = state["document"]["automations"]["g1"]["actions"];
  while (actions.size() < 128) actions.push_back(actions[0]);
  const Json step = timeline_action("", {0})["steps"][0]["action"];
  EXPECT_TRUE(check_timeline_step_actions(state, player(), step, "g1").has_value()) << "128 actions pass";
  actions.push_back(actions[0]);
  // The same step and the same 129 actions as in the next check; the viewer is all that differs.
  EXPECT_EQ(check_timeline_step_actions(state, gm(), step, "g1").error(),
            (DomainError{"automation_limit", "ギミック「鐘」: ギミックの処理上限を超えました（実行する処理数: 128）"}));
  EXPECT_EQ(check_timeline_step_actions(state, player(), step, "g1").error(),
            (DomainError{"automation_limit", "ギミックを安全に実行できませんでした。GMに確認してください"}));
}

// Who may set off a gimmick is checked again for each step. The test walks through the refusals by
// repairing one cause at a time, so the order of its blocks matters.
TEST_F(TimelineTest, ManualAndObjectTriggersAreCheckedForTheParticipant) {
  const Json step = timeline_action("", {0})["steps"][0]["action"];
  Json& gimmick = state["document"]["automations"]["g1"];
  // A manual trigger is closed to players. The game master is refused too as long as the gimmick
  // names no scene, and passes once it is set to hall.
  gimmick["trigger"] = Json{{"type", "manual.triggered"}};
  EXPECT_EQ(check_timeline_step_actions(state, player(), step, "g1").error(), (DomainError{"not_authorized", "GM権限が必要です"}));
  EXPECT_EQ(check_timeline_step_actions(state, gm(), step, "g1").error(),
            (DomainError{"not_authorized", "手動の仕掛けの利用権が失効しています"}));
  gimmick["scene_id"] = "hall";
  EXPECT_TRUE(check_timeline_step_actions(state, gm(), step, "g1").has_value());

  // The object does not exist yet, which gives not_found. Once it is there but visible to the game
  // master alone, the player gets not_authorized instead.
  gimmick["trigger"] = Json{{"type", "custom.ring"}, {"object_id", "bell"}};
  EXPECT_EQ(check_timeline_step_actions(state, player(), step, "g1").error().code, "not_found");
  state["document"]["objects"]["bell"] =
      parse(R"({"id":"bell","components":{"visibility":{"audience":{"scope":"gm","include_gm":true}}}})");
  EXPECT_EQ(check_timeline_step_actions(state, player(), step, "g1").error(),
            (DomainError{"not_authorized", "仕掛けの利用権が失効しています"}));
}

// Stopping removes the timeline's cues and its entry but keeps the receipt, marked terminated, so
// a step still under way can see that its run has ended.
TEST_F(TimelineTest, StopEndsTheRunAndClearsDamagedEntries) {
  state["performance_cues"] = parse(R"([{"timeline_id":"intro"},{"timeline_id":"other"}])");
  // Stopping an id with no run succeeds and still clears its leftover cues, while those of other
  // timelines stay.
  ASSERT_TRUE(stop_timeline_run(state, "intro").has_value()) << "nothing running";
  EXPECT_EQ(compact(state["performance_cues"]), R"([{"timeline_id":"other"}])");

  ASSERT_TRUE(start_timeline_run(state, gm(), timeline_action("intro", {0}), t0).has_value());
  const std::string run_id = state["timelines"]["intro"]["run_id"];
  ASSERT_TRUE(stop_timeline_run(state, "intro").has_value());
  EXPECT_FALSE(state["timelines"].contains("intro"));
  // The count in the receipt is left as it was; termination is a mark of its own.
  EXPECT_EQ(compact(state["timeline_receipts"][run_id]), R"({"next_index":0,"terminated":true})");

  // An entry that lost its run id could otherwise never be stopped.
  for (const char* damaged : {R"({"steps":[]})", R"({"run_id":""})", R"(7)"}) {
    // The three kinds of damage are a missing run id, an empty one and a value that is not an
    // object.
    state["timelines"]["broken"] = parse(damaged);
    const Json receipts = state["timeline_receipts"];
    ASSERT_TRUE(stop_timeline_run(state, "broken").has_value()) << damaged;
    EXPECT_FALSE(state["timelines"].contains("broken")) << damaged;
    // Without a usable run id there is no receipt to mark, and none may be created under an empty
    // key.
    EXPECT_EQ(compact(state["timeline_receipts"]), compact(receipts)) << damaged;
  }

  Json stop{{"type", "timeline.stop"}};
  // Stopping through an action needs an id; a missing one is an error, unlike an id that names no
  // running timeline.
  EXPECT_EQ(timeline_stop_action(state, stop).error(), (DomainError{"invalid_command", "idが必要です"}));
}

// The run is passed in directly and need not be in timelines; the state supplies the receipt, the
// epoch and who is in which scene. The answer is a step to take, a wait, a resync to the receipt's
// index or a termination.
TEST_F(TimelineTest, DueRule) {
  struct Case {
    const char* name;
    const char* run;
    const char* receipt;
    // For a due step this holds its index, its due time and the run id.
    TimelineDue due;
  };
  // The cases write NOW and SOON because t0 has to be put in as digits. A due time equal to now is
  // due; one millisecond later is not.
  const std::string at = std::to_string(t0);
  const std::string soon = std::to_string(t0 + 1);
  // Among the rules fixed here: a terminated receipt wins over a pending performance, and the
  // higher of the two indexes counts, so 1 against 3 gives a resync to 3 while 3 against 1 goes on
  // at 3. The due time 18446744073709551615 would turn into -1 if cast to a signed type and look
  // long overdue; it has to wait instead.
  const Case cases[] = {
      {"due now", R"({"run_id":"r","epoch":1,"due_at":NOW})", "{}", TimelineStepDue{0, t0, "r"}},
      {"due in 1 ms", R"({"run_id":"r","epoch":1,"due_at":SOON})", "{}", TimelineWait{}},
      {"paused", R"({"run_id":"r","epoch":1,"due_at":null})", "{}", TimelineWait{}},
      {"fractional due", R"({"run_id":"r","epoch":1,"due_at":1.5})", "{}", TimelineWait{}},
      {"beyond signed range", R"({"run_id":"r","epoch":1,"due_at":18446744073709551615})", "{}", TimelineWait{}},
      {"held by a performance", R"({"run_id":"r","epoch":1,"due_at":NOW,"_performance_pending":true})", "{}", TimelineWait{}},
      {"terminated while held", R"({"run_id":"r","epoch":1,"due_at":NOW,"_performance_pending":true})",
       R"({"terminated":true})", TimelineTerminated{}},
      {"receipt ahead", R"({"run_id":"r","epoch":1,"next_index":1,"due_at":NOW})", R"({"next_index":3})", TimelineResync{3}},
      {"receipt behind", R"({"run_id":"r","epoch":1,"next_index":3,"due_at":NOW})", R"({"next_index":1})",
       TimelineStepDue{3, t0, "r"}},
      {"other epoch", R"({"run_id":"r","epoch":2,"due_at":NOW})", "{}", TimelineWait{}},
      {"empty scene", R"({"run_id":"r","epoch":1,"scene_id":"yard","due_at":NOW})", "{}", TimelineWait{}},
      {"occupied scene", R"({"run_id":"r","epoch":1,"scene_id":"hall","due_at":NOW})", "{}", TimelineStepDue{0, t0, "r"}},
      {"completed", R"({"completed":true})", "{}", TimelineWait{}},
  };
  for (const Case& c : cases) {
    std::string run = c.run;
    // Replaces the first occurrence of each token; a case without one is parsed as it stands.
    for (auto [token, value] : {std::pair{"NOW", at}, std::pair{"SOON", soon}})
      if (auto p = run.find(token); p != std::string::npos) run.replace(p, std::string(token).size(), value);
    // Overwrites the receipt of the previous case, as all runs with a receipt here share the id r.
    state["timeline_receipts"]["r"] = parse(c.receipt);
    auto due = check_timeline_run_due(state, parse(run), t0);
    ASSERT_TRUE(due.has_value()) << c.name;
    EXPECT_TRUE(*due == c.due) << c.name;
  }
  // A missing run id is an error rather than a wait. The completed case above has none either and
  // still waits, so completion is looked at first.
  EXPECT_EQ(check_timeline_run_due(state, parse(R"({"due_at":0})"), t0).error(),
            (DomainError{"invalid_command", "run_idが必要です"}));
}

// advance_timeline_run sets up the wait for a step; commit_timeline_step counts a step as taken,
// in the receipt and, if the run is still the same, in its entry.
TEST_F(TimelineTest, AdvanceAndCommit) {
  state["timelines"]["t"] = parse(R"({"run_id":"r","started_at":1000,"elapsed_ms":200,
    "steps":[{"at_ms":0,"action":{}},{"at_ms":700,"action":{}}]})");
  // Elapsed time is the stored 200 ms plus 1300 - 1000 = 300 ms since the start, 500 in all. Step
  // 1 at 700 ms is thus 200 ms away and due at 1500.
  advance_timeline_run(state, "t", 1, 1300);
  EXPECT_EQ(state["timelines"]["t"]["due_at"], 1500);
  EXPECT_EQ(state["timelines"]["t"]["remaining_ms"], 200);
  // A paused run gains no time: from the stored 200 ms the step is 700 - 200 = 500 ms away, and
  // there is no due time.
  state["timelines"]["t"]["started_at"] = nullptr;
  advance_timeline_run(state, "t", 1, 1300);
  EXPECT_TRUE(state["timelines"]["t"]["due_at"].is_null());
  EXPECT_EQ(state["timelines"]["t"]["remaining_ms"], 500);

  // Step 1 is the last of two, so the next index 2 equals the number of steps and the run is
  // completed.
  commit_timeline_step(state, "t", "r", 1, 1300);
  EXPECT_EQ(state["timelines"]["t"]["completed"], true);
  EXPECT_EQ(state["timelines"]["t"]["next_index"], 2);
  EXPECT_EQ(state["timeline_receipts"]["r"]["next_index"], 2);

  // A restarted timeline id keeps its new run; the old run's receipt still counts the step.
  state["timelines"]["t"] = parse(R"({"run_id":"r2","next_index":0,"steps":[{"at_ms":0,"action":{}}]})");
  const Json fresh = state["timelines"]["t"];
  // The entry now belongs to r2, so the commit for r must leave it alone and raise just the
  // receipt of r to 4 + 1 = 5.
  commit_timeline_step(state, "t", "r", 4, 1300);
  EXPECT_EQ(compact(state["timelines"]["t"]), compact(fresh));
  EXPECT_EQ(state["timeline_receipts"]["r"]["next_index"], 5);
  // Neither the entry nor the receipt exists: the receipt is created, but the timeline must not
  // come back.
  commit_timeline_step(state, "gone", "r3", 0, 1300);
  EXPECT_EQ(compact(state["timeline_receipts"]["r3"]), R"({"next_index":1})");
  EXPECT_FALSE(state["timelines"].contains("gone"));
}

// A paused run is no reason to tick. A completed entry still in the state counts as pending, and
// so does a damaged one.
TEST_F(TimelineTest, PendingRuns) {
  EXPECT_FALSE(has_pending_timeline_runs(state, t0));
  state["timelines"]["w"] = parse(R"({"run_id":"r","epoch":1,"due_at":null})");
  EXPECT_FALSE(has_pending_timeline_runs(state, t0));
  state["timelines"]["x"] = parse(R"({"completed":true})");
  EXPECT_TRUE(has_pending_timeline_runs(state, t0));
  // Removed so that the last check rests on the run without an id alone.
  state["timelines"].erase("x");
  state["timelines"]["y"] = parse(R"({"due_at":0})");
  // If the missing id made this false, the tick that ends and logs such a run could be skipped.
  EXPECT_TRUE(has_pending_timeline_runs(state, t0)) << "a run without run id";
}

}  // namespace
}  // namespace vornakel::domain
