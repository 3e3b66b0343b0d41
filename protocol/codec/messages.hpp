#pragma once
// The reading error and the message texts every protocol reader shares. The texts are part of
// the protocol's observable interface: callers pass them on unchanged.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::protocol::codec {

// A message, and a position when it was read from JSON text (line 0: none).
using ReadError = support::JsonReadError;

template <class T>
using ReadResult = Result<T, ReadError>;

// The description of a value met where something else was expected: "null", "boolean `true`",
// "integer `-7`", "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe_found(const Json& value);
// A text as a quoted literal: \" \\ \0 \t \r \n escaped, other non-printable characters as
// \u{hex}; everything else (Japanese included) unchanged.
std::string quote_text(std::string_view text);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
// "1 element in sequence", "3 elements in sequence".
std::string elements_in_sequence(std::uint64_t count);

ReadError invalid_type(std::string_view found, std::string_view expected);
// The same, describing `found`.
ReadError invalid_type_of(const Json& found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::uint64_t length, std::string_view expected);
ReadError missing_field(std::string_view name);
ReadError duplicate_field(std::string_view name);
ReadError unknown_field(std::string_view key, std::span<const std::string_view> names);
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names);
ReadError plain_error(std::string_view message);

inline constexpr std::string_view recursion_limit_text = "recursion limit exceeded";

}  // namespace vornakel::protocol::codec
