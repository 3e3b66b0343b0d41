/*
 * Puts the authoring window together and runs it. Start-up goes from the embedded front end's
 * context, through the display check and the desktop data, to the shared states, which the webview
 * options capture in their callbacks; the shell is made from those options and the windows are
 * opened last. From then on the shell drives the code: page requests go to a worker pool and are
 * answered from the read-only context, while commands are checked against the grants and
 * dispatched with the shared states.
 */
#include "desktop/desktop_app.hpp"

#include "desktop/app_identity.hpp"
#include "desktop/asset_scheme.hpp"
#include "desktop/native_commands.hpp"
#include "desktop/update/updater.hpp"
#include "platform/user_folders.hpp"
#include "platform/worker_pool.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view could_not_start = "ヴォルナケルを起動できませんでした";
constexpr std::string_view no_display_text = "画面を開けません（ディスプレイがありません）。";

// Matches by suffix and by exact case: "a.vrma" passes over ".vrm" and stops at its own row, while
// "A.PNG" falls through to the generic binary type. A new kind of embedded file needs a row here
// to get its own type.
std::string_view mime_type_of(std::string_view path) {
  struct Kind {
    std::string_view extension, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".wasm", "application/wasm"},         {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},                  {".vrm", "model/gltf-binary"},
      {".vrma", "model/gltf-binary"},        {".vkeffect", "application/vnd.vornakel.effect+zip"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& kind : kinds) {
    if (path.ends_with(kind.extension)) return kind.mime;
  }
  return "application/octet-stream";
}

// Carries exit code 101, which tells these failures from those of desktop_setup, which keep the
// default 1.
StartupError could_not_start_error(std::string_view detail) {
  return StartupError{std::string(could_not_start) + ": " + std::string(detail), 101};
}

platform::WindowSpec window_spec(const WindowSettings& settings) {
  platform::WindowSpec spec;
  spec.label = settings.label;
  spec.title = settings.title;
  spec.url = std::string(app_origin) + "/" + settings.page;
  spec.width = settings.width;
  spec.height = settings.height;
  spec.min_size = std::pair{settings.min_width, settings.min_height};
  spec.resizable = settings.resizable;
  spec.visible = settings.visible;
  spec.focus = settings.focus;
  spec.file_drop = settings.file_drop;
  return spec;
}

}  // namespace

platform::SchemeResponse serve_frontend_request(const ShellContext& context, const platform::SchemeRequest& request) {
  platform::SchemeResponse response;
  const bool head = request.method == "HEAD";
  // Methods other than GET and HEAD never reach the provider and get the same empty 404 as an
  // unknown path.
  auto served = (request.method == "GET" || head) ? context.frontend_provider.serve(request.path) : std::nullopt;
  if (!served) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    return response;
  }
  // The type follows the key of the file found, not the requested path, since a fallback can
  // answer a path that has no extension with a page.
  response.content_type = std::string(mime_type_of(served->key));
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (served->key.ends_with(".html")) {
    const std::string policy = page_content_security_policy(context.configuration.security.csp,
                                                            context.frontend_provider.page_csp_hashes(served->key));
    response.headers.emplace_back("Content-Security-Policy", policy);
  }
  // HEAD gets the status and headers of a GET, with an empty body.
  if (!head) response.body = std::move(served->bytes);
  return response;
}

platform::WebviewAppOptions webview_app_options(std::shared_ptr<const ShellContext> context, ManagedStates states,
                                                CommandTable commands) {
  platform::WebviewAppOptions options;
  options.app_scheme = std::string(app_scheme);
  // The job may run after this handler has returned, so it owns the request and the responder and
  // holds its own reference to the context.
  options.app_handler = [context](platform::SchemeRequest request, platform::SchemeResponder responder) {
    platform::WorkerPool::shared().submit([context, request = std::move(request), responder = std::move(responder)] {
      responder.respond(serve_frontend_request(*context, request));
    });
  };
  options.schemes.push_back({std::string(asset_scheme_name), asset_scheme_handler(states.desktop), true, true});
  // A command that no grant names is unknown; one that is granted, but not to the calling window's
  // label, is refused.
  options.command_permission = [context](std::string_view command, std::string_view label) {
    const CommandGrantTable& grants = context->authority.grants;
    if (!grants.allowed.contains(command)) return platform::CommandAccess::unknown;
    return grants.allows(command, label) ? platform::CommandAccess::allowed : platform::CommandAccess::refused;
  };
  options.raw_payload_limit = upload_payload_limit;
  options.command_handler = [states, commands](platform::CommandInvocation& invocation) {
    return dispatch_command(commands, states, invocation);
  };
  return options;
}

Result<std::unique_ptr<DesktopApplication>, StartupError> DesktopApplication::create(
    SharedActivityLock activity, std::span<const std::string> args,
    const std::optional<std::filesystem::path>& app_data_folder, platform::SharedDialogs dialogs,
    std::optional<UpdaterSettings> updater, std::optional<ProcessImage> image,
    std::optional<std::string> web_base_url) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<DesktopApplication> app(new DesktopApplication);
  app->context_ = std::make_shared<const ShellContext>(build_shell_context_on_own_thread(embedded_frontend_files()));

  // The window is the application: without a display nothing else is started.
  if (!platform::display_available()) return std::unexpected(could_not_start_error(no_display_text));
  auto data = desktop_setup(args, app_data_folder);
  // The set-up's text is passed on as it is, without the could-not-start prefix.
  if (!data) return std::unexpected(StartupError{data.error()});
  // The activity lock is copied here and moved into the desktop state below; swapping the two
  // steps would hand the update state a moved-from lock.
  app->updates_ = std::make_shared<UpdateState>(activity, std::move(image).value_or(current_process_image(args)),
                                                std::move(updater).value_or(application_updater_settings()));
  app->state_ = std::make_shared<DesktopState>(std::move(*data), std::move(activity));

  const ManagedStates states{.desktop = app->state_, .update = app->updates_, .dialogs = std::move(dialogs)};
  // Set before the shell exists, so no command can run with the default address.
  if (web_base_url) states.account->base_url = std::move(*web_base_url);
  platform::WebviewAppOptions options = webview_app_options(app->context_, states, desktop_commands());
  auto shell = platform::WebviewApp::create(std::move(options));
  if (!shell) return std::unexpected(could_not_start_error(shell.error()));
  // shell_ is the last member declared and so the first destroyed: its callbacks go before the
  // application drops its own references to the states and the context.
  app->shell_ = std::move(*shell);
  for (const auto& window : app->context_->configuration.windows) {
    if (!window.create) continue;
    auto opened = app->shell_->open_window(window_spec(window));
    if (!opened) return std::unexpected(could_not_start_error(opened.error()));
  }
  return app;
}

Result<void, StartupError> desktop_run(SharedActivityLock activity, std::span<const std::string> args) {
  // A failed start returns here, before the event loop is entered; run() then blocks until the
  // window closes.
  auto app = TRY(DesktopApplication::create(std::move(activity), args,
                                            platform::roaming_app_data_folder(application_identifier),
                                            platform::gtk_dialogs()));
  app->run();
  return {};
}

}  // namespace vornakel::desktop
