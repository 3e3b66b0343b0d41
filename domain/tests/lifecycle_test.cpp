/*
 * Checks what leaving a session does to its JSON state, both by a direct call and through the
 * admission layer. A fixture rebuilds a two-member session for each test, with leases, dice jobs
 * and a running effect, so that a leave has something to release, cancel or freeze. While another
 * member is still connected, a leave touches the leaver's record and leases; the last one out also
 * pauses the session and starts a new epoch. Times are passed in as offsets from t0, which makes
 * the expected timestamps exact.
 */
#include <gtest/gtest.h>

#include "domain/admission/admission.hpp"
#include "domain/lifecycle/lifecycle.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

class LifecycleTest : public ::testing::Test {
 protected:
  // Replaces the whole state, so a test may call it again midway for a fresh session; the random
  // source is not reseeded and runs on.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random));
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    author = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
    // Leases name their holder by participant id, not by login identity, so the ids must be looked
    // up after the joins.
    state["leases"] = Json{{"l_author", Json{{"holder", author}}}, {"l_player", Json{{"holder", player}}}};
    state["dice_jobs"] = parse(R"({"d1":{"status":"pending"},"d2":{"status":"resolved"}})");
    // Relative to t0 the effect began 1000 ms earlier and falls due 1000 ms later, with 5 ms
    // already counted.
    state["effects"] = parse(R"({"e":{"due_at":1800000001000,"started_at":1799999999000,"elapsed_ms":5}})");
  }

  support::SeededRandomSource random{5};
  Json state;
  std::string author;
  std::string player;
};

TEST_F(LifecycleTest, LeaveWhileAnotherStaysConnected) {
  auto left = leave_session(state, "player-1", t0, random);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(compact(*left), R"({"participant_id":")" + player + R"(","status":"open"})");
  EXPECT_EQ(state["participants"][player]["connected"], false);
  EXPECT_EQ(state["participants"][player]["ready"], false);
  EXPECT_EQ(compact(state["leases"]), R"({"l_author":{"holder":")" + author + "\"}}");
  // The epoch moves with the pause, not with each leave.
  EXPECT_EQ(compact(state["state_epoch"]), "1");
}

TEST_F(LifecycleTest, LastLeavePausesWithTheNextEpoch) {
  const std::uint64_t revision = state["state_revision"].get<std::uint64_t>();
  ASSERT_TRUE(leave_session(state, "player-1", t0, random));
  auto last = leave_session(state, "local-author", t0 + 10, random);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last)["status"], "paused");
  EXPECT_EQ(state["status"], "paused");
  EXPECT_EQ(compact(state["state_epoch"]), "2");
  EXPECT_EQ(compact(state["leases"]), "{}");
  EXPECT_EQ(compact(state["dice_jobs"]["d1"]), R"({"finished_at":1800000000010,"status":"cancelled"})");
  // A finished job without a time is dropped by the upkeep that follows the cancellation.
  EXPECT_FALSE(state["dice_jobs"].contains("d2"));
  EXPECT_EQ(compact(state["game_clock"]), R"({"elapsed_ms":0,"paused_at":1800000000010,"resumed_at":null})");
  // Paused at t0 + 10: elapsed is 5 + 1010 = 1015 ms and remaining is 1000 - 10 = 990 ms. The
  // absolute times become null.
  EXPECT_EQ(compact(state["effects"]["e"]), R"({"due_at":null,"elapsed_ms":1015,"remaining_ms":990,"started_at":null})");
  EXPECT_EQ(state["state_revision"].get<std::uint64_t>(), revision + 2);

  // Leaving again repeats the bookkeeping only.
  ASSERT_TRUE(leave_session(state, "local-author", t0 + 20, random));
  EXPECT_EQ(compact(state["state_epoch"]), "2");
  // The first pause time stands; the repeat at t0 + 20 does not overwrite it.
  EXPECT_EQ(compact(state["game_clock"]["paused_at"]), "1800000000010");
}

TEST_F(LifecycleTest, ConnectionIsTheBooleanAndEndedSessionsStayAsTheyAre) {
  // The string "true" does not count as connected, so the player's leave is treated as the last
  // one.
  state["participants"][author]["connected"] = "true";
  ASSERT_TRUE(leave_session(state, "player-1", t0, random));
  EXPECT_EQ(state["status"], "paused");

  SetUp();
  state["status"] = "closed";
  ASSERT_TRUE(leave_session(state, "player-1", t0, random));
  ASSERT_TRUE(leave_session(state, "local-author", t0, random));
  EXPECT_EQ(state["status"], "closed");
  EXPECT_EQ(compact(state["state_epoch"]), "1");
}

TEST_F(LifecycleTest, LeaveRefusals) {
  state["participants"][player]["banned"] = true;
  state["participants"][player]["connected"] = false;
  EXPECT_EQ(leave_session(state, "player-1", t0, random).error(),
            (DomainError{"not_member", "このセッションへの参加が必要です"}));
  // With the player already disconnected, this leave has to pause the session, and that is where
  // malformed timers are refused.
  state["timers"] = Json::array();
  EXPECT_EQ(leave_session(state, "local-author", t0, random).error(),
            (DomainError{"invalid_timer", "タイマーの一覧が不正です"}));
}

TEST_F(LifecycleTest, LeaveThroughAdmissionDropsAWorkingCopyOnRefusal) {
  state["timers"] = Json::array();
  // Succeeds despite the malformed timers, because the author is still connected and nothing is
  // paused.
  ASSERT_TRUE(leave_session(state, "player-1", t0, random));
  const std::string before = testing::dump(state);
  auto refused = admit_session_operation(state, "local-author",
                                         testing::envelope("bye", "participant.leave", nullptr, state), t0, random);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing::dump(state), before);
  // The epoch is still 1 here, so the refusal comes from the timers and not from a stale epoch.
  EXPECT_EQ(admit_session_operation(state, "local-author", Json{{"operation_id", "x"}, {"type", "participant.leave"},
                                                                 {"expected_epoch", 1}},
                                    t0, random)
                .error()
                .code,
            "invalid_timer");
}

}  // namespace
}  // namespace vornakel::domain
