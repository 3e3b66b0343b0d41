#pragma once
// The rules a payload's fields are judged by, declared with the record they judge. A field's rule
// is one more option of the field's own declaration (`rule()` and what it says): what the protocol
// refuses of the field, with the refusal's code and text. The rules that belong to no field of
// the record's own (a key the record does not hold, the payload as a whole, the fields of the
// record its other keys are flattened into) are listed right after the table, by VORNAKEL_RULES,
// which also declares that the session judges the record's payloads by rules:
//
//   VORNAKEL_RECORD(AudioLoop, ignore_unknown_keys,
//                   VORNAKEL_FIELD(loop, rule().at(3).when_missing(invalid_loop())),
//                   VORNAKEL_FIELD(channel, defaulted, rule().at(1).when_invalid(invalid_channel())))
//   VORNAKEL_RULES(AudioLoop, unheld_rule("fade_ms").at(2).judged_as<std::uint64_t>().within(0, 60000, fade))
//
// The rules judge in check order: the fields' rules in declared order, then the list's in its
// own; where that is not the order, every rule of the record gives its place with `at(n)`, from 1
// up, each place once. Every field with no rule is judged after them as its declaration says, and
// never answers. A record none of whose fields has a rule, yet whose payload the session judges
// by rules, is declared with no list: VORNAKEL_RULES(Teleport). The session's rule engine
// (domain/session/payload_rules.hpp) builds its tables from these and tells what each rule means.
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/refusal.hpp"

namespace vornakel::protocol::codec {

enum class NullMeans { absent, wrong_kind, value };

struct FieldRule {
  std::string_view key;  // the field's key, given to a field's rule by its declaration
  const void* member = nullptr;  // the record's member the rule names (null: a key it does not hold)
  std::optional<Refusal> missing;
  NullMeans null = NullMeans::absent;
  bool null_said = false;  // else a field kept as sent reads null as a value
  std::optional<Refusal> wrong_kind;
  std::optional<Refusal> invalid;
  std::optional<Refusal> given;
  std::optional<Refusal> not_alone;
  std::optional<Refusal> not_object;   // the payload rule (no key): a payload that is no object
  std::optional<Refusal> unknown_key;  // the payload rule: a key no field rule names
  bool keeps_whole = false;            // the payload rule: the reading keeps the payload whole
  bool flattened_part = false;         // stands for the flattened record's fields no other rule names
  bool non_empty = false;
  bool empty_refused = false;
  // Made by the table for a declared field no written rule names: read as declared, at the end.
  bool derived = false;
  std::optional<double> min;
  std::optional<double> max;
  // Made by rule(), for a field's own declaration.
  bool of_field = false;
  // required_text() of a field's rule made before the field named it: the answer takes the key
  // the field gives.
  bool text_required = false;
  // The rule's place in the record's check order (1 the first), where the record's rules give one.
  std::optional<unsigned> place;
  const protocol::codec::TypeInfo* (*judged_kind)() = nullptr;  // a key the record does not hold
  // Found when the table is built: the field the member is, and whether it is one of the
  // flattened record's.
  const protocol::codec::FieldInfo* field = nullptr;
  bool flattened = false;

  FieldRule when_missing(Refusal answer) const {
    return with([&](FieldRule& r) {
      r.missing = answer;
      r.text_required = false;
    });
  }
  FieldRule null_is_absent() const { return with([](FieldRule& r) { r.null_means(NullMeans::absent); }); }
  FieldRule null_is_wrong_kind() const { return with([](FieldRule& r) { r.null_means(NullMeans::wrong_kind); }); }
  FieldRule null_is_value() const { return with([](FieldRule& r) { r.null_means(NullMeans::value); }); }
  FieldRule when_wrong_kind(Refusal answer) const { return with([&](FieldRule& r) { r.wrong_kind = answer; }); }
  FieldRule when_invalid(Refusal answer) const { return with([&](FieldRule& r) { r.invalid = answer; }); }
  FieldRule when_given(Refusal answer) const { return with([&](FieldRule& r) { r.given = answer; }); }
  FieldRule alone(Refusal answer) const { return with([&](FieldRule& r) { r.not_alone = answer; }); }
  // An empty text counts as absent.
  FieldRule not_empty() const { return with([](FieldRule& r) { r.non_empty = true; }); }
  // An empty text, or a list holding one, is refused (the `invalid` answer, else `wrong_kind`).
  FieldRule refuse_empty() const { return with([](FieldRule& r) { r.empty_refused = true; }); }
  // A number outside [low, high] gets `answer`.
  FieldRule within(double low, double high, Refusal answer) const {
    return with([&](FieldRule& r) {
      r.min = low;
      r.max = high;
      r.invalid = answer;
    });
  }
  // The payload rule only: a payload that is no object, or one holding a key no rule names.
  FieldRule when_not_object(Refusal answer) const { return with([&](FieldRule& r) { r.not_object = answer; }); }
  FieldRule when_unknown_key(Refusal answer) const { return with([&](FieldRule& r) { r.unknown_key = answer; }); }
  FieldRule kept_whole() const { return with([](FieldRule& r) { r.keeps_whole = true; }); }
  // Absent, null, another kind and the empty text all get the answer require_string_field gives.
  FieldRule required_text() const;
  // Judged at this place in the record's check order (1 the first).
  FieldRule at(unsigned check_place) const { return with([&](FieldRule& r) { r.place = check_place; }); }
  // A key the record does not hold, judged as a member of type T would be.
  template <class T>
  FieldRule judged_as() const {
    return with([](FieldRule& r) { r.judged_kind = &protocol::codec::Codec<T>::type; });
  }
  // Gives no answer of its own and reads its field as its declaration says.
  bool says_nothing() const {
    return !missing && !null_said && !wrong_kind && !invalid && !given && !not_alone && !not_object &&
           !unknown_key && !keeps_whole && !non_empty && !empty_refused && !min && !max && judged_kind == nullptr &&
           !text_required;
  }
  // As an option of a field's declaration: the field's rule, under the field's key.
  void apply_to(FieldInfo& field) const;

