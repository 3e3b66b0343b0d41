#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "chat_fixture.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/chat/dice_job_index.hpp"
#include "domain/chat/dice_jobs.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::envelope;
using testing::t0;

// A hosted preview with a game master and a player; operations go through the host's entry.
struct HostedDice : ::testing::Test {
  BrowserHost host;
  std::string gm, player;
  support::SeededRandomSource random{17};

  void SetUp() override {
    Json state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random).has_value());
    gm = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
    auto opened = open_browser_host(std::move(state), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    host = std::move(*opened);
  }
  // Chat operation ids carry the time they were sent.
  Json submit(std::string_view identity, std::string_view name, std::string_view type, Json payload,
              std::int64_t now = t0) {
    const std::string operation_id = "chat." + std::string(name) + "." + std::to_string(now);
    auto ack = submit_browser_host_operation(host, identity, envelope(operation_id, type, std::move(payload), host.read_state()),
                                             now, false, random);
    EXPECT_TRUE(ack.has_value()) << type << " " << (ack ? "" : ack.error().message);
    return ack ? *ack : Json();
  }
  bool sees(std::string_view identity, const Json& message_id) {
    auto view = physics_view_for_participant(host, identity, t0);
    EXPECT_TRUE(view.has_value());
    for (const Json& message : (*view)["messages"])
      if (support::json_equal(message["id"], message_id)) return true;
    return false;
  }
};

TEST_F(HostedDice, SecretRollIsTheGameMastersUntilRevealed) {
  const Json ack = submit("player-1", "secret", "dice.request", Json{{"text", "S2d6"}});
  const Json& job = host.read_state()["dice_jobs"][ack["result"]["dice_job"]["id"].get<std::string>()];
  ASSERT_EQ(job["status"], "resolved");
  const Json message = host.read_state()["messages"].back();
  EXPECT_EQ(message["id"], job["message_id"]);
  EXPECT_EQ(message["secret"], true);
  EXPECT_TRUE(message["text"].get<std::string>().starts_with("(2D6) ＞ "));
  EXPECT_TRUE(sees("local-author", message["id"]));
  EXPECT_FALSE(sees("player-1", message["id"]));

  submit("local-author", "reveal", "dice.reveal", Json{{"message_id", message["id"]}}, t0 + 1);
  EXPECT_TRUE(sees("player-1", message["id"]));
}

// A roll through the host is answered by its chat receipt, which names the job by its id alone,
// and the state keeps the whole job; read without a chat digest, the same roll answers with the
// whole job, which is what the state keeps.
TEST_F(HostedDice, AHostedRollKeepsTheWholeJobItsReceiptNames) {
  Json unhosted = host.read_state();
  const Json participant = unhosted["participants"][player];
  const std::string operation_id = "chat.roll." + std::to_string(t0);
  auto routed = testing::route_command(unhosted, participant, "dice.request", Json{{"text", "2d6"}}, operation_id, t0);
  ASSERT_TRUE(routed.has_value()) << routed.error().message;
  const Json& whole = (*routed)["dice_job"];
  EXPECT_TRUE(support::json_equal(unhosted["dice_jobs"][whole["id"].get<std::string>()], whole));

  const Json ack = submit("player-1", "roll", "dice.request", Json{{"text", "2d6"}});
  const std::string id = ack["result"]["dice_job"]["id"];
  EXPECT_TRUE(support::json_equal(ack["result"], Json::parse(R"({"dice_job": {"id": ")" + id + "\"}}")));
  EXPECT_TRUE(support::json_equal(host.read_state()["operations"][player + ":" + operation_id]["ack"], ack));
  // Rolled at once: beside what the roll wrote, the job holds every member it was made with.
  const Json& kept = host.read_state()["dice_jobs"][id];
  for (const auto& [key, value] : whole.items()) {
    if (key == "id" || key == "status") continue;
    EXPECT_TRUE(support::json_equal(support::member_or_null(kept, key), value)) << key;
  }
  EXPECT_EQ(kept["status"], "resolved");
}

