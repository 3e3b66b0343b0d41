#pragma once
// Reading the session state tree by key. A missing key, or a key read from a value that is not
// an object, reads as null; a value of the wrong kind counts as absent; a flag holds only when it
// is the JSON boolean the rule names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// The member helpers of support/json.hpp, read by key.
using support::member_equals_text;
using support::member_is_false;
using support::member_is_true;
using support::member_or_null;
// The text of value[key] when it is a string.
const std::string* string_member(const Json& value, std::string_view key);

// A counter: a non-negative JSON integer; 0 for anything else (negative, 3.0, text, null, true).
std::uint64_t read_counter(const Json& value);
// A time: a JSON integer within the signed 64-bit range; none for floats and larger integers.
std::optional<std::int64_t> read_time(const Json& value);
// Unix milliseconds as the JSON integer the text reader gives back (unsigned when not negative).
Json time_value(std::int64_t millis);

// object[key] made an object when it is missing or null (object itself made an object when null);
// nullptr when either holds another kind of value.
Json* object_member_for_write(Json& object, std::string_view key);

}  // namespace vornakel::domain
