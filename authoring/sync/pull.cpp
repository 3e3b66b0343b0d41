/*
 * Fetches one web version as a ZIP archive and imports it into the linked project.
 * pull_web_version runs the remote half in a fixed order: preview, export job, polling, download;
 * the token from the preview is needed to start the job. pull_into_linked_project wraps it: it
 * skips a version that is already here, imports the archive, records the pair of local and web ids
 * in the link and answers the new sync status. The project is opened for the import after the
 * download has succeeded.
 */
#include "authoring/sync/pull.hpp"

#include <algorithm>

#include "authoring/client/archive_transfer.hpp"
#include "authoring/config/authoring_config.hpp"
#include "local_authoring/archive/version_import/web_version_import.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::authoring {

namespace {

// A job still queued after this long is given up.
constexpr std::uint64_t kJobWaitLimitMillis = 900000;  // more than 899 whole seconds
// The pause before each status request. With a limit of 900000 ms this allows at most 900000 / 750
// = 1200 requests, fewer as the requests themselves take time.
constexpr std::uint64_t kJobPollMillis = 750;

AuthoringClientError export_failed_error() {
  return new_authoring_error("export_failed", "WebでZIPを準備できませんでした。時間をおいて再試行してください。");
}

bool member_is(const Json& value, std::string_view key, std::string_view text) {
  const std::string* member = support::json_string_member(value, key);
  return member != nullptr && *member == text;
}

// Pulled versions are keyed by the former base URL, so a version keeps its local id across
// the change of the service's address.
std::string source_key(const AuthoringClient& client, std::string_view world_id, std::string_view version_id) {
  // Only the current default address is mapped back; a client on any other endpoint uses that
  // endpoint as it is. Changing the mapping would give versions already pulled a different key.
  std::string base = client.config.endpoint == current_default_endpoint ? std::string(former_default_endpoint)
                                                                        : client.config.endpoint;
  return base + "/" + std::string(world_id) + "/" + std::string(version_id);
}

// Running out of time is no error here: the job comes back still "queued", and the caller's test
// for "complete" turns it into export_failed.
Result<Json, AuthoringClientError> wait_for_export_job(const CurrentUser& user, Json job, const std::string& job_id) {
  const std::uint64_t started = user.timing.now_millis();
  while (member_is(job, "status", "queued") && user.timing.now_millis() - started < kJobWaitLimitMillis) {
    TRY(user.progress.check_cancelled());
    user.timing.sleep_millis(kJobPollMillis);
    // Asked again after the sleep, so that a cancellation during the pause sends no further
    // request.
    TRY(user.progress.check_cancelled());
    job = TRY(send_authoring_request(user.client, "GET", "/api/jobs/" + job_id));
  }
  return job;
}

}  // namespace

std::optional<std::string> describe_excluded_asset(const Json& asset) {
  // Anything but a boolean true counts as excluded, so a missing or mistyped flag blocks the pull
  // rather than passing unnoticed.
  if (asset.is_object() && support::json_bool_member(asset, "included") == true) return std::nullopt;
  const std::string* name = asset.is_object() ? support::json_string_member(asset, "name") : nullptr;
  const std::string* id = asset.is_object() ? support::json_string_member(asset, "id") : nullptr;
  const std::string* reason = asset.is_object() ? support::json_string_member(asset, "reason") : nullptr;
  // The label falls back from name to id to a fixed word. An asset with id "a" and no name or
  // reason gives "a（同梱不可）"; a value that is no object gives "素材（同梱不可）".
  const std::string label = name != nullptr ? *name : id != nullptr ? *id : "素材";
  return label + "（" + (reason != nullptr ? *reason : std::string("同梱不可")) + "）";
}

