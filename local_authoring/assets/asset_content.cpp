/*
 * Turns an asset id into bytes in memory: the record is looked up in the session's state, its path
 * resolved, and the file opened without following a link. Type and size are then checked on the
 * open descriptor, so they describe the same file that is read.
 */
#include "local_authoring/assets/asset_content.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_authoring/api/api_error.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::string_view scene_library_prefix = "scene-library:";

// Shared by a missing record, one not ready or revoked, and a file that is gone, so the caller
// sees the same answer for each.
CodeMessageError not_found() { return new_code_message_error("not_found", "指定したローカルデータがありません。"); }
CodeMessageError empty_or_too_large() {
  return new_code_message_error("invalid_request", "素材の容量が上限を超えているか空です。");
}

}  // namespace

Result<AssetContent, CodeMessageError> read_scene_library_asset(const ProjectSession& session, std::string_view asset_id) {
  if (asset_id.starts_with(scene_library_prefix)) {
    return std::unexpected(
        new_code_message_error("unsupported_local_operation", "シーンライブラリの素材はまだ読み込めません。"));
  }
  const Json* record = support::json_member(session.state.assets, asset_id);
  const std::string* status = record != nullptr ? support::json_string_member(*record, "status") : nullptr;
  // A null status also covers a missing record, so `*record` is reached only when there is one.
  if (status == nullptr || *status != "ready" || support::json_bool_member(*record, "revoked") == true)
    return std::unexpected(not_found());
  const std::filesystem::path file = TRY(resolve_asset_file_path(session.root, *record));

  auto fd = support::open_no_follow(file, O_RDONLY);
  if (!fd) {
    if (fd.error().code == ENOENT) return std::unexpected(not_found());
    // ELOOP is how an open that refuses links reports a symbolic link.
    if (fd.error().code == ELOOP) return std::unexpected(new_code_message_error("unsafe_path", "素材は通常ファイルにしてください。"));
    return std::unexpected(api_error_from_io(fd.error()));
  }
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(new_code_message_error("unsafe_path", "素材は通常ファイルにしてください。"));
  // The sign is tested first, so the cast only sees positive sizes.
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > asset_display_limit)
    return std::unexpected(empty_or_too_large());

  // Read one byte past the size the file announced: a file that grew since is refused.
  AssetContent content;
  // For 1000 announced bytes the buffer holds 1001. An unchanged file gives 1000 and then end of
  // file; one grown to 1200 fills all 1001 and is refused below.
  const std::size_t announced = static_cast<std::size_t>(info.st_size);
  content.bytes.resize(announced + 1);
  std::size_t used = 0;
  while (used < content.bytes.size()) {
    const ssize_t got = ::read(fd->get(), content.bytes.data() + used, content.bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > announced) return std::unexpected(new_code_message_error("invalid_request", "素材の容量が上限を超えています。"));
  // The file may have been emptied after fstat; one that merely shrank is returned at its shorter
  // length.
  if (used == 0) return std::unexpected(empty_or_too_large());
  content.bytes.resize(used);
  const std::string* mime = support::json_string_member(*record, "mime_type");
  content.mime_type = mime != nullptr ? *mime : "application/octet-stream";
  return content;
}

}  // namespace vornakel::local_authoring
