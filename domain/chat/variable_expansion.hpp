#pragma once
// Variable expansion: "{HP}", "{status:HP}", "{param:STR}" in a chat body become the speaking
// character's values, checked against both the sender and the post's audience, up to four levels
// of nesting and within 8 KiB.
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ExpandedText {
  std::string text;
  Json used_values = Json::object();  // the inserted values by the text between the braces
};

// `character` is the folded character record, or null.
DomainResult<ExpandedText> expand_message_variables(const Json& state, const Json& sender, const Json& character,
                                                    std::string_view body, const Json& audience, bool secret);

// A value as it stands in the text: strings as they are, floats in their shortest decimal form
// without exponent or ".0", everything else as compact JSON.
std::string expanded_value_text(const Json& value);

}  // namespace vornakel::domain
