// Scene capture without a display: the runner driven by fake children (shell scripts that
// leave chosen files in the job folder, exit with chosen codes or hang), the image check, and
// the capture child's job reading and result storing on a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "asset_validation/tests/media_fixtures.hpp"
#include "authoring/config/declared_order_text.hpp"
#include "desktop/capture/capture_child.hpp"
#include "desktop/capture/scene_capture_runner.hpp"
#include "domain/world/starter_world.hpp"
#include "helpers.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, so a missing result shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string png_text(std::uint32_t width, std::uint32_t height) {
  const auto bytes = asset_validation::testing::make_png(width, height);
  return std::string(bytes.begin(), bytes.end());
}

// The revision stands both in the request and in its snapshot, and loading a job refuses the two
// when they differ. Sizes are not checked here, which lets tests ask for ones out of range.
RenderSceneRequest request_of(std::uint64_t width, std::uint64_t height) {
  RenderSceneRequest request;
  request.draft_id = "draft_1";
  request.draft_revision = 3;
  request.width = width;
  request.height = height;
  request.snapshot = Json{{"draft_revision", 3}, {"document", Json::object()}, {"assets", Json::array()}};
  return request;
}

// Flattens either outcome to one line, "code: message" or "ok " and the metadata, so that a table
// of cases can hold plain strings. Missing metadata shows as "ok null".
std::string shown(const Result<CaptureOutput, CodeMessageError>& output) {
  if (!output) return output.error().code + ": " + output.error().message;
  return "ok " + support::to_compact_json(output->metadata);
}

