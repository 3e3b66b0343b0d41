#pragma once
// The native commands the front end calls, and the frame every one of them runs in.
//
// A command is one row of a command table (native_commands.cpp): its name, how it runs
// (inline on the thread that delivers calls, or with its body on the blocking worker pool),
// whether it counts itself into the activity lock, the form of its failure value, and its
// `prepare` step. `prepare` reads the arguments in the command's order and runs the checks
// that come before counting; it returns the body, and optionally a check that runs after
// counting. Which window may call a command is its permission's matter (shell_config.cpp):
// a new command is a row here, a body, and its name in one of the program's permissions.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_state.hpp"
#include "desktop/update/update_state.hpp"
#include "platform/dialogs.hpp"
#include "desktop/web_sync/web_sync_state.hpp"
#include "platform/webview_app.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// The managed states of an application, looked up by the commands; null when the
// application does not manage that state.
struct CaptureState;
struct ManagedStates {
  SharedDesktopState desktop = nullptr;
  SharedUpdateState update = nullptr;
  platform::SharedDialogs dialogs = nullptr;
  std::shared_ptr<CaptureState> capture = nullptr;
  std::shared_ptr<web_sync::ActiveSync> sync = std::make_shared<web_sync::ActiveSync>();
  std::shared_ptr<account::WebAccount> account = account::new_web_account();
};

// A failure value as the front end receives it: a JSON string holding the message, or for
// the update commands an object with `code` and `message`.
struct CommandFailure {
  Json value;
};
CommandFailure text_failure(std::string_view message);
CommandFailure object_failure(std::string_view code, std::string_view message);

using CommandResult = Result<Json, CommandFailure>;

struct PreparedCommand {
  PreparedCommand() = default;
  PreparedCommand(std::function<CommandResult()> body_step,
                  std::function<Result<void, CommandFailure>()> after_counting_step = nullptr)
      : body(std::move(body_step)), after_counting(std::move(after_counting_step)) {}
  std::function<CommandResult()> body;
  // Runs after counting, before the body: its failure releases the count at once.
  std::function<Result<void, CommandFailure>()> after_counting;
  // In place of `body`, for a reply whose members keep an order of their own: its compact
  // JSON text as written.
  std::function<Result<std::string, CommandFailure>()> text_body;
};

enum class CommandRun { inline_call, worker_pool };
enum class FailureForm { text, object };

struct CommandCall {
  const platform::CommandInvocation& invocation;
  const ManagedStates& states;
};

struct NativeCommand {
  std::string_view name;
  CommandRun run;
  bool counted;
  FailureForm failure;
  std::function<Result<PreparedCommand, CommandFailure>(const CommandCall&)> prepare;
};

using CommandTable = std::span<const NativeCommand>;

// The authoring application's commands and the capture child's.
CommandTable desktop_commands();
CommandTable capture_commands();

// Picks the command by its exact name and starts its frame. False for a name that is not in
// the table: the invocation is left to the shell to refuse.
bool dispatch_command(CommandTable table, const ManagedStates& states, platform::CommandInvocation& invocation);

// ---- argument readers: each names the command and the argument when it fails

// The invalid-arguments failure for `key` of this call, with the reader's reason.
CommandFailure invalid_argument(const CommandCall& call, std::string_view key, std::string_view reason);

Result<std::string, CommandFailure> text_argument(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>, CommandFailure> optional_text_argument(const CommandCall& call, std::string_view key);
Result<Json, CommandFailure> value_argument(const CommandCall& call, std::string_view key);
Result<std::optional<Json>, CommandFailure> optional_value_argument(const CommandCall& call, std::string_view key);
Result<std::optional<std::vector<std::uint8_t>>, CommandFailure> optional_bytes_argument(const CommandCall& call,
                                                                                        std::string_view key);
Result<bool, CommandFailure> bool_argument(const CommandCall& call, std::string_view key);
Result<SharedDesktopState, CommandFailure> desktop_state_argument(const CommandCall& call, std::string_view key);
// The application's dialogs, for the commands that ask the user.
Result<platform::SharedDialogs, CommandFailure> dialogs_argument(const CommandCall& call);

// The dialog's choice as a command result: none on cancel, the dialog's text on failure.
Result<std::optional<std::filesystem::path>, CommandFailure> ask_for_path(platform::Dialogs& dialogs,
                                                                         const platform::FileDialogRequest& request);

// ---- the prepare steps of the commands in the table, one per command

Result<PreparedCommand, CommandFailure> prepare_desktop_status(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_request(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_upload(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_new_project(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_open_project(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_forget_project(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_mcp_config(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_update_status(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_update_check(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_update_download(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_update_install(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_import_zip(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_export_zip(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_save_json(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_record_diagnostic(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_export_diagnostics(const CommandCall& call);

// A new project folder in `parent`: the folder name of `name`, a hyphen and the time now in
// Unix milliseconds.
std::filesystem::path new_project_folder(const std::filesystem::path& parent, std::string_view name);

// Activates a project just created, opened or imported (its folder stays on disk when this
// fails) and answers its world summary.
CommandResult activate_project(DesktopState& state, Result<local_authoring::ProjectSession, CodeMessageError> session);
Result<PreparedCommand, CommandFailure> prepare_desktop_web_sync(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_web_account(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_sync_progress(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_cancel_sync(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_join(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_state(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_command(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_presence(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_leave(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_poses(const CommandCall& call);

// `step` on the open project under the desktop data's lock, as the local API requests run;
// "制作フォルダを開いてください。" when no project is open, a local API error as its text.
CommandResult on_open_project(
    DesktopState& state,
    const std::function<Result<Json, CodeMessageError>(local_authoring::ProjectSession&)>& step);

// The desktop_status reply for the data as it stands (the list reloaded first).
Result<Json, std::string> desktop_status_reply(DesktopData& data);

// The most an upload may carry.
inline constexpr std::size_t upload_payload_limit = 100663296;

}  // namespace vornakel::desktop
