#include "local_authoring/archive/world_archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "asset_validation/asset_types.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "asset_validation/zip/zip_container.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "local_authoring/archive/stored_zip_writer.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring::archive {
namespace fs = std::filesystem;
namespace zip = asset_validation::zip;
namespace {

struct PackedAssets {
  std::vector<Json> manifest_entries;
  std::uint64_t total = 0;
};

// An asset named only in `asset_refs` is not exported: the used set is taken without them,
// the refs are pruned to it, and the rule runs again over the pruned package.
Result<std::vector<Json>, CodeMessageError> prune_asset_refs(Json& package, const Json& assets) {
  Json& document = package["document"];
  Json refs = Json::object();
  if (Json* given = support::json_member(document, "asset_refs")) refs = std::move(*given);
  document["asset_refs"] = Json::object();
  std::set<std::string> used;
  for (const Json& entry : TRY(parse_manifest_assets(package, assets))) used.insert(*support::json_string_member(entry, "id"));
  if (refs.is_object()) {
    for (auto it = refs.begin(); it != refs.end();) it = used.contains(it.key()) ? std::next(it) : refs.erase(it);
  }
  document["asset_refs"] = std::move(refs);
  return parse_manifest_assets(package, assets);
}

Result<void, CodeMessageError> check_output_location(const fs::path& output) {
  const fs::path folder = parent_folder_of(output);
  const auto kind = support::file_kind_no_follow(folder);
  if (kind ? *kind == support::FileKind::missing : kind.error().code == ENOTDIR)
    return std::unexpected(new_code_message_error(
        "io_error", fill_message("書き出し先のフォルダ「{}」がありません。", {folder.string()})));
  TRY(check_export_folder(folder));
  struct stat info {};
  if (::lstat(output.c_str(), &info) == 0)
    return std::unexpected(new_code_message_error("already_exists", "出力先ファイルは既に存在します。"));
  return {};
}

// The writeback of what is written starts every few MiB, so that the flush of the finished
// archive finds most of it on disk already.
constexpr std::uint64_t kWritebackBytes = 8 * kMiB;

void start_writeback(int fd, std::uint64_t& from, std::uint64_t to, bool all) {
  if (to - from < kWritebackBytes && !(all && to > from)) return;
  // Only a hint: the flush at the end is what makes the archive durable.
  (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
  from = to;
}

// Reads the open asset file through the hashed copy into `bytes`, examines those bytes and
// appends them to the archive as the entry's file; what is hashed, examined and packed is one
// byte string even when the project's file changes meanwhile.
Result<void, CodeMessageError> pack_asset(const fs::path& root, const Json& entry, std::size_t index,
                                          PackedAssets& packed, StoredZipWriter& archive, std::string& bytes) {
  const std::string label = asset_label(entry);
  if (const Json* included = support::json_member(entry, "included");
      included != nullptr && included->is_boolean() && !included->get<bool>())
    return std::unexpected(
        new_code_message_error("missing_asset", fill_message("素材「{}」がZIPに同梱されていません。", {label})));
  const std::string* path = support::json_string_member(entry, "path");
  if (path == nullptr || !asset_validation::is_asset_file_path(*path))
    return std::unexpected(invalid_archive_error("素材の保存パスが不正です。"));

  auto opened = open_file_unchanged(root / *path, kMaxAssetEntryBytes);
  if (!opened) {
    if (opened.error().code == "io_error")
      return std::unexpected(new_code_message_error(
          "missing_asset", fill_message("素材「{}」のファイルを開けません。保存場所とアクセス権を確認してください。", {label})));
    return std::unexpected(new_code_message_error(
        opened.error().code, fill_message("素材「{}」を読み込めません。{}", {label, opened.error().message})));
  }
  const std::uint64_t size = opened->size;
  TRY(archive_asset_size_within_cap(entry, size));
  if (packed.total + size > kMaxAssetTotalBytes) return std::unexpected(invalid_archive_error("素材の合計は1GiBまでです。"));
  const KindMime pair = TRY(check_asset_kind_mime_pair(entry));
  const std::string archive_name = canonical_asset_entry_name(index, pair.extension);

  const int source = opened->fd.get();
  const HashedCopy copy = TRY(read_with_hash_check(
      [source](char* buffer, std::size_t want) -> Result<std::size_t, std::string> {
        while (true) {
          const ssize_t got = ::read(source, buffer, want);
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) return std::unexpected(support::OsError::from_errno(errno).message);
        }
      },
      size, bytes, true));

  const auto declared_size = support::json_u64_member(entry, "size");
  const std::string* declared_hash = support::json_string_member(entry, "content_hash");
  if ((declared_size && *declared_size != size) || (declared_hash != nullptr && *declared_hash != copy.content_hash))
    return std::unexpected(invalid_archive_error(fill_message("素材「{}」のサイズまたはSHA-256が登録情報と一致しません。", {label})));
  if (auto checked = asset_validation::check_packaged_asset_bytes(bytes, entry); !checked)
    return std::unexpected(new_code_message_error(
        checked.error().code, fill_message("素材「{}」を使用できません。{}", {label, checked.error().message})));
  packed.manifest_entries.push_back(TRY(check_manifest_asset_entry(entry, archive_name, size, copy.content_hash)));
  packed.total += size;
  return archive.add_bytes(archive_name, bytes, copy.crc32);
}

// The length of the archive's first two entries as the loop over the assets will find them:
// the manifest's digests have a fixed length, and its sizes are the registered ones, which the
// loop requires. The assets are written after that many bytes; when there is no guess (a
// record without its size) or it misses (a rule will refuse the export anyway), nothing is
// lost but a copy.
std::uint64_t expected_head_bytes(const Json& package, const std::vector<Json>& used) {
  std::vector<Json> entries;
  std::uint64_t total = 0;
  const std::string some_digest(64, '0');
  for (std::size_t index = 0; index < used.size(); ++index) {
    const Json& entry = used[index];
    const std::optional<std::uint64_t> size = support::json_u64_member(entry, "size");
    auto pair = check_asset_kind_mime_pair(entry);
    if (!size || !pair) return 0;
    auto normalised = check_manifest_asset_entry(entry, canonical_asset_entry_name(index, pair->extension), *size, some_digest);
    if (!normalised) return 0;
    entries.push_back(std::move(*normalised));
    total += *size;
  }
  auto texts = check_archive_json_sizes(package, build_manifest(std::move(entries), total));
  if (!texts) return 0;
  return 2 * zip::kLocalHeaderBytes + kWorldEntry.size() + kManifestEntry.size() + texts->first.size() +
         texts->second.size();
}

// Earlier versions staged asset copies in the project's own ".vornakel" folder; a folder of
// theirs left by an export that was stopped goes now (the caller holds the project lock).
constexpr std::string_view kStagingPrefix = "export-staging-";

void remove_abandoned_asset_staging(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / ".vornakel", error))
    if (support::is_temp_file_name(entry.path().filename().string(), kStagingPrefix) &&
        entry.symlink_status(error).type() == fs::file_type::directory)
      fs::remove_all(entry.path(), error);
}