 private:
  void null_means(NullMeans means) {
    null = means;
    null_said = true;
  }
  template <class F>
  FieldRule with(F change) const {
    FieldRule copy = *this;
    change(copy);
    return copy;
  }
};

// Stops the program with a table's fault (a rule naming what it cannot name), found once, when
// the table is built at start-up.
[[noreturn]] void refuse_rule_table(std::string_view record, std::string_view fault);

// The rule of the field whose declaration it is an option of: the key and kind are the field's.
inline FieldRule rule() {
  FieldRule made;
  made.of_field = true;
  return made;
}
// The rule of a field, named by its member, for a list naming a field of another record's (the
// one the record's other keys are flattened into): the key and kind are those the member's record
// declares for it.
template <auto Member>
FieldRule field_rule() {
  using Holder = typename protocol::codec::detail::MemberOf<Member>::Class;
  static_assert(protocol::codec::DeclaredRecord<Holder>, "a field rule names a member of a declared record");
  const protocol::codec::RecordInfo& holder = *protocol::codec::Codec<Holder>::record();
  const protocol::codec::FieldInfo* field = holder.find_member(protocol::codec::member_id<Member>());
  if (field == nullptr) refuse_rule_table(holder.name, "a rule names a member that is no declared field");
  FieldRule rule;
  rule.key = field->name;
  rule.member = field->member;
  return rule;
}
// The rule of a key the record does not hold (its being given, or its value judged as a kind).
inline FieldRule unheld_rule(std::string_view key) {
  FieldRule rule;
  rule.key = key;
  return rule;
}
// The rule of the payload as a whole (its shape), judged at its place in the check order.
inline FieldRule payload_rule() { return FieldRule(); }
// At its place, a rule for each field of the record the other keys are flattened into that no
// other rule names, in declared order, each read as its declaration says (never answering).
inline FieldRule flattened_fields() {
  FieldRule rule;
  rule.flattened_part = true;
  return rule;
}

// The rules a record's declaration gives, in check order: its fields' rules and its list's (see
// the top of this file). Stops the program with a fault of the declaration: a field's rule() in
// the list, a rule of the list naming a field of the record's own, a rule of another maker in a
// field, or places not given to every rule or not each of 1 to the number of rules once.
std::vector<FieldRule> declared_rule_table(const RecordInfo& record, std::vector<FieldRule> listed);

// The rules a record declares, for the tables built at start-up: its table and its list.
struct DeclaredRuleList {
  const RecordInfo& (*record)();
  const std::vector<FieldRule>& (*rules)();
};
const std::vector<DeclaredRuleList>& declared_rule_lists();
bool declare_rule_list(DeclaredRuleList list);

// Whether R's declaration carries rules (VORNAKEL_RULES).
template <class R>
concept DeclaresRules = DeclaredRecord<R> && requires {
  { declared_rules(Tag<R>{}) } -> std::same_as<const std::vector<FieldRule>&>;
};

template <bool AtStartup, class R>
struct StartupRuleList {
  static constexpr bool registered = false;
};

template <class R>
struct StartupRuleList<true, R> {
  inline static const bool registered = declare_rule_list(
      {[]() -> const RecordInfo& { return describe(Tag<R>{}); },
       []() -> const std::vector<FieldRule>& { return declared_rules(Tag<R>{}); }});
};

}  // namespace vornakel::protocol::codec

namespace vornakel::protocol::codec::decl {
using codec::rule;
}  // namespace vornakel::protocol::codec::decl

// Declares that the session judges `Type`'s payloads by rules, and lists the rules that belong to
// none of its own fields, right after its VORNAKEL_RECORD and in the same namespace. Within the
// list, `Self` is the record, and the rule makers and refusals are named as in the protocol.
// Lists are registered at start-up where the record's own table is (VORNAKEL_CODEC_AT_STARTUP).
#define VORNAKEL_RULES(Type, ...)                                                           \
  template <::std::same_as<Type> Self>                                                      \
  const ::std::vector<::vornakel::protocol::codec::FieldRule>& declared_rules(              \
      ::vornakel::protocol::codec::Tag<Self>) {                                             \
    static const ::std::vector<::vornakel::protocol::codec::FieldRule> rules =              \
        ::vornakel::protocol::codec::declared_rule_table(                                   \
            describe(::vornakel::protocol::codec::Tag<Self>{}), [] {                        \
              using namespace ::vornakel::protocol;                                         \
              using namespace ::vornakel::protocol::codec;                                  \
              return ::std::vector<::vornakel::protocol::codec::FieldRule>{__VA_ARGS__};    \
            }());                                                                           \
    return rules;                                                                           \
  }                                                                                         \
  [[maybe_unused]] static const bool vornakel_rules_##Type##_at_startup =                   \
      ::vornakel::protocol::codec::StartupRuleList<VORNAKEL_CODEC_AT_STARTUP, Type>::registered;
