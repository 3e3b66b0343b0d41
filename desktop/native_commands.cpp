/*
 * Looks up a command by name, runs it and sends its result back. dispatch_command chooses the
 * thread, run_frame prepares the call, takes the activity count where the table asks for it and
 * runs the body, and send_reply turns the result into a resolve or a reject. A call that fails in
 * its prepare step is never counted. The two tables hold the settings that steer this, and their
 * rows must outlive the jobs queued on the pool.
 */
#include "desktop/native_commands.hpp"

#include <exception>

#include "desktop/capture/capture_child.hpp"
#include "platform/worker_pool.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view update_refused_message = "アプリのインストール・更新中です。完了してから起動してください。";

std::string invalid_argument_text(const CommandCall& call, std::string_view key, std::string_view reason) {
  return "コマンド " + call.invocation.name + " の引数 " + std::string(key) + " を読み込めません: " + std::string(reason);
}

// The member named `key`, or null when the payload has none (a payload that is not an
// object has no members). Raw bytes carry no named arguments at all.
Result<const Json*, CommandFailure> member(const CommandCall& call, std::string_view key) {
  const Json* payload = std::get_if<Json>(&call.invocation.payload);
  if (payload == nullptr) return std::unexpected(invalid_argument(call, key, "引数がJSONではありません。"));
  return support::json_member(*payload, key);
}

using TextResult = Result<std::string, CommandFailure>;

// A success is passed on as the text it already is, while a failure is still a value and is
// serialised here. A text failure x therefore arrives as the JSON string "x", an object failure as
// an object with code and message.
void send_reply(const platform::CommandReply& reply, TextResult result) {
  if (result) {
    reply.resolve(std::move(*result));
  } else {
    reply.reject(support::to_compact_json(result.error().value));
  }
}

// The only place here that looks at the failure form. The refusals in run_frame are plain text
// whatever the form, which fits because each counted command in both tables uses the text form.
CommandFailure abnormal_end(const NativeCommand& command) {
  const std::string message = "コマンド " + std::string(command.name) + " の処理が異常終了しました。";
  return command.failure == FailureForm::object ? object_failure("command_failed", message) : text_failure(message);
}

// Steps 1 to 8 of a frame, on the thread that runs it.
TextResult run_frame(const NativeCommand& command, const ManagedStates& states,
                     const platform::CommandInvocation& invocation) {
  const CommandCall call{invocation, states};
  // Comes before the counting, so a bad argument is reported as such even when the activity lock
  // would refuse the command.
  PreparedCommand prepared = TRY(command.prepare(call));
  std::optional<CommandActivity> activity;
  if (command.counted) {
    const SharedActivityLock* lock = states.desktop ? &states.desktop->activity() : nullptr;
    // No desktop state, an empty lock and a count that cannot be started all give the same
    // refusal.
    if (lock == nullptr || !*lock) return std::unexpected(text_failure(update_refused_message));
    auto begun = begin_command_activity(*lock);
    if (!begun) return std::unexpected(text_failure(update_refused_message));
    activity.emplace(std::move(*begun));
  }
  // Runs while the command is counted and before its body. desktop_mcp_config depends on this
  // order: the step fills in the executable path that its body reads.
  if (prepared.after_counting) TRY(prepared.after_counting());
  // The body has a lambda of its own so that a TRY in it, or an exception, ends only the lambda.
  // The end_command_activity call below is then still reached.
  TextResult result = [&]() -> TextResult {
    try {
      // A text body takes precedence, and its text goes out as it is; the other kind returns a
      // value that is serialised first.
      if (prepared.text_body) return prepared.text_body();
      return support::to_compact_json(TRY(prepared.body()));
    } catch (...) {
      return std::unexpected(abnormal_end(command));
    }
  }();
  // The count ends before run_frame returns, and so before the reply is sent: a caller that has
  // its answer no longer finds this command counted.
  if (activity) end_command_activity(std::move(*activity));
  return result;
}

}  // namespace

CommandFailure text_failure(std::string_view message) { return CommandFailure{Json(std::string(message))}; }

CommandFailure invalid_argument(const CommandCall& call, std::string_view key, std::string_view reason) {
  return text_failure(invalid_argument_text(call, key, reason));
}

