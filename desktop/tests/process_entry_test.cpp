/*
 * Checks what a start of the program does with its arguments: parse_command_line picks a mode and
 * hands it to one of the LaunchRunners. The first two tests use a Recorder's runners, which note
 * the mode and probe activity.lock while it runs; the last one uses the default runners for starts
 * that fail early. Output goes to a memory stream, so help and version can be compared as text.
 * Refusals follow an order: bad arguments first, then an install in progress, then the mode's own
 * errors.
 */
#include "desktop/process_entry.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/tests/helpers.hpp"
#include "support/file_lock.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using support::FileLock;
using support::LockMode;

const std::string update_in_progress = "アプリのインストール・更新中です。完了してから起動してください。";

// A probe: the lock it takes is released on return, so asking leaves nothing held. It gives false
// while another holder has the file, shared or exclusive.
bool exclusively_lockable(const fs::path& file) {
  auto lock = FileLock::try_lock(file, LockMode::exclusive);
  return lock.has_value();
}

// Records which runner ran with what, and whether activity.lock was held meanwhile.
struct Recorder {
  fs::path runtime;
  std::string ran;
  bool lock_held_while_running = false;
  std::vector<std::string> refusals_shown;
  Result<void, CodeMessageError> mcp_result;

  // Has to be called from within a runner, since the lock is probed at that moment.
  void note(std::string what) {
    ran = std::move(what);
    lock_held_while_running = !exclusively_lockable(runtime / "activity.lock");
  }

  // The functions capture this, so the Recorder must stay in place while they are in use.
  LaunchRunners runners() {
    LaunchRunners r;
    r.window = [this](SharedActivityLock lock) -> Result<void, StartupError> {
      // A window started without its lock is recorded under another name, so the comparison of ran
      // catches it.
      note(lock ? "window" : "window without lock");
      return {};
    };
    r.capture = [this](const fs::path& job, SharedActivityLock) -> Result<void, StartupError> {
      note("capture " + job.string());
      // Fails on purpose, so the test can see a runner's error come back unchanged.
      return std::unexpected(StartupError{"capture failed"});
    };
    r.mcp = [this](const McpLaunchScope& scope) -> Result<void, CodeMessageError> {
      std::string kind = std::holds_alternative<McpRegisteredScope>(scope) ? "registered"
                         : std::holds_alternative<McpProjectScope>(scope)  ? "project"
                                                                           : "workspace";
      note("mcp " + kind);
      return mcp_result;
    };
    r.show_window_refusal = [this](const ActivityError& e) { refusals_shown.push_back(e.message); };
    return r;
  }
};

struct Outcome {
  Result<void, StartupError> result;
  std::string out;
};

// The stream's buffer and size are final only after fclose, and the buffer belongs to the caller,
// so it is copied between fclose and free.
Outcome run(std::vector<std::string> args, const LaunchRunners& runners) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  Outcome outcome{parse_command_line(args, runners, out), ""};
  std::fclose(out);
  outcome.out.assign(buffer, size);
  std::free(buffer);
  return outcome;
}

