/*
 * Carries a file into the selected project as an asset, and a draft or version out of it as a new
 * zip. Both tools resolve the caller's relative path against the allowed folder first, and stop at
 * the first failing step. An upload reads the whole file into memory while checking that it stays
 * unchanged, then runs intent, bytes and completion through the local API, deleting the record if
 * either of the last two fails. An export checks target, selection and folder before it hands over
 * to the archive writer.
 */
#include "local_authoring/mcp/transfer_tools.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/file_snapshot.hpp"
#include "local_authoring/mcp/project_selection.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/ascii.hpp"

namespace vornakel::local_authoring::mcp {

namespace fs = std::filesystem;

namespace {

using ToolAnswer = Result<McpToolResult, CodeMessageError>;

CodeMessageError file_changed_error(std::string message) {
  return new_code_message_error("file_changed", std::move(message));
}

void notify(const UploadReadObserver& observer, UploadReadStage stage) {
  if (observer) observer(stage);
}

// Reads to the end, but never more than `cap` bytes; `expected` is the size the file had.
Result<std::string, support::OsError> read_at_most(int fd, std::uint64_t expected, std::uint64_t cap) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(expected + 1, cap)));
  constexpr std::size_t chunk = 1 << 20;
  while (bytes.size() < cap) {
    const std::size_t offset = bytes.size();
    // With the upload's cap of 100663297 bytes, 96 full chunks leave an offset of 100663296, so
    // the last request is for a single byte.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, cap - offset));
    bytes.resize(offset + want);
    const ssize_t got = ::read(fd, bytes.data() + offset, want);
    if (got < 0) {
      // The unfilled tail is cut off before a retry, because the next round takes its offset from
      // the string's size.
      bytes.resize(offset);
      if (errno == EINTR) continue;
      return std::unexpected(support::OsError::from_errno(errno));
    }
    bytes.resize(offset + static_cast<std::size_t>(got));
    // Only a read of zero bytes is the end of the file; a short read keeps what came and goes
    // round again.
    if (got == 0) break;
  }
  return bytes;
}

// The span borrows the string's memory, so the string must outlive its use and stay unmodified.
std::span<const std::uint8_t> byte_span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Steps after the intent: bytes, completion, and the completed record must be ready.
Result<Json, CodeMessageError> store_and_complete(McpConnection& connection, ProjectSession& session,
                                                  const std::string& asset_path, const std::string& bytes) {
  TRY(connection.local_api(session, "PUT", asset_path + "/upload", Json::object(), byte_span(bytes)));
  Json completed = TRY(connection.local_api(session, "POST", asset_path + "/complete", Json::object(), std::nullopt));
  const std::string* status = support::json_string_member(completed, "status");
  // A call that succeeded is not enough: a missing status, or one other than "ready", counts as
  // failure, so the caller removes the record.
  if (status == nullptr || *status != "ready")
    return std::unexpected(new_code_message_error("asset_not_ready", "素材の検証が完了しませんでした。"));
  return completed;
}

// Only the last extension counts, in either case: "a.ZIP" passes, "a.zip.txt" does not, and a bare
// ".zip" has no extension and is refused.
bool has_zip_extension(const fs::path& target) {
  const std::string extension = target.filename().extension().string();
  if (extension.size() != 4 || extension[0] != '.') return false;
  return support::ascii_lower(std::string_view(extension).substr(1)) == "zip";
}

// A missing folder is named as the caller wrote it: the message of an `io_error` never reaches
// the client, and the absolute path is not the caller's to see.
Result<void, CodeMessageError> require_existing_folder(const fs::path& folder, const std::string& relative) {
  const auto kind = support::file_kind_no_follow(folder);
  // Only a missing folder, or a path that runs through a non-folder (ENOTDIR), is answered here.
  // Other kinds and other errors pass, and are left to require_plain_folder, which the export
  // calls next.
  if (kind ? *kind != support::FileKind::missing : kind.error().code != ENOTDIR) return {};
  // "out/a.zip" is reported as "out"; a plain "a.zip" has no parent and is reported as ".".
  const fs::path given = fs::path(relative).parent_path();
  const fs::path shown = given.empty() ? fs::path(".") : given;
  return std::unexpected(
      new_code_message_error("not_found", "書き出し先のフォルダ「" + shown.string() + "」がありません。"));
}

}  // namespace

