/*
 * These tests drive synchronised playback of timeline steps, from picking the steps to dropping
 * the cues they leave in the session state. A group is taken from a run by
 * performance_step_actions, its actions are stamped by tag_performance_step_action, the test
 * applies them by hand, and run_performance_cues then receives the state from before and after to
 * write cues and clocks. When that last call holds the clock, entries stay pending until
 * tick_performance_clock starts them at the time it is given. The remaining tests cover when cues
 * expire, give way to another play or go with their run. Times are plain millisecond numbers
 * passed in, so no test depends on a real clock.
 */
#include <gtest/gtest.h>

#include "domain/automation/performance.hpp"
#include "domain/automation/performance_cues.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// Two players: p1 watches in "before" and is moved to "after" by the scene change, p2 stays in
// "elsewhere".
Json performance_state() {
  // The sync flag sits on step 1, the first step at 1600. That splits the timeline into group {0}
  // and group {1, 2}, and the tests rely on these indexes for event ids such as r1.0 and r1.2.
  return parse(R"({
    "status": "open", "state_epoch": 3,
    "participants": {
      "p1": {"id": "p1", "identity_id": "i1", "role": "pl", "scene_id": "before"},
      "p2": {"id": "p2", "identity_id": "i2", "role": "pl", "scene_id": "elsewhere"}},
    "timelines": {"tl": {"run_id": "r1", "scene_id": null, "elapsed_ms": 0, "next_index": 0, "steps": [
      {"at_ms": 0, "action": {"type": "effect.play", "id": "shut", "asset_id": "fx.fade"}},
      {"at_ms": 1600, "sync_with_previous_effect": true, "action": {"type": "scene.activate", "scene_id": "after"}},
      {"at_ms": 1600, "action": {"type": "effect.play", "id": "open", "asset_id": "fx.fade"}}]}},
    "timeline_receipts": {"r1": {"next_index": 0, "terminated": false}},
    "performance_cues": []
  })");
}

// What the group's effect.play actions leave in "effects".
void play_effect(Json& state, const Json& action, std::int64_t duration) {
  // Tag the action before passing it here, because event_id is read from it. The entry has no
  // started_at or due_at: run_performance_cues fills in the clock, which is what the due_at check
  // on "shut" relies on.
  Json entry{{"id", action["id"]}, {"event_id", action["event_id"]}, {"asset_id", action["asset_id"]},
             {"duration_ms", duration}, {"remaining_ms", duration}};
  // An effect without a scene must have no scene_id key at all, since its presence narrows who
  // receives the cue.
  if (action.contains("scene_id")) entry["scene_id"] = action["scene_id"];
  state["effects"][action["id"].get<std::string>()] = entry;
}

