/*
 * Validates an object's components one concern at a time and returns the first failure, so the
 * order of the checks decides which message the user sees. Each helper reads the members it needs
 * from the whole components value, since several rules span two components, such as collision with
 * physics or soundproof with visibility. Rules that depend on the object's kind are gathered in
 * the placement check, which also runs when there are no components.
 */
#include "validation/components/object_components.hpp"

#include <string>
#include <string_view>

#include "support/utf8.hpp"
#include "validation/components/collision_mesh.hpp"
#include "validation/components/member_access.hpp"
#include "validation/materials/interior_mapping.hpp"
#include "validation/materials/pbr_material_rules.hpp"
#include "validation/materials/scattering.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using members::get;
using members::has;
using members::is_string_equal;
using members::present_not_null;

bool is_one_of(const Json& value, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (is_string_equal(value, name)) return true;
  }
  return false;
}

RuleResult check_description(const Json& components) {
  if (!present_not_null(components, "description")) return {};
  const Json& description = get(components, "description");
  if (!description.is_object()) return rule_failure("descriptionは辞書です");
  // Unknown keys are rejected before the text is read, so {"text": "a", "lang": "ja"} fails even
  // though its text is fine.
  for (const auto& [key, ignored] : description.items()) {
    if (key != "text") return rule_failure("descriptionにはtextだけを指定してください");
  }
  const std::string* text = support::json_string(get(description, "text"));
  if (!text) return rule_failure("description.textには文字列が必要です");
  // Counts Unicode scalar values, not bytes: 4000 three-byte characters take 12000 bytes and still
  // pass.
  if (support::utf8_scalar_count(*text) > max_description_characters) {
    return rule_failure("description.textは4000文字以内にしてください");
  }
  return {};
}

// Testing with has makes "soundproof": null count as present, so it fails as a non-object instead
// of being skipped. Both enabled and size are required, even when enabled is false.
RuleResult check_soundproof(const Json& components) {
  if (!has(components, "soundproof")) return {};
  const Json& soundproof = get(components, "soundproof");
  if (!soundproof.is_object()) return rule_failure("soundproofは辞書です");
  for (const auto& [key, ignored] : soundproof.items()) {
    if (key != "enabled" && key != "size") return rule_failure("soundproofにはenabledとsizeだけを指定してください");
  }
  if (!get(soundproof, "enabled").is_boolean()) return rule_failure("遮音空間の有効設定にはON/OFFを指定してください");
  if (!members::positive_triple(get(soundproof, "size"), 1000.0)) {
    return rule_failure("遮音空間の寸法は0より大きく1000以下の数値を3つ指定してください");
  }
  const Json& visibility = get(components, "visibility");
  // An absent audience passes. One that is present must have the scope "all"; null fails, as its
  // scope reads as null.
  if (has(visibility, "audience") && !is_string_equal(get(get(visibility, "audience"), "scope"), "all")) {
    return rule_failure("遮音空間の公開範囲は全員にしてください");
  }
  return {};
}

// A missing body_type is not static, so a mesh collider needs "static" written out.
bool is_static_body(const Json& components) { return is_string_equal(get(get(components, "physics"), "body_type"), "static"); }

RuleResult check_collision(const Json& components) {
  const Json& collision = get(components, "collision");
  const Json& shape = get(collision, "shape");
  // An absent or non-boolean enabled does not equal true, so the shape name and the source of the
  // dimensions are checked only for a collider switched on explicitly.
  if (support::json_bool(get(collision, "enabled")) == true) {
    if (!is_one_of(shape, {"box", "sphere", "capsule", "convex", "mesh"})) return rule_failure("不正な衝突形状");
    if (is_string_equal(shape, "mesh") && !is_static_body(components)) {
      return rule_failure("mesh colliderはstatic物体だけで使用できます");
    }
    // One non-null source of dimensions is enough: an explicit size, the geometry, the model or
    // the vertices.
    if (!present_not_null(collision, "size") && !present_not_null(components, "geometry") &&
        !present_not_null(components, "model") && !present_not_null(collision, "vertices")) {
      return rule_failure("衝突寸法かgeometryが必要です");
    }
  }
  // Runs whether or not the collider is enabled, so stored geometry is valid before it is switched
  // on. A convex or mesh shape therefore needs vertices even when a size is given.
  if (is_one_of(shape, {"convex", "mesh"})) {
    TRY(validate_collision_mesh(collision));
    if (is_string_equal(shape, "mesh") && !is_static_body(components)) {
      return rule_failure("mesh colliderはstatic物体だけで使用できます");
    }
  }
  return {};
}

