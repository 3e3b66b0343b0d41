#pragma once
// The JSON value tree used everywhere: nlohmann's basic_json with objects key-ordered by bytes
// (support/key_order.hpp).
// Only the non-throwing accessors below (or nlohmann's is_*/find/get_ptr) are used on
// unchecked values; never at() or get<T>() on data that came from outside.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/key_order.hpp"

namespace vornakel {

namespace support {
// An object's members, ordered as std::string orders them, by a comparison that looks at a key's
// first byte before the rest: the library's own std::less<> hands every pair of keys to memcmp.
template <class Key, class Value, class... Unused>
using KeyOrderedMap = std::map<Key, Value, KeyLess, std::allocator<std::pair<const Key, Value>>>;
}  // namespace support

using Json = nlohmann::basic_json<support::KeyOrderedMap>;

}  // namespace vornakel

#include "support/json_release.hpp"

namespace vornakel {

namespace support {

// Equality that keeps number kinds apart (2 and 2.0 differ; nlohmann's == says they are equal).
// Unsigned and signed integers holding the same value are equal (the reader stores non-negative
// integers as unsigned, but a program-built tree may hold a signed one).
bool json_equal(const Json& a, const Json& b);

// Member lookup on an object; nullptr when `value` is not an object or has no such key.
const Json* json_member(const Json& value, std::string_view key);
Json* json_member(Json& value, std::string_view key);
// The member when it is there and not null; nullptr otherwise.
const Json* json_present_member(const Json& value, std::string_view key);

// value[key], or a shared null when `value` is no object or has no such key.
const Json& member_or_null(const Json& value, std::string_view key);
// value[key] is the boolean true / false.
bool member_is_true(const Json& value, std::string_view key);
bool member_is_false(const Json& value, std::string_view key);
// value[key] is a string equal to `text`.
bool member_equals_text(const Json& value, std::string_view key, std::string_view text);
// A null that lives as long as the program, for lookups that found nothing.
const Json& null_json();

// Typed views; nullopt/nullptr when the kind does not match.
const std::string* json_string(const Json& value);
std::optional<bool> json_bool(const Json& value);
// Any integer that fits (a float never counts as an integer here).
std::optional<std::uint64_t> json_u64(const Json& value);
std::optional<std::int64_t> json_i64(const Json& value);
// Any number as a double.
std::optional<double> json_number(const Json& value);

// The shortest decimal text that reads back as the same double, never with an exponent; a whole
// number has no fraction (2.0 is "2", 1e21 is "1" and 21 zeros).
std::string fixed_decimal_text(double value);

// Member shorthands: json_member followed by the typed view.
const std::string* json_string_member(const Json& object, std::string_view key);
std::optional<bool> json_bool_member(const Json& object, std::string_view key);
std::optional<std::uint64_t> json_u64_member(const Json& object, std::string_view key);
std::optional<std::int64_t> json_i64_member(const Json& object, std::string_view key);


}  // namespace support
}  // namespace vornakel
