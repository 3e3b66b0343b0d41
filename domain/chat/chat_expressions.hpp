#pragma once
// Character expressions in chat: the portrait a line picks by ending with an expression's name or
// by naming its id, the body without the "@" marker, and the portrait change of a public line.
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The longest expression name that ends the text (trailing white space ignored); the later one
// among equals.
std::optional<Json> match_expression_suffix(const Json& character, std::string_view text);
// A copy of the chosen expression, or null; NOT_FOUND when `expression_id` names none.
DomainResult<Json> resolve_chat_expression(const Json& character, std::string_view text,
                                           const std::optional<std::string>& expression_id);
// The text before its first "@", or all of it. Whatever follows the marker is dropped, also when
// no expression matched ("a@b.com" keeps "a").
std::string_view strip_expression_marker(std::string_view text);
// For a public line the character's portrait becomes the expression's; never fails.
void apply_expression_portrait(Json& state, const std::optional<std::string>& character_id, const Json& expression,
                               std::string_view channel_id, const Json& line_audience, bool secret);

}  // namespace vornakel::domain
