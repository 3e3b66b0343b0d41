#pragma once
// Signing in with an e-mail address and a password: the reply's session cookie and CSRF token
// go into the client, whose Config part the caller then stores. Neither credential is kept.
#include <string_view>

#include "authoring/client/authoring_client.hpp"

namespace vornakel::authoring {

// {display_name, guest, id} of a user value: `id` and `display_name` copied whatever their
// kind (null when missing), `guest` only when it is a boolean. Never fails.
Json parse_login_user(const Json& user);

// POST /api/auth/login. On success the client holds the new session and the user comes back;
// on any failure the client is left as it was.
Result<Json, AuthoringClientError> login_with_password(AuthoringClient& client, std::string_view email,
                                                       std::string_view password);

Config clone_authoring_config(const AuthoringClient& client);

}  // namespace vornakel::authoring
