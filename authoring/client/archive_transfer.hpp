#pragma once
// World archives to and from the web service: an upload through a storage slot (or with the
// import itself when the service has none) followed by the synchronous import, and the
// download of an export job's archive into a new file. Archives are streamed, never held.
#include <filesystem>
#include <optional>
#include <string>

#include "authoring/client/authoring_client.hpp"
#include "authoring/client/sync_progress.hpp"

namespace vornakel::authoring {

// A downloaded archive is at most 1,040 MiB.
inline constexpr std::uint64_t downloaded_archive_limit = 1090519040;

struct ArchiveUploadRequest {
  std::filesystem::path archive_path;
  std::string operation_id;
  std::string name;
  std::optional<std::string> world_id;
  std::string expected_latest_version_id;  // sent only with a world id
};

AuthoringClientError transfer_target_error();

// A storage URL handed out by the service, resolved against the base URL: https anywhere, http
// only on the base URL's own origin, never with credentials or a fragment.
Result<std::string, AuthoringClientError> check_transfer_url(std::string_view base_url, std::string_view url);

// The import's JSON reply.
Result<Json, AuthoringClientError> upload_world_archive(const AuthoringClient& client,
                                                        const ArchiveUploadRequest& request, SyncProgress& progress);

// Streams the job's archive into `destination`, which must not exist. A failed download removes
// the file it created, so no partial archive is left behind.
Result<void, AuthoringClientError> download_job_archive(const AuthoringClient& client, std::string_view job_id,
                                                        const std::filesystem::path& destination,
                                                        SyncProgress& progress);

}  // namespace vornakel::authoring
