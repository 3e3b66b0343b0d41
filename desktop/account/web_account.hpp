#pragma once
// The desktop's web sign-in: where authoring.json lies and the service the desktop signs in
// to, behind one lock that an account action and the start of a sync take without waiting.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"

#include "authoring/client/authoring_error.hpp"
#include "authoring/config/authoring_config.hpp"
#include "authoring/preferences/mcp_scope_preference.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::account {

// Where the dialog stands: closed, the login form (with the stored login found unusable), the
// signed-in account, or the scope editor with what it was opened with.
struct StageClosed {};
struct StageLoginForm {
  std::optional<authoring::Config> kept;
};
struct StageAccount {
  authoring::Config config;
};
struct StageScopeEditor {
  authoring::Config config;
  std::vector<std::pair<std::string, std::string>> worlds;  // id, name
  authoring::McpScope scope;
  Json user;
};

struct WebAccount {
  std::mutex mutex;
  std::variant<StageClosed, StageLoginForm, StageAccount, StageScopeEditor> stage;
  std::filesystem::path config_path;
  std::string base_url;
};

// The account of the running program: the user's authoring.json and the current default base
// URL of the service.
std::shared_ptr<WebAccount> new_web_account();

// The stored login the desktop may use; none when no login file exists.
Result<std::optional<authoring::Config>, authoring::AuthoringClientError> load_web_login(const WebAccount& account);

}  // namespace vornakel::desktop::account
