#include "local_authoring/core/staged_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/taken_out_files.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "support/file_flushes.hpp"
#include "support/folder_watch.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

CodeMessageError io_error(const support::OsError& error) { return api_error_from_io(error); }

// Collects writes into a large buffer and hands them to the descriptor in whole blocks. What it
// hands on is sent to the disk at once (without waiting), so that the file's flush at the end
// finds most of it written while the rest was being made.
class BufferedFdSink final : public support::ByteSink {
 public:
  // The buffer is not cleared first: only the bytes written into it are ever handed on, and
  // clearing a megabyte for a file of a few kilobytes costs more than writing the file.
  explicit BufferedFdSink(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)) {}
  Result<void, support::OsError> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (used_ == buffer_size) TRY(flush());
      if (used_ == 0 && bytes.size() >= buffer_size) return hand_on(bytes);
      const std::size_t n = std::min(bytes.size(), buffer_size - used_);
      std::copy_n(bytes.data(), n, buffer_.get() + used_);
      used_ += n;
      bytes.remove_prefix(n);
    }
    return {};
  }
  Result<void, support::OsError> flush() {
    TRY(hand_on(std::string_view(buffer_.get(), used_)));
    used_ = 0;
    return {};
  }

 private:
  Result<void, support::OsError> hand_on(std::string_view bytes) {
    TRY(support::write_all(fd_, bytes));
    support::start_writeback(fd_, handed_on_, bytes.size());
    handed_on_ += bytes.size();
    return {};
  }

  // Project files run to megabytes: large writes keep the count of system calls low.
  static constexpr std::size_t buffer_size = 1 << 20;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t handed_on_ = 0;
};

// Steps shared by every write: the target resolved, not a folder or link, inside a plain folder.
Result<fs::path, CodeMessageError> checked_target(const fs::path& root, std::string_view relative) {
  fs::path target = TRY(resolve_project_path(root, relative));
  auto kind = support::file_kind_no_follow(target);
  if (kind) {
    if (*kind == support::FileKind::directory || *kind == support::FileKind::symlink)
      return std::unexpected(invalid_request_error("保存先は通常ファイルを指定してください。"));
  } else if (kind.error().code != ENOTDIR) {
    // (Below a file the target cannot exist; the folder check that follows refuses that file.)
    return std::unexpected(io_error(kind.error()));
  }
  const fs::path folder = target.parent_path();
  if (folder.empty() || folder == target) return std::unexpected(invalid_request_error("保存先が不正です。"));
  TRY(require_plain_folder(folder));
  return target;
}

Result<StagedFile, CodeMessageError> create_staged(const fs::path& target) {
  auto temp = support::create_temp_file(target.parent_path());
  if (!temp) return std::unexpected(io_error(temp.error()));
  return StagedFile(std::move(temp->fd), std::move(temp->path), target);
}

// The regular file a rename is about to replace, open, where it lies on a local file system
// (there a rename over an open file always succeeds; a network share may refuse it); none
// elsewhere, and none for a link, which is never followed. The open creates nothing.
support::FileDescriptor local_file_to_replace(const fs::path& target) {
  auto file = support::open_no_follow(target, O_RDONLY | O_NONBLOCK);
  if (!file) return {};
  struct stat st;
  struct statfs info;
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode) || ::fstatfs(file->get(), &info) != 0 ||
      !support::watch_sees_every_change(info.f_type))
    return {};
  return std::move(*file);
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)), temp_path_(std::move(other.temp_path_)), target_(std::move(other.target_)) {
  other.temp_path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    drop();
    fd_ = std::move(other.fd_);
    temp_path_ = std::move(other.temp_path_);
    target_ = std::move(other.target_);
    other.temp_path_.clear();
  }
  return *this;
}

Result<void, CodeMessageError> StagedFile::rename_into_place() {
  if (!pending()) return std::unexpected(io_error(support::OsError::from_errno(ENOENT)));
  // The rename takes the replaced file's last name; held open, the file's blocks are freed when
  // this descriptor closes, off this thread, rather than inside the rename (a millisecond for a
  // large file).
  support::FileDescriptor replaced = local_file_to_replace(target_);
  if (auto renamed = support::rename_replace(temp_path_, target_); !renamed) {
    drop();
    return std::unexpected(io_error(renamed.error()));
  }
  temp_path_.clear();
  close_file_later(std::move(replaced));
  return {};
}

namespace {

bool names_open_file(const fs::path& path, int fd) {
  struct stat named, open;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

}  // namespace

void remove_taken_out(const fs::path& path) {
  support::FileDescriptor taken = local_file_to_replace(path);
  (void)support::remove_file(path);
  close_file_later(std::move(taken));
}

Result<bool, CodeMessageError> StagedFile::exchange_into_place(
    const std::function<bool(const fs::path& displaced)>& replaced_as_expected,
    const std::function<bool()>& written_in_place, const std::function<void(const fs::path& taken_out)>& keep) {
  if (!pending()) return std::unexpected(io_error(support::OsError::from_errno(ENOENT)));
  if (auto swapped = support::rename_exchange(temp_path_, target_); !swapped) {
    const int code = swapped.error().code;
    if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
      TRY(rename_into_place());
      return true;
    }
    if (code != ENOENT) {
      drop();
      return std::unexpected(io_error(swapped.error()));
    }
    // The target is gone: made anew, but never over a file another program made meanwhile.
    if (auto made = support::rename_no_replace(temp_path_, target_); !made) {
      drop();
      if (made.error().code == EEXIST) return false;
      return std::unexpected(io_error(made.error()));
    }
    temp_path_.clear();
    return true;
  }
  // From here the temporary name holds a file taken out of the target: never dropped unjudged.
  const fs::path displaced = std::exchange(temp_path_, fs::path());
  const auto let_go = [&] {
    if (keep)
      keep(displaced);
    else
      remove_taken_out(displaced);
  };
  if (replaced_as_expected(displaced)) {
    let_go();
    return true;
  }
  // Another program's file: back in place, this one out. Should the swap back fail, the rename
  // puts it back all the same.
  if (!support::rename_exchange(displaced, target_)) {
    (void)support::rename_replace(displaced, target_);
    return false;
  }
  // Either way the file now under the temporary name holds the newest save, unless it is this
  // file as this staging wrote it: a newer save renamed over this file meanwhile, or one
  // written into this file while it stood in place.
  if (names_open_file(displaced, fd_.get()) && !(written_in_place && written_in_place()))
    let_go();
  else
    (void)support::rename_replace(displaced, target_);
  return false;
}

