/*
 * Logs in against a scripted local service and checks what the client holds afterwards, what was
 * sent, and what an error reveals. The tests of the fixture share one service process, so each
 * scripts its own replies before it calls the login. A login has to replace cookie and token
 * together or leave both alone, and most checks compare the client's config before and after. The
 * last test needs no service, as it gives JSON straight to the user parser.
 */
#include "authoring/login/login.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"

namespace vornakel::authoring {
namespace {

using testing::FakeService;
using testing::recorded_header;
using testing::ScopedEnv;

// Headers are an array of pairs rather than an object, so one reply can carry several Set-Cookie
// headers in a fixed order.
Json login_reply(std::vector<std::string> cookies, Json body) {
  Json reply = Json::object();
  reply["status"] = 200;
  reply["json"] = std::move(body);
  reply["headers"] = Json::array();
  for (auto& cookie : cookies) reply["headers"].push_back(Json::array({"Set-Cookie", cookie}));
  return reply;
}

// The token shows that a hyphen, an underscore and digits are accepted; "extra" is there to be
// left out of the returned user.
Json good_body() {
  return {{"csrf_token", "new-token_1"}, {"user", {{"id", "u1"}, {"display_name", "Aki"}, {"extra", 1}}}};
}

class Login : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new FakeService(testing::fake_service_script()); }
  static void TearDownTestSuite() { delete service_; }
  // Gives a client that already holds credentials, so a test can see whether a failed login
  // disturbs them. The ScopedEnv object lives until the return, so it covers building the client
  // but not the requests made later.
  AuthoringClient old_session() {
    ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
    Config config;
    config.endpoint = service_->origin();
    config.cookie = "morvelt_session=old";
    config.csrf_token = "oldtoken";
    return *build_authoring_client(config);
  }
  static FakeService* service_;
};
FakeService* Login::service_;

// Of the four cookies, "other" has the wrong name, "bad value" contains a space, and h1 is the
// first usable one, stored without its HttpOnly attribute. "second" would also do but comes too
// late.
TEST_F(Login, TakesTheFirstUsableSessionCookieAndTheToken) {
  service_->script({{"POST /api/auth/login",
                     {login_reply({"other=1; Path=/", "morvelt_session=bad value", "morvelt_session_http=h1; HttpOnly",
                                   "morvelt_session=second"},
                                  good_body())}}});
  ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
  // The trailing slash is added on purpose: the saved endpoint below must come out without it.
  AuthoringClient client = *build_authoring_client_for_endpoint(service_->origin("localhost") + "/", false);
  auto user = login_with_password(client, "a@example.com", "pw");
  ASSERT_TRUE(user) << user.error().to_string();
  EXPECT_EQ(support::to_compact_json(*user), R"({"display_name":"Aki","guest":false,"id":"u1"})");
  // The plain-http cookie counts because the base URL is plain http.
  EXPECT_EQ(client.config.cookie, "morvelt_session_http=h1");
  EXPECT_EQ(client.config.csrf_token, "new-token_1");
  const Config saved = clone_authoring_config(client);
  EXPECT_EQ(saved.endpoint, service_->origin("localhost"));
  EXPECT_TRUE(saved.worlds.empty());
  EXPECT_FALSE(saved.allow_create || saved.allow_insecure);
  // This client was built from an endpoint alone, so its login request has no old cookie or token
  // to send.
  const Json sent = service_->requests()[0];
  EXPECT_EQ(*support::json_string_member(sent, "body_head"), R"({"email":"a@example.com","password":"pw"})");
  EXPECT_FALSE(recorded_header(sent, "cookie"));
  EXPECT_FALSE(recorded_header(sent, "x-csrf-token"));
}

