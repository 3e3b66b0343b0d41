/*
 * Checks how the authoring client is built from a sign-in, how it forms a request and how it turns
 * a reply into a value or an error. One fixture runs a TLS service with test certificate
 * authorities to check which roots are accepted; the other runs a plain HTTP service that returns
 * scripted replies. Tests without a fixture call the building and parsing functions directly and
 * make no connection. The client reads VORNAKEL_CA_CERTS while it is being built, so the variable
 * has to be set before the build call.
 */
#include "authoring/client/authoring_client.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::json_reply;
using testing::recorded_header;
using testing::ScopedEnv;

const char* const kGetNoReply = "接続できませんでした。接続先・証明書・起動状態を確認してください。";
// A POST without a reply may still have been carried out, so its text tells the user to fetch the
// result before trying again; the GET text only asks to check the connection.
const char* const kPostNoReply =
    "応答を確認できませんでした。操作が保存済みの可能性があるため、結果を取得してから再試行してください。";
const char* const kPath = "APIのパスが不正です。";
const char* const kCa = "追加のCA証明書を読み込めません。VORNAKEL_CA_CERTSの設定を確認してください。";
// The text for a status without a message of its own, such as the 500 with an empty body below.
const char* const kDefault = "APIが操作を受け付けませんでした。入力と接続先の仕様を確認してください。";

// The cookie value and the token are distinctive words, so the reply tests can plant them in an
// error code and see that they do not come back out.
Config session_for(const std::string& endpoint) {
  Config config;
  config.endpoint = endpoint;
  config.cookie = "morvelt_session=cookievalue";
  config.csrf_token = "csrftoken";
  return config;
}

// Sends the body exactly as given, so it can carry broken JSON or none. The default type is HTML,
// which shows that a reply is judged by its body and not by its declared type.
Json text_reply(int status, const std::string& body, const std::string& type = "text/html") {
  Json r = Json::object();
  r["status"] = status;
  r["body"] = body;
  r["headers"] = Json::array({Json::array({"Content-Type", type})});
  return r;
}

// Keeps two certificate authorities: the service's certificate comes from ca_, while other_ is
// well formed but unrelated to it. That separates a root that is unreadable from one that is
// merely the wrong one.
class TlsService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the authorities write into the folder, and the service takes its
    // certificate and key from ca_.
    folder_ = new fs::path(testing::fresh_folder("tls"));
    ca_ = new testing::TestCa(testing::TestCa::make(*folder_, "trusted"));
    other_ = new testing::TestCa(testing::TestCa::make(*folder_, "other"));
    service_ = new FakeService(testing::fake_service_script(), &ca_->server_pem, &ca_->server_key,
                               testing::read_text_file(ca_->ca_pem));
  }
  static void TearDownTestSuite() {
    // The service goes first because it was given pointers into ca_.
    delete service_;
    delete ca_;
    delete other_;
    delete folder_;
  }
  static fs::path* folder_;
  static testing::TestCa* ca_;
  static testing::TestCa* other_;
  static FakeService* service_;
};
fs::path* TlsService::folder_;
testing::TestCa* TlsService::ca_;
testing::TestCa* TlsService::other_;
FakeService* TlsService::service_;