TEST(PerformanceTest, ShutAfterOpenRunsAsTwoSynchronisedGroups) {
  Json state = performance_state();
  const std::int64_t start = 10000;

  // Step 0 carries no flag itself. It forms a group because the step that opens the next time,
  // 1600, does, and this is reported through sync_next and next_at_ms.
  auto first = performance_step_actions(state["timelines"]["tl"], 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->sync_next);
  EXPECT_EQ(first->next_at_ms, 1600);
  EXPECT_EQ(first->steps.size(), 1u);
  Json shut = first->steps[0]["action"];
  tag_performance_step_action(*first, shut, 0);
  EXPECT_EQ(compact(shut), R"({"_performance_run":"r1","asset_id":"fx.fade","event_id":"r1.0","id":"shut","type":"effect.play"})");
  // The copy has to be taken before the effect is applied, as run_performance_cues is given both
  // sides of the change.
  Json before = state;
  play_effect(state, shut, 1600);
  run_performance_cues(*first, before, state, "tl", start, false);
  const Json& run = state["timelines"]["tl"];
  // The run now waits for the next group: 1600 - 0 leaves 1600 ms, so from a start of 10000 it is
  // due at 11600.
  EXPECT_EQ(run["elapsed_ms"], 0);
  EXPECT_EQ(run["remaining_ms"], 1600);
  EXPECT_EQ(run["started_at"], start);
  EXPECT_EQ(run["due_at"], start + 1600);
  ASSERT_EQ(state["performance_cues"].size(), 1u);
  EXPECT_EQ(state["performance_cues"][0]["next_at_ms"], 1600);
  // Retention is the 1600 ms wait plus 30000 ms, giving 41600.
  EXPECT_EQ(state["performance_cues"][0]["expires_at"], start + 31600);
  // "shut" names no scene, so both players receive it, each recorded with the scene they are in.
  EXPECT_EQ(compact(state["performance_cues"][0]["recipients"]), R"({"p1":"before","p2":"elsewhere"})");
  EXPECT_EQ(state["effects"]["shut"]["due_at"], start + 1600);

  const std::int64_t later = start + 1600;
  auto second = performance_step_actions(state["timelines"]["tl"], 1);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->sync_next);
  // The scene comes from the scene.activate step inside this group. Tagging uses it next as the
  // default for effects without a scene of their own.
  EXPECT_EQ(second->activated_scene, "after");
  EXPECT_EQ(second->first_index, 1u);
  // Position 1 within the group is step 2 of the timeline, first_index + 1. Tagging takes the
  // timeline index, so passing the position would yield r1.1 instead of r1.2.
  Json open = second->steps[1]["action"];
  tag_performance_step_action(*second, open, 2);
  EXPECT_EQ(open["scene_id"], "after");
  EXPECT_EQ(open["event_id"], "r1.2");
  before = state;
  // This does by hand what activating the scene does to p1. The snapshot above still has p1 in
  // "before", and the expected cue for step 1 lists the move under "arrivals".
  state["participants"]["p1"]["scene_id"] = "after";
  play_effect(state, open, 800);
  run_performance_cues(*second, before, state, "tl", later, false);

  // Everyone keeps the cues 30 s past the longest wait or effect: open's 800 ms here.
  const std::int64_t expiry = later + 30800;
  // The older cue is updated along with the new ones: its expiry moves from 41600 to 11600 + 800 +
  // 30000 = 42400, and p1 is now listed in "after". The cue for "open" leaves out p2, who is not
  // in the effect's scene. The two new cues have no next_at_ms because no later group follows.
  const Json expected = Json::array(
      {Json{{"at_ms", 0}, {"effect", state["performance_cues"][0]["effect"]}, {"epoch", 3}, {"expires_at", expiry},
            {"next_at_ms", 1600}, {"recipients", {{"p1", "after"}, {"p2", "elsewhere"}}}, {"run_id", "r1"},
            {"step_index", 0u}, {"timeline_id", "tl"}},
       Json{{"arrivals", {{"p1", {{"scene_id", "after"}, {"teleport_id", nullptr}}}}}, {"at_ms", 1600}, {"epoch", 3},
            {"expires_at", expiry}, {"recipients", {{"p1", "after"}, {"p2", "elsewhere"}}}, {"run_id", "r1"},
            {"step_index", 1u}, {"timeline_id", "tl"}},
       Json{{"at_ms", 1600},
            {"effect", {{"asset_id", "fx.fade"}, {"due_at", later + 800}, {"duration_ms", 800}, {"event_id", "r1.2"},
                        {"id", "open"}, {"remaining_ms", 800}, {"scene_id", "after"}, {"started_at", later}}},
            {"epoch", 3}, {"expires_at", expiry}, {"recipients", {{"p1", "after"}}}, {"run_id", "r1"},
            {"step_index", 2u}, {"timeline_id", "tl"}}});
  EXPECT_EQ(compact(state["performance_cues"]), compact(expected));
}

