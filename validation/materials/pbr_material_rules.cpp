/*
 * Validates texture-related material parameters and, separately, the panorama settings of an
 * environment. For a material, the range and dependency rules run first; one without texture
 * settings then passes, whatever its object. The others must sit on a mesh with a basic shape, and
 * their image ids, transparency and UV transform are checked in that order. The first failure
 * decides the message.
 */
#include "validation/materials/pbr_material_rules.hpp"

#include <cmath>
#include <string_view>

#include "validation/components/member_access.hpp"

namespace vornakel::validation {
namespace {

using members::get;
using members::has;
using members::number_in;

// This list serves twice: a key in it makes a material count as textured, and its value must then
// be a valid asset id. A new texture slot added here gets both rules.
constexpr std::string_view kTextureIds[] = {
    "base_color_asset_id", "normal_asset_id", "height_asset_id",   "roughness_asset_id",  "metalness_asset_id",
    "ao_asset_id",         "emissive_asset_id", "alpha_asset_id", "environment_asset_id",
};

// Runs for untextured materials too, so a dependent setting without its image is refused:
// height_scale or parallax_scale alone fails for lack of height_asset_id.
RuleResult check_ranges(const Json& p) {
  const bool height = has(p, "height_asset_id");
  if (has(p, "height_scale")) {
    if (!height) return rule_failure("凹凸の強さを指定するには高さマップが必要です");
    if (!number_in(get(p, "height_scale"), 0.0, 10.0)) {
      return rule_failure("高さマップの凹凸の強さは0以上10以下で指定してください");
    }
  }
  if (has(p, "parallax_scale")) {
    if (!height) return rule_failure("視差の深さを指定するには高さマップが必要です");
    if (!number_in(get(p, "parallax_scale"), 0.0, 0.1)) {
      return rule_failure("高さマップの視差の深さは0以上0.1以下で指定してください");
    }
  }
  // With an environment image, roughness and metalness are range-checked as well; without one this
  // function leaves them alone. A rotation of 90 passes with the image and fails without it, and
  // 400 fails either way.
  if (has(p, "environment_asset_id")) {
    struct Range {
      std::string_view key;
      double low;
      double high;
      const char* message;
    };
    static constexpr Range ranges[] = {
        {"environment_intensity", 0.0, 10.0, "反射の強さは0以上10以下で指定してください"},
        {"environment_rotation_deg", -360.0, 360.0, "反射の向き（度）は-360以上360以下で指定してください"},
        {"roughness", 0.0, 1.0, "粗さは0以上1以下で指定してください"},
        {"metalness", 0.0, 1.0, "金属度は0以上1以下で指定してください"},
    };
    // The table order decides which message is returned when several values are out of range.
    for (const Range& range : ranges) {
      if (has(p, range.key) && !number_in(get(p, range.key), range.low, range.high)) {
        return rule_failure(range.message);
      }
    }
  } else if (has(p, "environment_intensity") || has(p, "environment_rotation_deg")) {
    return rule_failure("反射の強さや向きを指定するには環境反射の画像が必要です");
  }
  return {};
}

// height_scale, parallax_scale and the environment settings need no mention here: check_ranges has
// already refused them without their image, and that image's id is in kTextureIds.
bool has_texture_settings(const Json& p) {
  for (std::string_view key : kTextureIds) {
    if (has(p, key)) return true;
  }
  return has(p, "alpha_mode") || has(p, "alpha_cutoff") || has(p, "uv_transform");
}

}  // namespace

bool is_basic_shape_geometry(const Json& geometry) {
  if (geometry.is_null()) return true;
  if (!geometry.is_object()) return false;
  for (std::string_view key : {"asset_id", "asset_ref", "asset"}) {
    if (members::present_not_null(geometry, key)) return false;
  }
  // A non-null "primitive" wins over "shape", so {"primitive": "box", "shape": "other"} is judged
  // as a box. A null "primitive" falls back to "shape".
  const Json* shape = members::present_not_null(geometry, "primitive") ? support::json_member(geometry, "primitive")
                      : members::present_not_null(geometry, "shape")   ? support::json_member(geometry, "shape")
                                                                          : nullptr;
  // Geometry that names no shape at all counts as basic.
  if (!shape) return true;
  for (std::string_view name : {"box", "cone", "plane", "torus", "sphere", "capsule", "cylinder"}) {
    if (members::is_string_equal(*shape, name)) return true;
  }
  return false;
}

bool is_number_pair_in_range(const Json& value, double low, double high) {
  return value.is_array() && value.size() == 2 && number_in(value[0], low, high) && number_in(value[1], low, high);
}

RuleResult validate_pbr_material(const Json& kind, const Json& components, const Json& material) {
  const Json& p = get(material, "parameters");
  TRY(check_ranges(p));
  // Plain materials leave here, so the preset, mesh and shape rules below never restrict them.
  if (!has_texture_settings(p)) return {};
  // An absent preset is accepted; a preset that is given must be "pbr".
  if (has(material, "preset") && !members::is_string_equal(get(material, "preset"), "pbr")) {
    return rule_failure("PBRテクスチャにはpbrマテリアルを使用してください");
  }
  if (!members::is_string_equal(kind, "mesh") || members::present_not_null(components, "model") ||
      !is_basic_shape_geometry(get(components, "geometry"))) {
    return rule_failure("PBRテクスチャはモデル素材を使用していない基本形状のmeshに設定してください");
  }
  for (std::string_view key : kTextureIds) {
    if (has(p, key) && !members::is_asset_id_string(get(p, key))) {
      return rule_failure("PBRテクスチャには有効な画像素材IDを指定してください");
    }
  }
  TRY(validate_pbr_alpha(p));
  if (has(p, "uv_transform")) TRY(validate_pbr_uv_transform(get(p, "uv_transform")));
  return {};
}

// Parameters that are empty or not an object pass. The opacity range is checked here only when
// alpha_mode is given.
RuleResult validate_pbr_alpha(const Json& p) {
  if (!p.is_object() || p.empty()) return {};
  const Json& mode = get(p, "alpha_mode");
  if (has(p, "alpha_mode")) {
    if (!members::is_string_equal(mode, "opaque") && !members::is_string_equal(mode, "mask") &&
        !members::is_string_equal(mode, "blend")) {
      return rule_failure("PBRの透過方式にはopaque、mask、blendのいずれかを指定してください");
    }
    if (has(p, "opacity") && !number_in(get(p, "opacity"), 0.0, 1.0)) {
      return rule_failure("PBRの不透明度は0以上1以下で指定してください");
    }
  }
  // Holds without alpha_mode as well: an alpha map with no mode is refused just like one with
  // "opaque".
  if (has(p, "alpha_asset_id") && !members::is_string_equal(mode, "mask") && !members::is_string_equal(mode, "blend")) {
    return rule_failure("透明度マップには切り抜き（mask）または半透明（blend）を指定してください");
  }
  if (has(p, "alpha_cutoff")) {
    auto cutoff = support::json_number(get(p, "alpha_cutoff"));
    // The range excludes 0 and includes 1. With "mask", 0.5 and 1 pass and 0 fails; with "blend",
    // 0.5 fails too. The negated comparisons also refuse NaN.
    if (!members::is_string_equal(mode, "mask") || !cutoff || !(*cutoff > 0.0) || !(*cutoff <= 1.0)) {
      return rule_failure("切り抜きのしきい値はmaskでのみ、0より大きく1以下で指定してください");
    }
  }
  return {};
}

RuleResult validate_pbr_uv_transform(const Json& value) {
  if (!value.is_object()) return rule_failure("PBRのUV変換はオブジェクトで指定してください");
  // Members in key order: the first bad one decides, whichever it is.
  for (const auto& [key, member] : value.items()) {
    // The lower bound of 0.01 rules out zero and negative repeats, while offsets may be negative.
    // [2, 2] passes and [0, 1] fails.
    if (key == "repeat") {
      if (!is_number_pair_in_range(member, 0.01, 1024.0)) {
        return rule_failure("UVの繰り返しは0.01〜1024の数値2つで指定してください");
      }
    } else if (key == "offset") {
      if (!is_number_pair_in_range(member, -1024.0, 1024.0)) {
        return rule_failure("UVのオフセットは-1024〜1024の数値2つで指定してください");
      }
    } else if (key == "rotation_deg") {
      if (!number_in(member, -360.0, 360.0)) return rule_failure("UVの回転角度は-360〜360度で指定してください");
    } else {
      // Unknown members are refused rather than ignored, so a new UV setting needs its own branch
      // above. An empty object passes.
      return rule_failure("UV変換に指定できる項目はrepeat、offset、rotation_degです");
    }
  }
  return {};
}

RuleResult validate_panorama_background(const Json& environment) {
  if (!environment.is_object() || environment.empty()) return {};
  // Rotation and intensity have meaning only beside an image, so either one alone is refused in
  // the else branch.
  if (has(environment, "panorama_asset_id")) {
    if (!members::is_asset_id_string(get(environment, "panorama_asset_id"))) {
      return rule_failure("パノラマ背景には有効な画像素材IDを指定してください");
    }
    if (has(environment, "panorama_rotation_deg") && !number_in(get(environment, "panorama_rotation_deg"), -360.0, 360.0)) {
      return rule_failure("パノラマ背景の向きは-360〜360度で指定してください");
    }
    if (has(environment, "panorama_intensity") && !number_in(get(environment, "panorama_intensity"), 0.0, 10.0)) {
      return rule_failure("パノラマ背景の明るさは0以上10以下で指定してください");
    }
  } else if (has(environment, "panorama_rotation_deg") || has(environment, "panorama_intensity")) {
    return rule_failure("パノラマ背景の向きや明るさを指定するには画像が必要です");
  }
  return {};
}

}  // namespace vornakel::validation
