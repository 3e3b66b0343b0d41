// Chat commands admitted the way a running session admits them, with the session's own hook: who
// sees a revealed dice result, and a scene line refused to those who may not switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/admission/admission.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::envelope;
using testing::t0;

class ChatAdmissionTest : public testing::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    ASSERT_TRUE(join_session_participant(state, "player-2", "相手", "pl", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-3", "第三者", "pl", random).has_value());
    recipient = testing::participant_id_of(state, "player-2");
  }

  DomainResult<Json> admit(std::string_view identity, const Json& op, std::int64_t now = t0) {
    return admit_session_operation_with_areas(state, identity, op, now, false, random);
  }
  Json chat_op(std::string_view type, Json payload, std::int64_t stamp = t0) {
    return envelope("chat.op" + std::to_string(++sent) + "." + std::to_string(stamp), type, std::move(payload), state);
  }

  // A secret result the dice service posted for player-1 alone, not bound to its channel.
  std::string post_own_result() {
    const std::string id = "message_roll" + std::to_string(state["messages"].size());
    state["messages"].push_back(Json{{"id", id}, {"kind", "dice"}, {"owner", "player-1"}, {"participant_id", player},
                                     {"channel_id", "main"}, {"audience", Json{{"scope", "owner"}}}, {"secret", true},
                                     {"text", "2d6 → 7"}, {"created_at", t0}});
    return id;
  }

  // Who of the session's identities is shown the message in their view.
  std::vector<std::string> readers(const std::string& message_id) {
    std::vector<std::string> out;
    for (const char* identity : {"player-1", "player-2", "player-3", "watcher-1"}) {
      auto view = project_session_for_participant(state, identity);
      EXPECT_TRUE(view.has_value()) << identity;
      if (!view) continue;
      for (const Json& message : (*view)["messages"])
        if (message["id"] == message_id) out.push_back(identity);
    }
    return out;
  }

  std::string recipient;
  int sent = 0;
};

TEST_F(ChatAdmissionTest, ExplicitRevealShowsTheResultToWhomItNames) {
  const std::string roll = post_own_result();
  EXPECT_EQ(readers(roll), (std::vector<std::string>{"player-1"}));

  // Revealed to one other player: the revealer is added to the list, nobody else reads it.
  const Json op = chat_op("dice.reveal", Json{{"message_id", roll},
                                              {"audience", Json{{"scope", "participants"},
                                                                {"participant_ids", Json::array({recipient})}}}});
  auto revealed = admit("player-1", op, t0 + 5);
  ASSERT_TRUE(revealed.has_value()) << revealed.error().message;
  EXPECT_EQ(compact((*revealed)["result"]), R"({"message_id":")" + roll + "\"}");
  const Json& message = state["messages"].back();
  const std::string listed = R"({"participant_ids":[")" + recipient + R"(",")" + player + R"("],"scope":"participants"})";
  EXPECT_EQ(compact(message["audience"]), listed);
  EXPECT_EQ(message["revealed_at"], t0 + 5);
  EXPECT_EQ(message["secret"], true);
  EXPECT_EQ(compact(state["audit"].back()["data"]), R"({"audience":)" + listed + R"(,"message_id":")" + roll + "\"}");
  EXPECT_EQ(readers(roll), (std::vector<std::string>{"player-1", "player-2"}));

  // The same operation id with another audience is another request, never the stored answer.
  Json widened = op;
  widened["payload"]["audience"] = Json{{"scope", "all"}};
  const std::string before = dump(state);
  EXPECT_EQ(admit("player-1", widened, t0 + 6).error(),
            (DomainError{"operation_mismatch", "同じ操作IDで内容を変更できません"}));
  // An audience the protocol does not know is refused, not read as everyone.
  EXPECT_EQ(admit("player-1", chat_op("dice.reveal", Json{{"message_id", roll}, {"audience", Json{{"scope", "table"}}}}))
                .error(),
            (DomainError{"invalid_command", "チャット操作の形式が不正です。"}));
  // Only the author reveals such a result.
  EXPECT_EQ(admit("player-2", chat_op("dice.reveal", Json{{"message_id", roll}})).error(),
            (DomainError{"not_authorized", "投稿者本人だけが明示公開できます"}));
  EXPECT_EQ(dump(state), before);
}

TEST_F(ChatAdmissionTest, RevealAudiencesAsNormalised) {
  struct Case {
    const char* name;
    Json audience;  // null: none given
    std::vector<std::string> readers;
  };
  const Case cases[] = {
      {"none given", nullptr, {"player-1", "player-2", "player-3", "watcher-1"}},
      {"the revealer already listed", Json{{"scope", "participants"}, {"participant_ids", Json::array({player})}},
       {"player-1"}},
      {"everyone but one", Json{{"scope", "everyone_except"}, {"participant_ids", Json::array({spectator})}},
       {"player-1", "player-2", "player-3"}},
  };
  for (const Case& c : cases) {
    const std::string roll = post_own_result();
    Json payload{{"message_id", roll}};
    if (!c.audience.is_null()) payload["audience"] = c.audience;
    auto revealed = admit("player-1", chat_op("dice.reveal", payload));
    ASSERT_TRUE(revealed.has_value()) << c.name << ": " << revealed.error().message;
    EXPECT_EQ(readers(roll), c.readers) << c.name;
  }
  EXPECT_EQ(compact(state["messages"][0]["audience"]), R"({"include_gm":false,"scope":"all"})");
  EXPECT_EQ(compact(state["messages"][1]["audience"]), R"({"participant_ids":[")" + player + R"("],"scope":"participants"})");
  EXPECT_EQ(state["messages"][2]["audience"]["scope"], "participants");
}

TEST_F(ChatAdmissionTest, SceneLineNeedsAGameMaster) {
  for (const char* identity : {"player-1", "watcher-1"}) {
    const std::string before = dump(state);
    EXPECT_EQ(admit(identity, chat_op("chat.send", Json{{"text", "/scene scene.start"}})).error(),
              (DomainError{"not_authorized", "GM権限が必要です"}))
        << identity;
    EXPECT_EQ(dump(state), before) << identity;
  }
}

}  // namespace
}  // namespace vornakel::domain
