#pragma once
// The session cookie as the tool keeps it: the text name=value, nothing after it.
#include <optional>
#include <string>
#include <string_view>

namespace vornakel::authoring {

// The cookie's value when the text is "morvelt_session=<value>" (or "morvelt_session_http=..."
// for an endpoint that begins "http://") and the value is one or more ASCII letters, digits,
// hyphens and underscores; else none.
std::optional<std::string> parse_session_cookie(std::string_view cookie, std::string_view endpoint);

// One or more ASCII letters, digits, hyphens and underscores (cookie values and CSRF tokens).
bool is_session_token(std::string_view text);

}  // namespace vornakel::authoring
