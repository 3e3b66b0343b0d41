#include "protocol/codec/field_rules.hpp"

#include <cstdio>
#include <cstdlib>

namespace vornakel::protocol::codec {

void refuse_rule_table(std::string_view record, std::string_view fault) {
  std::fprintf(stderr, "the rules of %.*s: %.*s\n", static_cast<int>(record.size()), record.data(),
               static_cast<int>(fault.size()), fault.data());
  std::abort();
}

FieldRule FieldRule::required_text() const { return not_empty().when_missing(missing_text_refusal(key)); }

namespace {
std::vector<DeclaredRuleList>& rule_lists() {
  static std::vector<DeclaredRuleList> lists;
  return lists;
}
}  // namespace

const std::vector<DeclaredRuleList>& declared_rule_lists() { return rule_lists(); }

bool declare_rule_list(DeclaredRuleList list) {
  rule_lists().push_back(list);
  return true;
}

}  // namespace vornakel::protocol::codec