// Compares three looks: at the path, at the descriptor once open, and at the same descriptor after
// reading. The first pair ties the opened file to the one checked, the second shows whether it
// changed during the read.
Result<std::string, CodeMessageError> read_unchanged_upload_file(const fs::path& path, const UploadReadObserver& observer,
                                                                 std::string_view shown_path) {
  const auto missing = [&] { return missing_asset_file_error(shown_path.empty() ? path.string() : std::string(shown_path)); };
  auto first = snapshot_path_no_follow(path);
  if (!first && names_missing_file(first.error())) return std::unexpected(missing());
  if (!first) return std::unexpected(api_error_from_io(first.error()));
  // The size limit is inclusive: 100663296 bytes pass, one more is refused, as is an empty file.
  if (first->directory || first->link || !first->regular || first->size == 0 || first->size > kMaxUploadFileBytes)
    return std::unexpected(invalid_request_error("素材は96MiB以下の空でない通常ファイルにしてください。"));
  notify(observer, UploadReadStage::checked);
  // Non-blocking, so that a FIFO put in the file's place cannot hold the call.
  auto file = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  // The file can vanish between the look and the open, so this gives the same answer as a file
  // missing from the start.
  if (!file && names_missing_file(file.error())) return std::unexpected(missing());
  if (!file) return std::unexpected(api_error_from_io(file.error()));
  auto opened = snapshot_open_file(file->get());
  if (!opened) return std::unexpected(api_error_from_io(opened.error()));
  if (!same_regular_file_snapshot(*first, *opened))
    return std::unexpected(file_changed_error("素材ファイルが変更されました。再確認してください。"));
  // The extra byte lets growth show: a file that grew past the limit yields more bytes than the
  // first check allows.
  auto bytes = read_at_most(file->get(), opened->size, kMaxUploadFileBytes + 1);
  if (!bytes) return std::unexpected(api_error_from_io(bytes.error()));
  notify(observer, UploadReadStage::read);
  auto last = snapshot_open_file(file->get());
  if (!last) return std::unexpected(api_error_from_io(last.error()));
  // The byte count catches a file cut short, such as 6 bytes read where 10 were expected; the
  // modification time catches a rewrite of equal length.
  if (bytes->size() != opened->size || !same_regular_file_snapshot(*opened, *last) ||
      last->modified_ns != opened->modified_ns)
    return std::unexpected(file_changed_error("読み込み中に素材ファイルが変更されました。"));
  return std::move(*bytes);
}

ToolAnswer upload_asset_tool(McpConnection& connection, const Json& arguments) {
  ProjectSession* session = TRY(selected_project_session(connection));
  const std::string relative = TRY(require_text_field(arguments, "relative_path", 1000));
  const fs::path path = TRY(resolve_allowed_relative_path(connection, relative));
  // Read before the intent is sent, so an unusable file leaves no asset record behind.
  const std::string bytes = TRY(read_unchanged_upload_file(path, {}, relative));
  Json intent = Json::object();
  intent["name"] = TRY(require_text_field(arguments, "name", 200));
  intent["kind"] = TRY(require_text_field(arguments, "kind", 40));
  intent["mime_type"] = TRY(require_text_field(arguments, "mime_type", 128));
  // The declared size is the count of bytes held in memory, the same ones sent later.
  intent["size"] = bytes.size();
  const Json answer = TRY(connection.local_api(*session, "POST", "/assets/upload-intents", intent, std::nullopt));
  std::optional<std::string> explicit_id;
  if (const std::string* id = support::json_string_member(answer, "asset_id")) explicit_id = *id;
  const std::optional<std::string> asset_id = response_asset_id(std::move(explicit_id), answer);
  if (!asset_id) return std::unexpected(not_found_error());
  const std::string asset_path = "/assets/" + *asset_id;
  // Not wrapped in TRY, since a failure here must first delete the record the intent made.
  auto completed = store_and_complete(connection, *session, asset_path, bytes);
  if (!completed) {
    // A record left "uploading" would count against the asset quota for good.
    (void)connection.local_api(*session, "DELETE", asset_path, Json::object(), std::nullopt);
    // The caller gets the error that stopped the upload; the outcome of the delete is ignored.
    return std::unexpected(std::move(completed.error()));
  }
  return mcp_tool_success_result(*completed);
}

ToolAnswer export_zip_tool(McpConnection& connection, const Json& arguments) {
  const std::string relative = TRY(require_text_field(arguments, "relative_path", 1000));
  const fs::path target = TRY(resolve_allowed_relative_path(connection, relative));
  if (!has_zip_extension(target))
    return std::unexpected(invalid_request_error("書き出し先は.zipファイルにしてください。"));
  ExportSelection selection;
  if (argument_given(arguments, "version_id")) selection.version_id = TRY(require_id_argument(arguments, "version_id"));
  if (argument_given(arguments, "draft_id")) selection.draft_id = TRY(require_id_argument(arguments, "draft_id"));
  // Equal flags mean both ids or neither were given; exactly one must be.
  if (selection.version_id.has_value() == selection.draft_id.has_value())
    return std::unexpected(invalid_request_error("書き出す下書きかバージョンを一つ指定してください。"));
  auto existing = support::file_kind_no_follow(target);
  // Below a file nothing exists either; the folder checks below say what is wrong.
  if (!existing && existing.error().code != ENOTDIR) return std::unexpected(api_error_from_io(existing.error()));
  // Anything already at the name refuses the export early; a name taken after this look is left to
  // the writer's own step.
  if (existing && *existing != support::FileKind::missing)
    return std::unexpected(new_code_message_error(
        "already_exists", "既存のファイルは上書きできません。新しいZIP名を指定してください。"));
  const fs::path folder = target.parent_path();
  if (folder.empty()) return std::unexpected(not_found_error());
  // Comes before the plain-folder check so that a missing folder is reported in the caller's own
  // words.
  TRY(require_existing_folder(folder, relative));
  TRY(require_plain_folder(folder));
  ProjectSession* session = TRY(selected_project_session(connection));
  // The writer stages the archive in the target's folder and gives it the target's name in one
  // step that never replaces a file.
  Json summary = TRY(export_world_archive(*session, target, selection));
  summary["path"] = TRY(path_json_text(target));
  return mcp_tool_success_result(summary);
}

}  // namespace vornakel::local_authoring::mcp