CommandFailure object_failure(std::string_view code, std::string_view message) {
  Json value = Json::object();
  value["code"] = std::string(code);
  value["message"] = std::string(message);
  return CommandFailure{std::move(value)};
}

Result<std::string, CommandFailure> text_argument(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(member(call, key));
  // A missing argument and one of the wrong type get different messages.
  if (value == nullptr) return std::unexpected(invalid_argument(call, key, "指定がありません。"));
  const std::string* text = support::json_string(*value);
  if (text == nullptr) return std::unexpected(invalid_argument(call, key, "文字列を指定してください。"));
  return *text;
}

Result<std::optional<std::string>, CommandFailure> optional_text_argument(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(member(call, key));
  // An explicit null means the same as a missing argument. A value of another type is still an
  // error and is not quietly ignored.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  const std::string* text = support::json_string(*value);
  if (text == nullptr) return std::unexpected(invalid_argument(call, key, "文字列を指定してください。"));
  return std::optional<std::string>(*text);
}

Result<Json, CommandFailure> value_argument(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(member(call, key));
  // Only absence is refused. A null is passed on, and the reader of the value decides whether it
  // will do.
  if (value == nullptr) return std::unexpected(invalid_argument(call, key, "指定がありません。"));
  return *value;
}

Result<std::optional<Json>, CommandFailure> optional_value_argument(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(member(call, key));
  if (value == nullptr || value->is_null()) return std::optional<Json>();
  return std::optional<Json>(*value);
}

