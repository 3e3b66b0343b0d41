#pragma once
// How tools read their arguments, and the small JSON steps they share. Text arguments go
// through the local API's `require_text_field` (trimmed, 1 to N characters, no controls).
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "local_authoring/core/api_values.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

// Text of at most 200 characters, then only ASCII letters, digits, "_", "." and "-".
Result<std::string, CodeMessageError> require_id_argument(const Json& arguments, std::string_view name);

// A JSON integer that is not negative (a number written with a fraction or an exponent is no
// integer here).
Result<std::uint64_t, CodeMessageError> require_unsigned_integer_argument(const Json& arguments,
                                                                          std::string_view name);

// A member held against its schema in the tool's catalog entry (`tool`): present when the
// schema requires it, and of the JSON type the schema names. Else `invalid_request`, naming
// the member and the type.
Result<void, CodeMessageError> require_declared_argument_type(const Json& tool, const Json& arguments,
                                                              std::string_view name);

// Present and not null.
bool argument_given(const Json& arguments, std::string_view name);

// Copies each listed member that the source holds, whatever its value.
void copy_json_members(const Json& source, std::initializer_list<std::string_view> names, Json& target);
// Moves every member of the source object into the target.
void merge_json_members(Json& target, Json&& source);

// What the tools show of a draft record.
inline constexpr std::array<std::string_view, 8> reduced_draft_members{
    "id", "name", "assets", "leases", "world_id", "document", "draft_revision", "entity_revisions"};
// Keeps the `reduced_draft_members` of an object.
Json reduce_draft_record(Json record);

// The explicit id when given, else the response's text "id" member.
std::optional<std::string> response_asset_id(std::optional<std::string> explicit_id, const Json& response);

}  // namespace vornakel::local_authoring::mcp
