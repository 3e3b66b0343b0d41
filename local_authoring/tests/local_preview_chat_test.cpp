// Chat lines in the local preview, sent the way the window sends them: every kind of line through
// the preview's commands route, its admission and its receipts.
#include <gtest/gtest.h>

#include <string>

#include "domain/browser_host/physics_objects.hpp"
#include "domain/session/state_rollback.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/clock.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

// Every work on a session state in these tests checks that what it left in place changed only
// where its writers gave notice, and that a refusal puts back the state it found.
const bool checking_notices = (domain::StateRollback::check_notices(true), true);
// And every physics set a preview's host works out from a kept scene is the one built afresh.
const bool checking_kept_sets = (domain::check_kept_physics_sets(true), true);

std::string shown(const Result<Json, CodeMessageError>& reply) {
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

class LocalPreviewChat : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    world_ = "/api/worlds/" + open_project_world_id(session_).value();
    draft_ = session_.state.active_draft_id;
    // A second scene to switch to.
    Json document = session_.state.drafts[draft_]["document"];
    Json tower = document["scene_presets"]["scene.start"];
    tower["id"] = "scene.tower";
    tower["title"] = "塔";
    tower.erase("spawn_object_id");
    document["scene_presets"]["scene.tower"] = tower;
    ok("POST", world_ + "/drafts/" + draft_ + "/save",
       Json{{"operation_id", "s1"}, {"mode", "update"}, {"expected_draft_revision", revision()}, {"document", document}});
    ok("POST", world_ + "/drafts/" + draft_ + "/preview-session", Json{{"draft_revision", revision()}});
    ASSERT_TRUE(session_.preview.has_value());
  }

  Json revision() { return session_.state.drafts[draft_]["draft_revision"]; }
  const Json& hosted() { return session_.preview->read_state(); }
  Result<Json, CodeMessageError> request(std::string_view method, const std::string& path, const Json& body = nullptr) {
    return local_api_request(session_, method, path, body, std::nullopt);
  }
  Json ok(std::string_view method, const std::string& path, const Json& body = nullptr) {
    auto reply = request(method, path, body);
    EXPECT_TRUE(reply) << method << " " << path << ": " << reply.error().to_string();
    return reply ? *reply : Json();
  }
  // A chat operation id carries the time it was sent; the counter keeps the ids apart.
  std::string chat_id() {
    return "chat.line" + std::to_string(++sent_) + "." +
           std::to_string(support::SystemClock::instance().now_unix_millis());
  }
  Json command(const std::string& id, std::string_view type, Json payload) {
    return Json{{"operation_id", id}, {"type", type}, {"payload", std::move(payload)},
                {"expected_epoch", hosted()["state_epoch"]}};
  }
  Result<Json, CodeMessageError> send(std::string_view type, Json payload) {
    return request("POST", "/api/local-preview/commands", command(chat_id(), type, std::move(payload)));
  }

  TempFolder temp_;
  ProjectSession session_;
  std::string world_;
  std::string draft_;
  int sent_ = 0;
};

// The text road answers the view with the host's kept objects text: the same bytes as writing the
// view the value road answers, as the scene switches and back.
TEST_F(LocalPreviewChat, TheViewAnsweredAsTextIsTheTextOfItsValue) {
  for (const char* line : {"こんにちは", "/scene scene.tower", "/scene scene.start"}) {
    for (int round = 0; round < 2; ++round) {
      auto text = local_api_request_text(session_, "GET", "/api/local-preview", nullptr, std::nullopt);
      ASSERT_TRUE(text) << text.error().to_string();
      EXPECT_EQ(*text, support::to_compact_json(ok("GET", "/api/local-preview"))) << line;
      EXPECT_TRUE(ok("GET", "/api/local-preview")["objects"].contains("object.root")) << line;
    }
    auto sent = local_api_request_text(session_, "POST", "/api/local-preview/commands",
                                       command(chat_id(), "chat.send", Json{{"text", line}}), std::nullopt);
    ASSERT_TRUE(sent) << sent.error().to_string();
    auto parsed = support::parse_json_text(*sent);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(support::to_compact_json((*parsed)["state"]), support::to_compact_json(ok("GET", "/api/local-preview")))
        << line;
  }
}

TEST_F(LocalPreviewChat, SceneCommandSwitchesTheSceneAndItsRetryGetsTheReceipt) {
  ASSERT_EQ(hosted()["active_scene_id"], "scene.start");
  const Json op = command(chat_id(), "chat.send", Json{{"text", "/scene scene.tower"}});
  const Json reply = ok("POST", "/api/local-preview/commands", op);
  EXPECT_EQ(support::to_compact_json(reply["ack"]["result"]),
            R"({"changed":true,"scene_entry":true,"scene_id":"scene.tower"})");
  EXPECT_EQ(hosted()["active_scene_id"], "scene.tower");
  EXPECT_EQ(hosted()["participants"].begin().value()["scene_id"], "scene.tower");
  EXPECT_TRUE(hosted()["messages"].empty());

  // The same operation again answers from its receipt without switching again.
  const Json state = hosted();
  EXPECT_EQ(ok("POST", "/api/local-preview/commands", op)["ack"], reply["ack"]);
  EXPECT_EQ(hosted(), state);

  // Asking for the scene already shown changes nothing and says so.
  EXPECT_EQ(support::to_compact_json((*send("chat.send", Json{{"text", "/scene scene.tower"}}))["ack"]["result"]),
            R"({"changed":false,"scene_entry":false,"scene_id":"scene.tower"})");
}