// Jobs the tick finds waiting (asked for by a gimmick, or left for recovery) are rolled by it at
// its time; one that cannot be rolled fails with why.
TEST_F(HostedDice, TheTickRollsWaitingJobs) {
  Json state = host.read_state();
  const Json participant = state["participants"][player];
  std::vector<std::string> ids;
  std::int64_t asked = t0;
  for (const char* text : {"1d6+1", "2d6", "1d6/0"}) {
    auto queued = testing::route_command(state, participant, "dice.request", Json{{"text", text}},
                                         "op-" + std::to_string(asked), asked);
    ++asked;
    ASSERT_TRUE(queued.has_value()) << queued.error().message;
    ids.push_back((*queued)["dice_job"]["id"]);
  }
  state["dice_jobs"][ids[1]]["recovery_only"] = true;
  ASSERT_TRUE(replace_browser_host_state(host, std::move(state)).has_value());
  EXPECT_EQ(count_pending_dice_jobs(host.read_state()), 3u);

  testing::FixedFaces faces({3, 3, 3, 3});  // the jobs roll in key order, which the ids decide
  auto changed = browser_host_tick(host, t0 + 5, false, faces);
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  EXPECT_TRUE(*changed);
  const Json& jobs = host.read_state()["dice_jobs"];
  EXPECT_EQ(count_pending_dice_jobs(host.read_state()), 0u);
  EXPECT_EQ(jobs[ids[2]]["status"], "failed");
  EXPECT_EQ(jobs[ids[2]]["error"], "0で割ることはできません");
  std::vector<std::string> texts;
  for (const Json& message : host.read_state()["messages"]) {
    EXPECT_EQ(message["created_at"], t0 + 5);
    texts.push_back(message["kind"].get<std::string>() + " " + message["text"].get<std::string>());
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"dice (1D6+1) ＞ 3[3]+1 ＞ 4", "dice (2D6) ＞ 6[3,3] ＞ 6",
                                             "dice_failure 0で割ることはできません"}));
  for (const std::string& id : {ids[0], ids[1]}) {
    EXPECT_EQ(jobs[id]["status"], "resolved");
    EXPECT_EQ(jobs[id]["finished_at"], t0 + 5);
  }
  // Nothing is left for the next tick.
  EXPECT_FALSE(*browser_host_tick(host, t0 + 6, false, faces));
}

// The host reads a chat operation whole at its gate and keeps that reading's digest in the receipt;
// a retry, which admission reads afresh, is known by what it says, not by how it is spelled.
TEST_F(HostedDice, ARetryIsKnownByWhatItSaysNotHowItIsSpelled) {
  const std::string id = "chat.retry." + std::to_string(t0);
  Json first = envelope(id, "dice.request", Json{{"text", "2d6"}, {"secret", false}}, host.read_state());
  first["email"] = "someone@example.com";
  auto ack = submit_browser_host_operation(host, "player-1", first, t0, false, random);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  const std::size_t messages = host.read_state()["messages"].size();

  Json respelled = envelope(id, "dice.request", Json{{"secret", false}, {"text", "2d6"}, {"label", nullptr}},
                            host.read_state());
  respelled["expected_epoch"] = first["expected_epoch"];
  respelled["client"] = "another";
  auto again = submit_browser_host_operation(host, "player-1", respelled, t0 + 1, false, random);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_TRUE(support::json_equal(*again, *ack)) << support::to_compact_json(*again);

  Json changed = first;
  changed["payload"]["text"] = "3d6";
  auto refused = submit_browser_host_operation(host, "player-1", changed, t0 + 2, false, random);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (DomainError{"operation_mismatch", "同じ操作IDで内容を変更できません"}));
  EXPECT_EQ(host.read_state()["messages"].size(), messages);
}

// Rolls answered as they come never pile up as pending.
TEST_F(HostedDice, ManyRollsNeverPileUp) {
  for (int i = 0; i < 1000; ++i) {
    auto ack = submit_browser_host_operation(
        host, "player-1", envelope("chat.many-" + std::to_string(i) + "." + std::to_string(t0), "dice.request",
                                   Json{{"text", "1d6"}}, host.read_state()),
        t0 + i, false, random);
    ASSERT_TRUE(ack.has_value()) << i << " " << ack.error().message;
  }
  EXPECT_EQ(count_pending_dice_jobs(host.read_state()), 0u);
  EXPECT_EQ(host.read_state()["messages"].size(), 1000u);
}

