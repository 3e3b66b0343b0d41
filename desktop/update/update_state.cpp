/*
 * Guards the update record shared by the commands and turns it into the JSON sent to the page.
 * Access goes through lock_update_state, whose guard holds the mutex and marks the record broken
 * if it is destroyed by an exception. Readers copy the record into an UpdateStatus under the lock,
 * so serializing needs no lock. The process image read here supplies the path that the installer
 * replaces and restarts.
 */
#include "desktop/update/update_state.hpp"

#include <unistd.h>

#include <array>
#include <exception>

#include "desktop/app_identity.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

void append_member_name(std::string& out, std::string_view name, bool first) {
  if (!first) out.push_back(',');
  support::append_json_string(out, name);
  out.push_back(':');
}

void append_number(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    support::append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// The first `limit` Unicode characters of a text.
std::string first_characters(std::string_view text, std::size_t limit) {
  // pos moves by whole characters, so the cut never splits one: a limit of 2 on "あいう" keeps 6
  // bytes. Decoding stops at the first invalid sequence, and a shorter text is returned whole.
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    if (!support::utf8_decode_next(text, pos)) break;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace

UpdateError new_update_error(std::string_view code, std::string_view message) {
  return UpdateError{std::string(code), std::string(message)};
}

Json write_update_error_json(const UpdateError& error) {
  Json value = Json::object();
  value["code"] = error.code;
  value["message"] = error.message;
  return value;
}

std::string_view update_phase_text(UpdatePhase phase) {
  // Indexed by the enum's numeric value, so the order must match UpdatePhase, and a new phase
  // needs its text at the same position.
  static constexpr std::array<std::string_view, 6> texts = {"idle",        "checking", "available",
                                                            "downloading", "ready",    "installing"};
  return texts[static_cast<std::size_t>(phase)];
}

// More exceptions in flight than the stored count means that the guard is being destroyed by
// unwinding, perhaps with the record half changed. Later locks are then refused. The flag is
// written while lock_ still holds the mutex.
LockedUpdateRecord::~LockedUpdateRecord() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) *broken_ = true;
}

ProcessImage current_process_image(std::span<const std::string> args) {
  ProcessImage image;
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure the image stays empty, without executable or arguments, and an install later
  // reports that the folder is unknown.
  if (error || !executable.is_absolute()) return image;
  // The path is copied into the arguments before it is moved into the image below; it comes first
  // and `args` follow.
  image.arguments.push_back(executable.string());
  image.arguments.insert(image.arguments.end(), args.begin(), args.end());
  image.executable = std::move(executable);
  return image;
}

UpdateError update_state_broken_error() {
  return new_update_error("update_busy", "更新の状態を確認できません。アプリを起動し直してください。");
}

Result<LockedUpdateRecord, UpdateError> lock_update_state(UpdateState& state) {
  std::unique_lock lock(state.mutex_);
  // Read only after the mutex is held, since a guard sets the flag under the same mutex.
  if (state.broken_) return std::unexpected(update_state_broken_error());
  return LockedUpdateRecord(std::move(lock), &state.record_, &state.broken_);
}

UpdateInfo update_info(const AvailableUpdate& update) {
  UpdateInfo info;
  info.version = update.version;
  // Notes are shortened for the status only; the update in the record keeps the full text.
  if (update.notes) info.notes = first_characters(*update.notes, update_notes_limit);
  if (const std::string* date = support::json_string_member(update.manifest, "pub_date")) info.date = *date;
  return info;
}

UpdateStatus status_of(const UpdateRecord& record) {
  UpdateStatus status;
  status.phase = record.phase;
  if (record.update) status.update = update_info(*record.update);
  status.downloaded_bytes = record.downloaded_bytes;
  status.total_bytes = record.total_bytes;
  return status;
}

Result<UpdateStatus, UpdateError> snapshot_update_status(UpdateState& state) {
  auto record = TRY(lock_update_state(state));
  return status_of(*record);
}

// Absent values are treated in two ways: `update` and `total_bytes` are left out, while `notes`
// and `date` inside an update are written as null. An idle record without an update has just
// current_version, supported, phase and downloaded_bytes.
std::string serialize_update_status(const UpdateStatus& status) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  append_member_name(out, "current_version", true);
  support::append_json_string(out, application_version);
  append_member_name(out, "supported", false);
  out += "true";
  append_member_name(out, "phase", false);
  support::append_json_string(out, update_phase_text(status.phase));
  if (status.update) {
    append_member_name(out, "update", false);
    out.push_back('{');
    append_member_name(out, "version", true);
    support::append_json_string(out, status.update->version);
    append_member_name(out, "notes", false);
    append_optional_text(out, status.update->notes);
    append_member_name(out, "date", false);
    append_optional_text(out, status.update->date);
    out.push_back('}');
  }
  append_member_name(out, "downloaded_bytes", false);
  append_number(out, status.downloaded_bytes);
  if (status.total_bytes) {
    append_member_name(out, "total_bytes", false);
    append_number(out, *status.total_bytes);
  }
  out.push_back('}');
  return out;
}

// Unlike the status, an event always has total_bytes, with null for an unknown length:
// {"phase":"downloading","downloaded_bytes":4,"total_bytes":null}.
std::string serialize_update_progress(const UpdateProgress& progress) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  append_member_name(out, "phase", true);
  support::append_json_string(out, update_phase_text(progress.phase));
  append_member_name(out, "downloaded_bytes", false);
  append_number(out, progress.downloaded_bytes);
  append_member_name(out, "total_bytes", false);
  if (progress.total_bytes) {
    append_number(out, *progress.total_bytes);
  } else {
    out += "null";
  }
  out.push_back('}');
  return out;
}

}  // namespace vornakel::desktop
