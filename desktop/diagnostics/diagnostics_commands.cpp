// desktop_record_diagnostic and desktop_export_diagnostics. Recording is not counted into the
// activity lock, so reports still reach the log while an update is being installed.
#include "desktop/app_identity.hpp"
#include "desktop/diagnostics/diagnostic_log.hpp"
#include "desktop/native_commands.hpp"
#include "desktop/recent_projects.hpp"
#include "platform/user_folders.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

Result<fs::path, CommandFailure> diagnostics_folder() {
  auto local = platform::local_app_data_folder(application_identifier);
  if (!local) return std::unexpected(text_failure("診断ログのフォルダが分かりません（ユーザーのデータフォルダがありません）。"));
  return *local / "logs";
}

CommandFailure file_failure(const support::OsError& error) { return text_failure(error.to_string()); }

}  // namespace

// The entry is checked and the folder resolved while the command is prepared, so bad input or a
// missing data folder fails before there is a body to run.
Result<PreparedCommand, CommandFailure> prepare_desktop_record_diagnostic(const CommandCall& call) {
  const Json given = TRY(value_argument(call, "entry"));
  auto report = diagnostics::read_diagnostic(given);
  if (!report) return std::unexpected(invalid_argument(call, "entry", report.error()));
  fs::path folder = TRY(diagnostics_folder());
  // The closure owns the folder and the report by move, so running it later needs nothing from
  // `call`.
  return PreparedCommand{[folder = std::move(folder), report = std::move(*report)]() -> CommandResult {
                           // The clock is handed over when the body runs, not when the command is
                           // prepared.
                           const auto entry = diagnostics::new_diagnostic_log_entry(report, support::SystemClock::instance());
                           if (auto appended = diagnostics::append_diagnostic_log_entry(folder, entry); !appended) {
                             return std::unexpected(file_failure(appended.error()));
                           }
                           return Json(nullptr);
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_export_diagnostics(const CommandCall& call) {
  // Only the check of the argument matters here; its value is dropped.
  TRY(desktop_state_argument(call, "state"));
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  // The folder is looked up after counting, so its failure releases the count at once.
  auto folder = std::make_shared<fs::path>();
  // Both closures share one path through the pointer: this one fills it and the body reads it. Run
  // in the other order, the body would join the log's name to an empty path.
  auto after_counting = [folder]() -> Result<void, CommandFailure> {
    *folder = TRY(diagnostics_folder());
    return {};
  };
  auto body = [folder, dialogs]() -> CommandResult {
    const fs::path log_file = *folder / diagnostics::log_file_name;
    auto entries = diagnostics::read_diagnostic_log(log_file);
    if (!entries) return std::unexpected(file_failure(entries.error()));
    // An empty log is answered before the dialog opens, so nobody picks a target for nothing.
    if (entries->empty()) return Json("empty");
    auto chosen = TRY(ask_for_path(*dialogs, {platform::FileDialogKind::save_file, "診断ログを書き出す",
                                              {{"ログ", {"log"}}}, std::string(diagnostics::log_file_name)}));
    if (!chosen) return Json("cancelled");
    // When the chosen file is the log itself, its content is already there, so writing is skipped
    // and the export still counts as saved.
    if (same_project_path(*chosen, log_file)) return Json("saved");
    if (auto written = diagnostics::write_diagnostic_log(*chosen, *entries); !written) {
      return std::unexpected(file_failure(written.error()));
    }
    return Json("saved");
  };
  return PreparedCommand{std::move(body), std::move(after_counting)};
}

}  // namespace vornakel::desktop
