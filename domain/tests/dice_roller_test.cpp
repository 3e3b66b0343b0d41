// The grammar and texts are compared command by command with the dice-bot itself by CTest
// (tests/dice_oracle); here: a few texts for quick feedback, the reasons of refusals, the
// secret reading, the outcome gimmicks read, and our limits at roll time.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/chat/dice/dice_rolling.hpp"
#include "domain/chat/dice_roller.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::FixedFaces;

struct Case {
  std::string command;
  std::vector<std::uint64_t> faces;
  std::string want;  // the result text, or the reason of the refusal
};

std::string roll(std::string_view command, std::vector<std::uint64_t> faces, std::string_view system = "DiceBot") {
  FixedFaces random(std::move(faces));
  auto read = read_dice_command(system, command);
  if (!read) return read.error();
  auto rolled = roll_dice_command(*read, random);
  return rolled ? rolled->text : rolled.error();
}

TEST(DiceRoller, CommandsAndTheirTexts) {
  const Case cases[] = {
      {"2d6+1", {3, 5}, "(2D6+1) ＞ 8[3,5]+1 ＞ 9"},
      {"1D100<=50", {95}, "(1D100<=50) ＞ 95 ＞ 失敗"},
      {"3B6>=4", {5, 2, 4}, "(3B6>=4) ＞ 5,2,4 ＞ 成功数2"},
      {"x2 2d6+1>=7", {3, 4, 1, 2}, "#1\n(2D6+1>=7) ＞ 7[3,4]+1 ＞ 8 ＞ 成功\n\n#2\n(2D6+1>=7) ＞ 3[1,2]+1 ＞ 4 ＞ 失敗"},
      {"3R6[6]>=4", {6, 1, 2, 3}, "(3R6[6]>=4) ＞ 6,1,2 + 3 ＞ 成功数1"},
      {"3U6[6]", {6, 1, 2, 3}, "(3U6[6]) ＞ 7[6,1],2,3 ＞ 7/12(最大/合計)"},
      {"4d6kh3", {1, 5, 3, 6}, "(4D6KH3) ＞ 14[1,3,5,6] ＞ 14"},
      {"C(1+2)", {}, "c(1+2) ＞ 3"},
      {"choice a b c", {2}, "(choice a b c) ＞ b"},
      {"D66", {3, 5}, "(D66) ＞ 35"},
      {"　２ｄ６＋１", {3, 5}, "(2D6+1) ＞ 8[3,5]+1 ＞ 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(roll(c.command, c.faces), c.want) << c.command;
}

TEST(DiceRoller, RefusalsSayWhatIsWrong) {
  const std::string too_long = "1d6" + std::string(254, ' ');
  std::string counts;
  for (int i = 0; i < 120; ++i) counts += "1 ";
  const Case cases[] = {
      {"", {}, "ダイスコマンドとして読めない書式です"},
      {"abc", {}, "ダイスコマンドとして読めない書式です"},
      {"5+1", {}, "ダイスを含まないコマンドは振れません"},
      {"1d6>=1d6", {}, "目標値にはダイスを使えません"},
      {"(1d6)d6", {}, "ダイスの数や面の数にはダイスを使えません"},
      {"0d6", {}, "一度に振れるダイスは1〜100個です"},
      {"1d1001", {}, "ダイスの面は1〜1000です"},
      {"60d6+41d6", std::vector<std::uint64_t>(101, 1), "ダイスが多すぎます（100個まで）"},
      {"x60 2d6", std::vector<std::uint64_t>(120, 1), "ダイスが多すぎます（100個まで）"},
      {"1d6/0", {1}, "0で割ることはできません"},
      {"10/(1d6-1)", {1}, "0で割ることはできません"},
      {"1d6*9223372036854775807", {2}, "計算結果が扱える範囲（64ビット整数）を超えています"},
      {"rep0 1d6", {}, "繰り返し回数は1以上、100以下としてください"},
      {"x3 X2 1d6", {}, "Repeatコマンドの重複はできません"},
      {"rep2 ほげ", {}, "繰り返し対象のコマンドが実行できませんでした (ほげ)"},
      {"2R6", {}, "2R6 ＞ 条件が間違っています。2R6>=5 あるいは 2R6[5] のように振り足し目標値を指定してください。"},
      {"C(1/0)", {}, "c(1/0) ＞ ゼロ除算が発生したため計算できませんでした"},
      {too_long, {4}, "コマンドが長すぎます（256バイトまで）"},
      // Counts before counts are read once each (a reading that went back over them would take
      // twice as long for each one more).
      {counts + "1d6", {}, "Repeatコマンドの重複はできません"},
      {counts + "abc", {}, "ダイスを含まないコマンドは振れません"},
  };
  for (const Case& c : cases) EXPECT_EQ(roll(c.command, c.faces), c.want) << c.command;
  EXPECT_EQ(roll("1d100", {}, "Cthulhu"), "ダイスの方式「Cthulhu」には対応していません");
}

// Every die a reroll adds counts against the limit, so no chain of rerolls runs on unbounded.
TEST(DiceRoller, RerollsCountAgainstTheDiceLimit) {
  EXPECT_EQ(roll("10R6[2]", std::vector<std::uint64_t>(200, 6)), "ダイスが多すぎます（100個まで）");
  EXPECT_EQ(roll("2U6[2]", std::vector<std::uint64_t>(200, 6)), "ダイスが多すぎます（100個まで）");
}

TEST(DiceRoller, TheReadingSaysWhetherTheRollIsSecret) {
  const std::pair<std::string, bool> cases[] = {
      {"S2d6", true},        {" S2d6", true},       {"\u3000S1d100<=50", true}, {"x2 S2d6", true},
      {"sx2 1d6", true},     {"Schoice[a,b]", true}, {"SD66", true},            {"S3B6>=4", true},
      {"2d6", false},        {"x2 2d6", false},     {"D66S", false},           {"choice[S,T]", false},
  };
  for (const auto& [command, secret] : cases) {
    auto read = read_dice_command("DiceBot", command);
    ASSERT_TRUE(read.has_value()) << command << " " << read.error();
    EXPECT_EQ(read->secret, secret) << command;
  }
}

// Each command is read for what it says whatever was read before it: the same text twice in a
// row, a text after another, a refusal between readings, another system.
TEST(DiceRoller, EachReadingIsOfItsOwnText) {
  const auto reads_as = [](std::string_view system, std::string_view command) {
    auto read = read_dice_command(system, command);
    if (!read) return read.error();
    FixedFaces random({2, 5});
    auto rolled = roll_dice_command(*read, random);
    return (read->secret ? "secret " : "") + (rolled ? rolled->text : rolled.error());
  };
  const std::pair<std::string, std::string> reads[] = {
      {"S2d6", "secret (2D6) ＞ 7[2,5] ＞ 7"},
      {"S2d6", "secret (2D6) ＞ 7[2,5] ＞ 7"},
      {"2d6", "(2D6) ＞ 7[2,5] ＞ 7"},
      {"abc", "ダイスコマンドとして読めない書式です"},
      {"2d6", "(2D6) ＞ 7[2,5] ＞ 7"},
      {"1d6", "(1D6) ＞ 2"},
  };
  for (const auto& [command, want] : reads) EXPECT_EQ(reads_as("DiceBot", command), want) << command;
  EXPECT_EQ(reads_as("Sword", "1d6"), "ダイスの方式「Sword」には対応していません");
  EXPECT_EQ(reads_as("DiceBot", "1d6"), "(1D6) ＞ 2");
}

TEST(DiceRoller, OutcomesForGimmicks) {
  const auto outcome = [](std::string_view command, std::vector<std::uint64_t> faces) {
    FixedFaces random(std::move(faces));
    return compact(roll_dice_command(*read_dice_command("DiceBot", command), random)->result);
  };
  EXPECT_EQ(outcome("x2 1d6>=5 命中", {2, 6}),
            R"({"command":"1D6>=5","comment":"命中","repeat":2,)"
            R"("rolls":[{"dice":[2],"success":false,"total":2},{"dice":[6],"success":true,"total":6}]})");
  EXPECT_EQ(outcome("3B6>=4", {5, 2, 4}), R"({"command":"3B6>=4","dice":[5,2,4],"success_count":2})");
  EXPECT_EQ(outcome("2D66", {6, 6, 6, 5}), R"({"command":"2D66","dice":[6,6,6,5],"total":131})");
  EXPECT_EQ(outcome("choice[a,b] 行き先", {1}), R"({"choice":"a","command":"choice[a,b]","comment":"行き先"})");
  EXPECT_EQ(outcome("5TY6", {6, 1, 2, 5, 2}), R"({"command":"5TY6","counts":[1,2,0,0,1,1],"dice":[6,1,2,5,2]})");
  // The faces as drawn, the total as the suffix orders them.
  EXPECT_EQ(outcome("D66D", {3, 5}), R"({"command":"D66D","dice":[3,5],"total":53})");
}

// A draw from the top of the range, where faces would not come out even, is drawn again.
TEST(DiceRoller, UnevenDrawsAreDrawnAgain) {
  class Draws final : public support::RandomSource {
   public:
    void fill(std::span<std::uint8_t> out) override {
      const std::uint64_t draw = calls_++ == 0 ? std::numeric_limits<std::uint64_t>::max() : 9;
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(draw >> (8 * (i % 8)));
    }
    int calls_ = 0;
  } draws;
  EXPECT_EQ(dice::roll_die(draws, 6), 4u);
  EXPECT_EQ(draws.calls_, 2);
}

}  // namespace
}  // namespace vornakel::domain