// The host's index of the dice jobs is, after every step and whenever a step under way asks for
// it, the one read afresh from the state: whether the step was a command, a tick, a watched write
// of entries or of the whole map, a work refused and put back, or a write no step heard.
TEST_F(HostedDice, TheHostsIndexOfTheJobsFollowsEveryWrite) {
  constexpr std::int64_t day = 86'400'000;
  const auto fresh = [&] {
    DiceJobIndex index;
    index.rebuild(host.read_state());
    return index;
  };
  const auto asked_mid_step = [&](const std::string& name) {
    const DiceJobIndex* kept = kept_dice_job_index(host.read_state());
    ASSERT_NE(kept, nullptr) << name;
    EXPECT_TRUE(*kept == fresh()) << name;
    EXPECT_EQ(count_pending_dice_jobs(host.read_state()), fresh().pending()) << name;
  };
  int rolls = 0;
  const auto roll = [&](std::int64_t at) {
    submit("player-1", "roll" + std::to_string(rolls++), "dice.request", Json{{"text", "2d6"}}, at);
  };
  const Json pending = Json{{"status", "pending"}, {"command", "1d6"}, {"system_id", "DiceBot"}};
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"a roll through the host's entry", [&] { roll(t0); }},
      {"jobs brought in with the state replaced whole",
       [&] {
         Json state = host.read_state();
         for (int i = 0; i < 64; ++i) state["dice_jobs"]["dice_p" + std::to_string(100 + i)] = pending;
         for (int i = 0; i < 300; ++i)
           state["dice_jobs"]["dice_f" + std::to_string(100 + i)] =
               Json{{"status", "resolved"}, {"finished_at", t0 - 1000 * (i % 150)}, {"message_id", "m"}};
         ASSERT_TRUE(replace_browser_host_state(host, std::move(state)).has_value());
       }},
      {"a roll refused at the pending limit",
       [&] {
         auto refused = submit_browser_host_operation(
             host, "player-1", envelope("chat.limit." + std::to_string(t0 + 5), "dice.request", Json{{"text", "2d6"}}, host.read_state()),
             t0 + 5, false, random);
         ASSERT_FALSE(refused.has_value());
         EXPECT_EQ(refused.error(), (DomainError{"limit_exceeded", "処理中の判定が多すぎます。少し待ってください。"}));
       }},
      {"a tick rolling the waiting jobs", [&] { ASSERT_TRUE(browser_host_tick(host, t0 + 10, false, random).has_value()); }},
      {"a roll whose upkeep compacts the rolled jobs and drops the oldest", [&] { roll(t0 + 20); }},
      {"a watched step writing entries",
       [&] {
         const HostWriteWatch watch(host);
         Json& state = host.writable_state();
         (*entry_for_write(state, "dice_jobs", "dice_w"))["dice_w"] = pending;
         asked_mid_step("a new entry");
         ASSERT_TRUE(erase_entry_for_write(state, "dice_jobs", "dice_f100"));
         asked_mid_step("an entry erased");
         replace_entry_for_write(state, "dice_jobs", "dice_f250", Json{{"status", "failed"}, {"finished_at", t0 + day}});
         asked_mid_step("an entry replaced");
       }},
      {"a refused work putting back what it wrote",
       [&] {
         const HostWriteWatch watch(host);
         Json& state = host.writable_state();
         {
           const StateRollback work(state, true, true);
           (*entry_for_write(state, "dice_jobs", "dice_r"))["dice_r"] = pending;
           replace_entry_for_write(state, "dice_jobs", "dice_f101", pending);
           erase_entry_for_write(state, "dice_jobs", "dice_w");
           asked_mid_step("before the refusal");
         }
         asked_mid_step("after the refusal");
       }},
      {"a roll a day later, whose upkeep drops the old jobs", [&] { roll(t0 + day + 5000); }},
      {"a pause cancelling the pending jobs",
       [&] {
         const HostWriteWatch watch(host);
         (*entry_for_write(host.writable_state(), "dice_jobs", "dice_c"))["dice_c"] = pending;
         cancel_pending_dice_jobs(host.writable_state(), t0 + day + 6000);
         asked_mid_step("after the pause");
       }},
      {"a watched step replacing the map",
       [&] {
         const HostWriteWatch watch(host);
         *member_for_replace(host.writable_state(), "dice_jobs") = Json{{"dice_x", pending}};
         asked_mid_step("the map replaced");
       }},
      {"a write no step heard", [&] { host.writable_state()["dice_jobs"]["dice_y"] = pending; }},
      {"a roll after it", [&] { roll(t0 + day + 7000); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    EXPECT_TRUE(hosted_dice_jobs(host) == fresh()) << name;
  }
  EXPECT_EQ(fresh().pending(), 0u);
}

}  // namespace
}  // namespace vornakel::domain