TEST_F(Login, AReplyWithoutAWholeSessionKeepsTheOldOne) {
  // Each reply lacks one thing: no cookie, a foreign cookie, an empty token, a numeric token, a
  // token with a dot, a numeric user id, no display name, no user at all.
  const std::vector<Json> replies = {
      login_reply({}, good_body()),
      login_reply({"other=1"}, good_body()),
      login_reply({"morvelt_session=s"}, {{"csrf_token", ""}, {"user", {{"id", "u"}, {"display_name", "d"}}}}),
      login_reply({"morvelt_session=s"}, {{"csrf_token", 5}, {"user", {{"id", "u"}, {"display_name", "d"}}}}),
      login_reply({"morvelt_session=s"}, {{"csrf_token", "a.b"}, {"user", {{"id", "u"}, {"display_name", "d"}}}}),
      login_reply({"morvelt_session=s"}, {{"csrf_token", "t"}, {"user", {{"id", 1}, {"display_name", "d"}}}}),
      login_reply({"morvelt_session=s"}, {{"csrf_token", "t"}, {"user", {{"id", "u"}}}}),
      login_reply({"morvelt_session=s"}, {{"csrf_token", "t"}}),
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    service_->script({{"POST /api/auth/login", {replies[i]}}});
    // A new client in each round keeps one reply's effect from hiding or causing another's.
    AuthoringClient client = old_session();
    const Config before = client.config;
    auto user = login_with_password(client, "a@example.com", "pw");
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error(), AuthoringClientError("invalid_auth", "ログイン応答に必要な認証情報がありません。"));
    EXPECT_EQ(client.config.cookie, before.cookie);
    EXPECT_EQ(client.config.csrf_token, before.csrf_token);
    // A client that has a session does send it with the login request, unlike the fresh client in
    // the test above.
    EXPECT_EQ(recorded_header(service_->requests()[0], "cookie"), "morvelt_session=old");
  }
}

TEST_F(Login, ErrorsNeverCarryTheCredentials) {
  const std::string password = "Secret_pw_123";
  // The service echoes the password inside its error code, which would leak if the code were
  // passed on as it is.
  Json refused = Json::object();
  refused["status"] = 401;
  refused["json"] = {{"error", {{"code", "bad_" + password}}}};
  Json plain = Json::object();
  plain["status"] = 401;
  plain["json"] = {{"error", {{"code", "invalid_credentials"}}}};
  Json html = Json::object();
  html["status"] = 200;
  html["body"] = "<html></html>";
  service_->script({{"POST /api/auth/login", {refused, plain, html}}});
  AuthoringClient client = old_session();
  auto first = login_with_password(client, "a@example.com", password);
  // The echoed code is replaced by request_failed and a fixed message; only the status 401
  // survives. The second reply's code, which holds no password, comes through unchanged.
  EXPECT_EQ(first.error(), AuthoringClientError("request_failed",
                                                "ログインの有効期限が切れています。CLIでログインし直してください。", 401));
  auto second = login_with_password(client, "a@example.com", password);
  EXPECT_EQ(second.error().code, "invalid_credentials");
  auto third = login_with_password(client, "a@example.com", password);
  // A 200 reply whose body is not JSON is an error of its own kind, and the old cookie outlives
  // all three failures.
  EXPECT_EQ(third.error().code, "invalid_response");
  EXPECT_EQ(client.config.cookie, "morvelt_session=old");
}

TEST(ParseLoginUser, CopiesWhatIsThereAndNeverFails) {
  EXPECT_EQ(support::to_compact_json(parse_login_user(Json())), R"({"display_name":null,"guest":false,"id":null})");
  // Only the JSON value true makes a guest, so "yes" gives false. The numeric id 7 is copied here,
  // although a login reply with a numeric id is refused; that check belongs to the login, not to
  // this parser.
  EXPECT_EQ(support::to_compact_json(parse_login_user({{"id", 7}, {"display_name", "x"}, {"guest", "yes"}})),
            R"({"display_name":"x","guest":false,"id":7})");
  EXPECT_EQ(support::to_compact_json(parse_login_user({{"id", "u"}, {"display_name", "x"}, {"guest", true}})),
            R"({"display_name":"x","guest":true,"id":"u"})");
}

}  // namespace
}  // namespace vornakel::authoring
