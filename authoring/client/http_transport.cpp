#include "authoring/client/http_transport.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <charconv>
#include <mutex>

#include "support/utf8.hpp"

namespace vornakel::authoring {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Exchange {
  ReplyHandler* handler = nullptr;
  int status = 0;
  std::vector<HttpHeader> headers;
  bool head_delivered = false;
  bool stopped = false;
  const TrustedRoots* roots = nullptr;
  std::vector<const PartReader*> readers;
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (ex.head_delivered) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    ex.headers.clear();
    ex.status = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), ex.status);
    }
    return length;
  }
  if (trim_ows(line).empty()) {
    if (ex.status >= 200) {
      ex.head_delivered = true;
      if (!ex.handler->on_head(ex.status, ex.headers)) {
        ex.stopped = true;
        return 0;
      }
    }
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    ex.headers.push_back({std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return length;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!ex.head_delivered || !ex.handler->on_body(std::string_view(data, length))) {
    ex.stopped = true;
    return 0;
  }
  return length;
}

struct ReaderArg {
  const PartReader* reader;
  Exchange* exchange;
};

std::size_t on_part_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& arg = *static_cast<ReaderArg*>(user);
  std::optional<std::size_t> n = (*arg.reader)(buffer, size * count);
  if (!n) {
    arg.exchange->stopped = true;
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || !ex.roots->add_to(store)) return CURLE_SSL_CERTPROBLEM;
  return CURLE_OK;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

}  // namespace

std::optional<std::shared_ptr<const TrustedRoots>> TrustedRoots::from_pem(std::string_view pem) {
  std::shared_ptr<TrustedRoots> roots(new TrustedRoots());
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::nullopt;
  ERR_clear_error();
  bool broken = false;
  for (;;) {
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (certificate == nullptr) {
      const unsigned long error = ERR_peek_last_error();
      broken = !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
      break;
    }
    roots->certificates_.push_back(certificate);
  }
  ERR_clear_error();
  BIO_free(bio);
  if (broken || roots->certificates_.empty()) return std::nullopt;
  X509_STORE* trial = X509_STORE_new();
  const bool added = trial != nullptr && roots->add_to(trial);
  X509_STORE_free(trial);
  if (!added) return std::nullopt;
  return std::shared_ptr<const TrustedRoots>(std::move(roots));
}

TrustedRoots::~TrustedRoots() {
  for (void* certificate : certificates_) X509_free(static_cast<X509*>(certificate));
}

bool TrustedRoots::add_to(void* x509_store) const {
  auto* store = static_cast<X509_STORE*>(x509_store);
  for (void* certificate : certificates_) {
    if (X509_STORE_add_cert(store, static_cast<X509*>(certificate)) != 1) {
      const unsigned long error = ERR_peek_last_error();
      ERR_clear_error();
      // The same root twice is no failure.
      if (ERR_GET_REASON(error) != X509_R_CERT_ALREADY_IN_HASH_TABLE) return false;
    }
  }
  return true;
}

const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers)
    if (support::ascii_iequal(header.name, name)) return &header.value;
  return nullptr;
}

std::optional<std::uint64_t> content_length(const std::vector<HttpHeader>& headers) {
  if (find_header(headers, "transfer-encoding") != nullptr) return std::nullopt;
  const std::string* value = find_header(headers, "content-length");
  if (value == nullptr || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

bool http_transport_ready() {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  return handle != nullptr;
}

Result<void, HttpFailure> perform_http(const HttpRequest& request, const HttpBody& body,
                                       const std::shared_ptr<const TrustedRoots>& roots, ReplyHandler& handler) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpFailure::no_reply);
  CURL* c = handle.get();
  Exchange ex;
  ex.handler = &handler;
  ex.roots = roots.get();

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(http_body_chunk));
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(http_body_chunk));
  // Loopback is never sent through a proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (roots) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ex);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

  curl_slist* list = nullptr;
  for (const auto& header : request.headers) list = curl_slist_append(list, (header.name + ": " + header.value).c_str());
  if (const auto* raw = std::get_if<RawBody>(&body))
    list = curl_slist_append(list, ("Content-Type: " + raw->content_type).c_str());
  // Nothing of curl's own: no default Accept, no Expect: 100-continue pause.
  if (find_header(request.headers, "accept") == nullptr) list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, CurlDeleter> header_list(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

  std::unique_ptr<curl_mime, CurlDeleter> mime;
  std::vector<std::unique_ptr<ReaderArg>> reader_args;
  if (request.method == "GET" && std::holds_alternative<std::monostate>(body)) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (const auto* raw = std::get_if<RawBody>(&body)) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(raw->bytes.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, raw->bytes.data());
    } else if (const auto* form = std::get_if<Form>(&body)) {
      mime.reset(curl_mime_init(c));
      if (!mime) return std::unexpected(HttpFailure::no_reply);
      for (const auto& part : *form) {
        curl_mimepart* p = curl_mime_addpart(mime.get());
        if (p == nullptr || curl_mime_name(p, part.name.c_str()) != CURLE_OK)
          return std::unexpected(HttpFailure::no_reply);
        if (part.reader) {
          reader_args.push_back(std::make_unique<ReaderArg>(ReaderArg{&part.reader, &ex}));
          if (curl_mime_data_cb(p, static_cast<curl_off_t>(part.size), &on_part_read, nullptr, nullptr,
                                reader_args.back().get()) != CURLE_OK ||
              curl_mime_filename(p, part.file_name.c_str()) != CURLE_OK ||
              curl_mime_type(p, part.content_type.c_str()) != CURLE_OK)
            return std::unexpected(HttpFailure::no_reply);
        } else if (curl_mime_data(p, part.text.data(), part.text.size()) != CURLE_OK) {
          return std::unexpected(HttpFailure::no_reply);
        }
      }
      curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    }
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    if (!ex.head_delivered) return std::unexpected(HttpFailure::no_reply);
    return {};
  }
  if (ex.stopped) return std::unexpected(HttpFailure::stopped);
  return std::unexpected(ex.head_delivered ? HttpFailure::body_failed : HttpFailure::no_reply);
}

}  // namespace vornakel::authoring
