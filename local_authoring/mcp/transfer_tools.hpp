#pragma once
// The tools that move files between the allowed folder and the selected project: a checked
// file registered as an asset, and a draft or version written as a new world archive.
#include <filesystem>
#include <functional>
#include <string>

#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/mcp/tool_result.hpp"

namespace vornakel::local_authoring::mcp {

inline constexpr std::uint64_t kMaxUploadFileBytes = 96ull * 1024 * 1024;

// Moments of the upload read at which a check looks again; a test may change the file there.
enum class UploadReadStage { checked, read };
using UploadReadObserver = std::function<void(UploadReadStage)>;

// The bytes of a non-empty regular file of at most 96 MiB that stayed the same file, with the
// same size and times, from the first look through the end of reading. A missing file is named
// by `shown_path` (the path itself when empty).
Result<std::string, CodeMessageError> read_unchanged_upload_file(const std::filesystem::path& path,
                                                                 const UploadReadObserver& observer = {},
                                                                 std::string_view shown_path = {});

Result<McpToolResult, CodeMessageError> upload_asset_tool(McpConnection& connection, const Json& arguments);
Result<McpToolResult, CodeMessageError> export_zip_tool(McpConnection& connection, const Json& arguments);

}  // namespace vornakel::local_authoring::mcp
