/*
 * Sets up what the start-up tests need: a project on disk, redirected per-user folders, a forked
 * child and scripted dialogs. Child and parent share two pipes: report sends lines up to
 * next_report, and finish closes the down pipe, which releases a child blocked in
 * wait_for_release. Failures while preparing a project or child abort the process instead of
 * failing one test.
 */
#include "desktop/tests/helpers.hpp"

#include <cstdlib>
#include <system_error>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/app_identity.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/files.hpp"

namespace vornakel::desktop::testing {

namespace fs = std::filesystem;

void make_project_with_asset(const fs::path& folder, const std::string& asset_id, const std::string& content,
                             const std::string& mime_type) {
  auto session = local_authoring::create_project_session(folder, "素材のあるワールド");
  if (!session) std::abort();
  const std::string file = "assets/" + asset_id + ".bin";
  if (!support::atomic_replace_file(session->root / file, content)) std::abort();
  session->state.assets[asset_id] = {{"id", asset_id},      {"status", "ready"},      {"kind", "audio"},
                                     {"path", file},        {"mime_type", mime_type}, {"size", content.size()},
                                     {"revoked", false}};
  if (!local_authoring::commit_project_transaction(session->root, session->state)) std::abort();
}

namespace {
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}
}  // namespace

TempUserFolders::TempUserFolders() : old_xdg_(get_env("XDG_DATA_HOME")), old_home_(get_env("HOME")) {
  fs::create_directories(root() / "home");
  ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  ::setenv("HOME", (root() / "home").c_str(), 1);
}

TempUserFolders::~TempUserFolders() {
  restore_env("XDG_DATA_HOME", old_xdg_);
  restore_env("HOME", old_home_);
}

fs::path TempUserFolders::runtime_folder() const {
  return data_home() / application_identifier / "runtime";
}

void HelperChannel::report(std::string_view line) {
  std::string text(line);
  text += '\n';
  // A short write counts as a failure too; _exit(90) ends the child without running the exit
  // handlers copied from the parent.
  if (::write(to_parent_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(90);
}

void HelperChannel::wait_for_release() {
  // The parent sends no bytes here: read returns 0 once the parent's write end is closed, and that
  // ends the wait.
  char byte;
  while (::read(from_parent_, &byte, 1) > 0) {
  }
}

ForkedHelper::ForkedHelper(std::function<void(HelperChannel&)> body) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    // Inherited descriptors would share the parent's locks; the helper holds only its own.
    for (int fd = 3; fd < 1024; ++fd) {
      // This also closes the child's copies of up[0] and down[1]. With its own down[1] still open,
      // the child would never see end of file in wait_for_release.
      if (fd != up[1] && fd != down[0]) ::close(fd);
    }
    HelperChannel channel(up[1], down[0]);
    body(channel);
    _exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  from_child_ = up[0];
  to_child_ = down[1];
}

ForkedHelper::~ForkedHelper() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
  if (from_child_ >= 0) ::close(from_child_);
}

std::string ForkedHelper::next_report() {
  std::string line;
  char byte;
  while (::read(from_child_, &byte, 1) == 1 && byte != '\n') line += byte;
  return line;
}

int ForkedHelper::finish() {
  // Close before waiting: a child in wait_for_release ends only after this, so waitpid would
  // otherwise block forever.
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // This is the raw waitpid status, so an exit code needs WEXITSTATUS: on Linux _exit(90) arrives
  // as 90 * 256 = 23040. A second call finds pid_ at -1 and returns 0.
  return status;
}

void ScriptedDialogs::push(platform::DialogChoice answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<platform::FileDialogRequest> ScriptedDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

platform::DialogChoice ScriptedDialogs::choose(const platform::FileDialogRequest& request) {
  // Runs before the lock is taken, so the callback may itself call push or asked without deadlock.
  if (before_answer) before_answer();
  std::lock_guard lock(mutex_);
  asked_.push_back(request);
  if (next_ >= answers_.size()) return std::unexpected(std::string("no scripted answer"));
  return answers_[next_++];
}

void ScriptedDialogs::show_warning(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  // Warnings join the same list as file requests, in call order, and use up no scripted answer.
  asked_.push_back({platform::FileDialogKind::open_file, title + "\n" + text, {}, {}});
}

}  // namespace vornakel::desktop::testing