TEST_F(TlsService, TrustsTheExtraRootAndSendsTheSessionHeaders) {
  ASSERT_TRUE(service_->running());
  // One reply is scripted per route although the loop below asks twice, once for each host name.
  service_->script({{"GET /api/auth/me", {json_reply(200, {{"user", {{"id", "u1"}}}})}},
                    {"POST /api/auth/logout", {json_reply(200, Json::object())}}});
  ScopedEnv roots("VORNAKEL_CA_CERTS", ca_->ca_pem.c_str());
  // The certificate has to match the address as well as the name, so both spellings of the local
  // host are tried.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto client = build_authoring_client(session_for(service_->origin(host)));
    ASSERT_TRUE(client) << client.error().to_string();
    auto me = send_authoring_request(*client, "GET", "/api/auth/me");
    ASSERT_TRUE(me) << me.error().to_string();
    EXPECT_EQ(*support::json_string_member((*me)["user"], "id"), "u1");
    ASSERT_TRUE(send_authoring_request(*client, "POST", "/api/auth/logout", Json::object()));
  }
  const Json seen = service_->requests();
  // Two hosts with a GET and a POST each make four requests; the first two belong to the first
  // host.
  ASSERT_EQ(seen.size(), 4u);
  const Json& get = seen[0];
  const Json& post = seen[1];
  EXPECT_EQ(recorded_header(get, "cookie"), "morvelt_session=cookievalue");
  EXPECT_EQ(recorded_header(get, "accept"), "application/json");
  EXPECT_EQ(recorded_header(get, "origin"), service_->origin());
  // The token accompanies requests that change something; the POST below carries it and this GET
  // does not.
  EXPECT_FALSE(recorded_header(get, "x-csrf-token"));
  EXPECT_EQ(recorded_header(post, "x-csrf-token"), "csrftoken");
  EXPECT_EQ(recorded_header(post, "content-type"), "application/json");
  // An empty object is still a body and is sent as such, unlike a request with no body at all.
  EXPECT_EQ(*support::json_string_member(post, "body_head"), "{}");
}

