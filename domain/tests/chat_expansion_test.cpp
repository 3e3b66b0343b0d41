/*
 * Checks the two text steps of chat: replacing references such as {HP} with values of the
 * character "c1", and turning a line such as ":HP+5" into a status change request. Expansion reads
 * the fixture's state and weighs who is asking against who will read the result, so the same
 * reference can give a value, an undefined variable or an exposure error. It also returns the
 * values it used, keyed by the reference as written. The line parser needs no state and reports a
 * request or an error message.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/chat/chat_lines.hpp"
#include "domain/chat/variable_expansion.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

class ChatExpansionTest : public testing::ChatFixture {
 protected:
  // A null who stands for the player who owns "c1". The values come from "c1" whoever asks, so
  // passing another participant tests what that reader may see.
  DomainResult<ExpandedText> expand(std::string_view body, const Json& audience, bool secret = false,
                                    const std::string* who = nullptr) {
    return expand_message_variables(state, record(who ? *who : player), state["characters"]["c1"], body, audience,
                                    secret);
  }
  const Json all = Json{{"scope", "all"}, {"include_gm", false}};
};

TEST_F(ChatExpansionTest, References) {
  struct Case {
    const char* body;
    const char* text;
    const char* used;
  };
  // "HP" is both a status (10) and a parameter ("param-hp"): the bare name and the empty prefix
  // give the status, and a full prefix picks one of the two. {STR}{R} joins the text "12" and the
  // number 1.0 into "121", while the used values keep 1.0. A reference written twice is recorded
  // once.
  const std::vector<Case> cases = {
      {"ただの文", "ただの文", "{}"},
      {"{} と {{}}", "{} と {{}}", "{}"},
      {"HP {HP}", "HP 10", R"({"HP":10})"},
      {"{param:HP}/{status:HP}", "param-hp/10", R"({"param:HP":"param-hp","status:HP":10})"},
      {"{:HP}", "10", R"({":HP":10})"},
      {"{STR}{R}", "121", R"({"R":1.0,"STR":"12"})"},
      {"{HP}+{HP}", "10+10", R"({"HP":10})"},
      {"{\xff}", "{\xff}", "{}"},
      // Braces out of order or unclosed name nothing; a reference after them still counts.
      {"}{HP}", "}10", R"({"HP":10})"},
      {"{{HP}", "{10", R"({"HP":10})"},
      {"HP} {HP", "HP} {HP", "{}"},
  };
  for (const Case& c : cases) {
    auto expanded = expand(c.body, all);
    ASSERT_TRUE(expanded.has_value()) << c.body << " " << expanded.error().message;
    EXPECT_EQ(expanded->text, c.text) << c.body;
    EXPECT_EQ(compact(expanded->used_values), c.used) << c.body;
  }
  const DomainError undefined{"undefined_variable", "参照できる変数がありません"};
  // Names must match exactly: blanks inside the braces are not trimmed, an unknown prefix finds
  // nothing, and STR is a parameter, so "status:" misses it.
  for (const char* body : {"{foo:HP}", "{ HP }", "{MP}", "{status:STR}"})
    EXPECT_EQ(expand(body, all).error(), undefined) << body;
}

TEST_F(ChatExpansionTest, ValuesAsText) {
  // Whole doubles lose their fraction, strings appear without quotes, and arrays are written as
  // compact JSON. 1e21 has an exact double, so its digits can be compared.
  const std::vector<std::pair<Json, const char*>> cases = {
      {Json(1.0), "1"},   {Json(0.5), "0.5"},      {Json(-2.25), "-2.25"}, {Json(true), "true"},
      {Json(), "null"},   {Json(3), "3"},          {Json("文"), "文"},     {parse(R"([1,{"a":2}])"), R"([1,{"a":2}])"},
      {Json(1e21), "1000000000000000000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(expanded_value_text(value), text) << compact(value);
}

TEST_F(ChatExpansionTest, PrivateValuesAndTheirAudience) {
  const DomainError exposed{"audience_expansion", "秘密値をこの送信先へ公開できません"};
  EXPECT_EQ(expand("{SAN}", all).error(), exposed);
  // The game master's audience may receive the private value that the open channel above may not.
  EXPECT_EQ(expand("{SAN}", Json{{"scope", "gm"}}, true)->text, "50");
  // A list of the owner and the game master may read it; one with another player may not.
  ASSERT_TRUE(join_session_participant(state, "player-2", "二人目", "pl", random).has_value());
  const std::string other = testing::participant_id_of(state, "player-2");
  EXPECT_EQ(expand("{SAN}", Json{{"scope", "participants"}, {"participant_ids", {player, gm}}})->text, "50");
  EXPECT_EQ(expand("{SAN}", Json{{"scope", "participants"}, {"participant_ids", {player, other}}}).error(), exposed);
  // Another player cannot read the private value at all.
  EXPECT_EQ(expand("{SAN}", all, false, &other).error(), (DomainError{"undefined_variable", "参照できる変数がありません"}));
  // A stowed, unlisted character has no public values.
  state["characters"]["c1"]["stowed"] = true;
  state["characters"]["c1"]["listed"] = false;
  // HP is public and the asker owns the character, so the value is found; it is the audience that
  // makes the expansion fail.
  EXPECT_EQ(expand("{HP}", all).error(), exposed);
}

TEST_F(ChatExpansionTest, NestingCyclesAndTheBound) {
  Json& statuses = state["characters"]["c1"]["statuses"];
  // The id equals the name, so a reference finds the status by either.
  const auto add = [&](const char* name, Json value) {
    statuses.push_back(Json{{"id", name}, {"name", name}, {"value", std::move(value)}, {"private", false}});
  };
  add("A", "{B}");
  add("B", "{C}");
  add("C", "{D}");
  add("D", "end");
  add("E", "{A}");
  add("X", "{X}");
  add("Y", "{HP}");
  EXPECT_EQ(expand("{Y}", all)->text, "10");
  EXPECT_EQ(expand("{A}", all)->text, "end");
  // {A} passes through A, B, C and D, four levels, and succeeds. {E} puts one more in front and
  // exceeds the bound.
  EXPECT_EQ(expand("{E}", all).error(), (DomainError{"expansion_limit", "変数展開は4段までです"}));
  // A reference to itself is reported as a cycle, not as too deep a nesting.
  EXPECT_EQ(expand("{X}", all).error(), (DomainError{"expansion_cycle", "変数参照が循環しています"}));

  const DomainError too_long{"expansion_limit", "展開後の本文が8KiBを超えています"};
  // "aa" and 8190 bytes make exactly 8192, which fits; one more "a" makes 8193. The bound also
  // holds for a body without references.
  add("L", std::string(8190, 'b'));
  auto exact = expand("aa{L}", all);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->text.size(), 8192u);
  EXPECT_EQ(expand("aaa{L}", all).error(), too_long);
  EXPECT_EQ(expand(std::string(8193, 'a'), all).error(), too_long);
  // Hostile texts stay texts: runs of braces and at signs match nothing.
  EXPECT_EQ(expand(std::string(8192, '{'), all)->text.size(), 8192u);
  EXPECT_EQ(expand(std::string(4096, '{') + std::string(4096, '}'), all)->text.size(), 8192u);
  std::string runs;
  // Four bytes 2048 times make 8192, the largest body allowed, so the size bound does not hide the
  // result.
  for (int i = 0; i < 2048; ++i) runs += "{@{9";
  EXPECT_EQ(expand(runs, all)->text, runs);
}

TEST_F(ChatExpansionTest, StatusLines) {
  struct Case {
    std::string line;
    std::string request;  // or the error message
  };
  const std::string c1 = R"({"character_id":"c1",)";
  // A minus sign becomes an "add" of the negated number, so "--5" adds 5. ".max" takes "=" alone.
  // Blanks around the name are kept in the status id. A number too large for a double becomes
  // null, and one too small becomes 0.0. A full-width digit is an invalid number, whereas a
  // trailing blank, newline or point makes the whole line malformed.
  const std::vector<Case> cases = {
      {":HP+5", c1 + R"("mode":"add","status_id":"HP","value":5.0})"},
      {":HP-5", c1 + R"("mode":"add","status_id":"HP","value":-5.0})"},
      {":HP=5", c1 + R"("mode":"set","status_id":"HP","value":5.0})"},
      {":HP--5", c1 + R"("mode":"add","status_id":"HP","value":5.0})"},
      {":HP=-0.5", c1 + R"("mode":"set","status_id":"HP","value":-0.5})"},
      {":HP.max=20", c1 + R"("mode":"max","status_id":"HP","value":20.0})"},
      {": HP +5", c1 + R"("mode":"add","status_id":" HP ","value":5.0})"},
      {":体力+1", c1 + R"("mode":"add","status_id":"体力","value":1.0})"},
      {":HP+" + std::string(400, '9'), c1 + R"("mode":"add","status_id":"HP","value":null})"},
      {":HP+0." + std::string(400, '0') + "1", c1 + R"("mode":"add","status_id":"HP","value":0.0})"},
      {":HP.max+1", "最大値は代入してください"},
      {":HP+\uFF15", "数値が不正です"},
      {":HP+5\uFF15", "数値が不正です"},
      {":HP+", "ステータス操作の書式が不正です"},
      {":+5", "ステータス操作の書式が不正です"},
      {":HP+5 ", "ステータス操作の書式が不正です"},
      {":HP+5\n", "ステータス操作の書式が不正です"},
      {":HP+5.", "ステータス操作の書式が不正です"},
      {":\xff+1", "ステータス操作の書式が不正です"},  // bytes that are no UTF-8 match no character
  };
  for (const Case& c : cases) {
    auto parsed = parse_status_line(c.line, std::string("c1"));
    // One column serves both outcomes: the request as JSON when the line parses, the error message
    // when it does not.
    EXPECT_EQ(parsed ? compact(*parsed) : parsed.error().message, c.request) << c.line;
  }
  EXPECT_EQ(parse_status_line(":HP+\uFF15", std::nullopt).error().code, "invalid_value");
  // The missing character stays in the request as null and is not refused here.
  EXPECT_EQ(compact(*parse_status_line(":HP+1", std::nullopt)),
            R"({"character_id":null,"mode":"add","status_id":"HP","value":1.0})");
}

}  // namespace
}  // namespace vornakel::domain
