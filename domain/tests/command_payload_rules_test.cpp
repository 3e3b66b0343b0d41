// The rules' own answers to payloads that the protocol's record reading judges otherwise: a
// required field left out that the rule defaults, null where the rule tells it from absence, a
// kind the rule refuses with its own code. Each runs the whole road (admitted, then routed).
#include <gtest/gtest.h>

#include "chat_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class CommandPayloadRulesTest : public testing::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    auto group = route(gm, "voice.channel.create", Json{{"name", "卓"}, {"participant_ids", Json::array()}});
    ASSERT_TRUE(group.has_value()) << group.error().message;
    voice_group = *support::json_string((*group)["channel_id"]);
    auto made = route(gm, "handout.create", Json::object());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    handout = *support::json_string((*made)["handout_id"]);
  }
  DomainResult<Json> route(const std::string& who, std::string_view type, const Json& payload) {
    return testing::route_command(state, record(who), type, payload, "op", t0);
  }
  std::string voice_group, handout;
};

TEST_F(CommandPayloadRulesTest, RefusalsKeepTheRulesCodesAndOrder) {
  const DomainError bad_name{"invalid_value", "通話グループ名は制御文字を含まない1〜80文字で指定してください"};
  const DomainError bad_members{"invalid_participants", "通話グループの参加者は64人以内で指定してください"};
  struct Case {
    const char* name;
    std::string who;
    const char* type;
    const char* payload;
    DomainError error;
  };
  const std::vector<Case> cases = {
      {"group name left out", gm, "voice.channel.create", R"({"participant_ids": []})", bad_name},
      {"group members left out", gm, "voice.channel.create", R"({"name": "x"})", bad_members},
      {"player before payload", player, "voice.channel.create", R"({})", {"not_authorized", "GM権限が必要です"}},
      {"group id of another kind", gm, "voice.channel.close", R"({"channel_id": 5})",
       {"invalid_command", "channel_idが必要です"}},
      {"capabilities before the id", gm, "participant.update", R"({"capabilities": [], "participant_id": 5})",
       {"invalid_command", "追加権限は指定できません。役割から決まります"}},
      {"role null", gm, "member.set_role", R"({"participant_id": "@player", "role": null})",
       {"invalid_role", "不正な役割です"}},
      {"role unknown", gm, "member.set_role", R"({"participant_id": "@player", "role": "boss"})",
       {"invalid_role", "不正な役割です"}},
      {"block without a flag", gm, "participant.block", R"({"participant_id": "@player"})",
       {"invalid_value", "ブロックはtrue/falseで指定してください"}},
      {"self before the flag", gm, "participant.block", R"({"participant_id": "@gm", "blocked": "x"})",
       {"not_authorized", "自分自身はブロックできません"}},
      {"unknown target before the flag", gm, "participant.block", R"({"participant_id": "nobody"})",
       {"not_found", "参加者がありません"}},
      {"handout id left out", gm, "handout.update", R"({"changes": {}})", {"invalid_command", "handout_idが必要です"}},
      {"handout unknown", gm, "handout.publish", R"({"handout_id": "handout_none"})",
       {"not_found", "資料がありません"}},
      {"status value null", player, "character.status", R"({"character_id": "c1", "status_id": "hp", "value": null})",
       {"invalid_value", "数値を指定してください"}},
      {"status mode unknown", player, "character.status",
       R"({"character_id": "c1", "status_id": "hp", "value": 1, "mode": "bogus"})",
       {"invalid_mode", "不正な数値操作です"}},
      {"status character unknown before value", player, "character.status", R"({"character_id": "nobody"})",
       {"not_found", "キャラクターがありません"}},
      {"spectator before payload", spectator, "character.status", R"({})",
       {"not_authorized", "観戦者は状態変更できません"}},
      {"character id null", player, "character.delete", R"({"character_id": null})",
       {"invalid_command", "character_idが必要です"}},
      {"changes left out", player, "character.update", R"({"character_id": "c1"})",
       {"invalid_command", "changesが必要です"}},
      {"change of the id", player, "character.update", R"({"character_id": "c1", "changes": {"id": "c9"}})",
       {"invalid_field", "変更できない項目です"}},
      {"item id before the type", player, "item.polish", R"({})", {"invalid_command", "object_idが必要です"}},
      {"item type unknown", player, "item.polish", R"({"object_id": "object.ball"})",
       {"unknown_command", "未対応のアイテム操作です"}},
      {"item id empty", player, "item.retrieve", R"({"object_id": "", "position": [0, 0, 0]})",
       {"invalid_command", "object_idが必要です"}},
  };
  for (const Case& c : cases) {
    std::string text = c.payload;
    for (const auto& [word, id] : {std::pair{"@player", player}, std::pair{"@gm", gm}})
      if (auto at = text.find(word); at != std::string::npos) text.replace(at, std::string_view(word).size(), id);
    const std::string before = dump(state);
    auto result = route(c.who, c.type, parse(text));
    ASSERT_FALSE(result.has_value()) << c.name << " gave " << compact(*result);
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }
}

TEST_F(CommandPayloadRulesTest, AcceptedPayloadsKeepWhatTheRulesStore) {
  // Keys the rule does not read are ignored, even where the record refuses them.
  auto renamed = route(player, "participant.update",
                       Json{{"participant_id", player}, {"display_name", "新しい名前"}, {"colour", "red"}});
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  EXPECT_EQ(state["participants"][player]["display_name"], "新しい名前");

  // A title of another kind takes the default; the asset list is stored as sent.
  auto made = route(gm, "handout.create", parse(R"({"title": 5, "asset_ids": [1, "a"]})"));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const Json& stored = state["handouts"][*support::json_string((*made)["handout_id"])];
  EXPECT_EQ(stored["title"], "新しい資料");
  EXPECT_EQ(compact(stored["asset_ids"]), R"([1,"a"])");

  // An update without changes still counts a revision.
  ASSERT_TRUE(route(gm, "handout.update", Json{{"handout_id", handout}}).has_value());
  EXPECT_EQ(state["entity_revisions"]["handout:" + handout], 1);

  // A group renamed keeps its members; null members are refused, not read as "unchanged".
  ASSERT_TRUE(route(gm, "voice.channel.update", Json{{"channel_id", voice_group}, {"name", "新卓"}}).has_value());
  EXPECT_EQ(state["voice_channels"][voice_group]["name"], "新卓");
  auto nulled = route(gm, "voice.channel.update", Json{{"channel_id", voice_group}, {"name", nullptr}});
  ASSERT_FALSE(nulled.has_value());
  EXPECT_EQ(nulled.error().code, "invalid_value");
}

}  // namespace
}  // namespace vornakel::domain