// A group exists if the flag is on the first step of its own time or on the first step of the next
// time. A flag further down a time does not count.
TEST(PerformanceTest, GroupsNeedTheFirstStepOfATimeToSynchronise) {
  struct Case {
    const char* name;
    const char* steps;
    // Index of the step to start from, counted over the whole timeline.
    std::uint64_t index;
    bool grouped;
    // Checked just for cases that yield a group; the zeros elsewhere are placeholders.
    std::size_t size;
  };
  // In the first case the flag is on the second of two steps at 0, so neither that time nor the
  // unflagged one at 5 synchronises. In the fourth, index 1 opens time 5 and both steps there are
  // taken, though only the first is flagged. A fractional at_ms gives no group even with the flag
  // set.
  const Case cases[] = {
      {"flag on a later step of the same time", R"([{"at_ms":0,"action":{}},{"at_ms":0,"sync_with_previous_effect":true,"action":{}},{"at_ms":5,"action":{}}])", 0, false, 0},
      {"next time synchronises", R"([{"at_ms":0,"action":{}},{"at_ms":0,"action":{}},{"at_ms":5,"sync_with_previous_effect":true,"action":{}}])", 0, true, 2},
      {"neither synchronises", R"([{"at_ms":0,"action":{}},{"at_ms":5,"action":{}}])", 0, false, 0},
      {"own first step synchronises", R"([{"at_ms":0,"action":{}},{"at_ms":5,"sync_with_previous_effect":true,"action":{}},{"at_ms":5,"action":{}}])", 1, true, 2},
      {"index past the end", R"([{"at_ms":0,"sync_with_previous_effect":true,"action":{}}])", 1, false, 0},
      {"fractional time", R"([{"at_ms":0.5,"sync_with_previous_effect":true,"action":{}}])", 0, false, 0},
  };
  for (const Case& c : cases) {
    const Json run{{"run_id", "r"}, {"steps", parse(c.steps)}};
    const auto group = performance_step_actions(run, c.index);
    EXPECT_EQ(group.has_value(), c.grouped) << c.name;
    if (group) {
      EXPECT_EQ(group->steps.size(), c.size) << c.name;
    }
  }
  // The step alone would qualify, but event ids and cues are keyed by run id, so a run without one
  // gives no group.
  EXPECT_FALSE(performance_step_actions(parse(R"({"steps":[{"at_ms":0,"sync_with_previous_effect":true,"action":{}}]})"), 0))
      << "a run without run id";
}

// For a play with an asset, event_id is always rewritten to run id, dot, step index, while an
// existing id or scene_id is kept. A missing id becomes the event id and a missing scene_id the
// activated scene. A play without an asset stays as it was, and a stop gains just the run id.
TEST(PerformanceTest, TaggingTouchesOnlyPlayedAndStoppedEffects) {
  PerformanceGroup group;
  group.run_id = "r9";
  group.activated_scene = "hall";
  struct Case {
    const char* action;
    const char* tagged;
  };
  const Case cases[] = {
      {R"({"type":"effect.play","id":"mine","asset_id":"a","event_id":"x"})",
       R"({"_performance_run":"r9","asset_id":"a","event_id":"r9.4","id":"mine","scene_id":"hall","type":"effect.play"})"},
      {R"({"type":"effect.play","asset_id":"a","scene_id":"own"})",
       R"({"_performance_run":"r9","asset_id":"a","event_id":"r9.4","id":"r9.4","scene_id":"own","type":"effect.play"})"},
      {R"({"type":"effect.play","id":"no_asset"})", R"({"id":"no_asset","type":"effect.play"})"},
      {R"({"type":"effect.stop","id":"e"})", R"({"_performance_run":"r9","id":"e","type":"effect.stop"})"},
      {R"({"type":"state.set","key":"k"})", R"({"key":"k","type":"state.set"})"},
  };
  for (const Case& c : cases) {
    Json action = parse(c.action);
    // Index 4 with run r9 produces the "r9.4" in the expected texts.
    tag_performance_step_action(group, action, 4);
    EXPECT_EQ(compact(action), c.tagged) << c.action;
  }
}

