#include "local_authoring/core/taken_out_files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "local_authoring/core/tree_release.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

bool same_identity(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.born_ns == b.born_ns;
}

bool same_file_unwritten(const std::optional<FileStamp>& now, const FileStamp& then) {
  return now && same_identity(*now, then) && now->size == then.size && now->modified_ns == then.modified_ns;
}

// Whether a program may still hold the file open for writing: a read lease is refused while
// any does. Where no lease is to be had (a file of another owner, a file system without them)
// none is taken to.
bool held_for_writing(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

}  // namespace

Result<bool, CodeMessageError> exchange_keeping_taken_out(
    StagedFile& staged, const std::optional<FileStamp>& staged_stamp,
    const std::function<bool(const std::optional<FileStamp>& displaced)>& as_expected,
    const std::function<bool()>& written_in_place, TakenOutFiles* kept) {
  // The file that goes, stamped before it is judged, and the one it leaves in place, as it was
  // before its last rename: a write into the one that goes after that stamp came through the
  // target's name, opened while that file stood there.
  std::optional<FileStamp> taken;
  std::optional<FileStamp> left;
  const fs::path target = staged.target();
  return staged.exchange_into_place(
      [&](const fs::path& displaced) {
        taken = stamp_file(displaced);
        left = staged_stamp;
        return as_expected(taken);
      },
      [&] {
        left = std::exchange(taken, stamp_open_file(staged.fd()));
        return written_in_place();
      },
      [&](const fs::path& taken_out) {
        if (kept != nullptr && taken && left)
          kept->keep(taken_out, target, *taken, *left);
        else
          remove_taken_out(taken_out);
      });
}

TakenOutFiles& TakenOutFiles::operator=(TakenOutFiles&& other) noexcept {
  if (this != &other) {
    let_go_all();
    files_ = std::exchange(other.files_, {});
    lock_file_ = std::move(other.lock_file_);
  }
  return *this;
}

TakenOutFiles::~TakenOutFiles() {
  if (!files_.empty() && lock_file_ != nullptr)
    if (auto lock = support::FileLock::try_lock(lock_file_, support::LockMode::exclusive)) settle();
  let_go_all();
}

void TakenOutFiles::let_go_all() {
  for (TakenOutFile& file : std::exchange(files_, {})) close_file_later(std::move(file.file));
}

void TakenOutFiles::keep(const fs::path& path, const fs::path& target, const FileStamp& taken,
                         const FileStamp& left_in_place) {
  auto file = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  const std::optional<FileStamp> opened = file ? stamp_open_file(file->get()) : std::nullopt;
  if (!opened || !same_identity(*opened, taken)) return remove_taken_out(path);
  (void)support::remove_file(path);
  const std::optional<FileStamp> unnamed = stamp_open_file(file->get());
  if (!unnamed) return close_file_later(std::move(*file));
  files_.push_back(TakenOutFile{std::move(*file), target, taken, *unnamed, left_in_place});
}

void TakenOutFiles::settle() {
  for (TakenOutFile& file : std::exchange(files_, {})) {
    // A save under way into it is judged once it is done.
    if (held_for_writing(file.file.get())) {
      files_.push_back(std::move(file));
      continue;
    }
    const std::optional<FileStamp> now = stamp_open_file(file.file.get());
    // Out of every other program's reach, only a write moves these.
    const bool written = now && (now->size != file.taken.size || now->modified_ns != file.taken.modified_ns ||
                                 now->changed_ns != file.unnamed.changed_ns);
    if (written && same_file_unwritten(stamp_file(file.target), file.left_in_place)) {
      const fs::path root = file.target.parent_path();
      auto staged = stage_project_file(root, file.target.filename().string(), [&](support::ByteSink& sink) {
        return copy_file_content(file.file.get(), sink);
      });
      if (staged) {
        const std::optional<FileStamp> copied = stamp_open_file(staged->fd());
        (void)exchange_keeping_taken_out(
            *staged, copied,
            [&](const std::optional<FileStamp>& displaced) { return same_file_unwritten(displaced, file.left_in_place); },
            [&] {
              const std::optional<FileStamp> copy_now = stamp_open_file(staged->fd());
              return copy_now && copied && (copy_now->size != copied->size || copy_now->modified_ns != copied->modified_ns);
            },
            this);
      }
    }
    close_file_later(std::move(file.file));
  }
}

}  // namespace vornakel::local_authoring
