/*
 * Takes a world archive apart in a private copy beside the target, checks it against its own
 * manifest and installs the normalised result in the target folder. The ZIP's structure and the
 * two JSON entries are checked before an asset is unpacked, since the manifest says which entries
 * to expect. One Extraction value then passes through the asset loop and gathers names, sizes and
 * normalised entries, which the closing checks compare with the archive as a whole. Staged files
 * are flushed first and placed in the target last, so an earlier refusal leaves the target as it
 * was.
 */
#include "local_authoring/archive/world_archive_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "asset_validation/asset_types.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "asset_validation/zip/zip_container.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "local_authoring/archive/zip_structure_check.hpp"
#include "local_authoring/documents/effect_sync_rule.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::archive {
namespace fs = std::filesystem;
namespace zip = asset_validation::zip;
namespace {

std::unexpected<CodeMessageError> refuse(std::string_view message) {
  return std::unexpected(invalid_archive_error(message));
}

// Reads errno at the moment of the call, so it has to follow the failed system call directly;
// another call in between could replace the code.
std::unexpected<CodeMessageError> from_errno() {
  return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
}


// Takes the text of the archive's latest error, so it too belongs right after the libzip call that
// failed.
std::unexpected<CodeMessageError> libzip_error(zip_t* archive) {
  return std::unexpected(zip_io_error(zip_strerror(archive)));
}

// What the ZIP directory says about an entry: `size` is the uncompressed length it declares, which
// the readers still compare with the bytes they get.
struct EntryInfo {
  zip_uint64_t index = 0;
  std::uint64_t size = 0;
  bool plain = false;  // unencrypted regular file
};

// Looks the name up by its raw stored bytes, without converting encodings. An absent name is an
// error here, so both JSON entries and each asset listed in the manifest must exist.
Result<EntryInfo, CodeMessageError> locate_entry(zip_t* archive, std::string_view name) {
  const std::string text(name);
  const zip_int64_t index = zip_name_locate(archive, text.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return libzip_error(archive);
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0 ||
      zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &host, &attributes) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE))
    return libzip_error(archive);
  const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
  // The upper 16 bits hold a Unix mode, whose top four bits are the file type. Attributes
  // 0x81A40000 give 0x81A4 and then 0x8000, a regular file; a symbolic link's 0xA1FF gives 0xA000
  // and is not plain. Zero means that no type was recorded, which is accepted.
  const std::uint32_t file_type = (attributes >> 16) & 0xF000;
  const bool regular = file_type == 0 || file_type == 0x8000;
  const bool folder_name = text.ends_with('/') || text.ends_with('\\');
  return EntryInfo{static_cast<zip_uint64_t>(index), stat.size, !encrypted && regular && !folder_name};
}

Result<zip::EntryHandle, CodeMessageError> open_entry(zip_t* archive, zip_uint64_t index) {
  zip::EntryHandle file(zip_fopen_index(archive, index, 0));
  if (!file) return libzip_error(archive);
  return file;
}

// Reads from an open entry; libzip checks the CRC when the end is reached.
ChunkReader entry_reader(zip_file_t* file) {
  // The reader holds the bare pointer, so the entry's handle must outlive it. A count of 0 reports
  // the end of the entry.
  return [file](char* buffer, std::size_t want) -> Result<std::size_t, std::string> {
    const zip_int64_t got = zip_fread(file, buffer, want);
    if (got < 0) return std::unexpected(std::string(zip_file_strerror(file)));
    return static_cast<std::size_t>(got);
  };
}

