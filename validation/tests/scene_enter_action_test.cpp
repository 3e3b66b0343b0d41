/*
 * Checks how scene_enter_action_from_value turns the JSON of a scene enter action into a typed
 * record, and which message it gives when a member cannot be read. The first test wraps member
 * text in a presentation.show action and compares the messages. The other two take the
 * Presentation out of the payload and write its audience back with write_value. Together they show
 * that an audience may arrive as an object or an array, with its scope named or numbered, and is
 * written as an object with a named scope.
 */
#include "validation/scene_enter_action.hpp"

#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using testing_support::json;

// The order matters beyond the message, because a scope may also be sent as its position in this
// list: 3 reads as participants, 4 as everyone_except, and 5 is out of range.
const std::string kScopes = "one of `all`, `gm`, `owner`, `participants`, `everyone_except`";

struct Case {
  // Spliced in after "type" without a leading comma; the loop adds one when the text is not empty.
  std::string members;  // entries beside "type"
  std::string message;  // "" reads
};

TEST(SceneEnterAction, ReaderMessages) {
  // Null reads like an absent member for the members listed in the second row, but not for
  // participant_ids or scope. Unknown names are ignored and case counts, so "Title" may hold a
  // number. Types are tested here, not ranges: an opacity of 2.5 reads. In the array form the
  // scope comes first and its fields follow, so ["all",true,1] has two elements after the scope
  // where one is expected. A wrong type among them is reported before a wrong count.
  const Case cases[] = {
      {"", ""},
      {R"("id":null,"cutin_id":null,"text":null,"title":null,"body":null,"subtitle":null,"image_asset_id":null,
         "audio_asset_id":null,"asset_id":null,"volume":null,"persistent":null,"one_shot":null,"duration_ms":null,
         "opacity":null,"fade_in_ms":null,"fade_out_ms":null,"scene_id":null,"audience":null)",
       ""},
      {R"("effect":{"x":1},"label":[],"Title":5)", ""},
      {R"("duration_ms":1500,"volume":1,"opacity":2.5)", ""},
      {R"("duration_ms":1500.0)", "invalid type: floating point `1500.0`, expected u64"},
      {R"("duration_ms":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("fade_out_ms":"5")", R"(invalid type: string "5", expected u64)"},
      {R"("opacity":true)", "invalid type: boolean `true`, expected f64"},
      {R"("persistent":1)", "invalid type: integer `1`, expected a boolean"},
      {R"("body":3,"volume":true)", "invalid type: integer `3`, expected a string"},
      {R"("title":"a\"b\\c\td\u0001")", ""},
      {R"("title":["x"])", "invalid type: sequence, expected a string"},
      {R"("subtitle":{})", "invalid type: map, expected a string"},
      {R"("audience":5)", "invalid type: integer `5`, expected internally tagged enum Audience"},
      {R"("audience":"all")", R"(invalid type: string "all", expected internally tagged enum Audience)"},
      {R"("audience":{})", "missing field `scope`"},
      {R"("audience":{"scope":"participants"})", "missing field `participant_ids`"},
      {R"("audience":{"scope":"participants","participant_ids":[]})", ""},
      {R"("audience":{"scope":"participants","participant_ids":null})", "invalid type: null, expected a sequence"},
      {R"("audience":{"scope":"participants","participant_ids":["p",2]})", "invalid type: integer `2`, expected a string"},
      {R"("audience":{"scope":"everyone_except","participant_ids":["p"],"include_gm":"no"})",
       R"(invalid type: string "no", expected a boolean)"},
      {R"("audience":{"scope":"all","participant_ids":5})", ""},
      {R"("audience":{"scope":3,"participant_ids":["p"]})", ""},
      {R"("audience":{"scope":5})", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"("audience":{"scope":"All"})", "unknown variant `All`, expected " + kScopes},
      {R"("audience":{"scope":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"("audience":{"scope":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"("audience":{"scope":null})", "invalid type: null, expected variant identifier"},
      {R"("audience":["gm",true])", ""},
      {R"("audience":["owner",null])", ""},
      {R"("audience":[])", "missing field `scope`"},
      {R"("audience":["participants"])",
       "invalid length 0, expected struct variant Audience::Participants with 2 elements"},
      {R"("audience":["everyone_except"])",
       "invalid length 0, expected struct variant Audience::EveryoneExcept with 2 elements"},
      // Three elements: the two after the scope are counted.
      {R"("audience":["all",true,1])", "invalid length 2, expected 1 element in sequence"},
      {R"("audience":["all","x",1])", R"(invalid type: string "x", expected a boolean)"},
      {R"("audience":["participants",["p"],true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"("audience":[4,["p"]])", ""},
      {R"("audience":["participants",[1]])", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // The comma depends on the row, since a trailing one before the closing brace would not parse
    // as JSON.
    std::string text = R"({"type":"presentation.show")" + (c.members.empty() ? "" : "," + c.members) + "}";
    auto read = scene_enter_action_from_value(json(text));
    if (c.message.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      // Must stop here when the reading succeeds, as there is then no error to compare. It ends
      // the whole test, so later rows do not run.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.message);
    }
  }
}

// Covers what a successful reading holds, which the message table leaves open.
TEST(SceneEnterAction, KeepsTheValues) {
  auto read = scene_enter_action_from_value(
      json(R"({"type":"presentation.show","volume":1,"audience":{"scope":"participants","participant_ids":["a"]}})"));
  ASSERT_TRUE(read.has_value());
  // std::get throws if the payload holds another alternative, so this line also checks that
  // presentation.show reads as a Presentation.
  const auto& presentation = std::get<Presentation>(read->payload);
  // Sent as the integer 1 and held as a floating point number.
  EXPECT_EQ(presentation.volume, 1.0);
  // The record's reading writes the audience in its one form, whichever form was sent.
  EXPECT_EQ(protocol::codec::write_value(presentation.audience), json(R"({"scope":"participants","participant_ids":["a"]})"));
  // The array form carries no field names: the element after "gm" is taken as include_gm, and the
  // false must survive into the written object.
  auto gm = scene_enter_action_from_value(json(R"({"type":"presentation.show","audience":["gm",false]})"));
  ASSERT_TRUE(gm.has_value()) << gm.error();
  EXPECT_EQ(protocol::codec::write_value(std::get<Presentation>(gm->payload).audience), json(R"({"include_gm":false,"scope":"gm"})"));
}

// The record's reading of a value kept as sent writes it in the form its kind writes, whichever of
// the forms the reader takes was sent: stored and compared in one form.
TEST(SceneEnterAction, TheAudienceIsHeldInItsWrittenFormWhicheverFormWasSent) {
  // The rows show what writing drops or replaces. A null include_gm disappears, participant_ids
  // sent with "all" are left out, and a numbered scope comes back as its name.
  const struct {
    const char* sent;
    // Exact text, without spaces and with the keys in the order in which they are written.
    const char* held;
  } cases[] = {
      {R"(["gm",false])", R"({"include_gm":false,"scope":"gm"})"},
      {R"({"include_gm":false,"scope":"gm"})", R"({"include_gm":false,"scope":"gm"})"},
      {R"(["owner",null])", R"({"scope":"owner"})"},
      {R"({"scope":"owner","include_gm":null})", R"({"scope":"owner"})"},
      {R"({"scope":"all","participant_ids":5})", R"({"scope":"all"})"},
      {R"({"scope":3,"participant_ids":["p"]})", R"({"participant_ids":["p"],"scope":"participants"})"},
      {R"([4,["p"]])", R"({"participant_ids":["p"],"scope":"everyone_except"})"},
      {R"(["participants",["a","b"],true])", R"({"include_gm":true,"participant_ids":["a","b"],"scope":"participants"})"},
  };
  for (const auto& c : cases) {
    auto read = scene_enter_action_from_value(json(std::string(R"({"type":"presentation.show","audience":)") + c.sent + "}"));
    ASSERT_TRUE(read.has_value()) << c.sent << ": " << read.error();
    // Compares the dumped text rather than the values, so a change of key order or spacing fails
    // too.
    EXPECT_EQ(protocol::codec::write_value(std::get<Presentation>(read->payload).audience).dump(), c.held) << c.sent;
  }
}

}  // namespace
}  // namespace vornakel::validation
