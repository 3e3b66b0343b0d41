#pragma once
// The four update commands of the main window: status, check, download (with progress events
// on the front end's channel) and install (which restarts the program in place).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop_state.hpp"
#include "desktop/update/update_state.hpp"
#include "desktop/update/updater.hpp"

namespace vornakel::desktop {

Result<UpdateStatus, UpdateError> desktop_update_status(std::string_view window_label, UpdateState& state);
Result<UpdateStatus, UpdateError> desktop_update_check(std::string_view window_label, UpdateState& state);

// Delivers one serialized UpdateProgress; false when it could not be sent (which is ignored).
using ProgressChannel = std::function<bool(const std::string& json_text)>;

// At most one "downloading" event per interval, the first one at once.
class ProgressThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds interval{100};
  explicit ProgressThrottle(TimePoint start) : last_(start - std::chrono::seconds(1)) {}
  // Whether an event is due at `now`; when it is, `now` becomes the time of the last event.
  bool due(TimePoint now);

 private:
  TimePoint last_;
};

Result<UpdateStatus, UpdateError> desktop_update_download(std::string_view window_label, UpdateState& state,
                                                          const ProgressChannel& on_event);

// Ends this process and runs the program again; returns only when that failed.
using Restarter = std::function<support::OsError(const ProcessImage&)>;

// Succeeds only when the restart returned without ending the process (never in the program).
Result<void, UpdateError> desktop_update_install(std::string_view window_label, UpdateState& state,
                                                 DesktopState& desktop, std::string_view expected_version,
                                                 bool safe_to_restart, const Restarter& restart);
Result<void, UpdateError> install_downloaded_update(UpdateState& state, DesktopState& desktop,
                                                    const AvailableUpdate& update, const UpdatePackage& package,
                                                    const Restarter& restart);

// Whether `project` is `folder` or lies below it, compared component by component after
// lower-casing both.
bool path_inside_folder(const std::filesystem::path& project, const std::filesystem::path& folder);

}  // namespace vornakel::desktop
