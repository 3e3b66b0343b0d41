#pragma once
// The diagnostic reports the front end sends and the lines of the diagnostics log: the three
// records and their eight enums, read and written by the protocol's record codec. Every
// record refuses members it does not declare, at any depth.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::diagnostics {

// Unix milliseconds held in 128 bits, as the log's lines may carry them. JSON text gives the
// whole range; a value tree holds at most 64 bits of an integer, so that road stops there.
struct Millis128 {
  __extension__ using Value = unsigned __int128;
  Value value = 0;
};
std::string to_decimal(Millis128::Value value);

}  // namespace vornakel::desktop::diagnostics

namespace vornakel::protocol::codec {

template <>
struct Codec<desktop::diagnostics::Millis128> {
  static ReadResult<void> read(Input& in, desktop::diagnostics::Millis128& out);
  // Above 64 bits a tree can only hold the nearest float; the log's line writer writes digits.
  static Json write(const desktop::diagnostics::Millis128& value);
  static const TypeInfo* type() {
    static const TypeInfo info{FieldKind::u64};
    return &info;
  }
};

}  // namespace vornakel::protocol::codec

namespace vornakel::desktop::diagnostics {

enum class Level { info, error };
VORNAKEL_UNIT_ENUM(Level, "INFO", "ERROR")

enum class Operation {
  app_start, project_status, project_create, project_open, project_forget, zip_import, zip_export, json_save,
  mcp_config, web_account, web_sync, asset_upload, asset, draft_create, draft_save, draft_delete, draft_edit,
  version_save, version_delete, trial_start, trial_end, trial_command, trial_sync, pointer_lock, editor, scene,
  update_status, update_check, update_download, update_install, window, application,
};
VORNAKEL_UNIT_ENUM(Operation, "app_start", "project_status", "project_create", "project_open", "project_forget",
                   "zip_import", "zip_export", "json_save", "mcp_config", "web_account", "web_sync", "asset_upload",
                   "asset", "draft_create", "draft_save", "draft_delete", "draft_edit", "version_save",
                   "version_delete", "trial_start", "trial_end", "trial_command", "trial_sync", "pointer_lock",
                   "editor", "scene", "update_status", "update_check", "update_download", "update_install",
                   "window", "application")

enum class Kind { permission_denied, not_found, invalid_data, conflict, storage_full, unavailable, timeout, unsupported, other };
VORNAKEL_UNIT_ENUM(Kind, "permission_denied", "not_found", "invalid_data", "conflict", "storage_full", "unavailable",
                   "timeout", "unsupported", "other")

enum class Source { thrown, rejection, event, unsupported };
VORNAKEL_UNIT_ENUM(Source, "throw", "rejection", "event", "unsupported")

enum class Exception {
  not_allowed, security, invalid_state, not_supported, wrong_document, in_use_attribute, abort, type, unknown, other,
};
VORNAKEL_UNIT_ENUM(Exception, "NotAllowedError", "SecurityError", "InvalidStateError", "NotSupportedError",
                   "WrongDocumentError", "InUseAttributeError", "AbortError", "TypeError", "UnknownError", "Other")

enum class Reason {
  user_gesture, recent_unlock, exited_before_lock, not_focused, permission_denied, other_lock, disconnected, sandboxed,
  other,
};
VORNAKEL_UNIT_ENUM(Reason, "user_gesture", "recent_unlock", "exited_before_lock", "not_focused", "permission_denied",
                   "other_lock", "disconnected", "sandboxed", "other")

enum class Input { mouse, touch, pen, other };
VORNAKEL_UNIT_ENUM(Input, "mouse", "touch", "pen", "other")

enum class Locked { none, self, other };
VORNAKEL_UNIT_ENUM(Locked, "none", "self", "other")

// The details of a failed pointer lock.
struct LookFailure {
  Source source{};
  std::optional<Exception> exception;
  std::optional<Reason> reason;
  Input input{};
  bool trusted = false;
  bool focused = false;
  bool visible = false;
  bool connected = false;
  std::optional<bool> active;
  Locked locked{};
  std::optional<std::uint64_t> since_unlock_ms;
};
VORNAKEL_RECORD(LookFailure, refuse_unknown_keys,
                VORNAKEL_FIELD(source),
                VORNAKEL_FIELD(exception, optional, write_null_when_absent),
                VORNAKEL_FIELD(reason, optional, write_null_when_absent),
                VORNAKEL_FIELD(input),
                VORNAKEL_FIELD(trusted),
                VORNAKEL_FIELD(focused),
                VORNAKEL_FIELD(visible),
                VORNAKEL_FIELD(connected),
                VORNAKEL_FIELD(active, optional, write_null_when_absent),
                VORNAKEL_FIELD(locked),
                VORNAKEL_FIELD(since_unlock_ms, optional, write_null_when_absent))

// One report, as the front end sends it.
struct Diagnostic {
  Level level{};
  Operation operation{};
  std::optional<Kind> kind;
  std::optional<LookFailure> look;
};
VORNAKEL_RECORD(Diagnostic, refuse_unknown_keys,
                VORNAKEL_FIELD(level),
                VORNAKEL_FIELD(operation),
                VORNAKEL_FIELD(kind, optional),
                VORNAKEL_FIELD(look, optional))

// One line of the diagnostics log: the report with when and where it was recorded.
struct Entry {
  Millis128 timestamp_ms;
  std::string os;
  std::string arch;
  std::string app_version;
  std::optional<std::string> webview_version;
  Diagnostic entry;
};
VORNAKEL_RECORD(Entry, refuse_unknown_keys,
                VORNAKEL_FIELD(timestamp_ms),
                VORNAKEL_FIELD(os),
                VORNAKEL_FIELD(arch),
                VORNAKEL_FIELD(app_version),
                VORNAKEL_FIELD(webview_version, optional, write_null_when_absent),
                VORNAKEL_FIELD(entry))

// A `Diagnostic` from a value tree (the `entry` argument of a command), object or array form.
Result<Diagnostic, std::string> read_diagnostic(const Json& value);
// One log line; white space around the record is allowed, anything else after it is not.
Result<Entry, std::string> parse_diagnostic_log_entry(std::string_view line);
// The line of an entry: compact JSON in declaration order, then a line feed.
std::string diagnostic_log_line(const Entry& entry);

}  // namespace vornakel::desktop::diagnostics