TEST_F(LocalPreviewChat, EveryKindOfLine) {
  const Json made = ok("POST", "/api/local-preview/commands",
                       command("op-character", "character.create",
                               Json{{"name", "アリス"}, {"statuses", Json::array({Json{{"id", "hp"}, {"name", "HP"},
                                                                                       {"value", 10}}})}}));
  const std::string character = made["ack"]["result"]["character_id"];

  // Lines that are carried out, and what their receipt holds.
  struct Accepted {
    const char* name;
    const char* type;
    Json payload;
    const char* result_key;
  };
  const Accepted accepted[] = {
      {"plain text", "chat.send", Json{{"text", "こんにちは"}}, "message_id"},
      {"labelled text", "chat.send", Json{{"text", "扉を開ける"}, {"label", "door"}}, "message_id"},
      {"text as a character", "chat.send", Json{{"text", "やあ"}, {"character_id", character}}, "message_id"},
      {"status line", "chat.send", Json{{"text", ":HP+5"}, {"character_id", character}}, "value"},
      {"dice request", "dice.request", Json{{"text", "2d6"}}, "dice_job"},
      {"dice kind", "chat.send", Json{{"text", "1d100"}, {"kind", "dice"}}, "dice_job"},
      {"secret roll", "dice.request", Json{{"text", "S2d6"}}, "dice_job"},
      {"secret flag roll", "dice.request", Json{{"text", "1d6"}, {"secret", true}}, "dice_job"},
      {"sealed post", "chat.send", Json{{"text", "s: 伏せ札"}}, "message_id"},
      {"blank line", "chat.send", Json{{"text", "   "}}, "expression_only"},
  };
  for (const Accepted& c : accepted) {
    auto reply = send(c.type, c.payload);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().to_string();
    EXPECT_TRUE((*reply)["ack"]["result"].contains(c.result_key)) << c.name << " " << shown(reply);
  }
  // The four rolls are answered at once by the dice service, between the status line and the
  // sealed post.
  const Json& messages = hosted()["messages"];
  ASSERT_EQ(messages.size(), 9u) << support::to_compact_json(messages);
  EXPECT_EQ(messages[0]["text"], "こんにちは");
  EXPECT_EQ(messages[2]["speaker_name"], "アリス");
  EXPECT_EQ(messages[3]["kind"], "system");
  EXPECT_EQ(messages[3]["text"], "HP 10 → 15（+5）");
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(messages[i]["kind"], "dice") << i;
  EXPECT_EQ(messages[8]["visibility"], "sealed");
  EXPECT_EQ(messages[8]["text"], "伏せ札");
  EXPECT_EQ(hosted()["characters"][character]["statuses"][0]["value"], 15);
  // Every roll is resolved; the secret ones are shown to the game masters only.
  for (const auto& [id, job] : hosted()["dice_jobs"].items()) EXPECT_EQ(job.value("status", ""), "resolved") << id;
  std::size_t secret_rolls = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    if (messages[i].value("secret", false)) {
      ++secret_rolls;
      EXPECT_EQ(support::to_compact_json(messages[i]["audience"]), R"({"scope":"gm"})") << i;
    }
  }
  EXPECT_EQ(secret_rolls, 2u);

  // Lines that are refused answer their code and message and leave the session as it was.
  struct Refused {
    const char* type;
    Json payload;
    std::string error;
  };
  const Refused refused[] = {
      {"chat.send", Json{{"text", "/scene"}}, "unknown_command: 未対応のチャットコマンドです"},
      {"chat.send", Json{{"text", "/roll 2d6"}}, "unknown_command: 未対応のチャットコマンドです"},
      {"chat.send", Json{{"text", "/scene scene.none"}}, "not_found: シーンがありません"},
      {"chat.send", Json{{"text", ":HP+"}, {"character_id", character}},
       "invalid_command: ステータス操作の書式が不正です"},
      {"chat.send", Json{{"text", ":HP.max+1"}, {"character_id", character}}, "invalid_command: 最大値は代入してください"},
      {"dice.request", Json{{"text", "s: /scene scene.start"}}, "secret_command: 操作コマンドは秘密投稿にできません"},
      {"chat.send", Json{{"text", "s: :HP+1"}}, "secret_command: 操作コマンドは秘密投稿にできません"},
      {"chat.send", Json{{"text", "x"}, {"channel_id", "nowhere"}}, "not_found: 送信先チャンネルがありません"},
  };
  for (const Refused& c : refused) {
    const Json before = hosted();
    EXPECT_EQ(shown(send(c.type, c.payload)), c.error) << support::to_compact_json(c.payload);
    EXPECT_EQ(hosted(), before) << support::to_compact_json(c.payload);
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
