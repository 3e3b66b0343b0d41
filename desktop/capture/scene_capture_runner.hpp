#pragma once
// One scene picture from a capture child: the request written as a job into a fresh folder,
// this program started again with `--capture-job`, polled until it ends or its time is up,
// and what it left in the folder checked and returned. The folder is gone when it returns.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "local_authoring/mcp/render_request.hpp"
#include "protocol/codec/codec.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

using local_authoring::mcp::CaptureOutput;
using local_authoring::mcp::RenderSceneRequest;

inline constexpr std::uint64_t capture_result_limit = 266'240;
inline constexpr std::uint64_t capture_png_limit = 16'777'216;

// The job file's record: what the child reads back.
struct CaptureJob {
  std::string job_id;
  std::string project_path;
  local_authoring::mcp::RenderSceneRequest request;
};
VORNAKEL_RECORD(CaptureJob, ignore_unknown_keys,
                VORNAKEL_FIELD(job_id),
                VORNAKEL_FIELD(project_path),
                VORNAKEL_FIELD(request))

// Where the child comes from and how long it may take; the program's own file, the system's
// temporary folder and 90 seconds unless a caller says otherwise.
struct CaptureRunnerOptions {
  std::optional<std::filesystem::path> program;
  std::optional<std::filesystem::path> temporary_folder;
  std::chrono::milliseconds deadline{90'000};
};

Result<CaptureOutput, CodeMessageError> run_scene_capture_job(const std::filesystem::path& project,
                                                              const RenderSceneRequest& request,
                                                              const CaptureRunnerOptions& options = {});
// The same, letting go of the request's snapshot (tree and text) once the job file holds it, so
// that no copy of the draft stays in this process while the child draws.
Result<CaptureOutput, CodeMessageError> run_scene_capture_job_releasing_snapshot(
    const std::filesystem::path& project, RenderSceneRequest& request, const CaptureRunnerOptions& options = {});

// The image of a capture: 256 to 2048 pixels each way, a PNG that decodes whole within 2048 ×
// 2048 pixels and 64 MiB, of exactly the requested size.
Result<void, CodeMessageError> validate_capture_png(std::span<const std::uint8_t> png, std::uint64_t width,
                                                    std::uint64_t height);

// The job file's text: compact, every record's members in their declared order. The snapshot
// is written from the request's `snapshot_text` when it has one, else from its tree.
Result<std::string, CodeMessageError> capture_job_text(const std::string& job_id, const std::filesystem::path& project,
                                                       const RenderSceneRequest& request);

// The same text in parts, so that a large snapshot's text is written where it lies rather than
// joined into one: the text before the snapshot, the snapshot's own text (views of the pieces of
// the request's `snapshot_text`, or of `written_snapshot` made from its tree) and the text after.
struct CaptureJobParts {
  std::string head;
  std::string written_snapshot;
  std::vector<std::string_view> snapshot;
  std::string tail;
};
Result<CaptureJobParts, CodeMessageError> capture_job_parts(const std::string& job_id,
                                                            const std::filesystem::path& project,
                                                            const RenderSceneRequest& request);

// "render_failed" with the message.
CodeMessageError render_failed(std::string_view message);

}  // namespace vornakel::desktop
