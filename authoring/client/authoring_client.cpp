/*
 * Turns a Config into a client and sends its API requests with the session headers attached.
 * build_authoring_client checks the settings once, and the later steps rely on the endpoint it
 * stored. A request then goes from build_api_request, which checks path and target, through
 * send_prepared_request, which collects a bounded reply, to map_api_response, which yields JSON or
 * an error. send_authoring_request runs the whole chain; callers with other bodies use the parts.
 * Error messages come from local tables, and only a vetted code is taken from the server.
 */
#include "authoring/client/authoring_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "authoring/client/web_url.hpp"
#include "authoring/config/config_file.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/ascii.hpp"

namespace vornakel::authoring {

namespace {

constexpr std::uint64_t ca_file_limit = 1048576;

AuthoringClientError session_config_error() {
  return new_authoring_error("invalid_request", "認証設定が不正です。ログインし直してください。");
}
AuthoringClientError ca_error() {
  return new_authoring_error("invalid_ca_certificate",
                             "追加のCA証明書を読み込めません。VORNAKEL_CA_CERTSの設定を確認してください。");
}
AuthoringClientError path_error() { return new_authoring_error("invalid_request", "APIのパスが不正です。"); }

// An empty token is valid: build_api_request then leaves the header out.
bool csrf_token_ok(std::string_view token) { return token.empty() || is_session_token(token); }

// The extra roots file: a regular file (never through a link) of at most 1 MiB of PEM
// certificates.
Result<std::shared_ptr<const TrustedRoots>, AuthoringClientError> read_extra_roots(const std::string& path) {
  auto kind = support::file_kind_no_follow(path);
  // Asked before opening, because opening a pipe could block. The descriptor is tested again
  // below, since the path may be replaced in between.
  if (!kind || *kind != support::FileKind::regular) return std::unexpected(ca_error());
  auto fd = support::open_no_follow(path, O_RDONLY);
  if (!fd) return std::unexpected(ca_error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > ca_file_limit)
    return std::unexpected(ca_error());
  std::optional<std::string> bytes = read_at_most(fd->get(), ca_file_limit);
  // The file may have grown after fstat, so the bytes actually read are measured too.
  if (!bytes || bytes->size() > ca_file_limit) return std::unexpected(ca_error());
  auto roots = TrustedRoots::from_pem(*bytes);
  if (!roots) return std::unexpected(ca_error());
  return *roots;
}

// Admits only the characters of an HTTP token, so a method cannot carry a space or line break into
// the request line. The empty check is needed because all_of accepts an empty range.
bool method_token(std::string_view method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Judges the raw text before URL parsing, which would resolve dot segments and so hide them. The
// query is exempt from the segment and escape rules, but not from the ban on '#', backslash and
// control characters.
bool path_rules_hold(std::string_view path) {
  const std::string_view route = path.substr(0, path.find('?'));
  const std::string lower = support::ascii_lower(route);
  if (path.size() <= 4 || !path.starts_with("/api/")) return false;
  if (path.find('#') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  if (has_control(path)) return false;
  // Searched in the lowercased route, so %2F and %2f both fail. %25 is refused as well, because
  // %252e would become %2e after one decoding and a dot after the next.
  for (std::string_view escape : {"%2f", "%5c", "%2e", "%25"})
    if (lower.find(escape) != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = route.find('/', start);
    const std::string_view segment = route.substr(start, slash == std::string_view::npos ? route.npos : slash - start);
    // "/api/a/../b" splits into "", "api", "a" and "..", where it is refused. A name such as "..a"
    // passes, as whole segments are compared.
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Keeps the head and up to the cap of the body.
class BufferedReply final : public ReplyHandler {
 public:
  explicit BufferedReply(ApiReply& reply) : reply_(reply) {}
  bool on_head(int status, const std::vector<HttpHeader>& headers) override {
    reply_.status = status;
    reply_.headers = headers;
    if (status >= 300 && status <= 399) return false;  // never followed, never read
    if (auto length = content_length(headers); length && *length > api_reply_limit) {
      reply_.over_limit = true;
      return false;
    }
    return true;
  }
  bool on_body(std::string_view chunk) override {
    // Tested before appending, so the body never exceeds the cap. The flag tells map_api_response
    // why reading stopped.
    if (reply_.body.size() + chunk.size() > api_reply_limit) {
      reply_.over_limit = true;
      return false;
    }
    reply_.body.append(chunk);
    return true;
  }

 private:
  ApiReply& reply_;
};

// Keeps a server's code only if it has 1 to 64 letters, digits or underscores and contains no
// session secret, so that an echoed token does not end up in an error. Empty secrets are skipped,
// because searching for an empty string always succeeds and would refuse every code.
bool server_code_ok(const std::string& code, const std::vector<std::string>& secrets) {
  if (code.empty() || code.size() > 64) return false;
  if (!std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      }))
    return false;
  return std::none_of(secrets.begin(), secrets.end(),
                      [&](const std::string& s) { return !s.empty() && code.find(s) != std::string::npos; });
}

std::string_view status_message(int status) {
  switch (status) {
    case 401: return "ログインの有効期限が切れています。CLIでログインし直してください。";
    case 403: return "この操作の権限がありません。";
    case 404: return "指定した資源が見つかりません。";
    case 409: return "他の編集と競合しました。最新の下書きを取得して確認してください。";
    case 413: return "送信データが大きすぎます。";
    case 429: return "利用上限に達しています。時間をおいて再試行してください。";
    default: return "APIが操作を受け付けませんでした。入力と接続先の仕様を確認してください。";
  }
}

}  // namespace

AuthoringClientError no_reply_error(std::string_view method) {
  // A lost reply to a GET needs only a connection hint. With other methods the server may already
  // have carried out the operation, so the text asks the user to fetch the result before retrying.
  if (method == "GET")
    return new_authoring_error("network_error", "接続できませんでした。接続先・証明書・起動状態を確認してください。");
  return new_authoring_error(
      "network_error", "応答を確認できませんでした。操作が保存済みの可能性があるため、結果を取得してから再試行してください。");
}

Result<AuthoringClient, AuthoringClientError> build_authoring_client(const Config& config) {
  AuthoringClient client{config, nullptr};
  // Replaces the configured text with the checked form, which the cookie check, the URL base and
  // the Origin header then use.
  client.config.endpoint = TRY(check_endpoint_url(config.endpoint, config.allow_insecure));
  if (client.config.endpoint == former_default_endpoint)
    return std::unexpected(new_authoring_error(
        "login_required",
        "接続先が変更されました。制作ツールまたは vornakel login で再ログインし、Web版用MCPの編集範囲を設定し直してください。"));
  // A client without a cookie is allowed, so requests can be made before login; a cookie that is
  // present must parse for this endpoint.
  if (!config.cookie.empty() && !parse_session_cookie(config.cookie, client.config.endpoint))
    return std::unexpected(session_config_error());
  if (!csrf_token_ok(config.csrf_token)) return std::unexpected(session_config_error());
  const char* extra = std::getenv("VORNAKEL_CA_CERTS");
  // An empty variable counts as unset, and roots then stays null.
  if (extra == nullptr || *extra == '\0') {
    if (!http_transport_ready()) return std::unexpected(new_authoring_error("network_error", "通信の準備ができませんでした。"));
    return client;
  }
  client.roots = TRY(read_extra_roots(extra));
  if (!http_transport_ready()) return std::unexpected(ca_error());
  return client;
}

// Sets only these two fields and leaves the others at their Config defaults; the result passes the
// same checks as a stored configuration.
Result<AuthoringClient, AuthoringClientError> build_authoring_client_for_endpoint(std::string_view endpoint,
                                                                                  bool allow_insecure) {
  Config config;
  config.endpoint = std::string(endpoint);
  config.allow_insecure = allow_insecure;
  return build_authoring_client(config);
}

Result<HttpRequest, AuthoringClientError> build_api_request(const AuthoringClient& client, std::string_view method,
                                                            std::string_view path, bool raw_bytes) {
  if (!path_rules_hold(path)) return std::unexpected(path_error());
  const std::optional<WebUrl> base = parse_web_url(client.config.endpoint);
  if (!base) return std::unexpected(new_authoring_error("invalid_request", "接続先URLが不正です。"));
  const std::optional<WebUrl> url = parse_web_url(path, &*base);
  // Tests the result of resolving as well as the raw path. "null" is what URLs without a real
  // origin report, so two unrelated ones would compare equal.
  if (!url || url->origin() != base->origin() || url->origin() == "null" || !url->pathname().starts_with("/api/"))
    return std::unexpected(path_error());
  if (!method_token(method)) return std::unexpected(new_authoring_error("invalid_request", "APIの操作が不正です。"));
  HttpRequest request;
  request.method = std::string(method);
  request.url = url->href();
  // Raw uploads and paths ending in /complete get 120 seconds, others 30. The pathname has no
  // query, so "/api/x/complete?v=1" also gets 120.
  request.timeout = raw_bytes || url->pathname().ends_with("/complete") ? std::chrono::seconds(120)
                                                                         : std::chrono::seconds(30);
  request.headers.push_back({"Accept", "application/json"});
  request.headers.push_back({"Origin", client.config.endpoint});
  if (!client.config.cookie.empty()) request.headers.push_back({"Cookie", client.config.cookie});
  // The token accompanies only requests that may change something; a GET goes without it.
  if (!client.config.csrf_token.empty() && method != "GET")
    request.headers.push_back({"X-CSRF-Token", client.config.csrf_token});
  return request;
}

Result<ApiReply, AuthoringClientError> send_prepared_request(const AuthoringClient& client, const HttpRequest& request,
                                                             const HttpBody& body) {
  ApiReply reply;
  BufferedReply handler(reply);
  auto done = perform_http(request, body, client.roots, handler);
  if (!done) {
    if (done.error() == HttpFailure::no_reply) return std::unexpected(no_reply_error(request.method));
    // Recorded instead of returned, so that map_api_response can still put a redirect or an
    // oversized declared length first.
    if (done.error() == HttpFailure::body_failed) reply.body_failed = true;
    // A stop by the handler is told by the reply itself (a redirect or the cap).
    if (done.error() == HttpFailure::stopped && reply.status == 0) return std::unexpected(no_reply_error(request.method));
  }
  return reply;
}

Result<ApiReply, AuthoringClientError> send_api_request(const AuthoringClient& client, std::string_view method,
                                                        std::string_view path, const std::optional<Json>& json_body,
                                                        const std::optional<std::string>& raw_bytes) {
  const HttpRequest request = TRY(build_api_request(client, method, path, raw_bytes.has_value()));
  HttpBody body;
  // Raw bytes win if both bodies are given; with neither, the request has no body.
  if (raw_bytes) {
    body = RawBody{*raw_bytes, "application/octet-stream"};
  } else if (json_body) {
    body = RawBody{support::to_compact_json(*json_body), "application/json"};
  }
  return send_prepared_request(client, request, body);
}

Result<Json, AuthoringClientError> map_api_response(const ApiReply& reply, std::string_view method,
                                                    const std::vector<std::string>& secret_texts) {
  // The order of these checks decides which error is reported: redirect, declared length, broken
  // body, cap, JSON syntax, then status. A redirect counts as no reply because it is never
  // followed.
  if (reply.status >= 300 && reply.status <= 399) return std::unexpected(no_reply_error(method));
  const auto too_large = [&] {
    return AuthoringClientError("response_too_large", "APIの応答が大きすぎます。", reply.status);
  };
  if (auto length = content_length(reply.headers); length && *length > api_reply_limit)
    return std::unexpected(too_large());
  if (reply.body_failed) return std::unexpected(no_reply_error(method));
  if (reply.over_limit) return std::unexpected(too_large());
  Json value;
  // An empty body skips parsing, so a 204 succeeds with a default Json value.
  if (!reply.body.empty()) {
    auto parsed = support::parse_json_text(reply.body);
    if (!parsed)
      return std::unexpected(AuthoringClientError(
          "invalid_response", "APIからJSON以外の応答が返りました。接続先と認証を確認してください。", reply.status));
    value = std::move(*parsed);
  }
  if (reply.status >= 200 && reply.status <= 299) return value;
  const std::string* candidate = nullptr;
  // A string code inside an error object is preferred, as in {"error":{"code":"quota"}}; otherwise
  // a code at the top level is tried.
  if (const Json* error = support::json_member(value, "error"); error != nullptr && error->is_object() &&
                                                                 support::json_string_member(*error, "code") != nullptr) {
    candidate = support::json_string_member(*error, "code");
  } else {
    candidate = support::json_string_member(value, "code");
  }
  // A missing or refused code becomes "request_failed", while the status is kept, so callers can
  // still branch on it.
  std::string code = candidate != nullptr && server_code_ok(*candidate, secret_texts) ? *candidate : "request_failed";
  return std::unexpected(AuthoringClientError(std::move(code), std::string(status_message(reply.status)), reply.status));
}

std::vector<std::string> session_secret_texts(const AuthoringClient& client) {
  // Without a parsable cookie the first entry is empty, which server_code_ok skips.
  return {parse_session_cookie(client.config.cookie, client.config.endpoint).value_or(""), client.config.csrf_token};
}

Result<Json, AuthoringClientError> send_authoring_request(const AuthoringClient& client, std::string_view method,
                                                          std::string_view path, const std::optional<Json>& json_body) {
  const ApiReply reply = TRY(send_api_request(client, method, path, json_body));
  return map_api_response(reply, method, session_secret_texts(client));
}

}  // namespace vornakel::authoring
