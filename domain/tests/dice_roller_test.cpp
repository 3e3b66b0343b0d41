#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/chat/dice_roller.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::FixedFaces;

struct Case {
  std::string command;
  std::vector<std::uint64_t> faces;
  std::string want;  // the message text, or the error
};

TEST(DiceRoller, CommandsAndTheirTexts) {
  const std::string too_long = "1d6" + std::string(254, ' ');
  const Case cases[] = {
      {"2d6+1", {3, 5}, "2D6+1 > [3,5]+1 > 9"},
      {"d20", {7}, "D20 > [7] > 7"},
      {"2d6+1d4-1", {1, 2, 3}, "2D6+1D4-1 > [1,2]+[3]-1 > 5"},
      {"(2d6+1)*2", {1, 2}, "(2D6+1)*2 > ([1,2]+1)*2 > 8"},
      {"3d6/2", {1, 1, 1}, "3D6/2 > [1,1,1]/2 > 1"},
      {"(1d4-9)/4", {2}, "(1D4-9)/4 > ([2]-9)/4 > -2"},  // division rounds down
      {"-1d6+10", {4}, "-1D6+10 > -[4]+10 > 6"},
      {"1d100<=50", {51}, "1D100<=50 > [51] > 51 > 失敗"},
      {"2d6>=8 攻撃", {4, 4}, "2D6>=8 > [4,4] > 8 > 成功 攻撃"},
      {"1d6<3", {2}, "1D6<3 > [2] > 2 > 成功"},
      {"1d6>3", {3}, "1D6>3 > [3] > 3 > 失敗"},
      {"1d6=2+1", {3}, "1D6=2+1 > [3] > 3 > 成功"},
      {"1D1000", {1000}, "1D1000 > [1000] > 1000"},
      {"d66", {3, 5}, "D66 > [3,5] > 35"},
      {"choice[a,b,c]", {2}, "choice[a,b,c] > b"},
      {"Choice[右, 左] 行き先", {1}, "choice[右,左] > 右 行き先"},
      {"3 2d6", {1, 2, 3, 4, 5, 6}, "#1 2D6 > [1,2] > 3\n#2 2D6 > [3,4] > 7\n#3 2D6 > [5,6] > 11"},
      {"S2d6", {1, 1}, "2D6 > [1,1] > 2"},
      {"　２ｄ６＋１", {3, 5}, "2D6+1 > [3,5]+1 > 9"},
      {"1d6*9223372036854775807", {1}, "1D6*9223372036854775807 > [1]*9223372036854775807 > 9223372036854775807"},
      {too_long.substr(0, 256), {4}, "1D6 > [4] > 4"},
      // Refused, with the reason.
      {"", {}, "ダイスコマンドとして読めない書式です"},
      {"abc", {}, "ダイスコマンドとして読めない書式です"},
      {"2d", {}, "ダイスコマンドとして読めない書式です"},
      {"2d6+", {1, 1}, "ダイスコマンドとして読めない書式です"},
      {"(2d6", {1, 1}, "ダイスコマンドとして読めない書式です"},
      {"2d6)", {1, 1}, "ダイスコマンドとして読めない書式です"},
      {"1d6>=", {1}, "ダイスコマンドとして読めない書式です"},
      {"choice[a", {}, "ダイスコマンドとして読めない書式です"},
      {"choice[a]b", {}, "ダイスコマンドとして読めない書式です"},
      {"choice[a,,b]", {}, "choiceの選択肢が空です"},
      {"5+1", {}, "ダイスを含まないコマンドは振れません"},
      {"0d6", {}, "一度に振れるダイスは1〜100個です"},
      {"101d6", {}, "一度に振れるダイスは1〜100個です"},
      {"1d0", {}, "ダイスの面は1〜1000です"},
      {"1d1001", {}, "ダイスの面は1〜1000です"},
      {"60d6+41d6", std::vector<std::uint64_t>(60, 1), "ダイスが多すぎます（100個まで）"},
      {"2 60d6", std::vector<std::uint64_t>(60, 1), "ダイスが多すぎます（100個まで）"},
      {"51 d66", std::vector<std::uint64_t>(100, 1), "ダイスが多すぎます（100個まで）"},
      {"101 1d6", {}, "繰り返しは1〜100回です"},
      {"0 1d6", {}, "繰り返しは1〜100回です"},
      {"1d6/0", {1}, "0で割ることはできません"},
      {"1d6>=1d6", {1}, "目標値にはダイスを使えません"},
      {"1d6+99999999999999999999", {1}, "計算結果が扱える範囲（64ビット整数）を超えています"},
      {"1d6*9223372036854775807", {2}, "計算結果が扱える範囲（64ビット整数）を超えています"},
      {too_long, {4}, "コマンドが長すぎます（256バイトまで）"},
  };
  for (const Case& c : cases) {
    FixedFaces faces(c.faces);
    auto rolled = roll_dice_command("DiceBot", c.command, faces);
    EXPECT_EQ(rolled ? rolled->text : rolled.error(), c.want) << c.command;
  }
  FixedFaces none({});
  EXPECT_EQ(roll_dice_command("Cthulhu", "1d100", none).error(), "ダイスの方式「Cthulhu」には対応していません");
}

TEST(DiceRoller, OutcomesForGimmicks) {
  FixedFaces faces({2, 6, 1, 1});
  EXPECT_EQ(compact(roll_dice_command("DiceBot", "2 1d6>=5 命中", faces)->result),
            R"({"command":"1D6>=5","comment":"命中","repeat":2,)"
            R"("rolls":[{"dice":[2],"success":false,"total":2},{"dice":[6],"success":true,"total":6}]})");
  EXPECT_EQ(compact(roll_dice_command("DiceBot", "choice[a,b]", faces)->result), R"({"choice":"a","command":"choice[a,b]"})");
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
  EXPECT_EQ(roll_die(draws, 6), 4u);
  EXPECT_EQ(draws.calls_, 2);
}

}  // namespace
}  // namespace vornakel::domain
