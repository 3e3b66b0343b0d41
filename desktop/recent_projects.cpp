/*
 * Keeps the list of project folders in one JSON file, the last remembered project first.
 * Remembering and forgetting follow the same path: take the lock file, read the list, build the
 * new one, and write it only if it differs. A write goes to a temporary file that is renamed over
 * the old one, so a reader without the lock sees a whole list, old or new. Paths are compared by
 * their normalized text, and errors leave as text for the user.
 */
#include "desktop/recent_projects.hpp"

#include <cerrno>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/codec/codec.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace fs = std::filesystem;
using support::JsonReadError;

namespace {

constexpr std::string_view not_a_file_message = "ワールド一覧の設定が通常のファイルではありません。";
constexpr std::string_view too_large_message = "ワールド一覧の設定ファイルが大きすぎます。";
constexpr std::string_view bad_lock_message = "ワールド一覧の操作ロックが不正です。";
constexpr std::string_view bad_location_message = "設定の保存先が不正です。";

std::string common_error(std::string_view description) {
  return "ワールド一覧を保存・読み込みできませんでした: " + std::string(description);
}

// None for a path that can't name a file: empty, the root, or ending in a slash. A bare
// "list.json" gives ".", so the callers have a folder they can open and sync.
std::optional<fs::path> parent_folder(const fs::path& file) {
  if (file.empty() || file == file.root_path() || !file.has_filename()) return std::nullopt;
  fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// ---- reading the document

// The stored forms: {"recent_projects": [...]} (the member may be missing) or [[...]] (the
// array may be empty); each entry {id, name, path} or [id, name, path].
struct StoredProject {
  std::string id;
  std::string name;
  std::string path;
};
VORNAKEL_RECORD_NAMED(StoredProject, "RegisteredProject", ignore_unknown_keys,
                      VORNAKEL_FIELD(id),
                      VORNAKEL_FIELD(name),
                      VORNAKEL_FIELD(path))

struct RecentProjectsFile {
  std::vector<StoredProject> recent_projects;
};
VORNAKEL_RECORD(RecentProjectsFile, ignore_unknown_keys,
                VORNAKEL_FIELD(recent_projects, defaulted))

Result<RecentProjects, JsonReadError> read_document(std::string_view text) {
  RecentProjectsFile file = TRY(protocol::codec::read_text<RecentProjectsFile>(text));
  RecentProjects list;
  list.reserve(file.recent_projects.size());
  for (StoredProject& entry : file.recent_projects)
    list.push_back(RegisteredProject{std::move(entry.id), std::move(entry.name), fs::path(std::move(entry.path))});
  return list;
}

// ---- writing

bool same_entry(const RegisteredProject& a, const RegisteredProject& b) {
  // Paths are compared normalized, so another spelling of the same path isn't a change worth a
  // write; another id or name is.
  return a.id == b.id && a.name == b.name && normalize_project_path(a.path) == normalize_project_path(b.path);
}

// Order counts: [A, B] and [B, A] differ, which is how moving a project to the front gets written.
bool same_list(const RecentProjects& a, const RecentProjects& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_entry(a[i], b[i])) return false;
  }
  return true;
}

Result<std::pair<support::FileDescriptor, fs::path>, support::OsError> create_named_temp(const fs::path& folder) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    std::uint8_t bytes[6];
    support::OsRandomSource::instance().fill(bytes);
    std::string name = ".recent-projects-";
    // The alphabet has 62 characters, so a byte of 65 gives index 3, "D".
    for (std::uint8_t b : bytes) name += alphabet[b % alphabet.size()];
    // The temporary file sits in the target's own folder because a rename can't cross file
    // systems.
    fs::path path = folder / name;
    // O_EXCL makes a taken name fail with EEXIST instead of opening a file that is already there.
    auto fd = support::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd) return std::pair{std::move(*fd), std::move(path)};
    // Only a taken name is tried again, up to 17 attempts (0 to 16). Another error, such as a
    // folder without write permission, returns at once.
    if (fd.error().code != EEXIST || attempt == 16) return std::unexpected(fd.error());
  }
}

