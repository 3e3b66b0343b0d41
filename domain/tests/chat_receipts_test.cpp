#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/admission/admission.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::envelope;
using testing::parse;
using testing::t0;

constexpr std::int64_t window = 900000;

class ChatReceiptsTest : public testing::ChatFixture {
 protected:
  DomainResult<Json> admit(std::string_view identity, const Json& op, std::int64_t now = t0) {
    return admit_session_operation_with_areas(state, identity, op, now, false, random);
  }
  Json send(std::int64_t stamp, std::string_view text) {
    return envelope("chat.c." + std::to_string(stamp), "chat.send", Json{{"text", text}}, state);
  }
  void fill_receipts(std::size_t live, std::size_t stale) {
    for (std::size_t i = 0; i < live + stale; ++i) {
      const std::int64_t stamp = i < live ? t0 - 10 : t0 - window;
      state["operations"][gm + ":chat.fill" + std::to_string(i) + "." + std::to_string(stamp)] =
          Json{{"ack", Json::object()}, {"chat_digest", "d"}};
    }
  }
};

TEST_F(ChatReceiptsTest, WindowBoundaries) {
  const DomainError expired{"operation_expired",
                            "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"};
  EXPECT_EQ(admit("player-1", send(t0 - window, "a")).error(), expired);
  EXPECT_TRUE(admit("player-1", send(t0 - window + 1, "a")).has_value());
  EXPECT_TRUE(admit("player-1", send(t0 + 120000, "b")).has_value());
  // A pass that dropped receipts moves the threshold, and it never goes back.
  state["chat_receipts_expired_through"] = t0 - 10;
  EXPECT_EQ(admit("player-1", send(t0 - 10, "c")).error(), expired);
  EXPECT_TRUE(admit("player-1", send(t0 - 9, "c")).has_value());
  for (const char* id : {"chat.c.12x", "chat..5", "chat.c.", "chat.c.99999999999999999999"})
    EXPECT_EQ(find_chat_receipt(state, send(t0, "d"), id, t0).error(), expired) << id;

  // Channel commands are not chat operations: a chat id is refused, any other id gets the generic
  // receipt and no quota applies.
  EXPECT_EQ(admit("local-author", envelope("chat.c." + std::to_string(t0), "channel.create",
                                           Json{{"name", "卓"}}, state))
                .error(),
            (DomainError{"invalid_command", "この操作IDはチャット用です。"}));
  fill_receipts(1024, 0);
  auto created = admit("local-author", envelope("op-channel", "channel.create", Json{{"name", "卓"}}, state));
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_TRUE(state["operations"][gm + ":op-channel"].contains("command"));
  EXPECT_FALSE(state["operations"][gm + ":op-channel"].contains("chat_digest"));
}

TEST_F(ChatReceiptsTest, RetriesGetTheStoredReceipt) {
  const Json op = send(t0, "一度だけ");
  auto first = admit("player-1", op);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const std::string message_id = state["messages"].back()["id"].get<std::string>();
  EXPECT_EQ(compact(*first), R"({"operation_id":"chat.c.)" + std::to_string(t0) + R"(","operation_revision":1,)"
                             R"("result":{"message_id":")" + message_id + R"("},"state_epoch":)" +
                                 compact(state["state_epoch"]) + "}");
  const Json& entry = state["operations"][player + ":chat.c." + std::to_string(t0)];
  EXPECT_EQ(entry["chat_digest"].get<std::string>().size(), 64u);
  EXPECT_TRUE(support::json_equal(entry["ack"], *first));

  auto again = admit("player-1", op, t0 + 1000);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(support::json_equal(*again, *first));
  EXPECT_EQ(state["messages"].size(), 1u);
  const std::string before = dump(state);
  EXPECT_EQ(admit("player-1", send(t0, "別の本文")).error(),
            (DomainError{"operation_mismatch", "同じ操作IDで内容を変更できません"}));
  EXPECT_EQ(dump(state), before);
}

TEST_F(ChatReceiptsTest, QuotaCountsLiveReceiptsOnly) {
  fill_receipts(1023, 5);
  ASSERT_TRUE(admit("player-1", send(t0, "1024番目")).has_value());
  const DomainError full{"quota_exceeded", "チャット操作が集中しています。少し待ってから操作してください。"};
  // The admitted operation dropped the stale ones; 1024 live receipts now.
  EXPECT_EQ(check_chat_receipt_quota(state, t0), DomainResult<void>(std::unexpected(full)));
  EXPECT_EQ(admit("player-1", send(t0 + 1, "満杯")).error(), full);
}