// A preset that is absent or not a string passes here; a string must match a listed name exactly,
// including case.
RuleResult check_material_preset(const Json& components) {
  const std::string* preset = support::json_string(get(get(components, "material"), "preset"));
  if (!preset) return {};
  static constexpr std::string_view kPresets[] = {"pbr",      "toon",     "unlit",    "water",
                                                  "portal",   "outline",  "emissive", "hologram",
                                                  "dissolve", "transparent", "interior_mapping"};
  bool known = false;
  for (std::string_view name : kPresets) known = known || *preset == name;
  if (!known) return rule_failure("未対応material: " + *preset);
  if (*preset == "interior_mapping") TRY(validate_interior_mapping(components));
  return {};
}

// Coefficients are optional, with inclusive bounds. A present null fails because it is no number;
// a mass of 0 fails against the minimum 0.0001, while a gravity_scale of -1 passes.
RuleResult check_physics(const Json& components) {
  const Json& physics = get(components, "physics");
  const Json& body_type = get(physics, "body_type");
  if (body_type.is_string() && !is_one_of(body_type, {"static", "kinematic", "dynamic"})) {
    return rule_failure("不正な物理種別です");
  }
  struct Coefficient {
    std::string_view key;
    double low;
    double high;
  };
  static constexpr Coefficient kCoefficients[] = {
      {"mass", 0.0001, 1'000'000.0}, {"friction", 0.0, 10.0},       {"restitution", 0.0, 1.0},
      {"linear_damping", 0.0, 100.0}, {"angular_damping", 0.0, 100.0}, {"gravity_scale", -100.0, 100.0},
  };
  for (const Coefficient& c : kCoefficients) {
    if (has(physics, c.key) && !members::number_in(get(physics, c.key), c.low, c.high)) {
      return rule_failure("不正な物理係数: " + std::string(c.key));
    }
  }
  return {};
}

// Ties components to the object's kind. With null components the two rules below find nothing to
// object to, so only the scattering rule can fail.
RuleResult check_placement(const Json& kind, const Json& components) {
  TRY(check_scattering_placement(kind, components));
  if (is_string_equal(get(get(components, "material"), "preset"), "interior_mapping") && !is_string_equal(kind, "mesh")) {
    return rule_failure("奥行き背景はmeshオブジェクトに設定してください");
  }
  if (has(components, "soundproof") && !is_string_equal(kind, "volume")) {
    return rule_failure("遮音空間にはvolumeオブジェクトを使用してください");
  }
  return {};
}

}  // namespace

RuleResult validate_object_components(const Json& kind, const Json& components) {
  if (components.is_null()) return check_placement(kind, components);
  if (!components.is_object()) return rule_failure("componentsは辞書です");
  TRY(validate_scattering(components));
  TRY(check_description(components));
  TRY(validate_audience_value(get(get(components, "visibility"), "audience")));
  TRY(check_soundproof(components));
  const Json& interaction = get(components, "interaction");
  if (has(interaction, "storable") && !get(interaction, "storable").is_boolean()) {
    return rule_failure("収納可能にはON/OFFを指定してください");
  }
  TRY(check_collision(components));
  TRY(validate_pbr_material(kind, components, get(components, "material")));
  TRY(check_material_preset(components));
  TRY(check_physics(components));
  // Checked regardless of enabled. Here null counts as present: {"size": null} beside a geometry
  // gets through check_collision but fails at this point.
  if (has(get(components, "collision"), "size")) {
    const Json& size = get(get(components, "collision"), "size");
    if (!members::positive_triple(size, 100'000.0)) return rule_failure("不正な衝突寸法です");
  }
  // The checks above read members of a non-object as null and can pass it unnoticed; for example
  // "physics": 5 gets through check_physics and is rejected here. Null itself is accepted as
  // absent.
  for (std::string_view key : {"collision", "physics", "material"}) {
    const Json& member = get(components, key);
    if (!member.is_null() && !member.is_object()) return rule_failure("不正なcomponent: " + std::string(key));
  }
  return check_placement(kind, components);
}

}  // namespace vornakel::validation
