#pragma once
// Where an asset record's file lives: a regular file directly under the project's "assets",
// and how its bytes are read back.
#include <filesystem>
#include <string>

#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

inline constexpr std::uint64_t kMaxAssetBytes = 100'663'296;  // 96 MiB

// The record's `path` must be "assets", one separator ("/" or "\") and one safe file name of 1
// to 200 bytes; repeated separators and "." components after the first are ignored. A missing
// file resolves without further check; an existing one must be a regular file.
Result<std::filesystem::path, CodeMessageError> resolve_asset_file_path(const std::filesystem::path& root,
                                                                        const Json& record);

// An asset file that is not there, by the path the caller can look for (code `io_error`, as
// the system's own error for it). Its text is the program's own, never the system's, so it may
// be shown where system texts are not.
CodeMessageError missing_asset_file_error(std::string_view shown_path);
bool is_missing_asset_file_error(const CodeMessageError& error);
// Whether the system error says that nothing is at the path.
bool names_missing_file(const support::OsError& error);

// The record's file whatever its status: 1 byte to 96 MiB, read at most one byte past the
// limit so that a file growing meanwhile is still refused.
Result<std::string, CodeMessageError> read_asset_file_bytes(const std::filesystem::path& root, const Json& record);

// The same in two steps: the file opened and its length checked, then read whole (from its
// start, whatever was read of it before).
struct OpenAssetFile {
  support::FileDescriptor fd;
  std::uint64_t length = 0;
};
Result<OpenAssetFile, CodeMessageError> open_asset_file(const std::filesystem::path& root, const Json& record);
Result<std::string, CodeMessageError> read_open_asset_file(const OpenAssetFile& file);

struct AssetBytes {
  std::string bytes;
  std::string mime_type;  // the record's, or "application/octet-stream"
};

// The bytes of a ready, unrevoked asset (`not_found` for any other id).
Result<AssetBytes, CodeMessageError> read_usable_asset_bytes(const std::filesystem::path& root, const Json& assets,
                                                             std::string_view id);

// Ready and not revoked (a `revoked` that is not a boolean counts as not revoked).
bool asset_record_usable(const Json& record);

}  // namespace vornakel::local_authoring
