/*
 * Checks an automation's condition tree by recursion and stops at the first broken rule, which it
 * returns as a failure with its message. The public function handles the inner nodes (all, any,
 * not) and the size limits, and hands other nodes to check_leaf, which picks the rules by the
 * leaf's type. The node counter is passed by reference through the whole recursion, while the
 * depth is passed by value and grows by one per level. Objects are looked up through
 * DocumentObjects, other references in the document itself.
 */
#include "validation/automation_condition.hpp"

#include <string_view>

#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;

bool is_one_of(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

// An entry whose value is JSON null counts as missing, as does an id in a catalog the document
// lacks.
bool holds_non_null(const Json& document, std::string_view catalog, std::string_view id) {
  const Json* entries = json_member(document, catalog);
  const Json* entry = entries ? json_member(*entries, id) : nullptr;
  return entry && !entry->is_null();
}

// The scope may be left out, the key may not.
RuleResult check_state_compare(const Json& node) {
  if (const Json* scope = json_member(node, "scope")) {
    if (const std::string* s = support::json_string(*scope); s && !is_one_of(*s, {"scene", "event", "session"})) {
      return rule_failure("条件scopeが不正です");
    }
  }
  if (!support::json_string_member(node, "key")) return rule_failure("条件keyが必要です");
  return {};
}

// The operator is checked before the type, so an unknown op is refused on a leaf of another type
// too. A leaf without an op passes this step.
RuleResult check_leaf(const Json& node, const Json& document, const DocumentObjects& objects, const Json& capabilities) {
  if (const std::string* op = support::json_string_member(node, "op");
      op && !is_one_of(*op, {"eq", "ne", "gt", "lt", "gte", "lte"})) {
    return rule_failure("未対応の条件演算子です");
  }
  const std::string* type = support::json_string_member(node, "type");
  // A leaf without a type is read as state.compare.
  if (!type || *type == "state.compare") return check_state_compare(node);
  if (*type == "event.match" || *type == "dice.result") {
    if (!support::json_string_member(node, "path")) return rule_failure("条件のpathが必要です");
    return {};
  }
  if (*type == "object.state") {
    const std::string* object_id = support::json_string_member(node, "object_id");
    if (!object_id) return rule_failure("条件のObject IDが必要です");
    const Json* allowed = json_member(capabilities, "objects");
    // Two conditions must hold: the object exists in the document, and the automation's own
    // capabilities list it. An existing object that is not listed is refused with the same
    // message.
    if (!objects.holds_non_null(*object_id) || !allowed || !list_contains_string(*allowed, *object_id)) {
      return rule_failure("条件のObject参照が存在しないか許可されていません");
    }
    if (!support::json_string_member(node, "path")) return rule_failure("条件のpathが必要です");
    return {};
  }
  if (*type == "lua.predicate") {
    const std::string* script_id = support::json_string_member(node, "script_id");
    if (!script_id) return rule_failure("predicateのscript_idが必要です");
    if (!holds_non_null(document, "lua_scripts", *script_id)) return rule_failure("predicateがありません");
    return {};
  }
  if (*type == "character.owner") {
    if (!support::json_string_member(node, "character_id")) return rule_failure("条件のCharacter IDが必要です");
    // The value is optional here, unlike for participant.role, where a leaf without one is
    // refused.
    if (const Json* value = json_member(node, "value"); value && !value->is_boolean()) {
      return rule_failure("所有者条件はbooleanです");
    }
    return {};
  }
  if (*type == "participant.role") {
    const std::string* value = support::json_string_member(node, "value");
    if (!value || !is_one_of(*value, {"spectator", "gm", "pl"})) return rule_failure("条件の役割が不正です");
    return {};
  }
  return rule_failure("未対応の条件種別です");
}

}  // namespace

RuleResult validate_automation_condition(const Json& condition, const Json& document, const Json& capabilities,
                                         std::size_t depth, std::size_t& nodes) {
  // The temporary view of the objects lives until this call returns, so the whole recursion can
  // use it.
  return validate_automation_condition(condition, document,
                                       JsonDocumentObjects(support::member_or_null(document, "objects")), capabilities,
                                       depth, nodes);
}

RuleResult validate_automation_condition(const Json& condition, const Json& document, const DocumentObjects& objects,
                                         const Json& capabilities, std::size_t depth, std::size_t& nodes) {
  // A missing condition arrives as null and passes. The same holds for a null child, which is not
  // counted as a node.
  if (condition.is_null()) return {};
  ++nodes;
  // The root has depth 0, so sixteen nested "not" around a leaf put the leaf at depth 16 and pass,
  // while a seventeenth is refused. Inner nodes count as well: a list of 127 leaves makes 128
  // nodes and passes, one of 128 leaves does not.
  if (depth > max_condition_depth || nodes > max_condition_nodes) {
    return rule_failure("条件の数または入れ子が上限を超えています");
  }
  if (!condition.is_object()) return rule_failure("条件は辞書です");
  // "any" is read only when there is no "all", and "not" only when there is neither. An empty list
  // passes.
  const Json* list = json_member(condition, "all");
  if (!list) list = json_member(condition, "any");
  if (list) {
    if (!list->is_array()) return rule_failure("条件のall/anyは配列です");
    for (const Json& child : *list) TRY(validate_automation_condition(child, document, objects, capabilities, depth + 1, nodes));
    return {};
  }
  if (const Json* negated = json_member(condition, "not")) {
    return validate_automation_condition(*negated, document, objects, capabilities, depth + 1, nodes);
  }
  return check_leaf(condition, document, objects, capabilities);
}

}  // namespace vornakel::validation
