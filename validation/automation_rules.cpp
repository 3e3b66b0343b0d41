/*
 * Checks one automation against the document it belongs to, and separately the document's Lua
 * scripts, returning the first broken rule as a failure. For an automation the condition and the
 * allowed objects come first, then the trigger, the script reference and the other allow lists,
 * and last the actions, each expanded by validate_timeline and passed to check_action. The
 * capabilities object is used twice: its lists must name things that exist, and the actions may
 * use only what those lists grant. Which action types exist is decided by
 * capability_for_action_type, with event.emit as the one addition.
 */
#include "validation/automation_rules.hpp"

#include <string>
#include <string_view>

#include "validation/automation_condition.hpp"
#include "validation/capabilities.hpp"
#include "validation/components/parent_chain_rules.hpp"
#include "validation/object_rule_seams.hpp"
#include "validation/timeline_rules.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;

// Gives the conditional expressions in check_action a lasting null to refer to when an action has
// no target, so both branches are references and no JSON is copied.
const Json kNull;

using support::member_or_null;

// A missing list passes here. It grants nothing by that, because check_action looks in the same
// list for each object an action names.
RuleResult check_allowed_objects(const Json& capabilities, const DocumentObjects& objects) {
  const Json* allowed = json_member(capabilities, "objects");
  if (!allowed || !allowed->is_array()) return {};
  // Without objects in the document an entry could only point at nothing, so a non-empty list is
  // refused without reading it.
  if (objects.empty()) {
    if (!allowed->empty()) return rule_failure("許可対象Objectがありません");
    return {};
  }
  for (const Json& element : *allowed) {
    const std::string* id = support::json_string(element);
    if (!id || !objects.contains(*id)) return rule_failure("許可対象Objectがありません");
  }
  return {};
}

// A manual run has no object or event to take its scene from, so the automation must name an
// existing scene preset itself.
RuleResult check_manual_trigger(const Json& automation, const Json& trigger, const Json& document) {
  const std::string* scene_id = support::json_string_member(automation, "scene_id");
  if (!scene_id) return rule_failure("手動実行の対象シーンが必要です");
  const Json* preset = json_member(member_or_null(document, "scene_presets"), *scene_id);
  if (!preset || !preset->is_object()) return rule_failure("手動実行の対象シーンがありません");
  // Refuses a trigger with further keys: {"type": "manual.triggered", "object_id": "door"} fails
  // on object_id.
  for (auto it = trigger.begin(); it != trigger.end(); ++it) {
    if (it.key() != "type") return rule_failure("手動実行の起動方法には対象物体やイベント条件を指定できません");
  }
  // Both flags may be left out, but a present one must be a boolean; null is refused too.
  for (std::string_view key : {"confirm_before_run", "enabled"}) {
    if (const Json* flag = json_member(automation, key); flag && !flag->is_boolean()) {
      return rule_failure("手動実行の" + std::string(key) + "は真偽値です");
    }
  }
  return {};
}

RuleResult check_allowed_ids(const Json& capabilities, const Json& document) {
  // The objects list is not among these kinds because check_allowed_objects handles it. A kind may
  // be left out, but a present value that is not an array is a failure here.
  for (std::string_view kind : {"scenes", "cutins", "assets"}) {
    const Json* list = json_member(capabilities, kind);
    if (!list) continue;
    if (!list->is_array()) return rule_failure("許可対象はID配列です");
    for (const Json& element : *list) {
      const std::string* id = support::json_string(element);
      if (!id) return rule_failure("許可対象IDが不正です");
      TRY(check_typed_reference(kind, *id, document));
    }
  }
  return {};
}

// The order decides which message the author sees: first the action's own fields and whether its
// type is known, then whether the type is granted, then its objects, and last its values and
// remaining references.
RuleResult check_action(const Json& action, const Json& capabilities, const Json& document,
                        const DocumentObjects& objects) {
  const std::string* type_text = support::json_string_member(action, "type");
  if (!type_text) return rule_failure("Action typeが必要です");
  const std::string& type = *type_text;
  if (type == "effect.play" || type == "animation.play" || type == "presentation.show") {
    TRY(validate_presentation_values(action));
  }
  // A type is known when it has a capability. event.emit has none and is let through by name in
  // the else branch; another type without one is refused as unknown.
  if (capability_for_action_type(type)) {
    if (type == "item.reclaim" && !support::json_string_member(action, "target_object_id")) {
      return rule_failure("回収するObjectを指定してください");
    }
    if (type == "scene.activate") {
      const std::string* scene_id = support::json_string_member(action, "scene_id");
      if (!scene_id) return rule_failure("移動先のシーンを指定してください");
      // A null spawn point counts as not given. A given one is checked together with the target
      // scene, so the scene id has to be read first.
      if (const Json* spawn = json_member(action, "spawn_object_id"); spawn && !spawn->is_null()) {
        const std::string* spawn_id = support::json_string(*spawn);
        if (!spawn_id) return rule_failure("開始地点には出現地点のIDを指定してください");
        TRY(check_spawn_object(objects, *scene_id, *spawn_id));
      }
    }
  } else if (type != "event.emit") {
    return rule_failure("未知のAction: " + type);
  }
  // The list holds action types, not capability names: state.set needs "state.set" here, while
  // "state.session" belongs in the document's feature declarations. event.emit must be listed as
  // well.
  if (!list_contains_string(member_or_null(capabilities, "actions"), type)) {
    return rule_failure("Action能力が不足しています: " + type);
  }
  const Json& allowed_objects = member_or_null(capabilities, "objects");
  // Existence is checked before permission, so an unknown id is reported as a missing reference
  // and not as a missing grant. Keys the action does not use are skipped.
  for (std::string_view key : {"target_object_id", "template_object_id", "parent_id"}) {
    const std::string* id = support::json_string_member(action, key);
    if (!id) continue;
    if (!objects.contains(*id)) return rule_failure("Action参照がありません");
    if (!list_contains_string(allowed_objects, *id)) return rule_failure("Action対象Objectの許可がありません");
  }
  if (type == "object.set_material") {
    // Buffer handed to entry(), whose result may refer to it. It is declared outside the if so
    // that it outlives the target pointer used below.
    Json storage;
    const Json* target = nullptr;
    if (const std::string* id = support::json_string_member(action, "target_object_id"); id && objects.contains(*id))
      target = &objects.entry(*id, storage);
    const Json& kind = target ? member_or_null(*target, "kind") : kNull;
    const Json& components = target ? member_or_null(*target, "components") : kNull;
    TRY(validate_pbr_material(kind, components, member_or_null(action, "material")));
  } else if (type == "object.set_transform" || type == "object.animate_transform") {
    TRY(validate_transform_value(member_or_null(action, "transform")));
  }
  for (const TypedReference& reference : list_typed_references(action)) {
    TRY(check_typed_reference(reference.kind, reference.id, document));
  }
  return {};
}

}  // namespace

