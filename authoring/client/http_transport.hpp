#pragma once
// One HTTP exchange through libcurl, and nothing curl would add on its own: no redirects, no
// retries, no cookie engine, only http and https. The reply streams into a handler, so a body
// is never held unless the handler keeps it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace vornakel::authoring {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Root certificates trusted beside the system's store, parsed once per client.
class TrustedRoots {
 public:
  // PEM certificate blocks; none when the text holds no certificate or a broken one.
  static std::optional<std::shared_ptr<const TrustedRoots>> from_pem(std::string_view pem);
  ~TrustedRoots();
  TrustedRoots(const TrustedRoots&) = delete;
  TrustedRoots& operator=(const TrustedRoots&) = delete;
  // Adds every certificate to an OpenSSL X509_STORE.
  bool add_to(void* x509_store) const;

 private:
  TrustedRoots() = default;
  std::vector<void*> certificates_;  // X509*
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::chrono::seconds timeout{30};
  std::vector<HttpHeader> headers;
};

// Fills `buffer` with the next bytes of a streamed part: the count, 0 at the end, or none to
// abort the request.
using PartReader = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;

struct FormPart {
  std::string name;
  std::string text;  // a text part when `reader` is empty
  PartReader reader;
  std::uint64_t size = 0;
  std::string file_name;
  std::string content_type;
};

struct RawBody {
  std::string bytes;
  std::string content_type;
};
using Form = std::vector<FormPart>;
using HttpBody = std::variant<std::monostate, RawBody, Form>;

class ReplyHandler {
 public:
  virtual ~ReplyHandler() = default;
  // The final status line and headers; false stops before any body byte is taken.
  virtual bool on_head(int status, const std::vector<HttpHeader>& headers) = 0;
  // false stops the transfer.
  virtual bool on_body(std::string_view chunk) = 0;
};

enum class HttpFailure {
  no_reply,      // nothing usable came back: connection, TLS, time-out, refused request
  body_failed,   // the head came, the body broke off
  stopped,       // the handler or a part reader asked to stop
};

// Size of the pieces the body is handed over in.
inline constexpr std::size_t http_body_chunk = 131072;

Result<void, HttpFailure> perform_http(const HttpRequest& request, const HttpBody& body,
                                       const std::shared_ptr<const TrustedRoots>& roots, ReplyHandler& handler);

// The value of the first header of that name (ASCII case-insensitive).
const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name);
// An exact Content-Length, when the reply gives one.
std::optional<std::uint64_t> content_length(const std::vector<HttpHeader>& headers);

// Makes sure a transfer can be set up at all (curl initialised, a handle made).
bool http_transport_ready();

}  // namespace vornakel::authoring