// Deletes a file when it goes out of scope.
struct FileRemoval {
  fs::path path;
  ~FileRemoval() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Copies at most one byte more than the cap, enough to tell a file that is too long from one that
// just fits. Size and modification time are compared with those taken at opening, so a source that
// grew, shrank or was rewritten during the copy is refused.
Result<void, CodeMessageError> copy_archive(const OpenedFile& source, int destination) {
  auto copied = copy_file_bytes(source.fd.get(), 0, destination, kMaxArchiveBytes + 1);
  if (!copied) return std::unexpected(archive_io_error(copied.error()));
  struct stat after {};
  if (::fstat(source.fd.get(), &after) != 0) return from_errno();
  if (*copied > kMaxArchiveBytes || *copied != source.size || after.st_mtim.tv_sec != source.modified.tv_sec ||
      after.st_mtim.tv_nsec != source.modified.tv_nsec)
    return refuse("読み込み中にZIPが変更されたか容量上限を超えました。");
  return {};
}

// The header rules are the project's own manifest rules; the archive names its own error.
Result<void, CodeMessageError> check_archive_manifest(const Json& manifest) {
  if (!check_manifest_header(manifest)) return refuse("morvelt-world版1のmanifest.jsonが必要です。");
  const Json* assets = support::json_member(manifest, "assets");
  if (assets == nullptr || !assets->is_array() || assets->size() > kMaxAssets)
    return refuse("素材一覧が不正か2,000件を超えています。");
  return {};
}

// The state that the extract_asset calls share. A failed call may leave it half updated; the
// caller then gives up the whole read.
struct Extraction {
  Json entries = Json::array();
  Json imported = Json::object();  // the same entries keyed by id
  // Names the manifest accounts for, as spelled in the archive. Starting with the two JSON entries
  // makes an asset that claims either name a duplicate, and lets the set's size be compared with
  // the ZIP's entry count.
  std::set<std::string> archive_names{std::string(kWorldEntry), std::string(kManifestEntry)};
  // Names to install, as spelled in the staging folder; assets have their canonical names here,
  // which may differ from those in the archive.
  std::set<std::string> target_names{std::string(kWorldEntry), std::string(kManifestEntry)};
  std::uint64_t total = 0;
  std::vector<fs::path> extracted;  // written, not yet flushed
  std::string bytes;                // the entry at hand
};

// Checks what the manifest claims about the asset before opening its ZIP entry, then the bytes
// against those claims. Totals and entries are updated last, once the asset has passed.
Result<void, CodeMessageError> extract_asset(zip_t* archive, const Json& entry, const fs::path& staging,
                                             Extraction& out) {
  const std::string label = asset_label(entry);
  if (support::json_bool_member(entry, "included") != true)
    return std::unexpected(
        new_code_message_error("missing_asset", fill_message("素材「{}」がZIPに同梱されていません。", {label})));
  const std::string* path = support::json_string_member(entry, "path");
  if (path == nullptr || !asset_validation::is_asset_file_path(*path)) return refuse("素材パスが不正です。");
  if (!out.archive_names.insert(*path).second) return refuse("素材パスが重複しています。");
  const auto size = support::json_u64_member(entry, "size");
  if (!size) return refuse("素材サイズが不正です。");
  TRY(archive_asset_size_within_cap(entry, *size));
  // Counts the declared size before unpacking, so the limit is applied ahead of the disk use. A
  // sum of exactly the limit passes.
  if (out.total + *size > kMaxAssetTotalBytes) return refuse("素材の合計は1GiBまでです。");
  const std::string* hash = support::json_string_member(entry, "content_hash");
  // The digest is later compared as text with the computed one, so an upper-case spelling of the
  // same hash could not match.
  if (hash == nullptr || hash->size() != 64 ||
      !std::ranges::all_of(*hash, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return refuse("SHA-256は小文字16進64桁にしてください。");
  const KindMime pair = TRY(check_asset_kind_mime_pair(entry));
  // The file name is built from the asset's position and its checked type, not from the archive's
  // path. Each finished asset adds one entry, so the third asset is given index 2.
  const std::string name = canonical_asset_entry_name(out.entries.size(), pair.extension);
  out.target_names.insert(name);
  Json normalised = TRY(check_manifest_asset_entry(entry, name, *size, *hash));

  const EntryInfo info = TRY(locate_entry(archive, *path));
  // The ZIP's own size must equal the manifest's, which is the one that was checked against the
  // caps and is used for the read.
  if (info.size != *size || !info.plain) return refuse("素材のZIP内メタデータが不正です。");
  const zip::EntryHandle file = TRY(open_entry(archive, info.index));
  const fs::path extracted = staging / name;
  auto destination = support::open_no_follow(extracted, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!destination) return std::unexpected(archive_io_error(destination.error()));
  // The ZIP reader checks the entry's CRC-32 as it reads; the digest is this copy's own.
  const HashedCopy copy = TRY(read_with_hash_check(entry_reader(file.get()), *size, out.bytes, false));
  // Compared before the write, so bytes with the wrong digest do not reach the staging folder.
  if (copy.content_hash != *hash) return refuse("素材のSHA-256が一致しません。");
  if (auto written = support::write_all(destination->get(), out.bytes); !written)
    return std::unexpected(archive_io_error(written.error()));
  // Its writeback starts now; the flush before the files reach the target then finds it done.
  (void)::sync_file_range(destination->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  out.extracted.push_back(extracted);

  Json summary = TRY(asset_validation::check_packaged_asset_bytes(out.bytes, normalised));
  // The summary derived from the bytes replaces the manifest's metadata. A licence given there is
  // carried over when the summary has none, and this must happen before the assignment below
  // discards the old metadata.
  if (const Json* metadata = support::json_member(normalised, "metadata"); metadata != nullptr && summary.is_object())
    if (const Json* license = support::json_member(*metadata, "license"); license != nullptr && !summary.contains("license"))
      summary["license"] = *license;
  normalised["metadata"] = std::move(summary);
  out.total += *size;
  // Copied here first, because the next line moves the entry away.
  out.imported[*support::json_string_member(normalised, "id")] = normalised;
  out.entries.push_back(std::move(normalised));
  return {};
}

// Opens the file anew, as its writing descriptor is long closed; fsync covers the file's data
// whichever descriptor wrote it.
Result<void, CodeMessageError> flush_file(const fs::path& path) {
  auto fd = support::open_no_follow(path, O_RDONLY);
  if (!fd) return std::unexpected(archive_io_error(fd.error()));
  if (auto flushed = support::fsync_fd(fd->get()); !flushed) return std::unexpected(archive_io_error(flushed.error()));
  return {};
}

Result<void, CodeMessageError> write_staged_json(const fs::path& path, std::string_view bytes) {
  auto fd = support::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd) return std::unexpected(archive_io_error(fd.error()));
  if (auto written = support::write_all(fd->get(), bytes); !written) return std::unexpected(archive_io_error(written.error()));
  if (auto flushed = support::fsync_fd(fd->get()); !flushed) return std::unexpected(archive_io_error(flushed.error()));
  return {};
}

// Places the staged names into the target; on failure removes what it created.
Result<void, CodeMessageError> install_staged_archive_files(const fs::path& staging, const fs::path& target,
                                                            bool target_existed, const std::set<std::string>& names) {
  if (target_existed) {
    // Looked at again because unpacking takes time: a file that has appeared in the folder since
    // the first check stops the installation. In the other branch mkdir does the same by failing
    // on an existing name.
    TRY(check_archive_target_folder(target));
  } else if (::mkdir(target.c_str(), 0755) != 0) {
    return from_errno();
  }
  // Records just what this call has placed, so the cleanup leaves files put there by others alone.
  std::vector<fs::path> created;
  bool created_assets = false;
  // Run on the spot as a lambda so that an early return inside, from TRY included, ends up at the
  // cleanup below instead of leaving the function.
  auto placed = [&]() -> Result<void, CodeMessageError> {
    if (std::ranges::any_of(names, [](const std::string& name) { return name.starts_with("assets/"); })) {
      if (::mkdir((target / "assets").c_str(), 0755) != 0) return from_errno();
      created_assets = true;
    }
    for (const std::string& name : names) {
      TRY(link_or_copy_file(staging / name, target / name));
      created.push_back(target / name);
    }
    // The folder entries are flushed as well, the inner folder first; a failure here is ignored
    // and does not undo the installation.
    for (const fs::path& folder : {target / "assets", target})
      if (folder != target / "assets" || created_assets) (void)support::fsync_directory(folder);
    return {};
  }();
  if (!placed) {
    // Files go before their folders, since rmdir removes only an empty folder. A target that
    // existed beforehand stays.
    for (const fs::path& file : created) ::unlink(file.c_str());
    if (created_assets) ::rmdir((target / "assets").c_str());
    if (!target_existed) ::rmdir(target.c_str());
  }
  return placed;
}

}  // namespace

Result<bool, CodeMessageError> check_archive_target_folder(const fs::path& target) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to an empty folder counts as taken.
  if (::lstat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return from_errno();
  }
  const CodeMessageError taken =
      new_code_message_error("already_exists", "取り込み先には新しいフォルダか空のフォルダを指定してください。");
  if (!S_ISDIR(info.st_mode)) return std::unexpected(taken);
  DIR* listing = ::opendir(target.c_str());
  if (listing == nullptr) return from_errno();
  bool empty = true;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    empty = false;
    break;
  }
  // Saved before closedir can change it. A listing that failed is answered like a folder in use.
  const int listing_error = errno;
  ::closedir(listing);
  if (!empty || listing_error != 0) return std::unexpected(taken);
  return true;
}

