/*
 * Checks the components of an object whose plane shows an interior, from geometry to size to
 * material parameters, and returns the first failure found. Layout and depth are compulsory, while
 * colour and image are tested when present.
 */
#include "validation/materials/interior_mapping.hpp"

#include "validation/components/member_access.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {

using members::get;
using members::number_in;
using members::present_not_null;

RuleResult validate_interior_mapping(const Json& components) {
  const Json& geometry = get(components, "geometry");
  if (!geometry.is_object() || !members::is_string_equal(get(geometry, "primitive"), "plane") ||
      present_not_null(components, "model") || present_not_null(geometry, "asset_id") ||
      present_not_null(geometry, "asset_ref") || present_not_null(geometry, "asset")) {
    return rule_failure("奥行き背景にはモデル素材を指定せず、平面の形状を使用してください");
  }
  // The length is tested before the elements are indexed. [4, 2.5, 1] passes; [4, 2.5] and [4,
  // 2.5, 2] fail. A third element that yields no number also compares unequal to 1.0 and is
  // refused.
  const Json& size = get(geometry, "size");
  if (!size.is_array() || size.size() != 3 || !number_in(size[0], 0.001, 1000.0) ||
      !number_in(size[1], 0.001, 1000.0) || support::json_number(size[2]) != 1.0) {
    return rule_failure("奥行き背景のsizeは[幅, 高さ, 1]です。幅と高さは0.001〜1000mで指定してください");
  }
  const Json& parameters = get(get(components, "material"), "parameters");
  const Json& layout = get(parameters, "layout");
  if (!members::is_string_equal(layout, "back_wall") && !members::is_string_equal(layout, "atlas_3x2")) {
    return rule_failure("奥行き背景の画像の配置にはback_wallかatlas_3x2を指定してください");
  }
  if (!number_in(get(parameters, "depth_m"), 0.001, 1000.0)) {
    return rule_failure("奥行き背景の奥行きは0.001〜1000mで指定してください");
  }
  if (members::has(parameters, "base_color") && !is_hex_color_string(get(parameters, "base_color"))) {
    return rule_failure("奥行き背景の色は#rrggbb形式で指定してください");
  }
  // Just the form of the id is checked; no asset table is available here to look it up.
  if (members::has(parameters, "texture_asset_id") && !members::is_asset_id_string(get(parameters, "texture_asset_id"))) {
    return rule_failure("奥行き背景の画像には有効な素材IDを指定してください");
  }
  return {};
}

}  // namespace vornakel::validation
