// Names: the descriptions of values met, name lists, unit enums and internally tagged enums,
// with the differences between a tree read directly, buffered content and JSON text.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/tests/codec_roads.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_names_test {
namespace {

using codec::ReadResult;
using namespace codec_roads;

// The three Reach records are the variants' contents without the tag; "scope" is handled by the
// Reach type below.
struct ReachAll {
  std::optional<bool> include_gm;
};
// The given name and struct_variant decide how messages speak of the record: the participants
// variant, declared the same way, appears as "struct variant Reach::Participants" instead of
// "struct ReachList".
VORNAKEL_RECORD_NAMED(ReachAll, "Reach::All", struct_variant, VORNAKEL_FIELD(include_gm, defaulted))

struct ReachGm {
  std::optional<bool> include_gm;
};
VORNAKEL_RECORD_NAMED(ReachGm, "Reach::Gm", struct_variant, VORNAKEL_FIELD(include_gm, defaulted))

struct ReachList {
  std::vector<std::string> participant_ids;
  std::optional<bool> include_gm;
};
// The order of the fields matters, since the array form fills them by position: participant_ids
// first, then include_gm. The defaulted include_gm may be missing at the end, yet it still counts
// in "with 2 elements".
VORNAKEL_RECORD_NAMED(ReachList, "Reach::Participants", struct_variant,
                      VORNAKEL_FIELD(participant_ids), VORNAKEL_FIELD(include_gm, defaulted))

enum class ReachScope { all, gm, participants };
// The enumerators, the record types here and the variants below must keep one order. Buffered
// content can name a variant by its position, so a scope of 1 has to mean gm in all three lists.
struct Reach : codec::TaggedValue<ReachScope, ReachAll, ReachGm, ReachList> {};
VORNAKEL_TAGGED(Reach, "scope",
                VORNAKEL_VARIANT("all", ReachAll),
                VORNAKEL_VARIANT("gm", ReachGm),
                VORNAKEL_VARIANT("participants", ReachList))

// A record read directly whose tagged member is read as buffered content below its tag.
struct Holder {
  // A null reads as absent, and an absent member is not written back, so {"audience":null} leaves
  // no trace in the output.
  std::optional<Reach> audience;
  std::optional<VoiceMode> voice_mode;
};
VORNAKEL_RECORD(Holder, ignore_unknown_keys, VORNAKEL_FIELD(audience, optional),
                VORNAKEL_FIELD(voice_mode, optional))

struct Case {
  std::string input;
  // An expectation that starts with "=" is a successful read, followed by the value written back
  // as JSON. Without it the string is the whole error message. Neither is empty, which leaves ""
  // free to mean "as direct" in the next two fields.
  std::string direct;
  std::string buffered;  // "" when as `direct`
  std::string text;      // "" when as `direct`
};

template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<T>(Road::direct, c.input), c.direct) << "direct " << c.input;
    EXPECT_EQ(outcome<T>(Road::buffered, c.input), c.buffered.empty() ? c.direct : c.buffered)
        << "buffered " << c.input;
    EXPECT_EQ(outcome<T>(Road::text, c.input), c.text.empty() ? c.direct : c.text)
        << "text " << c.input;
  }
}