Result<void, CodeMessageError> StagedFile::persist() {
  TRY(rename_into_place());
  if (auto synced = support::fsync_parent_directory(target_); !synced) return std::unexpected(io_error(synced.error()));
  return {};
}

Result<void, CodeMessageError> StagedFile::persist_new() {
  if (!pending()) return std::unexpected(io_error(support::OsError::from_errno(ENOENT)));
  fd_ = support::FileDescriptor();
  if (auto renamed = support::rename_no_replace(temp_path_, target_); !renamed) {
    drop();
    if (renamed.error().code == EEXIST)
      return std::unexpected(new_code_message_error("already_exists", renamed.error().to_string()));
    return std::unexpected(io_error(renamed.error()));
  }
  temp_path_.clear();
  if (auto synced = support::fsync_parent_directory(target_); !synced) {
    // A new name that may not survive a crash is no new file: it goes again.
    (void)support::remove_file(target_);
    return std::unexpected(io_error(synced.error()));
  }
  return {};
}

void StagedFile::drop() {
  fd_ = support::FileDescriptor();
  if (pending()) {
    (void)support::remove_file(temp_path_);
    temp_path_.clear();
  }
}

Result<StagedFile, CodeMessageError> stage_project_file(const fs::path& root, std::string_view relative,
                                                        const ProjectFileWriter& write, StagedFlush flush) {
  const fs::path target = TRY(checked_target(root, relative));
  StagedFile staged = TRY(create_staged(target));
  // On any failure below, `staged` deletes its temporary file.
  BufferedFdSink sink(staged.fd());
  TRY(write(sink));
  if (auto flushed = sink.flush(); !flushed) return std::unexpected(io_error(flushed.error()));
  if (flush == StagedFlush::now)
    if (auto synced = support::fsync_fd(staged.fd()); !synced) return std::unexpected(io_error(synced.error()));
  return staged;
}

Result<void, CodeMessageError> flush_staged_files(std::span<StagedFile* const> files) {
  std::vector<int> fds;
  fds.reserve(files.size());
  for (const StagedFile* file : files) fds.push_back(file->fd());
  if (auto synced = support::fsync_fds_at_once(fds); !synced) return std::unexpected(io_error(synced.error()));
  return {};
}

Result<StagedFile, CodeMessageError> stage_json_value_file(const fs::path& root, std::string_view relative,
                                                           const Json& value, StagedFlush flush) {
  return stage_project_file(
      root, relative,
      [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
        if (auto written = support::write_pretty_json(value, sink); !written)
          return std::unexpected(io_error(written.error()));
        return {};
      },
      flush);
}

Result<void, CodeMessageError> copy_file_content(int fd, support::ByteSink& sink) {
  std::array<char, 65536> buffer;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(support::OsError::from_errno(errno)));
    }
    if (n == 0) return {};
    if (auto written = sink.write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
      return std::unexpected(io_error(written.error()));
    at += n;
  }
}

Result<void, CodeMessageError> write_transaction_journal(const StagedFile& staged_state, const fs::path& root,
                                                         std::string_view relative) {
  StagedFile journal = TRY(stage_project_file(root, relative, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
    auto source = support::open_no_follow(staged_state.temp_path(), O_RDONLY);
    if (!source) return std::unexpected(io_error(source.error()));
    return copy_file_content(source->get(), sink);
  }));
  return journal.persist();
}

Result<void, CodeMessageError> link_transaction_journal(const StagedFile& staged_state, const fs::path& root,
                                                        std::string_view relative) {
  const fs::path target = TRY(checked_target(root, relative));
  if (::link(staged_state.temp_path().c_str(), target.c_str()) == 0) {
    // The content was flushed when it was staged; the new name is durable once its folder is.
    if (auto synced = support::fsync_parent_directory(target); !synced) return std::unexpected(io_error(synced.error()));
    return {};
  }
  const int error = errno;
  // A file system without links, or a journal left in place (which the copy replaces).
  if (error != EEXIST && error != EPERM && error != EXDEV && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
    return std::unexpected(io_error(support::OsError::from_errno(error)));
  return write_transaction_journal(staged_state, root, relative);
}

Result<void, CodeMessageError> write_project_file_bytes(const fs::path& root, std::string_view relative,
                                                        std::string_view bytes) {
  StagedFile staged = TRY(stage_project_file(root, relative, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
    if (auto written = sink.write(bytes); !written) return std::unexpected(io_error(written.error()));
    return {};
  }));
  return staged.persist();
}

}  // namespace vornakel::local_authoring
