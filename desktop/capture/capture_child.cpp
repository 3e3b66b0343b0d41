/*
 * Runs one picture job in a process of its own: the job file is loaded and checked, a window opens
 * on the capture page, and that page fetches the job with one command and hands back an image or
 * an error with another. The outcome is written beside the job file as result.json, with scene.png
 * when the image was accepted. CaptureState ties start-up and both commands together and lets one
 * completion through. The process ends shortly after that completion, or with code 1 when the time
 * limit runs out first.
 */
#include "desktop/capture/capture_child.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/capture/scene_capture_runner.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/frontend_files.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "platform/webview_app.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;
using local_authoring::StagedFile;

constexpr std::uint64_t job_file_limit = 33'554'432;
// Base64 writes 3 bytes as 4 characters, so a 16 MiB image (16,777,216 bytes) takes 22,369,624
// characters and just fits.
constexpr std::size_t base64_limit = 22'369'625;
constexpr std::size_t metadata_limit = 262'144;

StartupError startup_error(std::string text) { return StartupError{std::move(text), 1}; }

// Ends the process after `delay`, from a thread of its own that nobody joins. The results are
// on disk by then, so nothing is left to flush but standard error.
void exit_after(std::chrono::milliseconds delay, int code) {
  // _exit works while the main thread is still inside the window loop, but it skips destructors
  // and exit handlers, so nothing may depend on them for clean-up.
  std::thread([delay, code] {
    std::this_thread::sleep_for(delay);
    std::fflush(stderr);
    ::_exit(code);
  }).detach();
}

// Both ends are allowed: 256 and 2048 pass, 255 and 2049 don't.
bool size_in_range(std::uint64_t pixels) { return pixels >= 256 && pixels <= 2048; }

// A new temporary file beside the results holding all of `bytes`, flushed to disk.
Result<StagedFile, CodeMessageError> stage_bytes(const fs::path& folder, std::string_view name, std::string_view bytes) {
  // Staging in the destination folder keeps the later move to the final name within one file
  // system.
  auto temp = support::create_temp_file(folder);
  if (!temp) return std::unexpected(local_authoring::api_error_from_io(temp.error()));
  StagedFile staged(std::move(temp->fd), temp->path, folder / name);
  if (auto written = support::write_all(staged.fd(), bytes); !written)
    return std::unexpected(local_authoring::api_error_from_io(written.error()));
  // Flushed before the file gets its final name, so that a crash doesn't leave a result whose
  // content never reached the disk.
  if (auto flushed = support::fsync_fd(staged.fd()); !flushed)
    return std::unexpected(local_authoring::api_error_from_io(flushed.error()));
  return staged;
}

struct CheckedCapture {
  Json metadata;
  std::optional<StagedFile> png;
};

CodeMessageError capture_refusal(std::string_view message) { return render_failed(message); }

// The front end's answer checked; the image staged as the future scene.png.
Result<CheckedCapture, CodeMessageError> check_capture_result(const std::optional<std::string>& error,
                                                              const std::optional<std::string>& png_base64,
                                                              const std::optional<Json>& metadata,
                                                              const CaptureState& state) {
  // A reported error wins over any image sent with it. The cut counts Unicode scalars, not bytes,
  // so it can't split a character.
  if (error) return std::unexpected(capture_refusal(support::utf8_first_scalars(*error, 1500)));
  if (!png_base64) return std::unexpected(capture_refusal("画像がありません。"));
  // Checked on the encoded text, before any memory is spent on decoding it.
  if (png_base64->size() > base64_limit) return std::unexpected(capture_refusal("画像が大きすぎます。"));
  const auto png = support::base64_decode_strict(*png_base64);
  if (!png) return std::unexpected(capture_refusal("画像の内容が不正です。"));
  const auto& request = state.job.request;
  TRY(validate_capture_png(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), request.width,
                           request.height));
  // Metadata that was left out becomes an empty object; metadata that is present but an array,
  // text or null is refused.
  Json stored = metadata ? *metadata : Json::object();
  if (!stored.is_object()) return std::unexpected(capture_refusal("画像確認の情報が不正です。"));
  if (support::to_compact_json(stored).size() > metadata_limit) return std::unexpected(capture_refusal("画像確認の情報が不正です。"));
  // Written after the page's own metadata so that the job's values win: if the page sends width
  // 9999 for a job of width 800, 800 is stored.
  stored["draft_id"] = request.draft_id;
  stored["draft_revision"] = request.draft_revision;
  stored["width"] = request.width;
  stored["height"] = request.height;
  stored["mime_type"] = "image/png";
  // Staging comes last, so a refused capture creates no temporary image.
  return CheckedCapture{std::move(stored), TRY(stage_bytes(state.folder, "scene.png", *png))};
}

