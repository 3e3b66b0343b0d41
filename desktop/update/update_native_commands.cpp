// The update commands as native commands of the main window: arguments read in their order,
// the reply written as its own record, failures as {code, message}.
#include "desktop/native_commands.hpp"
#include "desktop/update/update_commands.hpp"

namespace vornakel::desktop {

namespace {

CommandFailure update_failure(const UpdateError& error) { return CommandFailure{write_update_error_json(error)}; }

Result<SharedUpdateState, CommandFailure> update_state_argument(const CommandCall& call) {
  if (!call.states.update) {
    return std::unexpected(
        object_failure("update_busy", "更新の状態を確認できません。アプリを起動し直してください。"));
  }
  return call.states.update;
}

Result<std::string, CommandFailure> status_text(Result<UpdateStatus, UpdateError> status) {
  if (!status) return std::unexpected(update_failure(status.error()));
  return serialize_update_status(*status);
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_update_status(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  PreparedCommand prepared;
  prepared.text_body = [state, label = call.invocation.window_label] {
    return status_text(desktop_update_status(label, *state));
  };
  return prepared;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_check(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  PreparedCommand prepared;
  prepared.text_body = [state, label = call.invocation.window_label] {
    return status_text(desktop_update_check(label, *state));
  };
  return prepared;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_download(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  // The window offers no event channel to native commands yet: progress events are dropped,
  // as undeliverable events are, and the reply still carries the final status.
  (void)TRY(optional_value_argument(call, "onEvent"));
  PreparedCommand prepared;
  prepared.text_body = [state, label = call.invocation.window_label] {
    return status_text(desktop_update_download(label, *state, ProgressChannel()));
  };
  return prepared;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_install(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  std::string expected_version = TRY(text_argument(call, "expectedVersion"));
  const bool safe_to_restart = TRY(bool_argument(call, "safeToRestart"));
  SharedDesktopState desktop = call.states.desktop;
  PreparedCommand prepared;
  prepared.text_body = [state, desktop, label = call.invocation.window_label, expected_version,
                        safe_to_restart]() -> Result<std::string, CommandFailure> {
    if (!desktop) return std::unexpected(object_failure("update_busy", "制作データの処理を完了できませんでした。"));
    auto installed = desktop_update_install(label, *state, *desktop, expected_version, safe_to_restart, restart_in_place);
    if (!installed) return std::unexpected(update_failure(installed.error()));
    return std::string("null");
  };
  return prepared;
}

}  // namespace vornakel::desktop