// Compares the declared size with the budget before allocating the buffer. With 100 bytes left, an
// entry of 70 leaves 30, and a following one of 31 is refused.
Result<Json, CodeMessageError> read_archive_json_entry(zip_t* archive, std::string_view name, std::uint64_t& budget) {
  const EntryInfo info = TRY(locate_entry(archive, name));
  if (info.size > budget) return std::unexpected(json_sizes_error());
  if (!info.plain) return refuse("JSONには暗号化されていない通常ファイルを指定してください。");
  const zip::EntryHandle file = TRY(open_entry(archive, info.index));
  // One byte of room beyond the declared size exposes an entry that unpacks to more: for a size of
  // 10, reading 11 bytes is refused, while 10 bytes followed by a read of 0 is accepted. That last
  // read also takes libzip to the end of the entry.
  std::string bytes(static_cast<std::size_t>(info.size) + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + length, bytes.size() - length);
    if (got < 0) return std::unexpected(zip_io_error(zip_file_strerror(file.get())));
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length != info.size) return refuse("JSONの展開後容量が不正です。");
  bytes.resize(length);
  budget -= info.size;
  auto value = support::parse_json_text(bytes);
  if (!value) return std::unexpected(new_code_message_error("invalid_json", value.error().to_string()));
  return std::move(*value);
}

