/*
 * Checks that pausing turns running clocks into stored amounts of time and that resuming turns
 * them back into timestamps. Pause replaces due and start times with remaining and elapsed
 * milliseconds; resume adds those amounts to, or takes them from, the new current time. Cases lay
 * whole members over a prepared session state, or set them directly, and compare compact JSON text
 * in which keys stand in alphabetical order. Audio channels have their own pair of functions,
 * which the last test runs one after the other on the same value.
 */
#include <gtest/gtest.h>

#include "domain/automation/playback.hpp"
#include "domain/automation/playback_freeze.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// A round current time in milliseconds, so that expected values can be worked out by eye.
constexpr std::int64_t now = 100000;

struct FreezeCase {
  const char* name;
  const char* before;  // members laid over a fresh state
  const char* key;
  const char* after;   // that member after a pause at now
};

class PlaybackTest : public ::testing::Test {
 protected:
  // The state must exist before the author's participant id can be looked up in it.
  void SetUp() override {
    state = testing::preview_state(random);
    author = testing::participant_id_of(state, "local-author");
  }
  support::SeededRandomSource random{7};
  Json state;
  std::string author;
};

TEST_F(PlaybackTest, PauseFreezesClockDrivenEntries) {
  // A due time becomes max(0, due - now): 110000 leaves 10000 and 90000 leaves 0. A start time is
  // folded into the elapsed time: 1500 + (100000 - 96000) = 5500. A start in the future adds
  // nothing, and a sum past the 64-bit range stops at its maximum. Times written as floats are
  // left untouched. A running timer's remaining time is worked out anew from its due time, so the
  // stored 30000 gives way to 10000, while a timer already paused keeps its 5.
  const FreezeCase cases[] = {
      {"due in ten seconds", R"({"effects":{"e":{"due_at":110000}}})", "effects", R"({"e":{"due_at":null,"remaining_ms":10000}})"},
      {"past due", R"({"animations":{"a":{"due_at":90000}}})", "animations", R"({"a":{"due_at":null,"remaining_ms":0}})"},
      {"running stretch", R"({"animations":{"a":{"started_at":96000,"elapsed_ms":1500}}})", "animations",
       R"({"a":{"elapsed_ms":5500,"started_at":null}})"},
      {"future start", R"({"timelines":{"t":{"started_at":200000,"elapsed_ms":-3}}})", "timelines",
       R"({"t":{"elapsed_ms":-3,"started_at":null}})"},
      {"completed is frozen too", R"({"presentations":{"p":{"completed":true,"due_at":100500}}})", "presentations",
       R"({"p":{"completed":true,"due_at":null,"remaining_ms":500}})"},
      {"float times are no times", R"({"effects":{"e":{"due_at":110000.0}}})", "effects", R"({"e":{"due_at":110000.0}})"},
      {"motion without times", R"({"avatar_motion_playbacks":{"m":{}}})", "avatar_motion_playbacks",
       R"({"m":{"elapsed_ms":0,"started_at":null}})"},
      {"motion played", R"({"avatar_motion_playbacks":{"m":{"started_at":99000,"elapsed_ms":10}}})",
       "avatar_motion_playbacks", R"({"m":{"elapsed_ms":1010,"started_at":null}})"},
      {"saturating start", R"({"animations":{"a":{"started_at":-9223372036854775807,"elapsed_ms":9223372036854775000}}})",
       "animations", R"({"a":{"elapsed_ms":9223372036854775807,"started_at":null}})"},
      {"running timer", R"({"timers":{"t":{"due_at":110000,"remaining_ms":30000,"paused":false,"started_at":90000}}})",
       "timers", R"({"t":{"due_at":null,"elapsed_ms":10000,"paused":false,"remaining_ms":10000,"started_at":null}})"},
      {"timer paused by the game master", R"({"timers":{"t":{"remaining_ms":5,"paused":true}}})", "timers",
       R"({"t":{"paused":true,"remaining_ms":5}})"},
      {"overdue timer", R"({"timers":{"t":{"due_at":90000,"remaining_ms":3}}})", "timers",
       R"({"t":{"due_at":null,"remaining_ms":0}})"},
      {"game clock", R"({"game_clock":{"elapsed_ms":4,"resumed_at":1}})", "game_clock",
       R"({"elapsed_ms":4,"paused_at":100000,"resumed_at":1})"},
  };
  for (const FreezeCase& c : cases) {
    // Each case gets a fresh copy, since the pause writes into the state it is given.
    Json work = state;
    const Json over = parse(c.before);
    // This replaces whole top-level members, so entries the fixture holds under the same key are
    // gone for this case.
    for (const auto& [key, value] : over.items()) work[key] = value;
    auto paused = pause_session_playback(work, now);
    ASSERT_TRUE(paused.has_value()) << c.name << " " << paused.error().message;
    EXPECT_EQ(compact(work[c.key]), c.after) << c.name;
  }
}

