#pragma once
// The canonical form of a JSON value and the digest that identifies its content: the same
// value gives the same digest whatever key order or spacing its text had.
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::support {

// In place: every floating-point zero (also -0.0) becomes +0.0. Nothing else changes: integers
// stay integers, strings are not normalized.
void canonicalize_json_value(Json& value);

// SHA-256 of the compact text of `value` (to_compact_json: no white space, members in byte order
// of their keys, shortest round-trip floats) as 64 lowercase hex digits; the text is streamed
// into the hash, never held whole. Does not canonicalize.
std::string canonical_json_digest(const Json& value);
// The same digest, handing back in `member_text` the compact text of the member `member` of
// `value` (empty when `value` is no object or has no such member): the bytes the hash reads.
std::string canonical_json_digest(const Json& value, std::string_view member, std::string& member_text);

}  // namespace vornakel::support