Result<ArchiveContent, CodeMessageError> read_world_archive(const fs::path& archive, const fs::path& target) {
  const bool target_existed = TRY(check_archive_target_folder(target));
  const fs::path parent = parent_folder_of(target);
  TRY(check_export_folder(parent));
  const OpenedFile source = TRY(open_file_unchanged(archive, kMaxArchiveBytes));

  auto temp = support::create_temp_file(parent);
  if (!temp) return std::unexpected(archive_io_error(temp.error()));
  // Declared before the later descriptor and the ZIP reader, so these close first and the copy is
  // unlinked after them, on every return from here on.
  const FileRemoval temp_removal{temp->path};
  TRY(copy_archive(source, temp->fd.get()));
  temp->fd = support::FileDescriptor();

  auto copy = support::open_no_follow(temp->path, O_RDONLY);
  if (!copy) return std::unexpected(archive_io_error(copy.error()));
  // The structure check and libzip both read the private copy, so a change to the caller's file
  // cannot make them see different archives.
  const std::uint64_t entry_count = TRY(check_zip_structure(copy->get()));

  int open_error = 0;
  zip::ArchiveHandle reader(zip_open(temp->path.c_str(), ZIP_RDONLY, &open_error));
  if (!reader) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    // zip_open leaves no archive to ask, so the text comes from the error code; it is copied
    // because zip_error_fini may free it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(zip_io_error(text));
  }
  if (zip_get_num_entries(reader.get(), 0) != static_cast<zip_int64_t>(entry_count))
    return refuse("ZIPのファイル数が一致しません。");

  // One budget covers both JSON entries, so the manifest gets what the world leaves over.
  std::uint64_t budget = kMaxJsonBytes;
  const Json world = TRY(read_archive_json_entry(reader.get(), kWorldEntry, budget));
  Json package = TRY(check_world_package(world));
  const Json manifest = TRY(read_archive_json_entry(reader.get(), kManifestEntry, budget));
  TRY(check_archive_manifest(manifest));
  const Json& assets = *support::json_member(manifest, "assets");
  // The call answers the assets the world uses. Three listed and two used means that one is
  // surplus, and the archive is refused.
  if (TRY(parse_manifest_assets(package, assets)).size() < assets.size()) return refuse("未使用の素材は同梱できません。");

  auto staging_path = support::create_temp_folder(parent, ".tmp");
  if (!staging_path) return std::unexpected(archive_io_error(staging_path.error()));
  const support::FolderRemoval staging(*staging_path);
  if (!assets.empty() && ::mkdir((staging.path() / "assets").c_str(), 0700) != 0) return from_errno();

  Extraction extraction;
  for (const Json& entry : assets) TRY(extract_asset(reader.get(), entry, staging.path(), extraction));
  const auto declared_total = support::json_u64_member(manifest, "asset_bytes");
  // With both JSON names and three assets the set holds 5 names, so a ZIP of 6 entries contains
  // one the manifest does not list. A missing `asset_bytes` also differs from the total and is
  // refused.
  if (extraction.archive_names.size() != entry_count || declared_total != extraction.total)
    return refuse("未登録ファイルまたは素材合計の不一致があります。");
  // Needs the entries of all assets by id, so it can run only after the loop.
  if (auto message = check_imported_automation_effect_sync(package["document"], extraction.imported))
    return std::unexpected(new_code_message_error("invalid_request", std::move(*message)));

  // A copy, because the entries themselves are still to be returned to the caller.
  std::vector<Json> entries(extraction.entries.begin(), extraction.entries.end());
  const auto [world_bytes, manifest_bytes] =
      TRY(check_archive_json_sizes(package, build_manifest(std::move(entries), extraction.total)));
  // Every extracted file is on disk before any of them can be reached through the target.
  extraction.bytes = std::string();
  for (const fs::path& file : extraction.extracted) TRY(flush_file(file));
  TRY(write_staged_json(staging.path() / kWorldEntry, world_bytes));
  TRY(write_staged_json(staging.path() / kManifestEntry, manifest_bytes));
  TRY(install_staged_archive_files(staging.path(), target, target_existed, extraction.target_names));
  return ArchiveContent{std::move(package), std::move(extraction.entries)};
}

}  // namespace vornakel::local_authoring::archive
