/*
 * Moves a small session between scenes and checks what follows: who stands where, which scene
 * clocks run, which enter actions are executed and which event is built. transition_scene is
 * exercised with an acting participant and its authority, apply_scene_activation without one, and
 * run_scene_enter_actions with a recording executor in place of the real one. The last test sends
 * the whole sequence through the command router. Refusals are mostly judged by comparing a text
 * dump of the session before and after the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/automation/scene_transitions.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/tests/scene_request.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::SceneRequest;
using testing::t0;

class SceneTransitionTest : public ::testing::Test {
 protected:
  // Joining has to come before the lookups, because the participant ids are read back from the
  // session by user name. A failed join ends the set-up, and the test body is then not run.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    gm = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
  }

  // Returns a copy, so the actor passed to a transition keeps its old values while the session
  // underneath is being changed.
  Json record(const std::string& id) { return state["participants"][id]; }

  support::SeededRandomSource random{11};
  Json state;
  std::string gm;
  std::string player;
};

// Keeps every enter action it is given; refuses the one at `refuse_at`.
struct RecordingExecutor final : EnterActionExecutor {
  std::vector<Json> seen;
  // The default is the largest size, which the number of kept actions does not reach, so nothing
  // is refused unless a test sets it.
  std::size_t refuse_at = static_cast<std::size_t>(-1);
  DomainResult<void> execute_enter_action(Json&, const Json& action) override {
    // The count of kept actions doubles as the index of the current one. A refused action is not
    // kept, so the count stands still and later calls to the same executor are refused as well.
    if (seen.size() == refuse_at) return std::unexpected(domain_error("NOT_FOUND", "カットインがありません"));
    seen.push_back(action);
    return {};
  }
};

TEST_F(SceneTransitionTest, RefusalsLeaveTheStateAsItWas) {
  // The audience names a participant who does not exist and leaves out the game master, so even
  // the game master is refused this scene.
  state["document"]["scene_presets"]["scene.secret"] =
      parse(R"({"id":"scene.secret","audience":{"scope":"participants","participant_ids":["nobody"],"include_gm":false}})");
  struct Case {
    bool by_gm;
    const char* request;
    DomainError want;
  };
  // The order of checks shows in the results: a player without a scene_id is told about the
  // missing authority, not about the missing id. An empty scene_id counts as a missing one.
  const Case cases[] = {
      {false, R"({})", {"not_authorized", "GM権限が必要です"}},
      {false, R"({"scene_id":"scene.yard"})", {"not_authorized", "GM権限が必要です"}},
      {true, R"({})", {"invalid_command", "scene_idが必要です"}},
      {true, R"({"scene_id":""})", {"invalid_command", "scene_idが必要です"}},
      {true, R"({"scene_id":"scene.secret"})", {"not_authorized", "このシーンを利用できません"}},
      {true, R"({"scene_id":"scene.none"})", {"not_found", "シーンがありません"}},
  };
  for (const Case& c : cases) {
    // Taken afresh for each case, so a change is pinned to the request that made it.
    const std::string before = dump(state);
    auto result = transition_scene(state, record(c.by_gm ? gm : player), SceneRequest(c.request), t0, random);
    ASSERT_FALSE(result.has_value()) << c.request;
    EXPECT_EQ(result.error(), c.want) << c.request;
    EXPECT_EQ(dump(state), before) << c.request;
  }
}

TEST_F(SceneTransitionTest, FirstEntryMovesEveryoneAndTheClocksFollow) {
  // The session is put in the hall by hand. The hall is marked as initialized and the yard is not,
  // which makes the move below a scene entry.
  state["active_scene_id"] = "scene.hall";
  state["scene_states"] = parse(R"({"scene.hall":{"initialized":true}})");
  for (const std::string& id : {gm, player}) state["participants"][id]["scene_id"] = "scene.hall";
  state["performance_cues"] = parse(R"([{"run_id":"r","recipients":{"a":true}}])");
  state["performance_cues"][0]["recipients"][player] = true;
  state["timers"] = parse(R"({"hall":{"scene_id":"scene.hall","due_at":1800000005000,"remaining_ms":5000,"paused":false},
                              "yard":{"scene_id":"scene.yard","due_at":null,"remaining_ms":700,"paused":false}})");
  state["effects"] = parse(R"({"yard":{"scene_id":"scene.yard","remaining_ms":250,"due_at":null,"started_at":null}})");
  // The hand-made scene state has no running flag yet. Syncing first starts the hall's clock, so
  // that the transition has a running clock to stop.
  ASSERT_TRUE(sync_scene_clocks_to_presence(state, t0));
  ASSERT_EQ(state["scene_states"]["scene.hall"]["running"], true) << dump(state["scene_states"]);

  auto moved = transition_scene(state, record(gm), SceneRequest(R"({"scene_id":"scene.yard"})"), t0 + 1000, random);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  std::vector<std::string> ids = {gm, player};
  // The result lists participant ids in ascending order, and the order of the two fixture ids is
  // not known beforehand.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(compact(*moved), compact(Json{{"changed", true},
                                          {"participant_ids", ids},
                                          {"scene_entry", true},
                                          {"scene_id", "scene.yard"}}));
  EXPECT_EQ(state["active_scene_id"], "scene.yard");
  // The cue loses the player who moved but survives, because recipient "a" was not part of the
  // move.
  EXPECT_EQ(compact(state["performance_cues"][0]["recipients"]), R"({"a":true})");
  EXPECT_EQ(state["scene_states"]["scene.hall"]["running"], false);
  EXPECT_EQ(state["scene_states"]["scene.yard"]["running"], true);
  // The hall's timer waits with the time it had left; the yard's runs from now.
  EXPECT_EQ(compact(state["timers"]["hall"]["due_at"]), "null");
  // The hall's timer had 5000 ms at t0 and the move comes 1000 ms later, so 4000 ms remain.
  EXPECT_EQ(compact(state["timers"]["hall"]["remaining_ms"]), "4000");
  // The yard's timer waited with 700 ms and its clock starts at t0 + 1000, which makes it due at
  // t0 + 1700. The effect with 250 ms follows the same sum.
  EXPECT_EQ(compact(state["timers"]["yard"]["due_at"]), std::to_string(t0 + 1700));
  EXPECT_EQ(compact(state["timers"]["yard"]["started_at"]), std::to_string(t0 + 1000));
  EXPECT_EQ(compact(state["effects"]["yard"]["due_at"]), std::to_string(t0 + 1250));

  // Entering the scene again is no scene entry, and activating it where everyone stands
  // changes nothing at all.
  const std::string before = dump(state);
  auto again = transition_scene(state, record(gm), SceneRequest(R"({"scene_id":"scene.yard"})"), t0 + 2000, random);
  ASSERT_TRUE(again.has_value());
  // An unchanged result carries no participant_ids, unlike the one above.
  EXPECT_EQ(compact(*again), R"({"changed":false,"scene_entry":false,"scene_id":"scene.yard"})");
  EXPECT_EQ(dump(state), before);
  // This entry point takes no acting participant. Going back to the hall is a real change again,
  // and the two running flags swap.
  auto back = apply_scene_activation(state, SceneRequest(R"({"scene_id":"scene.hall"})"), t0 + 3000, random);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["changed"], true);
  EXPECT_EQ(state["scene_states"]["scene.hall"]["running"], true);
  EXPECT_EQ(state["scene_states"]["scene.yard"]["running"], false);
}

// A negative remainder is rejected when the yard's timers are looked at, not when the request is
// read. Only the error is checked here, so the test gives no promise that the session is as it was
// before the call.
TEST_F(SceneTransitionTest, ABrokenTimerFailsTheActivationAfterTheMove) {
  state["timers"] = parse(R"({"bad":{"scene_id":"scene.yard","remaining_ms":-1}})");
  auto moved = apply_scene_activation(state, SceneRequest(R"({"scene_id":"scene.yard"})"), t0, random);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), (DomainError{"invalid_timer", "タイマーの状態が不正です"}));
}

TEST_F(SceneTransitionTest, EnterActionsRunInOrderWithTheRunsKeys) {
  state["document"]["scene_presets"]["scene.yard"]["enter_actions"] =
      parse(R"([{"type":"presentation.show","text":"a","_scene_id":"elsewhere"},{"type":"presentation.show","text":"b"}])");
  RecordingExecutor executor;
  // The run writes its own keys over those of the action: the first action claims "_scene_id"
  // "elsewhere" but reaches the executor with "scene.yard".
  ASSERT_TRUE(run_scene_enter_actions(state, SceneRequest(R"({"scene_id":"scene.yard"})", true), true, executor));
  ASSERT_EQ(executor.seen.size(), 2u);
  EXPECT_EQ(compact(executor.seen[0]),
            R"({"_scene_id":"scene.yard","_secret_release_authorized":true,"_skip_audio":true,"text":"a","type":"presentation.show"})");
  EXPECT_EQ(executor.seen[1]["text"], "b");
  // The preset itself keeps its enter actions as they were.
  EXPECT_FALSE(state["document"]["scene_presets"]["scene.yard"]["enter_actions"][1].contains("_skip_audio"));

  // A wrong enter action is refused after the ones before it ran; an executor's refusal stops
  // the rest.
  const std::pair<const char*, std::size_t> wrong[] = {
      {R"([{"type":"presentation.show"},{"type":"audio.play"},{"type":"presentation.show"}])", 1},
      {R"([{"type":"presentation.show"},"presentation.show"])", 1},
      {R"([{"type":"presentation.show"},{"text":"no type"}])", 1},
  };
  for (const auto& [actions, shown] : wrong) {
    state["document"]["scene_presets"]["scene.yard"]["enter_actions"] = parse(actions);
    // A new executor for each list, so that the count covers this list alone. In all three lists
    // the first action is valid and the second is wrong, hence one action kept.
    RecordingExecutor each;
    auto result = run_scene_enter_actions(state, SceneRequest(R"({"scene_id":"scene.yard"})"), false, each);
    ASSERT_FALSE(result.has_value()) << actions;
    EXPECT_EQ(result.error(), (DomainError{"not_authorized", "シーン開始には提示Actionを指定してください"}));
    EXPECT_EQ(each.seen.size(), shown) << actions;
  }
  state["document"]["scene_presets"]["scene.yard"]["enter_actions"] =
      parse(R"([{"type":"presentation.show"},{"type":"presentation.show"},{"type":"presentation.show"}])");
  RecordingExecutor refusing;
  // The first action is kept and the second is refused, so one remains in the record, and the
  // executor's own message comes back to the caller.
  refusing.refuse_at = 1;
  EXPECT_EQ(
      run_scene_enter_actions(state, SceneRequest(R"({"scene_id":"scene.yard"})"), false, refusing).error().message,
      "カットインがありません");
  EXPECT_EQ(refusing.seen.size(), 1u);

  // Enter actions that are not a list count as none: the run succeeds without calling the
  // executor. A missing scene_id is still an error.
  state["document"]["scene_presets"]["scene.yard"]["enter_actions"] = parse(R"({"not":"a list"})");
  RecordingExecutor none;
  EXPECT_TRUE(run_scene_enter_actions(state, SceneRequest(R"({"scene_id":"scene.yard"})"), false, none));
  EXPECT_TRUE(none.seen.empty());
  EXPECT_EQ(run_scene_enter_actions(state, SceneRequest(R"({})"), false, none).error(),
            (DomainError{"invalid_command", "scene_idが必要です"}));
}

TEST(SceneActivatedEvent, BelongsToTheActivatedScene) {
  struct Case {
    const char* request;
    // Set on the request object itself, apart from its JSON payload. Either this flag or a payload
    // "skip_audio" of exactly true turns the audio off; a payload false cannot undo the flag, and
    // the string "yes" does not count as true.
    bool run_skips_audio;
    const char* event;
  };
  // The event takes its scene from "scene_id" and ignores a "_scene_id" in the payload: with s2
  // and s1 given, both places in the event say s2. Without a scene_id both are null.
  const Case cases[] = {
      {R"({"scene_id":"s2","_scene_id":"s1"})", false,
       R"({"_scene_id":"s2","_skip_audio":false,"payload":{"scene_id":"s2"},"type":"scene.activated"})"},
      {R"({})", false,
       R"({"_scene_id":null,"_skip_audio":false,"payload":{"scene_id":null},"type":"scene.activated"})"},
      {R"({"scene_id":"s","skip_audio":true})", false,
       R"({"_scene_id":"s","_skip_audio":true,"payload":{"scene_id":"s"},"type":"scene.activated"})"},
      {R"({"scene_id":"s","skip_audio":false})", true,
       R"({"_scene_id":"s","_skip_audio":true,"payload":{"scene_id":"s"},"type":"scene.activated"})"},
      {R"({"scene_id":"s","skip_audio":"yes"})", false,
       R"({"_scene_id":"s","_skip_audio":false,"payload":{"scene_id":"s"},"type":"scene.activated"})"},
      // The run's own word is no payload key: a payload cannot speak for the run.
      {R"({"scene_id":"s","_skip_audio":true})", false,
       R"({"_scene_id":"s","_skip_audio":false,"payload":{"scene_id":"s"},"type":"scene.activated"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compact(build_scene_activated_event(SceneRequest(c.request, c.run_skips_audio))), c.event) << c.request;
}

// Covers the same rules through the command router, where activation, enter actions and error
// wording come together.
TEST_F(SceneTransitionTest, SceneActivateCommandShowsTheEnterActionsOnEntry) {
  state["document"]["scene_presets"]["scene.yard"]["enter_actions"] =
      parse(R"([{"type":"presentation.show","id":"welcome","text":"ようこそ","persistent":true}])");
  auto first = testing::route_command(state, record(gm), "scene.activate", parse(R"({"scene_id":"scene.yard"})"), "op1", t0);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ((*first)["scene_entry"], true);
  ASSERT_TRUE(state["presentations"].contains("welcome")) << dump(state["presentations"]);
  EXPECT_EQ(state["presentations"]["welcome"]["_scene_id"], "scene.yard");
  // Removed by hand, so that its presence after the second command could only mean that the enter
  // actions ran again.
  state["presentations"].erase("welcome");
  // Everyone already stands in the initialized scene: nothing changes and nothing is shown.
  auto again = testing::route_command(state, record(gm), "scene.activate", parse(R"({"scene_id":"scene.yard"})"), "op2", t0);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(compact(*again), R"({"changed":false,"scene_entry":false,"scene_id":"scene.yard"})");
  EXPECT_FALSE(state["presentations"].contains("welcome"));
  // A refused enter action refuses the command, named as the scene entry for a game master.
  state["document"]["scene_presets"]["scene.hall"]["enter_actions"] = parse(R"([{"type":"presentation.show","cutin_id":"none"}])");
  auto missing = testing::route_command(state, record(gm), "scene.activate", parse(R"({"scene_id":"scene.hall"})"), "op3", t0);
  ASSERT_FALSE(missing.has_value());
  // The executor's text is kept and prefixed with the name of the scene entry, so the game master
  // can see which step failed.
  EXPECT_EQ(missing.error(), (DomainError{"not_found", "ギミック「シーン開始」: カットインがありません"}));

  // Taken after the failed command above, so the comparison covers the player's refused command
  // alone.
  const std::string before = dump(state);
  auto refused = testing::route_command(state, record(player), "scene.activate", parse(R"({"scene_id":"scene.hall"})"), "op4", t0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (DomainError{"not_authorized", "GM権限が必要です"}));
  EXPECT_EQ(dump(state), before);
}

}  // namespace
}  // namespace vornakel::domain
