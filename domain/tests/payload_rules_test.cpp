#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/characters/character_commands.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/session/judged_reading.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/codec/codec.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

DomainError answer(const char* code) { return domain_error(code, code); }

// A record whose rules use every step, in the order they are declared.
struct RuledRecord {
  std::string name;
  std::int64_t count = 7;
  std::optional<double> share;
  std::optional<protocol::AudioChannel> channel;
  Json extra;
  std::optional<bool> flag;
};
VORNAKEL_RECORD(RuledRecord, ignore_unknown_keys, VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(count, defaulted),
                VORNAKEL_FIELD(share, defaulted), VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(extra, defaulted), VORNAKEL_FIELD(flag, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(RuledRecord, field_rule<&Self::name>().required_text(),
                       field_rule<&Self::count>().null_is_wrong_kind().when_wrong_kind(answer("COUNT_KIND")).within(
                           0, 10, answer("COUNT_RANGE")),
                       field_rule<&Self::share>().when_missing(answer("SHARE_MISSING")).within(0.0, 1.0,
                                                                                              answer("SHARE")),
                       field_rule<&Self::channel>().when_invalid(answer("CHANNEL")),
                       field_rule<&Self::extra>().null_is_value(),
                       field_rule<&Self::flag>().alone(answer("FLAG_ALONE")))
namespace {

// A payload that may hold nothing but its two fields, judged before them.
struct ShapedRecord {
  std::string id;
  bool confirmed = false;
};
VORNAKEL_RECORD(ShapedRecord, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(confirmed, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(ShapedRecord, payload_rule().when_not_object(answer("SHAPE")).when_unknown_key(answer("KEY")),
                       field_rule<&Self::confirmed>().null_is_wrong_kind().when_wrong_kind(answer("CONFIRMED")),
                       field_rule<&Self::id>().required_text().when_given(answer("GIVEN")))
namespace {

// Values stored as they were sent, though the record describes them as text (a null kept as
// any value is, unless the rule counts it as absent); and a key the record does not hold, refused
// when given.
struct SentRecord {
  protocol::codec::AsSent<std::optional<std::string>> label;
  protocol::codec::AsSent<std::optional<std::string>> strict;
  protocol::codec::AsSent<std::optional<std::string>> note;
};
VORNAKEL_RECORD(SentRecord, ignore_unknown_keys, VORNAKEL_FIELD(label, defaulted), VORNAKEL_FIELD(strict, defaulted),
                VORNAKEL_FIELD(note, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(SentRecord, field_rule<&Self::label>(),
                       field_rule<&Self::strict>().when_wrong_kind(answer("STRICT")),
                       field_rule<&Self::note>().null_is_absent().when_missing(answer("NOTE")),
                       unheld_rule("legacy").when_given(answer("LEGACY")))
namespace {

// Keys the record does not hold: a value judged as a number and as a text, nothing of either read,
// and a pose a handler takes as sent.
struct BareRecord {
  std::string id;
};
VORNAKEL_RECORD(BareRecord, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(BareRecord, field_rule<&Self::id>(),
                       unheld_rule("fade")
                           .null_is_wrong_kind()
                           .when_wrong_kind(answer("FADE_KIND"))
                           .within(0, 100, answer("FADE_RANGE"))
                           .judged_as<std::uint64_t>(),
                       unheld_rule("tag").not_empty().when_missing(answer("TAG")).judged_as<std::string>(),
                       unheld_rule("pose").judged_as<Json>())
namespace {

TEST(PayloadRules, KeysTheRecordDoesNotHold) {
  struct Case {
    const char* payload;
    const char* want;  // the first answer's code, or ""
    const char* pose;  // the pose as the handler takes it
  };
  const Case cases[] = {
      {R"({"tag":"t","fade":100})", "", "null"},
      {R"({"tag":"t","fade":0,"pose":{"a":[1]}})", "", R"({"a":[1]})"},
      {R"({"tag":"t","pose":null})", "", "null"},
      {R"({"tag":"t","fade":null})", "fade_kind", "null"},
      {R"({"tag":"t","fade":1.0})", "fade_kind", "null"},
      {R"({"tag":"t","fade":"1"})", "fade_kind", "null"},
      {R"({"tag":"t","fade":101})", "fade_range", "null"},
      {R"({"tag":"t","fade":-1})", "fade_range", "null"},
      {R"({"fade":-1})", "fade_range", "null"},  // in the rules' order
      {R"({"fade":5})", "tag", "null"},
      {R"({"tag":""})", "tag", "null"},
      {R"({"tag":5,"pose":7})", "tag", "7"},
      {R"({"tag":null})", "tag", "null"},
  };
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    const auto reading = read_payload<BareRecord>(payload);
    const auto checked = reading.checked();
    EXPECT_EQ(checked ? std::string() : checked.error().code, c.want) << c.payload;
    EXPECT_EQ(reading.unheld("pose"), parse(c.pose)) << c.payload;
    // The record's own reader knows none of these keys.
    EXPECT_TRUE(protocol::codec::read_value<BareRecord>(payload).has_value()) << c.payload;
  }
  const Json null_pose = parse(R"({"tag":"t","pose":null})");
  EXPECT_TRUE(read_payload<BareRecord>(null_pose).given("pose"));
}

// A payload kept whole, for a handler that stores the payload itself.
struct WholeRecord {
  std::string id;
};
VORNAKEL_RECORD(WholeRecord, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(WholeRecord, field_rule<&Self::id>().required_text(), payload_rule().kept_whole())
namespace {

// What a reading hands on of the payload as sent (a key the record does not hold, a field whose
// value the rules did not let through, the payload kept whole) is its own copy, made as it read:
// the payload may change or go once it is read.
TEST(PayloadRules, WhatAReadingKeepsOfThePayloadIsItsOwn) {
  struct Case {
    const char* payload;
    const char* pose;     // BareRecord's pose
    const char* channel;  // RuledRecord's channel where its value was not let through
  };
  const Case cases[] = {
      {R"({"tag":"t","pose":{"a":[1]},"name":"n","share":0.5,"channel":"bgm1"})", R"({"a":[1]})", "null"},
      {R"({"tag":"t","pose":null,"name":"n","share":0.5,"channel":"BGM9"})", "null", R"("BGM9")"},
      {R"({"tag":"t","share":0.5,"channel":7})", "null", "7"},
      {R"({"channel":null})", "null", "null"},
      {R"(["t",{"a":1}])", "null", "null"},
  };
  for (const Case& c : cases) {
    Json payload = parse(c.payload);
    const Json sent = payload;
    const auto bare = read_payload<BareRecord>(payload);
    const auto ruled = read_payload<RuledRecord>(payload);
    const auto whole = read_payload<WholeRecord>(payload);
    payload = parse(R"({"pose":"changed","channel":"changed","id":"changed"})");
    EXPECT_EQ(bare.unheld("pose"), parse(c.pose)) << c.payload;
    EXPECT_EQ(ruled.unheld("channel"), parse(c.channel)) << c.payload;
    EXPECT_EQ(whole.whole(), sent) << c.payload;
  }
}

TEST(PayloadRules, ValuesKeptAsSent) {
  struct Case {
    const char* payload;
    const char* label;  // the member as the rules kept it
    const char* want;   // the first answer's code, or ""
    bool plain;         // the record's own reader takes the payload
  };
  const Case cases[] = {
      {R"({"label":"a","strict":"s","note":"n"})", R"("a")", "", true},
      {R"({"label":{"a":[1]},"note":"n"})", R"({"a":[1]})", "", false},
      {R"({"label":5,"note":"n"})", "5", "", false},
      {R"({"label":null,"note":"n"})", "null", "", true},
      {R"({"strict":5,"note":"n"})", "null", "strict", false},
      {R"({"strict":null,"note":"n"})", "null", "", true},
      {R"({"label":"a","note":null})", R"("a")", "note", true},
      {R"({"label":"a","note":5})", R"("a")", "", false},
      {R"({"label":"a","note":"n","legacy":null})", R"("a")", "legacy", true},
  };
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    const auto reading = read_payload<SentRecord>(payload);
    const auto checked = reading.checked();
    EXPECT_EQ(checked ? std::string() : checked.error().code, c.want) << c.payload;
    EXPECT_EQ(reading.record.label.value, parse(c.label)) << c.payload;
    EXPECT_EQ(protocol::codec::read_value<SentRecord>(payload).has_value(), c.plain) << c.payload;
  }
  // Written back as sent; a value not given stays out, and so does a null counted as absent.
  const Json sent = parse(R"({"label":{"a":[1]},"note":"n"})");
  EXPECT_EQ(read_payload<SentRecord>(sent).held_fields(), sent);
  const Json nulls = parse(R"({"label":null,"strict":null,"note":null})");
  EXPECT_EQ(read_payload<SentRecord>(nulls).held_fields().dump(), R"({"label":null,"strict":null})");
  EXPECT_EQ(protocol::codec::write_value(SentRecord{}), Json::object());
}

// A record whose other keys are flattened into a part of its own; its rules judge that part's
// fields by their keys.
struct FlatPart {
  protocol::codec::AsSent<std::optional<double>> order;
  std::optional<std::string> title;
};
VORNAKEL_RECORD(FlatPart, ignore_unknown_keys, VORNAKEL_FIELD(order, optional), VORNAKEL_FIELD(title, optional))
struct FlatHolder {
  std::optional<std::string> id;
  FlatPart part;
};
VORNAKEL_RECORD(FlatHolder, flatten<&Self::part>(), VORNAKEL_FIELD(id, optional))
}  // namespace
VORNAKEL_COMMAND_RULES(FlatHolder, field_rule<&Self::id>(), field_rule<&FlatPart::order>(),
                       field_rule<&FlatPart::title>().when_wrong_kind(answer("TITLE")))
namespace {

TEST(PayloadRules, FlattenedFieldsAreReadIntoTheirPart) {
  const Json payload = parse(R"({"id":"a","order":1,"title":"t","other":2})");
  const auto reading = read_payload<FlatHolder>(payload);
  ASSERT_TRUE(reading.checked());
  EXPECT_EQ(reading.record.id, "a");
  EXPECT_EQ(reading.record.part.order.value.dump(), "1");
  EXPECT_EQ(reading.record.part.title, "t");
  EXPECT_EQ(reading.held_fields().dump(), R"({"id":"a","order":1,"title":"t"})");
  const Json wrong = parse(R"({"order":null,"title":5})");
  const auto refused = read_payload<FlatHolder>(wrong);
  EXPECT_EQ(refused.checked().error().code, "title");
  EXPECT_TRUE(refused.holds<&FlatPart::order>());
  EXPECT_EQ(refused.held_fields().dump(), R"({"order":null})");
}

// One rule stands for every field of the flattened part that no other rule names: each gets a
// rule of its own at that place, read as declared, and a table naming it without a flattened
// part stops the program.
TEST(PayloadRules, FlattenedFieldsAreNamedAtOnePlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const protocol::codec::RecordInfo& holder = describe(protocol::codec::Tag<FlatHolder>{});
  const PayloadRules table =
      build_payload_rules(holder, {field_rule<&FlatPart::title>().when_wrong_kind(answer("TITLE")), flattened_fields()},
                          nullptr);
  std::vector<std::string> keys;
  for (const FieldRule& rule : table.rules) keys.emplace_back(rule.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "order", "id"}));
  EXPECT_TRUE(table.rules[1].flattened && !table.rules[1].derived && table.rules[1].says_nothing());
  EXPECT_EQ(table.rules[1].null, NullMeans::value);  // a part's member kept as sent keeps a null
  EXPECT_TRUE(table.rules[2].derived && !table.rules[2].flattened);
  EXPECT_DEATH(build_payload_rules(describe(protocol::codec::Tag<BareRecord>{}), {flattened_fields()}, nullptr),
               "the rules of BareRecord: no record's fields are flattened into it");

  // A character input judges each field of its flattened part once, those with no rule of their
  // own read as declared.
  const PayloadRules& character = rules_of<protocol::CharacterInput>();
  for (const protocol::codec::FieldInfo& field : describe(protocol::codec::Tag<protocol::CharacterFields>{}).fields) {
    std::size_t judged = 0;
    for (const FieldRule& rule : character.rules) judged += rule.field == &field ? 1 : 0;
    EXPECT_EQ(judged, 1u) << field.name;
  }
  const Json sent = parse(R"({"id":"c","kind":"npc","order":2.50,"listed":null,"name":null})");
  const auto reading = read_payload<protocol::CharacterInput>(sent);
  ASSERT_TRUE(reading.checked());
  EXPECT_EQ(reading.held_fields(), parse(R"({"id":"c","kind":"npc","order":2.5,"listed":null})"));
  EXPECT_FALSE(reading.holds<&protocol::CharacterFields::name>());
}

TEST(PayloadRules, PayloadShapeAndGivenValues) {
  struct Case {
    const char* payload;
    const char* want;
  };
  const Case cases[] = {
      {R"([])", "shape"},
      {R"("x")", "shape"},
      {R"({"id":"a","other":1})", "key"},
      {R"({"other":1,"confirmed":5})", "key"},
      {R"({"confirmed":null})", "confirmed"},
      {R"({"confirmed":true})", "invalid_command"},
      {R"({"confirmed":true,"id":null})", "given"},
  };
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    const auto checked = read_payload<ShapedRecord>(payload).checked();
    EXPECT_EQ(checked ? std::string() : checked.error().code, c.want) << c.payload;
  }
}

TEST(PayloadRules, AnswerInCheckOrder) {
  struct Case {
    const char* payload;
    const char* want;  // the first answer's code, or "" when every rule held
  };
  const Case cases[] = {
      {R"({"name":"a","share":0.5})", ""},
      // absent, null, another kind and the empty text all count as a missing text
      {R"({"share":0.5})", "invalid_command"},
      {R"({"name":null,"share":0.5})", "invalid_command"},
      {R"({"name":3,"share":0.5})", "invalid_command"},
      {R"({"name":"","share":0.5})", "invalid_command"},
      {R"(["a"])", "invalid_command"},
      {R"(null)", "invalid_command"},
      // null as the wrong kind; a number written 3.0 is no integer; the range after the kind
      {R"({"name":"a","count":null,"share":0.5})", "count_kind"},
      {R"({"name":"a","count":3.0,"share":0.5})", "count_kind"},
      {R"({"name":"a","count":"3","share":0.5})", "count_kind"},
      {R"({"name":"a","count":11,"share":0.5})", "count_range"},
      {R"({"name":"a","count":-1,"share":0.5})", "count_range"},
      {R"({"name":"a","count":10,"share":1})", ""},
      // absent and null alike are missing; another kind counts as absent
      {R"({"name":"a"})", "share_missing"},
      {R"({"name":"a","share":null})", "share_missing"},
      {R"({"name":"a","share":"0.5"})", "share_missing"},
      {R"({"name":"a","share":1.5})", "share"},
      // an unknown enum name is refused; a value of another kind counts as absent
      {R"({"name":"a","share":0,"channel":"BGM1"})", "channel"},
      {R"({"name":"a","share":0,"channel":{"se":null}})", ""},
      {R"({"name":"a","share":0,"channel":5})", ""},
      // the first failing rule answers, whatever the keys' order
      {R"({"channel":"x","count":99,"share":9})", "invalid_command"},
      {R"({"name":"a","channel":"x","count":99,"share":9})", "count_range"},
      {R"({"flag":true})", "invalid_command"},
      {R"({"name":"a","share":0,"flag":true})", "flag_alone"},
  };
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    const auto reading = read_payload<RuledRecord>(payload);
    const auto checked = reading.checked();
    EXPECT_EQ(checked ? std::string() : checked.error().code, c.want) << c.payload;
  }
}

TEST(PayloadRules, ReadsTheRecordAndWhatWasGiven) {
  const Json payload = parse(R"({"name":"a","count":3,"share":0.25,"channel":"se","extra":null})");
  const auto reading = read_payload<RuledRecord>(payload);
  ASSERT_TRUE(reading.checked());
  EXPECT_EQ(reading.record.name, "a");
  EXPECT_EQ(reading.record.count, 3);
  EXPECT_EQ(reading.record.share, 0.25);
  EXPECT_EQ(reading.record.channel, protocol::AudioChannel::se);
  EXPECT_TRUE(reading.record.extra.is_null());
  EXPECT_TRUE(reading.given<&RuledRecord::extra>());
  EXPECT_FALSE(reading.given<&RuledRecord::flag>());

  // a value counted as absent leaves the member's initial value
  const Json sent = parse(R"({"name":"a","share":0,"channel":7})");
  const auto lenient = read_payload<RuledRecord>(sent);
  EXPECT_EQ(lenient.record.count, 7);
  EXPECT_EQ(lenient.record.channel, std::nullopt);
  EXPECT_TRUE(lenient.given<&RuledRecord::channel>());
}

TEST(PayloadRules, ChecksThroughAField) {
  // the third rule fails: the first two hold, the third and later do not
  const Json payload = parse(R"({"name":"a","count":1})");
  const auto reading = read_payload<RuledRecord>(payload);
  EXPECT_TRUE(reading.check_through<&RuledRecord::name>());
  EXPECT_TRUE(reading.check_through<&RuledRecord::count>());
  ASSERT_FALSE(reading.check_through<&RuledRecord::share>());
  EXPECT_EQ(reading.check_through<&RuledRecord::share>().error().code, "share_missing");
  EXPECT_FALSE(reading.check_through<&RuledRecord::flag>());
}

// Fields no rule names: the table reads each as declared, after its written rules, and none of
// them answers (a payload rule still knows their keys).
struct DeclaredOnly {
  std::string id;
  protocol::codec::AsSent<std::optional<std::string>> note;
  std::optional<std::uint64_t> size;
};
VORNAKEL_RECORD(DeclaredOnly, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(note, defaulted),
                VORNAKEL_FIELD(size, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(DeclaredOnly, payload_rule().when_unknown_key(answer("KEY")),
                       field_rule<&Self::id>().required_text())
namespace {

TEST(PayloadRules, FieldsNoRuleNamesAreReadAsDeclared) {
  const PayloadRules& table = rules_of<DeclaredOnly>();
  ASSERT_EQ(table.rules.size(), 4u);
  EXPECT_EQ(table.rules[2].key, "note");
  EXPECT_EQ(table.rules[3].key, "size");
  EXPECT_TRUE(table.rules[3].derived && table.rules[3].says_nothing());
  struct Case {
    const char* payload;
    const char* want;  // the first answer's code, or ""
    const char* note;  // the note as kept
    std::optional<std::uint64_t> size;
    bool size_given;
  };
  const std::string no_id = missing_text_error("id").code;
  const Case cases[] = {
      {R"({"id":"a","note":"n","size":4})", "", R"("n")", 4, true},
      {R"({"id":"a","note":null})", "", "null", std::nullopt, false},      // kept as sent, null too
      {R"({"id":"a","note":5,"size":"4"})", "", "5", std::nullopt, true},  // another kind counts as absent
      {R"({"id":"a","size":-1})", "", "null", std::nullopt, true},
      {R"({"id":"a","size":2,"other":1})", "key", "null", 2, true},  // only a key of no field is unknown
      {R"({"size":9})", no_id.c_str(), "null", 9, true},              // the reading goes on past the answer
  };
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    const auto reading = read_payload<DeclaredOnly>(payload);
    const auto checked = reading.checked();
    EXPECT_EQ(checked ? std::string() : checked.error().code, c.want) << c.payload;
    EXPECT_EQ(reading.record.note.value, parse(c.note)) << c.payload;
    EXPECT_EQ(reading.record.size, c.size) << c.payload;
    EXPECT_EQ(reading.given<&DeclaredOnly::size>(), c.size_given) << c.payload;
    EXPECT_EQ(reading.holds<&DeclaredOnly::size>(), c.size.has_value()) << c.payload;
  }
  const Json wrong = parse(R"({"id":"a","size":"4"})");
  EXPECT_EQ(read_payload<DeclaredOnly>(wrong).unheld("size"), parse(R"("4")"));
}

// A record with a member its table declares no field for.
struct PartlyDeclared {
  std::string id;
  int scratch = 0;
};
VORNAKEL_RECORD(PartlyDeclared, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted))

// A table or a handler naming what it cannot name stops the program, with the record and the
// fault in its last words.
TEST(PayloadRulesDeathTest, FieldsAreNamedByTheirMembersOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const protocol::codec::RecordInfo& bare = describe(protocol::codec::Tag<BareRecord>{});
  const auto build = [&](FieldRule rule) { return build_payload_rules(bare, {rule}, nullptr); };
  EXPECT_DEATH(build(unheld_rule("id")),
               "the rules of BareRecord: `id` is a field of the record: name it by its member");
  EXPECT_DEATH(build(field_rule<&ShapedRecord::id>()),
               "the rules of BareRecord: `id` names a member of another record");
  EXPECT_DEATH(build(field_rule<&BareRecord::id>().judged_as<std::string>()), "`id` is judged as its field's own kind");
  EXPECT_DEATH(field_rule<&PartlyDeclared::scratch>(), "the rules of PartlyDeclared: a rule names a member that is no");
  // the flattened record's fields are the holder's; a key the holder's part holds is a field too
  const protocol::codec::RecordInfo& holder = describe(protocol::codec::Tag<FlatHolder>{});
  EXPECT_EQ(build_payload_rules(holder, {field_rule<&FlatPart::title>()}, nullptr).rules[0].flattened, true);
  EXPECT_DEATH(build_payload_rules(holder, {unheld_rule("title")}, nullptr), "`title` is a field of the record");

  const Json payload = parse(R"({"name":"a"})");
  const auto reading = read_payload<RuledRecord>(payload);
  EXPECT_DEATH(reading.given<&ShapedRecord::id>(), "the rules of RuledRecord: no rule judges the member asked about");
  EXPECT_DEATH(reading.given("nothing"), "the rules of RuledRecord: no rule judges `nothing`");
  EXPECT_DEATH(reading.check_through("missing"), "no rule judges `missing`");
  EXPECT_TRUE(reading.given("name"));
  // the payload is kept whole only where a payload rule says so
  EXPECT_DEATH(reading.whole(), "the rules of RuledRecord: the rules keep no payload whole");
  EXPECT_DEATH(build(field_rule<&BareRecord::id>().kept_whole()),
               "the rules of BareRecord: only the payload rule keeps the payload whole");
  // a field read as declared has no place among the rules to check through
  const Json declared = parse(R"({"id":"a","size":1})");
  const auto derived = read_payload<DeclaredOnly>(declared);
  EXPECT_TRUE(derived.check_through<&DeclaredOnly::id>());
  EXPECT_DEATH(derived.check_through<&DeclaredOnly::size>(),
               "the rules of DeclaredOnly: `size` is checked through: name its rule at its place");
  EXPECT_DEATH(derived.check_through("note"), "`note` is checked through: name its rule at its place");
}

// Whether a rule may give an answer of its own.
bool may_answer(const FieldRule& rule) {
  return rule.missing || rule.wrong_kind || rule.invalid || rule.given || rule.not_alone || rule.not_object ||
         rule.unknown_key;
}

// The problems of a rule table (empty when sound): a rule naming no field of the record nor of
// the record it flattens (unless it only answers the key's being given), a field judged twice, a
// field of the record's own no rule judges, and a written rule of the record's own field that
// says nothing its declaration does not and after which no rule answers (its place among the
// rules, what a handler checks through, is all a rule saying nothing can add).
std::vector<std::string> check_payload_rules(const PayloadRules& table) {
  std::vector<std::string> problems;
  if (table.record == nullptr) return {"the rules name no record"};
  std::set<std::string_view> judged;
  for (std::size_t i = 0; i < table.rules.size(); ++i) {
    const FieldRule& rule = table.rules[i];
    if (!rule.derived && rule.field != nullptr && !rule.flattened && rule.says_nothing()) {
      bool answered_after = false;
      for (std::size_t j = i + 1; j < table.rules.size(); ++j) answered_after = answered_after || may_answer(table.rules[j]);
      if (!answered_after)
        problems.push_back(table.record->name + ": `" + std::string(rule.key) + "` restates its declaration");
    }
    if (rule.key.empty()) continue;  // the payload rule
    const bool reads = rule.null != NullMeans::absent || rule.wrong_kind || rule.invalid || rule.non_empty ||
                       rule.empty_refused || rule.min || rule.max;
    // A key the record does not hold is named for its being given, or judged as a kind of its own.
    const bool known = named_field(*table.record, rule.key) != nullptr || rule.judged_kind != nullptr;
    if (!known && (reads || !(rule.given || rule.not_alone || rule.missing)))
      problems.push_back(table.record->name + ": no field `" + std::string(rule.key) + "`");
    if (!judged.insert(rule.key).second)
      problems.push_back(table.record->name + ": `" + std::string(rule.key) + "` judged twice");
  }
  for (std::string_view name : table.record->names)
    if (!judged.contains(name)) problems.push_back(table.record->name + ": no rule for `" + std::string(name) + "`");
  return problems;
}

TEST(PayloadRules, EveryDeclaredTableIsSound) {
  ASSERT_FALSE(registered_payload_rules().empty());
  // the check finds a written rule that restates its field's declaration
  const protocol::codec::RecordInfo& declared = describe(protocol::codec::Tag<DeclaredOnly>{});
  EXPECT_EQ(check_payload_rules(build_payload_rules(
                declared, {field_rule<&DeclaredOnly::id>().required_text(), field_rule<&DeclaredOnly::size>()},
                nullptr)),
            std::vector<std::string>{"DeclaredOnly: `size` restates its declaration"});
  EXPECT_EQ(check_payload_rules(build_payload_rules(
                declared, {field_rule<&DeclaredOnly::size>(), field_rule<&DeclaredOnly::id>().required_text()},
                nullptr)),
            std::vector<std::string>());
  for (const PayloadRules* table : registered_payload_rules()) {
    EXPECT_EQ(check_payload_rules(*table), std::vector<std::string>()) << table->record->name;
    EXPECT_EQ(protocol::codec::check_record(*table->record), std::vector<std::string>()) << table->record->name;
  }
}

// A flattened part with a field no rule names: the reader reads it, the rules leave it as made.
struct LoosePart {
  std::optional<std::string> title;
  std::uint64_t rank = 3;
};
VORNAKEL_RECORD(LoosePart, ignore_unknown_keys, VORNAKEL_FIELD(title, optional), VORNAKEL_FIELD(rank, defaulted))
struct LooseHolder {
  std::string id;
  LoosePart part;
};
VORNAKEL_RECORD(LooseHolder, flatten<&Self::part>(), VORNAKEL_FIELD(id, defaulted))
}  // namespace
VORNAKEL_COMMAND_RULES(LooseHolder, field_rule<&LoosePart::title>().not_empty().when_missing(answer("TITLE")))
namespace {

// The reading judged from what the record's reader read (read_judged_payload) against the two
// readings it stands for: where the reader refuses, its refusal and text; where it reads, the
// reading the rules make of the payload by themselves, member for member.
template <class R>
void expect_judged_as_the_rules_read(const Json& payload, const std::string& sent) {
  using protocol::codec::TreeMode;
  const auto reader = protocol::codec::read_value<R>(payload, TreeMode::direct);
  protocol::codec::TreeInput input(payload, TreeMode::direct);
  const auto judged = read_judged_payload<R>(input, payload);
  const std::string record = describe(protocol::codec::Tag<R>{}).name;
  if (!reader) {
    ASSERT_FALSE(judged) << record << " " << sent;
    EXPECT_EQ(judged.error().to_string(), reader.error().to_string()) << record << " " << sent;
    return;
  }
  ASSERT_TRUE(judged) << record << " " << sent << ": " << judged.error().to_string();
  const PayloadReading<R> own = read_payload<R>(payload);
  EXPECT_EQ(protocol::codec::write_value(judged->record), protocol::codec::write_value(own.record))
      << record << " " << sent;
  EXPECT_EQ(judged->error.has_value(), own.error.has_value()) << record << " " << sent;
  if (judged->error && own.error) {
    EXPECT_EQ(judged->error->code, own.error->code) << record << " " << sent;
    EXPECT_EQ(judged->error->message, own.error->message) << record << " " << sent;
  }
  EXPECT_EQ(judged->answered_at, own.answered_at) << record << " " << sent;
  EXPECT_EQ(judged->given_keys, own.given_keys) << record << " " << sent;
  EXPECT_EQ(judged->held_keys, own.held_keys) << record << " " << sent;
  EXPECT_EQ(judged->unheld_values, own.unheld_values) << record << " " << sent;
  EXPECT_EQ(judged->whole_payload, own.whole_payload) << record << " " << sent;
  EXPECT_EQ(judged->held_fields(), own.held_fields()) << record << " " << sent;
}

TEST(PayloadRules, AReadingJudgedFromTheReadersRecordIsTheRulesOwn) {
  // Each payload goes to every record: most are refused by some readers and read by others.
  const char* payloads[] = {
      "{}",
      "null",
      "[]",
      R"(["n", 3])",
      R"("text")",
      R"({"name":"n","count":3,"share":0.5,"channel":"bgm1","extra":{"a":1},"flag":true})",
      R"({"name":"","count":3,"share":0.25})",
      R"({"name":"n","count":11,"share":0.5})",
      R"({"name":"n","count":null,"share":null,"extra":null})",
      R"({"name":"n","share":1.5,"extra":[1]})",
      R"({"name":"n","share":0.5,"flag":true})",
      R"({"name":"n","share":0.5,"channel":"BGM1"})",
      R"({"name":"n","share":0.5,"channel":null,"flag":null})",
      R"({"id":"a","confirmed":true})",
      R"({"id":"a","confirmed":null})",
      R"({"id":"","other":1})",
      R"({"confirmed":"yes"})",
      R"({"label":null,"strict":null,"note":null})",
      R"({"label":"l","strict":"s","note":"n","legacy":1})",
      R"({"label":"l","note":""})",
      R"({"tag":"t","fade":100,"pose":{"a":[1]}})",
      R"({"tag":"","fade":101,"pose":null})",
      R"({"id":"a","order":1,"title":"t","other":2})",
      R"({"order":null,"title":null})",
      R"({"order":2.5,"title":""})",
      R"({"id":"a","title":"t","rank":9})",
      R"({"id":"a","title":"","rank":0})",
      R"({"id":"a","rank":"x"})",
      R"({"id":"a","note":"n","size":4})",
      R"({"id":"a","note":null,"size":null,"unknown":1})",
      R"({"id":null,"size":-1})",
  };
  for (const char* sent : payloads) {
    const Json payload = parse(sent);
    expect_judged_as_the_rules_read<RuledRecord>(payload, sent);
    expect_judged_as_the_rules_read<ShapedRecord>(payload, sent);
    expect_judged_as_the_rules_read<SentRecord>(payload, sent);
    expect_judged_as_the_rules_read<BareRecord>(payload, sent);
    expect_judged_as_the_rules_read<WholeRecord>(payload, sent);
    expect_judged_as_the_rules_read<FlatHolder>(payload, sent);
    expect_judged_as_the_rules_read<DeclaredOnly>(payload, sent);
    expect_judged_as_the_rules_read<LooseHolder>(payload, sent);
  }
  // The rules' own reading of the part's unnamed field, which the reader did read.
  const Json loose = parse(R"({"id":"a","title":"t","rank":9})");
  EXPECT_EQ(read_payload<LooseHolder>(loose).record.part.rank, 3u);
}

// A record the reader read from the payload as sent, judged on the copy the personal data scrub
// made of it: the reading is the one the rules make of that copy by themselves, so nothing the
// scrub removed or rewrote is handed on, though the reader saw it.
TEST(PayloadRules, AReadingJudgedOnARewrittenCopyHoldsOnlyTheCopysValues) {
  struct Case {
    const char* sent;
    const char* judged;
  };
  const Case cases[] = {
      {R"({"name":"n","count":3,"share":0.5})", R"({"count":3,"share":0.5})"},
      {R"({"name":"n","count":3,"share":0.5})", R"({"name":"m","count":4,"share":0.5})"},
      {R"({"name":"n","count":3,"share":0.5,"extra":{"mail":"x"}})", R"({"name":"n","count":3,"share":0.5,"extra":{}})"},
      {R"({"name":"n","share":0.5,"channel":"bgm1"})", R"({"name":"n","share":0.5,"channel":"BGM1"})"},
      {R"({"name":"n","share":0.5,"flag":true})", R"({"name":"n","share":0.5})"},
      {R"({"name":"n","share":0.5})", R"({"name":"n","share":0.5,"flag":true,"count":12})"},
      {R"({"name":"n","share":0.5})", R"("no object")"},
  };
  for (const Case& c : cases) {
    const Json sent = parse(c.sent);
    const Json judged = parse(c.judged);
    auto read = protocol::codec::read_value<RuledRecord>(sent, protocol::codec::TreeMode::direct);
    ASSERT_TRUE(read) << c.sent;
    const PayloadReading<RuledRecord> reading = judged_reading<RuledRecord>(std::move(*read), judged, &sent);
    const PayloadReading<RuledRecord> own = read_payload<RuledRecord>(judged);
    EXPECT_EQ(protocol::codec::write_value(reading.record), protocol::codec::write_value(own.record)) << c.judged;
    EXPECT_EQ(reading.error.has_value(), own.error.has_value()) << c.judged;
    if (reading.error && own.error) {
      EXPECT_EQ(*reading.error, *own.error) << c.judged;
    }
    EXPECT_EQ(reading.held_keys, own.held_keys) << c.judged;
    EXPECT_EQ(reading.unheld_values, own.unheld_values) << c.judged;
  }
}

// A member kept as sent is read once: the reader reads it as its type (and its writer writes
// that reading), and the rules keep the value as sent beside the reading, which stays while it is
// a reading of that value and goes where the copy judged holds another.
TEST(PayloadRules, AValueKeptAsSentIsReadOnceBesideTheReadersRecord) {
  using protocol::codec::TreeMode;
  struct Case {
    const char* sent;    // what the reader read
    const char* judged;  // the payload the rules judge (the sent one where null)
    const char* kept;    // the member's value after the rules
    const char* written; // the record as written after the rules
  };
  const Case cases[] = {
      {R"({"id":"a","order":1})", nullptr, "1", R"({"id":"a","order":1.0})"},
      {R"({"id":"a","order":null})", nullptr, "null", R"({"id":"a"})"},
      {R"({"id":"a"})", nullptr, "null", R"({"id":"a"})"},
      {R"({"id":"a","order":1})", R"({"id":"a","order":2})", "2", R"({"id":"a","order":2.0})"},
      {R"({"id":"a","order":1})", R"({"id":"a"})", "null", R"({"id":"a"})"},
      {R"({"id":"a","order":1})", R"({"id":"a","order":"x"})", R"("x")", R"({"id":"a","order":"x"})"},
  };
  for (const Case& c : cases) {
    const Json sent = parse(c.sent);
    const Json judged = c.judged != nullptr ? parse(c.judged) : sent;
    auto read = protocol::codec::read_value<FlatHolder>(sent, TreeMode::direct);
    ASSERT_TRUE(read) << c.sent;
    // Read and written again, the reader's record keeps its one written form.
    const Json plain = protocol::codec::write_value(*read);
    EXPECT_EQ(protocol::codec::write_value(protocol::codec::read_value<FlatHolder>(plain, TreeMode::direct).value()),
              plain)
        << c.sent;
    const PayloadReading<FlatHolder> reading =
        judged_reading<FlatHolder>(std::move(*read), judged, c.judged != nullptr ? &sent : nullptr);
    EXPECT_EQ(reading.record.part.order.value.dump(), c.kept) << c.sent << " " << (c.judged ? c.judged : "");
    EXPECT_EQ(protocol::codec::write_value(reading.record).dump(), c.written) << c.sent << " " << (c.judged ? c.judged : "");
    EXPECT_EQ(protocol::codec::write_value(reading.record), protocol::codec::write_value(read_payload<FlatHolder>(judged).record))
        << c.sent;
    EXPECT_EQ(reading.held_fields(), read_payload<FlatHolder>(judged).held_fields()) << c.sent;
  }
  // Where the value the rules keep is the one read, the reader's record of it stays beside it.
  const Json sent = parse(R"({"order":1})");
  auto read = protocol::codec::read_value<FlatHolder>(sent, TreeMode::direct);
  ASSERT_TRUE(read);
  const PayloadReading<FlatHolder> reading = judged_reading<FlatHolder>(std::move(*read), sent);
  ASSERT_TRUE(reading.record.part.order.record.has_value());
  EXPECT_EQ(*reading.record.part.order.record, std::optional<double>(1.0));
}

}  // namespace
}  // namespace vornakel::domain
