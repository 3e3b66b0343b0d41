/*
 * Turns a render request into a PNG and metadata by running this program again as a child process.
 * run_job makes a private folder, writes job.json, starts a display if there is none, spawns the
 * child and polls it. read_capture_results then treats what the child left as unchecked input,
 * testing sizes, exit code and image before returning it. The folder and the display are scoped
 * objects, so early returns through TRY clean them up as well. Both public entry points share
 * run_job and differ only in whether the request's snapshot is released.
 */
#include "desktop/capture/scene_capture_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

#include "asset_validation/image/image_check.hpp"
#include "authoring/config/declared_order_text.hpp"
#include "desktop/capture/private_display.hpp"
#include "local_authoring/core/api_error.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;
using local_authoring::api_error_from_io;

constexpr std::string_view name_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

CodeMessageError io_error_from_errno(int err) { return api_error_from_io(support::OsError::from_errno(err)); }

// The job folder and everything in it goes when the call returns, whatever happened.
class JobFolder {
 public:
  explicit JobFolder(fs::path path) : path_(std::move(path)) {}
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  ~JobFolder() {
    // The error-code form keeps a failed removal from throwing out of the destructor; what could
    // not be removed stays on disk.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<fs::path, CodeMessageError> create_job_folder(const CaptureRunnerOptions& options) {
  std::error_code error;
  const fs::path base = options.temporary_folder ? *options.temporary_folder : fs::temp_directory_path(error);
  // With a folder given in the options, the error code is never set and this check passes.
  if (error) return std::unexpected(io_error_from_errno(error.value()));
  auto& random = support::OsRandomSource::instance();
  for (int attempt = 0; attempt < 65'536; ++attempt) {
    std::array<std::uint8_t, 6> bytes{};
    random.fill(bytes);
    std::string name = "vornakel-scene-";
    // There are 62 characters, so byte 61 gives '9' and byte 62 wraps round to 'A'.
    for (const std::uint8_t byte : bytes) name += name_characters[byte % name_characters.size()];
    const fs::path folder = base / name;
    // mkdir both tests and claims the name in one step, so two runs cannot end up with the same
    // folder. Mode 0700 keeps other users out of the job and its results.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    // Only a name already taken is worth another draw; a missing base or a refused permission
    // would fail the same way each time.
    if (errno != EEXIST) return std::unexpected(io_error_from_errno(errno));
  }
  return std::unexpected(io_error_from_errno(EEXIST));
}

std::string new_job_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Process id and clock together tell jobs apart, as in "capture-4321-1700000000000000000". A
  // clock set before 1970 gives 0 rather than a second minus sign.
  return "capture-" + std::to_string(::getpid()) + "-" + std::to_string(nanos < 0 ? 0 : nanos);
}

Result<fs::path, CodeMessageError> own_program(const CaptureRunnerOptions& options) {
  if (options.program) return *options.program;
  std::error_code error;
  // The link names the running executable itself, so the child does not depend on PATH or on how
  // this process was called.
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(io_error_from_errno(error.value()));
  return program;
}

// Standard input and output on the null device, standard error into the log, nothing else
// inherited; the environment given, the working folder as it is.
Result<pid_t, CodeMessageError> start_child(const fs::path& program, const fs::path& job_file, const fs::path& log,
                                            const std::vector<std::string>& environment) {
  // O_CLOEXEC closes this descriptor in the child, while the copy that adddup2 places on standard
  // error stays open across the exec. O_NOFOLLOW refuses a symbolic link at the log's name.
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log_fd < 0) return std::unexpected(io_error_from_errno(errno));
  const support::FileDescriptor log_owner(log_fd);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::unexpected(render_failed("描画処理を起動できませんでした。制作ツールの配置を確認してください。"));
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  // argv holds bare pointers, so these strings must live until posix_spawn has returned. The casts
  // only satisfy its signature; it does not change the text.
  const std::string program_text = program.native();
  const std::string job_text = job_file.native();
  std::array<char*, 4> argv{const_cast<char*>(program_text.c_str()), const_cast<char*>("--capture-job"),
                            const_cast<char*>(job_text.c_str()), nullptr};
  std::vector<char*> envp;
  // Points into the caller's strings without copying them; the closing null marks the end of the
  // list.
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, so errno is not consulted here.
  if (spawned != 0) return std::unexpected(render_failed("描画処理を起動できませんでした。制作ツールの配置を確認してください。"));
  return pid;
}

// The child's exit code (128 + signal when a signal ended it), or the timeout's error.
Result<int, CodeMessageError> wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno != EINTR) return std::unexpected(io_error_from_errno(errno));
    // A child ended by SIGKILL, signal 9, gives 137; a normal exit gives its own code from 0 to
    // 255.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Tested after waitpid, so a child that has already ended is still accepted when the deadline
    // passes during the last sleep.
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)::kill(pid, SIGKILL);
      // Reaps the killed child before returning, so it can no longer write into the folder the
      // caller is about to remove.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(
          render_failed("画像確認が90秒以内に完了しませんでした。素材の読み込みと描画環境を確認してください。"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// The size of a regular file, none when there is no regular file of that name.
Result<std::optional<std::uint64_t>, CodeMessageError> regular_file_size(const fs::path& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link is judged as itself and reported like a
  // missing file.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::uint64_t>();
    return std::unexpected(io_error_from_errno(errno));
  }
  if (!S_ISREG(info.st_mode)) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
}

