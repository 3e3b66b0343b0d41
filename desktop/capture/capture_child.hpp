#pragma once
// The capture child: this program started with `--capture-job` and a job file. It opens the
// job's project, shows the capture page in a window of the requested size, hands the page its
// job, takes back the picture and leaves `scene.png` and `result.json` beside the job file.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "desktop/activity_lock.hpp"
#include "desktop/command_line.hpp"
#include "desktop/capture/scene_capture_runner.hpp"
#include "desktop/native_commands.hpp"
#include "local_authoring/mcp/render_request.hpp"
#include "protocol/codec/codec.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

struct CaptureState {
  CaptureJob job;
  std::filesystem::path folder;  // where the results go: the job file's folder
  std::mutex completion;
  bool completed = false;
  // Run once the results are stored: the child ends its application shortly after.
  std::function<void()> on_completed;
};

// Reads and checks the job, opens its project and runs the capture window until the process
// ends; an error is returned before any window exists.
Result<void, StartupError> run_capture_child(const std::filesystem::path& job_file, SharedActivityLock activity);

// Reads the job file and checks it against the opened project's rules: the state to run with
// (not completed) and the opened project, or the error text.
struct LoadedCaptureJob {
  std::shared_ptr<CaptureState> state;
  local_authoring::ProjectSession project;
};
Result<LoadedCaptureJob, StartupError> load_capture_job(const std::filesystem::path& job_file);

// The reply of desktop_capture_request: what the capture page draws.
Json capture_request_reply(const CaptureJob& job);

// Stores the front end's answer once: result.json last, both through temporary files, so a
// failed store leaves nothing and can be tried again. The failure is the front end's text.
Result<void, std::string> complete_capture(CaptureState& state, const std::optional<std::string>& error,
                                           const std::optional<std::string>& png_base64,
                                           const std::optional<Json>& metadata);

Result<PreparedCommand, CommandFailure> prepare_desktop_capture_request(const CommandCall& call);
Result<PreparedCommand, CommandFailure> prepare_desktop_capture_complete(const CommandCall& call);

}  // namespace vornakel::desktop
