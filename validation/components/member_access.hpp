#pragma once
// Member reading shared by the component and material rules: a member of a value that is not
// an object, or an absent member, reads as null; a member holding null is still present.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::validation::members {

inline const Json& null_json() {
  static const Json value;
  return value;
}

inline const Json& get(const Json& value, std::string_view key) {
  const Json* member = support::json_member(value, key);
  return member ? *member : null_json();
}

inline bool has(const Json& value, std::string_view key) { return support::json_member(value, key) != nullptr; }

inline bool present_not_null(const Json& value, std::string_view key) {
  const Json* member = support::json_member(value, key);
  return member && !member->is_null();
}

// Any JSON number, compared as a double, bounds inclusive.
inline bool number_in(const Json& value, double low, double high) {
  auto number = support::json_number(value);
  return number && std::isfinite(*number) && *number >= low && *number <= high;
}

// Only the non-negative integer kind: 3.0 and -1 fail.
inline bool integer_in(const Json& value, std::uint64_t low, std::uint64_t high) {
  if (!value.is_number_unsigned() && !value.is_number_integer()) return false;
  if (value.is_number_float()) return false;
  auto number = support::json_u64(value);
  return number && *number >= low && *number <= high;
}

// Three numbers, each greater than 0 and at most `high`.
inline bool positive_triple(const Json& value, double high) {
  if (!value.is_array() || value.size() != 3) return false;
  for (const Json& element : value) {
    auto number = support::json_number(element);
    if (!number || !std::isfinite(*number) || !(*number > 0.0) || *number > high) return false;
  }
  return true;
}

// An object holding exactly the named keys.
inline bool has_exactly(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (std::string_view key : keys) {
    if (!has(value, key)) return false;
  }
  return true;
}

inline bool is_string_equal(const Json& value, std::string_view text) {
  const std::string* s = support::json_string(value);
  return s && *s == text;
}

// A string of 1 to 200 bytes.
inline bool is_asset_id_string(const Json& value) {
  const std::string* s = support::json_string(value);
  return s && !s->empty() && s->size() <= 200;
}

}  // namespace vornakel::validation::members
