// Fuzz target for dice commands, which are untrusted chat text: any bytes are read under the
// default system and, when they read, rolled with faces drawn from a fixed seed. A reading is
// the same each time, a roll draws at most our 100 dice, and a refusal says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/chat/dice/dice_rolling.hpp"
#include "domain/chat/dice_roller.hpp"

namespace {

// Counts the draws: a die reads one 64-bit draw.
class CountedDraws final : public vornakel::support::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    ++draws;
    seeded.fill(out);
  }
  std::size_t draws = 0;
  vornakel::support::SeededRandomSource seeded{7};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  auto read = vornakel::domain::read_dice_command("DiceBot", command);
  // Another text read between the two, so that the second reading is made afresh, not handed
  // out again as the last one read.
  (void)vornakel::domain::read_dice_command("DiceBot", command == "1d6" ? "2d6" : "1d6");
  auto again = vornakel::domain::read_dice_command("DiceBot", command);
  if (read.has_value() != again.has_value()) std::abort();
  if (!read) {
    if (read.error().empty() || read.error() != again.error()) std::abort();
    return 0;
  }
  if (read->secret != again->secret) std::abort();
  CountedDraws draws;
  auto rolled = vornakel::domain::roll_dice_command(*read, draws);
  if (draws.draws > static_cast<std::size_t>(vornakel::domain::dice::max_dice)) std::abort();
  if (rolled ? rolled->text.empty() || !rolled->result.is_object() : rolled.error().empty()) std::abort();
  return 0;
}
