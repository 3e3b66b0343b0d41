#pragma once
// The main application's update record (phase, the update the last check found, the verified
// package, byte counts) behind one mutex, and the three records the update commands send to
// the front end: the status reply, the progress event of a download and the update error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/client/http_transport.hpp"
#include "desktop/activity_lock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// The update commands fail with the activity lock's error value: {code, message}.
using UpdateError = ActivityError;
UpdateError new_update_error(std::string_view code, std::string_view message);
Json write_update_error_json(const UpdateError& error);

enum class UpdatePhase : std::uint8_t { idle, checking, available, downloading, ready, installing };
std::string_view update_phase_text(UpdatePhase phase);

// An update as the release manifest describes it.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  Json manifest;  // the whole manifest as read
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

using UpdatePackage = std::shared_ptr<const std::string>;

struct UpdateRecord {
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<AvailableUpdate> update;
  UpdatePackage package;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

class UpdateState;

// The held record. A holder that leaves by an exception marks the record broken: every later
// update command is refused until the application restarts.
class LockedUpdateRecord {
 public:
  LockedUpdateRecord(LockedUpdateRecord&&) noexcept = default;
  ~LockedUpdateRecord();
  UpdateRecord& operator*() const { return *record_; }
  UpdateRecord* operator->() const { return record_; }

 private:
  friend Result<LockedUpdateRecord, UpdateError> lock_update_state(UpdateState& state);
  LockedUpdateRecord(std::unique_lock<std::mutex> lock, UpdateRecord* record, bool* broken)
      : lock_(std::move(lock)), record_(record), broken_(broken), exceptions_(std::uncaught_exceptions()) {}
  std::unique_lock<std::mutex> lock_;
  UpdateRecord* record_;
  bool* broken_;
  int exceptions_;
};

// Where the program runs from and how it was started, as the process saw it at start: the
// installation replaces that file and starts it again with the same arguments.
struct ProcessImage {
  std::optional<std::filesystem::path> executable;
  std::vector<std::string> arguments;  // argv[0] included
};
// This process's executable, with `args` (the command line after the program's name).
ProcessImage current_process_image(std::span<const std::string> args);

// What the program hands to the self-update facility.
struct UpdaterSettings {
  std::string manifest_url;
  std::string public_key;  // minisign public key (its Base64 line)
  std::shared_ptr<const authoring::TrustedRoots> roots;  // beside the system's store
  std::chrono::seconds check_timeout{90};
  std::chrono::seconds download_timeout{1800};
};

class UpdateState {
 public:
  UpdateState(SharedActivityLock activity, ProcessImage image, UpdaterSettings settings)
      : activity_(std::move(activity)), image_(std::move(image)), settings_(std::move(settings)) {}
  const SharedActivityLock& activity() const { return activity_; }
  const ProcessImage& image() const { return image_; }
  const UpdaterSettings& settings() const { return settings_; }

 private:
  friend Result<LockedUpdateRecord, UpdateError> lock_update_state(UpdateState& state);
  std::mutex mutex_;
  bool broken_ = false;
  UpdateRecord record_;
  SharedActivityLock activity_;
  ProcessImage image_;
  UpdaterSettings settings_;
};
using SharedUpdateState = std::shared_ptr<UpdateState>;

UpdateError update_state_broken_error();
Result<LockedUpdateRecord, UpdateError> lock_update_state(UpdateState& state);

struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

struct UpdateStatus {
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<UpdateInfo> update;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

struct UpdateProgress {
  UpdatePhase phase = UpdatePhase::downloading;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

// Release notes are shown up to this many characters.
inline constexpr std::size_t update_notes_limit = 20000;

UpdateInfo update_info(const AvailableUpdate& update);
UpdateStatus status_of(const UpdateRecord& record);
Result<UpdateStatus, UpdateError> snapshot_update_status(UpdateState& state);

std::string serialize_update_status(const UpdateStatus& status);
std::string serialize_update_progress(const UpdateProgress& progress);

}  // namespace vornakel::desktop
