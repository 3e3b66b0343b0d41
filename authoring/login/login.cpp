/*
 * Signs a client in with one POST and turns the reply into a session. The cookie comes from the
 * reply's headers, the CSRF token and the user from its JSON body, and both halves must be there.
 * The client's config is assigned after the last check, so an early return leaves the old session
 * in place. The caller gets a reduced copy of the user, not the whole reply.
 */
#include "authoring/login/login.hpp"
#include "support/ascii.hpp"

#include <algorithm>

namespace vornakel::authoring {

namespace {

bool visible_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

// The first Set-Cookie pair, in reply order, that is a session cookie for this endpoint.
std::optional<std::string> new_session_cookie(const std::vector<HttpHeader>& headers, std::string_view endpoint) {
  for (const auto& header : headers) {
    std::string_view name = header.name;
    // The length of "set-cookie": a header name of another length can't match, so it is skipped
    // before the lower-casing.
    if (name.size() != 10) continue;
    if (support::ascii_lower(name) != "set-cookie" || !visible_header_text(header.value)) continue;
    // Keeps the pair without its attributes: "a=b; Path=/" gives "a=b". Without a semicolon, find
    // answers npos and substr takes the whole value.
    const std::string_view pair = std::string_view(header.value).substr(0, header.value.find(';'));
    if (parse_session_cookie(pair, endpoint)) return std::string(pair);
  }
  return std::nullopt;
}

AuthoringClientError invalid_auth_error() {
  return new_authoring_error("invalid_auth", "ログイン応答に必要な認証情報がありません。");
}

}  // namespace

Json parse_login_user(const Json& user) {
  Json out = Json::object();
  const Json* id = support::json_member(user, "id");
  const Json* name = support::json_member(user, "display_name");
  out["id"] = id != nullptr ? *id : Json();
  out["display_name"] = name != nullptr ? *name : Json();
  out["guest"] = support::json_bool_member(user, "guest").value_or(false);
  return out;
}

Result<Json, AuthoringClientError> login_with_password(AuthoringClient& client, std::string_view email,
                                                       std::string_view password) {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  const ApiReply reply = TRY(send_api_request(client, "POST", "/api/auth/login", body));
  const std::optional<std::string> cookie = new_session_cookie(reply.headers, client.config.endpoint);
  // The old and new session values, the old CSRF token and both credentials go along to the reply
  // mapping; a cookie that is missing or doesn't parse adds an empty string.
  const std::vector<std::string> secrets{
      parse_session_cookie(client.config.cookie, client.config.endpoint).value_or(""),
      client.config.csrf_token,
      cookie ? parse_session_cookie(*cookie, client.config.endpoint).value_or("") : std::string(),
      std::string(email),
      std::string(password),
  };
  const Json value = TRY(map_api_response(reply, "POST", secrets));
  const std::string* token = support::json_string_member(value, "csrf_token");
  const Json* user = support::json_member(value, "user");
  // A missing cookie becomes an error here, after the mapping, so a reply that the mapping refuses
  // is reported with the mapping's own error.
  if (token == nullptr || !is_session_token(*token) || user == nullptr || !user->is_object() ||
      support::json_string_member(*user, "id") == nullptr ||
      support::json_string_member(*user, "display_name") == nullptr || !cookie)
    return std::unexpected(invalid_auth_error());
  client.config.cookie = *cookie;
  client.config.csrf_token = *token;
  return parse_login_user(*user);
}

Config clone_authoring_config(const AuthoringClient& client) { return client.config; }

}  // namespace vornakel::authoring
