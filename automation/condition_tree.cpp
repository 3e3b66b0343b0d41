/*
 * Checks, measures and evaluates the condition tree of a gimmick. The shape check runs at
 * selection time: it bounds depth and node count and reports whether the tree needs session
 * context, without looking at any values. Evaluation later walks the same tree, short-circuiting
 * groups, and at each leaf either runs a Lua predicate or fetches a left value and applies the
 * node's operator to it. Both walks charge the budget per visited node. Failed lookups are errors
 * rather than false, so a broken reference is reported and not mistaken for an unmet condition.
 */
#include "automation/condition_tree.hpp"

#include <charconv>

#include "automation/secret_audience.hpp"
#include "automation/lua_world_script.hpp"

namespace vornakel::automation {
namespace {

using support::json_member;
using support::member_or_null;
using support::json_string_member;

constexpr std::size_t max_path_bytes = 256;
constexpr std::size_t max_path_segments = 16;

// When a node has both keys, "all" wins. The member is returned whatever its type, leaving the
// caller to reject one that is not an array.
const Json* group_of(const Json& node) {
  if (!node.is_object()) return nullptr;
  if (const Json* all = json_member(node, "all")) return all;
  return json_member(node, "any");
}

// Accepts decimal digits with one optional leading plus: "2", "+2" and "002" all give 2, while "",
// "+" and "-1" fail. A number too large for 64 bits is reported by from_chars and fails as well.
Result<std::size_t, std::string> array_index(std::string_view segment) {
  std::string_view digits = segment;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected("配列indexが不正です");
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected("配列indexが不正です");
  std::uint64_t index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::unexpected("配列indexが不正です");
  return static_cast<std::size_t>(index);
}

// Both numbers as doubles: unsigned from unsigned 64-bit, negative from signed 64-bit.
bool compare_numbers(const Json& left, const Json& right, std::string_view op) {
  // Operands that are not both numbers make every ordering false, not an error. Hence "gt" and
  // "lte" can both be false for the same values, and negating one is not the same as using the
  // other.
  if (!left.is_number() || !right.is_number()) return false;
  // Integers beyond 2^53 may round to the same double: 9007199254740993 and 9007199254740992
  // compare as equal here.
  double l = *support::json_number(left);
  double r = *support::json_number(right);
  if (op == "gt") return l > r;
  if (op == "gte") return l >= r;
  if (op == "lt") return l < r;
  return l <= r;
}

Result<bool, std::string> apply_operator(const Json& node, const Json& left) {
  const Json* value = json_member(node, "value");
  // A leaf without a value is compared with true, so together with the default operator "eq" it
  // simply asks whether the left side is true.
  const Json right = value ? *value : Json(true);
  const std::string* op = json_string_member(node, "op");
  if (!op || *op == "eq") return support::json_equal(left, right);
  if (*op == "ne") return !support::json_equal(left, right);
  if (*op == "gt" || *op == "gte" || *op == "lt" || *op == "lte") return compare_numbers(left, right, *op);
  return std::unexpected("未対応条件演算子です");
}

// A participant named by the node takes precedence over the acting participant of the context.
// With neither there is an error, not a default.
Result<std::string, std::string> participant_of(const Json& node, const Json& context) {
  if (const std::string* id = json_string_member(node, "participant_id")) return *id;
  if (const std::string* actor = json_string_member(member_or_null(context, "condition_context"), "actor_id"))
    return *actor;
  return std::unexpected("条件の参加者がありません");
}

Result<const Json*, std::string> participant_record(const Json& node, const Json& context) {
  std::string id = TRY(participant_of(node, context));
  const Json* participant = support::json_present_member(member_or_null(context, "participants"), id);
  if (!participant) return std::unexpected("条件の参加者がありません");
  return participant;
}

Result<bool, std::string> evaluate_predicate(const Json& node, const Json& context, const Json& event,
                                             const Json& capabilities, const Json& document, AutomationBudget& budget) {
  const std::string* script_id = json_string_member(node, "script_id");
  if (!script_id) return std::unexpected("predicateのscript_idが必要です");
  const Json* script = support::json_present_member(member_or_null(document, "lua_scripts"), *script_id);
  if (!script) return std::unexpected("predicateがありません");
  // Same rule as for world scripts: the script's audience must equal that of the secret event
  // before the event is handed over.
  if (has_secret_audience(event) &&
      !support::json_equal(member_or_null(*script, "audience"), member_or_null(event, "audience")))
    return std::unexpected("非公開イベントをpredicateへ渡す権限がありません");
  // Charged before the run, so an exhausted budget stops the script from starting.
  TRY(charge_lua_call_budget(budget));
  LuaRunResult result = TRY(run_lua_world_script(*script, context, event, capabilities, LuaRunMode::world_predicate));
  // A script that gives no verdict counts as false. Other contents of the run result, such as logs
  // and actions, are dropped, so a predicate contributes nothing but its answer.
  return result.predicate.value_or(false);
}

// The left value of a comparing leaf.
Result<Json, std::string> leaf_value(const Json& node, const Json& context, const Json& event,
                                     const Json& capabilities) {
  const std::string* type = json_string_member(node, "type");
  const std::string* path = json_string_member(node, "path");
  // The path starts inside payload.result, and any event other than "dice.resolved" is an error
  // rather than a false condition.
  if (type && *type == "dice.result") {
    const std::string* event_type = json_string_member(event, "type");
    if (!event_type || *event_type != "dice.resolved") return std::unexpected("判定結果がないイベントです");
    if (!path) return std::unexpected("判定条件のpathが必要です");
    return resolve_condition_path(member_or_null(member_or_null(event, "payload"), "result"), *path);
  }
  if (type && *type == "event.match") {
    // Here the path starts at the event itself, so payload fields need the "payload." prefix.
    if (!path) return std::unexpected("イベント条件のpathが必要です");
    return resolve_condition_path(event, *path);
  }
  if (type && *type == "object.state") {
    const std::string* object_id = json_string_member(node, "object_id");
    if (!object_id) return std::unexpected("条件のObject IDが必要です");
    // The object must be listed in the capabilities before it is looked up. A missing or non-array
    // list therefore permits no object at all, and the error does not depend on whether the object
    // exists.
    bool declared = false;
    if (const Json* objects = json_member(capabilities, "objects"); objects && objects->is_array())
      for (const Json& each : *objects) declared = declared || support::json_equal(each, Json(*object_id));
    if (!declared) return std::unexpected("条件のObjectが許可範囲外です");
    const Json* object = support::json_present_member(
        member_or_null(member_or_null(context, "document"), "objects"), *object_id);
    if (!object) return std::unexpected("条件のObjectを参照できません");
    if (!path) return std::unexpected("条件のpathが必要です");
    return resolve_condition_path(*object, *path);
  }
  // A leaf without a type is handled as "state.compare", matching the shape check, which treats
  // the two alike.
  if (!type || *type == "state.compare") {
    const std::string* scope = json_string_member(node, "scope");
    const std::string* key = json_string_member(node, "key");
    // In the event scope the key is a path: "a.b" descends from payload into a and then b. In the
    // scene and session scopes below it is one plain variable name, dots included.
    if (scope && *scope == "event") {
      if (!key) return std::unexpected("条件keyが必要です");
      return resolve_condition_path(member_or_null(event, "payload"), *key);
    }
    std::string variables_scope = scope ? *scope : "session";
    if (variables_scope != "scene" && variables_scope != "session") return std::unexpected("条件scopeが不正です");
    if (!key) return std::unexpected("条件keyが必要です");
    const Json* value = support::json_present_member(
        member_or_null(member_or_null(context, "variables"), variables_scope), *key);
    if (!value) return std::unexpected("条件の状態変数が未定義です");
    return *value;
  }
  if (*type == "character.owner") {
    const std::string* character_id = json_string_member(node, "character_id");
    if (!character_id) return std::unexpected("条件のCharacter IDが必要です");
    if (!support::json_present_member(member_or_null(context, "characters"), *character_id))
      return std::unexpected("条件のCharacterを参照できません");
    // Called only for its check: the participant must exist in the context, even though ownership
    // is decided from the id alone.
    TRY(participant_record(node, context));
    std::string participant = TRY(participant_of(node, context));
    const Json& owners = member_or_null(
        member_or_null(member_or_null(context, "condition_context"), "owners"), *character_id);
    // Stays false when the character has no owner list. The boolean goes through the operator like
    // any left value, so "ne" without a value asks for not owning.
    bool owns = false;
    if (owners.is_array())
      for (const Json& each : owners) owns = owns || support::json_equal(each, Json(participant));
    return Json(owns);
  }
  if (*type == "participant.role") {
    const Json* participant = TRY(participant_record(node, context));
    return member_or_null(*participant, "role");
  }
  return std::unexpected("未対応の条件種別です");
}

}  // namespace

// Returns whether evaluating the tree needs the session context. `counter` is shared by the whole
// recursion and must start at 0 for a tree: {"all": [A, {"not": B}]} counts 4 nodes, with B at
// depth 2.
Result<bool, std::string> check_condition_tree_shape(const Json& node, std::size_t depth, std::uint64_t& counter,
                                                     AutomationBudget& budget) {
  TRY(charge_budget(budget, AutomationCharge::condition_nodes, 1));
  counter += 1;
  if (depth > max_condition_depth || counter > max_condition_tree_nodes)
    return std::unexpected("条件の数または入れ子が上限を超えています");
  // An absent condition holds without reading anything, so it needs no context, but it was still
  // counted as one node.
  if (node.is_null()) return false;
  if (const Json* group = group_of(node)) {
    if (!group->is_array()) return std::unexpected("条件のall/anyは配列です");
    bool needs = false;
    // The recursive call stands on the left of || so that it runs for every element. The other way
    // round, the first element needing context would stop the counting and checking of its
    // siblings.
    for (const Json& element : *group)
      needs = TRY(check_condition_tree_shape(element, depth + 1, counter, budget)) || needs;
    return needs;
  }
  if (const Json* inverted = json_member(node, "not"))
    return check_condition_tree_shape(*inverted, depth + 1, counter, budget);
  const std::string* type = json_string_member(node, "type");
  if (type && (*type == "event.match" || *type == "dice.result")) return false;
  // Every other type, including unknown ones, is reported as needing context. An unknown type is
  // then refused during evaluation, not here.
  if (type && *type != "state.compare") return true;
  const std::string* scope = json_string_member(node, "scope");
  // A state comparison reads session variables unless its scope is "event", which is served from
  // the event's payload.
  return !(scope && *scope == "event");
}

Result<bool, std::string> evaluate_automation_condition(const Json& node, const Json& context, const Json& event,
                                                        const Json& capabilities, const Json& document,
                                                        std::size_t depth, AutomationBudget& budget) {
  if (depth > max_condition_depth) return std::unexpected("条件の入れ子が深すぎます");
  // Charged per node actually visited, so elements skipped by short-circuiting below cost nothing
  // here.
  TRY(charge_budget(budget, AutomationCharge::condition_nodes, 1));
  if (node.is_null()) return true;
  if (node.is_object()) {
    const Json* all = json_member(node, "all");
    const Json* any = json_member(node, "any");
    // Stops at the first false element, so an error in a later one does not surface. An empty
    // "all" is true, whereas an empty "any" below is false.
    if (all && all->is_array()) {
      for (const Json& element : *all)
        if (!TRY(evaluate_automation_condition(element, context, event, capabilities, document, depth + 1, budget)))
          return false;
      return true;
    }
    if (any && any->is_array()) {
      for (const Json& element : *any)
        if (TRY(evaluate_automation_condition(element, context, event, capabilities, document, depth + 1, budget)))
          return true;
      return false;
    }
    if (const Json* inverted = support::json_present_member(node, "not"))
      return !TRY(evaluate_automation_condition(*inverted, context, event, capabilities, document, depth + 1, budget));
  }
  const std::string* type = json_string_member(node, "type");
  // Handled ahead of the operator step, so "op" and "value" have no effect on a predicate node.
  if (type && *type == "lua.predicate") return evaluate_predicate(node, context, event, capabilities, document, budget);
  Json left = TRY(leaf_value(node, context, event, capabilities));
  return apply_operator(node, left);
}

// Follows dot-separated segments from `root` and returns a copy of what it reaches. With {"items":
// [{"n": 3}, {"n": 7}]}, "items.1.n" goes to the array, its second element and then 7. A segment
// is read as an index or a member name according to the value it is applied to, so "1" can be
// either.
Result<Json, std::string> resolve_condition_path(const Json& root, std::string_view path) {
  if (path.empty() || path.size() > max_path_bytes) return std::unexpected("条件の参照pathが不正です");
  const Json* current = &root;
  std::size_t followed = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Checked before the segment is followed: 16 segments resolve, and a 17th fails even if it
    // would exist.
    if (followed == max_path_segments) return std::unexpected("条件の参照が深すぎます");
    if (current->is_array()) {
      std::size_t index = TRY(array_index(segment));
      if (index >= current->size()) return std::unexpected("条件の参照が未定義または閲覧範囲外です");
      current = &(*current)[index];
    } else if (current->is_object()) {
      current = json_member(*current, segment);
      if (!current) return std::unexpected("条件の参照が未定義または閲覧範囲外です");
    } else {
      // Reached when segments remain but the current value is a scalar or null. The message equals
      // the one for a missing member or index, so the two cases look the same to the caller.
      return std::unexpected("条件の参照が未定義または閲覧範囲外です");
    }
    ++followed;
    // Ends after the segment that has no dot behind it. A trailing dot, as in "a.", leaves one
    // more empty segment, which is looked up as an empty member name in an object and refused as
    // an index in an array.
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return *current;
}

}  // namespace vornakel::automation
