#include "domain/session/payload_rules.hpp"

#include "domain/session/judged_reading.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vornakel::domain {

namespace {

using protocol::codec::FieldKind;
using protocol::codec::TypeInfo;

// Whether a JSON value is of the kind a member of this type holds.
bool of_kind(const TypeInfo& type, const Json& value) {
  switch (type.kind) {
    case FieldKind::optional: return type.element != nullptr && of_kind(*type.element(), value);
    case FieldKind::text:
    case FieldKind::unit_enum: return value.is_string();
    case FieldKind::boolean: return value.is_boolean();
    case FieldKind::u64:
    case FieldKind::u32:
    case FieldKind::i64: return value.is_number_integer();
    case FieldKind::f64: return value.is_number();
    case FieldKind::triple:
    case FieldKind::quadruple:
    case FieldKind::list: return value.is_array();
    case FieldKind::map:
    case FieldKind::json_object:
    case FieldKind::record:
    case FieldKind::tagged: return value.is_object();
    case FieldKind::scalar: return value.is_number() || value.is_string() || value.is_boolean();
    case FieldKind::json_value: return true;
  }
  return false;
}

bool outside(const FieldRule& rule, const Json& value) {
  if (!rule.min && !rule.max) return false;
  const std::optional<double> number = support::json_number(value);
  if (!number) return true;
  return (rule.min && !(*number >= *rule.min)) || (rule.max && !(*number <= *rule.max));
}

bool empty_text(const Json& value) { return value.is_string() && value.get_ref<const std::string&>().empty(); }

// The steps a held member's value takes, for a value that is judged and not read.
std::optional<DomainError> judge_unheld_value(const FieldRule& rule, const Json& value) {
  if (value.is_null() && rule.null == NullMeans::value) return std::nullopt;
  if (value.is_null() && rule.null == NullMeans::absent) return rule.missing;
  if (value.is_null() || !of_kind(*rule.judged_kind(), value)) return rule.wrong_kind ? rule.wrong_kind : rule.missing;
  if (rule.non_empty && empty_text(value)) return rule.missing;
  bool refused = outside(rule, value);
  if (rule.empty_refused) {
    refused = refused || empty_text(value);
    if (value.is_array())
      for (const Json& element : value) refused = refused || empty_text(element);
  }
  if (!refused) return std::nullopt;
  if (rule.invalid) return rule.invalid;
  return rule.wrong_kind ? rule.wrong_kind : rule.missing;
}

// The rule of a field no rule of the table names: it reads as declared.
FieldRule unnamed_field_rule(const protocol::codec::FieldInfo& field) {
  FieldRule rule;
  rule.key = field.name;
  rule.member = field.member;
  rule.field = &field;
  if (field.keep_as_sent != nullptr) rule.null = NullMeans::value;
  return rule;
}

}  // namespace

const protocol::codec::FieldInfo* named_field(const protocol::codec::RecordInfo& record, std::string_view key) {
  if (const auto index = record.find(key)) return &record.fields[*index];
  if (record.flatten.kind != protocol::codec::FlattenInfo::Kind::record) return nullptr;
  const protocol::codec::RecordInfo& flattened = *record.flatten.record();
  const auto index = flattened.find(key);
  return index ? &flattened.fields[*index] : nullptr;
}

PayloadRules build_payload_rules(const protocol::codec::RecordInfo& record, std::vector<FieldRule> rules,
                                 std::any (*read)(const Json& payload)) {
  const bool flattens = record.flatten.kind == protocol::codec::FlattenInfo::Kind::record;
  for (FieldRule& rule : rules) {
    if (rule.flattened_part && !flattens) refuse_rule_table(record.name, "no record's fields are flattened into it");
    if (rule.key.empty()) continue;  // the payload rule
    if (rule.keeps_whole) refuse_rule_table(record.name, "only the payload rule keeps the payload whole");
    if (rule.member == nullptr) {
      if (named_field(record, rule.key) != nullptr)
        refuse_rule_table(record.name, "`" + std::string(rule.key) + "` is a field of the record: name it by its member");
      continue;
    }
    rule.field = record.find_member(rule.member);
    if (rule.field == nullptr && flattens) {
      rule.field = record.flatten.record()->find_member(rule.member);
      rule.flattened = rule.field != nullptr;
    }
    if (rule.field == nullptr)
      refuse_rule_table(record.name, "`" + std::string(rule.key) + "` names a member of another record");
    if (rule.judged_kind != nullptr)
      refuse_rule_table(record.name, "`" + std::string(rule.key) + "` is judged as its field's own kind already");
    // What the member is tells what a null is, unless the rule says otherwise.
    if (!rule.null_said && rule.field->keep_as_sent != nullptr) rule.null = NullMeans::value;
  }
  // The flattened record's fields no other rule names, at the place of the rule standing for them.
  std::vector<FieldRule> expanded;
  expanded.reserve(rules.size());
  for (const FieldRule& written : rules) {
    if (!written.flattened_part) {
      expanded.push_back(written);
      continue;
    }
    for (const protocol::codec::FieldInfo& field : record.flatten.record()->fields) {
      bool named = false;
      for (const FieldRule& other : rules) named = named || other.field == &field;
      if (named) continue;
      FieldRule rule = unnamed_field_rule(field);
      rule.flattened = true;
      expanded.push_back(rule);
    }
  }
  rules = std::move(expanded);
  // The record's own fields no rule names are read as declared.
  const std::size_t written = rules.size();
  for (const protocol::codec::FieldInfo& field : record.fields) {
    bool named = false;
    for (std::size_t i = 0; i < written && !named; ++i) named = rules[i].field == &field;
    if (named) continue;
    FieldRule rule = unnamed_field_rule(field);
    rule.derived = true;
    rules.push_back(rule);
  }
  return PayloadRules{&record, std::move(rules), read};
}

