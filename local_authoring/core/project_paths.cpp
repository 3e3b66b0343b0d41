/*
 * Turns relative texts into paths under a project root, then reads or compares the files there.
 * Both the JSON reader and the comparison open files through one helper, which resolves the path,
 * checks the file's kind, opens it and checks the open descriptor again. The comparison keeps that
 * descriptor across writes and relies on its read offset, so the writes must come in file order,
 * with the end check last.
 */
#include "local_authoring/core/project_paths.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_authoring/core/api_error.hpp"
#include "support/files.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool has_drive(std::string_view p) { return p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':'; }

// Absolute in the Windows sense: a drive with a root ("C:\", "C:/"), or a non-drive prefix
// ("\\server\share", "\\?\...", "\\.\..."), which always carries a root.
bool is_windows_absolute(std::string_view p) {
  // "C:x" has a drive but no root, so it isn't absolute here; resolve_project_path refuses it as
  // outside the project instead.
  if (has_drive(p)) return p.size() >= 3 && is_separator(p[2]);
  if (p.size() < 2 || !is_separator(p[0]) || !is_separator(p[1])) return false;
  std::string_view rest = p.substr(2);
  if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) return true;
  const std::size_t server_end = rest.find_first_of("/\\");
  // A lone "\\server" without a share isn't absolute either, and is refused later for its leading
  // separator.
  if (server_end == 0 || server_end == std::string_view::npos) return false;
  const std::string_view share = rest.substr(server_end + 1);
  return !share.empty() && !is_separator(share[0]);
}

CodeMessageError unsafe_path(std::string_view message) { return new_code_message_error("unsafe_path", message); }

CodeMessageError outside_project() { return unsafe_path("プロジェクト外のパスは使用できません。"); }

}  // namespace

Result<fs::path, CodeMessageError> resolve_project_path(const fs::path& root, std::string_view relative) {
  // Tested before the root is looked at, so an absolute path gets its own message even when the
  // root folder is missing.
  if (is_windows_absolute(relative)) return std::unexpected(unsafe_path("絶対パスは使用できません。"));

  TRY(require_plain_folder(root));

  // A drive prefix ("C:x") or a root at the start takes a path out of the project.
  if (has_drive(relative) || (!relative.empty() && is_separator(relative[0])))
    return std::unexpected(outside_project());

  fs::path path = root;
  // True until a plain name has been taken: "./a" is refused, while "a/./b" gives a/b.
  bool first = true;
  std::size_t pos = 0;
  // `<=` gives an empty path one pass with an empty name, which is skipped and leaves the root.
  // For "a/b" pos goes 0, 2, 4 and stops past the size of 3.
  while (pos <= relative.size()) {
    std::size_t end = pos;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::string_view name = relative.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;  // repeated or trailing separators
    if (name == ".") {
      if (first) return std::unexpected(outside_project());
      continue;
    }
    first = false;
    if (name == "..") return std::unexpected(outside_project());
    // The name holds no separator, so `/=` appends it; a rooted text would replace the whole path.
    path /= std::string(name);
    // Looked up at every level, since a link in the middle would redirect all names after it. A
    // missing component is a kind, not an error, and passes.
    auto kind = support::file_kind_no_follow(path);
    if (!kind) {
      // Below a file nothing exists yet either; the write that follows refuses that folder.
      if (kind.error().code == ENOTDIR) continue;
      return std::unexpected(api_error_from_io(kind.error()));
    }
    if (*kind == support::FileKind::symlink) return std::unexpected(unsafe_path("シンボリックリンクは使用できません。"));
  }
  return path;
}

Result<void, CodeMessageError> require_plain_folder(const fs::path& path) {
  auto kind = support::file_kind_no_follow(path);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  // Missing arrives as a kind, so it is turned into the ENOENT error a failed lookup would give.
  if (*kind == support::FileKind::missing) return std::unexpected(api_error_from_io(support::OsError::from_errno(ENOENT)));
  if (*kind != support::FileKind::directory) return std::unexpected(unsafe_path("通常のフォルダを指定してください。"));
  return {};
}

