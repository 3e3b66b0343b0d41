/*
 * Turns the `path` of an asset record into a file under the project root and reads that file
 * whole. The record's text is checked first, then what lies at the path, then the opened
 * descriptor; each stage relies on the one before it. Opening and reading are separate steps
 * joined by OpenAssetFile, whose length sizes the first buffer but is not trusted as the final
 * size. The table lookup at the end puts the status test in front of the same chain.
 */
#include "local_authoring/assets/asset_file_path.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_file_name.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace {

CodeMessageError unsafe_path(std::string_view message) { return new_code_message_error("unsafe_path", message); }

// Reads errno when called, so it must directly follow the failed system call; another call in
// between could replace the value.
CodeMessageError errno_error() { return api_error_from_io(support::OsError::from_errno(errno)); }

// The components as counted: empty ones dropped, "." dropped after the first. Nullopt when the
// path has a root, a drive, a leading "." or a ".." anywhere.
std::optional<std::vector<std::string_view>> asset_path_components(std::string_view text) {
  // A colon is refused wherever it stands, not just after a drive letter, so "assets/a:b" fails
  // here too.
  if (text.empty() || text[0] == '/' || text[0] == '\\' || text.find(':') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // The last piece sets pos to size + 1, which ends the loop. For "assets//a.bin" (13 bytes) pos
  // runs 0, 7, 8, 14 and the pieces are "assets", "" and "a.bin"; the empty one is dropped,
  // leaving two components.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", pos), text.size());
    const std::string_view name = text.substr(pos, end - pos);
    pos = end + 1;
    if (name == "..") return std::nullopt;
    if (name == ".") {
      if (out.empty()) return std::nullopt;
      continue;
    }
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

}  // namespace

namespace {
constexpr std::string_view kMissingFileHead = "素材ファイル「";
constexpr std::string_view kMissingFileTail = "」が見つかりません。";
}  // namespace

CodeMessageError missing_asset_file_error(std::string_view shown_path) {
  return new_code_message_error("io_error", std::string(kMissingFileHead) + std::string(shown_path) + std::string(kMissingFileTail));
}

// Recognises the error by its code and both fixed ends of its text, since other `io_error` values
// carry different messages. Maker and test must go on sharing the two constants.
bool is_missing_asset_file_error(const CodeMessageError& error) {
  return error.code == "io_error" && error.message.starts_with(kMissingFileHead) && error.message.ends_with(kMissingFileTail);
}

// ENOTDIR counts as missing because a parent in the path is not a directory, so nothing can exist
// below it.
bool names_missing_file(const support::OsError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool asset_record_usable(const Json& record) {
  const std::string* status = support::json_string_member(record, "status");
  return status != nullptr && *status == "ready" && support::json_bool_member(record, "revoked") != true;
}

Result<std::filesystem::path, CodeMessageError> resolve_asset_file_path(const std::filesystem::path& root,
                                                                        const Json& record) {
  const std::string* path = support::json_string_member(record, "path");
  if (path == nullptr) return std::unexpected(unsafe_path("素材ファイルのパスがありません。"));
  const auto components = asset_path_components(*path);
  // The count is taken after empty and "." pieces are dropped: "assets/./a.bin" has two components
  // and passes, "assets/x/a.bin" has three and fails.
  if (!components || components->size() != 2 || (*components)[0] != "assets")
    return std::unexpected(unsafe_path("素材はassets直下の通常ファイルにしてください。"));
  const std::string_view name = (*components)[1];
  if (name.size() > 200 || !support::is_valid_utf8(name) || first_unsafe_file_name_char(name))
    return std::unexpected(unsafe_path("素材ファイル名が不正です。"));
  std::filesystem::path resolved = TRY(resolve_project_path(root, *path));
  auto kind = support::file_kind_no_follow(resolved);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  // A missing file is a success here, so callers must expect the later open to fail;
  // open_asset_file turns that failure into the error that names the path.
  if (*kind == support::FileKind::missing) return resolved;
  if (*kind != support::FileKind::regular) return std::unexpected(unsafe_path("素材は通常ファイルにしてください。"));
  return resolved;
}

Result<OpenAssetFile, CodeMessageError> open_asset_file(const std::filesystem::path& root, const Json& record) {
  const std::filesystem::path path = TRY(resolve_asset_file_path(root, record));
  // O_NONBLOCK keeps the open from waiting for a writer should a FIFO be at the path by now; the
  // fstat below then refuses it.
  auto fd = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  // The dereference cannot meet null: resolving has already failed for a record without a string
  // `path`.
  if (!fd && names_missing_file(fd.error()))
    return std::unexpected(missing_asset_file_error(*support::json_string_member(record, "path")));
  if (!fd) return std::unexpected(api_error_from_io(fd.error()));
  struct stat st;
  // Asks about the descriptor, not the path, because the file at the path may have been replaced
  // since its kind was checked.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(errno_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(unsafe_path("素材は通常ファイルにしてください。"));
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length == 0 || length > kMaxAssetBytes)
    return std::unexpected(invalid_request_error("素材の容量が上限を超えているか空です。"));
  return OpenAssetFile{std::move(*fd), length};
}

Result<std::string, CodeMessageError> read_open_asset_file(const OpenAssetFile& file) {
  std::string bytes;
  // The spare byte lets an unchanged file finish without growing the buffer: with length 10 the
  // buffer is 11, one read may bring 10 bytes and the next returns 0 for the end.
  bytes.resize(static_cast<std::size_t>(file.length) + 1);
  std::size_t used = 0;
  // One byte past the limit tells a file that grew since the length was taken.
  while (used < kMaxAssetBytes + 1) {
    // Reached when the file has grown past its recorded length. Doubling stops at the limit plus
    // one, so the buffer stays bounded however large the file becomes.
    if (used == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxAssetBytes + 1));
    // The explicit offset leaves the descriptor's own position alone, so the same open file can be
    // read again from byte 0. Short reads are handled by advancing `used`.
    const ssize_t got = ::pread(file.fd.get(), bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error());
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > kMaxAssetBytes) return std::unexpected(invalid_request_error("素材の容量が上限を超えています。"));
  // Drops the unread tail. The result holds what was read, which may differ from `length` if the
  // file changed size.
  bytes.resize(used);
  return bytes;
}

Result<std::string, CodeMessageError> read_asset_file_bytes(const std::filesystem::path& root, const Json& record) {
  return read_open_asset_file(TRY(open_asset_file(root, record)));
}

Result<AssetBytes, CodeMessageError> read_usable_asset_bytes(const std::filesystem::path& root, const Json& assets,
                                                             std::string_view id) {
  const Json* record = support::json_member(assets, id);
  if (record == nullptr || !asset_record_usable(*record)) return std::unexpected(not_found_error());
  AssetBytes out{TRY(read_asset_file_bytes(root, *record)), "application/octet-stream"};
  if (const std::string* mime = support::json_string_member(*record, "mime_type")) out.mime_type = *mime;
  return out;
}

}  // namespace vornakel::local_authoring
