// Rolls every command of a table with the dice the table gives, as the dice service does, and
// writes each outcome as one JSON array for the comparison with the dice-bot (oracle.mjs):
//   dice_table_roller TABLE.json  ->  [{"taken", "text" | "reason", "secret", "result", "draws"}, ...]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <vector>

#include "domain/chat/dice_roller.hpp"
#include "support/json_text.hpp"

namespace {

using vornakel::Json;

// The table's faces in order: each draw of a die of N sides is handed face - 1, which the roller
// maps to that face. Draws past the table's faces give face 1 and are counted all the same.
class TableFaces final : public vornakel::support::RandomSource {
 public:
  explicit TableFaces(std::vector<std::uint64_t> faces) : faces_(std::move(faces)) {}
  void fill(std::span<std::uint8_t> out) override {
    const std::uint64_t draw = draws_ < faces_.size() && faces_[draws_] > 0 ? faces_[draws_] - 1 : 0;
    ++draws_;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < 8 ? static_cast<std::uint8_t>(draw >> (8 * i)) : 0;
  }
  std::size_t draws() const { return draws_; }

 private:
  std::vector<std::uint64_t> faces_;
  std::size_t draws_ = 0;
};

Json outcome(const Json& row) {
  std::vector<std::uint64_t> faces;
  if (const Json* dice = vornakel::support::json_member(row, "dice"); dice != nullptr && dice->is_array())
    for (const Json& face : *dice)
      if (face.is_number_unsigned()) faces.push_back(face.get<std::uint64_t>());
  const std::string* system = vornakel::support::json_string(vornakel::support::member_or_null(row, "system"));
  const std::string* command = vornakel::support::json_string(vornakel::support::member_or_null(row, "command"));
  TableFaces random(std::move(faces));
  auto read = vornakel::domain::read_dice_command(system != nullptr ? *system : "DiceBot", command != nullptr ? *command : "");
  if (!read) return Json{{"draws", 0}, {"reason", read.error()}, {"taken", false}};
  auto rolled = vornakel::domain::roll_dice_command(*read, random);
  if (!rolled) return Json{{"draws", random.draws()}, {"reason", rolled.error()}, {"secret", read->secret}, {"taken", false}};
  return Json{{"draws", random.draws()}, {"result", rolled->result}, {"secret", read->secret}, {"taken", true}, {"text", rolled->text}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dice_table_roller TABLE.json\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto table = vornakel::support::parse_json_text(text);
  if (!table || !table->is_array()) {
    std::fprintf(stderr, "%s: not a JSON array of commands\n", argv[1]);
    return 2;
  }
  Json out = Json::array();
  for (const Json& row : *table) out.push_back(outcome(row));
  std::cout << vornakel::support::to_compact_json(out) << "\n";
  return 0;
}
