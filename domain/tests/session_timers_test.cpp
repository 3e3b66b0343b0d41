/*
 * Checks how timers are paused, resumed and pruned, first on bare entries and then through routed
 * commands. The plain tests call the timer functions on an entry edited in place, with the time
 * passed in as a number, so no clock is read. TimerCommandTest holds one state and one participant
 * record; its run helper sends a command, and the timer is then read back by the timer_id in the
 * answer. Within a test the commands build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/session_timers.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;

// 9223372036854775808 is 2^63, one more than a signed 64-bit value can hold, so it is refused like
// a negative or a fraction. A paused timer that still has a due_at is refused even when completed.
// The dump taken first shows that a refusal leaves the entry untouched.
TEST(SessionTimers, EntriesThatHoldNoRunStateAreRefused) {
  for (const char* entry : {R"(3)", R"({})", R"({"remaining_ms":-1})", R"({"remaining_ms":2.5})",
                            R"({"remaining_ms":"5"})", R"({"remaining_ms":9223372036854775808})",
                            R"({"remaining_ms":5,"paused":true,"due_at":9})",
                            R"({"remaining_ms":5,"paused":true,"due_at":9,"completed":true})",
                            R"({"remaining_ms":5,"completed":"yes"})", R"({"remaining_ms":5,"paused":1})",
                            R"({"remaining_ms":5,"due_at":1.5})", R"({"remaining_ms":5,"due_at":"soon"})"}) {
    Json timer = parse(entry);
    const std::string before = dump(timer);
    EXPECT_EQ(validate_session_timer(timer).error(), (DomainError{"invalid_timer", "タイマーの状態が不正です"})) << entry;
    EXPECT_EQ(pause_session_timer(timer, 10).error().code, "invalid_timer") << entry;
    EXPECT_EQ(resume_session_timer(timer, 10, Json(1)).error().code, "invalid_timer") << entry;
    EXPECT_EQ(dump(timer), before) << entry;
  }
}

// In the first row a timer due at 12500 and paused at 10000 has 2500 ms left. It ran from 9000, so
// elapsed_ms grows by 1000 from 500 to 1500. Resumed at 20000 it is due at 22500 and takes the
// epoch 7 it was handed. An overdue timer is left with 0, not -6000.
TEST(SessionTimers, SessionPauseAndResumeArithmetic) {
  struct Case {
    const char* name;
    const char* before;
    const char* paused_at_10000;
    const char* resumed_at_20000;
  };
  const Case cases[] = {
      {"running, begun by a resume", R"({"due_at":12500,"remaining_ms":5000,"paused":false,"started_at":9000,"elapsed_ms":500})",
       R"({"due_at":null,"elapsed_ms":1500,"paused":false,"remaining_ms":2500,"started_at":null})",
       R"({"due_at":22500,"elapsed_ms":1500,"epoch":7,"paused":false,"remaining_ms":2500,"started_at":20000})"},
      // Started by timer.start: no started_at, so the pause adds nothing to elapsed_ms.
      {"running since its start", R"({"due_at":12500,"remaining_ms":5000,"paused":false})",
       R"({"due_at":null,"paused":false,"remaining_ms":2500})",
       R"({"due_at":22500,"epoch":7,"paused":false,"remaining_ms":2500,"started_at":20000})"},
      {"already due", R"({"due_at":4000,"remaining_ms":5000,"paused":false})",
       R"({"due_at":null,"paused":false,"remaining_ms":0})",
       R"({"due_at":20000,"epoch":7,"paused":false,"remaining_ms":0,"started_at":20000})"},
      {"paused by the game master", R"({"due_at":null,"remaining_ms":300,"paused":true})",
       R"({"due_at":null,"paused":true,"remaining_ms":300})", R"({"due_at":null,"paused":true,"remaining_ms":300})"},
      {"completed", R"({"due_at":100,"remaining_ms":0,"paused":false,"completed":true})",
       R"({"completed":true,"due_at":100,"paused":false,"remaining_ms":0})",
       R"({"completed":true,"due_at":100,"paused":false,"remaining_ms":0})"},
  };
  for (const Case& c : cases) {
    Json timer = parse(c.before);
    ASSERT_TRUE(pause_session_timer(timer, 10000)) << c.name;
    EXPECT_EQ(compact(timer), compact(parse(c.paused_at_10000))) << c.name;
    ASSERT_TRUE(resume_session_timer(timer, 20000, Json(7))) << c.name;
    EXPECT_EQ(compact(timer), compact(parse(c.resumed_at_20000))) << c.name;
  }
}

// An entry goes only when its completed is the boolean true: the text "true" stays, and so does
// the bare number 5. The presentations list and the null timelines are passed over because they
// are not maps.
TEST(SessionTimers, PruningRemovesOnlyCompletedObjects) {
  Json state = parse(R"({"timers":{"a":{"completed":true},"b":{"completed":"true"},"c":5},
                         "effects":{"e":{"completed":true}},"presentations":[{"completed":true}],"timelines":null})");
  EXPECT_TRUE(prune_completed_entries(state));
  EXPECT_EQ(compact(state),
            R"({"effects":{},"presentations":[{"completed":true}],"timelines":null,"timers":{"b":{"completed":"true"},"c":5}})");
  EXPECT_FALSE(prune_completed_entries(state));
}

class TimerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    // This is a copy of the record, so later changes to the participant inside state do not reach
    // it.
    gm = state["participants"][testing::participant_id_of(state, "local-author")];
  }

  DomainResult<Json> run(std::string_view type, const Json& payload, std::int64_t now) {
    return testing::route_command(state, gm, type, payload, "op", now);
  }

  // operator[] adds a null entry for an id that is not there, so pass an id that timer.start
  // returned.
  Json& timer(const std::string& id) { return state["timers"][id]; }

  support::SeededRandomSource random{5};
  Json state;
  Json gm;
};

TEST_F(TimerCommandTest, PauseAndResumeFollowTheTimersScene) {
  // No scene: present whenever the session is open.
  auto started = run("timer.start", parse(R"({"duration_ms":4000})"), 1000);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  const std::string id = (*started)["timer_id"];
  EXPECT_EQ(compact(timer(id)["due_at"]), "5000");

  // Pausing a timer already due changes nothing and still answers.
  const std::string before = dump(timer(id));
  auto late = run("timer.pause", Json{{"timer_id", id}}, 6000);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(compact(*late), compact(Json{{"timer_id", id}}));
  EXPECT_EQ(dump(timer(id)), before);

  // Paused in time, then resumed while nobody stands in its scene: it waits.
  timer(id)["scene_id"] = "scene.yard";
  // The time steps back from 6000 to 2000, which works because a command sees just the now it is
  // given. The timer was due at 5000, so 3000 ms remain.
  ASSERT_TRUE(run("timer.pause", Json{{"timer_id", id}}, 2000));
  EXPECT_EQ(compact(timer(id)["remaining_ms"]), "3000");
  EXPECT_EQ(compact(timer(id)["started_at"]), "null");
  ASSERT_TRUE(run("timer.resume", Json{{"timer_id", id}}, 3000));
  EXPECT_EQ(compact(timer(id)["paused"]), "false");
  EXPECT_EQ(compact(timer(id)["due_at"]), "null");
  EXPECT_EQ(compact(timer(id)["remaining_ms"]), "3000");

  // A waiting timer is not started by the command; its scene's clock starts it.
  const std::string waiting = dump(timer(id));
  ASSERT_TRUE(run("timer.resume", Json{{"timer_id", id}}, 4000));
  EXPECT_EQ(dump(timer(id)), waiting);
}

TEST_F(TimerCommandTest, AStartOutsideAnOpenSessionWaits) {
  state["status"] = "paused";
  auto started = run("timer.start", parse(R"({"duration_ms":1,"name":{"label":"x"}})"), 1000);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  const Json& entry = timer((*started)["timer_id"]);
  EXPECT_EQ(compact(entry["due_at"]), "null");
  EXPECT_EQ(compact(entry["remaining_ms"]), "1");
  EXPECT_EQ(compact(entry["name"]), R"({"label":"x"})");
  EXPECT_FALSE(entry.contains("started_at") || entry.contains("elapsed_ms") || entry.contains("completed"));
  state["status"] = "open";
  // 86400000 ms is 24 hours; together with the 1 ms above it shows a short and a long duration
  // accepted.
  ASSERT_TRUE(run("timer.start", parse(R"({"duration_ms":86400000})"), 1000));
}

}  // namespace
}  // namespace vornakel::domain
