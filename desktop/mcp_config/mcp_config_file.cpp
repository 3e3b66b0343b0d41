/*
 * Checks, reads and replaces one client's configuration file, returning every failure as a
 * user-facing text from the message constants. Reading validates the location, looks at the path
 * without following links, then reads a bounded amount through a descriptor that is checked again.
 * Writing goes through the same location check, fills a temporary file beside the target, re-reads
 * the target to compare it with the text the caller expects, and only then renames. The functions
 * keep no state between calls, so the caller must carry the text it read into the write as
 * `expected`.
 */
#include "desktop/mcp_config/mcp_config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop::mcp_config {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The root counts as a name of its own: "/a/./b/" gives "/", "a", "b". A ".." is kept as an
// ordinary name, not resolved.
std::vector<std::string> names_of(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    names.push_back(name);
  }
  return names;
}

bool is_absolute(const fs::path& path) { return is_absolute_launch_text(path.native()); }

// The parent folder, or nullopt for a root or a bare name.
std::optional<fs::path> parent_of(const fs::path& path) {
  // For "/a/b" the names are "/", "a", "b"; the loop skips the root and the last name, leaving
  // "/a". "/a" gives "/", and every relative path gives nullopt.
  std::vector<std::string> names = names_of(path);
  if (names.size() < 2 || !is_absolute(path)) return std::nullopt;
  fs::path parent = "/";
  for (std::size_t i = 1; i + 1 < names.size(); ++i) parent /= names[i];
  return parent;
}

// Normalizing works on the text alone: ".." is folded without asking the disk, so links are not
// resolved.
std::optional<fs::path> made_absolute(const fs::path& path) {
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  if (error) return std::nullopt;
  return full.lexically_normal();
}

std::optional<fs::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::vector<fs::path> common_codex_folders() {
  std::vector<fs::path> folders;
  // This value may be relative, which is why the caller compares both the written and the absolute
  // form.
  if (auto home = env_folder("CODEX_HOME")) folders.push_back(*home);
  if (auto profile = profile_folder()) folders.push_back(*profile / ".codex");
  return folders;
}

// Whole names are compared, so "/work/app" is no prefix of "/work/app2", while a path is a prefix
// of itself.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  const auto names = names_of(path);
  const auto head = names_of(prefix);
  if (head.size() > names.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (names[i] != head[i]) return false;
  }
  return true;
}

// A missing folder passes; a link is already refused by the inspection.
Result<void, std::string> check_folder(const fs::path& folder) {
  auto info = TRY(inspect_mcp_config_path(folder));
  if (info && !info->is_folder) return fail(message::not_regular);
  return {};
}

Result<std::string, std::string> read_limited(const fs::path& path) {
  // The path may have changed since it was inspected. O_NONBLOCK keeps the open from waiting on a
  // pipe, and the fstat below judges the object actually opened.
  auto fd = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail(fd.error().code == ELOOP ? message::not_regular : message::io_failure);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(message::io_failure);
  if (!S_ISREG(st.st_mode)) return fail(message::not_regular);
  std::string text;
  char buffer[65536];
  // A file of exactly 4194304 bytes passes and ends at the zero read; one more byte ends the loop
  // and is reported as too large, even if the file grew after its size was checked.
  while (text.size() <= max_config_file_size) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(message::io_failure);
    }
    if (n == 0) break;
    // Never hold more than one byte past the limit.
    const std::size_t room = max_config_file_size + 1 - text.size();
    text.append(buffer, std::min(static_cast<std::size_t>(n), room));
  }
  if (text.size() > max_config_file_size) return fail(message::too_large);
  if (!support::is_valid_utf8(text)) return fail(message::io_failure);
  return text;
}

// The replaced file keeps the permission bits and owner of the one it replaces, so a private
// configuration stays private.
Result<void, std::string> keep_attributes(int temp_fd, const struct stat& target) {
  struct stat temp {};
  if (::fstat(temp_fd, &temp) != 0) return fail(message::io_failure);
  // Ownership goes first because changing it can clear set-ID bits, which the later fchmod
  // restores.
  if ((temp.st_uid != target.st_uid || temp.st_gid != target.st_gid) &&
      ::fchown(temp_fd, target.st_uid, target.st_gid) != 0) {
    return fail(message::io_failure);
  }
  if (::fchmod(temp_fd, target.st_mode & 07777) != 0) return fail(message::io_failure);
  return {};
}

}  // namespace

std::optional<fs::path> profile_folder() {
  auto home = env_folder("HOME");
  if (!home || !is_absolute(*home)) return std::nullopt;
  return home;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  return is_absolute(a) == is_absolute(b) && names_of(a) == names_of(b);
}

