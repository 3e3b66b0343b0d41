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

// A key of every length up to 23 against the same key with one byte changed at each place (to
// bytes on both sides of 0x80 and of NUL), and against its own prefixes and extensions, ordered as
// strings order them; an object's map of them iterates in that order.
TEST(KeyOrder, LongKeysAndAnObjectsMapOrderAsStringsDo) {
  const std::string base = "participants.scene-0123";
  std::vector<std::string> keys;
  for (std::size_t length = 1; length <= base.size(); ++length) {
    const std::string key = base.substr(0, length);
    keys.push_back(key);
    for (std::size_t at = 0; at < length; ++at)
      for (char byte : {'\0', '\x01', 'a', '\x7f', '\x80', '\xfe', '\xff'}) {
        std::string changed = key;
        changed[at] = byte;
        keys.push_back(changed);
      }
  }
  for (const std::string& a : keys)
    for (const std::string& b : keys) {
      const int expected = a.compare(b);
      const int order = compare_keys(a, b);
      ASSERT_EQ((order > 0) - (order < 0), (expected > 0) - (expected < 0))
          << testing::PrintToString(a) << " / " << testing::PrintToString(b);
    }
  static_assert(compare_keys("participants_a", "participants_b") < 0 && compare_keys("ab", "a") > 0 &&
                compare_keys("same key", "same key") == 0);

  Json object = Json::object();
  for (const std::string& key : keys) object[key] = true;
  std::vector<std::string> sorted = keys;
  std::ranges::sort(sorted);
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::string> iterated;
  for (const auto& [key, value] : object.items()) iterated.push_back(key);
  EXPECT_EQ(iterated, sorted);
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