Result<std::string, CodeMessageError> read_whole(const fs::path& path) {
  auto text = support::read_file_no_follow(path);
  if (!text) return std::unexpected(api_error_from_io(text.error()));
  return std::move(*text);
}

Result<CaptureOutput, CodeMessageError> read_capture_results(const fs::path& folder, int exit_code,
                                                             const RenderSceneRequest& request) {
  // No result.json means the child ended before it could store any answer, which is reported as a
  // drawing environment that did not start.
  const auto result_size = TRY(regular_file_size(folder / "result.json"));
  if (!result_size) {
    return std::unexpected(render_failed(
        "描画環境を起動できませんでした。OSの画面表示環境とWebView・GPU設定を確認してください。編集・保存・ZIP出力は引き続き利用できます。"));
  }
  // The size is tested before reading, so an oversized file is never loaded into memory. The
  // picture below is treated the same way.
  if (*result_size > capture_result_limit) return std::unexpected(render_failed("画像確認の応答が大きすぎます。"));
  const std::string text = TRY(read_whole(folder / "result.json"));
  auto result = support::parse_json_text(text);
  if (!result) return std::unexpected(local_authoring::api_error_from_json(result.error()));

  // Success has to be stated: without a true "ok" in an object, the answer goes to the error
  // branch at the end.
  if (support::json_bool_member(*result, "ok").value_or(false) && result->is_object()) {
    // The exit code matters only for a claimed success. When the child reported an error, its own
    // message is more useful and is returned whatever the code was.
    if (exit_code != 0) return std::unexpected(render_failed("描画処理が正常に終了しませんでした。"));
    const auto png_size = TRY(regular_file_size(folder / "scene.png"));
    if (!png_size) return std::unexpected(io_error_from_errno(ENOENT));
    if (*png_size > capture_png_limit) return std::unexpected(render_failed("画像が大きすぎます。"));
    const std::string png = TRY(read_whole(folder / "scene.png"));
    CaptureOutput output;
    output.png.assign(png.begin(), png.end());
    // The requested size, not one reported by the child, is what the picture is measured against.
    TRY(validate_capture_png(output.png, request.width, request.height));
    const Json* metadata = support::json_member(*result, "metadata");
    output.metadata = metadata != nullptr ? *metadata : Json();
    return output;
  }
  const Json* error = support::json_member(*result, "error");
  const std::string* message = error != nullptr ? support::json_string(*error) : nullptr;
  if (message == nullptr) return std::unexpected(render_failed("画像を作成できませんでした。"));
  // The child's message is held to 1500 scalars, so a long text cannot fill the caller's error.
  return std::unexpected(render_failed(support::utf8_first_scalars(*message, 1500)));
}

}  // namespace

CodeMessageError render_failed(std::string_view message) { return new_code_message_error("render_failed", message); }

Result<CaptureJobParts, CodeMessageError> capture_job_parts(const std::string& job_id, const fs::path& project,
                                                            const RenderSceneRequest& request) {
  // Linux paths are arbitrary bytes, but JSON text must be UTF-8, so such a path is refused before
  // anything is written.
  if (!support::is_valid_utf8(project.native())) {
    return std::unexpected(new_code_message_error("invalid_json", "プロジェクトのパスをJSONにできません。"));
  }
  // The request is written from `request` itself below, its snapshot left to its own part: the
  // job holds no copy of the snapshot. A byte that compact JSON never holds unescaped marks the
  // snapshot's place in the text.
  constexpr char snapshot_mark = '\x01';
  // The request member stays empty here; the callback below writes that key from `shell` instead.
  const CaptureJob job{job_id, project.native(), {}};
  // Everything of the request but its snapshot (the camera and the arrangement are small).
  RenderSceneRequest shell;
  shell.draft_id = request.draft_id;
  shell.draft_revision = request.draft_revision;
  shell.scene_id = request.scene_id;
  shell.camera = request.camera;
  shell.arrangement = request.arrangement;
  shell.width = request.width;
  shell.height = request.height;
  std::string text;
  // The callback returns true for a value it has written itself and false to leave the member to
  // the default writing. An absent camera or arrangement therefore takes the default path.
  authoring::append_declared_order(text, job, [&](std::string& out, std::string_view key) {
    if (key != "request") return false;
    authoring::append_declared_order(out, shell, [&](std::string& member, std::string_view name) {
      if (name == "camera" && shell.camera) {
        authoring::append_declared_order(member, *shell.camera);
        return true;
      }
      if (name == "arrangement" && shell.arrangement) {
        authoring::append_declared_order(member, *shell.arrangement);
        return true;
      }
      if (name == "snapshot") {
        member += snapshot_mark;
        return true;
      }
      return false;
    });
    return true;
  });
  // Splits at the mark and drops it: `{"s":` + mark + `,"w":512}` gives the head `{"s":` and the
  // tail `,"w":512}`. Control characters inside strings are escaped in JSON, so the first match is
  // the snapshot's place.
  const std::size_t mark = text.find(snapshot_mark);
  CaptureJobParts parts;
  parts.tail = text.substr(mark + 1);
  text.resize(mark);
  parts.head = std::move(text);
  if (request.snapshot_text.empty()) {
    parts.written_snapshot = support::to_compact_json(request.snapshot);
    parts.snapshot.push_back(parts.written_snapshot);
  } else {
    // These views borrow the request's text, so the request must stay alive and unchanged until
    // the parts have been written.
    parts.snapshot.assign(request.snapshot_text.begin(), request.snapshot_text.end());
  }
  return parts;
}