Result<void, std::string> check_mcp_config_path(McpClient client, const std::optional<fs::path>& project,
                                                const fs::path& path) {
  const auto parent = parent_of(path);
  if (!parent) return fail(message::not_regular);
  if (project) {
    if (!starts_with_components(path, *project)) return fail(message::project_changed);
    const auto full = made_absolute(*project);
    // The project must be absolute and already normalized: "/work/../home" becomes "/home",
    // differs by name and is refused.
    if (!full || !is_absolute(*project) || !same_path_components(*full, *project)) {
      return fail(message::project_changed);
    }
    if (client == McpClient::codex) {
      for (const auto& folder : common_codex_folders()) {
        const auto full_folder = made_absolute(folder);
        if (same_path_components(folder, *parent) || (full_folder && same_path_components(*full_folder, *parent))) {
          return fail(message::shared_codex_folder);
        }
      }
    }
  } else {
    // Without a project, every folder from the parent up to the root is checked; the root is its
    // own parent, which ends the loop.
    for (fs::path folder = *parent;; folder = folder.parent_path()) {
      TRY(check_folder(folder));
      if (folder == folder.parent_path()) break;
    }
  }
  auto info = TRY(inspect_mcp_config_path(*parent));
  if (!info) {
    // This client's missing folder is an error, so a write never creates it. For the others it
    // passes, and the write creates the folders.
    if (client == McpClient::claude_desktop) return fail(message::start_claude_desktop);
    return {};
  }
  if (!info->is_folder) return fail(message::not_regular);
  return {};
}

Result<std::optional<ConfigPathInfo>, std::string> inspect_mcp_config_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a plain file stands where a folder was needed, so nothing can exist at the
    // path.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<ConfigPathInfo>{};
    return fail(message::io_failure);
  }
  if (S_ISLNK(st.st_mode)) return fail(message::not_regular);
  return ConfigPathInfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::optional<std::string>, std::string> read_mcp_config_file(McpClient client,
                                                                     const std::optional<fs::path>& project,
                                                                     const fs::path& path) {
  TRY(check_mcp_config_path(client, project, path));
  auto info = TRY(inspect_mcp_config_path(path));
  // A missing file is distinct from an empty one, which returns an empty string; the write relies
  // on that difference.
  if (!info) return std::optional<std::string>{};
  // Devices and pipes are refused with folders: opening one could block or never end.
  if (!info->is_regular) return fail(message::not_regular);
  if (info->size > max_config_file_size) return fail(message::too_large);
  return TRY(read_limited(path));
}

Result<void, std::string> write_mcp_config_file(McpClient client, const std::optional<fs::path>& project,
                                                const fs::path& path, const std::optional<std::string>& expected,
                                                std::string_view text) {
  if (text.size() > max_config_file_size) return fail(message::too_large);
  TRY(check_mcp_config_path(client, project, path));
  const auto parent = parent_of(path);
  if (!parent) return fail(message::not_regular);
  if (!TRY(inspect_mcp_config_path(*parent))) {
    if (!support::create_private_folders(*parent)) return fail(message::io_failure);
    // The first check accepted a missing parent, so the folders now in place are checked again.
    TRY(check_mcp_config_path(client, project, path));
  }
  // Sharing the target's folder keeps the final rename within one file system.
  auto temp = support::create_temp_file(*parent);
  if (!temp) return fail(message::io_failure);
  // The lambda turns each early return, including those from TRY, into one result, so the cleanup
  // below covers them all.
  auto result = [&]() -> Result<void, std::string> {
    if (!support::write_all(temp->fd.get(), text) || !support::fsync_fd(temp->fd.get())) {
      return fail(message::io_failure);
    }
    // Compared after the slow writing and flushing, to keep the time until the rename short.
    auto current = TRY(read_mcp_config_file(client, project, path));
    if (!current) {
      if (expected) return fail(message::changed);
      if (::fchmod(temp->fd.get(), 0600) != 0) return fail(message::io_failure);
      temp->fd = support::FileDescriptor();
      // If another process creates the file after the re-read, the rename fails with EEXIST
      // instead of overwriting it.
      auto renamed = support::rename_no_replace(temp->path, path);
      if (!renamed) return fail(renamed.error().code == EEXIST ? message::changed : message::io_failure);
    } else {
      if (!expected || *current != *expected) return fail(message::changed);
      struct stat target {};
      // A rename needs write permission only on the folder, so a read-only target must be refused
      // explicitly. The mode bits are tested too, because access succeeds for root regardless of
      // them.
      if (::stat(path.c_str(), &target) != 0 || (target.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
        return fail(message::io_failure);
      }
      TRY(keep_attributes(temp->fd.get(), target));
      // The owner and mode changed after the first flush, so they are flushed before the rename as
      // well.
      if (!support::fsync_fd(temp->fd.get())) return fail(message::io_failure);
      temp->fd = support::FileDescriptor();
      if (!support::rename_replace(temp->path, path)) return fail(message::io_failure);
    }
    return {};
  }();
  if (!result) {
    temp->fd = support::FileDescriptor();
    ::unlink(temp->path.c_str());
    return result;
  }
  (void)support::fsync_directory(*parent);
  return {};
}

}  // namespace vornakel::desktop::mcp_config
