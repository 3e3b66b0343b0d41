/*
 * Checks the adjustable values an effect manifest declares and hands the parameters object back
 * unchanged. validate_effect_parameters walks the object once, testing the name, then the label,
 * then the rules of the declared type; check_float holds the longer set of rules for numbers. The
 * first broken rule ends the walk with a refusal. Key checks run inside each type's branch because
 * the allowed keys differ between types.
 */
#include "asset_validation/effect/effect_parameters.hpp"

#include <cmath>
#include <optional>

#include "asset_validation/effect/effect_package_error.hpp"
#include "support/ascii.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::size_t max_parameters = 16;
constexpr double number_limit = 1'000'000.0;
// Equal to the bounds set by number_limit, so an omitted min or max narrows nothing beyond what
// bounded_number already demands.
constexpr double default_min = -1'000'000.0;
constexpr double default_max = 1'000'000.0;

// Returns the bare error side, which converts to a Result of whatever value type the caller has.
std::unexpected<CodeMessageError> refuse(std::string_view sentence) {
  return std::unexpected(effect_package_error(sentence));
}

// The length is tested before any indexing, so "#FF8800" passes while "#F80" stops at the size
// check.
bool is_color_string(const Json& value) {
  const std::string* text = support::json_string(value);
  if (!text || text->size() != 7 || (*text)[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (support::hex_digit_value((*text)[i]) < 0) return false;
  return true;
}

// A finite number within ±1,000,000, or nothing.
std::optional<double> bounded_number(const Json& value) {
  const auto number = support::json_number(value);
  if (!number || !std::isfinite(*number) || std::fabs(*number) > number_limit) return std::nullopt;
  return number;
}

Result<void, CodeMessageError> check_float(const Json& parameter) {
  TRY(check_allowed_keys(parameter, {"type", "default", "min", "max", "label", "input"}));
  if (const Json* input = support::json_member(parameter, "input")) {
    const auto number = support::json_u64(*input);
    if (!number || *number > 3) return refuse("Effekseerの入力番号は0〜3にしてください。");
  }
  const Json* default_member = support::json_member(parameter, "default");
  // A missing default and an unusable one both become nullopt and share one refusal.
  const auto default_value = default_member ? bounded_number(*default_member) : std::nullopt;
  if (!default_value) return refuse("数値の初期値が不正です。");
  double min = default_min;
  double max = default_max;
  if (const Json* member = support::json_member(parameter, "min")) {
    const auto value = bounded_number(*member);
    if (!value) return refuse("数値の範囲が不正です。");
    min = *value;
  }
  if (const Json* member = support::json_member(parameter, "max")) {
    const auto value = bounded_number(*member);
    if (!value) return refuse("数値の範囲が不正です。");
    max = *value;
  }
  // Both ends are inclusive: with min 0 and max 1, a default of 1 passes. With min 0 alone, a
  // default of -1 is refused and the upper end stays at 1,000,000.
  if (!(min <= *default_value && *default_value <= max && min <= max))
    return refuse("初期値は設定範囲内にしてください。");
  return {};
}

}  // namespace

bool is_effect_uniform_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 64 || !name.starts_with("u_")) return false;
  for (const char c : name) {
    // Every byte of a multi-byte UTF-8 character falls outside these ranges, so such names are
    // refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Only unknown keys are refused. A required key that is absent is left to the caller, so an empty
// object passes.
Result<void, CodeMessageError> check_allowed_keys(const Json& value,
                                                  std::initializer_list<std::string_view> allowed) {
  if (!value.is_object()) return refuse("定義に対応していない項目があります。");
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (const std::string_view name : allowed) known = known || key == name;
    if (!known) return refuse("定義に対応していない項目があります。");
  }
  return {};
}

Result<Json, CodeMessageError> validate_effect_parameters(const Json& manifest,
                                                          const std::set<std::string>& texture_names) {
  const Json* parameters = support::json_member(manifest, "parameters");
  if (!parameters) return Json::object();
  if (!parameters->is_object() || parameters->size() > max_parameters)
    return refuse("調整項目は16件以内にしてください。");
  for (const auto& [name, parameter] : parameters->items()) {
    if (!is_effect_uniform_name(name) || texture_names.contains(name))
      return refuse("調整項目・テクスチャの名前は重複しないu_始まりにしてください。");
    // The limit counts bytes: at three bytes per kana, a label holds up to 100 of them.
    if (const Json* label = support::json_member(parameter, "label")) {
      const std::string* text = support::json_string(*label);
      if (!text || text->empty() || text->size() > 300) return refuse("調整項目の表示名は1〜300バイトにしてください。");
    }
    const std::string* type = support::json_string_member(parameter, "type");
    if (type && *type == "color") {
      // min, max and input are accepted for float only, so a color carrying one is refused here.
      TRY(check_allowed_keys(parameter, {"type", "default", "label"}));
      const Json* default_member = support::json_member(parameter, "default");
      if (!default_member || !is_color_string(*default_member)) return refuse("色の初期値は#RRGGBBで指定してください。");
    } else if (type && *type == "float") {
      TRY(check_float(parameter));
    } else {
      return refuse("調整項目はfloatまたはcolorにしてください。");
    }
  }
  return *parameters;
}

}  // namespace vornakel::asset_validation
