#pragma once
// What one numeric status operation ("set", "add", "max") does to a status: the number to store
// and whether it is the maximum, or why it is refused. Changes nothing.
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace vornakel::domain {

enum class NumericStatusRefusal { invalid_value, invalid_mode, overflow, out_of_range };

struct NumericStatusChange {
  double number = 0;
  bool is_max = false;
};

// An absent mode is "set"; bounds apply to "set" and "add" only, and a bound itself passes.
Result<NumericStatusChange, NumericStatusRefusal> apply_numeric_status_op(std::optional<double> value,
                                                                          std::optional<std::string_view> mode,
                                                                          std::optional<double> current,
                                                                          std::optional<double> min,
                                                                          std::optional<double> max);

}  // namespace vornakel::domain