TEST_F(PlaybackTest, PauseRefusals) {
  // One bad timer refuses the whole pause, even beside a good one, as in the third row. Remaining
  // time must be an integer of zero or more, so 1.0 fails as well as -1, and a paused timer may
  // not carry a due time. Only the first row, where the list itself has the wrong type, gets the
  // other message.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"timers":[]})", "タイマーの一覧が不正です"},
      {R"({"timers":{"t":3}})", "タイマーの状態が不正です"},
      {R"({"timers":{"a":{"remaining_ms":1},"t":{"remaining_ms":-1}}})", "タイマーの状態が不正です"},
      {R"({"timers":{"t":{"remaining_ms":1,"paused":true,"due_at":5}}})", "タイマーの状態が不正です"},
      {R"({"timers":{"t":{"remaining_ms":1.0}}})", "タイマーの状態が不正です"},
  };
  for (const auto& [text, message] : cases) {
    Json work = state;
    const Json over = parse(text);
    for (const auto& [key, value] : over.items()) work[key] = value;
    auto paused = pause_session_playback(work, now);
    ASSERT_FALSE(paused.has_value());
    EXPECT_EQ(paused.error().code, "invalid_timer");
    EXPECT_EQ(paused.error().message, message);
  }
}

TEST_F(PlaybackTest, ResumeRestartsOnlyOccupiedScenes) {
  // The author stands in scene.hall; nobody in scene.yard.
  state["state_epoch"] = 3u;
  // The yard starts out as not running and has to stay so, while the hall has no entry at all yet.
  state["scene_states"] = parse(R"({"scene.yard":{"running":false}})");
  // One effect for each rule: an occupied scene, an empty scene, no scene, already completed, and
  // still waiting for its performance.
  state["effects"] = parse(R"({"hall":{"scene_id":"scene.hall","remaining_ms":10000},
                               "yard":{"scene_id":"scene.yard","remaining_ms":10000},
                               "any":{"remaining_ms":10},
                               "done":{"completed":true,"remaining_ms":1},
                               "cue":{"_performance_pending":true,"remaining_ms":1}})");
  state["avatar_motion_playbacks"] = parse(R"({"m":{"elapsed_ms":5,"started_at":null}})");
  // The same choice for timers, plus one held by its own paused flag, which a resume of the
  // session must not release.
  state["timers"] = parse(R"({"hall":{"scene_id":"scene.hall","remaining_ms":50},"yard":{"scene_id":"scene.yard","remaining_ms":50},
                              "held":{"remaining_ms":50,"paused":true},"done":{"remaining_ms":0,"completed":true}})");
  state["game_clock"] = parse(R"({"elapsed_ms":2,"paused_at":50})");
  auto resumed = resume_session_playback(state, now);
  ASSERT_TRUE(resumed.has_value()) << resumed.error().message;
  // The new due time is now plus the remaining time, 100000 + 10000, and the entry takes over the
  // state's epoch of 3. The remaining time stays in place.
  EXPECT_EQ(compact(state["effects"]["hall"]),
            R"({"due_at":110000,"epoch":3,"remaining_ms":10000,"scene_id":"scene.hall","started_at":100000})");
  EXPECT_EQ(compact(state["effects"]["yard"]), R"({"remaining_ms":10000,"scene_id":"scene.yard"})");
  // An effect that names no scene isn't tied to an occupied one and starts again at once.
  EXPECT_EQ(compact(state["effects"]["any"]), R"({"due_at":100010,"epoch":3,"remaining_ms":10,"started_at":100000})");
  EXPECT_EQ(compact(state["effects"]["done"]), R"({"completed":true,"remaining_ms":1})");
  // A pending cue gets the new epoch but neither a start nor a due time, so its clock doesn't run
  // yet.
  EXPECT_EQ(compact(state["effects"]["cue"]), R"({"_performance_pending":true,"epoch":3,"remaining_ms":1})");
  // Motions carry the epoch under state_epoch, not epoch. The elapsed 5 ms stay, and the new start
  // time counts on from there.
  EXPECT_EQ(compact(state["avatar_motion_playbacks"]["m"]), R"({"elapsed_ms":5,"started_at":100000,"state_epoch":3})");
  EXPECT_EQ(compact(state["scene_states"]["scene.yard"]), R"({"running":false})");
  // Resume creates the missing entry for the occupied scene.
  EXPECT_EQ(state["scene_states"]["scene.hall"]["running"], true);
  // The paused_at mark gives way to resumed_at, and the elapsed time is kept.
  EXPECT_EQ(compact(state["game_clock"]), R"({"elapsed_ms":2,"resumed_at":100000})");
  EXPECT_EQ(compact(state["timers"]["hall"]),
            R"({"due_at":100050,"epoch":3,"remaining_ms":50,"scene_id":"scene.hall","started_at":100000})");
  EXPECT_EQ(compact(state["timers"]["yard"]), R"({"remaining_ms":50,"scene_id":"scene.yard"})");
  // The paused flag set on the timer itself outlasts the resume.
  EXPECT_EQ(compact(state["timers"]["held"]), R"({"paused":true,"remaining_ms":50})");
  EXPECT_EQ(compact(state["timers"]["done"]), R"({"completed":true,"remaining_ms":0})");
}

