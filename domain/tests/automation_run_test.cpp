/*
 * Puts gimmicks into a session state, starts them by an event, a timeline step or a manual
 * command, and checks what the run leaves behind: variables, audit records, the automation log and
 * the error as its viewer gets it. The builders at the top make the action and gimmick JSON; one
 * fixture makes the state and the actors, and the manual-command fixture builds on it with a
 * conditional gimmick and its follower. Runs write into the state they are given, so a test that
 * runs more than once has to copy it or reset what the next run reads. The tests without a fixture
 * call the helpers for run options, error shaping and diagnostics directly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "domain/automation/automation_diagnostics.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/session/state_rollback.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

// The scope is always the session, so tests that need a scene variable spell their action out as
// JSON.
Json set_action(std::string_view key, Json value) {
  return Json{{"type", "state.set"}, {"scope", "session"}, {"key", key}, {"value", std::move(value)}};
}
Json emit(std::string_view type) {
  return Json{{"type", "event.emit"}, {"event", Json{{"type", type}}}};
}
// Declares the action types it uses, as a gimmick must.
Json gimmick(std::string_view id, std::string_view trigger, Json actions) {
  // The types are read before the actions are moved into the result below; the other way round
  // there would be nothing left to declare. Repeats are kept: two state.set actions declare
  // state.set twice. A test that later swaps a gimmick's actions for other types has to renew this
  // list as well.
  Json declared = Json::array();
  for (const Json& action : actions) declared.push_back(action["type"]);
  return Json{{"id", id},
              {"title", id},
              {"trigger", Json{{"type", trigger}}},
              {"actions", std::move(actions)},
              {"capabilities", Json{{"actions", std::move(declared)}}}};
}

// Callers compare the count from before a run with the count after it, so records the setup
// already left do not matter.
std::size_t audits_of(const Json& state, std::string_view kind) {
  std::size_t n = 0;
  for (const Json& record : state["audit"])
    if (support::member_equals_text(record, "kind", kind)) ++n;
  return n;
}

class AutomationRunTest : public ::testing::Test {
 protected:
  // The participant has to join before the actors are read, and the actors are copies: a later
  // change to the participants in the state does not reach them. plain_gm is the same participant
  // as gm, id included, but with an empty capability list, so a difference between the two comes
  // from the capabilities alone.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    gm = state["participants"][testing::participant_id_of(state, "local-author")];
    player = state["participants"][testing::participant_id_of(state, "player-1")];
    plain_gm = gm;
    plain_gm["capabilities"] = Json::array();
  }
  // The id doubles as the key, so adding a second gimmick with the same id replaces the first.
  void add(const Json& automation) { state["document"]["automations"][automation["id"].get<std::string>()] = automation; }
  const Json& session_variables() { return state["variables"]["session"]; }

  // The seed is constant, so whatever the setup draws from it is the same each time a test runs.
  support::SeededRandomSource random{5};
  Json state;
  Json gm;
  Json plain_gm;
  Json player;
};

TEST_F(AutomationRunTest, EmittedEventsRunBreadthFirstAndTheRunIsAuditedOnce) {
  // a emits b and c; b emits d. Each writes its name to one variable: the last writer shows the
  // order, c before d.
  add(gimmick("A", "custom.a", Json::array({set_action("trace", "a"), emit("custom.b"), emit("custom.c")})));
  add(gimmick("B", "custom.b", Json::array({set_action("trace", "b"), emit("custom.d")})));
  add(gimmick("C", "custom.c", Json::array({set_action("trace", "c"), set_action("c_ran", true)})));
  add(gimmick("D", "custom.d", Json::array({set_action("trace", "d")})));
  const std::size_t audits_before = audits_of(state, "automation.event");
  auto outcome = run_automations_for_event(state, player, parse(R"({"type":"custom.a"})"), t0);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // The four gimmicks list eight actions, five state.set and three event.emit, and only the five
  // writes are counted.
  EXPECT_EQ(outcome->actions_executed, 5u);
  // After a the queue holds b, c; b appends d, which leaves c, d. Depth first, the order would be
  // a, b, d, c and trace would end as "c".
  EXPECT_EQ(compact(session_variables()), R"({"c_ran":true,"trace":"d"})");
  // The events raised along the way, by an emit or by a write, add no audit record of their own.
  EXPECT_EQ(audits_of(state, "automation.event"), audits_before + 1);
  const Json& diagnostic = state["automation_logs"].back();
  EXPECT_EQ(diagnostic["trigger"], "custom.a");
  EXPECT_EQ(diagnostic["metrics"]["actions"]["state.set"]["count"], 5u);
}

TEST_F(AutomationRunTest, EventsRunInTheOrderRaised) {
  // Two events from one step, each heard by its own listener, which writes its name to one
  // variable: the last writer shows the order. The listeners' own writes raise events that
  // meet no condition.
  add(gimmick("Emits", "custom.emits", Json::array({emit("custom.first"), emit("custom.second")})));
  add(gimmick("On_custom.first", "custom.first", Json::array({set_action("trace", "first")})));
  add(gimmick("On_custom.second", "custom.second", Json::array({set_action("trace", "second")})));
  // Raised by the actions: each write raises "state.changed".
  add(gimmick("Writes", "custom.writes", Json::array({set_action("first", 1), set_action("second", 1)})));
  // A state.changed event carries the name of the written variable under "key", and each listener
  // waits for one name. A listener's own write carries "trace", which matches neither, so the
  // chain ends there instead of feeding itself.
  for (const char* key : {"first", "second"}) {
    Json listener = gimmick(std::string("On_") + key, "state.changed", Json::array({set_action("trace", key)}));
    listener["condition"] = Json{{"scope", "event"}, {"key", "key"}, {"value", key}};
    add(listener);
  }
  for (const char* type : {"custom.emits", "custom.writes"}) {
    // Cleared each round: a "second" left by the first round would otherwise pass the check of the
    // next without a listener having run.
    state["variables"]["session"] = Json::object();
    auto outcome = run_automations_for_event(state, player, Json{{"type", type}}, t0);
    ASSERT_TRUE(outcome.has_value()) << type << ": " << outcome.error().message;
    EXPECT_EQ(session_variables()["trace"], Json("second")) << type;
  }
}

// The audit record belongs to the event itself, while the log entry depends on a gimmick taking
// part: with no listener here, the log member is not even created.
TEST_F(AutomationRunTest, AnEventThatTriggersNothingIsAuditedWithoutDiagnostics) {
  const std::size_t audits_before = audits_of(state, "automation.event");
  ASSERT_TRUE(run_automations_for_event(state, player, parse(R"({"type":"custom.none"})"), t0));
  EXPECT_EQ(audits_of(state, "automation.event"), audits_before + 1);
  EXPECT_FALSE(state.contains("automation_logs"));
}

TEST_F(AutomationRunTest, ARunTakesItsSceneFromTheEventThatStartsIt) {
  // A scene variable shows the scene the run's actions took: the one the event names, none when
  // it names none, and the actor's own only when the event says nothing.
  add(gimmick("W", "custom.where", Json::array({parse(R"({"type":"state.set","scope":"scene","key":"ran","value":true})")})));
  testing::add_tower_scene(state["document"]);
  struct Case {
    std::string event;
    std::string ran_in_active_scene;
    std::string scene_states;
  };
  // The active scene keeps its variables in variables.scene, another scene under its id in
  // scene_states. Without _scene_id the actor's scene is taken, here the active one, so
  // scene_states stays absent and reads as null. "scene.tower" lands under its own id. null and 7
  // both count as naming no scene: the variable lands under the empty id and not in the actor's
  // scene.
  const Case cases[] = {
      {R"({"type":"custom.where"})", "true", "null"},
      {R"({"type":"custom.where","_scene_id":"scene.tower"})", "null", R"({"scene.tower":{"variables":{"ran":true}}})"},
      {R"({"type":"custom.where","_scene_id":null})", "null", R"({"":{"variables":{"ran":true}}})"},
      {R"({"type":"custom.where","_scene_id":7})", "null", R"({"":{"variables":{"ran":true}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // The event goes in once as a temporary and once as a const object, and both ways have to end
    // in the same state.
    for (const bool moved : {false, true}) {
      Json work = state;
      // The run starts without scene states, so the ones compared below were made by it.
      work.erase("scene_states");
      const Json event = parse(c.event);
      auto run = moved ? run_automations_for_event(work, gm, Json(event), t0)
                       : run_automations_for_event(work, gm, event, t0);
      ASSERT_TRUE(run.has_value()) << run.error().message;
      EXPECT_EQ(compact(support::member_or_null(work["variables"]["scene"], "ran")), c.ran_in_active_scene);
      Json scenes = support::member_or_null(work, "scene_states");
      // Clock members of a scene state are taken out so that the comparison rests on the variables
      // alone. With no scene states the value is null and the loop is skipped.
      if (scenes.is_object())
        for (auto& [id, scene] : scenes.items())
          for (const auto& key : std::vector<std::string>{"running", "started_at", "elapsed_ms", "clock"}) scene.erase(key);
      EXPECT_EQ(compact(scenes), c.scene_states);
      EXPECT_EQ(work["automation_logs"].back()["trigger"], "custom.where");
    }
  }
}

// The starting event has depth 0, so A, B, C and D run at depths 0 to 3, and the emit in D would
// reach 4, which is refused although nobody listens for custom.e. The error names D, the gimmick
// that raised the event. Its code is the same for each viewer; the player gets the generic text,
// while the GM gets the detail even without capabilities.
TEST_F(AutomationRunTest, TheChainDepthLimitIsShapedForTheViewer) {
  add(gimmick("A", "custom.a", Json::array({emit("custom.b")})));
  add(gimmick("B", "custom.b", Json::array({emit("custom.c")})));
  add(gimmick("C", "custom.c", Json::array({emit("custom.d")})));
  add(gimmick("D", "custom.d", Json::array({emit("custom.e")})));
  const std::string limit = "ギミック「D」: ギミックの処理上限を超えました（イベントの連鎖段数: 4）";
  struct Case {
    const Json* actor;
    std::string message;
  };
  for (const Case& c : {Case{&player, std::string(automation_generic_message)}, Case{&plain_gm, limit}, Case{&gm, limit}}) {
    Json work = state;
    auto run = run_automations_for_event(work, *c.actor, parse(R"({"type":"custom.a"})"), t0);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), (DomainError{"automation_limit", c.message}));
  }
  // A state.set at depth 3 raises "state.changed", which is charged even though nobody listens.
  state["document"]["automations"]["D"] = gimmick("D", "custom.d", Json::array({set_action("deep", 1)}));
  // The write is D's only action now, so the event refused at depth 4 can only be the
  // state.changed it raises.
  auto run = run_automations_for_event(state, gm, parse(R"({"type":"custom.a"})"), t0);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), (DomainError{"automation_limit", limit}));
}

// An area event with an empty payload names nobody to move, so the teleport fails. Unlike the
// chain limit, this failure hides both code and text from a GM without capabilities: only gm sees
// invalid_target and its reason, the other two get automation_error with the generic text.
TEST_F(AutomationRunTest, AFailedActionIsShapedForTheViewer) {
  add(gimmick("G", "area.entered", Json::array({parse(R"({"type":"player.teleport","position":[0,0,0]})")})));
  // The title is ten characters longer than the message shows: 130 are cut to 120 in the detailed
  // error below.
  state["document"]["automations"]["G"]["title"] = std::string(130, 'x');
  const DomainError hidden{"automation_error", std::string(automation_generic_message)};
  const DomainError detailed{"invalid_target",
                             "ギミック「" + std::string(120, 'x') + "」: 物体の範囲イベントでは移動対象を明示してください"};
  struct Case {
    const Json* actor;
    DomainError want;
  };
  for (const Case& c : {Case{&player, hidden}, Case{&plain_gm, hidden}, Case{&gm, detailed}}) {
    Json work = state;
    auto run = run_automations_for_event(work, *c.actor, parse(R"({"type":"area.entered","payload":{}})"), t0);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), c.want);
  }
  // Naming the participant on either side lets the teleport run.
  const std::string id = player["id"].get<std::string>();
  Json named = state;
  ASSERT_TRUE(run_automations_for_event(named, gm, Json{{"type", "area.entered"}, {"payload", {{"participant_id", id}}}}, t0));
}

TEST_F(AutomationRunTest, ADiceRequestRollsThroughTheChat) {
  add(gimmick("R", "custom.roll", parse(R"([{"type":"dice.request","text":"2d6"}])")));
  const std::size_t jobs_before = state["dice_jobs"].size();
  auto outcome = run_automations_for_event(state, gm, parse(R"({"type":"custom.roll"})"), t0);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(state["dice_jobs"].size(), jobs_before + 1);
  // The chat reads the request as a dice roll: a text that is no roll is its refusal.
  state["document"]["automations"]["R"]["actions"][0]["text"] = 5;
  // Only the text changed, so the gimmick still triggers and still declares its action. The run
  // fails when the request is read, and gm, who has capabilities, gets invalid_command and not the
  // generic automation_error.
  auto refused = run_automations_for_event(state, gm, parse(R"({"type":"custom.roll"})"), t0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "invalid_command");
}

TEST_F(AutomationRunTest, TimelineStepsReportTheirChangeLevel) {
  int hooked = 0;
  const TimelineStepHook hook = [&hooked](Json&) { ++hooked; };
  // timer.elapsed is a builtin event, which a step may not emit even with the GM as its actor. The
  // refusal comes before the hook is called, and its text has no gimmick name in front.
  auto builtin = run_timeline_step_action(state, gm, parse(R"({"type":"event.emit","event":{"type":"timer.elapsed"}})"),
                                          t0, hook);
  ASSERT_FALSE(builtin.has_value());
  EXPECT_EQ(builtin.error(), (DomainError{"not_authorized", "組込みイベントを発行できません"}));
  EXPECT_EQ(hooked, 0);

  const Json step = set_action("phase", 1);
  // Comparing the result itself with a number also checks that the step succeeded, since a refusal
  // equals no number. The step gives 1 when its write has no follower and 2 when a gimmick reacts
  // to it.
  EXPECT_EQ(run_timeline_step_action(state, gm, step, t0, hook), 1);
  add(gimmick("Follow", "state.changed", Json::array({set_action("followed", true)})));
  // Put back to 0, so that the step, which writes 1, changes the value again for Follow to hear.
  state["variables"]["session"]["phase"] = 0;
  EXPECT_EQ(run_timeline_step_action(state, gm, step, t0, hook), 2);
  // The hook is called once for each step that was carried out; the write made by Follow does not
  // add a call.
  EXPECT_EQ(hooked, 2);
  EXPECT_EQ(session_variables()["followed"], true);
  EXPECT_EQ(state["automation_logs"].back()["trigger"], "timeline.step");
}

TEST(AutomationRunOptions, SecretReleaseAndMessageIds) {
  const Json gm = parse(R"({"role":"gm"})");
  const Json player = parse(R"({"role":"pl"})");
  struct Case {
    const char* type;
    bool for_gm;
  };
  // For a GM the event type decides: timer.elapsed and dice.resolved do not release secrets, the
  // other four do.
  const Case cases[] = {{"custom.x", true},         {"interaction.used", true}, {"chat.label_matched", true},
                        {"scene.activated", true},  {"timer.elapsed", false},   {"dice.resolved", false}};
  for (const Case& c : cases) {
    const Json event{{"type", c.type}};
    EXPECT_EQ(automation_run_options_for_event(gm, event, std::nullopt, false).secret_release_authorized, c.for_gm)
        << c.type;
    // A player is not authorized for any of the types. With "manual" and a last argument of true,
    // the GM is authorized for each of them, the two refused above included.
    EXPECT_FALSE(automation_run_options_for_event(player, event, std::nullopt, false).secret_release_authorized);
    EXPECT_TRUE(automation_run_options_for_event(gm, event, "manual", true).secret_release_authorized);
  }
  // The message id in a dice event's payload goes to the diagnostics only; source_message_id stays
  // empty. _skip_audio is read from the event itself, beside the payload.
  const AutomationRunOptions dice = automation_run_options_for_event(
      gm, parse(R"({"type":"dice.resolved","payload":{"message_id":"m1"},"_skip_audio":true})"), std::nullopt, false);
  EXPECT_EQ(dice.diagnostic_source_message_id, "m1");
  EXPECT_FALSE(dice.source_message_id.has_value());
  EXPECT_TRUE(dice.skip_audio);
}

TEST(AutomationErrors, NamesAndViewers) {
  // The message shows the title, else the name, else the id. "t" has all three and shows its
  // title. "n" has an empty name, which counts as present and gives empty quotes where the id
  // could have stood. "x" has none of them and gets the same text as a context that names no
  // gimmick.
  Json state = parse(R"({"document":{"automations":{
      "t":{"title":"題","name":"名","id":"t"},"n":{"name":"","id":"n"},"i":{"id":"i-id"},"x":{}}}})");
  // This viewer has source_editor and reads the reasons. The GM made further down has the role
  // alone and gets the generic text in place of a reason.
  const Json editor = parse(R"({"role":"gm","capabilities":["source_editor"]})");
  const DomainError failure{"invalid_value", "理由"};
  struct Case {
    Json context;
    std::string message;
  };
  const Case cases[] = {
      {parse(R"({"_automation_id":"t"})"), "ギミック「題」: 理由"},
      {parse(R"({"_automation_id":"n"})"), "ギミック「」: 理由"},
      {parse(R"({"_diagnostic_automation_id":"i"})"), "ギミック「i-id」: 理由"},
      {parse(R"({"_automation_id":"x"})"), "ギミック「シーン開始」: 理由"},
      {Json::object(), "ギミック「シーン開始」: 理由"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(automation_failure_error(state, editor, c.context, failure, false), (DomainError{"invalid_value", c.message}));
  // A given failure reaches the editor unchanged, without a gimmick name in front. For a GM with
  // the role alone, and with true as the last argument, it becomes the generic error. With no
  // failure given, the text "m" is itself the message, reported as automation_limit and shown even
  // to that GM.
  const DomainError slot{"not_member", "このセッションへの参加が必要です"};
  EXPECT_EQ(automation_evaluation_error(slot, "m", editor, false), slot);
  EXPECT_EQ(automation_evaluation_error(slot, "m", parse(R"({"role":"gm"})"), true),
            (DomainError{"automation_error", std::string(automation_generic_message)}));
  EXPECT_EQ(automation_evaluation_error(std::nullopt, "m", parse(R"({"role":"gm"})"), true),
            (DomainError{"automation_limit", "m"}));
}

TEST(AutomationDiagnostics, SlowRunsTimingsAndTheLogCap) {
  AutomationRunDiagnostics diagnostics;
  using std::chrono::nanoseconds;
  // Takes 31 places with t0 to t30. t0 comes again and is found among them, while "new" is one
  // type too many and is counted under "other", which makes 32 entries in all.
  for (int i = 0; i < 31; ++i) record_action_wall_time(diagnostics, "t" + std::to_string(i), nanoseconds(400));
  record_action_wall_time(diagnostics, "t0", nanoseconds(1'250'400));
  record_action_wall_time(diagnostics, "new", nanoseconds(2'000'000));
  EXPECT_EQ(diagnostics.action_timings.size(), 32u);
  EXPECT_EQ(diagnostics.action_timings.find("other")->second.count, 1u);
  EXPECT_EQ(diagnostics.action_timings.find("t0")->second.count, 2u);
  // The two times add up to 1.2508 ms. At microsecond precision, rounding each before adding gives
  // 0 + 1.25 = 1.25, where rounding the sum would give 1.251.
  EXPECT_DOUBLE_EQ(diagnostics.action_timings.find("t0")->second.elapsed_ms, 1.25);
  const automation::AutomationBudget budget;
  // The default budget warns from 100 ms on, the bound included. Json(3) is no object, and the
  // entry still comes out, with an empty trigger.
  for (const auto& [elapsed, level] : {std::pair{100.0, "warn"}, std::pair{99.999, "info"}}) {
    const Json entry = automation_diagnostics_entry(diagnostics, Json(3), t0, std::nullopt, budget, elapsed);
    EXPECT_EQ(entry["level"], level);
    EXPECT_EQ(entry["metrics"]["wall_time_warning"], std::string(level) == "warn");
    EXPECT_EQ(entry["trigger"], "");
  }
  // An infinite or negative time becomes 0, and a huge one stops at 1e12. JSON has no number for
  // infinity, so it must not reach a log entry.
  EXPECT_EQ(round_automation_ms(std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(round_automation_ms(-3.0), 0.0);
  EXPECT_EQ(round_automation_ms(2e12), 1e12);

  Json state = Json::object();
  // The id of 161 bytes goes first and leaves no entry, while 160 bytes are still taken whole. The
  // state starts without a log, which the accepted call creates.
  for (std::size_t bytes : {161u, 160u})
    record_automation_diagnostics(diagnostics, state, Json::object(), t0, std::string(bytes, 'm'), budget);
  ASSERT_EQ(state["automation_logs"].size(), 1u);
  EXPECT_EQ(state["automation_logs"][0]["source_message_id"], std::string(160, 'm'));

  state["automation_logs"] = Json::array();
  // 600 numbers and "new" make 601 entries. The log keeps the last 500, so 0 to 100 go and 101
  // comes first.
  for (int i = 0; i < 600; ++i) state["automation_logs"].push_back(i);
  append_automation_logs(state, "new");
  ASSERT_EQ(state["automation_logs"].size(), 500u);
  EXPECT_EQ(state["automation_logs"][0], 101);
  EXPECT_EQ(state["automation_logs"][499], "new");
  // A log that is not an array is replaced by a new one holding just the added entry.
  state["automation_logs"] = Json::object();
  append_automation_logs(state, "only");
  EXPECT_EQ(compact(state["automation_logs"]), R"(["only"])");
}

// M emits custom.after, which After hears, so one manual run covers a direct write and one made
// further down the chain. armed starts as false: a test that wants M's actions to run has to set
// it to true first.
class ManualRunTest : public AutomationRunTest {
 protected:
  // The base setup goes first, since the gimmicks and the variable below are written into the
  // state it makes.
  void SetUp() override {
    AutomationRunTest::SetUp();
    Json manual = gimmick("M", "manual.triggered", Json::array({set_action("opened", true), emit("custom.after")}));
    manual["scene_id"] = "scene.yard";
    manual["condition"] = parse(R"({"scope":"session","key":"armed","value":true})");
    add(manual);
    add(gimmick("After", "custom.after", Json::array({set_action("after", 1)})));
    state["variables"]["session"]["armed"] = false;
  }
  // Works on the fixture's state itself, so whatever a command leaves is there for the checks and
  // for the next run.
  DomainResult<Json> run(const Json& actor, const Json& payload) { return run_manual_automation(state, actor, payload, t0); }
};

TEST_F(ManualRunTest, CommitsOnlyWhenItsConditionsHeld) {
  const Json before = state;
  auto skipped = run(gm, parse(R"({"automation_id":"M"})"));
  ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
  EXPECT_EQ(compact(*skipped), R"({"action_count":0,"automation_id":"M","status":"condition_not_met"})");
  // The audit is put back in a copy so that the rest can be compared whole: an unmet condition
  // changes nothing besides adding one automation.run record.
  Json without_audit = state;
  without_audit["audit"] = before["audit"];
  EXPECT_TRUE(support::json_equal(without_audit, before));
  EXPECT_EQ(audits_of(state, "automation.run"), audits_of(before, "automation.run") + 1);
  EXPECT_EQ(audits_of(state, "automation.event"), audits_of(before, "automation.event"));

  state["variables"]["session"]["armed"] = true;
  // confirmed may be false here, since M does not ask for confirmation. The count of 2 is made up
  // of the writes to opened and after; the emit between them is not counted.
  auto ran = run(gm, parse(R"({"automation_id":"M","confirmed":false})"));
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(compact(*ran), R"({"action_count":2,"automation_id":"M","status":"executed"})");
  EXPECT_EQ(compact(session_variables()), R"({"after":1,"armed":true,"opened":true})");
  // before was taken ahead of both runs, so the one extra record comes from the second run, and
  // the event custom.after added none.
  EXPECT_EQ(audits_of(state, "automation.event"), audits_of(before, "automation.event") + 1);
}

// A run that stands ends the log with its diagnostics entry, and a full log lets its oldest entry
// go; the work of a command refused after the run brings the log back whole.
TEST_F(ManualRunTest, ARunThatStandsEndsAFullLogWithItsDiagnostics) {
  state["variables"]["session"]["armed"] = true;
  state["automation_logs"] = Json::array();
  for (int i = 0; i < 500; ++i) state["automation_logs"].push_back(i);
  const Json before = state["automation_logs"];
  {
    // Never settled, so leaving the block undoes the run. The last check has to stand after the
    // block for that reason.
    StateRollback refused(state, true, true);
    ASSERT_TRUE(run(gm, parse(R"({"automation_id":"M"})")).has_value());
    const Json& logs = state["automation_logs"];
    ASSERT_EQ(logs.size(), 500u);
    // Entry 0 made room: the numbers 1 to 499 moved down by one place, and the diagnostics entry
    // took the last.
    EXPECT_EQ(logs[0], 1);
    EXPECT_EQ(logs[498], 499);
    EXPECT_EQ(logs[499]["event"], "automation.diagnostic");
    EXPECT_EQ(logs[499]["trigger"], "manual.triggered");
  }
  EXPECT_TRUE(support::json_equal(state["automation_logs"], before));
}

TEST_F(ManualRunTest, ItsActionsRunInTheGimmicksSceneWhereverTheGameMasterStands) {
  testing::add_tower_scene(state["document"]);
  // T has no condition, so the unarmed state does not hold it back. Its action gives a scope but
  // no scene id, so the place where lit turns up shows which scene the run took.
  Json tower = gimmick("T", "manual.triggered", Json::array({parse(R"({"type":"state.set","scope":"scene","key":"lit","value":true})")}));
  tower["scene_id"] = "scene.tower";
  add(tower);
  auto ran = run(gm, parse(R"({"automation_id":"T"})"));
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(compact(*ran), R"({"action_count":1,"automation_id":"T","status":"executed"})");
  EXPECT_EQ(compact(support::member_or_null(state["scene_states"]["scene.tower"]["variables"], "lit")), "true");
  EXPECT_FALSE(support::member_or_null(state["variables"], "scene").contains("lit"));
}

TEST_F(ManualRunTest, RefusalsLeaveTheStateUnchanged) {
  state["document"]["automations"]["U"] = gimmick("U", "interaction.used", Json::array());
  state["document"]["automations"]["U"]["scene_id"] = "scene.yard";
  // Off and Ask are copies of M under other keys; their id member still says "M", and the lookup
  // goes by the key. Off is disabled and also asks for confirmation, and being disabled is what
  // gets reported. Ask has 0 for enabled, which does not count as disabled, so it gets as far as
  // asking.
  state["document"]["automations"]["Off"] = state["document"]["automations"]["M"];
  state["document"]["automations"]["Off"]["enabled"] = false;
  state["document"]["automations"]["Off"]["confirm_before_run"] = true;
  state["document"]["automations"]["Ask"] = state["document"]["automations"]["M"];
  state["document"]["automations"]["Ask"]["confirm_before_run"] = true;
  state["document"]["automations"]["Ask"]["enabled"] = 0;
  struct Case {
    const Json* actor;
    const char* payload;
    DomainError want;
  };
  // The rows also show the order of the checks. A player's bogus payload is answered with the
  // missing authority, not with the bad payload. An unknown member, a confirmed that is a string
  // and a payload that is no object share one error. armed is false throughout, so Ask's refusal
  // comes before the condition could end the command as not met.
  const Case cases[] = {
      {&player, R"({"bogus":1})", {"not_authorized", "GM権限が必要です"}},
      {&gm, R"({"automation_id":"M","scene_id":"scene.yard"})", {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
      {&gm, R"({"automation_id":"M","confirmed":"true"})", {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
      {&gm, R"([])", {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
      {&gm, R"({"automation_id":""})", {"invalid_command", "automation_idが必要です"}},
      {&gm, R"({"automation_id":"U"})", {"not_authorized", "この手動の仕掛けを実行できません"}},
      {&gm, R"({"automation_id":"Off"})", {"not_authorized", "この仕掛けは無効です"}},
      {&gm, R"({"automation_id":"Ask","confirmed":false})", {"confirmation_required", "実行内容を確認してください"}},
  };
  const Json before = state;
  for (const Case& c : cases) {
    auto result = run(*c.actor, parse(c.payload));
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error(), c.want) << c.payload;
    EXPECT_TRUE(support::json_equal(state, before)) << c.payload;
  }
  // An id of 161 characters gets the same answer as a gimmick that cannot be run by hand, not a
  // parameter error.
  const std::string long_id(161, 'a');
  auto result = run(gm, Json{{"automation_id", long_id}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (DomainError{"not_authorized", "この手動の仕掛けを実行できません"}));
}

TEST_F(ManualRunTest, ACycleOfCustomEventsInALargeWorldFailsWithoutATrace) {
  state["variables"]["session"]["armed"] = true;
  // The actions are swapped in place, so the declared types on the next line have to follow them.
  state["document"]["automations"]["M"]["actions"] = Json::array({emit("custom.loop")});
  state["document"]["automations"]["M"]["capabilities"]["actions"] = Json::array({"event.emit"});
  // manual.triggered has depth 0, so L runs at depths 1, 2 and 3, and its third emit would reach 4
  // and is refused. By then seen has been written; the comparison at the end shows that this write
  // is undone and that neither audit nor log has grown.
  Json loop = gimmick("L", "custom.loop", Json::array({set_action("seen", true), emit("custom.loop")}));
  loop["condition"] = parse(R"({"scope":"session","key":"armed","value":true})");
  add(loop);
  Json& objects = state["document"]["objects"];
  // These objects take no part in the run. They make the state large, and the comparison at the
  // end covers them too.
  for (int i = 0; i < 10'000; ++i)
    objects["object.bulk_" + std::to_string(i)] = Json{{"name", "箱"}, {"parent_id", "object.root"}};
  const Json before = state;
  auto result = run(gm, parse(R"({"automation_id":"M"})"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (DomainError{"automation_limit", "ギミック「L」: ギミックの処理上限を超えました（イベントの連鎖段数: 4）"}));
  EXPECT_TRUE(support::json_equal(state, before));
}

}  // namespace
}  // namespace vornakel::domain
