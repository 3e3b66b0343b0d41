#include "local_authoring/archive/world_archive_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "asset_validation/asset_types.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "local_authoring/archive/stored_zip_writer.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring::archive {
namespace fs = std::filesystem;
namespace {


struct StagedAsset {
  fs::path file;
  std::string archive_name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

struct PackedAssets {
  std::vector<Json> manifest_entries;
  std::vector<StagedAsset> files;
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

Result<StagedAsset, CodeMessageError> stage_asset(const fs::path& root, const fs::path& staging, const Json& entry,
                                                  std::size_t index, PackedAssets& packed) {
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
  std::string archive_name = canonical_asset_entry_name(index, pair.extension);

  fs::path staged = staging / (std::to_string(index) + ".asset");
  auto out = support::open_no_follow(staged, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (!out) return std::unexpected(archive_io_error(out.error()));
  const int source = opened->fd.get();
  const HashedCopy copy = TRY(copy_with_hash_check(
      [source](char* buffer, std::size_t want) -> Result<std::size_t, std::string> {
        while (true) {
          const ssize_t got = ::read(source, buffer, want);
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) return std::unexpected(support::OsError::from_errno(errno).message);
        }
      },
      out->get(), size));
  if (auto flushed = support::fsync_fd(out->get()); !flushed) return std::unexpected(archive_io_error(flushed.error()));

  const auto declared_size = support::json_u64_member(entry, "size");
  const std::string* declared_hash = support::json_string_member(entry, "content_hash");
  if ((declared_size && *declared_size != size) || (declared_hash != nullptr && *declared_hash != copy.content_hash))
    return std::unexpected(invalid_archive_error(fill_message("素材「{}」のサイズまたはSHA-256が登録情報と一致しません。", {label})));
  if (auto checked = asset_validation::check_packaged_asset_file(staged, entry, size); !checked)
    return std::unexpected(new_code_message_error(
        checked.error().code, fill_message("素材「{}」を使用できません。{}", {label, checked.error().message})));
  packed.manifest_entries.push_back(TRY(check_manifest_asset_entry(entry, archive_name, size, copy.content_hash)));
  packed.total += size;
  return StagedAsset{std::move(staged), std::move(archive_name), size, copy.crc32};
}

Result<std::uint64_t, CodeMessageError> write_archive_file(int fd, const std::string& world, const std::string& manifest,
                                                          const std::vector<StagedAsset>& files) {
  StoredZipWriter writer(fd);
  TRY(writer.add_bytes(kWorldEntry, world));
  TRY(writer.add_bytes(kManifestEntry, manifest));
  for (const StagedAsset& file : files) {
    auto source = support::open_no_follow(file.file, O_RDONLY);
    if (!source) return std::unexpected(archive_io_error(source.error()));
    TRY(writer.add_file(file.archive_name, source->get(), file.size, file.crc));
  }
  TRY(writer.finish());
  if (auto flushed = support::fsync_fd(fd); !flushed) return std::unexpected(archive_io_error(flushed.error()));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
  return static_cast<std::uint64_t>(info.st_size);
}

// The asset copies live in the project's own ".vornakel" folder, never beside the user's
// output. The caller holds the project lock, so a staging folder found there was left by an
// export that was stopped; it goes before a new one is made.
constexpr std::string_view kStagingPrefix = "export-staging-";

Result<fs::path, CodeMessageError> create_asset_staging(const fs::path& root) {
  const fs::path state = root / ".vornakel";
  TRY(check_export_folder(state));
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(state, error))
    if (support::is_temp_file_name(entry.path().filename().string(), kStagingPrefix) &&
        entry.symlink_status(error).type() == fs::file_type::directory)
      fs::remove_all(entry.path(), error);
  auto made = support::create_temp_folder(state, kStagingPrefix);
  if (!made) return std::unexpected(archive_io_error(made.error()));
  return std::move(*made);
}

}  // namespace

Result<Json, CodeMessageError> write_world_archive(const fs::path& root, const fs::path& output, const Json& package,
                                                   const Json& assets) {
  TRY(check_export_folder(root));
  Json normalised = TRY(check_world_package(package));
  const std::vector<Json> used = TRY(prune_asset_refs(normalised, assets));
  TRY(check_output_location(output));
  const fs::path parent = parent_folder_of(output);

  remove_abandoned_staging(parent, kExportFilePrefix);
  support::FolderRemoval staging(TRY(create_asset_staging(root)));
  if (!used.empty()) TRY(check_export_folder(root / "assets"));

  PackedAssets packed;
  for (std::size_t index = 0; index < used.size(); ++index)
    packed.files.push_back(TRY(stage_asset(root, staging.path(), used[index], index, packed)));

  const std::size_t asset_count = packed.manifest_entries.size();
  const Json manifest = build_manifest(std::move(packed.manifest_entries), packed.total);
  const auto [world_bytes, manifest_bytes] = TRY(check_archive_json_sizes(normalised, manifest));

  auto created = PendingExportFile::create(parent);
  if (!created) return std::unexpected(archive_io_error(created.error()));
  PendingExportFile archive = std::move(*created);
  const std::uint64_t archive_bytes = TRY(write_archive_file(archive.fd(), world_bytes, manifest_bytes, packed.files));
  if (archive_bytes > kMaxArchiveBytes) return std::unexpected(invalid_archive_error("ZIPファイルは1,040MiBまでです。"));
  if (auto published = archive.publish(output); !published) {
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
