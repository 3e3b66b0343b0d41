#pragma once
// The desktop's web sign-in: where authoring.json lies and the service the desktop signs in
// to, behind one lock that an account action and the start of a sync take without waiting.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "authoring/client/authoring_error.hpp"
#include "authoring/config/authoring_config.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::account {

struct WebAccount {
  std::mutex mutex;
  std::filesystem::path config_path;
  std::string base_url;
};

// The account of the running program: the user's authoring.json and the current default base
// URL of the service.
std::shared_ptr<WebAccount> new_web_account();

// The stored login the desktop may use; none when no login file exists.
Result<std::optional<authoring::Config>, authoring::AuthoringClientError> load_web_login(const WebAccount& account);

}  // namespace vornakel::desktop::account