// A stopping effect keeps its cue for the fade plus 30 s; the fade counts up to 60 s.
TEST(PerformanceTest, StoppingAnEffectMarksItsCueAndStretchesRetention) {
  struct Case {
    const char* fade;
    std::int64_t retention;
  };
  // 1200 gives 1200 + 30000 = 31200. 90000 is cut to 60000 first, so its result of 90000 matches
  // the input by coincidence. Null and negative fades count as 0.
  const Case cases[] = {{R"(1200)", 31200}, {R"(90000)", 90000}, {R"(null)", 30000}, {R"(-5)", 30000}};
  for (const Case& c : cases) {
    // The state has neither effects nor a receipt for r1. The call still works, finding the effect
    // through the cue left by the earlier step.
    Json state = parse(R"({"status":"open","participants":{"p1":{"id":"p1","role":"pl","scene_id":"s"}},
      "timelines":{"tl":{"run_id":"r1"}},"timeline_receipts":{}})");
    state["performance_cues"] = Json::array({Json{{"run_id", "r1"}, {"timeline_id", "tl"}, {"at_ms", 100}, {"step_index", 0u},
                                                  {"recipients", {{"p1", "s"}}},
                                                  {"effect", {{"id", "glow"}, {"fade_out_ms", parse(c.fade)}}}}});
    PerformanceGroup group;
    group.run_id = "r1";
    group.at_ms = 700;
    group.first_index = 1;
    group.steps = {parse(R"({"at_ms":700,"action":{"type":"effect.stop","id":"glow"}})")};
    const Json before = state;
    run_performance_cues(group, before, state, "tl", 5000, false);
    // The stop adds no cue of its own; it marks the one that is already there.
    ASSERT_EQ(state["performance_cues"].size(), 1u) << c.fade;
    const Json& cue = state["performance_cues"][0];
    EXPECT_EQ(cue["effect"]["stopping"], true);
    // Stop time minus the cue's own time on the timeline: 700 - 100 = 600.
    EXPECT_EQ(cue["effect"]["stop_elapsed_ms"], 600);
    EXPECT_EQ(cue["expires_at"], 5000 + c.retention) << c.fade;
  }
}

TEST(PerformanceTest, CueListDropsEmptyRecipientsAndKeepsTheNewest256) {
  Json state = parse(R"({"status":"open","participants":{},"timelines":{"tl":{"run_id":"r1"}}})");
  Json cues = Json::array();
  // These belong to another run, so they survive although "p" is not among the participants.
  // Recipients are brought up to date just for the run being played.
  for (int i = 0; i < 300; ++i) cues.push_back(Json{{"run_id", "other"}, {"n", i}, {"recipients", {{"p", nullptr}}}});
  // Placed last, so it would take slot 255 if it were kept. Its recipient is not a participant,
  // which leaves it empty and gets it dropped.
  cues.push_back(Json{{"run_id", "r1"}, {"step_index", 0u}, {"recipients", {{"gone", "s"}}}});
  state["performance_cues"] = cues;
  PerformanceGroup group;
  group.run_id = "r1";
  group.steps = {parse(R"({"at_ms":0,"action":{"type":"state.set"}})")};
  const Json before = state;
  run_performance_cues(group, before, state, "tl", 0, false);
  ASSERT_EQ(state["performance_cues"].size(), 256u);
  // 300 cues remain after the empty one is gone, and the oldest 300 - 256 = 44 are cut, so the
  // list starts at n = 44.
  EXPECT_EQ(state["performance_cues"][0]["n"], 44);
  EXPECT_EQ(state["performance_cues"][255]["n"], 299) << "the run's cue lost its only recipient";
}

