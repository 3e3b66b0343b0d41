#pragma once
// The file chooser and the message box the native commands show, behind one interface: the
// program uses the GTK dialogs, and tests that build the application hand it a scripted one.
// Every call may come from a worker thread and blocks that thread until the dialog is closed.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace vornakel::platform {

enum class FileDialogKind { open_file, save_file, select_folder };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// No starting folder and no owner window, in every dialog the program shows.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::open_file;
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // save dialogs only; empty for none
};

// The chosen path, none when the dialog was closed without a choice, or the dialog's error
// text (no display, a chosen entry that is not a local file).
using DialogChoice = Result<std::optional<std::filesystem::path>, std::string>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogChoice choose(const FileDialogRequest& request) = 0;
  // A warning box with one OK button.
  virtual void show_warning(const std::string& title, const std::string& text) = 0;
};

using SharedDialogs = std::shared_ptr<Dialogs>;

// The GTK dialogs, shown on the main thread while the calling worker waits; never call
// `choose` on the main thread.
SharedDialogs gtk_dialogs();

}  // namespace vornakel::platform
