/*
 * Keeps the link file of a project folder: finds, locks, reads, replaces and removes it.
 * open_web_link comes first and yields the handle that the other functions take; with lock set,
 * the handle also keeps other sync actions out while it holds the lock. The functions that write
 * don't check for the lock, so a caller that changes the link has to ask for it. A write builds a
 * new file beside the old one and renames it into place, so a reader without the lock sees either
 * the old text or the new one.
 */
#include "authoring/sync/web_link.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "authoring/config/declared_order_text.hpp"
#include "protocol/codec/input.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"

namespace vornakel::authoring {

namespace fs = std::filesystem;

namespace {

// 16 x 1024 x 1024 bytes; a file of exactly this size is still read.
constexpr std::uint64_t link_file_limit = 16777216;

AuthoringClientError link_location_error() { return new_authoring_error("invalid_request", "連携設定の保存先が不正です。"); }

}  // namespace

AuthoringClientError authoring_io_error() {
  return new_authoring_error("io_error", "ファイルの読み書きに失敗しました。パスとアクセス権を確認してください。");
}
AuthoringClientError authoring_json_error() { return new_authoring_error("invalid_json", "JSONの形式が不正です。"); }
AuthoringClientError web_link_busy_error() {
  return new_authoring_error("sync_busy", "このプロジェクトはWeb連携の処理中です。");
}

Result<bool, AuthoringClientError> check_link_file_path(const fs::path& path) {
  auto kind = support::file_kind_no_follow(path);
  if (kind && *kind == support::FileKind::missing) return false;
  if (!kind || *kind != support::FileKind::regular) return std::unexpected(link_location_error());
  return true;
}

Result<WebLinkHandle, AuthoringClientError> open_web_link(const fs::path& project_folder, bool lock) {
  const fs::path meta = project_folder / ".vornakel";
  // The outer folder is checked before ".vornakel", and neither may be a symbolic link. An entry
  // that can't be examined gets the same message as a missing one.
  for (const fs::path& folder : {project_folder, meta}) {
    auto kind = support::file_kind_no_follow(folder);
    if (!kind || *kind == support::FileKind::missing)
      return std::unexpected(new_authoring_error("invalid_request", "制作ツールのプロジェクトを開いてください。"));
    if (*kind != support::FileKind::directory)
      return std::unexpected(new_authoring_error("invalid_request", "制作フォルダを確認してください。"));
  }
  if (!TRY(check_link_file_path(meta / "project.json")))
    return std::unexpected(new_authoring_error("invalid_request", "制作ツールでプロジェクトを開いてください。"));
  WebLinkHandle handle{meta / "web-link.json", {}};
  if (!lock) return handle;
  const fs::path lock_path = meta / "web-link.lock";
  // Only a refusal matters here: a missing lock file is fine, as the open below creates it.
  TRY(check_link_file_path(lock_path));
  // Opened first so that a file we cannot open is told apart from a lock someone else holds.
  if (!support::open_no_follow(lock_path, O_RDWR | O_CREAT, 0600)) return std::unexpected(authoring_io_error());
  auto held = support::FileLock::try_lock(lock_path, support::LockMode::exclusive);
  if (!held) return std::unexpected(web_link_busy_error());
  handle.lock = std::move(*held);
  return handle;
}

Result<std::optional<Link>, AuthoringClientError> read_web_link(const WebLinkHandle& handle) {
  if (!TRY(check_link_file_path(handle.path))) return std::optional<Link>();
  auto fd = support::open_no_follow(handle.path, O_RDONLY);
  if (!fd) return std::unexpected(authoring_io_error());
  struct stat st {};
  // The size comes from the open descriptor, so it belongs to the file being read even if a writer
  // renames a new one into place meanwhile.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(authoring_io_error());
  if (static_cast<std::uint64_t>(st.st_size) > link_file_limit)
    return std::unexpected(new_authoring_error("invalid_request", "連携設定が大きすぎます。"));
  support::FdByteSource source(fd->get());
  support::JsonTextReader reader(source);
  protocol::codec::TextInput input(reader);
  Link link;
  // The end() check refuses text after the object, such as a second object.
  if (!protocol::codec::Codec<Link>::read(input, link) || !reader.end()) return std::unexpected(authoring_json_error());
  return std::optional<Link>(std::move(link));
}

std::string web_link_text(const Link& link) {
  std::string out;
  // The callback returns true for a key whose value it has written itself. The nested records go
  // through append_declared_order as well, so their keys keep the declared order; no pairs gives
  // [].
  append_declared_order(out, link, [&](std::string& entry, std::string_view key) {
    if (key == "pairs") {
      entry += '[';
      for (std::size_t i = 0; i < link.pairs.size(); ++i) {
        if (i != 0) entry += ',';
        append_declared_order(entry, link.pairs[i]);
      }
      entry += ']';
      return true;
    }
    if (key == "pending" && link.pending) {
      append_declared_order(entry, *link.pending);
      return true;
    }
    return false;
  });
  return out;
}

// The link's temporary file is written without the project lock, so it must never have a name
// that opening the project sweeps away as a leftover of the store (".tmp" + six characters).
static Result<support::TempFile, AuthoringClientError> create_link_temp_file(const fs::path& link_path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path path = link_path.parent_path() /
                          ("web-link.json." + support::uuid_hex(support::new_uuid_v4(support::OsRandomSource::instance())) +
                           ".part");
    auto fd = support::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd) return support::TempFile{std::move(*fd), path};
    if (fd.error().code != EEXIST) break;
  }
  return std::unexpected(authoring_io_error());
}

Result<void, AuthoringClientError> write_web_link(const WebLinkHandle& handle, const Link& link) {
  TRY(check_link_file_path(handle.path));
  auto temp = TRY(create_link_temp_file(handle.path));
  // Until the rename succeeds the old link file is untouched, so closing and deleting the
  // temporary file undoes a failed write.
  const auto discard = [&](AuthoringClientError error) -> Result<void, AuthoringClientError> {
    temp.fd = support::FileDescriptor();
    (void)support::remove_file(temp.path);
    return std::unexpected(std::move(error));
  };
  if (!support::write_all(temp.fd.get(), web_link_text(link))) return discard(authoring_json_error());
  // The text has to reach the disk before the rename; otherwise a crash could leave the link's
  // name on an empty or partial file.
  if (!support::fsync_fd(temp.fd.get())) return discard(authoring_io_error());
  if (!support::rename_replace(temp.path, handle.path)) return discard(authoring_io_error());
  // The new link is in place from here on, so a failed sync of the folder is not reported.
  temp.fd = support::FileDescriptor();
  (void)support::fsync_parent_directory(handle.path);
  return {};
}

Result<void, AuthoringClientError> remove_web_link(const WebLinkHandle& handle) {
  if (!TRY(check_link_file_path(handle.path))) return {};
  if (!support::remove_file(handle.path)) return std::unexpected(authoring_io_error());
  (void)support::fsync_parent_directory(handle.path);
  return {};
}

Result<void, AuthoringClientError> drop_pending_operation(const WebLinkHandle& handle, Link& link) {
  // Clears the caller's object before the file is written, and a failed write doesn't put the
  // entry back. A caller that must keep it on failure passes a copy, as parse_push_result does.
  link.pending.reset();
  if (!link.world_id) return remove_web_link(handle);
  return write_web_link(handle, link);
}

}  // namespace vornakel::authoring
