#pragma once
// Files a commit took out of a name that other programs save into. A program that opened the
// name before the commit's rename and writes after it (the open resolved the name, the write
// comes later) writes into the file taken out, whose name the commit then removes: closed at
// once, that save would be gone. So the file is held open, nameless, and judged at the next
// request, or at a later one while a program still has it open for writing. Written since it
// was taken out, its bytes go back in place (as a new file renamed in), provided the file left
// there is still as the commit left it; otherwise it is let go.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "local_authoring/core/file_stamp.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "support/file_lock.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

struct TakenOutFile {
  support::FileDescriptor file;  // open for reading, its name removed
  std::filesystem::path target;  // the name it was taken out of
  FileStamp taken;               // before it was judged to go (its size and modification time)
  FileStamp unnamed;             // once its name was removed (its change time)
  FileStamp left_in_place;       // the file the name held then, as it was before its last rename
};

// When it goes, the files it still holds are judged as at a request, under the project lock
// (`lock_with`) where that is to be had at once; then every one is let go (a save still being
// written into one, or made when the lock was busy, is lost then).
class TakenOutFiles {
 public:
  TakenOutFiles() = default;
  TakenOutFiles(TakenOutFiles&& other) noexcept
      : files_(std::exchange(other.files_, {})), lock_file_(std::move(other.lock_file_)) {}
  TakenOutFiles& operator=(TakenOutFiles&& other) noexcept;
  TakenOutFiles(const TakenOutFiles&) = delete;
  TakenOutFiles& operator=(const TakenOutFiles&) = delete;
  ~TakenOutFiles();

  // The project's lock file, taken to judge what is still held when this goes.
  void lock_with(std::shared_ptr<support::KeptLockFile> file) { lock_file_ = std::move(file); }

  // Holds the file named `path` (the one stamped `taken`) open and removes its name.
  void keep(const std::filesystem::path& path, const std::filesystem::path& target, const FileStamp& taken,
            const FileStamp& left_in_place);
  bool empty() const { return files_.empty(); }
  // Under the project lock, before the state files are looked at: a file that no program holds
  // open for writing any more is judged. What was written into it since it was taken out goes
  // back in place when the name still holds the file left there, unwritten (what that puts out
  // is held in its turn); every other file is let go.
  void settle();

 private:
  void let_go_all();
  std::vector<TakenOutFile> files_;
  std::shared_ptr<support::KeptLockFile> lock_file_;
};

// StagedFile::exchange_into_place for a target that other programs save into, with what it
// would delete held in `kept` (deleted where that is null). `as_expected` is asked whether the
// displaced file, as stamped before that look, is the one the caller expects to replace;
// `written_in_place` whether anything but the staging wrote the staged file (`staged_stamp`,
// its stamp from then).
Result<bool, CodeMessageError> exchange_keeping_taken_out(
    StagedFile& staged, const std::optional<FileStamp>& staged_stamp,
    const std::function<bool(const std::optional<FileStamp>& displaced)>& as_expected,
    const std::function<bool()>& written_in_place, TakenOutFiles* kept);

// Deletes a file that a rename took out of the project, its blocks freed off this thread.
void remove_taken_out(const std::filesystem::path& path);

}  // namespace vornakel::local_authoring
