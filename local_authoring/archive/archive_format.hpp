#pragma once
// A world archive: "world.json" (the world package), "manifest.json" (the assets it uses) and
// one file per asset under "assets/". These are the content rules that the writer and the
// reader both apply, with the limits and the hashed copy that moves an asset's bytes.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::uint64_t kMaxArchiveBytes = 1'040 * kMiB;
inline constexpr std::uint64_t kMinArchiveBytes = 22;
inline constexpr std::uint64_t kMaxCentralDirectoryBytes = 16 * kMiB;
inline constexpr std::uint64_t kMaxEntries = 2'002;
inline constexpr std::uint64_t kMaxEntryNameBytes = 207;
inline constexpr std::uint64_t kMaxAssetEntryBytes = 96 * kMiB;
inline constexpr std::uint64_t kMaxAssetTotalBytes = 1'024 * kMiB;
inline constexpr std::uint64_t kMaxJsonBytes = 64 * kMiB;
inline constexpr std::size_t kMaxAssets = 2'000;
// Reads of asset bytes: large enough that a read costs little per byte, small enough that a
// chunk is digested while still in the cache.
inline constexpr std::size_t kCopyChunkBytes = 262'144;

inline constexpr std::string_view kWorldEntry = "world.json";
inline constexpr std::string_view kManifestEntry = "manifest.json";

// The message with each "{}" replaced by the next value, in order.
std::string fill_message(std::string_view message, std::initializer_list<std::string_view> values);

CodeMessageError invalid_archive_error(std::string_view message);
// "ZIPを読み書きできません: " and the failure's text.
CodeMessageError zip_io_error(std::string_view text);
CodeMessageError json_sizes_error();

// The package rule: the normalised world package, or the first broken rule.
Result<Json, CodeMessageError> check_world_package(const Json& package);

// The used-asset rule over a package and an `assets` array: the used entries in ascending id
// order (dependencies included), after the document's asset and effect-sync checks.
Result<std::vector<Json>, CodeMessageError> parse_manifest_assets(const Json& package, const Json& assets);

// An entry's `dependency_asset_ids`, sorted, without duplicates.
Result<std::vector<std::string>, CodeMessageError> check_dependency_asset_ids(const Json& entry);

struct KindMime {
  std::string mime_type;
  std::string extension;
};
// The kind and MIME type (or `metadata.mime_type`) form an accepted pair.
Result<KindMime, CodeMessageError> check_asset_kind_mime_pair(const Json& entry);

// 1 byte up to the cap of the entry's kind.
Result<void, CodeMessageError> archive_asset_size_within_cap(const Json& entry, std::uint64_t size);

// The entry rule: the normalised manifest entry.
Result<Json, CodeMessageError> check_manifest_asset_entry(const Json& entry, std::string_view path, std::uint64_t size,
                                                          std::string_view content_hash);

// The entry's usable name, else its id, else "不明".
std::string asset_label(const Json& entry);

// "assets/" + the position in four digits + "." + the extension.
std::string canonical_asset_entry_name(std::size_t index, std::string_view extension);

// The manifest of a list of normalised entries.
Json build_manifest(std::vector<Json> entries, std::uint64_t asset_bytes);

// The JSON size rule: both documents as compact JSON, at most 64 MiB together.
Result<std::pair<std::string, std::string>, CodeMessageError> check_archive_json_sizes(const Json& package,
                                                                                       const Json& manifest);

// Reads up to `size` bytes into `buffer`; answers the count (0 at the end) or the failure's text.
using ChunkReader = std::function<Result<std::size_t, std::string>(char* buffer, std::size_t size)>;

struct HashedCopy {
  std::string content_hash;  // SHA-256, 64 lowercase hexadecimal digits
  std::uint32_t crc32 = 0;   // of the same bytes, when taken
};
// The hashed copy: the source's bytes are read into `bytes`, never past `expected_size`, while
// their SHA-256 (and, when asked, CRC-32) are taken. What is then examined and written is this
// one string, so a source that changes meanwhile cannot make them differ.
Result<HashedCopy, CodeMessageError> read_with_hash_check(const ChunkReader& source, std::uint64_t expected_size,
                                                         std::string& bytes, bool take_crc32);

}  // namespace vornakel::local_authoring::archive