TEST_F(TlsService, RefusesAServerOfAnUnknownRoot) {
  service_->script({{"GET /api/auth/me", {json_reply(200, Json::object())}}});
  // The first turn has no extra root, the second an unrelated one. The cast gives both list
  // elements the same type, without which the list's type could not be deduced.
  for (const char* roots : {static_cast<const char*>(nullptr), other_->ca_pem.c_str()}) {
    ScopedEnv env("VORNAKEL_CA_CERTS", roots);
    auto client = build_authoring_client(session_for(service_->origin()));
    // An unrelated root is no configuration error: the client is built, and the mismatch shows
    // only when it connects.
    ASSERT_TRUE(client);
    auto me = send_authoring_request(*client, "GET", "/api/auth/me");
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error(), AuthoringClientError("network_error", kGetNoReply));
  }
  // The handshake fails before any HTTP is sent, so the cookie does not reach a server that could
  // not prove its identity.
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(TlsService, ReadsTheRootsFileUnderItsRules) {
  const fs::path dir = *folder_;
  const std::string pem = testing::read_text_file(ca_->ca_pem);
  // Fills the file to exactly 1048576 bytes, the largest size accepted. Line breaks after the last
  // certificate leave the PEM content unchanged. The subtraction is unsigned, so the certificate
  // must not be larger than the limit.
  std::string padded = pem + std::string(1048576 - pem.size(), '\n');
  testing::write_text_file(dir / "exact.pem", padded);
  testing::write_text_file(dir / "over.pem", padded + "\n");
  testing::write_text_file(dir / "empty-bundle.pem", "no certificates here\n");
  // Has the markers of a certificate but a body that cannot be decoded, so looking for the markers
  // alone would not be enough to refuse it.
  testing::write_text_file(dir / "broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n");
  // Creating a symbolic link fails when the name is taken, so a leftover link is removed first.
  fs::remove(dir / "link.pem");
  fs::create_symlink(ca_->ca_pem, dir / "link.pem");
  fs::create_directories(dir / "folder.pem");
  // An empty value counts as not set and is accepted. The link points to a good file and is
  // refused for being a link, and one byte over the limit is enough to refuse a file whose
  // certificates are good.
  const struct {
    std::string value;
    bool accepted;
  } cases[] = {
      {"", true},
      {(dir / "exact.pem").string(), true},
      {(dir / "over.pem").string(), false},
      {(dir / "empty-bundle.pem").string(), false},
      {(dir / "broken.pem").string(), false},
      {(dir / "link.pem").string(), false},
      {(dir / "folder.pem").string(), false},
      {(dir / "missing.pem").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv env("VORNAKEL_CA_CERTS", c.value.c_str());
    // Nothing is contacted here: the roots file is read and judged during the build.
    auto client = build_authoring_client(session_for("https://example.com"));
    if (c.accepted) {
      EXPECT_TRUE(client.has_value());
    } else {
      ASSERT_FALSE(client.has_value());
      EXPECT_EQ(client.error(), AuthoringClientError("invalid_ca_certificate", kCa));
    }
  }
}

TEST(BuildAuthoringClient, RefusesBrokenSignInsAndAcceptsASignedOutOne) {
  ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
  Config signed_out;
  signed_out.endpoint = "https://example.com";
  auto client = build_authoring_client(signed_out);
  ASSERT_TRUE(client);
  auto request = build_api_request(*client, "POST", "/api/x", false);
  ASSERT_TRUE(request);
  // Signed out, even a POST carries neither a cookie nor a CSRF token, only these two headers.
  for (const auto& header : request->headers) EXPECT_TRUE(header.name == "Accept" || header.name == "Origin");

  // The trailing slash must not hide that this is the former default endpoint, whose sign-in is
  // answered with a request to log in again.
  Config former = session_for(std::string(former_default_endpoint) + "/");
  EXPECT_EQ(build_authoring_client(former).error().code, "login_required");
  Config bad_cookie = session_for("https://example.com");
  bad_cookie.cookie = "other=1";
  EXPECT_EQ(build_authoring_client(bad_cookie).error().message, "認証設定が不正です。ログインし直してください。");
  Config bad_token = session_for("https://example.com");
  // The space makes the token malformed, and it is refused at build time and not when the header
  // is written.
  bad_token.csrf_token = "a b";
  EXPECT_EQ(build_authoring_client(bad_token).error().code, "invalid_request");
  // Plain http to a host that is not local is refused unless the second argument allows it.
  EXPECT_EQ(build_authoring_client_for_endpoint("http://10.0.0.1", false).error().code, "invalid_request");
  EXPECT_TRUE(build_authoring_client_for_endpoint("http://10.0.0.1", true));
}

TEST(ParseSessionCookie, KeepsOnlyAPlainSessionPair) {
  // The name ending in _http counts for an http endpoint and is refused for an https one. Names
  // are case-sensitive, and the value must be non-empty and free of "=" and ";", so a cookie
  // copied together with its attributes is refused as a whole and not cut short.
  const struct {
    const char* cookie;
    const char* endpoint;
    std::optional<std::string> value;
  } cases[] = {
      {"morvelt_session=a-b_C9", "https://x", "a-b_C9"},
      {"morvelt_session_http=abc", "https://x", std::nullopt},
      {"morvelt_session_http=abc", "http://x", "abc"},
      {"morvelt_session=", "https://x", std::nullopt},
      {"morvelt_session=a=b", "https://x", std::nullopt},
      {"morvelt_session", "https://x", std::nullopt},
      {"Morvelt_session=a", "https://x", std::nullopt},
      {"morvelt_session=a;Path=/", "https://x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_session_cookie(c.cookie, c.endpoint), c.value) << c.cookie;
}

TEST(BuildApiRequest, HoldsThePathRules) {
  ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
  auto client = build_authoring_client(session_for("https://example.com:8443"));
  ASSERT_TRUE(client);
  // Escapes that decode to a slash, backslash, dot or percent sign are refused in the path, as a
  // server that decodes them could see another path than the one checked; "%2F" in the query is
  // left alone. The bytes C2 85 are the control character U+0085 in UTF-8. A double slash after
  // "/api" stays part of the path, so the host does not change.
  const struct {
    const char* path;
    const char* url_or_error;
  } cases[] = {
      {"/api/worlds", "https://example.com:8443/api/worlds"},
      {"/api/jobs/j1/download?x=a%2Fb", "https://example.com:8443/api/jobs/j1/download?x=a%2Fb"},
      {"/api/a b", "https://example.com:8443/api/a%20b"},
      {"/api", kPath},
      {"/api/", "https://example.com:8443/api/"},
      {"/apix/y", kPath},
      {"api/x", kPath},
      {"/api/a%2Fb", kPath},
      {"/api/a%5cb", kPath},
      {"/api/%2E%2E/x", kPath},
      {"/api/100%25", kPath},
      {"/api/../x", kPath},
      {"/api/./x", kPath},
      {"/api/x\\y", kPath},
      {"/api/x#y", kPath},
      {"/api/x?#", kPath},
      {"/api/x\ny", kPath},
      {"/api/x\xC2\x85y", kPath},
      {"/api//evil.example/x", "https://example.com:8443/api//evil.example/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = build_api_request(*client, "GET", c.path, false);
    // The second column holds either a URL or an error text, told apart by the prefix.
    if (std::string_view(c.url_or_error).starts_with("https://")) {
      ASSERT_TRUE(request);
      EXPECT_EQ(request->url, c.url_or_error);
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().message, c.url_or_error);
    }
  }
  // A space would split the request line, so a method containing one is refused.
  EXPECT_EQ(build_api_request(*client, "GE T", "/api/x", false).error().message, "APIの操作が不正です。");
  EXPECT_EQ(build_api_request(*client, "POST", "/api/x", false)->timeout, std::chrono::seconds(30));
  EXPECT_EQ(build_api_request(*client, "POST", "/api/x", true)->timeout, std::chrono::seconds(120));
  // The path that completes an upload gets 120 seconds even with the last argument false; other
  // requests need it true to wait that long.
  EXPECT_EQ(build_api_request(*client, "POST", "/api/uploads/u/complete", false)->timeout, std::chrono::seconds(120));
}

class PlainService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new FakeService(testing::fake_service_script()); }
  static void TearDownTestSuite() { delete service_; }
  // Builds a client with the variable held at null; the override ends on return, after the roots
  // have been settled.
  AuthoringClient client() {
    ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
    return *build_authoring_client(session_for(service_->origin()));
  }
  static FakeService* service_;
};
FakeService* PlainService::service_;

TEST_F(PlainService, MapsEveryKindOfReply) {
  ASSERT_TRUE(service_->running());
  Json big_json = Json::object();
  // The body is a JSON string of exactly the limit, quotes included, so the parsed value has two
  // characters less. This is the largest reply still accepted.
  big_json["json_text_bytes"] = api_reply_limit;
  Json redirect = text_reply(302, "");
  redirect["headers"].push_back(Json::array({"Location", "/api/elsewhere"}));
  Json chunked_over = Json::object();
  chunked_over["bytes"] = api_reply_limit + 1;
  // A chunked reply announces no length, so the limit must be enforced by counting bytes as they
  // arrive.
  chunked_over["chunked"] = true;
  Json announced_over = Json::object();
  announced_over["bytes"] = 10;
  // Only 10 bytes are sent, so the refusal must come from the announced length.
  announced_over["announce"] = api_reply_limit + 1;
  Json truncated = text_reply(200, "{\"a\":1");
  // The body has 6 bytes of the 100 announced, so it must count as a lost reply and not be parsed
  // as broken JSON.
  truncated["announce"] = 100;
  Json huge_header = text_reply(200, "{}");
  huge_header["headers"].push_back(Json::array({"X-Padding", std::string(300000, 'h')}));
  // A row without an error compares the value instead. The service's code is kept when it is
  // plain, like missing_world; one with a hyphen, with 65 characters, or containing the cookie
  // value or token becomes request_failed. The message is chosen by status, so "server text" does
  // not reach the user. A redirect counts as no reply and carries no status.
  const struct {
    std::string name;
    Json reply;
    std::string method;
    std::optional<AuthoringClientError> error;
    Json value;
  } cases[] = {
      {"empty 200 is null", text_reply(200, ""), "GET", std::nullopt, Json()},
      {"json with another content type", text_reply(200, "[1]", "text/plain"), "GET", std::nullopt, Json::array({1})},
      {"redirect to GET", redirect, "GET", AuthoringClientError("network_error", kGetNoReply), {}},
      {"redirect to POST", redirect, "POST", AuthoringClientError("network_error", kPostNoReply), {}},
      {"html 500", text_reply(500, "<html>oops</html>"), "GET",
       AuthoringClientError("invalid_response", "APIからJSON以外の応答が返りました。接続先と認証を確認してください。", 500), {}},
      {"malformed json 200", text_reply(200, "{\"a\":", "application/json"), "GET",
       AuthoringClientError("invalid_response", "APIからJSON以外の応答が返りました。接続先と認証を確認してください。", 200), {}},
      {"empty 500", text_reply(500, ""), "GET", AuthoringClientError("request_failed", kDefault, 500), {}},
      {"nested code", json_reply(409, {{"error", {{"code", "conflict"}, {"message", "server text"}}}}), "POST",
       AuthoringClientError("conflict", "他の編集と競合しました。最新の下書きを取得して確認してください。", 409), {}},
      {"top-level code", json_reply(404, {{"code", "missing_world"}}), "GET",
       AuthoringClientError("missing_world", "指定した資源が見つかりません。", 404), {}},
      {"hyphen code", json_reply(403, {{"code", "no-access"}}), "GET",
       AuthoringClientError("request_failed", "この操作の権限がありません。", 403), {}},
      {"65 characters", json_reply(429, {{"code", std::string(65, 'c')}}), "GET",
       AuthoringClientError("request_failed", "利用上限に達しています。時間をおいて再試行してください。", 429), {}},
      {"cookie inside code", json_reply(413, {{"code", "x_cookievalue_y"}}), "POST",
       AuthoringClientError("request_failed", "送信データが大きすぎます。", 413), {}},
      {"token inside code", json_reply(401, {{"error", {{"code", "csrftoken"}}}}), "POST",
       AuthoringClientError("request_failed", "ログインの有効期限が切れています。CLIでログインし直してください。", 401), {}},
      {"exactly 32 MiB", big_json, "GET", std::nullopt, Json(std::string(api_reply_limit - 2, 'a'))},
      {"chunked over 32 MiB", chunked_over, "GET", AuthoringClientError("response_too_large", "APIの応答が大きすぎます。", 200), {}},
      {"announced over 32 MiB", announced_over, "GET", AuthoringClientError("response_too_large", "APIの応答が大きすぎます。", 200), {}},
      {"truncated body", truncated, "GET", AuthoringClientError("network_error", kGetNoReply), {}},
      {"huge header", huge_header, "POST", AuthoringClientError("network_error", kPostNoReply), {}},
  };
  const AuthoringClient c = client();
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    service_->script({{item.method + " /api/probe", {item.reply}}});
    auto value = send_authoring_request(c, item.method, "/api/probe", std::nullopt);
    if (item.error) {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error(), *item.error);
    } else {
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_TRUE(support::json_equal(*value, item.value));
    }
    EXPECT_EQ(service_->requests().size(), 1u);  // sent once: never retried, a redirect never followed
  }
}

TEST_F(PlainService, GivesUpOnAServerThatNeverAnswers) {
  Json hang = Json::object();
  hang["hang"] = true;
  service_->script({{"GET /api/slow", {hang}}, {"POST /api/slow", {hang}}});
  const AuthoringClient c = client();
  for (const std::string method : {"GET", "POST"}) {
    HttpRequest request = *build_api_request(c, method, "/api/slow", false);
    // Cut from the usual 30 seconds so the test ends soon; building and sending are separate
    // calls, which leaves room to change the request between them.
    request.timeout = std::chrono::seconds(1);
    auto reply = send_prepared_request(c, request, std::monostate{});
    ASSERT_FALSE(reply);
    // The same timeout gives different errors by method, as only the POST may have taken effect.
    EXPECT_EQ(reply.error(), no_reply_error(method));
  }
  // Nothing is expected to listen on port 1, so the connection is refused at once, which must read
  // the same as a timeout on a GET.
  Config closed = session_for("http://127.0.0.1:1");
  auto refused = send_authoring_request(*build_authoring_client(closed), "GET", "/api/x");
  EXPECT_EQ(refused.error(), AuthoringClientError("network_error", kGetNoReply));
}

}  // namespace
}  // namespace vornakel::authoring