// Sets (or, with no value, removes) one environment variable for a test's run.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    // Keeps a copy of the old value, because the pointer from getenv may no longer hold once
    // setenv has run.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  // Puts back the earlier value, or removes the variable if there was none. Nested objects for the
  // same name unwind correctly since they are destroyed in reverse order.
  ~EnvironmentValue() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the wrong moment.
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class CaptureRunner : public ::testing::Test {
 protected:
  // A child whose shell body runs with $d set to the job folder.
  Result<CaptureOutput, CodeMessageError> run_child(const std::string& body, std::chrono::milliseconds deadline =
                                                                                 std::chrono::milliseconds(20'000)) {
    // The script is written anew for each run, so a test can call this repeatedly with different
    // bodies.
    const fs::path script = temp_.path() / "child.sh";
    // The job file's path is the child's second argument, and its parent is the job folder where
    // the child must leave result.json and scene.png.
    write_file(script, "#!/bin/sh\nd=$(dirname \"$2\")\n" + body + "\n");
    ::chmod(script.c_str(), 0700);
    CaptureRunnerOptions options{script, jobs(), deadline};
    auto output = run_scene_capture_job(temp_.path() / "project", request_of(300, 300), options);
    // Checked on each run, so every case that goes through here also shows that its job folder was
    // removed, whether the child succeeded, failed or was stopped.
    EXPECT_TRUE(fs::is_empty(jobs())) << "a job folder was left behind";
    return output;
  }
  fs::path jobs() const { return temp_.path() / "jobs"; }
  fs::path fixture(std::string_view name, std::string_view bytes) {
    write_file(temp_.path() / name, bytes);
    return temp_.path() / name;
  }
  // The folder must exist beforehand, since is_empty() throws on a missing path.
  void SetUp() override { fs::create_directories(jobs()); }
  TempFolder temp_;
  // The fake children open no window: a display given by name keeps the runner from
  // starting one for them.
  EnvironmentValue display_{"DISPLAY", ":fake"};
};

TEST_F(CaptureRunner, FileSizeExitCodeAndResultRules) {
  const std::string good = fixture("good.png", png_text(300, 300)).native();
  // Exactly 16 MiB with a PNG signature and nothing valid behind it: the size is accepted and the
  // image check refuses it. The next file is one byte longer and is turned away for its size,
  // although it lacks even the signature.
  const std::string big = fixture("big.png", "\x89PNG\r\n\x1a\n" + std::string(16'777'216 - 8, '\0')).native();
  const std::string bigger = fixture("bigger.png", std::string(16'777'217, '\0')).native();
  // The JSON text takes 29 bytes, as each of the two Japanese characters counts three, so the
  // padding brings the file to 266,240 bytes, the largest answer accepted.
  const std::string padded_failure =
      fixture("exact.json", R"({"ok":false,"error":"短い"})" + std::string(266'240 - 29, ' ')).native();
  ASSERT_EQ(fs::file_size(padded_failure), 266'240u);
  // One byte over, and only spaces. Reading it as JSON would give "invalid_json", so the expected
  // size message shows that the length is checked before parsing.
  const std::string oversized = fixture("over.json", std::string(266'241, ' ')).native();
  const std::string long_error(2000, 'e');
  const std::string long_japanese = [] {
    std::string text;
    for (int i = 0; i < 1600; ++i) text += "字";
    return text;
  }();
  constexpr std::string_view no_environment =
      "render_failed: 描画環境を起動できませんでした。OSの画面表示環境とWebView・GPU設定を確認してください。編集・保存・ZIP出力は引き続き利用できます。";
  constexpr std::string_view no_image = "render_failed: 画像を作成できませんでした。";
  const std::string ok_result = R"(echo '{"ok":true,"metadata":{"scene_id":"s"}}' > "$d/result.json")";
  struct Case {
    std::string body;
    std::string expected;
  };
  // The rules interact. A good result and image still fail if the child exits with 1. Without
  // result.json the display message is given whatever the exit code, as the last two cases show
  // with 0 and 3. "ok" must be the boolean true, so the string "true" fails even beside a good
  // image. Long errors are measured in characters, not bytes: 1500 Japanese characters are 4500
  // bytes, where a limit in bytes would stop after 500.
  const Case cases[] = {
      {ok_result + "; cp " + good + " \"$d/scene.png\"", R"(ok {"scene_id":"s"})"},
      {R"(echo '{"ok":true}' > "$d/result.json"; cp )" + good + " \"$d/scene.png\"", "ok null"},
      {ok_result + "; cp " + good + " \"$d/scene.png\"; exit 1", "render_failed: 描画処理が正常に終了しませんでした。"},
      {ok_result, "io_error"},
      {ok_result + "; cp " + big + " \"$d/scene.png\"", "render_failed: PNG画像を検証できませんでした。"},
      {ok_result + "; cp " + bigger + " \"$d/scene.png\"", "render_failed: 画像が大きすぎます。"},
      {"cp " + padded_failure + " \"$d/result.json\"", "render_failed: 短い"},
      {"cp " + oversized + " \"$d/result.json\"", "render_failed: 画像確認の応答が大きすぎます。"},
      {R"(echo '[]' > "$d/result.json")", std::string(no_image)},
      {R"(echo 'null' > "$d/result.json")", std::string(no_image)},
      {R"(echo '{"error":1}' > "$d/result.json")", std::string(no_image)},
      {R"(echo '{"ok":"true"}' > "$d/result.json"; cp )" + good + " \"$d/scene.png\"", std::string(no_image)},
      {R"(echo '{"ok":false,"error":")" + long_error + R"("}' > "$d/result.json")",
       "render_failed: " + long_error.substr(0, 1500)},
      {R"(echo '{"ok":false,"error":")" + long_japanese + R"("}' > "$d/result.json")",
       "render_failed: " + long_japanese.substr(0, 1500 * 3)},
      {R"(printf 'garbage{' > "$d/result.json")", "invalid_json"},
      {"exit 0", std::string(no_environment)},
      {"exit 3", std::string(no_environment)},
  };
  for (const auto& c : cases) {
    const std::string got = shown(run_child(c.body));
    // Comparing the start lets "io_error" and "invalid_json" stand for their code alone, whatever
    // message follows. The substr calls only keep the failure output short.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body.substr(0, 120) << " → " << got.substr(0, 200);
  }
}

// The message names 90 seconds whatever deadline the options carry; here it is 300 milliseconds.
// The bound of five seconds shows that the child was stopped and its 30 seconds were not waited
// out.
TEST_F(CaptureRunner, ChildIsStoppedAtTheDeadline) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(run_child("sleep 30", std::chrono::milliseconds(300))),
            "render_failed: 画像確認が90秒以内に完了しませんでした。素材の読み込みと描画環境を確認してください。");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(CaptureRunner, JobFileAndStart) {
  // The child sees the job as written: compact, members in order, the request carried whole.
  const fs::path copy = temp_.path() / "seen.json";
  // The child copies its job file out before the job folder is removed, then exits with 1, so a
  // failure is the expected outcome.
  ASSERT_TRUE(run_child("cp \"$2\" " + copy.native() + "; exit 1").error().code == "render_failed");
  const std::string job = read_file(copy);
  EXPECT_TRUE(job.starts_with(R"({"job_id":"capture-)")) << job;
  // An unset scene_id and camera are written as null, but an unset arrangement is left out
  // altogether: "height" is followed directly by "snapshot".
  EXPECT_NE(job.find(R"(,"project_path":")" + (temp_.path() / "project").native() + R"(","request":{"draft_id":"draft_1","draft_revision":3,"scene_id":null,"camera":null,"width":300,"height":300,"snapshot":)"),
            std::string::npos) << job;

  // A program that can't be started has its own message, and the job folder made for it is removed
  // as well.
  CaptureRunnerOptions missing{temp_.path() / "no-such-program", jobs(), std::chrono::milliseconds(1000)};
  EXPECT_EQ(shown(run_scene_capture_job(temp_.path(), request_of(300, 300), missing)),
            "render_failed: 描画処理を起動できませんでした。制作ツールの配置を確認してください。");
  EXPECT_TRUE(fs::is_empty(jobs()));
}

// A request that carries its snapshot as text is written as the same job as one carrying the
// tree, parts of its request around it included; the runner that may let go of the snapshot
// has done so once the child has its job, and the rest of the request is as it was.
TEST_F(CaptureRunner, SnapshotTextMakesTheSameJobAndIsLetGo) {
  RenderSceneRequest tree = request_of(300, 300);
  // The control character forces an escape in the written text, as does the one in the object's
  // name below, so both ways of writing the job must escape alike.
  tree.scene_id = "scene.\x01start";
  tree.camera = local_authoring::mcp::Camera{};
  tree.camera->fit = "selection";
  tree.camera->object_ids = std::vector<std::string>{"object.floor"};
  tree.arrangement = local_authoring::Arrangement{"ground", {"object.floor"}, std::nullopt, std::nullopt,
                                                  std::vector<std::string>{"object.root"}};
  tree.snapshot["document"]["objects"]["object.floor"] = Json{{"name", "床\x01"}};
  RenderSceneRequest text = tree;
  // With the tree gone, the pieces of text are the only source for the snapshot.
  text.snapshot = Json();
  // The text in pieces, as the request cycle writes a large one.
  const std::string compact = support::to_compact_json(tree.snapshot);
  // The first cut falls inside a member name and one piece is empty, so the pieces have to be
  // joined exactly as they are, with nothing between them.
  text.snapshot_text = {compact.substr(0, 5), "", compact.substr(5, 20), compact.substr(25)};
  const fs::path project = temp_.path() / "project";
  // Every record's members in their declared order, the camera's too.
  std::string whole;
  // Builds the expected text independently of capture_job_text. The callback returns true for a
  // member it has written itself and false to leave it to the default. The job is given an empty
  // request because the callback writes the tree in its place, and the inner callback does the
  // same for camera and arrangement.
  authoring::append_declared_order(whole, CaptureJob{"capture-9", project.native(), {}}, [&](std::string& out, std::string_view key) {
    if (key != "request") return false;
    authoring::append_declared_order(out, tree, [&](std::string& member, std::string_view name) {
      if (name == "camera") authoring::append_declared_order(member, *tree.camera);
      else if (name == "arrangement") authoring::append_declared_order(member, *tree.arrangement);
      else return false;
      return true;
    });
    return true;
  });
  EXPECT_EQ(capture_job_text("capture-9", project, tree).value(), whole);
  EXPECT_EQ(capture_job_text("capture-9", project, text).value(), whole);

  const fs::path seen = temp_.path() / "seen.json";
  const fs::path script = fixture("copy.sh", "#!/bin/sh\ncp \"$2\" " + seen.native() + "\nexit 1\n");
  ::chmod(script.c_str(), 0700);
  const CaptureRunnerOptions options{script, jobs(), std::chrono::milliseconds(20'000)};
  // The script leaves no result.json, hence the display message. What matters here is the copy of
  // the job and the state of the request afterwards.
  EXPECT_EQ(shown(run_scene_capture_job_releasing_snapshot(project, text, options)),
            "render_failed: 描画環境を起動できませんでした。OSの画面表示環境とWebView・GPU設定を確認してください。編集・保存・ZIP出力は引き続き利用できます。");
  const std::string job = read_file(seen);
  // The runner picks the id, so it is read back from the job. The opening {"job_id":" is 11
  // characters long, which is where the id starts and the search for its closing quote begins.
  const std::size_t id_end = job.find('"', std::string_view(R"({"job_id":")").size());
  ASSERT_NE(id_end, std::string::npos);
  const std::string id = job.substr(11, id_end - 11);
  EXPECT_EQ(job, capture_job_text(id, project, tree).value());
  // Both forms of the snapshot must be empty after the call, while the members checked below keep
  // their values.
  EXPECT_TRUE(text.snapshot_text.empty());
  EXPECT_TRUE(text.snapshot.is_null());
  EXPECT_EQ(text.scene_id, tree.scene_id);
  EXPECT_EQ(local_authoring::mcp::camera_to_json(*text.camera), local_authoring::mcp::camera_to_json(*tree.camera));
  EXPECT_EQ(text.width, 300u);
  EXPECT_TRUE(text.arrangement.has_value());
  EXPECT_TRUE(whole.contains(R"("arrangement":{"mode":"ground","object_ids":["object.floor"],"surface_object_ids":["object.root"]},)"))
      << whole;
  EXPECT_TRUE(fs::is_empty(jobs()));
}

// Which display the child is given: the runner's own, else one started for the job alone,
// which is gone (its socket with it, the process reaped) when the call returns, on failure
// and on timeout alike.
TEST_F(CaptureRunner, ChildGetsADisplay) {
  const fs::path seen = temp_.path() / "seen-display";
  // The child reports through its error message: display, Wayland display, cookie file, and
  // whether the display's socket exists, divided by bars. For ":7" the shell strips the colon and
  // looks for the socket X7. The display also goes to a file, because a run that is stopped
  // returns the timeout message instead.
  const std::string report = "printf '%s' \"$DISPLAY\" > " + seen.native() +
                             R"(; s=no; [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && s=yes; )" +
                             R"(printf '{"ok":false,"error":"%s|%s|%s|%s"}' "$DISPLAY" "$WAYLAND_DISPLAY" "$XAUTHORITY" $s > "$d/result.json")";
  const auto message = [&](std::string_view tail, std::chrono::milliseconds deadline) {
    const auto output = run_child(report + std::string(tail), deadline);
    return output ? std::string("ok") : output.error().message;
  };
  // Refers to the latest run, whose display is still in the file, so it has to be called after a
  // run that started one.
  const auto left_behind = [&] {
    const std::string display = read_file(seen);
    EXPECT_TRUE(display.starts_with(":")) << display;
    // Once the job's display is gone, another display server (a test running beside this one)
    // may take the same number: a socket file some live server listens on is not this job's.
    // (A freed inode number can come back at once, so the file's inode proves nothing.)
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    struct stat now {};
    const bool socket_there = ::stat(socket.c_str(), &now) == 0;
    // A socket file counts as left over only if no live socket in the kernel's table has its path.
    // The leading space and the newline make the whole path match, so X1 is not found in X10.
    EXPECT_FALSE(socket_there && !read_file("/proc/net/unix").contains(" " + socket + "\n"))
        << display << " outlived its job";
    // With no children at all waitpid gives -1. A child still running would give 0 and one that
    // ended without being reaped would give its process id.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child process is left";
  };
  constexpr auto enough = std::chrono::milliseconds(20'000);
  {
    const EnvironmentValue wayland("WAYLAND_DISPLAY", "wayland-7");
    EXPECT_EQ(message("", enough), ":fake|wayland-7||no");
    // A Wayland display alone is enough: DISPLAY stays empty and no display is started. At the end
    // of this block both variables return to their earlier values, so DISPLAY is ":fake" again
    // until it is removed below.
    const EnvironmentValue no_display("DISPLAY", nullptr);
    EXPECT_EQ(message("", enough), "|wayland-7||no");
  }
  const EnvironmentValue no_display("DISPLAY", nullptr);
  const EnvironmentValue no_wayland("WAYLAND_DISPLAY", nullptr);
  // Cookies for some other display are of no use on the one started for the job, so the child must
  // see this variable empty. The expected answer is therefore a display, three bars in a row and
  // "yes".
  const EnvironmentValue cookies("XAUTHORITY", "/nowhere/.Xauthority");
  const std::string answer = message("", enough);
  EXPECT_TRUE(answer.starts_with(":") && answer.ends_with("|||yes")) << answer;
  left_behind();
  // The report is already written when the sleep begins, yet the timeout decides the outcome. With
  // exec the sleep takes over the shell's process, so stopping that one process ends it.
  EXPECT_EQ(message("; exec sleep 30", std::chrono::milliseconds(4'000)),
            "画像確認が90秒以内に完了しませんでした。素材の読み込みと描画環境を確認してください。");
  left_behind();
}

TEST(CapturePng, SizeSignatureAndDecode) {
  const auto png = [](std::uint32_t w, std::uint32_t h) { return asset_validation::testing::make_png(w, h); };
  const auto outcome = [](std::span<const std::uint8_t> bytes, std::uint64_t w, std::uint64_t h) {
    auto checked = validate_capture_png(bytes, w, h);
    return checked ? std::string("ok") : checked.error().message;
  };
  const auto valid = png(300, 300);
  auto wrong_header = valid;
  // The signature, chunk length and chunk type fill bytes 0 to 15, so the big-endian width is in
  // bytes 16 to 19. 300 is 0x012C, and changing the last byte to 0x2D makes 301. The chunk's
  // checksum no longer fits, so the image fails as unreadable and not as one of the wrong size.
  wrong_header[19] = 0x2D;  // IHDR width 301
  auto unsigned_bytes = valid;
  unsigned_bytes[0] = 0;
  EXPECT_EQ(outcome(valid, 300, 300), "ok");
  // 256 is accepted and 255 is not. The requested size and the signature are checked before
  // decoding, and the decoded size is compared last: an image 301 wide reaches that comparison,
  // one 2049 wide already fails in decoding.
  EXPECT_EQ(outcome(png(300, 256), 300, 256), "ok");
  EXPECT_EQ(outcome(wrong_header, 300, 300), "PNG画像を検証できませんでした。");
  EXPECT_EQ(outcome(png(301, 300), 300, 300), "要求した大きさと画像が一致しません。");
  EXPECT_EQ(outcome(png(255, 300), 255, 300), "画像の形式または大きさが不正です。");
  EXPECT_EQ(outcome(valid, 300, 2049), "画像の形式または大きさが不正です。");
  EXPECT_EQ(outcome(unsigned_bytes, 300, 300), "画像の形式または大きさが不正です。");
  EXPECT_EQ(outcome(std::span(valid).first(7), 300, 300), "画像の形式または大きさが不正です。");
  EXPECT_EQ(outcome(png(2049, 300), 300, 300), "PNG画像を検証できませんでした。");
}

class CaptureChild : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = temp_.path() / "project";
    // The job names a real project on disk, so one is created for each test.
    ASSERT_TRUE(local_authoring::create_project_session(project_, "撮影").has_value());
    folder_ = temp_.path() / "job";
    fs::create_directories(folder_);
  }
  // Each call overwrites the same job.json, so only the latest request can be loaded.
  fs::path job_file(const RenderSceneRequest& request) {
    const fs::path path = folder_ / "job.json";
    write_file(path, capture_job_text("capture-1-2", project_, request).value());
    return path;
  }
  // Gives a fresh state for each attempt, which is needed because a state can be completed only
  // once.
  std::shared_ptr<CaptureState> loaded() { return load_capture_job(job_file(request_of(300, 300))).value().state; }
  TempFolder temp_;
  fs::path project_, folder_;
};

TEST_F(CaptureChild, JobIsCheckedBeforeAnyWindow) {
  const auto text = [&](const fs::path& path) {
    auto job = load_capture_job(path);
    return job ? std::string("ok") : job.error().text;
  };
  constexpr std::string_view mismatch = "画像確認のサイズまたは下書きが一致しません。";
  EXPECT_EQ(text("relative/job.json"), "画像確認の入力が不正です。");
  EXPECT_EQ(text(job_file(request_of(300, 300))), "ok");
  EXPECT_EQ(text(job_file(request_of(2049, 300))), mismatch);
  RenderSceneRequest stale = request_of(300, 300);
  // Revision 8 against 7 is refused, and after the erase so is a snapshot with no revision at all.
  stale.draft_revision = 8;
  stale.snapshot["draft_revision"] = 7;
  EXPECT_EQ(text(job_file(stale)), mismatch);
  stale.snapshot.erase("draft_revision");
  EXPECT_EQ(text(job_file(stale)), mismatch);
  write_file(folder_ / "job.json", R"({"job_id":"x","project_path":"/p"})");
  // The text is 34 characters long, so the column is that of the closing brace, where the missing
  // member is noticed.
  EXPECT_EQ(text(folder_ / "job.json"), "missing field `request` at line 1 column 34");
  // One byte over 32 MiB. Spaces alone would be a JSON error, so the expected message shows that
  // the size is checked first.
  write_file(folder_ / "job.json", std::string(33'554'433, ' '));
  EXPECT_EQ(text(folder_ / "job.json"), "画像確認の入力が不正です。");
}

TEST_F(CaptureChild, RequestReply) {
  RenderSceneRequest request = request_of(300, 300);
  // An array has no members to look up, so document and assets come back as null instead of
  // failing.
  request.snapshot = Json::array();
  request.scene_id = "scene.start";
  const Json reply = capture_request_reply(CaptureJob{"capture-1-2", project_.native(), request});
  EXPECT_TRUE(reply["document"].is_null());
  EXPECT_TRUE(reply["assets"].is_null());
  EXPECT_EQ(reply["scene_id"], "scene.start");
  EXPECT_FALSE(reply.contains("draft_id"));
  EXPECT_EQ(reply["width"], 300u);
}

TEST_F(CaptureChild, ResultsAreStoredOnce) {
  const std::string good = support::base64_encode(png_text(300, 300));
  const auto result = [&] { return support::parse_json_text(read_file(folder_ / "result.json")).value(); };
  struct Case {
    std::optional<std::string> error, png;
    std::optional<Json> metadata;
    std::string expected_error;  // empty: success
  };
  // An error from the page wins even when a good image comes with it. 16 MiB make 22,369,624
  // characters of base64, and the text of A's is two longer. Metadata must be an object, and the
  // "big" string alone is one byte over 256 KiB.
  const Case cases[] = {
      {"描けません", good, std::nullopt, "描けません"},
      {std::nullopt, std::nullopt, std::nullopt, "画像がありません。"},
      {std::nullopt, "not base64!", std::nullopt, "画像の内容が不正です。"},
      {std::nullopt, std::string(22'369'626, 'A'), std::nullopt, "画像が大きすぎます。"},
      {std::nullopt, support::base64_encode(png_text(256, 300)), std::nullopt, "要求した大きさと画像が一致しません。"},
      {std::nullopt, good, Json::array(), "画像確認の情報が不正です。"},
      {std::nullopt, good, Json{{"big", std::string(262'145, 'x')}}, "画像確認の情報が不正です。"},
  };
  for (const auto& c : cases) {
    auto state = loaded();
    // Recording a failure counts as a successful completion: the call returns a value, the reason
    // goes into result.json, and no image is stored.
    ASSERT_TRUE(complete_capture(*state, c.error, c.png, c.metadata).has_value());
    EXPECT_EQ(result()["ok"], false);
    EXPECT_EQ(result()["error"], c.expected_error);
    EXPECT_FALSE(fs::exists(folder_ / "scene.png"));
    EXPECT_TRUE(state->completed);
    // Has to go before the next case, since a result that is already there is not replaced.
    fs::remove(folder_ / "result.json");
  }

  // Success: the child's own members replace the page's; a second completion changes nothing.
  auto state = loaded();
  // The page claims a width of 1 and the stored metadata says 300, while its own "note" is kept.
  ASSERT_TRUE(complete_capture(*state, std::nullopt, good, Json{{"width", 1}, {"note", "n"}}).has_value());
  EXPECT_TRUE(support::json_equal(result(), support::parse_json_text(
      R"({"ok":true,"metadata":{"draft_id":"draft_1","draft_revision":3,"height":300,"mime_type":"image/png","note":"n","width":300}})").value()));
  EXPECT_EQ(read_file(folder_ / "scene.png"), png_text(300, 300));
  const std::string stored = read_file(folder_ / "result.json");
  EXPECT_EQ(complete_capture(*state, std::nullopt, good, std::nullopt).error(), "画像確認は完了しています。");
  EXPECT_EQ(read_file(folder_ / "result.json"), stored);
  // Only the two results are left: no temporary file.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().native());
  EXPECT_EQ(names, (std::set<std::string>{"job.json", "result.json", "scene.png"}));
}

TEST_F(CaptureChild, AnExistingResultIsNeverReplaced) {
  auto state = loaded();
  // With the result's place taken, the call fails as a whole: no image stays behind and the state
  // is not marked as completed.
  write_file(folder_ / "result.json", "before");
  EXPECT_EQ(complete_capture(*state, std::nullopt, support::base64_encode(png_text(300, 300)), std::nullopt).error(),
            "画像確認の結果を保存できません。");
  EXPECT_EQ(read_file(folder_ / "result.json"), "before");
  EXPECT_FALSE(fs::exists(folder_ / "scene.png"));
  EXPECT_FALSE(state->completed);
}

}  // namespace
}  // namespace vornakel::desktop
