/*
 * Copies asset files into a project or library folder, reads them back and removes library files
 * that no entry uses. A copy is hashed while it is written to a temporary file and gets its final
 * name only when complete, by default one made from its hash, so equal content shares one file.
 * Reads go from an asset id through an entry's snapshot to a checked path. The cleanup relies on
 * the same snapshots to tell which files are still in use.
 */
#include "local_authoring/library/scene_library_assets.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 65536;

// Call it directly after the failing system call, since another call in between may change errno.
CodeMessageError io_error_now() { return api_error_from_io(support::OsError::from_errno(errno)); }

// lstat of the path: a regular file's size, or nothing for a folder, a link or another kind.
Result<std::optional<std::uint64_t>, CodeMessageError> regular_file_size(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(io_error_now());
  if (!S_ISREG(info.st_mode)) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
}

// Fails for anything that is not a regular file and for an empty one; a file of exactly the
// maximum size passes.
bool size_in_range(const std::optional<std::uint64_t>& size) {
  return size && *size > 0 && *size <= kMaxAssetBytes;
}

// Reads the open file to its end in chunks, each handed to `take`.
template <typename Take>
Result<void, CodeMessageError> read_chunks(int fd, Take&& take) {
  // The buffer is reused for each chunk, so `take` must use or copy its view before it returns.
  std::string buffer(kChunk, '\0');
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      // A signal may interrupt a read before any data arrives; that is no failure and the read is
      // repeated.
      if (errno == EINTR) continue;
      return std::unexpected(io_error_now());
    }
    if (count == 0) return {};
    // A read may return less than the buffer holds, so only `count` bytes are passed on. An error
    // from `take` ends the reading.
    TRY(take(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
  }
}

// Hashes in chunks, so even the largest asset needs only one 64 KiB buffer.
Result<std::string, CodeMessageError> file_digest(const fs::path& path) {
  auto fd = support::open_no_follow(path, O_RDONLY);
  if (!fd) return std::unexpected(api_error_from_io(fd.error()));
  support::Sha256 hash;
  TRY(read_chunks(fd->get(), [&](std::string_view chunk) -> Result<void, CodeMessageError> {
    hash.update(chunk);
    return {};
  }));
  return hash.finish_hex();
}

// The slash is not among the accepted characters, so files in subfolders are refused:
// "assets/a.bin" passes, "assets/x/a.bin" does not. The 7 is the length of "assets/".
bool plain_library_asset_path(std::string_view path) {
  if (!path.starts_with("assets/") || path.size() == 7) return false;
  for (char c : path.substr(7))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

// Without the library lock: only immutable files are read (snapshots and content-named asset
// files are never rewritten in place), so display reads never collide with each other.
Result<AssetBytes, CodeMessageError> read_library_asset(const fs::path& root, std::string_view entry_id,
                                                                      std::string_view key) {
  const SceneLibraryStore store = TRY(view_scene_library_unlocked(root));
  const Json file = TRY(read_scene_library_snapshot(store, entry_id));
  const Json* assets = support::json_member(file, "assets");
  // The key is looked up in this entry's own snapshot, so the same key may stand for different
  // files in different entries.
  const Json* record = assets != nullptr ? support::json_member(*assets, key) : nullptr;
  if (record == nullptr) return std::unexpected(not_found_error());
  const fs::path path = TRY(resolve_scene_library_asset_path(store, *record));
  auto fd = support::open_no_follow(path, O_RDONLY);
  if (!fd) return std::unexpected(api_error_from_io(fd.error()));
  std::string bytes;
  TRY(read_chunks(fd->get(), [&](std::string_view chunk) -> Result<void, CodeMessageError> {
    bytes.append(chunk);
    // The size was checked before the file was opened, and it may have grown since. Testing after
    // each chunk keeps the excess in memory to one chunk at most.
    if (bytes.size() > kMaxAssetBytes) return std::unexpected(invalid_request_error("素材が大きすぎます。"));
    return {};
  }));
  const std::string* mime = support::json_string_member(*record, "mime_type");
  return AssetBytes{std::move(bytes), mime != nullptr ? *mime : "application/octet-stream"};
}

}  // namespace

