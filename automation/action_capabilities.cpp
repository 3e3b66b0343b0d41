/*
 * Works out what a gimmick may touch and checks its actions against that.
 * `effective_automation_capabilities` widens the declared lists with the references found in the
 * stored actions, and its result has the shape that `check_automation_action` and
 * `filter_script_allowed_actions` take as `capabilities`. The check expands a timeline first and
 * then puts each resulting action through the same tests, stopping at the first refusal. Nothing
 * here runs an action or changes the world document.
 */
#include "automation/action_capabilities.hpp"

#include <algorithm>

#include "validation/capabilities.hpp"
#include "validation/timeline_rules.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::automation {
namespace {

using support::json_member;
using support::member_or_null;
using support::json_string_member;
using validation::list_contains_string;

// `event.emit` is accepted by name, so it counts as known whether or not the capability lookup has
// an entry for it.
bool is_action_type(std::string_view type) {
  return type == "event.emit" || validation::capability_for_action_type(type).has_value();
}

Result<void, std::string> check_one_action(const Json& action, const Json& capabilities, const Json& document) {
  const std::string* type = json_string_member(action, "type");
  if (!type) return std::unexpected("Action typeが必要です");
  if (!list_contains_string(member_or_null(capabilities, "actions"), *type))
    return std::unexpected("宣言されていないAction: " + *type);
  // Being declared is not enough: a type that the gimmick lists but the program does not know is
  // still refused.
  if (!is_action_type(*type)) return std::unexpected("未知のAction: " + *type);
  if (*type == "item.reclaim" && !json_string_member(action, "target_object_id"))
    return std::unexpected("回収するObjectを指定してください");
  const Json& objects = member_or_null(document, "objects");
  for (const char* key : {"target_object_id", "template_object_id", "parent_id"}) {
    const std::string* id = json_string_member(action, key);
    // A missing or non-string id is passed over, so these keys are optional except where a type
    // demands one, as `item.reclaim` does above.
    if (!id) continue;
    // Permission is tested before existence, so an undeclared id gets the same message whether or
    // not the document has such an object.
    if (!list_contains_string(member_or_null(capabilities, "objects"), *id))
      return std::unexpected("許可対象外のObjectです");
    const Json* object = json_member(objects, *id);
    if (!object || object->is_null()) return std::unexpected("ActionのObject参照がありません");
  }
  for (const validation::TypedReference& reference : validation::list_typed_references(action)) {
    // `kind` doubles as the name of the capability list to search, so the two sets of names must
    // stay in step.
    if (!list_contains_string(member_or_null(capabilities, reference.kind), reference.id))
      return std::unexpected("許可対象外の資源です: " + reference.kind);
    TRY(validation::check_typed_reference(reference.kind, reference.id, document));
  }
  if (*type == "state.set" || *type == "state.increment") {
    const std::string* scope = json_string_member(action, "scope");
    if (!scope || (*scope != "session" && *scope != "scene"))
      return std::unexpected("state scopeはsessionまたはsceneです");
  }
  if (*type == "object.set_transform" || *type == "object.animate_transform")
    TRY(validation::validate_transform_value(member_or_null(action, "transform")));
  return {};
}

}  // namespace

// The result refers either to `grown` or to data outside it, such as a member of `automation`, so
// both arguments must outlive its use.
const Json& effective_automation_capabilities(const Json& automation, Json& grown) {
  const Json& declared = member_or_null(automation, "capabilities");
  const Json* actions = json_member(automation, "actions");
  if (!actions || !actions->is_array()) return declared;
  std::vector<validation::TypedReference> references;
  for (const Json& action : *actions) validation::collect_typed_references(action, references);
  // Most gimmicks declare all they reference: their own member is read where it stands.
  const auto declares = [&declared](const validation::TypedReference& reference) {
    const Json* list = declared.is_object() ? json_member(declared, reference.kind) : nullptr;
    return list != nullptr && list->is_array() && list_contains_string(*list, reference.id);
  };
  // This also holds when there are no references at all, and then `declared` is returned as it
  // stands, even if it is malformed.
  if (std::all_of(references.begin(), references.end(), declares)) return declared;
  grown = declared;
  for (validation::TypedReference& reference : references) {
    if (!grown.is_object()) grown = Json::object();
    Json& list = grown[reference.kind];
    if (!list.is_array()) list = Json::array();
    // The test runs against the list as it grows, so repeats are added once: with `a` declared and
    // references `a`, `b`, `b`, the list ends as `a`, `b`. The id is moved only after the
    // comparison has used it.
    if (!list_contains_string(list, reference.id)) list.push_back(std::move(reference.id));
  }
  return grown;
}

Json effective_automation_capabilities(const Json& automation) {
  Json grown;
  const Json& capabilities = effective_automation_capabilities(automation, grown);
  // Comparing addresses tells which one came back. The local `grown` can be given up, while
  // anything else is not ours and has to be copied.
  return &capabilities == &grown ? std::move(grown) : capabilities;
}

Result<void, std::string> check_automation_action(const Json& action, const Json& capabilities, const Json& document) {
  std::vector<const Json*> expanded = TRY(validation::validate_timeline(action));
  for (const Json* each : expanded) TRY(check_one_action(*each, capabilities, document));
  return {};
}

std::vector<std::string> filter_script_allowed_actions(const Json& allowed, const Json& capabilities) {
  std::vector<std::string> result;
  if (!allowed.is_array()) return result;
  const Json& declared = member_or_null(capabilities, "actions");
  for (const Json& element : allowed) {
    const std::string* type = support::json_string(element);
    // Only membership is tested here. A declared type that `is_action_type` would reject stays in
    // the result and is refused when the action itself is checked.
    if (type && list_contains_string(declared, *type)) result.push_back(*type);
  }
  return result;
}

}  // namespace vornakel::automation
