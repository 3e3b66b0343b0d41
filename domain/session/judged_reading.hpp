#pragma once
// A payload read once: by its record's reader, whose refusal (the first, in the payload's key
// order, with the reader's text) ends the reading, and then judged by the record's rules, in
// their order, from what that reader read. The rules look at the payload as a value (which keys
// are given, null, a value's kind, emptiness, range) and read nothing again: a member whose value
// they let through keeps it as the reader read it, a member kept as sent takes the value as sent,
// and every other member gets its initial value back, so the reading is the one the rules make
// of the payload by themselves (read_payload).
#include <utility>

#include "domain/session/payload_rules.hpp"
#include "protocol/codec/codec.hpp"

namespace vornakel::domain {

// Judges the field `rule` names in `record`, which the record reader has read from `payload`
// (or from `read_from`, where given: the payload as sent, of which `payload` is the personal data
// scrub's copy): the answer and what was given as judge_field has them, the member kept, kept as
// sent, taken from `payload` where the scrub changed it, or put back to its value in `initial`
// (a record of the same type, as made).
FieldJudgement judge_read_field(const PayloadRules& table, const FieldRule& rule, const Json& payload, void* record,
                                const void* initial, const Json* read_from = nullptr);
// Puts back to their values in `initial` the fields of the flattened record that no rule names
// (the rules read none of them).
void put_back_unjudged_fields(const PayloadRules& table, void* record, const void* initial);

// The reading of `payload` made of `record`, which the record reader read from it (`read_from`
// null) or from the payload as sent of which `payload` is the personal data scrub's copy. The
// reading refers to `payload`.
template <RuleJudgedRecord R>
PayloadReading<R> judged_reading(R record, const Json& payload, const Json* read_from = nullptr) {
  const PayloadRules& table = rules_of<R>();
  PayloadReading<R> reading;
  reading.rules = &table;
  reading.sent_payload = &payload;
  reading.record = std::move(record);
  static const R initial{};
  // A record read from its array form: the rules judge no field of a payload that is no object.
  if (!payload.is_object()) reading.record = initial;
  for (std::size_t i = 0; i < table.rules.size(); ++i)
    take_judgement(reading, i, judge_read_field(table, table.rules[i], payload, &reading.record, &initial, read_from),
                   payload);
  put_back_unjudged_fields(table, &reading.record, &initial);
  return reading;
}

template <RuleJudgedRecord R>
PayloadReading<R> judged_reading(R record, const Json&& payload, const Json* read_from = nullptr) = delete;

// The reading of the payload `in` holds, which `payload` is as a value (the same value, or a copy
// of it); the reader's refusal where it refuses. The reading refers to `payload`.
template <RuleJudgedRecord R>
protocol::codec::ReadResult<PayloadReading<R>> read_judged_payload(protocol::codec::Input& in, const Json& payload) {
  R record{};
  TRY(protocol::codec::Codec<R>::read(in, record));
  return judged_reading<R>(std::move(record), payload);
}

template <RuleJudgedRecord R>
protocol::codec::ReadResult<PayloadReading<R>> read_judged_payload(protocol::codec::Input& in,
                                                                   const Json&& payload) = delete;

}  // namespace vornakel::domain
