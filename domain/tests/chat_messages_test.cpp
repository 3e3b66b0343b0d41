/*
 * Follows chat messages through their life: posting, sealing and revealing, editing and deleting,
 * and the dice jobs that wait in the state until the dice service turns each into a message.
 * Commands go through the fixture's run(), while the dice service, the cancelling and the upkeep
 * are called directly with a chosen time. State carries over between the steps of a test, so their
 * order matters. The last two tests use no fixture and start from small states holding one stored
 * job.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "chat_fixture.hpp"
#include "domain/chat/dice_jobs.hpp"
#include "domain/chat/dice_service.hpp"
#include "domain/chat/sealed_posts.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class ChatMessagesTest : public testing::ChatFixture {
 protected:
  // Returns the generated id of the new message. A refusal marks the test as failed and gives an
  // empty id, so the test can run on.
  std::string post(const std::string& who, const Json& payload) {
    auto posted = run(who, "chat.send", payload);
    EXPECT_TRUE(posted.has_value()) << compact(payload) << " " << (posted ? "" : posted.error().message);
    return posted ? (*posted)["message_id"].get<std::string>() : std::string();
  }
  // The ids in stored order, which a reveal changes.
  std::vector<std::string> message_ids() const {
    std::vector<std::string> ids;
    for (const Json& message : state["messages"]) ids.push_back(message["id"].get<std::string>());
    return ids;
  }
};

TEST_F(ChatMessagesTest, SealedPostsAndTheirRevealOrder) {
  // The prefix "s:" seals the post and is cut off together with the blank after it.
  const std::string a = post(player, Json{{"text", "s: hello"}});
  EXPECT_EQ(compact(last_message()["visibility"]), R"("sealed")");
  EXPECT_EQ(last_message()["text"], "hello");
  EXPECT_FALSE(last_message().contains("used_values"));
  // A capital letter seals as well, and the blank is optional.
  const std::string b = post(player, Json{{"text", "S:{HP}@笑顔"}});
  EXPECT_EQ(last_message()["text"], "{HP}@笑顔");  // no expansion, no expression
  // The secret flag seals without a prefix, and 8192 bytes is still an accepted length.
  const std::string c = post(player, Json{{"text", std::string(8192, 'c')}, {"secret", true}});
  const std::string x = post(gm, Json{{"text", "X"}});

  // The ids are given as c, a but come back as a, c: the order of posting decides, not that of the
  // request.
  auto revealed = run(player, "chat.reveal", Json{{"channel_id", "main"}, {"message_ids", {c, a}}}, t0 + 5);
  ASSERT_TRUE(revealed.has_value()) << revealed.error().message;
  EXPECT_EQ(compact(*revealed), R"({"message_ids":[")" + a + R"(",")" + c + R"("]})");
  // Revealed posts move to the end as a group, so a, b, c, x becomes b, x, a, c.
  EXPECT_EQ(message_ids(), (std::vector<std::string>{b, x, a, c}));
  EXPECT_EQ(state["messages"][2]["visibility"], "public");
  EXPECT_EQ(compact(state["messages"][2]["revealed_at"]), std::to_string(t0 + 5));
  EXPECT_EQ(compact(state["audit"].back()["data"]),
            R"({"channel_id":"main","message_ids":[")" + a + R"(",")" + c + R"("]})");

  // Revealing public posts again reports nothing and writes no audit record.
  const std::size_t audits = state["audit"].size();
  // This post was sealed once, so repeating the reveal is harmless. A post that was never sealed
  // is refused, as the next test shows.
  auto again = run(player, "chat.reveal", Json{{"channel_id", "main"}, {"message_ids", {a}}});
  EXPECT_EQ(compact(*again), R"({"message_ids":[]})");
  EXPECT_EQ(state["audit"].size(), audits);
}

TEST_F(ChatMessagesTest, RevealRefusalsChangeNothing) {
  const std::string mine = post(player, Json{{"text", "s:秘密"}});
  const std::string plain = post(player, Json{{"text", "公開"}});
  // The audience of this tab lists the player alone, which keeps even the game master out.
  state["channels"]["players"] = Json{{"id", "players"}, {"name", "p"}, {"archived", false},
                                      {"audience", Json{{"scope", "participants"}, {"participant_ids", {player}}}}};
  const std::string hidden = post(player, Json{{"text", "s:裏"}, {"channel_id", "players"}});
  Json many = Json::array();
  // One more than the 128 ids a reveal accepts.
  for (int i = 0; i < 129; ++i) many.push_back("m" + std::to_string(i));
  const DomainError forbidden{"not_authorized",
                              "投稿者本人またはこのタブを閲覧できるGMだけが秘密投稿を公開できます"};
  const char* reveal = "chat.reveal";
  // Two rows show the order of checks and the all-or-nothing rule. "twice" names ids that do not
  // exist yet is told of the duplicate, so duplicates are looked for before the posts. "missing"
  // pairs a valid id with an unknown one, and the valid post stays sealed. In the last row the
  // role of game master is not enough without sight of the tab.
  expect_refusals({
      {"no channel", player, reveal, Json{{"channel_id", ""}, {"message_ids", {mine}}}, {"invalid_command", "channel_idが必要です"}},
      {"no ids", player, reveal, Json{{"channel_id", "main"}, {"message_ids", Json::array()}},
       {"invalid_command", "公開する投稿を1〜128件指定してください"}},
      {"129 ids", player, reveal, Json{{"channel_id", "main"}, {"message_ids", many}},
       {"invalid_command", "公開する投稿を1〜128件指定してください"}},
      {"empty id", player, reveal, Json{{"channel_id", "main"}, {"message_ids", {mine, ""}}}, {"invalid_command", "投稿IDが不正です"}},
      {"twice", player, reveal, Json{{"channel_id", "main"}, {"message_ids", {"nope", "nope"}}},
       {"invalid_command", "公開する投稿IDが重複しています"}},
      {"missing", player, reveal, Json{{"channel_id", "main"}, {"message_ids", {mine, "message_0"}}},
       {"not_found", "公開する投稿がありません"}},
      {"not sealed", player, reveal, Json{{"channel_id", "main"}, {"message_ids", {plain}}}, forbidden},
      {"another's post", spectator, reveal, Json{{"channel_id", "main"}, {"message_ids", {mine}}}, forbidden},
      {"other channel", player, reveal, Json{{"channel_id", "players"}, {"message_ids", {mine}}}, forbidden},
      {"GM who cannot see the tab", gm, reveal, Json{{"channel_id", "players"}, {"message_ids", {hidden}}}, forbidden},
  });
  // The same post that the refusals above left sealed can be revealed by a game master who sees
  // its tab.
  ASSERT_TRUE(run(gm, "chat.reveal", Json{{"channel_id", "main"}, {"message_ids", {mine}}}).has_value());
}

TEST_F(ChatMessagesTest, EditAndDelete) {
  // Stored as "HP 10", which is what the audit record's previous length of 5 refers to further
  // down.
  const std::string own = post(player, Json{{"text", "HP {HP}"}, {"character_id", "c1"}});
  EXPECT_EQ(compact(last_message()["used_values"]), R"({"HP":10})");
  const std::string others = post(gm, Json{{"text", "GMの文"}});
  const std::string sealed = post(player, Json{{"text", "s:封"}});
  const DomainError not_own{"not_authorized", "自分の通常文章だけを変更できます"};

  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", ""}, {"text", "x"}}).error(),
            (DomainError{"invalid_command", "message_idが必要です"}));
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", "message_x"}, {"text", "x"}}).error(),
            (DomainError{"not_found", "メッセージがありません"}));
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", others}, {"text", "x"}}).error(), not_own);
  // Being game master gives no right to edit another's post.
  EXPECT_EQ(run(gm, "chat.edit", Json{{"message_id", sealed}, {"text", "x"}}).error(), not_own);
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", own}, {"text", ""}}).error(),
            (DomainError{"invalid_command", "textが必要です"}));
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", own}, {"text", std::string(8193, 'e')}}).error(),
            (DomainError{"limit_exceeded", "文章が長すぎます"}));
  // A sealed post may not become a command, and a leading blank does not hide one. The ordinary
  // post further down may start with ":" and stays plain text.
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", sealed}, {"text", " :HP"}}).error(),
            (DomainError{"secret_command", "操作コマンドは秘密投稿にできません"}));
  // A full-width blank alone counts as an empty body for a sealed post.
  EXPECT_EQ(run(player, "chat.edit", Json{{"message_id", sealed}, {"text", "\u3000"}}).error(),
            (DomainError{"invalid_command", "本文は1文字以上・8KiBまでです"}));

  ASSERT_TRUE(run(player, "chat.edit", Json{{"message_id", own}, {"text", std::string(8192, 'e')}}, t0 + 3));
  // No reveal has moved anything in this test, so the first post is still at index 0 and the
  // sealed one at index 2.
  Json& edited = state["messages"][0];
  EXPECT_EQ(edited["text"].get<std::string>().size(), 8192u);
  EXPECT_EQ(compact(edited["edited_at"]), std::to_string(t0 + 3));
  // The recorded values belonged to the old text and go with it.
  EXPECT_FALSE(edited.contains("used_values"));
  EXPECT_EQ(compact(state["audit"].back()["data"]), R"({"message_id":")" + own + R"(","previous_length":5})");
  ASSERT_TRUE(run(player, "chat.edit", Json{{"message_id", own}, {"text", ":普通の文なら可"}}));

  const std::size_t audits = state["audit"].size();
  ASSERT_TRUE(run(player, "chat.delete", Json{{"message_id", sealed}}));
  // Deleting keeps the entry in its place with an empty text and a mark. For a sealed post no
  // audit record is written.
  EXPECT_EQ(state["messages"][2]["deleted"], true);
  EXPECT_EQ(state["messages"][2]["text"], "");
  EXPECT_EQ(state["audit"].size(), audits);
  // A deleted post no longer counts as one's own ordinary text, so it can be neither deleted again
  // nor revealed.
  EXPECT_EQ(run(player, "chat.delete", Json{{"message_id", sealed}}).error(), not_own);
  EXPECT_EQ(run(player, "chat.reveal", Json{{"channel_id", "main"}, {"message_ids", {sealed}}}).error().code,
            "not_authorized");
}

TEST_F(ChatMessagesTest, DiceJobsResolveAndReveal) {
  state["settings"]["dice_system"] = "Cthulhu";
  auto open = run(player, "dice.request", Json{{"text", "1d100<={SAN}"}, {"character_id", "c1"}, {"secret", true}});
  ASSERT_TRUE(open.has_value()) << open.error().message;
  // A copy, since the stored job is changed later in the test.
  const Json job = (*open)["dice_job"];
  const std::string job_id = job["id"].get<std::string>();
  EXPECT_TRUE(job_id.starts_with("dice_"));
  EXPECT_TRUE(job_id.ends_with("." + std::to_string(t0)));
  // "dice_", 32 generated characters, a point and the time in digits.
  EXPECT_EQ(job_id.size(), 5u + 32u + 1u + std::to_string(t0).size());
  EXPECT_TRUE(support::json_equal(state["dice_jobs"][job_id], job));
  // The command is stored with its references replaced, beside the original text. The secret
  // request keeps the tab's channel id but narrows the audience to the game master.
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Json>>{
           {"status", "pending"}, {"command", "1d100<=50"}, {"original_command", "1d100<={SAN}"},
           {"system_id", "Cthulhu"}, {"secret", true}, {"secret_visibility", "gm"}, {"channel_id", "main"},
           {"audience", Json{{"scope", "gm"}}}, {"audience_policy", "channel"}, {"actor", player},
           {"identity_id", "player-1"}, {"speaker_name", "アリス"}, {"character_id", "c1"},
           {"portrait_asset_id", "asset_normal"}, {"used_values", Json{{"SAN", 50}}}, {"epoch", state["state_epoch"]},
           {"created_at", t0}, {"expression_id", nullptr}})
    EXPECT_TRUE(support::json_equal(job[key], value)) << key << " " << compact(job[key]);
  // A request alone posts nothing; the message comes when the service settles the job.
  EXPECT_TRUE(state["messages"].empty());

  // Rolls without a system of their own fall back to the character's, then the session's.
  state["characters"]["c1"]["dice_system"] = "Sword";
  // An empty system id counts as none given, so the character's own system is used.
  auto own_system = run(player, "dice.request", Json{{"text", "2d6"}, {"character_id", "c1"}, {"system_id", ""}});
  EXPECT_EQ((*own_system)["dice_job"]["system_id"], "Sword");
  EXPECT_FALSE((*own_system)["dice_job"].contains("secret_visibility"));
  state["settings"].erase("dice_system");
  // With neither a character nor a session setting the default applies. The command "bad" is
  // accepted here and fails only when the service tries to read it.
  EXPECT_EQ((*run(gm, "chat.send", Json{{"text", "bad"}, {"kind", "dice"}}))["dice_job"]["system_id"], "DiceBot");

  // Only the default system rolls: the other two fail with the reason, as does an unreadable command.
  state["dice_jobs"][job_id]["system_id"] = "DiceBot";
  // One face is enough: the two other jobs fail without rolling, and 1d100 takes a single draw.
  testing::FixedFaces faces({42});
  // The count covers failed jobs as well as the rolled one.
  EXPECT_EQ(run_dice_service(state, t0 + 10, faces), 3u);
  EXPECT_EQ(count_pending_dice_jobs(state), 0u);
  const Json& settled = state["dice_jobs"][job_id];
  EXPECT_EQ(settled["status"], "resolved");
  EXPECT_EQ(compact(settled["finished_at"]), std::to_string(t0 + 10));
  // The rolled job's result and, for each failed one, the reason in a message of its own.
  ASSERT_EQ(state["messages"].size(), 3u);
  // Finds a job's message through the id stored in the job, because the order of the messages
  // depends on generated job ids. When none matches it marks the test as failed and returns the
  // first message, which the size check above guarantees to exist.
  const auto message_of = [&](const Json& job) -> Json& {
    for (Json& message : state["messages"])
      if (message["id"] == job["message_id"]) return message;
    ADD_FAILURE() << "no message for " << compact(job);
    return state["messages"][0];
  };
  const Json& result = message_of(settled);
  // 42 is not above 50, so the roll is a success.
  EXPECT_EQ(result["text"], "(1D100<=50) ＞ 42 ＞ 成功");
  EXPECT_EQ(compact(result["dice_result"]), R"({"command":"1D100<=50","dice":[42],"success":true,"total":42})");
  // The result takes its speaker, audience and secrecy from the job, the owner from its identity
  // and the participant from its actor. Its creation time is when the service ran, not when the
  // roll was requested.
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Json>>{
           {"kind", "dice"}, {"audience", Json{{"scope", "gm"}}}, {"audience_policy", "channel"}, {"secret", true},
           {"secret_visibility", "gm"}, {"channel_id", "main"}, {"owner", "player-1"}, {"participant_id", player},
           {"speaker_name", "アリス"}, {"character_id", "c1"}, {"portrait_asset_id", "asset_normal"},
           {"expression_id", nullptr}, {"created_at", t0 + 10}, {"dice_job_id", job_id}})
    EXPECT_TRUE(support::json_equal(result[key], value)) << key << " " << compact(result[key]);
  std::vector<std::string> errors;
  // The jobs come in the order of their generated keys, so the reasons are collected first and
  // looked up without regard to order.
  for (const auto& [id, entry] : state["dice_jobs"].items()) {
    if (entry["status"] != "failed") continue;
    errors.push_back(entry["error"].get<std::string>());
    const Json& failure = message_of(entry);
    EXPECT_EQ(failure["kind"], "dice_failure");
    EXPECT_EQ(failure["text"], entry["error"]);
    EXPECT_EQ(failure["dice_job_id"], id);
  }
  EXPECT_EQ(errors.size(), 2u);
  for (const char* expected : {"ダイスの方式「Sword」には対応していません", "ダイスコマンドとして読めない書式です"})
    EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end()) << expected;

  // A secret result follows its channel once a game master who sees the tab reveals it.
  const std::string message_id = result["id"].get<std::string>();
  // The player made the roll but may not reveal it, since it is kept to the game master.
  EXPECT_EQ(run(player, "dice.reveal", Json{{"message_id", message_id}}).error(),
            (DomainError{"not_authorized", "このタブを閲覧できるGMだけが秘密判定を公開できます"}));
  const std::string text = post(player, Json{{"text", "文"}});
  EXPECT_EQ(run(player, "dice.reveal", Json{{"message_id", text}}).error(),
            (DomainError{"not_authorized", "ダイス結果だけを公開できます"}));
  ASSERT_TRUE(run(gm, "dice.reveal", Json{{"message_id", message_id}}, t0 + 20));
  // (Posting moved the messages; the result is looked up again.)
  EXPECT_EQ(compact(message_of(settled)["audience"]), R"({"include_gm":false,"scope":"all"})");
  EXPECT_EQ(message_of(settled)["secret"], false);
  EXPECT_EQ(compact(state["audit"].back()["data"]),
            R"({"audience":{"include_gm":false,"scope":"all"},"message_id":")" + message_id + "\"}");

  // A channel-bound result without the game master's visibility follows the tab already.
  message_of(settled).erase("secret_visibility");
  EXPECT_EQ(run(gm, "dice.reveal", Json{{"message_id", message_id}}).error(),
            (DomainError{"not_authorized", "このメッセージはタブの公開範囲に従います"}));
}

TEST_F(ChatMessagesTest, PendingLimit) {
  for (int i = 0; i < 63; ++i) state["dice_jobs"]["dice_" + std::to_string(i)] = Json{{"status", "pending"}};
  // A recovery job counts towards the limit like any other pending job, while the resolved one
  // below does not.
  state["dice_jobs"]["dice_recovery"] = Json{{"status", "pending"}, {"recovery_only", true}};
  state["dice_jobs"]["dice_done"] = Json{{"status", "resolved"}, {"finished_at", t0}};
  // Leaves 62 numbered jobs and the recovery job, 63 in all. The next request makes 64, the limit,
  // and the one after it is refused.
  state["dice_jobs"].erase("dice_0");
  ASSERT_TRUE(run(player, "dice.request", Json{{"text", "2d6"}}).has_value());  // 63 pending before
  EXPECT_EQ(count_pending_dice_jobs(state), 64u);
  const std::string before = dump(state);
  EXPECT_EQ(run(gm, "dice.request", Json{{"text", "2d6"}}).error(),
            (DomainError{"limit_exceeded", "処理中の判定が多すぎます。少し待ってください。"}));
  EXPECT_EQ(dump(state), before);

  // Cancelling cuts a job down to its status and finishing time, so "recovery_only" disappears.
  cancel_pending_dice_jobs(state, t0 + 7);
  EXPECT_EQ(count_pending_dice_jobs(state), 0u);
  EXPECT_EQ(compact(state["dice_jobs"]["dice_recovery"]), R"({"finished_at":)" + std::to_string(t0 + 7) +
                                                              R"(,"status":"cancelled"})");
}

TEST_F(ChatMessagesTest, UpkeepOfFinishedJobs) {
  const std::int64_t now = t0;
  // One day in milliseconds: 24 * 60 * 60 * 1000.
  const std::int64_t day = 86'400'000;
  Json& jobs = state["dice_jobs"];
  jobs = Json::object();
  // A finishing time ahead of the clock is pulled back to now. The command is dropped and the
  // message id stays.
  jobs["future"] = Json{{"status", "resolved"}, {"finished_at", now + 50}, {"message_id", "m"}, {"command", "x"}};
  // The creation time stands in for the missing finishing time. An error of 512 bytes is kept,
  // while the next job loses its 513 bytes but stays itself.
  jobs["created_only"] = Json{{"status", "failed"}, {"created_at", now - 5}, {"error", std::string(512, 'e')}};
  jobs["long_error"] = Json{{"status", "failed"}, {"finished_at", now}, {"error", std::string(513, 'e')}};
  jobs["fraction"] = Json{{"status", "resolved"}, {"finished_at", 1.5}};
  // A job exactly one day old goes; one a millisecond younger stays.
  jobs["day_old"] = Json{{"status", "cancelled"}, {"finished_at", now - day}};
  jobs["day_old_plus_one"] = Json{{"status", "cancelled"}, {"finished_at", now - day + 1}};
  // An unknown status removes the job, as does a key of 161 bytes, a missing time or a status that
  // is no text. A key of 160 bytes stays.
  jobs["odd"] = Json{{"status", "rolling"}, {"finished_at", now}};
  jobs[std::string(161, 'k')] = Json{{"status", "failed"}, {"finished_at", now}};
  jobs[std::string(160, 'k')] = Json{{"status", "failed"}, {"finished_at", now}};
  jobs["no_time"] = Json{{"status", "resolved"}};
  jobs["odd_pending"] = Json{{"status", 7}, {"finished_at", now}};
  // A pending job keeps its command and needs no time.
  jobs["waiting"] = Json{{"status", "pending"}, {"command", "2d6"}};
  // Jobs holding no more than the compact members that still are not in the compact form.
  jobs["short_future"] = Json{{"status", "resolved"}, {"finished_at", now + 50}};
  // The message id is dropped for its length, and in the next job for being a number; both jobs
  // stay.
  jobs["long_id"] = Json{{"status", "resolved"}, {"finished_at", now - 1}, {"message_id", std::string(129, 'm')}};
  jobs["numbered_id"] = Json{{"status", "resolved"}, {"finished_at", now - 1}, {"message_id", 7}};
  jobs["compact"] = Json{{"status", "failed"}, {"finished_at", now - 3}, {"message_id", "m3"}, {"error", "e"}};
  prune_dice_jobs(state, now);
  const std::string at = std::to_string(now);
  const std::string before = std::to_string(now - 1);
  // Keys are compared in sorted order. The jobs that had to go are simply absent from this text.
  EXPECT_EQ(compact(jobs),
            R"({"compact":{"error":"e","finished_at":)" + std::to_string(now - 3) +
                R"(,"message_id":"m3","status":"failed"},"created_only":{"error":")" + std::string(512, 'e') +
                R"(","finished_at":)" + std::to_string(now - 5) + R"(,"status":"failed"},"day_old_plus_one":{"finished_at":)" +
                std::to_string(now - day + 1) + R"(,"status":"cancelled"},"future":{"finished_at":)" + at +
                R"(,"message_id":"m","status":"resolved"},")" + std::string(160, 'k') + R"(":{"finished_at":)" + at +
                R"(,"status":"failed"},"long_error":{"finished_at":)" + at +
                R"(,"status":"failed"},"long_id":{"finished_at":)" + before +
                R"(,"status":"resolved"},"numbered_id":{"finished_at":)" + before +
                R"(,"status":"resolved"},"short_future":{"finished_at":)" + at +
                R"(,"status":"resolved"},"waiting":{"command":"2d6","status":"pending"}})");

  // The next upkeep finds every job as it leaves it and hands none out for writing.
  {
    // The notes live in a block of their own, so they end before the test rewrites the jobs below.
    const StateWriteNotes notes;
    const std::string kept = compact(jobs);
    prune_dice_jobs(state, now);
    EXPECT_EQ(compact(jobs), kept);
    EXPECT_EQ(notes.on(state), nullptr);
  }

  // Of 300 finished jobs the 256 latest stay; of equal times the larger keys.
  jobs = Json::object();
  for (int i = 0; i < 300; ++i) {
    char key[8];
    // Three digits make the order of the keys as text agree with the order of the numbers.
    std::snprintf(key, sizeof key, "j%03d", i);
    // Jobs 0 to 99 share the time now - 1000. The other 200 lie between now - 299 and now - 100,
    // so all of them are later. That leaves 256 - 200 = 56 places for the first hundred, and j044
    // to j099 take them.
    jobs[key] = Json{{"status", "resolved"}, {"finished_at", now - (i < 100 ? 1000 : i)}};
  }
  prune_dice_jobs(state, now);
  EXPECT_EQ(jobs.size(), 256u);
  // The 100 oldest share one time: the 44 of them with the smallest keys go.
  EXPECT_FALSE(jobs.contains("j000"));
  EXPECT_FALSE(jobs.contains("j043"));
  EXPECT_TRUE(jobs.contains("j044"));
  EXPECT_TRUE(jobs.contains("j299"));
}


// A job the service finds as it was stored, not as a post makes one: its result copies what the
// job holds around members it never reads, a member missing reading as null, and the
// secret_visibility it holds, null or not.
TEST(DiceResultMessage, CopiesWhatItsJobHolds) {
  // The null case shows that the member is copied as it stands and not left out of the message.
  for (const Json& visibility : {Json(), Json("gm")}) {
    // "character_idx" and "owner" resemble members of a message but are not read: both
    // character_id and owner come out as null. The participant comes from "actor".
    Json state = parse(R"({"status":"open","messages":[],"dice_jobs":{"dice_a.1":{
      "aaa":1,"actor":"p1","channel_id":"main","character_idx":"c9","command":"2d6","epoch":3,
      "id":"dice_a.1","owner":"not-read","speaker_name":"アリス","status":"pending","system_id":"DiceBot",
      "zzz":true}}})");
    state["dice_jobs"]["dice_a.1"]["secret_visibility"] = visibility;
    testing::FixedFaces faces({3, 4});
    ASSERT_EQ(run_dice_service(state, t0, faces), 1u);
    ASSERT_EQ(state["messages"].size(), 1u);
    Json message = state["messages"][0];
    EXPECT_EQ(message["id"], state["dice_jobs"]["dice_a.1"]["message_id"]);
    // The id is generated, so it is compared with the job's link first and then removed to let the
    // rest be compared as one text.
    message.erase("id");
    // A missing "secret" becomes false, unlike the other missing members, which read as null. The
    // dice 3 and 4 total 7.
    EXPECT_EQ(compact(message),
              R"({"audience":null,"audience_policy":null,"channel_id":"main","character_id":null,)"
              R"("character_privacy":null,"created_at":)" + std::to_string(t0) +
                  R"(,"dice_job_id":"dice_a.1","dice_result":{"command":"2D6","dice":[3,4],"total":7},)"
                  R"("expression_id":null,"kind":"dice","operation_id":null,"owner":null,"participant_id":"p1",)"
                  R"("portrait_asset_id":null,"secret":false,"secret_visibility":)" + compact(visibility) +
                  R"(,"speaker_name":"アリス","system_id":"DiceBot","text":"(2D6) ＞ 7[3,4] ＞ 7"})");
  }
}

// A job stored as open whose command reads as secret is kept to the game masters: the members
// it held are overwritten, those it lacked are added, and its result copies them; the job's
// own outcome members are written beside what it held.
TEST(DiceResultMessage, KeepsASecretCommandToTheGameMasters) {
  // The first job holds an open audience and a false secret flag, which must be overwritten. The
  // second lacks both, and its "S" stands behind a repeat count, where it must still be
  // recognised.
  const char* const jobs[] = {
      R"({"actor":"p1","audience":{"scope":"all"},"command":"S2d6","secret":false,"status":"pending","system_id":"DiceBot"})",
      R"({"actor":"p1","command":"x2 S2d6","status":"pending","system_id":"DiceBot"})",
  };
  for (const char* stored : jobs) {
    Json state = parse(R"({"status":"open","messages":[],"dice_jobs":{}})");
    state["dice_jobs"]["dice_a.1"] = parse(stored);
    // Two dice for the first job, four for the repeated roll of the second.
    testing::FixedFaces faces({3, 4, 5, 6});
    ASSERT_EQ(run_dice_service(state, t0, faces), 1u) << stored;
    const Json& job = state["dice_jobs"]["dice_a.1"];
    ASSERT_EQ(state["messages"].size(), 1u);
    const Json& message = state["messages"][0];
    // Removing what the job was stored with and must keep leaves the members that the service
    // wrote, so one expected text fits both jobs.
    Json outcome = job;
    for (const char* kept : {"actor", "command", "system_id"}) outcome.erase(kept);
    EXPECT_EQ(compact(outcome), R"({"audience":{"scope":"gm"},"finished_at":)" + std::to_string(t0) +
                                    R"(,"message_id":)" + compact(message["id"]) +
                                    R"(,"secret":true,"secret_visibility":"gm","status":"resolved"})")
        << stored;
    // The message must carry the narrowed audience, not the one the job was stored with.
    EXPECT_EQ(compact(message["audience"]), R"({"scope":"gm"})") << stored;
    EXPECT_EQ(message["secret"], true) << stored;
    EXPECT_EQ(message["secret_visibility"], "gm") << stored;
  }
}

}  // namespace
}  // namespace vornakel::domain
