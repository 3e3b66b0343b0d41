/*
 * Turns the stored sign-in settings into a checked Config and back, leaving file handling to the
 * config file functions. Loading and saving both pass through validate_authoring_config, so a file
 * edited by hand meets the same rules as a value about to be written. Validation stops at the
 * first broken rule and hands back a copy whose endpoint is reduced to its origin; callers should
 * go on with that copy, not their input.
 */
#include "authoring/config/authoring_config.hpp"

#include <algorithm>

#include "authoring/client/session_cookie.hpp"
#include "authoring/client/web_url.hpp"
#include "authoring/config/config_file.hpp"
#include "authoring/config/declared_order_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring {

namespace {

AuthoringClientError session_config_error() {
  return new_authoring_error("invalid_request", "認証設定が不正です。ログインし直してください。");
}

}  // namespace

bool is_valid_web_id(std::string_view id) {
  // "." and ".." pass the character test below, so they have to be refused by name.
  if (id.empty() || id.size() > 200 || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

Result<std::string, AuthoringClientError> check_endpoint_url(std::string_view endpoint, bool allow_insecure) {
  const std::optional<WebUrl> url = parse_web_url(endpoint);
  if (!url) return std::unexpected(new_authoring_error("invalid_request", "接続先URLが不正です。"));
  const bool bare_path = url->opaque_path ? url->opaque.empty() : url->pathname().empty() || url->pathname() == "/";
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment || !bare_path ||
      !url->host || url->host->empty())
    return std::unexpected(
        new_authoring_error("invalid_request", "接続先は認証情報やパスを含まないURLにしてください。"));
  const bool loopback = *url->host == "localhost" || *url->host == "127.0.0.1" || *url->host == "[::1]";
  if (url->scheme != "https" && !(url->scheme == "http" && (allow_insecure || loopback)))
    return std::unexpected(new_authoring_error(
        "invalid_request", "HTTPSの接続先を指定してください。LANの開発用HTTPには --allow-insecure が必要です。"));
  return url->origin();
}

Result<Config, AuthoringClientError> validate_authoring_config(const Config& config) {
  Config out = config;
  out.endpoint = TRY(check_endpoint_url(config.endpoint, config.allow_insecure));
  // The cookie is checked against the normalised endpoint, so this must follow the assignment
  // above.
  if (!parse_session_cookie(config.cookie, out.endpoint)) return std::unexpected(session_config_error());
  if (!is_session_token(config.csrf_token)) return std::unexpected(session_config_error());
  for (const auto& id : config.worlds)
    if (!is_valid_web_id(id))
      return std::unexpected(new_authoring_error("invalid_request", "編集を許可するワールドの設定が不正です。"));
  return out;
}

std::string authoring_config_text(const Config& config) {
  std::string out;
  // An empty worlds list is left out.
  append_declared_order(out, config, [&](std::string&, std::string_view key) {
    // Omitting the key still reads back, since worlds is a defaulted field.
    return key == "worlds" && config.worlds.empty();
  });
  return out;
}

Result<Config, AuthoringClientError> load_authoring_config(const std::filesystem::path& path) {
  const ConfigReader<Config> reader = [](std::string_view text) -> std::optional<Config> {
    auto config = protocol::codec::read_text<Config>(text);
    if (!config) return std::nullopt;
    return std::move(*config);
  };
  std::optional<Config> config = TRY(read_optional_config_file(path, reader));
  // Here a missing file is an error, though the reader reports it as an empty optional.
  if (!config)
    return std::unexpected(
        new_authoring_error("configuration_io", "設定を読み書きできません。保存先とアクセス権限を確認してください。"));
  return validate_authoring_config(*config);
}

Result<void, AuthoringClientError> save_authoring_config(const Config& config, const std::filesystem::path& path) {
  // Validating first means a rejected config leaves the existing file untouched.
  const Config valid = TRY(validate_authoring_config(config));
  TRY(write_config_file(path, authoring_config_text(valid)));
  return {};
}

Result<void, AuthoringClientError> delete_authoring_config(const std::filesystem::path& path) {
  TRY(delete_config_file(path));
  return {};
}

}  // namespace vornakel::authoring