TEST_F(PlaybackTest, WithoutActiveSceneTheEmptyIdRuns) {
  // With no active scene and no scene states, the running mark has nothing but the empty id to go
  // under.
  state.erase("active_scene_id");
  state["scene_states"] = Json::object();
  ASSERT_TRUE(pause_session_playback(state, now));
  ASSERT_TRUE(resume_session_playback(state, now + 60000));
  EXPECT_EQ(compact(state["scene_states"]), R"({"":{"running":true}})");
}

TEST_F(PlaybackTest, PauseThenResumeKeepsTheDeadline) {
  // Pausing at 100000 stores 10000 ms remaining and 10000 ms elapsed.
  state["effects"] = parse(R"({"e":{"due_at":110000,"started_at":90000}})");
  ASSERT_TRUE(pause_session_playback(state, now));
  ASSERT_TRUE(resume_session_playback(state, now + 60000));
  // The pause lasts 60000 ms and the deadline moves by just that much: 160000 + 10000 = 170000.
  EXPECT_EQ(compact(state["effects"]["e"]["due_at"]), "170000");
  EXPECT_EQ(compact(state["effects"]["e"]["elapsed_ms"]), "10000");
}

}  // namespace
}  // namespace vornakel::domain

namespace vornakel::domain {
namespace {

TEST(AudioFreeze, ChannelsStandStillAndRunAgain) {
  // A playing channel's offset grows by the time played, 2000 + (15000 - 10000) = 7000, while a
  // stopped one keeps its 5. A fade from 0 to 1 over 1000 ms, caught at 250, is stored as volume
  // 0.25 with 750 ms to go. A playing sound effect that doesn't loop is dropped instead of frozen.
  // For a loop switched off 1000 ms before the pause, that distance is stored and subtracted again
  // on resume: 30000 - 1000 = 29000. A value that is no object passes through unchanged.
  const struct {
    const char* audio;
    std::int64_t pause_at, resume_at;
    const char* paused;
    const char* resumed;
  } cases[] = {
      {R"({"bgm1":{"playing":true,"started_at":10000,"offset_ms":2000,"volume":1}})", 15000, 60000,
       R"({"bgm1":{"fade_from_volume":1.0,"fade_ms":0,"fade_started_at":null,"offset_ms":7000,"playing":true,"started_at":null,"volume":1}})",
       R"({"bgm1":{"fade_from_volume":1.0,"fade_ms":0,"fade_started_at":60000,"offset_ms":7000,"playing":true,"started_at":60000,"volume":1}})"},
      {R"({"bgm2":{"playing":true,"started_at":0,"volume":1.0,"fade_from_volume":0.0,"fade_ms":1000,"fade_started_at":0}})", 250, 5000,
       R"({"bgm2":{"fade_from_volume":0.25,"fade_ms":750,"fade_started_at":null,"offset_ms":250,"playing":true,"started_at":null,"volume":1.0}})",
       R"({"bgm2":{"fade_from_volume":0.25,"fade_ms":750,"fade_started_at":5000,"offset_ms":250,"playing":true,"started_at":5000,"volume":1.0}})"},
      {R"({"environment":{"playing":false,"started_at":0,"offset_ms":5,"fade_ms":100,"fade_started_at":0}})", 1000, 2000,
       R"({"environment":{"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":null,"offset_ms":5,"playing":false,"started_at":null}})",
       R"({"environment":{"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":2000,"offset_ms":5,"playing":false,"started_at":2000}})"},
      {R"({"se":{"playing":true,"loop":false}})", 10, 20, "{}", "{}"},
      {R"({"se":{"loop":true,"loop_disabled_at":9000}})", 10000, 30000,
       R"({"se":{"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":null,"loop":true,"loop_disabled_at":9000,"loop_disabled_elapsed_ms":1000,"started_at":null}})",
       R"({"se":{"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":30000,"loop":true,"loop_disabled_at":29000,"started_at":30000}})"},
      {"[1]", 1, 2, "[1]", "[1]"},
  };
  for (const auto& c : cases) {
    Json audio = testing::parse(c.audio);
    ASSERT_TRUE(pause_audio_channels(audio, c.pause_at));
    EXPECT_EQ(testing::compact(audio), c.paused) << c.audio;
    // Resume works on what the pause left behind, so the order of the two calls matters.
    ASSERT_TRUE(resume_audio_channels(audio, c.resume_at));
    EXPECT_EQ(testing::compact(audio), c.resumed) << c.audio;
  }
}

}  // namespace
}  // namespace vornakel::domain
