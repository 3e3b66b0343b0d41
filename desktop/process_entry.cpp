/*
 * Turns the command line into a launch mode and runs that mode to its end. Help and version only
 * print text; the other modes first take the activity lock, then go to the runner passed in, so
 * the order of steps here doesn't depend on what a runner does. Failures come back as a
 * StartupError.
 */
#include "desktop/process_entry.hpp"

#include "desktop/capture/capture_child.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/mcp_mode.hpp"
#include "desktop/update/updater.hpp"
#include "platform/webview_app.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view could_not_start = "ヴォルナケルを起動できませんでした";

StartupError activity_startup_error(const ActivityError& error) { return StartupError{error.display_text()}; }

// The flush belongs to the check: fwrite may only fill the stream's buffer, so a full disk or a
// closed pipe can first show up there.
Result<void, StartupError> write_text(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return std::unexpected(StartupError{std::string(could_not_start)});
  }
  return {};
}

}  // namespace

LaunchRunners default_launch_runners(std::span<const std::string> args) {
  LaunchRunners runners;
  // The closure copies the span, not the strings it points at.
  runners.window = [args](SharedActivityLock lock) { return desktop_run(std::move(lock), args); };
  runners.capture = run_capture_child;
  runners.mcp = run_mcp_mode;
  runners.show_window_refusal = [](const ActivityError& error) {
    platform::show_warning_dialog("ヴォルナケル — 起動できません", error.display_text());
  };
  return runners;
}

Result<void, StartupError> parse_command_line(std::span<const std::string> args,
                                              const LaunchRunners& runners, std::FILE* out) {
  const LaunchMode mode = TRY(read_command_line(args));
  if (std::holds_alternative<HelpMode>(mode)) return write_text(out, help_text);
  if (std::holds_alternative<VersionMode>(mode)) return write_text(out, version_text);

  auto lock = acquire_activity_lock();
  if (!lock) {
    // Only the window mode shows the refusal in a dialog, but the error is returned in every mode.
    if (std::holds_alternative<WindowMode>(mode)) runners.show_window_refusal(lock.error());
    return std::unexpected(activity_startup_error(lock.error()));
  }
  // No install runs while a start holds the activity lock: a package one left part-way goes.
  if (!std::holds_alternative<CaptureMode>(mode))
    if (const auto executable = current_process_image(args).executable) remove_abandoned_update_packages(*executable);
  // The window and capture runners take the lock over; the MCP runner below gets only its scope,
  // so the lock stays here.
  if (std::holds_alternative<WindowMode>(mode)) return runners.window(std::move(*lock));
  if (const auto* capture = std::get_if<CaptureMode>(&mode)) {
    return runners.capture(capture->job_file, std::move(*lock));
  }
  auto served = runners.mcp(std::get<McpMode>(mode).scope);
  // Released before the result is looked at, so a failed MCP run lets go of it too.
  lock->reset();
  if (!served) return std::unexpected(StartupError{served.error().to_string()});
  return {};
}

Result<void, StartupError> parse_command_line(std::span<const std::string> args) {
  return parse_command_line(args, default_launch_runners(args), stdout);
}

}  // namespace vornakel::desktop
