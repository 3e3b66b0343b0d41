#pragma once
// The web sign-in, "authoring.json": the service base URL, the session cookie and CSRF token,
// and the edit scope granted to the web MCP. The command-line tool reads and writes the same
// file, so its keys and form are fixed. It never holds an e-mail address or a password.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/client/authoring_error.hpp"
#include "protocol/codec/codec.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

struct Config {
  std::string endpoint;
  std::string cookie;
  std::string csrf_token;
  std::vector<std::string> worlds;
  bool allow_create = false;
  bool allow_insecure = false;
};
VORNAKEL_RECORD(Config, ignore_unknown_keys,
                VORNAKEL_FIELD(endpoint),
                VORNAKEL_FIELD(cookie),
                VORNAKEL_FIELD_AS("csrfToken", csrf_token),
                VORNAKEL_FIELD(worlds, defaulted),
                VORNAKEL_FIELD_AS("allowCreate", allow_create, defaulted),
                VORNAKEL_FIELD_AS("allowInsecure", allow_insecure, defaulted))

// A web world id: 1 to 200 bytes of ASCII letters, digits, ".", "_" and "-", not "." or "..".
bool is_valid_web_id(std::string_view id);

// The origin of an acceptable service base URL: https anywhere; http to localhost, 127.0.0.1
// or [::1], or anywhere when `allow_insecure`; no credentials, path, query or fragment.
Result<std::string, AuthoringClientError> check_endpoint_url(std::string_view endpoint, bool allow_insecure);

// A copy with the normalised endpoint, or the first rule the value breaks.
Result<Config, AuthoringClientError> validate_authoring_config(const Config& config);

// The compact one-line text the file holds (without its line feed).
std::string authoring_config_text(const Config& config);

Result<Config, AuthoringClientError> load_authoring_config(const std::filesystem::path& path);
Result<void, AuthoringClientError> save_authoring_config(const Config& config, const std::filesystem::path& path);
Result<void, AuthoringClientError> delete_authoring_config(const std::filesystem::path& path);

}  // namespace vornakel::authoring