Result<void, support::OsError> replace_file(const fs::path& folder, const fs::path& target, std::string_view bytes) {
  auto [fd, temp] = TRY(create_named_temp(folder));
  auto written = [&]() -> Result<void, support::OsError> {
    TRY(support::write_all(fd.get(), bytes));
    // The data must reach the disk before the rename. Otherwise a crash could leave the list's
    // name on an empty or partial file.
    TRY(support::fsync_fd(fd.get()));
    fd = support::FileDescriptor();
    TRY(support::rename_replace(temp, target));
    return {};
  }();
  // The target is still the old file here. The removal's own error is dropped so that the caller
  // sees the failure that caused it.
  if (!written) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return written;
  }
  // The rename is done; a folder that can't be synced doesn't undo it.
  (void)support::fsync_directory(folder);
  return {};
}

}  // namespace

// Works on the text alone and never asks the disk, so links aren't resolved and missing folders
// are fine. "/a/./b//../c/" becomes "/a/c": the dot and the empty name are skipped, ".." takes "b"
// away, and the trailing slash adds nothing.
fs::path normalize_project_path(const fs::path& path) {
  const std::string& text = path.native();
  const bool rooted = text.starts_with('/');
  std::vector<std::string_view> names;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // ".." removes the name before it. With none left it is dropped under the root ("/../a"
      // gives "/a") but kept in a relative path ("a/../.." gives "..").
      if (!names.empty() && names.back() != "..") names.pop_back();
      else if (!rooted) names.push_back(name);
      continue;
    }
    names.push_back(name);
  }
  // A relative path whose names cancel out, such as "a/..", ends as an empty path; the root stays
  // "/".
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return fs::path(std::move(out));
}

// The text is returned unchanged, so comparison is byte by byte: "/w/Town" and "/w/town" are two
// projects.
std::string comparable_project_path(const fs::path& path) { return path.native(); }

bool same_project_path(const fs::path& a, const fs::path& b) {
  return comparable_project_path(normalize_project_path(a)) == comparable_project_path(normalize_project_path(b));
}

// The caller must keep the returned lock from its read to its write, or another process's change
// in between would be lost.
Result<support::FileLock, std::string> lock_recent_projects(const fs::path& file) {
  const auto folder = parent_folder(file);
  if (!folder) return std::unexpected(std::string(bad_location_message));
  if (auto made = support::create_private_folders(*folder); !made) return std::unexpected(common_error(made.error().to_string()));
  fs::path lock_path = file;
  // "list.json" is guarded by "list.lock" beside it. The list itself can't carry the lock: each
  // write replaces that file, and a lock on the old one would no longer keep anyone out.
  lock_path.replace_extension("lock");
  if (auto kind = support::file_kind_no_follow(lock_path);
      kind && (*kind == support::FileKind::directory || *kind == support::FileKind::symlink)) {
    return std::unexpected(std::string(bad_lock_message));
  }
  auto lock = support::FileLock::lock_waiting(lock_path, support::LockMode::exclusive);
  if (!lock) return std::unexpected(common_error(lock.error().os.to_string()));
  return std::move(*lock);
}