namespace {

// The project file opened for reading, as a regular file and no link.
Result<support::FileDescriptor, CodeMessageError> open_project_regular_file(const fs::path& root, std::string_view relative) {
  const fs::path path = TRY(resolve_project_path(root, relative));
  // Resolving accepts missing files, folders and devices, so the kind of the last component still
  // has to be judged.
  auto kind = support::file_kind_no_follow(path);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  switch (*kind) {
    case support::FileKind::missing:
      return std::unexpected(api_error_from_io(support::OsError::from_errno(ENOENT)));
    case support::FileKind::regular:
      break;
    default:
      // Folders and links; FIFOs and devices too, which would stall or never end a read.
      return std::unexpected(invalid_request_error("JSONは通常ファイルを指定してください。"));
  }
  // O_NONBLOCK: a FIFO put there after the lstat must not stall the open (regular files ignore it).
  auto fd = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(api_error_from_io(fd.error()));
  // Checked again on the open file: the name may have been replaced since the lstat.
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(invalid_request_error("JSONは通常ファイルを指定してください。"));
  return std::move(*fd);
}

}  // namespace

bool project_file_holds(const fs::path& root, std::string_view relative, std::string_view bytes) {
  ProjectFileComparison comparison(root, relative);
  // Both halves are needed: for a file "abcd" and bytes "abc" the write succeeds, and only holds()
  // notices the extra "d".
  return comparison.write(bytes) && comparison.holds();
}

ProjectFileComparison::ProjectFileComparison(const fs::path& root, std::string_view relative) {
  // The reason for a failed open is dropped; an empty fd_ makes write() fail and holds() return
  // false.
  if (auto fd = open_project_regular_file(root, relative)) fd_.emplace(std::move(*fd));
}

Result<void, support::OsError> ProjectFileComparison::write(std::string_view bytes) {
  static constexpr std::size_t chunk_size = 64 * 1024;
  // The flag is never cleared: after one difference each later write fails without reading, as the
  // offset no longer matches the writer's position.
  if (!fd_ || differs_) differs_ = true;
  if (!differs_ && chunk_.empty()) chunk_.resize(chunk_size);
  while (!differs_ && !bytes.empty()) {
    // Never asks for more than the bytes left, so the offset stops where the next write begins. A
    // write of 100,000 bytes asks for 65,536 first, then for what remains.
    const ssize_t got = ::read(fd_->get(), chunk_.data(), std::min(chunk_.size(), bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    const auto n = static_cast<std::size_t>(got);
    // A short read is fine, as only the n bytes received are compared. `got <= 0` must come first:
    // n is meaningless after an error, and 0 means the file ended too early.
    if (got <= 0 || std::string_view(chunk_.data(), n) != bytes.substr(0, n)) {
      differs_ = true;
      break;
    }
    bytes.remove_prefix(n);
  }
  if (differs_) return std::unexpected(support::OsError::from_text("the file differs"));
  return {};
}

bool ProjectFileComparison::holds() {
  if (!fd_ || differs_) return false;
  char byte;
  for (;;) {
    const ssize_t got = ::read(fd_->get(), &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // Only end of file gives true; another byte or a read error gives false. The probe may consume
    // a byte, so no write may follow.
    return got == 0;
  }
}

Result<Json, CodeMessageError> read_project_json_file(const fs::path& root, std::string_view relative) {
  return read_project_json_file(root, relative, {});
}

Result<Json, CodeMessageError> read_project_json_file(const fs::path& root, std::string_view relative,
                                                      std::span<const support::JsonKeptPath> kept_paths) {
  // The source reads through the bare descriptor number, so `fd` has to stay alive until parsing
  // ends.
  auto fd = TRY(open_project_regular_file(root, relative));
  support::FdByteSource source(fd.get());
  auto value = kept_paths.empty() ? support::parse_json_stream(source)
                                  : support::parse_json_stream_keeping_texts(source, kept_paths);
  if (!value) {
    // Separates a failed read of the file, reported as `io_error`, from text that the parser
    // refused.
    if (value.error().stream_failure)
      return std::unexpected(new_code_message_error("io_error", value.error().message));
    return std::unexpected(api_error_from_json(value.error()));
  }
  return std::move(*value);
}

}  // namespace vornakel::local_authoring
