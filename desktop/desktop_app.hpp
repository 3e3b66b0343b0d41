#pragma once
// The authoring window application: the generated configuration, the desktop data with its
// project, the two URI schemes, the native commands and the configured window, run on the
// main thread's event loop until the window closes.
#include <memory>
#include <span>
#include <string>

#include "desktop/activity_lock.hpp"
#include "desktop/command_line.hpp"
#include "desktop/desktop_state.hpp"
#include "desktop/native_commands.hpp"
#include "desktop/shell_config.hpp"
#include "desktop/update/update_state.hpp"
#include "platform/dialogs.hpp"
#include "platform/webview_app.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// The app scheme's answer for one request of the embedded front end: GET and HEAD of a file
// of the table (with the path fallbacks), pages with the content security policy and its
// script hashes; 404 otherwise.
platform::SchemeResponse serve_frontend_request(const ShellContext& context, const platform::SchemeRequest& request);

// The shell's options of an application: the app scheme over the embedded front end, the
// asset scheme over the desktop state's project, the grants of the context and `commands`.
platform::WebviewAppOptions webview_app_options(std::shared_ptr<const ShellContext> context, ManagedStates states,
                                                CommandTable commands);

class DesktopApplication {
 public:
  // `args` are the process arguments after the program name; `app_data_folder` the folder
  // of the recent-projects list (the per-user roaming folder of the identifier); `dialogs`
  // the file choosers and message boxes the commands show; `updater` replaces the
  // application's own update settings (the manifest URL and key); `image` the program that an
  // update replaces and restarts; `web_base_url` the web service the account signs in to.
  static Result<std::unique_ptr<DesktopApplication>, StartupError> create(
      SharedActivityLock activity, std::span<const std::string> args,
      const std::optional<std::filesystem::path>& app_data_folder, platform::SharedDialogs dialogs,
      std::optional<UpdaterSettings> updater = std::nullopt, std::optional<ProcessImage> image = std::nullopt,
      std::optional<std::string> web_base_url = std::nullopt);

  platform::WebviewApp& shell() { return *shell_; }
  const SharedDesktopState& state() const { return state_; }
  const ShellContext& context() const { return *context_; }
  void run() { shell_->run(); }

 private:
  DesktopApplication() = default;
  std::shared_ptr<const ShellContext> context_;
  SharedDesktopState state_;
  SharedUpdateState updates_;
  std::unique_ptr<platform::WebviewApp> shell_;
};

// The window mode once the activity lock is held: runs until the window closes.
Result<void, StartupError> desktop_run(SharedActivityLock activity, std::span<const std::string> args);

}  // namespace vornakel::desktop
