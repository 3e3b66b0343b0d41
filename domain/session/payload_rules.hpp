#pragma once
// Payloads that the session's rules judge field by field, read through the record engine.
//
// Several commands answer a payload with their own refusals, in the order their rules check,
// where a plain record reading would give the protocol's texts in the payload's key order: a
// fade written 100.0 is INVALID_DURATION, a channel "BGM1" is INVALID_CHANNEL, a height "2"
// simply counts as not given. Such a command's protocol record declares the rule of each field
// that has one in that field's declaration, and right after its table the rules that belong to no
// field of its own, with the place of each in the order the rules judge where that is not the
// fields' order (protocol/codec/field_rules.hpp); the tables here are built from those:
//
//   VORNAKEL_RECORD(AudioVolume, ignore_unknown_keys,
//                   VORNAKEL_FIELD(volume, rule().at(3).when_missing(v).within(0.0, 1.0, v)),
//                   VORNAKEL_FIELD(channel, defaulted, rule().at(1).when_invalid(invalid_channel())),
//                   VORNAKEL_FIELD(fade_ms, defaulted, rule().at(2).null_is_wrong_kind().when_wrong_kind(d)
//                                                          .within(0, 60000, d)), ...)
//   VORNAKEL_RULES(AudioVolume)
//
// A record only the session reads by rules (none of the protocol's) declares them here instead,
// with VORNAKEL_COMMAND_RULES below, from the same rule makers, naming each field by its member.
// A rule's key, kind and reader are its field's (a member the record declares no field for stops
// the program when the table is built), and an initial value of the member stands where the
// field counts as absent.
// A field of the record's own that needs nothing beyond its declaration (no answer of its own,
// nothing said of null, emptiness or range) is named by no rule: the table reads it as its
// declaration says, after the written rules, and it never answers. A handler that checks through
// a field names that field's rule at its place (checking through a field read so stops the
// program); and a written rule that says nothing after which no rule answers restates its
// declaration (the soundness check of the tables finds it).
// The member may be one of the record the payload's other keys are flattened into, read into
// that member of the record; `flattened_fields()` names, at its place, every field of that record
// no other rule names (of a part whose fields are all read as declared). A key the record does not hold is named by its text
// (`unheld_rule("key")`): to answer its being given (`when_given`, `alone`, `when_missing`), or
// to judge its value as a member of a type would be judged (`judged_as<T>()`: null, kind,
// `within`, emptiness); nothing of such a key is read into the record, and a handler that needs
// the value takes it as sent (`PayloadReading::unheld`). A key the record holds is never named
// by its text, and a field's own kind is never restated (`judged_as` of a field stops the
// program as well).
// A `payload_rule()` in the list judges the payload itself at its place: `when_not_object` answers
// a payload that is no object, `when_unknown_key` one holding a key no rule names; `kept_whole`
// keeps the payload whole in the reading, as it was sent, for a handler that stores or shows the
// payload itself (`PayloadReading::whole`).
// A field is judged in five steps, the first answer ending the reading:
//   absent     (no key, or the payload is no object): the rule's `missing` answer, else the
//              member's initial value stands;
//   null       counts as absent, as a value of the wrong kind, or is read as a value (a Json
//              member keeps it; an optional one is reset); unless the rule says which, a member
//              kept as sent (AsSent) keeps a null as it keeps any value, and null counts as absent
//              for every other member and for a key the record does not hold;
//   wrong kind a JSON kind the member does not hold (a number written 100.0 is no integer):
//              the `wrong_kind` answer, else the value counts as absent;
//   invalid    of the kind but refused by the engine (an unknown enum name, an integer beyond
//              the member's range), an empty text or a list holding one where
//              `refuse_empty` is asked, or a number outside `within`: the `invalid` answer, else the
//              `wrong_kind` one, else absent (an empty text where `not_empty` is asked counts
//              as absent);
//   given      `when_given` answers any value at all; `alone` answers a field given beside
//              other keys.
// A handler takes the reading (PayloadReading<R>) and checks it where its rules did: `checked()`
// gives the record or the first answer; `check_through<&R::member>()` gives the first answer
// among the rules up to that field's, for rules that check the session between two payload fields.
#include <any>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using protocol::codec::FieldRule;
using protocol::codec::NullMeans;
using protocol::codec::field_rule;
using protocol::codec::flattened_fields;
using protocol::codec::payload_rule;
using protocol::codec::refuse_rule_table;
using protocol::codec::unheld_rule;

