#include "desktop/account/web_account_service.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "authoring/config/authoring_config.hpp"
#include "desktop/web_sync/web_sync_state.hpp"
#include "helpers.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop::account {
namespace {

namespace fs = std::filesystem;

class WebAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account.config_path = folders_.root() / "config" / "vornakel" / "authoring.json";
    fs::create_directories(account.config_path.parent_path());
    // Nothing listens on this loopback port: the service is unreachable.
    account.base_url = "http://127.0.0.1:9";
  }
  Result<Json, authoring::AuthoringClientError> apply(const Json& value) {
    auto action = protocol::codec::read_value<AccountAction>(value);
    EXPECT_TRUE(action) << value.dump();
    return apply_web_account_action(account, *action);
  }
  std::string view(const Json& value) {
    auto reply = apply(value);
    return reply ? support::to_compact_json(*reply) : "error: " + reply.error().to_string();
  }
  void store_login() {
    authoring::Config config;
    config.endpoint = account.base_url;
    config.cookie = "morvelt_session=s";
    config.csrf_token = "tok";
    config.allow_insecure = true;
    ASSERT_TRUE(authoring::save_authoring_config(config, account.config_path));
  }

  testing::TempUserFolders folders_;
  WebAccount account;
};

TEST_F(WebAccountTest, ActionsAreReadByTheirOwnNames) {
  const struct {
    Json value;
    bool ok;
  } cases[] = {
      {{{"type", "open"}, {"email", "stray"}}, true},
      {{{"type", "Open"}}, false},
      {{{"type", "login"}, {"email", "a@b"}, {"password", "p"}, {"extra", 1}}, false},
      {{{"type", "login"}, {"email", "a@b"}}, false},
      {{{"type", "set_edit_mode"}, {"mode", "copy"}}, true},
      {{{"type", "set_edit_mode"}, {"mode", "merge"}}, false},
      {{{"type", "save"}, {"scope", "selected"}, {"worlds", Json::array({"w1"})}, {"allow_create", false}}, true},
      {{{"type", "save"}, {"scope", "owned"}, {"worlds", Json::array()}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(protocol::codec::read_value<AccountAction>(c.value).has_value(), c.ok) << c.value.dump();
}

TEST_F(WebAccountTest, TheStageDecidesWhichActionsRun) {
  const std::string reopen = "error: invalid_request: Web連携を開き直してください。";
  EXPECT_EQ(view({{"type", "logout"}}), reopen);
  EXPECT_EQ(view({{"type", "login"}, {"email", "a@b"}, {"password", "p"}}), reopen);
  EXPECT_EQ(view({{"type", "edit"}}), reopen);
  EXPECT_EQ(view({{"type", "save"}, {"scope", "owned"}, {"worlds", Json::array()}, {"allow_create", true}}), reopen);

  // No stored login: the login form, whose checks run before the service is asked.
  EXPECT_EQ(view({{"type", "open"}}), R"({"expired":false,"kind":"login"})");
  for (const Json& login : {Json{{"type", "login"}, {"email", "  nobody  "}, {"password", "p"}},
                            Json{{"type", "login"}, {"email", "a@b"}, {"password", ""}},
                            Json{{"type", "login"}, {"email", "a@b"}, {"password", std::string(1025, 'p')}}})
    EXPECT_EQ(view(login), "error: invalid_request: メールアドレスとパスワードを確認してください。");
  EXPECT_EQ(view({{"type", "logout"}}), reopen);  // nothing kept to log out
  EXPECT_EQ(view({{"type", "cancel"}}), R"({"kind":"closed","remote_logout_failed":false})");

  // A stored login the service can't confirm: offline, signed in; logout removes it locally.
  store_login();
  EXPECT_EQ(view({{"type", "open"}}), R"({"kind":"offline"})");
  EXPECT_EQ(view({{"type", "logout"}}), R"({"kind":"closed","remote_logout_failed":true})");
  EXPECT_FALSE(fs::exists(account.config_path));

  // A login of another service is refused, and the desktop never reads it as its own.
  store_login();
  account.base_url = "http://127.0.0.1:10";
  EXPECT_EQ(view({{"type", "open"}}),
            "error: invalid_request: CLIで別のサーバーに接続しています。CLIでログアウトしてからやり直してください。");
  EXPECT_EQ(web_sync::web_sync_client_from_account(account).error().message,
            "CLIで別のサーバーに接続しています。CLIでログアウトしてからやり直してください。");
}

TEST_F(WebAccountTest, TheEditModeIsKeptBesideTheLogin) {
  EXPECT_EQ(view({{"type", "settings"}}), R"({"kind":"settings","mode":"overwrite"})");
  EXPECT_EQ(view({{"type", "set_edit_mode"}, {"mode", "copy"}}), R"({"kind":"settings","mode":"copy"})");
  EXPECT_EQ(view({{"type", "settings"}}), R"({"kind":"settings","mode":"copy"})");
  EXPECT_TRUE(fs::exists(account.config_path.string() + ".edit.json"));
}

TEST_F(WebAccountTest, OnlyTheServiceErrorsOfTheDialogHaveTheirOwnText) {
  EXPECT_EQ(web_account_error_message({"account_mismatch", "m", 401}),
            "ログインの有効期限が切れました。Web連携を開き直してください。");
  EXPECT_EQ(web_account_error_message({"network_error", "x"}), "Web版に接続できませんでした。通信環境を確認してください。");
  EXPECT_EQ(web_account_error_message({"server_error", "サーバーでエラーが発生しました。", 500}),
            "サーバーでエラーが発生しました。");
  // The sync start is refused while an account action holds the lock.
  const std::lock_guard held(account.mutex);
  std::string refused;
  std::thread([&] { refused = web_sync::web_sync_client_from_account(account).error().message; }).join();
  EXPECT_EQ(refused, "Web連携の処理中です。");
}

}  // namespace
}  // namespace vornakel::desktop::account