// Before the file has a name (or while its name is the pending one), so that it never shows
// to others.
Result<void, CodeMessageError> restrict_readers(const PendingExportFile& file, ArchiveReaders readers) {
  if (readers == ArchiveReaders::owner && ::fchmod(file.fd(), 0600) != 0)
    return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
  return {};
}

}  // namespace

Result<Json, CodeMessageError> write_world_archive(const fs::path& root, const fs::path& output, const Json& package,
                                                   const Json& assets, ArchiveReaders readers) {
  TRY(check_export_folder(root));
  Json normalised = TRY(check_world_package(package));
  const std::vector<Json> used = TRY(prune_asset_refs(normalised, assets));
  TRY(check_output_location(output));
  const fs::path parent = parent_folder_of(output);

  remove_abandoned_staging(parent, kExportFilePrefix);
  remove_abandoned_asset_staging(root);
  if (!used.empty()) TRY(check_export_folder(root / "assets"));

  // The archive file itself is the private copy of the assets: each is read once, and its
  // bytes go straight to their place behind the first two entries.
  auto created = PendingExportFile::create(parent);
  if (!created) return std::unexpected(archive_io_error(created.error()));
  TRY(restrict_readers(*created, readers));
  std::optional<PendingExportFile> archive(std::move(*created));
  const std::uint64_t expected_head = expected_head_bytes(normalised, used);
  StoredZipWriter assets_writer(archive->fd(), expected_head);
  PackedAssets packed;
  std::string bytes;
  std::uint64_t written_back = expected_head;
  for (std::size_t index = 0; index < used.size(); ++index) {
    TRY(pack_asset(root, used[index], index, packed, assets_writer, bytes));
    start_writeback(archive->fd(), written_back, assets_writer.offset(), false);
  }
  start_writeback(archive->fd(), written_back, assets_writer.offset(), true);
  bytes = std::string();

  const std::size_t asset_count = packed.manifest_entries.size();
  const Json manifest = build_manifest(std::move(packed.manifest_entries), packed.total);
  const auto [world_bytes, manifest_bytes] = TRY(check_archive_json_sizes(normalised, manifest));
  const std::uint64_t head_bytes = 2 * zip::kLocalHeaderBytes + kWorldEntry.size() + kManifestEntry.size() +
                                   world_bytes.size() + manifest_bytes.size();
  if (head_bytes != expected_head) {
    // The assets sit in the wrong place: a new file gets the head, then the assets' bytes.
    auto moved = PendingExportFile::create(parent);
    if (!moved) return std::unexpected(archive_io_error(moved.error()));
    TRY(restrict_readers(*moved, readers));
    if (::lseek(moved->fd(), static_cast<off_t>(head_bytes), SEEK_SET) < 0)
      return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
    const std::uint64_t length = assets_writer.offset() - expected_head;
    auto copied = copy_file_bytes(archive->fd(), expected_head, moved->fd(), length);
    if (!copied) return std::unexpected(archive_io_error(copied.error()));
    if (*copied != length) return std::unexpected(new_code_message_error("io_error", "the archive's asset entries were cut short"));
    archive.reset();
    archive.emplace(std::move(*moved));
  }
  StoredZipWriter writer(archive->fd());
  TRY(writer.add_bytes(kWorldEntry, world_bytes));
  TRY(writer.add_bytes(kManifestEntry, manifest_bytes));
  TRY(writer.adopt(assets_writer, static_cast<std::int64_t>(head_bytes) - static_cast<std::int64_t>(expected_head)));
  TRY(writer.finish());
  if (auto flushed = support::fsync_fd(archive->fd()); !flushed) return std::unexpected(archive_io_error(flushed.error()));
  struct stat info {};
  if (::fstat(archive->fd(), &info) != 0) return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
  const auto archive_bytes = static_cast<std::uint64_t>(info.st_size);
  if (archive_bytes > kMaxArchiveBytes) return std::unexpected(invalid_archive_error("ZIPファイルは1,040MiBまでです。"));
  if (auto published = archive->publish(output); !published) {
    if (published.error().code == EEXIST)
      return std::unexpected(new_code_message_error("already_exists", "出力先ファイルは既に存在します。"));
    return std::unexpected(archive_io_error(published.error()));
  }
  (void)support::fsync_directory(parent);

  Json result = Json::object();
  result["path"] = output.string();
  result["asset_count"] = static_cast<std::uint64_t>(asset_count);
  result["asset_bytes"] = packed.total;
  result["archive_bytes"] = archive_bytes;
  return result;
}

}  // namespace vornakel::local_authoring::archive
