/*
 * Validates subsurface, fog and rain settings in two independent steps. validate_scattering checks
 * the form and values of those present and, for fog and rain, that no conflicting component shares
 * the object. check_scattering_placement looks only at which settings are present and at the
 * object's kind, so it says nothing about their values. Both return the first failure.
 */
#include "validation/materials/scattering.hpp"

#include <array>
#include <string>

#include "validation/components/member_access.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using members::get;
using members::has;
using members::number_in;

constexpr std::size_t max_subsurface_materials = 64;

// The member set is checked before any value is read. An empty materials array passes, as does one
// of 64 entries; 65 are refused.
RuleResult validate_subsurface(const Json& subsurface) {
  if (!members::has_exactly(subsurface, {"materials"})) return rule_failure("SSSの設定項目が不正です");
  const Json& materials = get(subsurface, "materials");
  if (!materials.is_array() || materials.size() > max_subsurface_materials) {
    return rule_failure("SSSの材質設定は64件以内の配列にしてください");
  }
  // One flag for each permitted index. Its size must match the 0 to 255 check below, or the access
  // would run past the array.
  std::array<bool, 256> used{};
  for (const Json& setting : materials) {
    if (!members::has_exactly(setting, {"index", "enabled", "color", "strength", "thickness"})) {
      return rule_failure("SSSの材質の設定項目が不正です");
    }
    const Json& index = get(setting, "index");
    if (!members::integer_in(index, 0, 255)) return rule_failure("SSSの材質番号は0から255の整数にしてください");
    // The range check above must come first: it makes the dereference and the array access valid.
    bool& flag = used[*support::json_u64(index)];
    // Two entries with index 3 fail at the second one, even if one of them is disabled.
    if (flag) return rule_failure("SSSの材質番号が重複しています");
    flag = true;
    if (!get(setting, "enabled").is_boolean()) return rule_failure("SSSの有効設定にはON/OFFを指定してください");
    if (!is_hex_color_string(get(setting, "color"))) return rule_failure("SSSの色には#rrggbb形式を指定してください");
    if (!number_in(get(setting, "strength"), 0.0, 1.0) || !number_in(get(setting, "thickness"), 0.0, 1.0)) {
      return rule_failure("SSSの強さと厚みは0から1の数値にしてください");
    }
  }
  return {};
}

// Values are checked even when the fog is disabled, and the conflict check at the end ignores
// "enabled" too. A fog that is switched off therefore still may not share its object with
// geometry.
RuleResult validate_fog(const Json& components, const Json& fog) {
  if (!members::has_exactly(fog, {"enabled", "size", "color", "density", "anisotropy"})) {
    return rule_failure("ボリューム霧の設定項目が不正です");
  }
  if (!get(fog, "enabled").is_boolean()) return rule_failure("ボリューム霧の有効設定にはON/OFFを指定してください");
  if (!members::positive_triple(get(fog, "size"), 1000.0)) {
    return rule_failure("ボリューム霧の寸法は0より大きく1000以下の数値を3つ指定してください");
  }
  if (!is_hex_color_string(get(fog, "color"))) return rule_failure("ボリューム霧の色には#rrggbb形式を指定してください");
  if (!number_in(get(fog, "density"), 0.0, 2.0)) return rule_failure("ボリューム霧の密度は0から2の数値にしてください");
  if (!number_in(get(fog, "anisotropy"), -0.9, 0.9)) {
    return rule_failure("ボリューム霧の散乱方向は-0.9から0.9の数値にしてください");
  }
  return check_volume_component_conflicts(components, "ボリューム霧");
}

RuleResult validate_rain(const Json& components, const Json& rain) {
  if (!members::has_exactly(rain, {"intensity", "size"})) return rule_failure("雨の設定項目が不正です");
  if (!members::positive_triple(get(rain, "size"), 1000.0)) {
    return rule_failure("雨の寸法は0より大きく1000以下の数値を3つ指定してください");
  }
  if (!number_in(get(rain, "intensity"), 0.0, 1.0)) return rule_failure("雨の強さは0から1の数値にしてください");
  // Testing this on the rain side alone covers the pair: validate_scattering checks rain whenever
  // it is present, after the fog has passed. Presence is enough, so disabled fog conflicts as
  // well.
  if (has(components, "volumetric_fog")) return rule_failure("雨とボリューム霧は別のオブジェクトに設定してください");
  return check_volume_component_conflicts(components, "雨");
}

}  // namespace

// Components that are not an object pass here, and absent settings are skipped.
RuleResult validate_scattering(const Json& components) {
  if (!components.is_object()) return {};
  if (const Json* subsurface = support::json_member(components, "subsurface")) TRY(validate_subsurface(*subsurface));
  if (const Json* fog = support::json_member(components, "volumetric_fog")) TRY(validate_fog(components, *fog));
  if (const Json* rain = support::json_member(components, "rain")) TRY(validate_rain(components, *rain));
  return {};
}

// Gathers all conflicts before answering, since they share one message that starts with the label.
// A listed component set to null does not count.
RuleResult check_volume_component_conflicts(const Json& components, std::string_view label) {
  bool conflict = false;
  for (std::string_view key : {"geometry", "model", "light", "soundproof", "effect"}) {
    conflict = conflict || members::present_not_null(components, key);
  }
  // Collision and physics conflict by value, not by presence: {"collision": {"enabled": false}} is
  // accepted, as is a body_type other than "dynamic".
  conflict = conflict || support::json_bool(get(get(components, "collision"), "enabled")) == true;
  conflict = conflict || members::is_string_equal(get(get(components, "physics"), "body_type"), "dynamic");
  if (conflict) return rule_failure(std::string(label) + "は形状・光源・遮音・エフェクト・衝突・物理運動と併用できません");
  return {};
}

RuleResult check_scattering_placement(const Json& kind, const Json& components) {
  if (!components.is_object() || components.empty()) return {};
  // Subsurface is accepted on a mesh, and on any other kind that has a non-null model or geometry.
  if (has(components, "subsurface") && !members::is_string_equal(kind, "mesh") &&
      !members::present_not_null(components, "model") && !members::present_not_null(components, "geometry")) {
    return rule_failure("SSSはメッシュまたはモデルに設定してください");
  }
  if (has(components, "volumetric_fog") && !members::is_string_equal(kind, "volume")) {
    return rule_failure("ボリューム霧にはvolumeオブジェクトを使用してください");
  }
  if (has(components, "rain") && !members::is_string_equal(kind, "volume")) {
    return rule_failure("雨にはvolumeオブジェクトを使用してください");
  }
  return {};
}

}  // namespace vornakel::validation