Result<RecentProjects, std::string> read_recent_projects(const fs::path& file) {
  auto kind = support::file_kind_no_follow(file);
  if (!kind) return std::unexpected(common_error(kind.error().to_string()));
  // No file yet is an empty list, so the first use needs no setup.
  if (*kind == support::FileKind::missing) return RecentProjects{};
  // Only a regular file is read: a link could point anywhere, and a pipe would never end.
  if (*kind != support::FileKind::regular) return std::unexpected(std::string(not_a_file_message));

  // The path may have changed since the check above. O_NONBLOCK keeps the open from waiting on a
  // pipe for a writer, and the fstat below then judges the file that was really opened.
  auto fd = support::open_no_follow(file, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(common_error(fd.error().to_string()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(common_error(support::OsError::from_errno(errno).to_string()));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(not_a_file_message));
  if (static_cast<std::uintmax_t>(info.st_size) > recent_projects_file_limit) {
    return std::unexpected(std::string(too_large_message));
  }
  std::string text;
  // One byte more than the limit: a file of exactly the limit still passes, and one that grew
  // after fstat shows up as too large without being read to its end.
  text.resize(recent_projects_file_limit + 1);
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd->get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(common_error(support::OsError::from_errno(errno).to_string()));
    // End of file, normally well before the buffer is full; `filled` then holds the real length.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > recent_projects_file_limit) return std::unexpected(std::string(too_large_message));
  text.resize(filled);

  auto read = read_document(text);
  if (!read) return std::unexpected(common_error(read.error().to_string()));
  RecentProjects kept;
  for (RegisteredProject& entry : *read) {
    // Entries are normalized before they are compared, and the first of two equal paths stays:
    // "/w/a", "/w/b", "/w/a/" gives "/w/a", "/w/b". Callers may rely on a list without duplicates.
    entry.path = normalize_project_path(entry.path);
    bool seen = false;
    for (const RegisteredProject& earlier : kept) seen = seen || same_project_path(earlier.path, entry.path);
    if (!seen) kept.push_back(std::move(entry));
  }
  return kept;
}

// Takes no lock itself; remember and forget call it while holding theirs. The paths, the size and
// the folder are checked before the disk is touched, so a refused list leaves the old file in
// place.
Result<void, std::string> write_recent_projects(const fs::path& file, std::span<const RegisteredProject> list) {
  Json entries = Json::array();
  for (const RegisteredProject& entry : list) {
    // A path that isn't UTF-8 can't be stored as JSON text without changing it.
    if (!support::is_valid_utf8(entry.path.native())) {
      return std::unexpected(common_error("path contains invalid UTF-8 characters"));
    }
    Json object = Json::object();
    object["id"] = entry.id;
    object["name"] = entry.name;
    object["path"] = entry.path.native();
    entries.push_back(std::move(object));
  }
  Json document = Json::object();
  document["recent_projects"] = std::move(entries);
  const std::string text = support::to_compact_json(document);
  // The same limit as in reading, so a list that was written isn't too large to be read back.
  if (text.size() > recent_projects_file_limit) return std::unexpected(std::string(too_large_message));
  const auto folder = parent_folder(file);
  if (!folder) return std::unexpected(std::string(bad_location_message));
  if (auto replaced = replace_file(*folder, file, text); !replaced) {
    return std::unexpected(common_error(replaced.error().to_string()));
  }
  return {};
}

Result<RecentProjects, std::string> remember_recent_project(const fs::path& file, RegisteredProject entry) {
  std::error_code ec;
  // Needs the folder to exist, and resolves links, so a project reached through a link and
  // directly gets one entry. A failure returns before the lock is taken.
  fs::path canonical = fs::canonical(entry.path, ec);
  if (ec) return std::unexpected(common_error(support::OsError::from_errno(ec.value()).to_string()));
  entry.path = std::move(canonical);

  auto lock = TRY(lock_recent_projects(file));
  const RecentProjects read = TRY(read_recent_projects(file));
  // The new entry goes first and the old one for the same path is left out: remembering B in [A,
  // B, C] gives [B, A, C], with the id and name passed in now.
  RecentProjects updated{entry};
  for (const RegisteredProject& other : read) {
    if (!same_project_path(other.path, entry.path)) updated.push_back(other);
  }
  // Remembering the front project again with the same id and name writes nothing. `read` has
  // already lost its duplicates, so a duplicate in the file doesn't cause a write by itself.
  if (!same_list(updated, read)) TRY(write_recent_projects(file, updated));
  return updated;
}

Result<RecentProjects, std::string> forget_recent_project(const fs::path& file, const fs::path& project) {
  // Remembered paths are absolute, so a relative one is refused before the lock is taken.
  if (!project.native().starts_with('/')) {
    return std::unexpected(std::string("一覧から外す制作フォルダの指定が不正です。"));
  }
  auto lock = TRY(lock_recent_projects(file));
  const RecentProjects read = TRY(read_recent_projects(file));
  RecentProjects updated;
  for (const RegisteredProject& other : read) {
    // Compared by text without resolving the path on disk, so a folder that has since been deleted
    // can still be taken off the list. A path that isn't listed leaves the list equal, and the
    // call succeeds without a write.
    if (!same_project_path(other.path, project)) updated.push_back(other);
  }
  if (!same_list(updated, read)) TRY(write_recent_projects(file, updated));
  return updated;
}

Json recent_projects_to_json(std::span<const RegisteredProject> list) {
  Json out = Json::array();
  for (const RegisteredProject& entry : list) {
    std::error_code ec;
    Json object = Json::object();
    // Looked up on disk at every call. An error counts as not available, so one unreadable folder
    // doesn't fail the whole reply.
    object["available"] = fs::is_directory(entry.path, ec);
    object["id"] = entry.id;
    object["name"] = entry.name;
    object["path"] = entry.path.native();
    out.push_back(std::move(object));
  }
  return out;
}

// Keeps the list's order: path i belongs to entry i.
std::vector<std::filesystem::path> registered_project_paths(std::span<const RegisteredProject> list) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(list.size());
  for (const auto& entry : list) paths.push_back(entry.path);
  return paths;
}

}  // namespace vornakel::desktop
