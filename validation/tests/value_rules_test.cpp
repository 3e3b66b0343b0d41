/*
 * Checks the small rules on single values: transforms, audiences, presentation values, typed
 * references, hex colours and string lists. The validators return a result that expect_rule
 * compares with a message, while the colour and list tests give a plain bool. References take two
 * steps: list_typed_references collects pairs of kind and id from a value, and
 * check_typed_reference decides whether one pair is acceptable for a document. The tables also
 * record which malformed inputs are let through.
 */
#include "validation/value_rules.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::expect_rule;
using testing_support::json;

struct Case {
  const char* value;
  const char* message;  // "" passes
};

// Position, rotation and scale are checked in that order, and the length of the rotation comes
// last, when its four numbers are known to be there.
TEST(TransformRule, ChecksPositionRotationScaleThenNorm) {
  // A scale must be above zero, and -0.0 compares equal to zero, so it is refused as well. Four
  // times 0.5 is a unit rotation, as 4 * 0.25 = 1. Additional members are ignored.
  const Case cases[] = {
      {R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})", ""},
      {R"("t")", "transform.positionが必要です"},
      {R"(null)", "transform.positionが必要です"},
      {R"({"position":{"x":0},"rotation":[0,0,0,1],"scale":[1,1,1]})", "transform.positionが必要です"},
      {R"({"position":[0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})", "不正なtransform.position"},
      {R"({"position":[0,"0",0],"rotation":[0,0,0,1],"scale":[1,1,1]})", "不正なtransform.position"},
      // The first broken member decides, whatever comes after it.
      {R"({"position":[0,0],"scale":[0,0,0]})", "不正なtransform.position"},
      {R"({"position":[0,0,0],"scale":[1,1,1]})", "transform.rotationが必要です"},
      {R"({"position":[0,0,0],"rotation":[0,0,1],"scale":[1,1,1]})", "不正なtransform.rotation"},
      {R"({"position":[0,0,0],"rotation":[0,0,0,1]})", "transform.scaleが必要です"},
      {R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,0,1]})", "不正なtransform.scale"},
      {R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,-0.0,1]})", "不正なtransform.scale"},
      {R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,-2,1]})", "不正なtransform.scale"},
      // Squared length 1.0018 passes, 1.004 (the norm 1.002) fails.
      {R"({"position":[0,0,0],"rotation":[0,0,0,1.0009],"scale":[1,1,1]})", ""},
      {R"({"position":[0,0,0],"rotation":[0,0,0,1.002],"scale":[1,1,1]})",
       "rotationは正規化したクォータニオンにしてください"},
      {R"({"position":[0,0,0],"rotation":[0,0,0,0],"scale":[1,1,1]})",
       "rotationは正規化したクォータニオンにしてください"},
      {R"({"position":[0,0,0],"rotation":[0.5,0.5,0.5,0.5],"scale":[1,1,1],"extra":1})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_transform_value(json(c.value)), c.message);
  }
}

// Null passes as no audience. For participants the ids must be present, but their elements are not
// examined, so [1,2] passes. The scope everyone_except is refused here although the scene enter
// action reader accepts it.
TEST(AudienceRule, AcceptsFourScopesAndNeedsParticipantIds) {
  const Case cases[] = {
      {"null", ""},
      {R"({"scope":"all","include_gm":"x"})", ""},
      {R"({"scope":"gm"})", ""},
      {R"({"scope":"owner"})", ""},
      {R"({"scope":"participants","participant_ids":[1,2]})", ""},
      {R"({"scope":"participants"})", "participant_idsが必要です"},
      {R"({"scope":"participants","participant_ids":null})", "participant_idsが必要です"},
      {R"({"scope":"everyone_except","participant_ids":["p"]})", "不正な公開範囲"},
      {R"({"scope":"All"})", "不正な公開範囲"},
      {R"({"scope":3})", "不正な公開範囲"},
      {R"({})", "不正な公開範囲"},
      {R"("all")", "不正な公開範囲"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_audience_value(json(c.value)), c.message);
  }
}