TEST_F(ChatReceiptsTest, ExpiryRepairsCountersFirst) {
  Json& operations = state["operations"];
  operations[player + ":chat.a." + std::to_string(t0 - window)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  operations[player + ":chat.b." + std::to_string(t0 - window - 5)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  operations[player + ":op-generic"] = Json{{"ack", 1}, {"command", Json{{"type", "participant.ready"}}}};
  operations[player + ":op-old-chat"] = Json{{"ack", 1}, {"command", Json{{"type", "chat.send"}}}};
  operations[gm + ":chat.c." + std::to_string(t0)] = Json{{"ack", 1}, {"chat_digest", "d"}};
  operations["no-colon"] = Json{{"ack", 1}};
  state["participant_operation_revisions"] = Json{{gm, 7}};

  EXPECT_TRUE(expire_chat_receipts(state, t0));
  EXPECT_EQ(compact(state["participant_operation_revisions"]), R"({")" + gm + R"(":7,")" + player + R"(":4})");
  EXPECT_EQ(operations.size(), 3u);
  EXPECT_TRUE(operations.contains(player + ":op-generic"));
  EXPECT_EQ(compact(state["chat_receipts_expired_through"]), std::to_string(t0 - window));
  // Nothing stale: nothing written, the marker kept.
  const std::string before = dump(state);
  EXPECT_FALSE(expire_chat_receipts(state, t0 - 100));
  EXPECT_EQ(dump(state), before);

  auto next = admit("player-1", send(t0, "次"));
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(compact((*next)["operation_revision"]), "5");
}

TEST_F(ChatReceiptsTest, ReceiptResults) {
  const std::string long_id(65, 'm');
  struct Case {
    const char* result;
    const char* receipt;  // empty: refused
  };
  const std::vector<Case> cases = {
      {R"({"message_id":"message_1","dice_job":{"id":"dice_1"}})", R"({"message_id":"message_1"})"},
      {R"({"dice_job":{"id":"dice_1.5","status":"pending"}})", R"({"dice_job":{"id":"dice_1.5"}})"},
      {R"({"expression_only":true})", R"({"expression_only":true})"},
      {R"({"value":7.5,"character_id":"c1","status_id":"hp","changed":true})",
       R"({"character_id":"c1","status_id":"hp","value":7.5})"},
      {R"({"scene_entry":true,"changed":false,"participant_ids":["p"],"scene_id":"s"})",
       R"({"changed":false,"scene_entry":true,"scene_id":"s"})"},
      {R"({"scene_entry":true,"changed":false,"participant_ids":[]})",
       R"({"changed":false,"participant_ids":[],"scene_entry":true})"},
      {R"({"message_ids":["a:b","c-d"]})", R"({"message_ids":["a:b","c-d"]})"},
      {R"({"scene_entry":true,"changed":"yes"})", ""},
      {R"({"message_id":"a/b"})", ""},
      {R"({"message_id":""})", ""},
      {R"({"expression_only":false})", ""},
      {R"({"channel_id":"channel_1"})", ""},
  };
  for (const Case& c : cases) {
    const Json ack{{"operation_revision", 2}, {"state_epoch", 1}, {"result", parse(c.result)}};
    auto receipt = build_chat_receipt(ack, "chat.c.1");
    if (*c.receipt == '\0') {
      EXPECT_EQ(receipt.error(), (DomainError{"invalid_command", "チャット操作の結果が不正です。"})) << c.result;
      continue;
    }
    ASSERT_TRUE(receipt.has_value()) << c.result;
    EXPECT_EQ(compact((*receipt)["result"]), c.receipt) << c.result;
    EXPECT_EQ(compact(*receipt), R"({"operation_id":"chat.c.1","operation_revision":2,"result":)" +
                                     std::string(c.receipt) + R"(,"state_epoch":1})");
  }
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 2}, {"state_epoch", -1},
                                       {"result", Json{{"expression_only", true}}}},
                                  "x"));
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 1}, {"state_epoch", 1},
                                       {"result", Json{{"message_id", long_id}}}},
                                  "x"));
  Json many = Json::array();
  for (int i = 0; i < 129; ++i) many.push_back("m");
  EXPECT_FALSE(build_chat_receipt(Json{{"operation_revision", 1}, {"state_epoch", 1},
                                       {"result", Json{{"message_ids", many}}}},
                                  "x"));
}

}  // namespace
}  // namespace vornakel::domain
