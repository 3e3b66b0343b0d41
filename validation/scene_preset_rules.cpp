/*
 * Checks the document's starting scene, then each preset in turn, and returns at the first broken
 * rule. A preset's parts are tested in a fixed order: environment, spawn point, enter actions,
 * object overrides. TRY passes a failed inner check straight up, so the order of calls decides
 * which message is reported. Objects are read through the DocumentObjects interface, and the JSON
 * overload merely wraps a plain dictionary in it.
 */
#include "validation/scene_preset_rules.hpp"

#include "validation/components/parent_chain_rules.hpp"
#include "validation/object_rule_seams.hpp"
#include "validation/scene_enter_action.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;


using support::member_or_null;

RuleResult check_enter_action(const Json& action, const Json& document) {
  const std::string* type = support::json_string_member(action, "type");
  if (!action.is_object() || !type || *type != "presentation.show") {
    return rule_failure("場面開始には提示Actionを指定してください");
  }
  // The typed record is read only to prove the action's shape and is then dropped; the value and
  // reference checks below go back to the raw JSON.
  if (auto read = scene_enter_action_from_value(action); !read) {
    return rule_failure("場面開始Actionの型が不正です: " + read.error());
  }
  TRY(validate_presentation_values(action));
  for (const TypedReference& reference : list_typed_references(action)) {
    TRY(check_typed_reference(reference.kind, reference.id, document));
  }
  return {};
}

RuleResult check_override(const Json& preset, const std::string& object_id, const Json& override_value,
                          const DocumentObjects& objects) {
  if (!objects.contains(object_id)) return rule_failure("場面のObject参照がありません");
  // Ownership compares the object's scene with the preset's own id member, whereas the spawn check
  // in check_preset is given the dictionary key.
  if (!support::json_equal(objects.scene_id(object_id), member_or_null(preset, "id"))) {
    return rule_failure("ScenePresetはその場面が管理するObjectだけを初期化できます");
  }
  // An override that is not an object passes, but only after the object's existence and ownership
  // were tested.
  if (!override_value.is_object()) return {};
  if (const Json* transform = json_member(override_value, "transform"); transform && !transform->is_null()) {
    TRY(validate_transform_value(*transform));
  }
  if (const Json* components = json_member(override_value, "components"); components && components->is_object()) {
    Json storage;
    const Json& object = objects.entry(object_id, storage);
    const Json& own = member_or_null(object, "components");
    // The component rules run on the set as it would stand after the override. The merge is one
    // level deep: with {"a":{"x":1}} and an override {"a":{"y":2}}, a becomes {"y":2}, and
    // components the override does not name stay as they are.
    Json merged = own.is_object() ? own : Json::object();
    for (auto it = components->begin(); it != components->end(); ++it) merged[it.key()] = it.value();
    TRY(validate_object_components(member_or_null(object, "kind"), merged));
  }
  // Runs last, so a bad transform or component is reported before an unknown key.
  for (auto it = override_value.begin(); it != override_value.end(); ++it) {
    const std::string& key = it.key();
    if (key != "visible" && key != "components" && key != "transform") return rule_failure("不正な場面管理項目です");
  }
  return {};
}

RuleResult check_preset(const std::string& scene_key, const Json& preset, const Json& document,
                        const DocumentObjects& objects) {
  TRY(validate_panorama_background(member_or_null(preset, "environment")));
  if (const Json* spawn = json_member(preset, "spawn_object_id")) {
    if (!spawn->is_null() && !spawn->is_string()) {
      return rule_failure("場面の開始地点には出現地点のIDを指定してください");
    }
    if (const std::string* id = support::json_string(*spawn); id && !id->empty()) {
      TRY(check_spawn_object(objects, scene_key, *id));
    }
  }
  if (const Json* actions = json_member(preset, "enter_actions")) {
    if (!actions->is_array() || actions->size() > max_enter_actions) {
      return rule_failure("場面開始Actionは128件以内の配列です");
    }
    for (const Json& action : *actions) TRY(check_enter_action(action, document));
  }
  if (const Json* overrides = json_member(preset, "object_overrides"); overrides && overrides->is_object()) {
    for (auto it = overrides->begin(); it != overrides->end(); ++it) {
      TRY(check_override(preset, it.key(), it.value(), objects));
    }
  }
  return {};
}

}  // namespace

RuleResult validate_scene_presets(const Json& document, const Json& objects) {
  // The temporary wrapper lives until the inner call has returned, which is as long as the checks
  // need it.
  return validate_scene_presets(document, JsonDocumentObjects(objects));
}

RuleResult validate_scene_presets(const Json& document, const DocumentObjects& objects) {
  // Only the kind of the value is tested; whether that scene exists is not looked up in this
  // function.
  if (const Json* initial = json_member(document, "initial_scene_id"); initial && !initial->is_null() && !initial->is_string()) {
    return rule_failure("最初のシーンには場面IDを指定してください");
  }
  const Json* presets = json_member(document, "scene_presets");
  if (!presets || !presets->is_object()) return {};
  for (auto it = presets->begin(); it != presets->end(); ++it) TRY(check_preset(it.key(), it.value(), document, objects));
  return {};
}

}  // namespace vornakel::validation
