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
VORNAKEL_RECORD(Booking, ignore_unknown_keys, VORNAKEL_FIELD(room, defaulted), VORNAKEL_FIELD(nights, defaulted),
                VORNAKEL_FIELD(breakfast, defaulted), VORNAKEL_FIELD(note, defaulted))
VORNAKEL_RULES(Booking, field_rule<&Self::breakfast>().null_is_wrong_kind().when_wrong_kind(refusal("BREAKFAST", "b")),
               field_rule<&Self::nights>().within(1, 30, refusal("NIGHTS", "n")),
               field_rule<&Self::room>().required_text())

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
    std::optional<std::string> code;
  };
  for (const Case& c : {Case{R"({"room":"a","nights":3,"breakfast":true,"note":"x"})", std::nullopt},
                        Case{R"({"nights":99,"breakfast":null})", "breakfast"},
                        Case{R"({"nights":99})", "nights"},
                        Case{R"({"nights":0,"room":""})", "nights"},
                        Case{R"({"nights":2,"room":""})", "invalid_command"},
                        Case{R"({"room":"a","note":5})", std::nullopt}}) {
    const Json payload = parse(c.payload);
    const PayloadReading<Booking> reading = read_payload<Booking>(payload);
    if (c.code) {
      ASSERT_TRUE(reading.error) << c.payload;
      EXPECT_EQ(reading.error->code, *c.code) << c.payload;
    } else {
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

// Every list the protocol declares has its table in the registry, once; the table of every
// command whose record declares one reads its payloads from the start, so admission finds it.
TEST(DeclaredRules, EveryDeclaredListHasOneRegisteredTable) {
  const std::vector<const PayloadRules*>& registered = registered_payload_rules();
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
  EXPECT_GT(commands, 40u);
}

}  // namespace
}  // namespace vornakel::domain
