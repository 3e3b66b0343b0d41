// The update commands as native commands of the main window: arguments read in their order,
// the reply written as its own record, failures as {code, message}.
#include "desktop/native_commands.hpp"
#include "desktop/update/update_commands.hpp"

namespace vornakel::desktop {

namespace {

CommandFailure update_failure(const UpdateError& error) { return CommandFailure{write_update_error_json(error)}; }

// Returns a shared pointer, so a prepared command keeps the update state alive until its body has
// run.
Result<SharedUpdateState, CommandFailure> update_state_argument(const CommandCall& call) {
  if (!call.states.update) {
    return std::unexpected(
        object_failure("update_busy", "更新の状態を確認できません。アプリを起動し直してください。"));
  }
  return call.states.update;
}

// A channel the page made: {"__vornakelChannel": id}; none when the argument is absent.
Result<std::optional<std::uint64_t>, CommandFailure> channel_argument(const CommandCall& call, std::string_view key) {
  const std::optional<Json> value = TRY(optional_value_argument(call, key));
  // A missing argument is accepted and means no progress events. An argument that is present must
  // carry an unsigned id, otherwise the command fails before anything is downloaded.
  if (!value) return std::optional<std::uint64_t>();
  const auto id = support::json_u64_member(*value, "__vornakelChannel");
  if (!id) {
    return std::unexpected(text_failure("コマンド " + call.invocation.name + " の引数 " + std::string(key) +
                                        " を読み込めません: チャンネルを指定してください。"));
  }
  return std::optional<std::uint64_t>(*id);
}

// Brings both outcomes into the form of a command reply: the status as JSON text, or the error as
// a {code, message} object.
Result<std::string, CommandFailure> status_text(Result<UpdateStatus, UpdateError> status) {
  if (!status) return std::unexpected(update_failure(status.error()));
  return serialize_update_status(*status);
}

// A command without arguments of its own whose reply is the status.
using StatusCommand = Result<UpdateStatus, UpdateError> (*)(std::string_view, UpdateState&);
// Arguments are read now, while the command itself runs later, when text_body is called. The body
// captures the state and the window label by value, so it does not depend on `call` still
// existing. The window check is part of the command and therefore happens in the body.
Result<PreparedCommand, CommandFailure> prepare_status_command(const CommandCall& call, StatusCommand command) {
  SharedUpdateState state = TRY(update_state_argument(call));
  PreparedCommand prepared;
  prepared.text_body = [state, command, label = call.invocation.window_label] {
    return status_text(command(label, *state));
  };
  return prepared;
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_update_status(const CommandCall& call) {
  return prepare_status_command(call, desktop_update_status);
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_check(const CommandCall& call) {
  return prepare_status_command(call, desktop_update_check);
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_download(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  const std::optional<std::uint64_t> channel = TRY(channel_argument(call, "onEvent"));
  // Stays empty when the page passed no channel or the invocation has no way to send. The download
  // then runs the same way but reports no events.
  ProgressChannel on_event;
  if (channel && call.invocation.channels) {
    // Binds the page's channel id to the sender, so the download code only hands over text and
    // knows nothing of ids.
    on_event = [send = call.invocation.channels, id = *channel](const std::string& text) { return send(id, text); };
  }
  PreparedCommand prepared;
  prepared.text_body = [state, label = call.invocation.window_label, on_event = std::move(on_event)] {
    return status_text(desktop_update_download(label, *state, on_event));
  };
  return prepared;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_update_install(const CommandCall& call) {
  SharedUpdateState state = TRY(update_state_argument(call));
  // Both arguments are required, and the first one that cannot be read ends the preparation with
  // its own error.
  std::string expected_version = TRY(text_argument(call, "expectedVersion"));
  const bool safe_to_restart = TRY(bool_argument(call, "safeToRestart"));
  SharedDesktopState desktop = call.states.desktop;
  PreparedCommand prepared;
  prepared.text_body = [state, desktop, label = call.invocation.window_label, expected_version,
                        safe_to_restart]() -> Result<std::string, CommandFailure> {
    // The absence of desktop data is reported when the body runs, not during preparation. The test
    // must come before the dereference in the next call.
    if (!desktop) return std::unexpected(object_failure("update_busy", "制作データの処理を完了できませんでした。"));
    auto installed = desktop_update_install(label, *state, *desktop, expected_version, safe_to_restart, restart_in_place);
    if (!installed) return std::unexpected(update_failure(installed.error()));
    // A result without a value is still answered with valid JSON, the text null.
    return std::string("null");
  };
  return prepared;
}

}  // namespace vornakel::desktop
