/*
 * Sets up the account state with the config path and the current service address, and reads the
 * stored login against that address. A missing file gives an empty result rather than an error. A
 * login for another server is refused, except that one for the former default address passes while
 * the account uses the current one.
 */
#include "desktop/account/web_account.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "authoring/config/config_file.hpp"
#include "authoring/sync/web_link.hpp"
#include "authoring/sync/web_sync.hpp"

namespace vornakel::desktop::account {

std::shared_ptr<WebAccount> new_web_account() {
  auto account = std::make_shared<WebAccount>();
  account->config_path = authoring::authoring_config_path();
  account->base_url = std::string(authoring::current_default_endpoint);
  return account;
}

Result<std::optional<authoring::Config>, authoring::AuthoringClientError> load_web_login(const WebAccount& account) {
  if (!account.config_path.is_absolute())
    return std::unexpected(authoring::new_authoring_error("invalid_request", "認証設定の保存先を確認できませんでした。"));
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as present and goes on to the loader
  // instead of passing for no login.
  if (::lstat(account.config_path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(authoring::authoring_io_error());
  }
  authoring::Config config = TRY(authoring::load_authoring_config(account.config_path));
  if (config.endpoint == account.base_url) return config;
  // A login kept for the former address is handed on; building its client asks for a new login.
  if (config.endpoint == authoring::former_default_endpoint && account.base_url == authoring::current_default_endpoint)
    return config;
  return std::unexpected(authoring::new_authoring_error(
      "invalid_request", "CLIで別のサーバーに接続しています。CLIでログアウトしてからやり直してください。"));
}

}  // namespace vornakel::desktop::account