namespace {

// The member a rule names back at its value in `initial`, for a record the record reader has read:
// its initial value as written, read again (a member kept as sent takes it as it is). Only a
// field the rules do not let through comes here.
void put_back(const protocol::codec::FieldInfo& field, const protocol::codec::RecordInfo& holder, void* record,
              const void* initial) {
  Json written = Json::object();
  field.write(field, initial, written);
  const Json* value = support::json_member(written, field.name);
  if (field.keep_as_sent != nullptr) {
    field.keep_as_sent(value != nullptr ? *value : Json(), record);
    if (field.forget_read_record != nullptr) field.forget_read_record(record);
    return;
  }
  const Json none;
  protocol::codec::TreeInput input(value != nullptr ? *value : none, protocol::codec::TreeMode::buffered);
  if (!field.read(input, record))
    refuse_rule_table(holder.name, "`" + std::string(field.name) + "` has no initial value a reading can put back");
}

// One field judged in its five steps. Without `initial`, the rules read the member themselves
// (through `scratch`, so that a value the engine refuses leaves the member as it was); with it,
// the record reader has read the whole record already, and a member the rules do not let through
// is put back to its value there.
// `read_from`, with `initial`: the payload the reader read, where it is not `payload` itself (the
// personal data scrub's copy is judged, the payload as sent was read): a member is then judged by
// its value in `payload`, read again where the scrub changed it, put back where it removed it.
FieldJudgement judge(const PayloadRules& table, const FieldRule& rule, const Json& payload, void* record,
                     void* scratch, const void* initial, const Json* read_from) {
  FieldJudgement judged;
  if (rule.key.empty()) {
    if (!payload.is_object()) {
      judged.answer = rule.not_object;
    } else if (rule.unknown_key) {
      for (const auto& [key, value] : payload.items()) {
        (void)value;
        bool named = false;
        for (const FieldRule& other : table.rules) named = named || (!other.key.empty() && other.key == key);
        if (!named) {
          judged.answer = rule.unknown_key;
          break;
        }
      }
    }
    return judged;
  }
  const protocol::codec::FieldInfo* named = rule.field;
  const protocol::codec::RecordInfo* holder = table.record;
  if (rule.flattened) {
    // A field of the flattened record lives in that member of the record.
    holder = table.record->flatten.record();
    record = table.record->flatten.member(record);
    if (scratch != nullptr) scratch = table.record->flatten.member(scratch);
    if (initial != nullptr) initial = table.record->flatten.member_const(initial);
  }
  // The value the reader read for the member, where it read one from another payload than this.
  const Json* was_read = initial != nullptr && read_from != nullptr && read_from->is_object() && named != nullptr
                             ? support::json_member(*read_from, rule.key)
                             : nullptr;
  // A member the reader read (its key was given) whose value the rules do not let through.
  const auto answered = [&](std::optional<DomainError> answer) -> FieldJudgement {
    if (initial != nullptr && named != nullptr && (judged.given || was_read != nullptr))
      put_back(*named, *holder, record, initial);
    judged.answer = std::move(answer);
    return judged;
  };
  const auto absent = [&]() -> FieldJudgement { return answered(rule.missing); };
  const Json* value = payload.is_object() ? support::json_member(payload, rule.key) : nullptr;
  if (value == nullptr) return absent();
  judged.given = true;
  if (named == nullptr) {
    // A key the record does not hold: its being given, or its value as the rule's kind.
    if (rule.given) judged.answer = rule.given;
    else if (rule.not_alone && payload.size() != 1) judged.answer = rule.not_alone;
    else if (rule.judged_kind != nullptr) judged.answer = judge_unheld_value(rule, *value);
    return judged;
  }
  if (rule.given) return answered(rule.given);
  if (rule.not_alone && payload.size() != 1) return answered(rule.not_alone);
  const protocol::codec::FieldInfo& field = *named;
  const bool null_read = value->is_null() && rule.null == NullMeans::value;
  if (value->is_null() && rule.null == NullMeans::absent) return absent();
  const bool keeps_any = field.keep_as_sent != nullptr && !rule.wrong_kind;
  if (!null_read && !keeps_any && (value->is_null() || !of_kind(*field.type(), *value))) {
    if (rule.wrong_kind) return answered(rule.wrong_kind);
    return absent();
  }
  const auto refused = [&]() -> FieldJudgement {
    if (rule.invalid) return answered(rule.invalid);
    if (rule.wrong_kind) return answered(rule.wrong_kind);
    return absent();
  };
  if (rule.non_empty && value->is_string() && value->get_ref<const std::string&>().empty()) return absent();
  if (!null_read && outside(rule, *value)) return refused();
  if (rule.empty_refused) {
    if (empty_text(*value)) return refused();
    if (value->is_array())
      for (const Json& element : *value)
        if (empty_text(element)) return refused();
  }
  if (field.keep_as_sent != nullptr && (keeps_any || null_read || of_kind(*field.type(), *value))) {
    // Kept as sent, for a handler that stores it unchanged. A record the reader read beside it
    // stands for the value judged only where the reader read that value: not where the rules read
    // the payload themselves, nor where the scrub changed what the reader read.
    field.keep_as_sent(*value, record);
    if (field.forget_read_record != nullptr &&
        (initial == nullptr ||
         (read_from != nullptr && (was_read == nullptr || !support::json_equal(*was_read, *value)))))
      field.forget_read_record(record);
    judged.held = true;
    return judged;
  }
  if (initial == nullptr) {
    protocol::codec::TreeInput scratch_input(*value, protocol::codec::TreeMode::buffered);
    if (!field.read(scratch_input, scratch)) return refused();
    protocol::codec::TreeInput input(*value, protocol::codec::TreeMode::buffered);
    if (!field.read(input, record)) return refused();
  } else if (read_from != nullptr && (was_read == nullptr || !support::json_equal(*was_read, *value))) {
    // The scrub changed what the reader read: the member takes the value judged.
    protocol::codec::TreeInput input(*value, protocol::codec::TreeMode::buffered);
    if (!field.read(input, record)) {
      put_back(field, *holder, record, initial);
      return refused();
    }
  }
  // Read already: whatever the record reader takes, the rules' own reading takes as the same value.
  judged.held = true;
  return judged;
}

}  // namespace