const Json* snapshot_member(const Json& snapshot, std::string_view name) {
  return snapshot.is_object() ? support::json_member(snapshot, name) : nullptr;
}

}  // namespace

// Every key is present in the reply; a part the job doesn't have is sent as null, not left out.
Json capture_request_reply(const CaptureJob& job) {
  const auto& request = job.request;
  const Json* document = snapshot_member(request.snapshot, "document");
  const Json* assets = snapshot_member(request.snapshot, "assets");
  Json reply = Json::object();
  reply["job_id"] = job.job_id;
  reply["document"] = document != nullptr ? *document : Json();
  reply["assets"] = assets != nullptr ? *assets : Json();
  reply["scene_id"] = request.scene_id ? Json(*request.scene_id) : Json();
  reply["camera"] = request.camera ? local_authoring::mcp::camera_to_json(*request.camera) : Json();
  reply["arrangement"] = request.arrangement ? protocol::codec::write_value(*request.arrangement) : Json();
  reply["width"] = request.width;
  reply["height"] = request.height;
  reply["draft_revision"] = request.draft_revision;
  return reply;
}

Result<void, std::string> complete_capture(CaptureState& state, const std::optional<std::string>& error,
                                           const std::optional<std::string>& png_base64,
                                           const std::optional<Json>& metadata) {
  // Held to the end of the function: a second completion arriving meanwhile waits, then finds
  // completed set and is turned away.
  std::unique_lock lock(state.completion);
  if (state.completed) return std::unexpected(std::string("画像確認は完了しています。"));
  // A refusal doesn't return from here. It is recorded as "ok": false with its message and
  // completes the job just as an accepted image does.
  auto checked = check_capture_result(error, png_base64, metadata, state);
  Json result = Json::object();
  result["ok"] = checked.has_value();
  if (checked) {
    result["metadata"] = checked->metadata;
  } else {
    result["error"] = checked.error().message;
  }
  struct stat existing {};
  // lstat doesn't follow links, so even a dangling link named result.json counts as an existing
  // result.
  if (::lstat((state.folder / "result.json").c_str(), &existing) == 0) {
    return std::unexpected(std::string("画像確認の結果を保存できません。"));
  }
  // Both files are fully staged before either gets its final name, so a full disk shows up while
  // there is nothing to take back.
  auto staged_result = stage_bytes(state.folder, "result.json", support::to_compact_json(result));
  if (!staged_result) return std::unexpected(std::string("結果を保存できません。"));
  // The picture goes first and result.json last, so whoever finds a result with "ok": true finds
  // its picture too.
  if (checked && checked->png) {
    if (!checked->png->persist_new()) return std::unexpected(std::string("結果を保存できません。"));
  }
  if (!staged_result->persist_new()) {
    // Without its result the picture is no answer: take it back so a retry starts clean.
    if (checked && checked->png) (void)support::remove_file(state.folder / "scene.png");
    return std::unexpected(std::string("画像確認の結果を保存できません。"));
  }
  // Set once the files are in place; the failures above leave it false, and the page may then try
  // again. The callback runs with the lock still held, so it has to return quickly.
  state.completed = true;
  if (state.on_completed) state.on_completed();
  return {};
}