Result<std::optional<std::vector<std::uint8_t>>, CommandFailure> optional_bytes_argument(const CommandCall& call,
                                                                                        std::string_view key) {
  const Json* value = TRY(member(call, key));
  // Missing or null gives no vector, while an empty array gives an empty one, so a caller can tell
  // "not given" from "no bytes".
  if (value == nullptr || value->is_null()) return std::optional<std::vector<std::uint8_t>>();
  if (!value->is_array()) return std::unexpected(invalid_argument(call, key, "0から255までの整数の配列を指定してください。"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const Json& element : *value) {
    const auto byte = support::json_u64(element);
    // The range is tested before the narrowing cast, which would turn 256 into 0. One bad element
    // refuses the whole argument: [0, 255] gives two bytes, [0, 256] none.
    if (!byte || *byte > 255) return std::unexpected(invalid_argument(call, key, "0から255までの整数の配列を指定してください。"));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

Result<bool, CommandFailure> bool_argument(const CommandCall& call, std::string_view key) {
  const Json* value = TRY(member(call, key));
  if (value == nullptr) return std::unexpected(invalid_argument(call, key, "指定がありません。"));
  const auto flag = support::json_bool(*value);
  // Tests whether there is a value, not what it is; false passes and is returned as false.
  if (!flag) return std::unexpected(invalid_argument(call, key, "真偽値を指定してください。"));
  return *flag;
}

Result<SharedDesktopState, CommandFailure> desktop_state_argument(const CommandCall& call, std::string_view key) {
  // Fails for a state that was not supplied, whatever the payload holds. The key only serves the
  // message.
  if (!call.states.desktop) {
    return std::unexpected(
        text_failure("コマンド " + call.invocation.name + " の " + std::string(key) + " に使う状態が管理されていません。"));
  }
  return call.states.desktop;
}

Result<platform::SharedDialogs, CommandFailure> dialogs_argument(const CommandCall& call) {
  if (!call.states.dialogs) {
    return std::unexpected(text_failure("コマンド " + call.invocation.name + " で使うダイアログが管理されていません。"));
  }
  return call.states.dialogs;
}

Result<std::optional<std::filesystem::path>, CommandFailure> ask_for_path(platform::Dialogs& dialogs,
                                                                         const platform::FileDialogRequest& request) {
  auto chosen = dialogs.choose(request);
  // Only an error from the dialog becomes a failure. A result without a path is passed on as a
  // success holding none.
  if (!chosen) return std::unexpected(text_failure(chosen.error()));
  return std::move(*chosen);
}

// False means the name is not in the table and no reply was sent. True means the command was taken
// on, not that it succeeded; its outcome goes through the reply.
bool dispatch_command(CommandTable table, const ManagedStates& states, platform::CommandInvocation& invocation) {
  const NativeCommand* command = nullptr;
  for (const auto& row : table) {
    if (row.name == invocation.name) {
      command = &row;
      break;
    }
  }
  if (command == nullptr) return false;
  if (command->run == CommandRun::inline_call) {
    // Runs on the calling thread, so the reply has been sent by the time this returns and a slow
    // body would hold the caller up.
    send_reply(invocation.reply, run_frame(*command, states, invocation));
    return true;
  }
  // The job keeps its own copy of the states and takes over the invocation, so the caller must not
  // use the invocation afterwards. The row is held only by pointer.
  platform::WorkerPool::shared().submit([command, states, invocation = std::move(invocation)] {
    send_reply(invocation.reply, run_frame(*command, states, invocation));
  });
  return true;
}

CommandTable desktop_commands() {
  using enum CommandRun;
  using enum FailureForm;
  // Static, since queued jobs point into the rows. After the name, a row gives the thread, whether
  // the command is counted, its failure form and its prepare function. A command with false in the
  // third place skips the activity lock, so it never gets the update refusal;
  // desktop_update_status is one.
  static const std::vector<NativeCommand> table = {
      {"desktop_status", worker_pool, true, text, prepare_desktop_status},
      {"desktop_request", worker_pool, true, text, prepare_desktop_request},
      {"desktop_upload", worker_pool, true, text, prepare_desktop_upload},
      {"desktop_new_project", worker_pool, true, text, prepare_desktop_new_project},
      {"desktop_open_project", worker_pool, true, text, prepare_desktop_open_project},
      {"desktop_forget_project", worker_pool, true, text, prepare_desktop_forget_project},
      {"desktop_import_zip", worker_pool, true, text, prepare_desktop_import_zip},
      {"desktop_export_zip", worker_pool, true, text, prepare_desktop_export_zip},
      {"desktop_save_json", worker_pool, true, text, prepare_desktop_save_json},
      {"desktop_update_status", inline_call, false, object, prepare_desktop_update_status},
      {"desktop_update_check", worker_pool, false, object, prepare_desktop_update_check},
      {"desktop_update_download", worker_pool, false, object, prepare_desktop_update_download},
      {"desktop_update_install", worker_pool, false, object, prepare_desktop_update_install},
      {"desktop_record_diagnostic", worker_pool, false, text, prepare_desktop_record_diagnostic},
      {"desktop_export_diagnostics", worker_pool, true, text, prepare_desktop_export_diagnostics},
      {"desktop_mcp_config", worker_pool, true, text, prepare_desktop_mcp_config},
      {"desktop_web_account", worker_pool, true, text, prepare_desktop_web_account},
      {"desktop_web_sync", worker_pool, true, text, prepare_desktop_web_sync},
      {"desktop_sync_progress", inline_call, false, text, prepare_desktop_sync_progress},
      {"desktop_cancel_sync", inline_call, false, text, prepare_desktop_cancel_sync},
      {"desktop_preview_guest_join", worker_pool, true, text, prepare_desktop_preview_guest_join},
      {"desktop_preview_guest_state", worker_pool, true, text, prepare_desktop_preview_guest_state},
      {"desktop_preview_guest_command", worker_pool, true, text, prepare_desktop_preview_guest_command},
      {"desktop_preview_guest_presence", worker_pool, true, text, prepare_desktop_preview_guest_presence},
      {"desktop_preview_guest_leave", worker_pool, true, text, prepare_desktop_preview_guest_leave},
      {"desktop_preview_poses", worker_pool, true, text, prepare_desktop_preview_poses},
  };
  return table;
}

CommandTable capture_commands() {
  using enum CommandRun;
  using enum FailureForm;
  // A much narrower set: dispatching desktop_mcp_config with this table returns false.
  // desktop_request has the same settings and prepare function as in the table above.
  static const std::vector<NativeCommand> table = {
      {"desktop_request", worker_pool, true, text, prepare_desktop_request},
      {"desktop_capture_request", inline_call, false, text, prepare_desktop_capture_request},
      {"desktop_capture_complete", inline_call, false, text, prepare_desktop_capture_complete},
  };
  return table;
}

}  // namespace vornakel::desktop