FieldJudgement judge_field(const PayloadRules& table, const FieldRule& rule, const Json& payload, void* record,
                           void* scratch) {
  return judge(table, rule, payload, record, scratch, nullptr, nullptr);
}

FieldJudgement judge_read_field(const PayloadRules& table, const FieldRule& rule, const Json& payload, void* record,
                                const void* initial, const Json* read_from) {
  return judge(table, rule, payload, record, nullptr, initial, read_from);
}

void put_back_unjudged_fields(const PayloadRules& table, void* record, const void* initial) {
  if (table.record->flatten.kind != protocol::codec::FlattenInfo::Kind::record) return;
  const protocol::codec::RecordInfo& part = *table.record->flatten.record();
  void* part_record = table.record->flatten.member(record);
  const void* part_initial = table.record->flatten.member_const(initial);
  for (const protocol::codec::FieldInfo& field : part.fields) {
    bool named = false;
    for (const FieldRule& rule : table.rules) named = named || rule.field == &field;
    if (!named) put_back(field, part, part_record, part_initial);
  }
}

Json write_held_fields(const PayloadRules& table, const std::vector<bool>& held, const Json& payload) {
  Json out = Json::object();
  for (std::size_t i = 0; i < table.rules.size() && i < held.size(); ++i) {
    if (!held[i] || table.rules[i].key.empty()) continue;
    if (const Json* value = support::json_member(payload, table.rules[i].key))
      out[std::string(table.rules[i].key)] = *value;
  }
  return out;
}

namespace {
std::vector<const PayloadRules*>& rule_registry() {
  static std::vector<const PayloadRules*> registry;
  return registry;
}
}  // namespace

const PayloadRules& declared_payload_rules(const protocol::codec::RecordInfo& record,
                                           const std::vector<FieldRule>& rules,
                                           std::any (*read)(const Json& payload)) {
  static std::mutex lock;
  static std::map<const protocol::codec::RecordInfo*, std::unique_ptr<PayloadRules>> tables;
  const std::lock_guard<std::mutex> held(lock);
  std::unique_ptr<PayloadRules>& table = tables[&record];
  if (!table) {
    table = std::make_unique<PayloadRules>(build_payload_rules(record, rules, read));
    register_payload_rules(table.get());
  } else if (table->read == nullptr) {
    // Set once. A command's record is read by type at start-up (declared_rules.cpp), before
    // admission looks its table up; another record's reading is never looked up.
    table->read = read;
  }
  return *table;
}

const std::vector<const PayloadRules*>& registered_payload_rules() {
  link_declared_rules();
  protocol::codec::link_declared_tables();
  // Every rule list the protocol declares, built once (those read already are kept as built).
  static const bool lists_built = [] {
    for (const protocol::codec::DeclaredRuleList& list : protocol::codec::declared_rule_lists())
      declared_payload_rules(list.record(), list.rules(), nullptr);
    return true;
  }();
  (void)lists_built;
  return rule_registry();
}

bool register_payload_rules(const PayloadRules* rules) {
  rule_registry().push_back(rules);
  return true;
}

}  // namespace vornakel::domain
