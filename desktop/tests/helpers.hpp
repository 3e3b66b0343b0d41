#pragma once
// Temporary per-user folders and forked helper processes for the start-up tests.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/tests/temp_folder.hpp"
#include "platform/dialogs.hpp"

namespace vornakel::desktop::testing {

// Dialogs that answer from a script, in order, and remember what they were asked. A dialog
// with no answer left fails with "no scripted answer". `before_answer` runs on the asking
// thread before each answer (a test changes the world while a dialog is open).
class ScriptedDialogs final : public platform::Dialogs {
 public:
  void push(platform::DialogChoice answer);
  void push_path(const std::filesystem::path& path) { push(std::optional<std::filesystem::path>(path)); }
  void push_cancel() { push(std::optional<std::filesystem::path>()); }
  std::vector<platform::FileDialogRequest> asked() const;
  std::function<void()> before_answer;

  platform::DialogChoice choose(const platform::FileDialogRequest& request) override;
  void show_warning(const std::string& title, const std::string& text) override;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::DialogChoice> answers_;
  std::size_t next_ = 0;
  std::vector<platform::FileDialogRequest> asked_;
};

// A new project in `folder` holding one ready asset `asset_id` whose file has `content`.
void make_project_with_asset(const std::filesystem::path& folder, const std::string& asset_id,
                             const std::string& content, const std::string& mime_type);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder : public test_folders::TempFolder {
 public:
  TempFolder() : test_folders::TempFolder("vornakel-startup") {}
};

// Points XDG_DATA_HOME and HOME into a temporary folder for the test's lifetime, so nothing
// touches the real user's folders.
class TempUserFolders {
 public:
  TempUserFolders();
  ~TempUserFolders();
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path runtime_folder() const;

 private:
  TempFolder temp_;
  std::optional<std::string> old_xdg_, old_home_;
};

// A child process that runs `body`. The body reports lines to the parent and may wait until
// the parent lets it go; the child ends when the body returns.
class HelperChannel {
 public:
  HelperChannel(int to_parent, int from_parent) : to_parent_(to_parent), from_parent_(from_parent) {}
  void report(std::string_view line);
  void wait_for_release();

 private:
  int to_parent_;
  int from_parent_;
};

class ForkedHelper {
 public:
  explicit ForkedHelper(std::function<void(HelperChannel&)> body);
  ~ForkedHelper();
  ForkedHelper(const ForkedHelper&) = delete;
  ForkedHelper& operator=(const ForkedHelper&) = delete;
  // The next reported line (without its line feed); empty when the child ended.
  std::string next_report();
  // Lets the child go and waits for it; returns its exit status.
  int finish();

 private:
  int pid_ = -1;
  int from_child_ = -1;
  int to_child_ = -1;
};

}  // namespace vornakel::desktop::testing