// What the rules of one record are, and the record's table they judge.
struct PayloadRules {
  const protocol::codec::RecordInfo* record = nullptr;
  std::vector<FieldRule> rules;  // in check order
  // For a command's protocol record: reads a payload through these rules into a
  // PayloadReading of that record, held by an std::any (admission keeps it beside the command).
  std::any (*read)(const Json& payload) = nullptr;
};

// A record's rule table, each rule's field found in the record (or the record its other keys are
// flattened into), followed by a rule made for each field of the record's own that no rule names,
// in declared order. Stops the program when a member rule names a field of neither, when a key
// rule names a key the record holds, or when a field's kind is restated.
PayloadRules build_payload_rules(const protocol::codec::RecordInfo& record, std::vector<FieldRule> rules,
                                 std::any (*read)(const Json& payload));

// Every rule table declared in the program: admission finds a command's table among them.
const std::vector<const PayloadRules*>& registered_payload_rules();
// Defined beside the registration of the headers' tables, so that linking the registry links them.
void link_declared_rules();
bool register_payload_rules(const PayloadRules* rules);

// The outcome of judging one field.
struct FieldJudgement {
  bool given = false;  // the key was in the payload (null included)
  bool held = false;   // its value was read into the record (not counted as absent)
  std::optional<DomainError> answer;
};

// The field a rule's key names: one of the record's own, else one of the record its other keys
// are flattened into (a character input's fields beside its id); null when neither holds it.
const protocol::codec::FieldInfo* named_field(const protocol::codec::RecordInfo& record, std::string_view key);

// Judges the field `rule` names and reads it into `record` (through `scratch`, a record of the
// same type, so a value the engine refuses leaves the member as it was); the payload rule judges
// the payload's shape against the table's field rules.
FieldJudgement judge_field(const PayloadRules& table, const FieldRule& rule, const Json& payload, void* record,
                           void* scratch);

// The payload's values whose rules held them, under their keys, as they were sent.
Json write_held_fields(const PayloadRules& table, const std::vector<bool>& held, const Json& payload);

template <class R>
struct PayloadReading {
  R record{};
  std::optional<DomainError> error;        // the first answer, in check order
  std::size_t answered_at = static_cast<std::size_t>(-1);  // the rule that gave it
  std::vector<bool> given_keys;            // by rule, in check order
  std::vector<bool> held_keys;
  const PayloadRules* rules = nullptr;
  const Json* sent_payload = nullptr;  // as sent; it outlives the reading
  // The values given under the rules' keys that the record does not hold, by rule, as sent.
  std::vector<std::pair<std::size_t, Json>> unheld_values;
  std::optional<Json> whole_payload;  // where a payload rule keeps it whole

  // The record when every rule held, else the first answer.
  DomainResult<const R*> checked() const {
    if (error) return std::unexpected(*error);
    return &record;
  }
  // The first answer among the rules up to the one judging the member's field.
  template <auto Member>
  DomainResult<void> check_through() const {
    const std::size_t index = index_of_member(protocol::codec::member_id<Member>());
    if (rules != nullptr && index < rules->rules.size() && rules->rules[index].derived)
      refused_query("`" + std::string(rules->rules[index].key) + "` is checked through: name its rule at its place");
    return check_through_rule(index);
  }
  // The member's field was in the payload (null included).
  template <auto Member>
  bool given() const {
    return given_at(index_of_member(protocol::codec::member_id<Member>()));
  }
  // The member's field was read into the record: given, of the member's kind and let through.
  template <auto Member>
  bool holds() const {
    const std::size_t index = index_of_member(protocol::codec::member_id<Member>());
    return index < held_keys.size() && held_keys[index];
  }
  // The same by a rule's key, for a key the record does not hold or a handler going through
  // several fields by their keys.
  bool given(std::string_view key) const { return given_at(index_of(key)); }
  DomainResult<void> check_through(std::string_view key) const {
    const std::size_t index = index_of(key);
    if (rules != nullptr && index < rules->rules.size() && rules->rules[index].derived)
      refused_query("`" + std::string(key) + "` is checked through: name its rule at its place");
    return check_through_rule(index);
  }
  // The fields read into the record, under their keys, each as it was sent: for a rule that
  // stores each known field of a document unchanged.
  Json held_fields() const {
    return rules != nullptr && sent_payload != nullptr ? write_held_fields(*rules, held_keys, *sent_payload)
                                                       : Json::object();
  }
  // The value sent under a key the rules judge though the record does not hold its value (a key
  // the record has no field for, or a field whose value the rules did not let through), as it
  // was sent, for a handler that judges and stores it itself; null when not given.
  const Json& unheld(std::string_view key) const {
    static const Json none;
    const std::size_t index = index_of(key);
    for (const auto& [rule, value] : unheld_values)
      if (rule == index) return value;
    return none;
  }
  // The payload whole, as sent, where the rules keep it (`payload_rule().kept_whole()`): for a
  // handler that stores or shows the payload itself (an event's payload, a document given as the
  // payload). Asked of rules that do not keep it, it stops the program.
  const Json& whole() const {
    static const Json none;
    if (whole_payload) return *whole_payload;
    refused_query("the rules keep no payload whole");
    return none;  // a reading never made
  }

