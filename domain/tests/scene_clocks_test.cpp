/*
 * Checks that a scene's clocks run while a participant who is neither removed nor banned stands in
 * it, and stop otherwise. The tests write small JSON states, synchronise them at a chosen
 * millisecond time and read them back, since the calls change the state in place. Stopping turns
 * an absolute due_at into remaining_ms, and starting turns it back into a due_at. The last test
 * covers timer data that is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/session_clocks.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;

// Participants and scene states written out, so each case shows who stands where.
Json clock_state(const char* participants, const char* scene_states) {
  // States built here have scene.a active and state_epoch 4. The epoch matters because starting a
  // timer or effect stamps it into the entry's epoch field.
  Json state = parse(R"({"active_scene_id":"scene.a","state_epoch":4,"timers":{}})");
  state["participants"] = parse(participants);
  state["scene_states"] = parse(scene_states);
  return state;
}

TEST(SceneClocks, RunExactlyWhileSomeoneIsInTheScene) {
  struct Case {
    const char* name;
    const char* participants;
    const char* scene_states;
    const char* after;
  };
  // A missing scene_id means the active scene.a, but null or 7 means no scene. The flag is written
  // only when it has to change: {} stays {} in an empty scene and "yes" stays because it already
  // counts as stopped, while 1 also counts as stopped and becomes true once p occupies scene.b.
  const Case cases[] = {
      {"nobody at all", R"({})", R"({"scene.a":{"running":true},"scene.b":{}})",
       R"({"scene.a":{"running":false},"scene.b":{}})"},
      {"no scene_id stands in the active scene", R"({"p":{"id":"p"}})", R"({"scene.a":{},"scene.b":{"running":true}})",
       R"({"scene.a":{"running":true},"scene.b":{"running":false}})"},
      {"removed and banned keep nothing running",
       R"({"p":{"id":"p","removed":true,"scene_id":"scene.a"},"q":{"id":"q","banned":true,"scene_id":"scene.b"}})",
       R"({"scene.a":{"running":true},"scene.b":{"running":true}})",
       R"({"scene.a":{"running":false},"scene.b":{"running":false}})"},
      {"a non-boolean flag counts as stopped", R"({"p":{"id":"p","scene_id":"scene.b"}})",
       R"({"scene.a":{"running":"yes"},"scene.b":{"running":1}})",
       R"({"scene.a":{"running":"yes"},"scene.b":{"running":true}})"},
      {"the empty id is no scene and always occupied", R"({})", R"({"":{}})", R"({"":{"running":true}})"},
      {"a scene_id that is no text stands nowhere", R"({"p":{"id":"p","scene_id":null},"q":{"id":"q","scene_id":7}})",
       R"({"scene.a":{"running":true}})", R"({"scene.a":{"running":false}})"},
      {"several participants each keep their own scene running",
       R"({"p":{"id":"p","scene_id":"scene.b"},"q":{"id":"q"},"r":{"id":"r","removed":true,"scene_id":"scene.c"}})",
       R"({"scene.a":{},"scene.b":{},"scene.c":{"running":true},"scene.d":{"running":true}})",
       R"({"scene.a":{"running":true},"scene.b":{"running":true},"scene.c":{"running":false},"scene.d":{"running":false}})"},
  };
  for (const Case& c : cases) {
    Json state = clock_state(c.participants, c.scene_states);
    ASSERT_TRUE(sync_scene_clocks_to_presence(state, 1000)) << c.name;
    EXPECT_EQ(compact(state["scene_states"]), compact(parse(c.after))) << c.name;
    const std::string once = dump(state);
    ASSERT_TRUE(sync_scene_clocks_to_presence(state, 2000)) << c.name;
    EXPECT_EQ(dump(state), once) << c.name << ": a second synchronisation changes nothing";
  }
}

TEST(SceneClocks, TheLastParticipantLeavingStopsTheScene) {
  Json state = clock_state(R"({"p":{"id":"p","scene_id":"scene.b"}})",
                           R"({"scene.a":{"running":true},"scene.b":{"running":false,"audio":{
                                 "bgm1":{"playing":true,"started_at":null,"offset_ms":300,"volume":1.0,"fade_ms":0}}}})");
  // The top-level audio goes with the active scene.a and pauses, while scene.b has its channels
  // inside its own scene state, where they start.
  state["audio"] = parse(R"({"bgm1":{"playing":true,"started_at":9000,"offset_ms":0,"volume":1.0,"fade_ms":0}})");
  state["timers"] = parse(R"({"a":{"scene_id":"scene.a","due_at":12000,"remaining_ms":5000,"paused":false,"started_at":9000},
                              "b":{"scene_id":"scene.b","due_at":null,"remaining_ms":700,"paused":false},
                              "held":{"scene_id":"scene.b","due_at":null,"remaining_ms":700,"paused":true},
                              "done":{"scene_id":"scene.a","due_at":1,"remaining_ms":0,"paused":false,"completed":true}})");
  // Three effects of scene.a must survive the stop unchanged: floats has a due_at that is not an
  // integer, done is completed, and cue is marked as pending.
  state["effects"] = parse(R"({"a":{"scene_id":"scene.a","due_at":12500,"started_at":9000,"elapsed_ms":500},
                               "past":{"scene_id":"scene.a","due_at":4000,"started_at":1000},
                               "floats":{"scene_id":"scene.a","due_at":12500.0,"started_at":9000.0,"elapsed_ms":1},
                               "done":{"scene_id":"scene.a","due_at":12500,"completed":true},
                               "cue":{"scene_id":"scene.a","due_at":12500,"_performance_pending":true},
                               "b":{"scene_id":"scene.b","remaining_ms":2500,"due_at":null,"started_at":null,"epoch":1}})");
  state["timelines"] = parse(R"({"any":{"due_at":12500,"started_at":9000}})");
  const Json untouched = state;
  ASSERT_TRUE(sync_scene_clocks_to_presence(state, 10000));

  EXPECT_EQ(compact(state["scene_states"]["scene.a"]["running"]), "false");
  EXPECT_EQ(compact(state["scene_states"]["scene.b"]["running"]), "true");
  EXPECT_EQ(compact(state["audio"]["bgm1"]["started_at"]), "null");
  // Pausing folds the time played into the offset: 0 + (10000 - 9000) = 1000.
  EXPECT_EQ(compact(state["audio"]["bgm1"]["offset_ms"]), "1000");
  EXPECT_EQ(compact(state["scene_states"]["scene.b"]["audio"]["bgm1"]["started_at"]), "10000");

  EXPECT_EQ(compact(state["timers"]["a"]["due_at"]), "null");
  // The remainder comes from due_at, not from the stored 5000: 12000 - 10000 = 2000. Timer b goes
  // the other way: 10000 + 700 = 10700.
  EXPECT_EQ(compact(state["timers"]["a"]["remaining_ms"]), "2000");
  EXPECT_EQ(compact(state["timers"]["a"]["elapsed_ms"]), "1000");
  EXPECT_EQ(compact(state["timers"]["b"]["due_at"]), "10700");
  EXPECT_EQ(compact(state["timers"]["b"]["epoch"]), "4");
  // held is paused in its own right, so the start of scene.b must not set it going.
  EXPECT_EQ(dump(state["timers"]["held"]), dump(untouched["timers"]["held"]));
  EXPECT_EQ(dump(state["timers"]["done"]), dump(untouched["timers"]["done"]));

  // Elapsed time adds up over runs: 500 + (10000 - 9000) = 1500. The remainder is 12500 - 10000 =
  // 2500.
  EXPECT_EQ(compact(state["effects"]["a"]),
            R"({"due_at":null,"elapsed_ms":1500,"remaining_ms":2500,"scene_id":"scene.a","started_at":null})");
  // 4000 - 10000 is negative, so an overdue effect is held at 0.
  EXPECT_EQ(compact(state["effects"]["past"]["remaining_ms"]), "0");
  EXPECT_EQ(compact(state["effects"]["floats"]), compact(untouched["effects"]["floats"]));
  for (const char* id : {"done", "cue"}) EXPECT_EQ(dump(state["effects"][id]), dump(untouched["effects"][id])) << id;
  // This timeline names no scene, and its due_at stays even though the active scene stops.
  EXPECT_EQ(dump(state["timelines"]), dump(untouched["timelines"]));
  EXPECT_EQ(compact(state["effects"]["b"]),
            R"({"due_at":12500,"epoch":4,"remaining_ms":2500,"scene_id":"scene.b","started_at":10000})");

  // Back into scene.a at 20,000: the paused effect runs out its 2,500 ms from there.
  state["participants"]["p"]["scene_id"] = "scene.a";
  ASSERT_TRUE(sync_scene_clocks_to_presence(state, 20000));
  // The 10000 ms spent paused do not count: elapsed_ms stays 1500 and the new due_at is 20000 +
  // 2500 = 22500. remaining_ms stays in the entry beside it.
  EXPECT_EQ(compact(state["effects"]["a"]),
            R"({"due_at":22500,"elapsed_ms":1500,"epoch":4,"remaining_ms":2500,"scene_id":"scene.a","started_at":20000})");
  for (const char* id : {"done", "cue"}) EXPECT_EQ(dump(state["effects"][id]), dump(untouched["effects"][id])) << id;
}

TEST(SceneClocks, ATimersErrorStopsTheSynchronisation) {
  Json state = clock_state(R"({})", R"({"scene.a":{"running":true}})");
  // scene.a is running with nobody in it, so the call has to stop this timer and meets a
  // remaining_ms that is not an integer.
  state["timers"] = parse(R"({"t":{"scene_id":"scene.a","remaining_ms":2.5}})");
  auto result = sync_scene_clocks_to_presence(state, 1000);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (DomainError{"invalid_timer", "タイマーの状態が不正です"}));
  // The flag still says running after the error, so a failed synchronisation does not leave the
  // scene marked as stopped.
  EXPECT_EQ(compact(state["scene_states"]["scene.a"]["running"]), "true");

  // The list itself must be readable on the operation path; one bad entry of a scene whose
  // clock does not move does not refuse the operation.
  Json listed = clock_state(R"({})", R"({})");
  // An array in place of the object keyed by timer id is refused even though there are no scenes
  // to synchronise.
  listed["timers"] = Json::array();
  EXPECT_EQ(sync_scene_clocks_to_active_scene(listed, 1000).error(),
            (DomainError{"invalid_timer", "タイマーの一覧が不正です"}));
  listed["timers"] = parse(R"({"t":{"scene_id":"scene.z","remaining_ms":-1}})");
  // scene.z has no scene state, so its negative remaining_ms goes unnoticed here;
  // validate_session_timers checks the entry regardless and refuses the same state.
  EXPECT_TRUE(sync_scene_clocks_to_active_scene(listed, 1000));
  EXPECT_EQ(validate_session_timers(listed).error(), (DomainError{"invalid_timer", "タイマーの状態が不正です"}));
}

}  // namespace
}  // namespace vornakel::domain
