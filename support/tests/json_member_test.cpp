#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_member_slot.hpp"
#include "support/key_order.hpp"

namespace vornakel::support {
namespace {

using namespace std::string_view_literals;

const std::vector<std::string_view> keys{""sv,   "a"sv,    "ab"sv,    "abc"sv,     "b"sv,           "a\0b"sv,
                                         "\x7f"sv, "\x80"sv, "\xff"sv, "\xc3\xa9"sv, "participant"sv, "participants"sv,
                                         "participants_x"sv, "Z"sv, "object.0001"sv, "object.0010"sv, "object.001"sv};

// Keys compare as strings do, whichever byte tells them apart; a sorted list holds exactly its own.
TEST(KeyOrder, ComparesAsStringsDoAndFindsOnlyWhatASortedListHolds) {
  for (std::string_view a : keys)
    for (std::string_view b : keys) {
      const int expected = std::string(a).compare(std::string(b));
      const int order = compare_keys(a, b);
      EXPECT_EQ((order > 0) - (order < 0), (expected > 0) - (expected < 0)) << testing::PrintToString(std::string(a)) << " / "
                                                                      << testing::PrintToString(std::string(b));
    }
  std::vector<std::string_view> sorted = keys;
  std::ranges::sort(sorted);
  for (std::size_t length = 0; length <= sorted.size(); ++length) {
    const std::span<const std::string_view> held(sorted.data(), length);
    for (std::string_view key : keys)
      EXPECT_EQ(sorted_keys_hold(held, key), std::ranges::find(held, key) != held.end()) << length;
    EXPECT_FALSE(sorted_keys_hold(held, "participants_"sv));
  }
}

// Member lookup must order keys exactly as the object's map does: bytes unsigned, a key before
// every longer key it begins, an embedded NUL a byte like any other.
TEST(JsonMember, FindsEveryKeyTheMapHoldsAndNoOther) {
  const std::vector<std::string_view> held{""sv,           "a"sv,        "ab"sv,           "abc"sv,   "b"sv,
                                           "a\0b"sv,       "\x7f"sv,     "\x80"sv,         "\xff"sv,  "\xc3\xa9"sv,
                                           "participant"sv, "participants"sv, "participants_x"sv, "Z"sv};
  const std::vector<std::string_view> absent{"aa"sv, "abcd"sv, "a\0"sv, "\x81"sv, "\xfe"sv, "\xc3"sv,
                                             "participantsx"sv, "participants_"sv, "c"sv, "\x00"sv};
  Json object = Json::object();
  for (std::size_t i = 0; i < held.size(); ++i) object[std::string(held[i])] = static_cast<int>(i);
  const Json& read = object;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Json* found = json_member(read, held[i]);
    ASSERT_NE(found, nullptr) << "key " << i;
    EXPECT_EQ(*found, static_cast<int>(i)) << "key " << i;
    Json* writable = json_member(object, held[i]);
    ASSERT_EQ(writable, found) << "key " << i;
  }
  for (std::size_t i = 0; i < absent.size(); ++i) {
    EXPECT_EQ(json_member(read, absent[i]), nullptr) << "absent " << i;
    EXPECT_EQ(json_member(object, absent[i]), nullptr) << "absent " << i;
  }
  EXPECT_EQ(object.size(), held.size());

  Json without_empty = object;
  without_empty.erase("");
  EXPECT_EQ(json_member(std::as_const(without_empty), ""), nullptr);
  for (const Json& other : {Json(), Json::array({"a"}), Json("a"), Json(1)}) EXPECT_EQ(json_member(other, "a"), nullptr);
}

// A slot handed out for writing is the member operator[] would hand out: the one the key names
// when it is there, else a new null member in its place; a null becomes an object first.
TEST(JsonMemberSlot, WritesWhereOperatorIndexWould) {
  const Json held = [] {
    Json object = Json::object();
    for (std::string_view key : {"a"sv, "ab"sv, "b"sv, "a\0b"sv, "\x80"sv, "\xff"sv, "participant"sv, "Z"sv, "_scene_id"sv})
      object[std::string(key)] = std::string(key) + "!";
    return object;
  }();
  const std::vector<std::string_view> keys{"a"sv,  "ab"sv, "b"sv,   "a\0b"sv,        "\x80"sv,        "\xff"sv, "participant"sv,
                                           ""sv,   "aa"sv, "a\0"sv, "participants"sv, "_secret_release_authorized"sv,
                                           "\x81"sv, "c"sv, "A"sv};
  for (const Json& start : {held, Json(), Json::object()})
    for (std::string_view key : keys) {
      Json by_slot = start;
      Json by_index = start;
      const bool present = start.is_object() && start.contains(key);
      Json& slot = json_member_slot(by_slot, key);
      EXPECT_EQ(slot, present ? start[std::string(key)] : Json()) << testing::PrintToString(std::string(key));
      slot = 7;
      by_index[std::string(key)] = 7;
      EXPECT_EQ(by_slot, by_index) << testing::PrintToString(std::string(key));
      EXPECT_EQ(json_member(by_slot, key), &slot) << testing::PrintToString(std::string(key));
    }
}

}  // namespace
}  // namespace vornakel::support