// Copies one file and returns its size and hash. Without a destination the file is named by its
// hash; an existing target is never overwritten, only compared.
Result<CopiedAsset, CodeMessageError> store_scene_library_assets(const fs::path& source, const fs::path& destination_root,
                                                                 std::optional<std::string_view> destination,
                                                                 const Json& record) {
  // An early refusal before a temporary file exists. The bytes are counted again during the copy,
  // because the file can change after this check.
  if (!size_in_range(TRY(regular_file_size(source))))
    return std::unexpected(invalid_request_error("保存する素材の容量が不正です。"));
  auto in = support::open_no_follow(source, O_RDONLY);
  if (!in) return std::unexpected(api_error_from_io(in.error()));
  const fs::path assets_folder = TRY(resolve_project_path(destination_root, "assets"));
  // Created in the assets folder, where the default target lies as well, so the final rename stays
  // within one file system.
  auto temp = support::create_temp_file(assets_folder);
  if (!temp) return std::unexpected(api_error_from_io(temp.error()));
  // Every failure below leaves no temporary file.
  struct TempGuard {
    fs::path path;
    ~TempGuard() {
      if (!path.empty()) (void)support::remove_file(path);
    }
  } guard{temp->path};

  support::Sha256 hash;
  std::uint64_t total = 0;
  TRY(read_chunks(in->get(), [&](std::string_view chunk) -> Result<void, CodeMessageError> {
    total += chunk.size();
    if (total > kMaxAssetBytes) return std::unexpected(invalid_request_error("素材の容量上限を超えています。"));
    hash.update(chunk);
    if (auto written = support::write_all(temp->fd.get(), chunk); !written)
      return std::unexpected(api_error_from_io(written.error()));
    return {};
  }));
  CopiedAsset copied{total, hash.finish_hex()};
  const auto recorded_size = support::json_u64_member(record, "size");
  const std::string* recorded_hash = support::json_string_member(record, "content_hash");
  // Size and hash are compared only if the record has them. A record that says 10 bytes for a file
  // of 12 gives asset_changed, so a stale record is not stored with other content.
  if ((recorded_size && *recorded_size != copied.size) || (recorded_hash != nullptr && *recorded_hash != copied.content_hash))
    return std::unexpected(
        new_code_message_error("asset_changed", "素材ファイルが変更されています。素材を登録し直してください。"));

  // Copying the same content a second time leads to the same path and ends in the comparison
  // below.
  const std::string relative = destination ? std::string(*destination) : "assets/" + copied.content_hash + ".bin";
  const fs::path target = TRY(resolve_project_path(destination_root, relative));
  if (auto kind = support::file_kind_no_follow(target); !kind || *kind == support::FileKind::missing) {
    // The content must reach the disk before the name does; otherwise a crash could leave the
    // final name on an incomplete file.
    if (auto synced = support::fsync_fd(temp->fd.get()); !synced) return std::unexpected(api_error_from_io(synced.error()));
    // If another writer creates the target after the check above, this fails instead of replacing
    // its file.
    if (auto moved = support::rename_no_replace(temp->path, target); !moved)
      return std::unexpected(api_error_from_io(moved.error()));
    // The temporary name no longer exists after the rename, so the guard has nothing left to
    // remove.
    guard.path.clear();
    (void)support::fsync_parent_directory(target);
    return copied;
  }
  // An existing target is accepted only if its bytes have the same hash, which matters most when
  // the caller chose the name.
  if (TRY(file_digest(target)) != copied.content_hash)
    return std::unexpected(new_code_message_error("asset_changed", "保存先の素材が変更されています。"));
  return copied;
}

// Checks the text of the path first, then resolves it under the library root, then requires a
// regular file of permitted size.
Result<fs::path, CodeMessageError> resolve_scene_library_asset_path(const SceneLibraryStore& store, const Json& record) {
  const std::string* path = support::json_string_member(record, "path");
  if (path == nullptr) return std::unexpected(not_found_error());
  if (!plain_library_asset_path(*path))
    return std::unexpected(new_code_message_error("unsafe_path", "ライブラリ素材のパスが不正です。"));
  const fs::path resolved = TRY(resolve_project_path(store.root, *path));
  if (!size_in_range(TRY(regular_file_size(resolved))))
    return std::unexpected(invalid_request_error("ライブラリ素材が見つからないか容量が不正です。"));
  return resolved;
}

Result<AssetBytes, CodeMessageError> read_scene_library_asset(const ProjectSession& session,
                                                                            std::string_view asset_id) {
  constexpr std::string_view kPrefix = "scene-library:";
  if (!asset_id.starts_with(kPrefix)) {
    return read_usable_asset_bytes(session.root, session.state.assets, asset_id);
  }
  const std::string_view rest = asset_id.substr(kPrefix.size());
  // Splits at the first colon only, so a key may contain colons: "scene-library:e1:k:2" gives
  // entry "e1" and key "k:2".
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::unexpected(not_found_error());
  return read_library_asset(scene_library_root(session), rest.substr(0, colon), rest.substr(colon + 1));
}

// Collects the paths used by all catalog entries, then deletes the other files in the assets
// folder. Temporary files and copies whose entry is not in the catalog yet count as unused, so
// this must not overlap with a copy into the same library.
Result<void, CodeMessageError> remove_scene_library_entry_files(const SceneLibraryStore& store) {
  std::set<std::string> referenced;
  // Dereferenced without a test, so the store must come with a catalog that has `entries`.
  const Json& entries = *support::json_member(store.catalog, "entries");
  for (const auto& [id, entry] : entries.items()) {
    // An unreadable snapshot stops the cleanup before anything is deleted; skipping it would make
    // its assets look unused.
    const Json file = TRY(read_scene_library_snapshot(store, id));
    if (const Json* assets = support::json_member(file, "assets"); assets != nullptr && assets->is_object())
      for (const auto& [key, record] : assets->items())
        if (const std::string* path = support::json_string_member(record, "path")) referenced.insert(*path);
  }
  std::error_code error;
  fs::directory_iterator listing(store.root / "assets", error);
  if (error) return std::unexpected(api_error_from_io(support::OsError::from_errno(error.value())));
  for (const fs::directory_entry& item : listing) {
    const std::string name = item.path().filename().string();
    // Such a name cannot be compared with the paths from the JSON snapshots, so the file is left
    // in place.
    if (!support::is_valid_utf8(name)) continue;
    const std::string relative = "assets/" + name;
    if (referenced.contains(relative)) continue;
    auto kind = support::file_kind_no_follow(item.path());
    if (!kind) return std::unexpected(api_error_from_io(kind.error()));
    // Folders and symbolic links are left alone, whether referenced or not.
    if (*kind == support::FileKind::directory || *kind == support::FileKind::symlink) continue;
    const fs::path path = TRY(resolve_project_path(store.root, relative));
    if (auto removed = support::remove_file(path); !removed) return std::unexpected(api_error_from_io(removed.error()));
  }
  return {};
}

}  // namespace vornakel::local_authoring
