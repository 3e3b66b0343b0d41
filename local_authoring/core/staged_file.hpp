#pragma once
// Writes inside a project that a reader sees whole or not at all: the content goes to a ".tmp"
// file in the target's folder, is flushed, and is renamed over the target, either at once or
// later by the commit (a StagedFile).
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// A flushed temporary file holding the complete new content of `target`. Dropping it (or
// destroying it unpersisted) deletes the temporary file.
class StagedFile {
 public:
  StagedFile(support::FileDescriptor fd, std::filesystem::path temp_path, std::filesystem::path target)
      : fd_(std::move(fd)), temp_path_(std::move(temp_path)), target_(std::move(target)) {}
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { drop(); }

  const std::filesystem::path& temp_path() const { return temp_path_; }
  const std::filesystem::path& target() const { return target_; }
  bool pending() const { return !temp_path_.empty(); }
  // The temporary file's descriptor (open for writing). It stays open once the file is in
  // place, so that what was placed can be stamped through it; dropping closes it.
  int fd() const { return fd_.get(); }

  // Renames the temporary file over the target (replacing it) and flushes the folder, so the
  // rename survives a crash. On failure the temporary file is deleted: `io_error`.
  Result<void, CodeMessageError> persist();
  // The rename alone: the caller flushes the folder before anything relies on the new name (so
  // that renames into one folder share one flush). On failure the temporary file is deleted.
  Result<void, CodeMessageError> rename_into_place();
  // The rename for a target that another program may replace meanwhile: the two names swap
  // their files, and `replaced_as_expected` is asked about the file the target held, now under
  // the temporary name. When it says yes, that file is deleted and true returned. When it says
  // no (another program's file), that file is put back in place of this one, which is
  // deleted, and false returned; a file put there meanwhile by yet another rename stays. A
  // target gone meanwhile is made anew, never over a file made meanwhile (false then). Where
  // the file system can't swap, this is `rename_into_place`.
  // Between the two swaps this file stood in place: a program that opened the target's name
  // then and saved into it in place wrote this very file. `written_in_place` is asked once the
  // file is out again whether anything but this staging wrote it; when it says yes, the file
  // holds that program's save, newer than the one put back, and goes back in place instead of
  // being deleted (still false).
  // With `keep`, the file that would be deleted (the one displaced, or this one once put back
  // out) is handed to it under its temporary name instead: a program that opened the target's
  // name while that file stood there may still write into it.
  Result<bool, CodeMessageError> exchange_into_place(
      const std::function<bool(const std::filesystem::path& displaced)>& replaced_as_expected,
      const std::function<bool()>& written_in_place = {},
      const std::function<void(const std::filesystem::path& taken_out)>& keep = {});
  // The same, but never over an existing target: `already_exists` (with the system's text)
  // when the name is taken. On any failure neither the temporary file nor the new name is left.
  Result<void, CodeMessageError> persist_new();
  // Deletes the temporary file, ignoring errors.
  void drop();

 private:
  support::FileDescriptor fd_;
  std::filesystem::path temp_path_;
  std::filesystem::path target_;
};

// Writes content into the sink it is given (an 8 KiB buffer over the temporary file).
using ProjectFileWriter = std::function<Result<void, CodeMessageError>(support::ByteSink&)>;

// Copies what the open file holds, from its start, into the sink (for a ProjectFileWriter).
Result<void, CodeMessageError> copy_file_content(int fd, support::ByteSink& sink);

// Whether a staged write flushes its file itself (`now`), or leaves that to its caller, who
// stages several files and flushes them together with `flush_staged_files` before anything
// relies on them (`by_caller`: until then the file is no StagedFile in the full sense).
enum class StagedFlush { now, by_caller };

// The common path of every staged write: checks the target and its folder, creates the
// temporary file, writes through `write`, flushes (as `flush` says).
Result<StagedFile, CodeMessageError> stage_project_file(const std::filesystem::path& root, std::string_view relative,
                                                        const ProjectFileWriter& write,
                                                        StagedFlush flush = StagedFlush::now);

// Flushes files staged with `StagedFlush::by_caller`, all at once (see support::fsync_fds_at_once);
// returns once every flush has ended. On failure the files stay staged: the caller drops them.
Result<void, CodeMessageError> flush_staged_files(std::span<StagedFile* const> files);

// The value as pretty JSON in the project file layout.
Result<StagedFile, CodeMessageError> stage_json_value_file(const std::filesystem::path& root,
                                                           std::string_view relative, const Json& value,
                                                           StagedFlush flush = StagedFlush::now);

// Copies the staged project state file (read again from its start through a second handle)
// into the journal at `relative` and persists it.
Result<void, CodeMessageError> write_transaction_journal(const StagedFile& staged_state,
                                                         const std::filesystem::path& root,
                                                         std::string_view relative);

// Puts the journal in place as a second name of the staged state file itself (a hard link, so
// no byte is written again; the staged file is renamed later and never changes), with the
// folder flushed. Where the file system has no links, or a journal is already there, it is
// copied as `write_transaction_journal` does.
Result<void, CodeMessageError> link_transaction_journal(const StagedFile& staged_state,
                                                        const std::filesystem::path& root,
                                                        std::string_view relative);

// Writes the bytes unchanged and persists them at once.
Result<void, CodeMessageError> write_project_file_bytes(const std::filesystem::path& root, std::string_view relative,
                                                        std::string_view bytes);

}  // namespace vornakel::local_authoring