TEST(PerformanceTest, HeldClockAndTerminatedReceipt) {
  Json state = performance_state();
  auto group = performance_step_actions(state["timelines"]["tl"], 0);
  ASSERT_TRUE(group);
  Json shut = group->steps[0]["action"];
  tag_performance_step_action(*group, shut, 0);
  Json before = state;
  play_effect(state, shut, 1600);

  // Once the receipt says the run is terminated, the call must leave the state exactly as it was,
  // without cues or clocks.
  Json terminated = state;
  terminated["timeline_receipts"]["r1"]["terminated"] = true;
  const Json untouched = terminated;
  run_performance_cues(*group, before, terminated, "tl", 100, false);
  EXPECT_EQ(compact(terminated), compact(untouched));

  // With the last argument true no start time is known yet. Due times stay null, run and effect
  // are marked pending, and the cue stores its retention as a length, 1600 + 30000, instead of a
  // moment of expiry.
  run_performance_cues(*group, before, state, "tl", 100, true);
  EXPECT_EQ(state["timelines"]["tl"]["_performance_pending"], true);
  EXPECT_TRUE(state["timelines"]["tl"]["due_at"].is_null());
  EXPECT_EQ(state["effects"]["shut"]["_performance_pending"], true);
  // The mark ties a held effect to its timeline, which lets drop_performance_cues_of_run remove it
  // if the run goes away before release.
  EXPECT_EQ(state["effects"]["shut"]["_performance_timeline"], "tl");
  const Json& cue = state["performance_cues"][0];
  EXPECT_EQ(cue["retain_ms"], 31600);
  EXPECT_TRUE(cue["expires_at"].is_null());
  EXPECT_TRUE(has_pending_performance(state));

  // Releasing the clock at 5000 starts the run, the effect and the cue's retention from then.
  ASSERT_TRUE(tick_performance_clock(state, 5000));
  EXPECT_EQ(state["timelines"]["tl"]["due_at"], 5000 + 1600);
  EXPECT_FALSE(state["effects"]["shut"].contains("_performance_timeline"));
  EXPECT_EQ(state["performance_cues"][0]["expires_at"], 5000 + 31600);
  EXPECT_FALSE(state["performance_cues"][0].contains("retain_ms"));
  EXPECT_FALSE(has_pending_performance(state));
}

TEST(PerformanceClockTest, ReleasingHeldEntries) {
  struct Case {
    const char* name;
    const char* state;
    bool ran;
    const char* effect;  // state.effects.e afterwards
  };
  // An effect bound to a scene starts when a participant is there: 10000 + 1500 = 11500. With
  // nobody there it loses the pending mark but keeps null times and its full remaining_ms. An
  // effect without a scene starts even with no participants, and a paused session changes nothing
  // and returns false.
  const Case cases[] = {
      {"someone in the scene", R"({"status":"open","participants":{"p":{"scene_id":"s"}},
        "effects":{"e":{"scene_id":"s","remaining_ms":1500,"_performance_pending":true,"_performance_timeline":"tl"}}})",
       true, R"({"due_at":11500,"remaining_ms":1500,"scene_id":"s","started_at":10000})"},
      {"nobody in the scene", R"({"status":"open","participants":{"p":{"scene_id":"x"}},
        "effects":{"e":{"scene_id":"s","remaining_ms":1500,"_performance_pending":true}}})",
       true, R"({"due_at":null,"remaining_ms":1500,"scene_id":"s","started_at":null})"},
      {"no scene", R"({"status":"open","participants":{},"effects":{"e":{"remaining_ms":5,"_performance_pending":true}}})",
       true, R"({"due_at":10005,"remaining_ms":5,"started_at":10000})"},
      {"paused session", R"({"status":"paused","effects":{"e":{"remaining_ms":5,"_performance_pending":true}}})", false,
       R"({"_performance_pending":true,"remaining_ms":5})"},
  };
  for (const Case& c : cases) {
    Json state = parse(c.state);
    EXPECT_EQ(tick_performance_clock(state, 10000), c.ran) << c.name;
    EXPECT_EQ(compact(state["effects"]["e"]), c.effect) << c.name;
  }
  Json paused = parse(R"({"status":"paused","performance_cues":[{"retain_ms":5}]})");
  EXPECT_FALSE(tick_performance_clock(paused, 1));
  EXPECT_EQ(paused["performance_cues"][0]["retain_ms"], 5);

  // The first cue expires at 5000 + 31600 and its effect is due at 5000 + 1600. An effect that
  // already has started_at keeps it, while its cue still expires at 5010. A retain_ms that is not
  // a number is removed without setting an expiry.
  Json held = parse(R"({"status":"open","performance_cues":[
    {"retain_ms":31600,"effect":{"duration_ms":1600}},{"retain_ms":10,"effect":{"started_at":7}},{"retain_ms":"x"}]})");
  ASSERT_TRUE(tick_performance_clock(held, 5000));
  EXPECT_EQ(compact(held["performance_cues"]),
            R"([{"effect":{"due_at":6600,"duration_ms":1600,"started_at":5000},"expires_at":36600},)"
            R"({"effect":{"started_at":7},"expires_at":5010},{}])");
}

