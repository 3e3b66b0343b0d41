// Typed number arrays stand for ordinary arrays of numbers: every text, digest, comparison and
// budget gives what the ordinary array gives.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/canonical_json.hpp"
#include "support/json_number_array.hpp"
#include "support/json_text.hpp"
#include "support/tests/typed_arrays.hpp"
#include "support/response_budget.hpp"

namespace vornakel::support {
namespace {

using testing::float32s;
using testing::uint32s;



// The double a 32-bit float's shortest digits read back as, by the reader itself.
double read_back(float v) {
  // The shortest form of a float fits in 32 characters with room to spare, so the error code goes
  // unread. No NUL is written, which is why the end pointer is passed on to the second call.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  double out = v;
  // Widening alone would give another number: 0.1f as a double is 0.10000000149011612, while its
  // digits "0.1" read back as the double 0.1.
  std::from_chars(text, end, out);
  return out;
}

Json ordinary(const std::vector<float>& values) {
  Json array = Json::array();
  for (float v : values) array.push_back(read_back(v));
  return array;
}

Json ordinary(const std::vector<std::uint32_t>& values) {
  Json array = Json::array();
  // Widened so that the element is held as an unsigned integer, the kind the text reader gives for
  // whole numbers from 0 up.
  for (std::uint32_t v : values) array.push_back(std::uint64_t{v});
  return array;
}

std::uint64_t compact_budget_left(const Json& value, std::uint64_t budget) {
  McpResponseBudget b{budget};
  // Zero means an exact fit. All ones marks a refusal and can't be mistaken for a remainder, since
  // the budgets passed in are lengths of short texts.
  return serialize_json_within_response_budget(value, b) ? b.remaining : ~std::uint64_t{0};
}

// Inside an object two levels down, so the file layout's indentation shows.
Json nested(Json array) { return Json{{"a", {{"b", std::move(array)}, {"c", 1}}}}; }

void expect_same_as_ordinary(const Json& typed, const Json& plain) {
  EXPECT_EQ(to_compact_json(nested(typed)), to_compact_json(nested(plain)));
  EXPECT_EQ(to_pretty_json(nested(typed)), to_pretty_json(nested(plain)));
  EXPECT_EQ(to_pretty_json(typed), to_pretty_json(plain));
  // Asked both ways round, because the two sides are held differently and either may come first.
  EXPECT_TRUE(json_equal(typed, plain));
  EXPECT_TRUE(json_equal(plain, typed));
  EXPECT_TRUE(json_equal(nested(typed), nested(plain)));
  // Canonicalizing changes its argument in place, so it works on copies, and the digests are taken
  // after it.
  Json canonical_typed = nested(typed), canonical_plain = nested(plain);
  canonicalize_json_value(canonical_typed);
  canonicalize_json_value(canonical_plain);
  EXPECT_EQ(canonical_json_digest(canonical_typed), canonical_json_digest(canonical_plain));
  // The plain array's text sets the exact price: a budget of that length ends at 0, and one byte
  // less is refused.
  const std::uint64_t length = to_compact_json(nested(plain)).size();
  EXPECT_EQ(compact_budget_left(nested(typed), length), 0u);
  EXPECT_EQ(compact_budget_left(nested(typed), length - 1), ~std::uint64_t{0});
}

TEST(JsonNumberArray, WrittenComparedAndMeasuredAsTheOrdinaryArray) {
  // The values sit where the written form is delicate: both zeros, very large and very small
  // exponents, and subnormals. 16777217.0f is 2^24 + 1, which a float can't hold, so it is stored
  // as 16777216.
  const std::vector<std::vector<float>> float_cases = {
      {},
      {0.1f, -0.0f, 0.0f, 1.0f, -2.5f, 100000.0f, 1e-5f, 9.9999e-6f, 1e16f, 9.99e15f},
      {1e-30f, 3.4028235e38f, 1e-45f, 1.17549435e-38f, 16777216.0f, 16777217.0f, 0.3f, 1.0f / 3.0f},
  };
  for (const auto& values : float_cases) expect_same_as_ordinary(float32s(values), ordinary(values));
  const std::vector<std::vector<std::uint32_t>> uint_cases = {{}, {0, 1, 99'999, 4'294'967'295u}};
  for (const auto& values : uint_cases) expect_same_as_ordinary(uint32s(values), ordinary(values));

  EXPECT_EQ(to_compact_json(float32s(std::vector<float>{})), "[]");
  EXPECT_EQ(to_compact_json(uint32s(std::vector<std::uint32_t>{7, 8})), "[7,8]");
  EXPECT_EQ(to_pretty_json(float32s(std::vector<float>{0.1f, -0.0f})), "[\n  0.1,\n  -0.0\n]");
}

TEST(JsonNumberArray, EqualityIsElementByElement) {
  const Json typed = float32s(std::vector<float>{1.0f, 0.5f});
  struct Case {
    Json other;
    bool equal;
  };
  const Case cases[] = {
      {float32s(std::vector<float>{1.0f, 0.5f}), true},
      {Json::array({1.0, 0.5}), true},
      {Json::array({1.0, 0.25}), false},
      {Json::array({1.0}), false},
      {Json::array({std::uint64_t{1}, 0.5}), false},  // an integer is no float
      {float32s(std::vector<float>{1.0f}), false},
      {uint32s(std::vector<std::uint32_t>{1, 0}), false},
      {Json::object(), false},
      {Json(1.0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_equal(typed, c.other), c.equal) << to_compact_json(c.other);
    EXPECT_EQ(json_equal(c.other, typed), c.equal) << to_compact_json(c.other);
  }
  // A signed 3 equals an unsigned 3 because both are integers; the integer 1 against 1.0f in the
  // table above is unequal because the kinds differ.
  EXPECT_TRUE(json_equal(uint32s(std::vector<std::uint32_t>{3}), Json::array({std::int64_t{3}})));
}

TEST(JsonNumberArray, CanonicalFormMakesZerosPositive) {
  Json typed = float32s(std::vector<float>{-0.0f, 2.0f, 0.0f});
  canonicalize_json_value(typed);
  EXPECT_EQ(to_compact_json(typed), "[0.0,2.0,0.0]");
  // An index array has no zeros to change.
  Json indices = uint32s(std::vector<std::uint32_t>{0, 2});
  canonicalize_json_value(indices);
  EXPECT_EQ(to_compact_json(indices), "[0,2]");
}

TEST(JsonNumberArray, OnlyTheMarkedBinaryValuesAreArrays) {
  const Json unmarked = Json::binary({1, 2, 3, 4});
  EXPECT_FALSE(json_number_array(unmarked));
  EXPECT_EQ(to_compact_json(unmarked), "null");
  EXPECT_FALSE(json_number_array(Json::array({1.0})));
  // A length that is no multiple of four loses its tail.
  const Json taken = json_number_array_of_bytes(NumberArrayKind::uint32, {1, 0, 0, 0, 2, 0});
  // Six bytes hold one full element, 1, with its low byte first; the trailing 2, 0 is dropped.
  const auto view = json_number_array(taken);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size, 1u);
  EXPECT_EQ(view->uint_at(0), 1u);
}

// The shortcut that turns the shortest digits into a double without the reader gives what the
// reader gives, across every exponent and both signs.
TEST(JsonNumberArray, FloatAsWrittenMatchesReadingItsDigits) {
  std::mt19937 random(2024);
  // 1e22 is the largest power of ten a double holds exactly, so 1e22f and 1e23f, and their
  // inverses, stand on both sides of that edge.
  std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(), 1e22f, 1e23f, 1e-22f, 1e-23f};
  // Exponent 255 is left out because it encodes infinities and NaN, checked apart below. Exponent
  // 0 covers the subnormals.
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
    for (int i = 0; i < 400; ++i) {
      const std::uint32_t bits = (random() & 0x8000'0000u) | (exponent << 23) | (random() & 0x7f'ffffu);
      values.push_back(std::bit_cast<float>(bits));
    }
  for (float v : values) {
    const double expected = read_back(v);
    const double got = float32_as_written(v);
    // Bits are compared because == would let -0.0 pass for 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << v;
  }
  EXPECT_TRUE(std::isinf(float32_as_written(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(float32_as_written(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace vornakel::support
