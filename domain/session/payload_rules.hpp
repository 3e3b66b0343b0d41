#pragma once
// Payloads that the session's rules judge field by field, read through the record engine.
//
// Several commands answer a payload with the domain's own refusals, in the order their rules
// check, where a plain record reading would give the protocol's texts in the payload's key
// order: a fade written 100.0 is INVALID_DURATION, a channel "BGM1" is INVALID_CHANNEL, a
// height "2" simply counts as not given. Such a command's protocol record gets, beside the
// handler that answers, the rule of each field in the order the rules judge them:
//
//   VORNAKEL_COMMAND_RULES(protocol::AudioVolume,
//                          field_rule("channel").when_invalid(invalid_channel()),
//                          field_rule("fade_ms").null_is_wrong_kind().when_wrong_kind(d).within(0, 60000, d),
//                          field_rule("volume").when_missing(v).within(0.0, 1.0, v))
//
// (an initial value of the record's member stands where a field counts as absent).
// A rule may name a field of the record the payload's other keys are flattened into, read into
// that member; or a key the record does not hold, to answer its being given (`when_given`,
// `alone`, `when_missing`), or to judge its value as a member of a type would be judged
// (`judged_as<T>()`: null, kind, `within`, emptiness); nothing of such a key is read into the
// record, and a handler that needs the value takes it as sent (`PayloadReading::unheld`).
// A `payload_rule()` in the list judges the payload itself at its place: `when_not_object` answers
// a payload that is no object, `when_unknown_key` one holding a key no field rule names.
// A field is judged in five steps, the first answer ending the reading:
//   absent     (no key, or the payload is no object): the rule's `missing` answer, else the
//              member's initial value stands;
//   null       counts as absent (the default), as a value of the wrong kind, or is read as a
//              value (a Json member keeps it; an optional one is reset);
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
// gives the record or the first answer; `check_through("key")` gives the first answer among the
// rules up to that field's, for rules that check the session between two payload fields.
#include <any>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

enum class NullMeans { absent, wrong_kind, value };

struct FieldRule {
  std::string_view key;
  std::optional<DomainError> missing;
  NullMeans null = NullMeans::absent;
  std::optional<DomainError> wrong_kind;
  std::optional<DomainError> invalid;
  std::optional<DomainError> given;
  std::optional<DomainError> not_alone;
  std::optional<DomainError> not_object;    // the payload rule (no key): a payload that is no object
  std::optional<DomainError> unknown_key;   // the payload rule: a key no field rule names
  bool non_empty = false;
  bool empty_refused = false;
  std::optional<double> min;
  std::optional<double> max;
  const protocol::codec::TypeInfo* (*judged_kind)() = nullptr;  // a key the record does not hold

  FieldRule when_missing(DomainError answer) const { return with([&](FieldRule& r) { r.missing = answer; }); }
  FieldRule null_is_wrong_kind() const { return with([](FieldRule& r) { r.null = NullMeans::wrong_kind; }); }
  FieldRule null_is_value() const { return with([](FieldRule& r) { r.null = NullMeans::value; }); }
  FieldRule when_wrong_kind(DomainError answer) const { return with([&](FieldRule& r) { r.wrong_kind = answer; }); }
  FieldRule when_invalid(DomainError answer) const { return with([&](FieldRule& r) { r.invalid = answer; }); }
  FieldRule when_given(DomainError answer) const { return with([&](FieldRule& r) { r.given = answer; }); }
  FieldRule alone(DomainError answer) const { return with([&](FieldRule& r) { r.not_alone = answer; }); }
  // An empty text counts as absent.
  FieldRule not_empty() const { return with([](FieldRule& r) { r.non_empty = true; }); }
  // An empty text, or a list holding one, is refused (the `invalid` answer, else `wrong_kind`).
  FieldRule refuse_empty() const { return with([](FieldRule& r) { r.empty_refused = true; }); }
  // A number outside [low, high] gets `answer`.
  FieldRule within(double low, double high, DomainError answer) const {
    return with([&](FieldRule& r) {
      r.min = low;
      r.max = high;
      r.invalid = answer;
    });
  }
  // The payload rule only: a payload that is no object, or one holding a key no rule names.
  FieldRule when_not_object(DomainError answer) const { return with([&](FieldRule& r) { r.not_object = answer; }); }
  FieldRule when_unknown_key(DomainError answer) const { return with([&](FieldRule& r) { r.unknown_key = answer; }); }
  // Absent, null, another kind and the empty text all get the answer require_string_field gives.
  FieldRule required_text() const;
  // A key the record does not hold, judged as a member of type T would be.
  template <class T>
  FieldRule judged_as() const {
    return with([](FieldRule& r) { r.judged_kind = &protocol::codec::Codec<T>::type; });
  }

 private:
  template <class F>
  FieldRule with(F change) const {
    FieldRule copy = *this;
    change(copy);
    return copy;
  }
};

inline FieldRule field_rule(std::string_view key) {
  FieldRule rule;
  rule.key = key;
  return rule;
}
// The rule of the payload as a whole (its shape), judged at its place in the check order.
inline FieldRule payload_rule() { return FieldRule(); }