 private:
  bool given_at(std::size_t index) const { return index < given_keys.size() && given_keys[index]; }
  DomainResult<void> check_through_rule(std::size_t index) const {
    if (error && answered_at <= index) return std::unexpected(*error);
    return {};
  }
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; rules != nullptr && i < rules->rules.size(); ++i)
      if (!rules->rules[i].key.empty() && rules->rules[i].key == key) return i;
    return refused_query("no rule judges `" + std::string(key) + "`");
  }
  std::size_t index_of_member(const void* member) const {
    for (std::size_t i = 0; rules != nullptr && i < rules->rules.size(); ++i)
      if (rules->rules[i].member == member) return i;
    return refused_query("no rule judges the member asked about");
  }
  // A query naming what no rule judges is a fault of the handler's, not of the payload.
  std::size_t refused_query(const std::string& fault) const {
    if (rules == nullptr) return 0;  // a reading never made: nothing given, nothing answered
    refuse_rule_table(rules->record->name, fault);
  }
};

// Rules a record's protocol declaration does not carry, declared in the domain
// (VORNAKEL_COMMAND_RULES specialises it): a record only the session reads by rules.
template <class R>
struct CommandRules;

template <class R>
concept DomainRuleRecord = protocol::codec::DeclaredRecord<R> && requires {
  { CommandRules<R>::table() } -> std::same_as<const PayloadRules&>;
};

// A record read by rules: those its protocol declaration carries (VORNAKEL_RULES), or the domain's.
template <class R>
concept RuleJudgedRecord = DomainRuleRecord<R> || protocol::codec::DeclaresRules<R>;

// The table of the rules a record's protocol declaration carries, built once per record and
// registered. `read` reads a payload of the record through them; a table first built without it
// (where the record's type is not at hand) gets it from the first reading that names the type.
const PayloadRules& declared_payload_rules(const protocol::codec::RecordInfo& record,
                                           const std::vector<FieldRule>& rules,
                                           std::any (*read)(const Json& payload));

template <RuleJudgedRecord R>
const PayloadRules& rules_of();

// Takes rule `i`'s judgement of `payload` into the reading: what was given and held, a value
// given that the record does not hold, the payload kept whole, and the first answer.
template <class R>
void take_judgement(PayloadReading<R>& reading, std::size_t i, FieldJudgement judged, const Json& payload) {
  const FieldRule& rule = reading.rules->rules[i];
  if (rule.keeps_whole) reading.whole_payload = payload;
  reading.given_keys.push_back(judged.given);
  reading.held_keys.push_back(judged.held && !judged.answer);
  if (judged.given && !reading.held_keys.back() && !rule.key.empty())
    if (const Json* value = support::json_member(payload, rule.key)) reading.unheld_values.emplace_back(i, *value);
  if (judged.answer && !reading.error) {
    reading.error = std::move(judged.answer);
    reading.answered_at = i;
  }
}

// Counts, on its thread and while it lives, the readings of payloads made through one record's
// rules: each read_payload, and each judged reading admission makes of a command's record. Only
// the innermost count living counts; while none lives, noting a reading costs one test.
class PayloadReadingCount {
 public:
  explicit PayloadReadingCount(const PayloadRules& rules) : rules_(&rules), outer_(current_) { current_ = this; }
  ~PayloadReadingCount() { current_ = outer_; }
  PayloadReadingCount(const PayloadReadingCount&) = delete;
  PayloadReadingCount& operator=(const PayloadReadingCount&) = delete;
  std::size_t readings() const { return readings_; }
  static void note(const PayloadRules& rules) {
    if (PayloadReadingCount* count = current_; count != nullptr && count->rules_ == &rules) ++count->readings_;
  }

