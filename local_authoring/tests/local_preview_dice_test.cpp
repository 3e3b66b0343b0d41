// Rolls in the local preview with two participants, the author (game master) and the guest (a
// player), each sent the way the window sends them: who sees a secret roll, what a roll that
// fails leaves in the chat, and the reasons it gives.
#include <gtest/gtest.h>

#include <string>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/local_preview.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/clock.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

constexpr std::string_view author = "local-author";

class LocalPreviewDice : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    const std::string world = "/api/worlds/" + open_project_world_id(session_).value();
    const std::string draft = session_.state.active_draft_id;
    ASSERT_TRUE(local_api_request(session_, "POST", world + "/drafts/" + draft + "/preview-session",
                                  Json{{"draft_revision", session_.state.drafts[draft]["draft_revision"]}}, std::nullopt));
    auto joined = join_local_preview_guest(session_, kLocalGuest, "pl", "旅人");
    ASSERT_TRUE(joined) << joined.error().to_string();
  }

  const Json& hosted() { return session_.preview->read_state(); }
  Json command(Json payload) {
    const std::string id = "chat.roll" + std::to_string(++sent_) + "." +
                           std::to_string(support::SystemClock::instance().now_unix_millis());
    return Json{{"operation_id", id}, {"type", "dice.request"}, {"payload", std::move(payload)},
                {"expected_epoch", hosted()["state_epoch"]}};
  }
  // Rolls as `who` and answers the job as the dice service left it.
  Json roll(std::string_view who, Json payload) {
    auto reply = who == author ? local_api_request(session_, "POST", "/api/local-preview/commands", command(std::move(payload)), std::nullopt)
                               : submit_local_preview_guest_command(session_, kLocalGuest, command(std::move(payload)));
    EXPECT_TRUE(reply) << reply.error().to_string();
    if (!reply) return nullptr;
    const std::string id = (*reply)["ack"]["result"]["dice_job"]["id"];
    EXPECT_TRUE(hosted()["dice_jobs"].contains(id));
    Json job = hosted()["dice_jobs"][id];
    job["id"] = id;
    return job;
  }
  // The message with this id in what `who` is shown, or null.
  Json shown_to(std::string_view who, const Json& message_id) {
    auto view = who == author ? local_preview_view(session_, author) : local_preview_guest_state(session_, kLocalGuest);
    EXPECT_TRUE(view) << view.error().to_string();
    if (!view) return nullptr;
    for (const Json& message : (*view)["messages"])
      if (support::json_equal(message["id"], message_id)) return message;
    return nullptr;
  }

  TempFolder temp_;
  ProjectSession session_;
  int sent_ = 0;
};

// The roller's own reading of the command decides secrecy, white space before the S and a
// repeated secret command included; a secret roll is the game master's alone.
TEST_F(LocalPreviewDice, ASecretRollIsShownToTheGameMasterOnly) {
  struct Case {
    std::string_view who;
    std::string command;
    bool secret;
    std::string_view text_starts;
  };
  const Case cases[] = {
      {"local-guest", " S2d6", true, "(2D6) ＞ "},
      {"local-guest", "\u3000S1d100<=50", true, "(1D100<=50) ＞ "},
      {"local-guest", "x2 S1d6", true, "#1\n(1D6) ＞ "},
      {"local-guest", "\tsChoice[扉,窓]", true, "(choice[扉,窓]) ＞ "},
      {author, "\u3000S3B6>=4", true, "(3B6>=4) ＞ "},
      {"local-guest", "3B6>=4", false, "(3B6>=4) ＞ "},
      {"local-guest", "2d6 S", false, "(2D6) ＞ "},
  };
  for (const Case& c : cases) {
    const Json job = roll(c.who, Json{{"text", c.command}});
    ASSERT_EQ(job["status"], "resolved") << c.command << " " << support::to_compact_json(job);
    const Json result = shown_to(author, job["message_id"]);
    ASSERT_TRUE(result.is_object()) << c.command;
    EXPECT_TRUE(result["text"].get<std::string>().starts_with(c.text_starts)) << c.command << " " << result["text"];
    EXPECT_EQ(result["secret"], c.secret) << c.command;
    EXPECT_EQ(shown_to("local-guest", job["message_id"]).is_object(), !c.secret) << c.command;
    if (c.secret) {
      EXPECT_EQ(support::to_compact_json(result["audience"]), R"({"scope":"gm"})") << c.command;
    }
  }
}

// A roll that cannot be rolled ends its job with the reason and tells it, in the chat, to the one
// who rolled; a secret one also to the game master, and to nobody else.
TEST_F(LocalPreviewDice, AFailedRollTellsTheRollerWhy) {
  struct Case {
    std::string_view who;
    Json payload;
    std::string reason;
    bool author_sees, guest_sees;
  };
  const Case cases[] = {
      {"local-guest", Json{{"text", "abc"}}, "ダイスコマンドとして読めない書式です", false, true},
      {"local-guest", Json{{"text", "1d6/0"}}, "0で割ることはできません", false, true},
      {"local-guest", Json{{"text", "1d6>=1d6"}}, "目標値にはダイスを使えません", false, true},
      {"local-guest", Json{{"text", "2d6"}, {"system_id", "Cthulhu"}}, "ダイスの方式「Cthulhu」には対応していません", false, true},
      {"local-guest", Json{{"text", "S1d6/0"}}, "0で割ることはできません", true, true},
      {"local-guest", Json{{"text", "rep0 1d6"}, {"secret", true}}, "繰り返し回数は1以上、100以下としてください", true, true},
      {author, Json{{"text", "101d6"}}, "一度に振れるダイスは1〜100個です", true, false},
  };
  for (const Case& c : cases) {
    const std::string line = support::to_compact_json(c.payload);
    const Json job = roll(c.who, c.payload);
    EXPECT_EQ(job["status"], "failed") << line;
    EXPECT_EQ(job["error"], c.reason) << line;
    const Json told = shown_to(c.who, job["message_id"]);
    ASSERT_TRUE(told.is_object()) << line;
    EXPECT_EQ(told["kind"], "dice_failure") << line;
    EXPECT_EQ(told["text"], c.reason) << line;
    EXPECT_EQ(told["dice_job_id"], job["id"]) << line;
    EXPECT_EQ(shown_to(author, job["message_id"]).is_object(), c.author_sees) << line;
    EXPECT_EQ(shown_to("local-guest", job["message_id"]).is_object(), c.guest_sees) << line;
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
