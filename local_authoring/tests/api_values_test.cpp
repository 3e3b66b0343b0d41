/*
 * Checks the helpers that request handlers share: turning failures into coded errors, reading a
 * text field, making ids and times, and looking up records. Most tests run a table of inputs
 * through one function, and the failing row is usually identified by its dumped JSON. The lookup
 * tests compare pointers, because those functions hand back the caller's own object or null.
 */
#include <gtest/gtest.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"

namespace vornakel::local_authoring {
namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ApiErrors, CodesAndTexts) {
  const std::pair<CodeMessageError, std::string_view> cases[] = {
      {not_found_error(), "not_found: 指定したローカルデータがありません。"},
      {invalid_request_error("パスが不正です。"), "invalid_request: パスが不正です。"},
      {api_error_from_io(support::OsError::from_errno(ENOENT)), "io_error: No such file or directory (os error 2)"},
      {api_error_from_json(support::JsonReadError{"expected value", 3, 7}), "invalid_json: expected value at line 3 column 7"},
      // Found after parsing (converting a value): no position.
      {api_error_from_json(support::JsonReadError{"invalid type: null, expected a string", 0, 0}),
       "invalid_json: invalid type: null, expected a string"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

TEST(RequireTextField, TrimsAndCountsCharacters) {
  struct Case {
    Json body;
    std::size_t limit;
    std::optional<std::string> want;  // nullopt: refused
  };
  // Trimming comes before counting, so "  abc  " fits a limit of 3. The limit counts characters,
  // not bytes: 120 of "あ" pass although they take 360 bytes in UTF-8. U+0085 is trimmed at an end,
  // while a control character between letters is refused.
  const Case cases[] = {
      {{{"name", "  abc  "}}, 3, "abc"},
      {{{"name", "\u3000名前\u3000\u0085"}}, 2, "名前"},
      {{{"name", repeat("あ", 120)}}, 120, repeat("あ", 120)},
      {{{"name", "a b"}}, 3, "a b"},
      {{{"name", repeat("あ", 121)}}, 120, std::nullopt},
      {{{"name", "abcd"}}, 3, std::nullopt},
      {{{"name", "   "}}, 3, std::nullopt},
      {{{"name", ""}}, 3, std::nullopt},
      {{{"name", 12}}, 3, std::nullopt},
      {{{"other", "abc"}}, 3, std::nullopt},
      {{{"name", "a\tb"}}, 3, std::nullopt},
      {{{"name", "a\u0080b"}}, 3, std::nullopt},
      {{{"name", "a\u007Fb"}}, 3, std::nullopt},
      {Json::array({"abc"}), 3, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = require_text_field(c.body, "name", c.limit);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.body.dump();
    } else {
      ASSERT_FALSE(got) << c.body.dump();
      EXPECT_EQ(got.error().to_string(),
                "invalid_request: nameは1〜" + std::to_string(c.limit) + "文字で指定してください。");
    }
  }
}

TEST(LocalRecords, IdsAndClock) {
  const std::string a = new_local_record_id("draft");
  const std::string b = new_local_record_id("draft");
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    // 6 characters of "draft_" and 32 hex digits make 38. Asserted first, so that the index 18
    // below is in range.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.substr(0, 6), "draft_");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos) << id;
    // The thirteenth hex digit is the version digit of a random UUID.
    EXPECT_EQ(id[6 + 12], '4') << id;
  }
  support::ManualClock clock(1234);
  EXPECT_EQ(support::now_unix_millis(clock), 1234u);
  // A clock read in seconds would fall far below this bound.
  EXPECT_GT(support::now_unix_millis(), 1700000000000u);
}

// Takes the record by value, so the shared base of the cases stays as it was.
Json with(Json record, const char* key, Json value) {
  record[key] = std::move(value);
  return record;
}

TEST(RecordLookups, UsableMotionAsset) {
  const Json ready = {{"kind", "avatar_motion"}, {"status", "ready"}};
  // Only the boolean true revokes; the string "true" does not.
  const std::pair<Json, bool> cases[] = {
      {ready, true},
      {with(ready, "revoked", "true"), true},
      {with(ready, "revoked", false), true},
      {with(ready, "revoked", true), false},
      {with(ready, "status", "pending"), false},
      {with(ready, "kind", "model"), false},
      {Json::array(), false},
  };
  for (const auto& [record, usable] : cases) EXPECT_EQ(usable_motion_asset(&record) == &record, usable) << record.dump();
  EXPECT_EQ(usable_motion_asset(nullptr), nullptr);
}

TEST(RecordLookups, LicenseFallback) {
  const Json given = {{"kind", "given"}};
  const Json body = {{"license", {{"kind", "body"}}}};
  const Json body_not_object = {{"license", "cc-by"}};
  // A license that is not an object counts as none.
  EXPECT_EQ(license_object_fallback(&given, body), &given);
  EXPECT_EQ(license_object_fallback(nullptr, body), &body["license"]);
  EXPECT_EQ(license_object_fallback(nullptr, body_not_object), nullptr);
  EXPECT_EQ(license_object_fallback(nullptr, Json("text")), nullptr);
}

TEST(RecordLookups, FindObjectWithIndex) {
  // Only an integer index matches: 1.0 and "1" are passed over, and the first of two equal ones
  // wins.
  const Json values = Json::parse(R"([3, {"index": -1}, {"index": 1.0}, {"index": "1"}, {"index": 1, "n": "first"},
                                      {"index": 1, "n": "second"}, {"index": 18446744073709551615}])");
  const std::span<const Json> all(&values[0], values.size());
  const Json* found = find_object_with_index(all, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["n"], "first");
  EXPECT_NE(find_object_with_index(all, 18446744073709551615u), nullptr);
  // Neither the bare number 3 nor the element at position 3 counts.
  EXPECT_EQ(find_object_with_index(all, 3), nullptr);
  EXPECT_EQ(find_object_with_index({}, 0), nullptr);
}

}  // namespace
}  // namespace vornakel::local_authoring