TEST(ProcessEntry, EachModeRunsWithTheActivityLockHeld) {
  testing::TempUserFolders folders;
  struct Case {
    std::vector<std::string> args;
    Result<void, CodeMessageError> mcp_result;
    std::string ran;
    Result<void, StartupError> expected;
  };
  // Without --mcp, --project opens the window; beside it, the same option names the server's
  // scope. The order of --registered and --mcp doesn't matter. An MCP error becomes one text, its
  // code and message joined by a colon.
  const Case cases[] = {
      {{}, {}, "window", {}},
      {{"--project", "/w/p"}, {}, "window", {}},
      {{"--capture-job", "/t/job.json"}, {}, "capture /t/job.json", std::unexpected(StartupError{"capture failed"})},
      {{"--registered", "--mcp"}, {}, "mcp registered", {}},
      {{"--mcp", "--workspace", "/w"}, {}, "mcp workspace", {}},
      {{"--mcp", "--project", "/w/p"},
       std::unexpected(new_code_message_error("unsafe_path", "通常のフォルダを指定してください。")),
       "mcp project",
       std::unexpected(StartupError{"unsafe_path: 通常のフォルダを指定してください。"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ran);
    Recorder recorder{folders.runtime_folder(), "", false, {}, c.mcp_result};
    Outcome outcome = run(c.args, recorder.runners());
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(recorder.ran, c.ran);
    EXPECT_TRUE(recorder.lock_held_while_running);
    // Free again after the run, even when the mode failed: a lock left behind would keep an update
    // from starting.
    EXPECT_TRUE(exclusively_lockable(folders.runtime_folder() / "activity.lock"));
    EXPECT_TRUE(exclusively_lockable(folders.runtime_folder() / "startup.lock"));
  }
}

TEST(ProcessEntry, WhileAnUpdateInstallsOnlyHelpAndVersionWork) {
  testing::TempUserFolders folders;
  fs::create_directories(folders.runtime_folder());
  // These two exclusive locks stand in for a running install and are held to the end of the test.
  auto startup = FileLock::try_lock(folders.runtime_folder() / "startup.lock", LockMode::exclusive);
  auto activity = FileLock::try_lock(folders.runtime_folder() / "activity.lock", LockMode::exclusive);
  ASSERT_TRUE(startup && activity);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    Result<void, StartupError> expected;
    bool dialog;
  };
  const Case cases[] = {
      {{"--help"}, std::string(help_text), {}, false},
      {{"-V"}, "ヴォルナケル 0.1.31\n", {}, false},
      {{}, "", std::unexpected(StartupError{update_in_progress}), true},
      {{"--project", "/w/p"}, "", std::unexpected(StartupError{update_in_progress}), true},
      {{"--mcp", "--registered"}, "", std::unexpected(StartupError{update_in_progress}), false},
      {{"--capture-job", "j"}, "", std::unexpected(StartupError{update_in_progress}), false},
      // Argument errors come first and are never shown in a dialog.
      {{"--workspace", "/w"}, "",
       std::unexpected(StartupError{"--mcp と、--registered・--project・--workspace のいずれか一つを指定してください。"}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    Recorder recorder{folders.runtime_folder(), "", false, {}, {}};
    Outcome outcome = run(c.args, recorder.runners());
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(recorder.ran, "");
    // Only the window starts show the refusal in a dialog; MCP and capture leave it to the
    // returned error.
    EXPECT_EQ(recorder.refusals_shown,
              c.dialog ? std::vector<std::string>{update_in_progress} : std::vector<std::string>{});
  }
}

// The registered scope would serve this process's own standard input, so only start
// failures are run here; the server itself is driven end to end through the built program.
TEST(ProcessEntry, McpModeChecksTheStartFolderFirst) {
  testing::TempUserFolders folders;
  // No display: the window mode can't open its window here.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  struct Case {
    std::vector<std::string> args;
    std::string text;
    // Applies to the cases that give no code of their own; the missing display expects 101.
    int exit_code = 1;
  };
  // A relative or empty folder fails for not being absolute. /w/p is absolute and gets as far as
  // the next check, which wants an ordinary folder.
  const Case cases[] = {
      {{"--mcp", "--project", "rel/p"}, "unsafe_path: 起動時の許可フォルダは絶対パスで指定してください。"},
      {{"--mcp", "--workspace", ""}, "unsafe_path: 起動時の許可フォルダは絶対パスで指定してください。"},
      {{"--mcp", "--project", "/w/p"}, "unsafe_path: 通常のフォルダを指定してください。"},
      {{"--mcp", "--workspace", "/w"}, "unsafe_path: 通常のフォルダを指定してください。"},
      {{}, "ヴォルナケルを起動できませんでした: 画面を開けません（ディスプレイがありません）。", 101},
      {{"--capture-job", "t/job.json"}, "画像確認の入力が不正です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome outcome = run(c.args, default_launch_runners(c.args));
    const Result<void, StartupError> expected = std::unexpected(StartupError{c.text, c.exit_code});
    EXPECT_EQ(outcome.result, expected);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(exclusively_lockable(folders.runtime_folder() / "activity.lock"));
  }
}

}  // namespace
}  // namespace vornakel::desktop