Result<std::string, CodeMessageError> capture_job_text(const std::string& job_id, const fs::path& project,
                                                       const RenderSceneRequest& request) {
  const CaptureJobParts parts = TRY(capture_job_parts(job_id, project, request));
  std::string text = parts.head;
  for (const std::string_view piece : parts.snapshot) text += piece;
  text += parts.tail;
  return text;
}

Result<void, CodeMessageError> validate_capture_png(std::span<const std::uint8_t> png, std::uint64_t width,
                                                    std::uint64_t height) {
  static constexpr std::array<std::uint8_t, 8> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const auto in_range = [](std::uint64_t pixels) { return pixels >= 256 && pixels <= 2048; };
  // The cheap tests come first, so decoding is spent only on plausible input. The minimum of 8
  // bytes also keeps the signature comparison inside the span.
  if (!in_range(width) || !in_range(height) || png.size() < 8 || png.size() > capture_png_limit ||
      !std::equal(signature.begin(), signature.end(), png.begin())) {
    return std::unexpected(render_failed("画像の形式または大きさが不正です。"));
  }
  const auto size = asset_validation::decode_png_within(png, {2048, 2048, 67'108'864});
  if (!size) return std::unexpected(render_failed("PNG画像を検証できませんでした。"));
  // Compares the decoded size, so 1024 × 768 is refused when 768 × 1024 was asked for.
  if (size->first != width || size->second != height) {
    return std::unexpected(render_failed("要求した大きさと画像が一致しません。"));
  }
  return {};
}

namespace {

// `owned`, when given, is `request` itself, whose snapshot goes once the job file is written.
Result<CaptureOutput, CodeMessageError> run_job(const fs::path& project, const RenderSceneRequest& request,
                                                const CaptureRunnerOptions& options, RenderSceneRequest* owned) {
  // Declared before the display, so it is destroyed after it: the server stops first and the
  // folder goes last.
  const JobFolder folder(TRY(create_job_folder(options)));
  const fs::path job_file = folder.path() / "job.json";
  {
    // This block ends the life of the parts before the snapshot is released below, so no view
    // outlives the text it points to, and a text made from the tree is freed before the child
    // runs.
    const CaptureJobParts job = TRY(capture_job_parts(new_job_id(), project, request));
    std::vector<std::string_view> parts;
    parts.reserve(job.snapshot.size() + 2);
    parts.push_back(job.head);
    parts.insert(parts.end(), job.snapshot.begin(), job.snapshot.end());
    parts.push_back(job.tail);
    if (auto written = support::atomic_replace_file(job_file, parts); !written) {
      return std::unexpected(api_error_from_io(written.error()));
    }
  }
  if (owned != nullptr) {
    // Reached only after the job file was written, so a failed write leaves the request whole.
    // Width and height are kept, because the result check still needs them.
    owned->snapshot = Json();
    // Swapping hands the pieces to a temporary that dies at the end of the statement, whereas
    // clearing alone could keep their storage.
    support::TextPieces().swap(owned->snapshot_text);
  }
  // Settled before a display is started, so a failure here costs no server start.
  const fs::path program = TRY(own_program(options));
  // Without a display of its own the child draws on one started for this job alone; it ends
  // when this call returns, after the child.
  std::optional<PrivateDisplay> display;
  if (!display_given()) display.emplace(TRY(PrivateDisplay::start()));
  const auto environment = child_environment(display ? &display->name() : nullptr);
  const pid_t child = TRY(start_child(program, job_file, folder.path() / "renderer.log", environment));
  const int exit_code = TRY(wait_for_child(child, options.deadline));
  return read_capture_results(folder.path(), exit_code, request);
}

}  // namespace

Result<CaptureOutput, CodeMessageError> run_scene_capture_job(const fs::path& project, const RenderSceneRequest& request,
                                                              const CaptureRunnerOptions& options) {
  return run_job(project, request, options, nullptr);
}

// The snapshot stays released even when a later step fails, so a caller that wants to try again
// must supply it anew.
Result<CaptureOutput, CodeMessageError> run_scene_capture_job_releasing_snapshot(const fs::path& project,
                                                                                RenderSceneRequest& request,
                                                                                const CaptureRunnerOptions& options) {
  return run_job(project, request, options, &request);
}

}  // namespace vornakel::desktop