bool is_known_trigger_type(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "manual.triggered",  "interaction.used",   "interaction.placed", "interaction.grabbed",
      "interaction.released", "area.entered",    "area.exited",        "state.changed",
      "timer.elapsed",     "dice.resolved",      "socket.inserted",    "socket.removed",
      "scene.activated",   "animation.finished", "chat.label_matched"};
  for (std::string_view known : kTypes) {
    if (known == type) return true;
  }
  // "custom.bell" is accepted, "custom" without the dot is not.
  return type.starts_with("custom.");
}

RuleResult validate_automation(const Json& automation, const Json& document, const Json& objects) {
  return validate_automation(automation, document, JsonDocumentObjects(objects));
}

RuleResult validate_automation(const Json& automation, const Json& document, const DocumentObjects& objects) {
  const Json& capabilities = member_or_null(automation, "capabilities");
  // Starts at zero for each automation, so the node limit applies to one condition tree and not to
  // the whole document.
  std::size_t nodes = 0;
  TRY(validate_automation_condition(member_or_null(automation, "condition"), document, objects, capabilities, 0,
                                    nodes));
  TRY(check_allowed_objects(capabilities, objects));
  const Json& trigger = member_or_null(automation, "trigger");
  const std::string* trigger_type = support::json_string_member(trigger, "type");
  if (!trigger_type) return rule_failure("Automation triggerが必要です");
  if (!is_known_trigger_type(*trigger_type)) return rule_failure("未知のtriggerです");
  if (*trigger_type == "manual.triggered") TRY(check_manual_trigger(automation, trigger, document));
  // The object is optional. For a manual trigger this finds nothing, as check_manual_trigger has
  // already refused the key.
  if (const std::string* object_id = support::json_string_member(trigger, "object_id"); object_id && !objects.contains(*object_id)) {
    return rule_failure("trigger対象がありません");
  }
  if (const std::string* script_id = support::json_string_member(automation, "script_id")) {
    const Json* script = json_member(member_or_null(document, "lua_scripts"), *script_id);
    if (!script || script->is_null()) return rule_failure("Lua script参照がありません");
  }
  // Required even when the automation has no actions; an empty array is enough.
  const Json* allowed_actions = json_member(capabilities, "actions");
  if (!allowed_actions || !allowed_actions->is_array()) return rule_failure("Automationの許可Actionを指定してください");
  TRY(check_allowed_ids(capabilities, document));
  const Json* actions = json_member(automation, "actions");
  if (!actions || !actions->is_array()) return {};
  for (const Json& action : *actions) {
    // One entry can stand for several actions, and each of them goes through check_action with the
    // automation's capabilities. An action inside a timeline therefore needs the same grants as
    // one written directly.
    auto expanded = validate_timeline(action);
    if (!expanded) return rule_failure(std::move(expanded).error());
    for (const Json* each : *expanded) TRY(check_action(*each, capabilities, document, objects));
  }
  return {};
}

RuleResult validate_lua_scripts(const Json& document) {
  const Json* scripts = json_member(document, "lua_scripts");
  if (!scripts || !scripts->is_object()) return {};
  for (const Json& script : *scripts) {
    // The size is in bytes, so text outside ASCII reaches the limit with fewer characters. Exactly
    // 65,536 bytes pass.
    if (const std::string* source = support::json_string_member(script, "source");
        source && source->size() > lua_source_limit) {
      return rule_failure("Lua source上限超過");
    }
    const Json* allowed = json_member(script, "allowed_actions");
    if (!allowed || !allowed->is_array()) continue;
    for (const Json& element : *allowed) {
      const std::string* type = support::json_string(element);
      // Accepts the same action types as check_action. A script that declares no actions is
      // skipped above.
      if (!type || (*type != "event.emit" && !capability_for_action_type(*type))) {
        return rule_failure("Luaの未対応Action宣言です");
      }
    }
  }
  return {};
}

}  // namespace vornakel::validation