TEST(PresentationRule, ChecksMembersInOrder) {
  // A value that is no object has nothing to check and passes. Null is a wrong value here, unlike
  // in the typed reading of an enter action, where it counts as absent. Times must be integers, so
  // 500.0 fails although it lies in the range. The row with a bad opacity and a bad loop reports
  // the opacity, which is checked first.
  const Case cases[] = {
      {R"([1,2])", ""},
      {R"({"opacity":1,"scale":0.001,"fade_in_ms":0,"fade_out_ms":60000,"duration_ms":86400000,"loop":true})", ""},
      {R"({"opacity":null})", "濃さは0から1にしてください"},
      {R"({"opacity":1.5})", "濃さは0から1にしてください"},
      {R"({"opacity":-0.1,"loop":"x"})", "濃さは0から1にしてください"},
      {R"({"scale":1000.5})", "エフェクトの大きさは0.001から1000にしてください"},
      {R"({"scale":0})", "エフェクトの大きさは0.001から1000にしてください"},
      {R"({"fade_in_ms":500.0})", "フェード時間は0から60000の整数ミリ秒にしてください"},
      {R"({"fade_out_ms":60001})", "フェード時間は0から60000の整数ミリ秒にしてください"},
      {R"({"fade_out_ms":-1})", "フェード時間は0から60000の整数ミリ秒にしてください"},
      {R"({"duration_ms":0})", "演出時間は1msから24時間です"},
      {R"({"duration_ms":86400001})", "演出時間は1msから24時間です"},
      {R"({"duration_ms":1500.0})", "演出時間は1msから24時間です"},
      {R"({"loop":"true"})", "繰り返しは真偽値にしてください"},
      {R"({"loop":null})", "繰り返しは真偽値にしてください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expect_rule(validate_presentation_values(json(c.value)), c.message);
  }
}

TEST(TypedReferences, WalkInKeyOrderWithoutEnteringReferenceValues) {
  struct RefCase {
    const char* value;
    // Compared element by element, so the order of the references counts.
    std::vector<TypedReference> expected;
  };
  // Keys are visited in sorted order, so "a" comes before "b" however they were written, and
  // "_asset_id" before "texture_asset_id" because the underscore sorts before the letters. A
  // suffix needs its underscore, which excludes "xasset_id". The ids found in a body text come out
  // sorted and without repeats: m2, m1, m2 gives m1, m2. An object under a reference key or under
  // "body" is not searched.
  const RefCase cases[] = {
      {R"({"b":{"scene_id":"s1"},"a":{"asset_ids":["x",3,"y"]}})",
       {{"assets", "x"}, {"assets", "y"}, {"scenes", "s1"}}},
      {R"({"scene_id":{"asset_id":"z"}})", {}},
      {R"([{"cutin_id":"c"},{"texture_asset_id":"t","_asset_id":"u","asset_id":5}])",
       {{"cutins", "c"}, {"assets", "u"}, {"assets", "t"}}},
      {R"({"asset_idx":"no","xasset_id":"no","nested":[{"panorama_asset_id":"p"}]})", {{"assets", "p"}}},
      {R"j({"body":"![a](asset://m2) ![b](asset://m1) ![c](asset://m2)","asset_ids":"x"})j",
       {{"assets", "m1"}, {"assets", "m2"}}},
      {R"({"body":{"asset_id":"hidden"}})", {}},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(list_typed_references(json(c.value)), c.expected);
  }
}

TEST(TypedReferences, CheckAgainstDocument) {
  // The preset s0 is present but null, to show that a key alone does not make a scene known.
  const Json document = json(R"({"scene_presets":{"s1":{},"s0":null},"cutins":{"c1":{}}})");
  struct RefCheck {
    const char* kind;
    std::string id;
    const char* message;
  };
  // Scenes are looked up in scene_presets and cut-ins in cutins, so s1 is unknown as a cut-in. For
  // assets the length of the id decides, 1 to 256 characters: the document has no asset list and
  // the 256 row still passes.
  const RefCheck cases[] = {
      {"scenes", "s1", ""},
      {"scenes", "s0", "Action参照がありません: scenes"},
      {"scenes", "missing", "Action参照がありません: scenes"},
      {"cutins", "c1", ""},
      {"cutins", "s1", "Action参照がありません: cutins"},
      {"assets", std::string(256, 'a'), ""},
      {"assets", std::string(257, 'a'), "素材IDが不正です"},
      {"assets", "", "素材IDが不正です"},
      {"objects", "o", "未対応の対象能力です"},
  };
  for (const RefCheck& c : cases) {
    // Shortens the long asset ids in the log; an empty id is fine, since substr may start at the
    // end of a string.
    SCOPED_TRACE(std::string(c.kind) + " " + c.id.substr(0, 8));
    expect_rule(check_typed_reference(c.kind, c.id, document), c.message);
  }
  // A document that is an array has no presets to look in, and the reference counts as missing.
  expect_rule(check_typed_reference("scenes", "s1", json("[]")), "Action参照がありません: scenes");
}

TEST(SmallTests, HexColourAndStringMembership) {
  // A colour is a # and six hex digits of either case, seven characters in all. "a1b2c3a" has the
  // length but not the #, and the trailing space makes an eighth character.
  const std::pair<const char*, bool> colours[] = {
      {R"("#a1B2c3")", true}, {R"("#abc")", false}, {R"("a1b2c3a")", false},
      {R"("#a1b2cG")", false}, {"7", false},       {R"("#a1b2c3 ")", false},
  };
  for (const auto& [value, expected] : colours) EXPECT_EQ(is_hex_color_string(json(value)), expected) << value;
  const Json list = json(R"([1,"ab",null,"a"])");
  EXPECT_TRUE(list_contains_string(list, "a"));
  EXPECT_TRUE(list_contains_string(list, "ab"));
  // The list holds the number 1, which does not match the text "1".
  EXPECT_FALSE(list_contains_string(list, "1"));
  // An object is not a list, even when one of its values would match.
  EXPECT_FALSE(list_contains_string(json(R"({"a":"a"})"), "a"));
}

}  // namespace
}  // namespace vornakel::validation
