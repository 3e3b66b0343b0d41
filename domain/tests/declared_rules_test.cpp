/*
 * Checks how rules written inside a record's declaration become the table that judges its
 * payloads. Small records declared here give rules_of and read_payload something to order and
 * refuse, and declared_rule_table is fed faulty lists that must end the process with a named
 * fault. The last two tests walk the process-wide lists of declared rules, records and tables
 * instead, matching them by the address of their RecordInfo. The records declared here are
 * registered too, so they take part in those walks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/command_list.hpp"
#include "protocol/payloads/command_payloads.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

// A record whose rules its own declaration carries, judged in an order other than its fields'.
struct Booking {
  std::string room;
  std::uint64_t nights = 1;
  std::optional<bool> breakfast;
  std::optional<std::string> note;
};
// The places run against the declaration: breakfast is 1, nights 2, room 3. Each refusal has its
// own code, so the code in an answer tells which rule spoke first.
VORNAKEL_RECORD(Booking, ignore_unknown_keys, VORNAKEL_FIELD(room, defaulted, rule().at(3).required_text()),
                VORNAKEL_FIELD(nights, defaulted, rule().at(2).within(1, 30, protocol::refusal("NIGHTS", "n"))),
                VORNAKEL_FIELD(breakfast, defaulted,
                               rule().at(1).null_is_wrong_kind().when_wrong_kind(protocol::refusal("BREAKFAST", "b"))),
                VORNAKEL_FIELD(note, defaulted))
VORNAKEL_RULES(Booking)

TEST(DeclaredRules, ARecordsOwnListIsItsTableInCheckOrder) {
  static_assert(RuleJudgedRecord<Booking>);
  const PayloadRules& table = rules_of<Booking>();
  EXPECT_EQ(&table, &rules_of<Booking>());  // built once
  std::vector<std::string> keys;
  for (const FieldRule& rule : table.rules) keys.emplace_back(rule.key);
  // the written rules in their order, then the field none names, read as declared
  EXPECT_EQ(keys, (std::vector<std::string>{"breakfast", "nights", "room", "note"}));
  EXPECT_TRUE(table.rules.back().derived);

  struct Case {
    const char* payload;
    // Empty when the payload must read without an error.
    std::optional<std::string> code;
  };
  // With nights 99 and breakfast null two rules are broken, and place 1 answers. Nights 0 with an
  // empty room is refused for nights, since place 2 comes before 3. Nights 2 lies within 1 to 30,
  // so the empty room is reached and answers with the general code, having no refusal of its own.
  // The number in note passes, because that field has no written rule.
  for (const Case& c : {Case{R"({"room":"a","nights":3,"breakfast":true,"note":"x"})", std::nullopt},
                        Case{R"({"nights":99,"breakfast":null})", "breakfast"},
                        Case{R"({"nights":99})", "nights"},
                        Case{R"({"nights":0,"room":""})", "nights"},
                        Case{R"({"nights":2,"room":""})", "invalid_command"},
                        Case{R"({"room":"a","note":5})", std::nullopt}}) {
    const Json payload = parse(c.payload);
    const PayloadReading<Booking> reading = read_payload<Booking>(payload);
    if (c.code) {
      // ASSERT rather than EXPECT, since the next line reads through the optional.
      ASSERT_TRUE(reading.error) << c.payload;
      EXPECT_EQ(reading.error->code, *c.code) << c.payload;
    } else {
      // The streamed text is evaluated only when the expectation fails, which is just when there
      // is an error to read.
      EXPECT_FALSE(reading.error) << c.payload << " " << reading.error->code;
    }
  }
  const Json payload = parse(R"({"room":"a","nights":3,"breakfast":true,"note":"x"})");
  const PayloadReading<Booking> reading = read_payload<Booking>(payload);
  EXPECT_EQ(reading.record.room, "a");
  EXPECT_EQ(reading.record.nights, 3u);
  EXPECT_EQ(reading.record.breakfast, true);
  EXPECT_EQ(reading.record.note, "x");
  EXPECT_EQ(reading.error, std::nullopt);
}

// A field's rule under a key of its own, and a record's list after its fields' rules.
struct Renamed {
  std::string id;
  std::optional<std::string> label;
};
// The payload's key is room_id while the member stays id. No field holds extra, so its rule has to
// stand in the record's list.
VORNAKEL_RECORD(Renamed, ignore_unknown_keys, VORNAKEL_FIELD_AS("room_id", id, rule().required_text()),
                VORNAKEL_FIELD(label, defaulted, rule().not_empty()))
VORNAKEL_RULES(Renamed, unheld_rule("extra").when_given(refusal("EXTRA", "e")))

// A rule of the list's makers given to a field, of a record that declares no rules.
struct Misruled {
  std::string id;
};
// Two later tests rely on this record: one builds its table by hand to see the fault, the other
// expects it as the sole undeclared one.
VORNAKEL_RECORD(Misruled, ignore_unknown_keys, VORNAKEL_FIELD(id, protocol::codec::unheld_rule("id")))

TEST(DeclaredRules, FieldsRulesComeInDeclaredOrderUnderTheirKeysThenTheList) {
  const PayloadRules& table = rules_of<Renamed>();
  std::vector<std::string> keys;
  for (const FieldRule& rule : table.rules) keys.emplace_back(rule.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"room_id", "label", "extra"}));
  // Both keys break a rule here; the field's rule stands before the list's, so room_id answers and
  // extra is not reached.
  const Json payload = parse(R"({"room_id":"","extra":1})");
  const PayloadReading<Renamed> reading = read_payload<Renamed>(payload);
  ASSERT_TRUE(reading.error);
  EXPECT_EQ(reading.error->message, "room_idが必要です");  // the answer takes the field's key
}

TEST(DeclaredRules, ADeclarationsFaultStopsTheProgram) {
  // This style runs the test binary anew for each death check instead of going on from a bare
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using protocol::codec::declared_rule_table;
  const protocol::codec::RecordInfo& booking = describe(protocol::codec::Tag<Booking>{});
  struct Case {
    std::vector<FieldRule> listed;
    // Matched as a regular expression against the error output, hence the escaped parentheses.
    const char* fault;
  };
  // Booking's fields already fill places 1 to 3, so one listed rule must take 4. Place 2 collides
  // with nights, and 5 leaves 4 empty. The last two cases have the right place but the wrong maker
  // of the rule.
  for (const Case& c : {Case{{unheld_rule("x")}, "some rules give their place in the check order, not all"},
                        Case{{unheld_rule("x").at(2)}, "the rules' places are not each of 1 to 4 once"},
                        Case{{unheld_rule("x").at(5)}, "the rules' places are not each of 1 to 4 once"},
                        Case{{protocol::codec::rule().at(4)},
                             "a field's rule\\(\\) is written in that field's declaration"},
                        Case{{field_rule<&Booking::note>().at(4)}, "`note` is a field of the record"}})
    EXPECT_DEATH(declared_rule_table(booking, c.listed), std::string("the rules of Booking: ") + c.fault);
  // The accepted counterpart of the cases above. The result ends with x, so note gets no entry
  // behind it here, unlike in the table of rules_of.
  EXPECT_EQ(declared_rule_table(booking, {unheld_rule("x").at(4)}).back().key, "x");
  EXPECT_DEATH(declared_rule_table(describe(protocol::codec::Tag<Misruled>{}), {}),
               "the rules of Misruled: `id` has a rule of the list's: write it with rule\\(\\)");
}

// A field's rule judges only where its record declares that the session judges it by rules:
// every record but the one above whose fields have rules does.
TEST(DeclaredRules, EveryRecordWhoseFieldsHaveRulesDeclaresThem) {
  (void)registered_payload_rules();
  std::set<const protocol::codec::RecordInfo*> ruled;
  for (const protocol::codec::DeclaredRuleList& list : protocol::codec::declared_rule_lists())
    ruled.insert(&list.record());
  std::set<std::string> undeclared;
  for (const protocol::codec::RecordInfo* record : protocol::codec::registered_records())
    for (const protocol::codec::FieldInfo& field : record->fields)
      if (field.rule != nullptr && !ruled.contains(record))
        undeclared.insert(record->name + "." + std::string(field.name));
  // Expecting one name instead of none also proves that the walk finds such records.
  EXPECT_EQ(undeclared, std::set<std::string>{"Misruled.id"});
}

// Every list the protocol declares has its table in the registry, once; the table of every
// command whose record declares one reads its payloads from the start, so admission finds it.
TEST(DeclaredRules, EveryDeclaredListHasOneRegisteredTable) {
  const std::vector<const PayloadRules*>& registered = registered_payload_rules();
  // Without this, an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(protocol::codec::declared_rule_lists().empty());
  for (const protocol::codec::DeclaredRuleList& list : protocol::codec::declared_rule_lists()) {
    const protocol::codec::RecordInfo& record = list.record();
    std::size_t tables = 0;
    for (const PayloadRules* table : registered)
      if (table->record == &record) ++tables;
    EXPECT_EQ(tables, 1u) << record.name;
  }
  std::set<const protocol::codec::RecordInfo*> ruled;
  for (const protocol::codec::DeclaredRuleList& list : protocol::codec::declared_rule_lists())
    ruled.insert(&list.record());
  std::size_t commands = 0;
  // The count comes from the enum's table of names, so the cast below relies on the enumerators
  // running from 0 without gaps.
  const std::size_t types = describe(protocol::codec::Tag<protocol::CommandType>{}).names.size();
  for (std::size_t i = 0; i < types; ++i) {
    const auto type = static_cast<protocol::CommandType>(i);
    const protocol::codec::RecordInfo* record = protocol::command_payload_codec(type).record();
    if (!ruled.contains(record)) continue;
    ++commands;
    const PayloadRules* rules = command_rules(type);
    ASSERT_NE(rules, nullptr) << record->name;
    EXPECT_NE(rules->read, nullptr) << record->name;
  }
  // Guards against a loop that skips nearly everything; it fails once 40 or fewer command types
  // have a declared list.
  EXPECT_GT(commands, 40u);
}

}  // namespace
}  // namespace vornakel::domain