TEST(CodecNames, FoundDescriptions) {
  // Floats keep a ".0" so that 1.0 cannot be taken for the integer 1. They are written out in full
  // from 0.00001 up to below 1e16, and with an exponent outside that range: 9999999999999998.0 but
  // 1e+16, 0.00001 but 1e-6. The string with a NUL needs its explicit length of 4, or it would end
  // at once. The zero-width space literal is split before "b" because b is a hex digit and would
  // extend the \x8b escape.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json(), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(std::uint64_t{42}), "integer `42`"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {Json(std::int64_t{-7}), "integer `-7`"},
      {Json(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`"},
      {Json(0.0), "floating point `0.0`"},
      {Json(-0.0), "floating point `-0.0`"},
      {Json(1.0), "floating point `1.0`"},
      {Json(250.0), "floating point `250.0`"},
      {Json(12.34), "floating point `12.34`"},
      {Json(-0.5), "floating point `-0.5`"},
      {Json(0.00001), "floating point `0.00001`"},
      {Json(0.00001234), "floating point `0.00001234`"},
      {Json(9999999999999998.0), "floating point `9999999999999998.0`"},
      {Json(1e16), "floating point `1e+16`"},
      {Json(1.5e20), "floating point `1.5e+20`"},
      {Json(1e-6), "floating point `1e-6`"},
      {Json(1.234e-7), "floating point `1.234e-7`"},
      {Json(5e-324), "floating point `5e-324`"},
      {Json(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Json(std::nan("")), "floating point `NaN`"},
      {Json("1"), "string \"1\""},
      {Json("a\"b\\c"), R"(string "a\"b\\c")"},
      {Json(std::string("\0\t\r\n", 4)), R"(string "\0\t\r\n")"},
      {Json("\x1b\x7f\xc2\x85"), R"(string "\u{1b}\u{7f}\u{85}")"},
      {Json("ヴォルナケル 'x' /"), "string \"ヴォルナケル 'x' /\""},
      {Json("a\xe2\x80\x8b" "b"), R"(string "a\u{200b}b")"},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(codec::describe_found(value), expected) << value.dump();
  }
}

TEST(CodecNames, NameListsInMessages) {
  // The wording depends on how many names there are: a fixed phrase for none, the bare name for
  // one, "or" between two, and "one of" with commas from three on. Fields and variants share the
  // rule and differ in the noun.
  std::vector<std::string_view> none, one = {"a"}, two = {"a", "b"}, three = {"a", "b", "c"};
  EXPECT_EQ(codec::unknown_field("x", none).message, "unknown field `x`, there are no fields");
  EXPECT_EQ(codec::unknown_field("x", one).message, "unknown field `x`, expected `a`");
  EXPECT_EQ(codec::unknown_field("x", two).message, "unknown field `x`, expected `a` or `b`");
  EXPECT_EQ(codec::unknown_variant("x", three).message,
            "unknown variant `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(codec::unknown_variant("x", none).message, "unknown variant `x`, there are no variants");
}

TEST(CodecNames, UnitEnumByName) {
  // A name may come as a string or as an object with that name as its single key and null as its
  // value. Buffered content also takes {} for null, but not {"a":1}. The columns show how far the
  // text reader got: 13 in {"proximity":{}} is the colon, before the value is entered, while 10 in
  // {"group":5} is the number itself, already read. In {"loud":5} column 7 is the closing quote of
  // the name, so the 5 was not reached.
  run<VoiceMode>({
      {R"("proximity")", R"(="proximity")", "", ""},
      {R"({"proximity":null})", R"(="proximity")", "", ""},
      {R"({"proximity":{}})", "invalid type: map, expected unit", R"(="proximity")",
       "invalid type: map, expected unit at line 1 column 13"},
      {R"({"proximity":{"a":1}})", "invalid type: map, expected unit", "",
       "invalid type: map, expected unit at line 1 column 13"},
      {R"("loud")", "unknown variant `loud`, expected one of `off`, `proximity`, `group`", "",
       "unknown variant `loud`, expected one of `off`, `proximity`, `group` at line 1 column 6"},
      {R"("PROXIMITY")",
       "unknown variant `PROXIMITY`, expected one of `off`, `proximity`, `group`", "",
       "unknown variant `PROXIMITY`, expected one of `off`, `proximity`, `group` at line 1 column 11"},
      {R"({"group":5})", "invalid type: integer `5`, expected unit", "",
       "invalid type: integer `5`, expected unit at line 1 column 10"},
      // The name is checked before the value that came with it.
      {R"({"loud":5})", "unknown variant `loud`, expected one of `off`, `proximity`, `group`", "",
       "unknown variant `loud`, expected one of `off`, `proximity`, `group` at line 1 column 7"},
      // JSON text meets an object that names no variant (or two) as a syntax problem.
      {"{}", "invalid value: map, expected map with a single key", "",
       "expected value at line 1 column 2"},
      {R"({"off":null,"group":null})", "invalid value: map, expected map with a single key", "",
       "expected value at line 1 column 11"},
      {"1", "invalid type: integer `1`, expected string or map", "",
       "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected string or map", "", "expected value at line 1 column 1"},
      {"[\"off\"]", "invalid type: sequence, expected string or map", "",
       "expected value at line 1 column 1"},
  });
}

TEST(CodecNames, EveryUnitEnumListsItsNames) {
  // The argument carries a type and no value: std::type_identity lets a generic lambda choose the
  // enum. "x" is not a name in the enums tried here, so the message lists the full set of names in
  // their declared order.
  auto refusal = [](auto tag) {
    using E = typename decltype(tag)::type;
    auto result = codec::read_value<E>(Json("x"));
    return result ? std::string("accepted") : result.error().message;
  };
  // Sends every name through the reader and joins the ones that come back as the same enumerator.
  // A failed one becomes "?", so a mismatch in the final comparison shows its place in the list.
  auto names = [](auto tag) {
    using E = typename decltype(tag)::type;
    std::string out;
    for (std::size_t i = 0; i < describe(codec::Tag<E>{}).names.size(); ++i) {
      // Relies on the enumerators counting from 0 in the order of the names; a gap or a reordering
      // on one side shows up as a wrong name in the result.
      E value = static_cast<E>(i);
      auto read = codec::read_value<E>(Json(std::string(codec::name_of(value))));
      out += (read && *read == value) ? std::string(codec::name_of(value)) + " " : "? ";
    }
    return out;
  };
  // These lists are the names clients send, so renaming, adding or moving an enumerator changes
  // the expected text below.
  EXPECT_EQ(refusal(std::type_identity<VoiceMode>{}),
            "unknown variant `x`, expected one of `off`, `proximity`, `group`");
  EXPECT_EQ(refusal(std::type_identity<Role>{}),
            "unknown variant `x`, expected one of `gm`, `pl`, `spectator`");
  EXPECT_EQ(refusal(std::type_identity<LeaseMode>{}), "unknown variant `x`, expected `edit` or `grab`");
  EXPECT_EQ(refusal(std::type_identity<AudioChannel>{}),
            "unknown variant `x`, expected one of `bgm1`, `bgm2`, `environment`, `se`");
  EXPECT_EQ(refusal(std::type_identity<StatusMode>{}),
            "unknown variant `x`, expected one of `set`, `add`, `max`");
  EXPECT_EQ(refusal(std::type_identity<CharacterPrivateField>{}),
            "unknown variant `x`, expected `name`");
  EXPECT_EQ(refusal(std::type_identity<StateScope>{}),
            "unknown variant `x`, expected `session` or `scene`");
  EXPECT_EQ(refusal(std::type_identity<Collection>{}),
            "unknown variant `x`, expected one of `scene_presets`, `handouts`, `automations`, "
            "`lua_scripts`, `cutins`, `character_templates`");
  EXPECT_EQ(refusal(std::type_identity<ObjectKind>{}),
            "unknown variant `x`, expected one of `group`, `mesh`, `light`, `audio`, `effect`, "
            "`collider`, `volume`, `spawn`, `socket`, `trigger`, `panel`, `character_entity`, "
            "`note`");
  // Each name reads back as its own value; a number never names one.
  EXPECT_EQ(names(std::type_identity<ObjectKind>{}),
            "group mesh light audio effect collider volume spawn socket trigger panel "
            "character_entity note ");
  EXPECT_EQ(names(std::type_identity<Collection>{}),
            "scene_presets handouts automations lua_scripts cutins character_templates ");
  // Unlike the tag of a tagged enum, which buffered content may give as a position, a plain enum
  // refuses numbers: 0 does not become gm.
  EXPECT_EQ(codec::read_value<Role>(Json(0)).error().message,
            "invalid type: integer `0`, expected string or map");
  // The singular form is refused; near misses get no lenient match, just the list of names.
  EXPECT_EQ(codec::read_value<Collection>(Json("handout")).error().message,
            "unknown variant `handout`, expected one of `scene_presets`, `handouts`, "
            "`automations`, `lua_scripts`, `cutins`, `character_templates`");
}

TEST(CodecNames, CommandAndDraftOperationTypes) {
  // The VoiceMode rows accept the {} spelling for buffered content alone, and the read below
  // passes no mode, so the third tag depends on the mode read_value uses by default.
  for (const Json& tag : {Json("chat.send"), Json::parse(R"({"chat.send":null})"),
                          Json::parse(R"({"chat.send":{}})")}) {
    auto read = codec::read_value<CommandType>(tag);
    // Stops the test on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << tag.dump();
    EXPECT_EQ(*read, CommandType::chat_send);
  }
  EXPECT_EQ(codec::name_of(CommandType::participant_ready), "participant.ready");
  EXPECT_EQ(codec::name_of(CommandType::dice_reveal), "dice.reveal");
  EXPECT_EQ(codec::name_of(CommandType::lease_release), "lease.release");
  // Adding or removing a command changes this count. The command schema builds one alternative per
  // name, so it grows along with the list.
  EXPECT_EQ(describe(codec::Tag<CommandType>{}).names.size(), 68u);
  // Differs from chat.send by one capital letter, which shows that names are compared with case.
  // With 68 names in the message, the checks below look at its start and end and so fix the first
  // three and last three names.
  std::string refusal = codec::read_value<CommandType>(Json("chat.Send")).error().message;
  EXPECT_TRUE(refusal.starts_with(
      "unknown variant `chat.Send`, expected one of `participant.ready`, "
      "`participant.teleport_ready`, `participant.leave`, "))
      << refusal;
  EXPECT_TRUE(refusal.ends_with(", `lease.acquire`, `lease.renew`, `lease.release`")) << refusal;
  // A valid command type need not be a draft operation: drafts know six names, the edit and lease
  // ones, and refuse chat.send.
  EXPECT_EQ(codec::read_value<DraftOperationType>(Json("chat.send")).error().message,
            "unknown variant `chat.send`, expected one of `edit.batch`, `edit.undo`, "
            "`edit.redo`, `lease.acquire`, `lease.renew`, `lease.release`");
  EXPECT_EQ(codec::read_value<DraftOperationType>(Json(0)).error().message,
            "invalid type: integer `0`, expected string or map");
}

TEST(CodecNames, InternallyTaggedEnum) {
  // Kept apart because the text road expects the same message with a position added.
  const std::string unknown =
      "unknown variant `nobody`, expected one of `all`, `gm`, `participants`";
  // As an object, the tag may stand anywhere among the keys, and unknown keys such as "x" are
  // dropped. As an array, the tag comes first and the remaining elements are the variant's fields
  // in order: ["participants",["p1"],true,5] leaves three elements for two fields, hence "invalid
  // length 3", and ["participants"] leaves none. A position must lie in 0 to 2, so 3 gets its own
  // message in buffered content, while -1 is refused as no identifier on all roads. The duplicate
  // tag is noticed at column 21, the closing quote of the second "scope".
  run<Reach>({
      {R"({"scope":"gm"})", R"(={"scope":"gm"})", "", ""},
      {R"({"include_gm":true,"scope":"all","x":[1]})", R"(={"include_gm":true,"scope":"all"})", "", ""},
      // Only buffered content names a variant by its position.
      {R"({"scope":1})", "invalid type: integer `1`, expected variant identifier",
       R"(={"scope":"gm"})", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"scope":3})", "invalid type: integer `3`, expected variant identifier",
       "invalid value: integer `3`, expected variant index 0 <= i < 3",
       "invalid type: integer `3`, expected variant identifier at line 1 column 10"},
      {R"({"scope":-1})", "invalid type: integer `-1`, expected variant identifier", "",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 11"},
      {R"({"scope":null})", "invalid type: null, expected variant identifier", "",
       "invalid type: null, expected variant identifier at line 1 column 13"},
      {R"({"scope":"nobody"})", unknown, "", unknown + " at line 1 column 17"},
      {R"({"include_gm":true})", "missing field `scope`", "", "missing field `scope` at line 1 column 19"},
      {"{}", "missing field `scope`", "", "missing field `scope` at line 1 column 2"},
      {"[]", "missing field `scope`", "", "missing field `scope` at line 1 column 2"},
      // The variant's record is always read as buffered content, and without a position
      // when nothing encloses it.
      {R"(["participants",["p1"]])", R"(={"participant_ids":["p1"],"scope":"participants"})", "", ""},
      {R"(["participants",["p1"],null])", R"(={"participant_ids":["p1"],"scope":"participants"})", "", ""},
      {R"(["participants"])",
       "invalid length 0, expected struct variant Reach::Participants with 2 elements", "", ""},
      {R"(["participants",["p1"],true,5])", "invalid length 3, expected 2 elements in sequence", "", ""},
      {R"({"scope":"participants","include_gm":true})", "missing field `participant_ids`", "", ""},
      {R"({"participant_ids":"p1","scope":"participants"})",
       R"(invalid type: string "p1", expected a sequence)", "", ""},
      {R"([2,["p1"]])", "invalid type: integer `2`, expected variant identifier",
       R"(={"participant_ids":["p1"],"scope":"participants"})",
       "invalid type: integer `2`, expected variant identifier at line 1 column 2"},
      // A parsed tree holds one "scope"; the text shows both.
      {R"({"scope":"gm","scope":"all"})", R"(={"scope":"all"})", "",
       "duplicate field `scope` at line 1 column 21"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Reach", "",
       "invalid type: integer `5`, expected internally tagged enum Reach at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Reach", "",
       "invalid type: null, expected internally tagged enum Reach at line 1 column 4"},
      {R"("gm")", R"(invalid type: string "gm", expected internally tagged enum Reach)", "",
       R"(invalid type: string "gm", expected internally tagged enum Reach at line 1 column 4)"},
  });
}

TEST(CodecNames, TaggedMemberOfADirectRecord) {
  // The tag is still read in the mode of the enclosing record, so a scope of 1 is refused on the
  // direct and text roads and means gm in buffered content; column 22 is the 1 itself. In the
  // participants row column 36 is the brace that closes the audience object. The same missing
  // field carries no position in the Reach test, where no outer record adds one.
  run<Holder>({
      {R"({"audience":{"scope":1}})", "invalid type: integer `1`, expected variant identifier",
       R"(={"audience":{"scope":"gm"}})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 22"},
      {R"({"audience":null,"voice_mode":{"off":{}}})", "invalid type: map, expected unit",
       R"(={"voice_mode":"off"})", "invalid type: map, expected unit at line 1 column 37"},
      // An error of the buffered record takes the position where the enclosing object stood
      // when it was noticed: the end of the tagged value.
      {R"({"audience":{"scope":"participants"},"x":1})", "missing field `participant_ids`", "",
       "missing field `participant_ids` at line 1 column 36"},
      {R"({"x":1,"audience":["participants",[5]]})", "invalid type: integer `5`, expected a string",
       "", "invalid type: integer `5`, expected a string at line 1 column 39"},
  });
}

}  // namespace
}  // namespace vornakel::protocol::codec_names_test