TEST(PerformanceClockTest, ExpiryAndDrops) {
  const Json epoch = 3;
  const Json who{{"p", "s"}};
  // The limit is inclusive: a cue expiring at 100 is gone at 100. A different epoch or an empty
  // recipient list also expires a cue, whatever its expires_at.
  EXPECT_TRUE(performance_cue_expired(Json{{"epoch", 3}, {"expires_at", 100}, {"recipients", who}}, epoch, 100));
  EXPECT_FALSE(performance_cue_expired(Json{{"epoch", 3}, {"expires_at", 1100}, {"recipients", who}}, epoch, 100));
  EXPECT_TRUE(performance_cue_expired(Json{{"epoch", 2}, {"expires_at", 99999}, {"recipients", who}}, epoch, 100));
  EXPECT_TRUE(performance_cue_expired(Json{{"epoch", 3}, {"recipients", Json::object()}}, epoch, 100));

  Json state = parse(R"({"state_epoch":3,"performance_cues":[
    {"epoch":3,"expires_at":50,"recipients":{"p":"s"}},{"epoch":3,"expires_at":500,"recipients":{"p":"s"},"keep":1}]})");
  EXPECT_TRUE(has_expired_performance_cues(state, 100));
  // The result tells whether anything was removed, so the second call below returns false.
  EXPECT_TRUE(prune_expired_performance_cues(state, 100));
  EXPECT_EQ(compact(state["performance_cues"]), R"([{"epoch":3,"expires_at":500,"keep":1,"recipients":{"p":"s"}}])");
  EXPECT_FALSE(prune_expired_performance_cues(state, 100));

  Json cues = parse(R"({"performance_cues":[
    {"n":1,"run_id":"r1","effect":{"id":"a"}},{"n":2,"effect":{"id":"a"}},{"n":3,"run_id":"r2","effect":{"id":"a"}},
    {"n":4,"run_id":"r1","effect":{"id":"b"}}]})");
  // A cue for the same effect stays when its run equals the given one, and having no run counts as
  // a value too. With r2, cues 1 and 2 go; with nullopt, cue 2 stays while 1 and 3 go. Cues of
  // other effects are not touched.
  Json by_run = cues;
  drop_superseded_effect_cues(by_run, "a", std::string("r2"));
  EXPECT_EQ(compact(by_run["performance_cues"]), R"([{"effect":{"id":"a"},"n":3,"run_id":"r2"},{"effect":{"id":"b"},"n":4,"run_id":"r1"}])");
  drop_superseded_effect_cues(cues, "a", std::nullopt);
  EXPECT_EQ(compact(cues["performance_cues"]), R"([{"effect":{"id":"a"},"n":2},{"effect":{"id":"b"},"n":4,"run_id":"r1"}])");

  // Effects still marked with the timeline are removed together with its cues. Releasing the clock
  // erases that mark, so an effect that has already started is in the position of "free" and
  // stays.
  Json run_state = parse(R"({"effects":{"held":{"_performance_timeline":"tl"},"other":{"_performance_timeline":"t2"},"free":{}},
    "performance_cues":[{"timeline_id":"tl"},{"timeline_id":"t2"}]})");
  drop_performance_cues_of_run(run_state, "tl");
  EXPECT_EQ(compact(run_state), R"({"effects":{"free":{},"other":{"_performance_timeline":"t2"}},"performance_cues":[{"timeline_id":"t2"}]})");
}

}  // namespace
}  // namespace vornakel::domain