 private:
  const PayloadRules* rules_;
  PayloadReadingCount* outer_;
  std::size_t readings_ = 0;
  inline static thread_local PayloadReadingCount* current_ = nullptr;
};

// Reads a payload (as sent; any JSON value) through R's rules, every rule in order. The reading
// refers to the payload: keep it alive as long as the reading.
template <RuleJudgedRecord R>
PayloadReading<R> read_payload(const Json& payload) {
  const PayloadRules& table = rules_of<R>();
  PayloadReadingCount::note(table);
  PayloadReading<R> reading;
  reading.rules = &table;
  reading.sent_payload = &payload;
  R scratch{};
  for (std::size_t i = 0; i < table.rules.size(); ++i)
    take_judgement(reading, i, judge_field(table, table.rules[i], payload, &reading.record, &scratch), payload);
  return reading;
}

template <RuleJudgedRecord R>
PayloadReading<R> read_payload(const Json&& payload) = delete;  // the reading would outlive it

template <RuleJudgedRecord R>
const PayloadRules& rules_of() {
  if constexpr (DomainRuleRecord<R>) {
    return CommandRules<R>::table();
  } else {
    static const PayloadRules& table = declared_payload_rules(
        describe(protocol::codec::Tag<R>{}), declared_rules(protocol::codec::Tag<R>{}),
        [](const Json& payload) -> std::any { return read_payload<R>(payload); });
    return table;
  }
}

// The record alone, for a reader whose own steps refuse what they need (the rules' answers are
// set aside: a field they would refuse keeps its initial value).
template <RuleJudgedRecord R>
R read_payload_record(const Json& payload) {
  return read_payload<R>(payload).record;
}

}  // namespace vornakel::domain

// Tables registered at start-up (the macro below says which): those declared in a source file
// itself, and all those a file defining VORNAKEL_RULES_REGISTER before its first include reaches
// (domain/admission/declared_rules.cpp). Elsewhere a table is built only where a payload is read
// through it, so a file that merely includes a handler's header compiles none of its rules.
#ifdef VORNAKEL_RULES_REGISTER
#define VORNAKEL_RULES_AT_STARTUP true
#else
#define VORNAKEL_RULES_AT_STARTUP (__INCLUDE_LEVEL__ == 0)
#endif

namespace vornakel::domain {

template <bool AtStartup, class R>
struct StartupRules {
  static constexpr bool registered = false;
};

template <class R>
struct StartupRules<true, R> {
  inline static const bool registered = register_payload_rules(&CommandRules<R>::table());
};

}  // namespace vornakel::domain

// Declares, at namespace vornakel::domain scope, the rules of a record declared with
// VORNAKEL_RECORD whose declaration carries none: a record only the session reads by rules.
// Within the list, `Self` is the record, as in its own declaration:
// VORNAKEL_COMMAND_RULES(Sample, field_rule<&Self::id>().required_text()). The list names only
// the fields with rules of their own, in check order.
#define VORNAKEL_COMMAND_RULES(Record, ...)                                                        \
  template <>                                                                                      \
  struct CommandRules<Record> {                                                                    \
    /* a template, so that only a file asking for the table builds it */                          \
    template <class Asked = Record>                                                                \
    static const ::vornakel::domain::PayloadRules& table() {                                       \
      static_assert(::std::is_same_v<Asked, Record>);                                              \
      using Self [[maybe_unused]] = Asked;                                                         \
      static const ::vornakel::domain::PayloadRules rules{                                         \
          ::vornakel::domain::build_payload_rules(                                                 \
              describe(::vornakel::protocol::codec::Tag<Self>{}), {__VA_ARGS__},                   \
              [](const ::vornakel::Json& payload) -> std::any {                                    \
                return ::vornakel::domain::read_payload<Self>(payload);                            \
              })};                                                                                 \
      return rules;                                                                                \
    }                                                                                              \
    static inline const bool registered =                                                          \
        ::vornakel::domain::StartupRules<VORNAKEL_RULES_AT_STARTUP, Record>::registered;           \
  };
