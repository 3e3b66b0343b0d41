// Writers from the same tables: number kinds follow the field kinds, absent values are left
// out (or written as null where a field says so), non-finite floats become null.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_writer_test {
namespace {

struct Shape {
  std::string name;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> is_private;
};
VORNAKEL_RECORD(Shape, ignore_unknown_keys, VORNAKEL_FIELD(name), VORNAKEL_FIELD(tags, optional),
                VORNAKEL_FIELD_AS("private", is_private, defaulted))

enum class PickKind { shape, none };
struct PickNone {};
VORNAKEL_RECORD(PickNone, ignore_unknown_keys)
struct Pick : codec::TaggedValue<PickKind, Shape, PickNone> {};
VORNAKEL_TAGGED(Pick, "type", VORNAKEL_VARIANT("pick.shape", Shape),
                VORNAKEL_VARIANT("pick.none", PickNone))

struct Everything {
  std::uint64_t count = 0;
  std::int64_t below = 0;
  std::int64_t above = 0;
  double whole = 0.0;
  double broken = 0.0;
  std::array<double, 3> position{};
  std::optional<std::string> left_out;
  std::optional<std::string> written_null;
  std::vector<std::string> empty;
  StateScope scope = StateScope::session;
  codec::Scalar scalar;
  Pick pick;
  std::vector<Shape> shapes;
};
VORNAKEL_RECORD(Everything, ignore_unknown_keys,
                VORNAKEL_FIELD(count), VORNAKEL_FIELD(below), VORNAKEL_FIELD(above),
                VORNAKEL_FIELD(whole), VORNAKEL_FIELD(broken), VORNAKEL_FIELD(position),
                VORNAKEL_FIELD(left_out, optional),
                VORNAKEL_FIELD(written_null, optional, write_null_when_absent),
                VORNAKEL_FIELD(empty), VORNAKEL_FIELD(scope), VORNAKEL_FIELD(scalar),
                VORNAKEL_FIELD(pick), VORNAKEL_FIELD(shapes))

Everything sample() {
  Everything e;
  e.count = std::numeric_limits<std::uint64_t>::max();
  e.below = -1;
  e.above = 7;
  e.whole = 2.0;
  e.broken = std::nan("");
  e.position = {1.0, std::numeric_limits<double>::infinity(), -3.0};
  e.scope = StateScope::scene;
  e.scalar = std::string("3");
  e.pick.type = PickKind::shape;
  e.pick.payload = Shape{"s", std::vector<std::string>{}, std::nullopt};
  e.shapes = {Shape{"a", std::nullopt, true}};
  return e;
}

TEST(CodecWriter, NumberKindsAndAbsentValues) {
  Json written = codec::write_value(sample());
  EXPECT_EQ(support::to_compact_json(written),
            R"({"above":7,"below":-1,"broken":null,"count":18446744073709551615,"empty":[],)"
            R"("pick":{"name":"s","tags":[],"type":"pick.shape"},"position":[1.0,null,-3.0],)"
            R"("scalar":"3","scope":"scene","shapes":[{"name":"a","private":true}],"whole":2.0,)"
            R"("written_null":null})");
  EXPECT_TRUE(written["above"].is_number_unsigned());
  EXPECT_TRUE(written["whole"].is_number_float());
  EXPECT_TRUE(codec::write_value(codec::Scalar{3.0}).is_number_float());
  EXPECT_EQ(support::to_compact_json(codec::write_value(codec::Scalar{true})), "true");
}

TEST(CodecWriter, DeclaredOrderAndRoundTrip) {
  auto members = codec::write_in_declared_order(sample());
  std::string order;
  for (const auto& [key, value] : members) order += key + " ";
  EXPECT_EQ(order, "count below above whole broken position written_null empty scope scalar pick "
                   "shapes ");

  Everything e = sample();
  e.broken = 0.5;
  e.position[1] = 2.0;
  Json written = codec::write_value(e);
  auto read = codec::read_value<Everything>(written);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_TRUE(support::json_equal(codec::write_value(*read), written));
  // The same record read back from its compact text.
  auto from_text = codec::read_text<Everything>(support::to_compact_json(written));
  ASSERT_TRUE(from_text.has_value()) << from_text.error().to_string();
  EXPECT_TRUE(support::json_equal(codec::write_value(*from_text), written));
}

TEST(CodecWriter, TaggedValueWithEmptyRecord) {
  Pick pick;
  pick.type = PickKind::none;
  pick.payload = PickNone{};
  EXPECT_EQ(support::to_compact_json(codec::write_value(pick)), R"({"type":"pick.none"})");
  auto read = codec::read_value<Pick>(Json::array({"pick.none"}));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->type, PickKind::none);
  EXPECT_EQ(codec::read_value<Pick>(Json::array({"pick.none", 1})).error().message,
            "invalid length 1, expected 0 elements in sequence");
}

}  // namespace
}  // namespace vornakel::protocol::codec_writer_test
