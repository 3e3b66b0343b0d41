#include "authoring/client/session_cookie.hpp"

#include <algorithm>

namespace vornakel::authoring {

bool is_session_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> parse_session_cookie(std::string_view cookie, std::string_view endpoint) {
  const std::size_t equals = cookie.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view name = cookie.substr(0, equals);
  const std::string_view value = cookie.substr(equals + 1);
  const bool plain_http = endpoint.starts_with("http://");
  if (name != "morvelt_session" && !(plain_http && name == "morvelt_session_http")) return std::nullopt;
  if (!is_session_token(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vornakel::authoring
