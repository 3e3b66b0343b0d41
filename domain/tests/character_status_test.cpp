/*
 * Exercises changes to a character's status at three depths: the bare numeric operation, the
 * change request with its permission checks, log message and audit record, and a chat line such as
 * ":HP-3" that ends in the same change. The fixture's base class supplies the session and the
 * character "c1", whose hp starts at 10. Requests edit the shared state in place, so later
 * expectations in a test build on the earlier steps. Refusals must leave that state untouched,
 * which is checked by comparing dumps.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/characters/numeric_status.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/chat/chat_receipts.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class CharacterStatusTest : public testing::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    Json& c1 = state["characters"]["c1"];
    // With hp at 10 and these bounds, adding -11 would give -1 and is refused, while adding -4
    // gives 6 and passes.
    c1["statuses"][0]["constraints"] = Json{{"min", 0}, {"max", 12}};
    // Another player may add to a public status on this list. "ratio" is public too but not listed
    // here, so the same request on it is refused.
    c1["hud_status_ids"] = Json::array({"hp"});
  }
  DomainResult<Json> change(const std::string& who, Json request) {
    // The request is a copy, so adding the character id leaves the caller's table entry as it was.
    request["character_id"] = "c1";
    return change_character_status(state, record(who), request, t0, random);
  }
  Json& hp() { return state["characters"]["c1"]["statuses"][0]; }
};

TEST_F(CharacterStatusTest, NumericOperations) {
  using R = NumericStatusRefusal;
  struct Case {
    std::optional<double> value;
    std::optional<std::string_view> mode;
    std::optional<double> current, min, max;
    std::variant<NumericStatusChange, R> expected;
  };
  // The columns are value, mode, current, min and max. A missing mode sets (5 over 1 gives 5, not
  // 6) and a missing current adds as zero. Bounds are inclusive: setting 10 under a maximum of 10
  // passes, while 1 + 10 = 11 does not. Mode "max" skips the bounds, so -5 passes a minimum of 0.
  // Mode names are case-sensitive, and a missing value is reported before a bad mode.
  const std::vector<Case> cases = {
      {5, std::nullopt, 1, 0, 10, NumericStatusChange{5, false}},
      {3, "add", std::nullopt, std::nullopt, std::nullopt, NumericStatusChange{3, false}},
      {1, "add", 10, std::nullopt, 10, R::out_of_range},
      {10, "set", 1, std::nullopt, 10, NumericStatusChange{10, false}},
      {-5, "max", 1, 0, std::nullopt, NumericStatusChange{-5, true}},
      {1e308, "add", 1e308, std::nullopt, std::nullopt, R::overflow},
      {1, "sub", 1, std::nullopt, std::nullopt, R::invalid_mode},
      {1, "SET", 1, std::nullopt, std::nullopt, R::invalid_mode},
      {std::nullopt, "sub", 1, std::nullopt, std::nullopt, R::invalid_value},
      {std::numeric_limits<double>::infinity(), "set", 1, std::nullopt, std::nullopt, R::invalid_value},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto result = apply_numeric_status_op(c.value, c.mode, c.current, c.min, c.max);
    if (const auto* change = std::get_if<NumericStatusChange>(&c.expected)) {
      // Stops here on a refusal, since the next lines read through the result.
      ASSERT_TRUE(result.has_value()) << i;
      EXPECT_EQ(result->number, change->number) << i;
      EXPECT_EQ(result->is_max, change->is_max) << i;
    } else {
      ASSERT_FALSE(result.has_value()) << i;
      EXPECT_EQ(result.error(), std::get<R>(c.expected)) << i;
    }
  }
}

TEST_F(CharacterStatusTest, WhoMayChangeWhat) {
  ASSERT_TRUE(join_session_participant(state, "player-2", "二人目", "pl", random).has_value());
  // The id is generated on joining, so it has to be looked up afterwards.
  const std::string other = testing::participant_id_of(state, "player-2");
  const DomainError forbidden{"not_authorized", "このキャラクターを操作できません"};
  struct Case {
    const char* name;
    std::string who;
    Json request;
    DomainError error;
  };
  // The order of checks shows in the two "ADD" rows: the owner learns that the mode is invalid,
  // while the other player is turned away before the mode is judged. The other player must also
  // name the status by its id; "HP" is refused to them although the owner may use it.
  const std::vector<Case> cases = {
      {"spectator", spectator, Json{{"status_id", "hp"}, {"value", 1}}, {"not_authorized", "観戦者は状態変更できません"}},
      {"no status", player, Json{{"value", 1}}, {"invalid_command", "status_idが必要です"}},
      {"unknown status", player, Json{{"status_id", "mp"}, {"value", 1}}, {"not_found", "ステータスがありません"}},
      {"text value", player, Json{{"status_id", "hp"}, {"value", "3"}}, {"invalid_value", "数値を指定してください"}},
      {"below the bound", player, Json{{"status_id", "hp"}, {"value", -11}, {"mode", "add"}},
       {"value_range", "設定された値域を超えています"}},
      {"owner with ADD", player, Json{{"status_id", "hp"}, {"value", 1}, {"mode", "ADD"}},
       {"invalid_mode", "不正な数値操作です"}},
      {"other with ADD", other, Json{{"status_id", "hp"}, {"value", 1}, {"mode", "ADD"}}, forbidden},
      {"other sets", other, Json{{"status_id", "hp"}, {"value", 1}, {"mode", "set"}}, forbidden},
      {"other by name", other, Json{{"status_id", "HP"}, {"value", 1}, {"mode", "add"}}, forbidden},
      {"other on a private status", other, Json{{"status_id", "san"}, {"value", 1}, {"mode", "add"}}, forbidden},
      {"other off the HUD", other, Json{{"status_id", "ratio"}, {"value", 1}, {"mode", "add"}}, forbidden},
  };
  for (const Case& c : cases) {
    const std::string before = dump(state);
    auto result = change(c.who, c.request);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }
  // The one form open to another player: 10 - 4 = 6, returned as 6.0 because the new value is a
  // double.
  auto added = change(other, Json{{"status_id", "hp"}, {"value", -4}, {"mode", "add"}});
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_EQ(compact(*added), R"({"character_id":"c1","status_id":"hp","value":6.0})");
  state["characters"]["c1"]["listed"] = false;
  // Adding 1 to 6 would stay within 0 to 12, so this refusal comes from the character being
  // unlisted and not from the range.
  EXPECT_EQ(change(other, Json{{"status_id", "hp"}, {"value", 1}, {"mode", "add"}}).error(), forbidden);
}

TEST_F(CharacterStatusTest, ChangesAreLoggedAndAudited) {
  // No mode is given, so 3 replaces the 10.
  ASSERT_TRUE(change(gm, Json{{"status_id", "hp"}, {"value", 3}}).has_value());
  EXPECT_EQ(compact(hp()["value"]), "3.0");
  const Json& logged = last_message();
  // Numbers are written without a trailing ".0" in the log. The difference in brackets appears
  // here between whole numbers; the later change from 3 to 2.5 is logged without one.
  EXPECT_EQ(logged["text"], "HP 10 → 3（-7）");
  EXPECT_EQ(logged["kind"], "system");
  EXPECT_EQ(compact(logged["character_privacy"]),
            R"({"owner":"player-1","private_fields":[],"private_status":false,"status_id":"hp"})");
  // "before" keeps the stored integer 10, while "after" is the double that was written.
  EXPECT_EQ(compact(state["audit"].back()["data"]),
            R"({"after":3.0,"before":10,"character_id":"c1","status_id":"hp"})");
  EXPECT_EQ(compact(state["entity_revisions"]["character:c1"]), "1");

  // The maximum is not bound by the constraints and is logged as such.
  ASSERT_TRUE(change(player, Json{{"status_id", "HP"}, {"value", 20}, {"mode", "max"}}).has_value());
  EXPECT_EQ(compact(hp()["max"]), "20.0");
  EXPECT_EQ(last_message()["text"], "HPの最大値 未設定 → 20");
  ASSERT_TRUE(change(player, Json{{"status_id", "hp"}, {"value", 2.5}}).has_value());
  EXPECT_EQ(last_message()["text"], "HP 3 → 2.5");
  // The same number again is audited but not announced.
  const std::size_t count = state["messages"].size();
  ASSERT_TRUE(change(player, Json{{"status_id", "hp"}, {"value", 2.5}}).has_value());
  EXPECT_EQ(state["messages"].size(), count);
  EXPECT_EQ(state["audit"].back()["kind"], "character.status");

  const Json big = parse(R"({"id":"s","name":"N","private":false})");
  // The log builder is called directly with a status the character does not hold. Large numbers
  // are written out in full digits, not with an exponent.
  EXPECT_EQ((*build_status_log_message(state["characters"]["c1"], big, false, 1, 1e20, t0, random))["text"],
            "N 1 → 100000000000000000000（+100000000000000000000）");  // the difference rounds to 1e20
  state["characters"]["c1"]["stowed"] = true;
  state["characters"]["c1"].erase("listed");
  // The status itself is public, yet the message is marked private because the character is stowed
  // and has no "listed" member.
  EXPECT_TRUE((*build_status_log_message(state["characters"]["c1"], big, false, 1, 2, t0, random))
                  ["character_privacy"]["private_status"]
                      .get<bool>());
  // A status that has an id but no name yields no message.
  EXPECT_FALSE(build_status_log_message(state["characters"]["c1"], parse(R"({"id":"s"})"), false, 1, 2, t0, random));
}

TEST_F(CharacterStatusTest, ChatStatusLinesChangeTheCharacter) {
  auto lowered = run(player, "chat.send", Json{{"text", ":HP-3"}, {"character_id", "c1"}});
  ASSERT_TRUE(lowered.has_value()) << lowered.error().message;
  // The answer repeats the status as typed, "HP", and not the stored id "hp".
  EXPECT_EQ(compact(*lowered), R"({"character_id":"c1","status_id":"HP","value":7.0})");
  EXPECT_EQ(last_message()["text"], "HP 10 → 7（-3）");
  auto receipt = build_chat_receipt(Json{{"operation_revision", 1}, {"state_epoch", 0}, {"result", *lowered}}, "x");
  EXPECT_EQ(compact((*receipt)["result"]), R"({"character_id":"c1","status_id":"HP","value":7.0})");
  // 400 nines do not fit a double. The line parser passes such a number on as null, and the change
  // then refuses it as no number.
  EXPECT_EQ(run(player, "chat.send", Json{{"text", ":HP+" + std::string(400, '9')}, {"character_id", "c1"}}).error(),
            (DomainError{"invalid_value", "数値を指定してください"}));
  // Without a character the line still parses; it is the change that asks for the id.
  EXPECT_EQ(run(player, "chat.send", Json{{"text", ":HP+1"}}).error(),
            (DomainError{"invalid_command", "character_idが必要です"}));
}

}  // namespace
}  // namespace vornakel::domain
