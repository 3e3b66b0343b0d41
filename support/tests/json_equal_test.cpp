#include <gtest/gtest.h>

#include "support/json.hpp"

namespace vornakel::support {
namespace {

TEST(JsonEqual, KeepsIntegerAndFloatApart) {
  EXPECT_FALSE(json_equal(Json(2), Json(2.0)));
  EXPECT_TRUE(json_equal(Json(std::uint64_t{2}), Json(std::int64_t{2})));
  EXPECT_FALSE(json_equal(Json(std::int64_t{-1}), Json(std::uint64_t{18446744073709551615u})));
  EXPECT_TRUE(json_equal(Json::parse(R"({"a":[1,{"b":null}]})"), Json::parse(R"({"a":[1,{"b":null}]})")));
  EXPECT_FALSE(json_equal(Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1.0]})")));
  EXPECT_FALSE(json_equal(Json::object(), Json()));
}

}  // namespace
}  // namespace vornakel::support
