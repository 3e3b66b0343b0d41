#pragma once
// A pull: the service exports one web version as a world archive (preview, export job, wait
// while queued, download), and the archive becomes a local version of the linked project.
#include <filesystem>
#include <optional>
#include <string>

#include "authoring/sync/web_sync.hpp"

namespace vornakel::authoring {

// Leaves the archive at `archive_path` (which must not exist yet) and answers the version's
// source key.
Result<std::string, AuthoringClientError> pull_web_version(const CurrentUser& user, std::string_view world_id,
                                                           std::string_view version_id,
                                                           const std::filesystem::path& archive_path);

// The preview token, or `missing_asset` naming every asset the archive cannot hold.
Result<std::string, AuthoringClientError> parse_export_preview(const Json& reply);
std::optional<std::string> describe_excluded_asset(const Json& asset);

Result<Json, AuthoringClientError> pull_into_linked_project(const CurrentUser& user, LinkedProject& project,
                                                            const WebWorldState& state,
                                                            const std::optional<std::string>& version_id);

}  // namespace vornakel::authoring
