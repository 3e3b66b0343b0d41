/*
 * Completes the rules written in record declarations, joins them into one table for each record in
 * check order, and keeps the list of records declared with rules. apply_to gives a field's rule
 * its key and member; declared_rule_table later collects those rules and adds the listed ones. A
 * declaration that fails a check there ends the program.
 */
#include "protocol/codec/field_rules.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace vornakel::protocol::codec {

void refuse_rule_table(std::string_view record, std::string_view fault) {
  // A string_view need not end in a null character, so its length is passed explicitly.
  std::fprintf(stderr, "the rules of %.*s: %.*s\n", static_cast<int>(record.size()), record.data(),
               static_cast<int>(fault.size()), fault.data());
  std::abort();
}

FieldRule FieldRule::required_text() const {
  if (key.empty()) {
    // A field's rule, before the field names it: its answer is made when it does.
    FieldRule made = not_empty();
    // The answer's text depends on the key, so any earlier one is dropped here and apply_to makes
    // it once the key is set.
    made.missing.reset();
    made.text_required = true;
    return made;
  }
  return not_empty().when_missing(missing_text_refusal(key));
}

void FieldRule::apply_to(FieldInfo& field) const {
  FieldRule named = *this;
  named.key = field.name;
  named.member = field.member;
  if (named.text_required) {
    named.missing = missing_text_refusal(named.key);
    named.text_required = false;
  }
  field.rule = std::make_shared<const FieldRule>(std::move(named));
}

std::vector<FieldRule> declared_rule_table(const RecordInfo& record, std::vector<FieldRule> listed) {
  std::vector<FieldRule> table;
  table.reserve(record.fields.size() + listed.size());
  for (const FieldInfo& field : record.fields) {
    if (field.rule == nullptr) continue;
    if (!field.rule->of_field)
      refuse_rule_table(record.name,
                        "`" + std::string(field.name) + "` has a rule of the list's: write it with rule()");
    table.push_back(*field.rule);
  }
  for (FieldRule& rule : listed) {
    if (rule.of_field) refuse_rule_table(record.name, "a field's rule() is written in that field's declaration");
    if (rule.member != nullptr && record.find_member(rule.member) != nullptr)
      refuse_rule_table(record.name,
                        "`" + std::string(rule.key) + "` is a field of the record: write its rule in its declaration");
    table.push_back(std::move(rule));
  }
  std::size_t placed = 0;
  for (const FieldRule& rule : table) placed += rule.place.has_value() ? 1 : 0;
  // Without any places the joined order stands: fields as declared, then the list.
  if (placed == 0) return table;
  if (placed != table.size()) refuse_rule_table(record.name, "some rules give their place in the check order, not all");
  std::stable_sort(table.begin(), table.end(),
                   [](const FieldRule& a, const FieldRule& b) { return *a.place < *b.place; });
  // After sorting, rule i must hold place i + 1, which catches gaps, repeats and zero at once.
  // Places 1, 3, 3 fail at the second rule, where 2 is expected.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (*table[i].place != i + 1)
      refuse_rule_table(record.name,
                        "the rules' places are not each of 1 to " + std::to_string(table.size()) + " once");
  return table;
}

namespace {
std::vector<DeclaredRuleList>& rule_lists() {
  static std::vector<DeclaredRuleList> lists;
  return lists;
}
}  // namespace

const std::vector<DeclaredRuleList>& declared_rule_lists() { return rule_lists(); }

bool declare_rule_list(DeclaredRuleList list) {
  rule_lists().push_back(list);
  // The constant result lets the call serve as a static's initialiser.
  return true;
}

}  // namespace vornakel::protocol::codec