// What the rules of one record are, and the record's table they judge.
struct PayloadRules {
  const protocol::codec::RecordInfo* record = nullptr;
  std::vector<FieldRule> rules;  // in check order
  // For a command's protocol record: reads a payload through these rules into a
  // PayloadReading of that record, held by an std::any (admission keeps it beside the command).
  std::any (*read)(const Json& payload) = nullptr;
};

// Every rule table declared in the program: admission finds a command's table among them.
const std::vector<const PayloadRules*>& registered_payload_rules();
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
  const Json* payload = nullptr;  // as sent; it outlives the reading

  // The record when every rule held, else the first answer.
  DomainResult<const R*> checked() const {
    if (error) return std::unexpected(*error);
    return &record;
  }
  // The first answer among the rules up to the one judging `key`.
  DomainResult<void> check_through(std::string_view key) const {
    if (error && answered_at <= index_of(key)) return std::unexpected(*error);
    return {};
  }
  // The key was in the payload (null included).
  bool given(std::string_view key) const {
    const std::size_t index = index_of(key);
    return index < given_keys.size() && given_keys[index];
  }
  // The key's value was read into the record: given, of the member's kind and let through.
  bool holds(std::string_view key) const {
    const std::size_t index = index_of(key);
    return index < held_keys.size() && held_keys[index];
  }
  // The fields read into the record, under their keys, each as it was sent: for a rule that
  // stores each known field of a document unchanged.
  Json held_fields() const {
    return rules != nullptr && payload != nullptr ? write_held_fields(*rules, held_keys, *payload) : Json::object();
  }
  // The value sent under a key the rules judge though the record does not hold it (null when not
  // given), for a handler that judges and stores it as sent.
  const Json& unheld(std::string_view key) const {
    static const Json none;
    const Json* value = given(key) ? support::json_member(sent(), key) : nullptr;
    return value != nullptr ? *value : none;
  }
  // The payload as sent, for a rule that keeps it whole (a stored entry, an event's payload).
  const Json& sent() const {
    static const Json none;
    return payload != nullptr ? *payload : none;
  }

 private:
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; rules != nullptr && i < rules->rules.size(); ++i)
      if (rules->rules[i].key == key) return i;
    return rules == nullptr ? 0 : rules->rules.size();
  }
};

// The rules of a command's protocol record, declared in the domain beside the handler that
// judges them (VORNAKEL_COMMAND_RULES specialises it).
template <class R>
struct CommandRules;

template <class R>
concept RuleJudgedRecord = protocol::codec::DeclaredRecord<R> && requires {
  { CommandRules<R>::table() } -> std::same_as<const PayloadRules&>;
};

template <RuleJudgedRecord R>
const PayloadRules& rules_of() {
  return CommandRules<R>::table();
}

// Reads a payload (as sent; any JSON value) through R's rules, every rule in order. The reading
// refers to the payload: keep it alive as long as the reading.
template <RuleJudgedRecord R>
PayloadReading<R> read_payload(const Json& payload) {
  const PayloadRules& table = rules_of<R>();
  PayloadReading<R> reading;
  reading.rules = &table;
  reading.payload = &payload;
  R scratch{};
  for (std::size_t i = 0; i < table.rules.size(); ++i) {
    FieldJudgement judged = judge_field(table, table.rules[i], payload, &reading.record, &scratch);
    reading.given_keys.push_back(judged.given);
    reading.held_keys.push_back(judged.held && !judged.answer);
    if (judged.answer && !reading.error) {
      reading.error = std::move(judged.answer);
      reading.answered_at = i;
    }
  }
  return reading;
}

template <RuleJudgedRecord R>
PayloadReading<R> read_payload(const Json&& payload) = delete;  // the reading would outlive it

// The record alone, for a reader whose own steps refuse what they need (the rules' answers are
// set aside: a field they would refuse keeps its initial value).
template <RuleJudgedRecord R>
R read_payload_record(const Json& payload) {
  return read_payload<R>(payload).record;
}

}  // namespace vornakel::domain

// Declares the rules of a record declared with VORNAKEL_RECORD, at namespace vornakel::domain
// scope: for a command's protocol record, admission reads that command's payload through them,
// once, in place of the plain record reading (VORNAKEL_COMMAND_RULES(protocol::TimerStart, ...)).
#define VORNAKEL_COMMAND_RULES(Record, ...)                                                        \
  template <>                                                                                      \
  struct CommandRules<Record> {                                                                    \
    static const ::vornakel::domain::PayloadRules& table() {                                       \
      static const ::vornakel::domain::PayloadRules rules{                                         \
          &describe(::vornakel::protocol::codec::Tag<Record>{}),                                   \
          {__VA_ARGS__},                                                                           \
          [](const ::vornakel::Json& payload) -> std::any {                                        \
            return ::vornakel::domain::read_payload<Record>(payload);                              \
          }};                                                                                      \
      return rules;                                                                                \
    }                                                                                              \
    static inline const bool registered = ::vornakel::domain::register_payload_rules(&table());    \
  };
