#pragma once
// The tool's only road to the web service's HTTP API: the client value built from the stored
// sign-in, the building of one API request (path rules, headers, time-outs), and the mapping
// of a reply to a JSON value or a fixed error chosen by status.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/client/authoring_error.hpp"
#include "authoring/client/http_transport.hpp"
#include "authoring/client/session_cookie.hpp"
#include "authoring/config/authoring_config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

// The service's former default base URL (a build setting): a sign-in stored for it must be
// made again.
inline constexpr std::string_view former_default_endpoint = VORNAKEL_FORMER_DEFAULT_ENDPOINT;

// A reply body handed to the JSON reader is at most 32 MiB.
inline constexpr std::uint64_t api_reply_limit = 33554432;

struct AuthoringClient {
  Config config;  // the endpoint is the normalised origin
  std::shared_ptr<const TrustedRoots> roots;  // VORNAKEL_CA_CERTS, read at build
};

// One API reply, its body read into memory up to the cap.
struct ApiReply {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  bool body_failed = false;   // the body broke off
  bool over_limit = false;    // more than 32 MiB announced or received; reading stopped
};

Result<AuthoringClient, AuthoringClientError> build_authoring_client(const Config& config);
Result<AuthoringClient, AuthoringClientError> build_authoring_client_for_endpoint(std::string_view endpoint,
                                                                                  bool allow_insecure);

// Method, absolute URL, time-out and the session headers of one API request. `raw_bytes` says
// the body will be raw bytes or a large form (the longer time-out).
Result<HttpRequest, AuthoringClientError> build_api_request(const AuthoringClient& client, std::string_view method,
                                                            std::string_view path, bool raw_bytes);

// Sends a prepared request with its body; a transfer that yields no reply is `network_error`
// with the message chosen by the method.
Result<ApiReply, AuthoringClientError> send_prepared_request(const AuthoringClient& client, const HttpRequest& request,
                                                             const HttpBody& body);

// At most one of the two bodies.
Result<ApiReply, AuthoringClientError> send_api_request(const AuthoringClient& client, std::string_view method,
                                                        std::string_view path, const std::optional<Json>& json_body,
                                                        const std::optional<std::string>& raw_bytes = std::nullopt);

Result<Json, AuthoringClientError> map_api_response(const ApiReply& reply, std::string_view method,
                                                    const std::vector<std::string>& secret_texts);

// A plain API call: send, then map with the session's own secrets.
Result<Json, AuthoringClientError> send_authoring_request(const AuthoringClient& client, std::string_view method,
                                                          std::string_view path,
                                                          const std::optional<Json>& json_body = std::nullopt);

// The cookie's value (empty when it has none) and the CSRF token.
std::vector<std::string> session_secret_texts(const AuthoringClient& client);

// `network_error` for a request that got no usable reply; the text for GET says nothing was
// changed, the one for other methods that a write may have arrived.
AuthoringClientError no_reply_error(std::string_view method);

}  // namespace vornakel::authoring