Result<LoadedCaptureJob, StartupError> load_capture_job(const fs::path& job_file) {
  constexpr std::string_view bad_input = "画像確認の入力が不正です。";
  if (!job_file.is_absolute()) return std::unexpected(startup_error(std::string(bad_input)));
  std::error_code error;
  const auto size = fs::file_size(job_file, error);
  if (error) return std::unexpected(startup_error(support::OsError::from_errno(error.value()).message));
  if (size > job_file_limit) return std::unexpected(startup_error(std::string(bad_input)));
  // Links are resolved here, so the no-follow read below gets the real path and the results land
  // beside the real file, not beside a link to it.
  const fs::path canonical = fs::canonical(job_file, error);
  if (error) return std::unexpected(startup_error(support::OsError::from_errno(error.value()).message));
  auto text = support::read_file_no_follow(canonical);
  if (!text) return std::unexpected(startup_error(text.error().message));
  auto job = protocol::codec::read_text<CaptureJob>(*text);
  if (!job) return std::unexpected(startup_error(job.error().to_string()));
  auto project = local_authoring::open_project_session(job->project_path);
  if (!project) return std::unexpected(startup_error(project.error().message));
  const auto& request = job->request;
  const Json* revision = snapshot_member(request.snapshot, "draft_revision");
  // A revision that is missing or not an integer ends as nullopt, which equals no number, so the
  // comparison below refuses it just like a snapshot at 7 for a request at 8.
  const auto snapshot_revision =
      revision != nullptr && revision->is_number_integer() ? support::json_u64(*revision) : std::nullopt;
  if (!size_in_range(request.width) || !size_in_range(request.height) || snapshot_revision != request.draft_revision) {
    return std::unexpected(startup_error("画像確認のサイズまたは下書きが一致しません。"));
  }
  if (!canonical.has_parent_path()) return std::unexpected(startup_error("画像確認の保存先がありません。"));
  auto state = std::make_shared<CaptureState>();
  // request refers into the job being moved, so it must not be used after this.
  state->job = std::move(*job);
  state->folder = canonical.parent_path();
  return LoadedCaptureJob{std::move(state), std::move(*project)};
}

Result<void, StartupError> run_capture_child(const fs::path& job_file, SharedActivityLock activity) {
  LoadedCaptureJob loaded = TRY(load_capture_job(job_file));
  // Set before the window exists, so the page can't complete the job without it. It also runs for
  // a refused capture, so code 0 means that a result was written, not that there is a picture.
  loaded.state->on_completed = [] { exit_after(std::chrono::milliseconds(100), 0); };
  DesktopData data;
  data.open_project = std::move(loaded.project);
  auto desktop = std::make_shared<DesktopState>(std::move(data), std::move(activity));
  auto context = std::make_shared<const ShellContext>(build_shell_context_on_own_thread(embedded_frontend_files()));
  const ManagedStates states{.desktop = desktop, .capture = loaded.state};
  auto shell = platform::WebviewApp::create(webview_app_options(context, states, capture_commands()));
  if (!shell) return std::unexpected(startup_error(shell.error()));

  const auto& request = loaded.state->job.request;
  platform::WindowSpec spec;
  spec.label = std::string(capture_window_label);
  spec.title = "ヴォルナケル — 画像確認";
  spec.url = std::string(app_origin) + "/capture.html?capture=" + loaded.state->job.job_id;
  spec.width = static_cast<double>(request.width);
  spec.height = static_cast<double>(request.height);
  spec.resizable = false;
  spec.focus = false;
  if (auto opened = (*shell)->open_window(spec); !opened) return std::unexpected(startup_error(opened.error()));
  // Started before run, which occupies this thread. A job completed after 10 seconds ends the
  // process at about 10.1 seconds with code 0, before this timer fires.
  exit_after(std::chrono::seconds(75), 1);
  (*shell)->run();
  return {};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_capture_request(const CommandCall& call) {
  if (call.invocation.window_label != capture_window_label || !call.states.capture) {
    return std::unexpected(text_failure("画像確認用のウィンドウではありません。"));
  }
  // The returned command keeps its own shared pointer, so it doesn't depend on the call object
  // still existing when it runs.
  auto state = call.states.capture;
  return PreparedCommand{[state]() -> CommandResult { return capture_request_reply(state->job); }, {}};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_capture_complete(const CommandCall& call) {
  const std::string job_id = TRY(text_argument(call, "jobId"));
  auto png = TRY(optional_text_argument(call, "pngBase64"));
  auto metadata = TRY(optional_value_argument(call, "metadata"));
  auto error = TRY(optional_text_argument(call, "error"));
  auto state = call.states.capture;
  // The null test must stand before the job id comparison, which reads through state.
  if (call.invocation.window_label != capture_window_label || !state || job_id != state->job.job_id) {
    return std::unexpected(text_failure("画像確認の対象が一致しません。"));
  }
  return PreparedCommand{[state, png = std::move(png), metadata = std::move(metadata),
                          error = std::move(error)]() -> CommandResult {
                           auto stored = complete_capture(*state, error, png, metadata);
                           // The page sees a failure when the outcome couldn't be stored or the
                           // job was already complete; an image refused by the checks still
                           // returns null as a success.
                           if (!stored) return std::unexpected(text_failure(stored.error()));
                           return Json();
                         },
                         {}};
}

}  // namespace vornakel::desktop
