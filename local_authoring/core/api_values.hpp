#pragma once
// Value rules shared by the local API handlers: the local author, user-given texts, record ids,
// revisions, bounded numbers and small lookups over JSON records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The identity every change of the store acts as.
inline constexpr std::string_view kLocalAuthor = "local-author";

// The body's text member `field`, trimmed of Unicode white space: 1 to `limit` characters
// (scalar values), no control characters. Every failure gives the same `invalid_request`.
Result<std::string, CodeMessageError> require_text_field(const Json& body, std::string_view field,
                                                         std::size_t limit);

// prefix + "_" + 32 lowercase hex digits of a new version-4 UUID.
std::string new_local_record_id(std::string_view prefix,
                                support::RandomSource& random = support::OsRandomSource::instance());

// The record's `revision` plus one, or 1 when that is not a non-negative integer.
std::uint64_t next_record_revision(const Json& record);

// The record when it is a ready, unrevoked "avatar_motion" asset; else nullptr.
const Json* usable_motion_asset(const Json* record);

// `given` when it is a licence object; else the body's "license" member when that is an object;
// else nullptr.
const Json* license_object_fallback(const Json* given, const Json& body);

// The first object whose "index" is a non-negative integer equal to `index`; nullptr if none.
const Json* find_object_with_index(std::span<const Json> values, std::uint64_t index);

// Absent (or not an object): the default. Present: a finite number within [minimum, maximum].
Result<double, CodeMessageError> read_bounded_integer_field(const Json& object, std::string_view name,
                                                            double fallback, double minimum, double maximum);

}  // namespace vornakel::local_authoring