Result<std::string, AuthoringClientError> parse_export_preview(const Json& reply) {
  const Json* assets = support::json_member(reply, "assets");
  if (assets == nullptr || !assets->is_array()) return std::unexpected(invalid_response_error());
  std::string excluded;
  for (const Json& asset : *assets) {
    auto description = describe_excluded_asset(asset);
    if (!description) continue;
    if (!excluded.empty()) excluded += "、";
    excluded += *description;
  }
  // Excluded assets are reported before the token is looked at, so the user sees their names even
  // when the reply carries no token.
  if (!excluded.empty()) return std::unexpected(new_authoring_error("missing_asset", "同梱できない素材があります。" + excluded));
  const std::string* token = support::json_string_member(reply, "preview_token");
  if (token == nullptr || token->empty()) return std::unexpected(invalid_response_error());
  return *token;
}

Result<std::string, AuthoringClientError> pull_web_version(const CurrentUser& user, std::string_view world_id,
                                                           std::string_view version_id,
                                                           const std::filesystem::path& archive_path) {
  TRY(user.progress.set_step("同梱する素材を確認しています", std::nullopt));
  Json body = {{"kind", "world"}, {"format", "zip"}, {"resource_id", world_id}, {"version_id", version_id}};
  const Json preview = TRY(send_authoring_request(user.client, "POST", "/api/exports/preview", body));
  // The export request repeats the preview's body with the token added, so both name the same
  // world and version.
  body["preview_token"] = TRY(parse_export_preview(preview));
  TRY(user.progress.set_step("WebでZIPを準備しています", std::nullopt));
  Json job = TRY(send_authoring_request(user.client, "POST", "/api/exports", body));
  const std::string* id = support::json_string_member(job, "id");
  if (id == nullptr || !is_valid_web_id(*id)) return std::unexpected(invalid_response_error());
  // A copy, because id points into job, which is moved into the wait on the next line and then
  // overwritten.
  const std::string job_id = *id;
  job = TRY(wait_for_export_job(user, std::move(job), job_id));
  // The finished job must still name the job and the world that were asked for; a timeout, a
  // failed job and a mismatched reply all end in the same error.
  if (!member_is(job, "status", "complete") || !member_is(job, "id", job_id) || !member_is(job, "resource_id", world_id))
    return std::unexpected(export_failed_error());
  TRY(download_job_archive(user.client, job_id, archive_path, user.progress));
  TRY(user.progress.set_step_final("バージョンを取り込んでいます"));
  return source_key(user.client, world_id, version_id);
}

Result<Json, AuthoringClientError> pull_into_linked_project(const CurrentUser& user, LinkedProject& project,
                                                            const WebWorldState& state,
                                                            const std::optional<std::string>& version_id) {
  const Item version = TRY(select_web_version(state, version_id));
  Link& link = *project.link;
  // A pair alone isn't enough: its local version must still exist. When that version has been
  // deleted from the project, the web version is pulled again.
  const bool already_pulled = std::ranges::any_of(link.pairs, [&](const Pair& pair) {
    return pair.web_id == version.id && std::ranges::any_of(project.local_versions, [&](const Item& local) {
             return local.id == pair.local_id;
           });
  });
  if (already_pulled) return build_sync_status(project.local_versions, link, state);

  const auto temp = TRY(create_sync_folder(user.timing));
  const auto archive = temp.path() / "world.zip";
  const std::string key = TRY(pull_web_version(user, state.world.id, version.id, archive));
  auto session = TRY(open_linked_project(project));
  auto local_id = local_authoring::import_web_version_into_project(session, archive, key, version.name);
  if (!local_id) return std::unexpected(project_error_to_authoring_error(local_id.error()));
  // Drops a pair left over from a deleted local version first, so that the web version ends up
  // with one pair, pointing at the new local id.
  std::erase_if(link.pairs, [&](const Pair& pair) { return pair.web_id == version.id; });
  link.pairs.push_back(Pair{*local_id, version.id, PairDirection::download});
  TRY(write_web_link(project.handle, link));
  // The list is read again from the session after the import; the one held by the project lacks
  // the new version, and the status below is built from it.
  project.local_versions = TRY(parse_version_list(local_authoring::open_project_world_summary(session)));
  return build_sync_status(project.local_versions, link, state);
}

}  // namespace vornakel::authoring
