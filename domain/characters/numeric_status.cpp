/*
 * Checks value, mode, overflow and bounds in that order; the first check that fails gives the
 * refusal.
 */
#include "domain/characters/numeric_status.hpp"

#include <cmath>

namespace vornakel::domain {

Result<NumericStatusChange, NumericStatusRefusal> apply_numeric_status_op(std::optional<double> value,
                                                                          std::optional<std::string_view> mode,
                                                                          std::optional<double> current,
                                                                          std::optional<double> min,
                                                                          std::optional<double> max) {
  if (!value || !std::isfinite(*value)) return std::unexpected(NumericStatusRefusal::invalid_value);
  const std::string_view op = mode.value_or("set");
  if (op != "set" && op != "add" && op != "max") return std::unexpected(NumericStatusRefusal::invalid_mode);
  // Returns before the bounds are looked at, so a new maximum may lie below min or below the
  // current value.
  if (op == "max") return NumericStatusChange{*value, true};
  double number = *value;
  if (op == "add") {
    // A missing current value counts as 0: value -3 gives 7 with a current 10 and -3 without one.
    // Two finite numbers can still add up to infinity, hence the second check.
    number = *value + current.value_or(0.0);
    if (!std::isfinite(number)) return std::unexpected(NumericStatusRefusal::overflow);
  }
  if ((min && *min > number) || (max && *max < number)) return std::unexpected(NumericStatusRefusal::out_of_range);
  return NumericStatusChange{number, false};
}

}  // namespace vornakel::domain
