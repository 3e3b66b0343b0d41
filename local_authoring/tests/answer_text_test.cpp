// An answer's members gathered in memory give the compact writer's bytes, whichever way each
// value is written (a small container of scalars member by member, anything else by the writer).
#include <gtest/gtest.h>

#include <string>

#include "local_authoring/core/answer_text.hpp"
#include "local_authoring/core/api_error.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

Json parsed(std::string_view text) { return support::parse_json_text(text).value(); }

TEST(AnswerText, GatheredValuesAreTheirCompactTexts) {
  const char* values[] = {
      R"({})",
      R"([])",
      R"({"b":"\"\\\u0001\n/é","a":-0.0,"c":null,"d":true,"e":1e300})",
      R"([1,-2,18446744073709551615,-9223372036854775808,0.1,1e-7,"x"])",
      R"({"1":1,"2":2,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8})",
      R"({"1":1,"2":2,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8,"9":9})",
      R"([1,2,3,4,5,6,7,8,9])",
      R"({"a":{},"b":1})",
      R"([[],1])",
      R"("text")",
      R"(12.5)",
  };
  for (const char* text : values) {
    SCOPED_TRACE(text);
    const Json value = parsed(text);
    std::string gathered = "[";
    append_compact_value(gathered, value);
    EXPECT_EQ(gathered, "[" + support::to_compact_json(value));

    // As a member of an object answer, beside a scalar and a value written on its own.
    const Json record{{"a", value}, {"b", Json::array({Json::object({{"x", Json::array({1})}})})}, {"c", 1}};
    std::string answer;
    support::StringByteSink sink(answer);
    CompactObjectAnswer view(sink, std::nullopt);
    for (const auto& [key, member] : record.items()) ASSERT_TRUE(view.member(key, member));
    ASSERT_TRUE(view.close());
    EXPECT_EQ(answer, support::to_compact_json(record));
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
