/*
 * Sends one local version to a web world, or creates a world from it, so that an interrupted
 * attempt can be picked up again. push_web_version settles the target, asks after a kept pending
 * operation, stops when there is nothing to send or the web has moved on, and otherwise exports
 * and uploads an archive. The pending entry is written to the link before the upload and carries
 * the operation id, version, target and expected newest web version. A later push uses it to learn
 * the earlier result or to repeat the same operation.
 */
#include "authoring/sync/push.hpp"

#include <algorithm>

#include "authoring/client/archive_transfer.hpp"
#include "authoring/config/authoring_config.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "support/random.hpp"

namespace vornakel::authoring {

namespace {

AuthoringClientError change_target_error() {
  return new_authoring_error("invalid_request", "連携先を変更するには先に連携を解除してください。");
}
AuthoringClientError pending_sync_error() {
  return new_authoring_error("pending_sync", "前回の送信結果が未確認です。同じバージョンと送信先で再試行してください。");
}

// Takes the front of the list as the newest. "none" stands for a world without versions as well as
// for a world yet to be created, and is compared and sent like an id.
std::string newest_web_version_id(const std::optional<WebWorldState>& state) {
  return state && !state->versions.empty() ? state->versions.front().id : std::string("none");
}

// The target world of the push, or none when it creates one.
Result<std::optional<std::string>, AuthoringClientError> settle_target(const Link& link, const SyncPush& request) {
  if (request.create) {
    // Creating excludes every sign of an existing world: a named target, an expected version or a
    // link already made.
    if (request.world_id || request.expected_latest_version_id || link.world_id)
      return std::unexpected(change_target_error());
    return std::nullopt;
  }
  if (request.world_id && link.world_id && *request.world_id != *link.world_id)
    return std::unexpected(change_target_error());
  // Either the two ids agree or just one is given, so the order of these two tests doesn't change
  // the result.
  if (request.world_id) return request.world_id;
  if (link.world_id) return link.world_id;
  return std::unexpected(new_authoring_error("invalid_request", "初回は送信先ワールドか新規作成を指定してください。"));
}

// A kept pending entry may only be retried as it was: the same version to the same target.
Result<void, AuthoringClientError> check_retry(const Pending& pending, const SyncPush& request,
                                               const std::optional<std::string>& target) {
  // A request without a version is accepted here, since the caller then takes the version from the
  // pending entry.
  if (request.version_id && *request.version_id != pending.local_id) return std::unexpected(pending_sync_error());
  // Compares optionals: a push that was creating a world has no target and matches only another
  // creating push.
  if (pending.target != target) return std::unexpected(pending_sync_error());
  return {};
}

Result<Item, AuthoringClientError> local_version(const LinkedProject& project, const std::string* id) {
  const auto& versions = project.local_versions;
  // Without an id the first version in the list is taken. An empty list makes begin equal end, so
  // it gives the same error as an unknown id.
  auto found = id != nullptr ? std::ranges::find(versions, *id, &Item::id) : versions.begin();
  if (found == versions.end())
    return std::unexpected(new_authoring_error("invalid_request", "送信するバージョンをPCで保存してください。"));
  return *found;
}

// A reply when nothing is to be sent: the version is on the web already, or the web world has
// changes the project has not seen.
Result<std::optional<Json>, AuthoringClientError> settled_without_upload(const LinkedProject& project,
                                                                         const WebWorldState& state,
                                                                         const Item& version,
                                                                         const std::optional<std::string>& expected) {
  const Link& link = *project.link;
  auto pair = std::ranges::find(link.pairs, version.id, &Pair::local_id);
  // A paired version is settled whatever the expected version says: it is either still on the web
  // or was deleted there, and neither case leads to an upload.
  if (pair != link.pairs.end()) {
    if (std::ranges::find(state.versions, pair->web_id, &Item::id) == state.versions.end())
      return std::unexpected(new_authoring_error(
          "invalid_request", "連携したWeb版のバージョンが削除されています。新しいバージョンを保存して送ってください。"));
    return build_sync_status(project.local_versions, link, state);
  }
  const std::string newest = newest_web_version_id(state);
  // A stated expectation replaces the pair check below: the push goes on exactly when it equals
  // the newest id, with "none" matching a world that has no versions.
  if (expected) {
    if (*expected != newest) return conflict_status_reply(project, state);
    return std::nullopt;
  }
  // Without an expectation, the newest web version must be one the link knows. With web versions
  // [w3, w2] and a pair for w2 alone, w3 is unseen and the push is a conflict; a pair for w3 lets
  // it go on.
  if (!state.versions.empty() && std::ranges::find(link.pairs, newest, &Pair::web_id) == link.pairs.end())
    return conflict_status_reply(project, state);
  return std::nullopt;
}

Result<std::filesystem::path, AuthoringClientError> export_for_push(const LinkedProject& project,
                                                                    const std::filesystem::path& folder,
                                                                    const Item& version) {
  auto session = TRY(open_linked_project(project));
  const auto archive = folder / "world.zip";
  auto exported = local_authoring::export_world_archive(session, archive, {version.id, std::nullopt},
                                                        local_authoring::archive::ArchiveReaders::owner);
  if (!exported) return std::unexpected(project_error_to_authoring_error(exported.error()));
  return archive;
}

// What a failed upload leaves: a push refused for certain takes its pending entry back; a 409
// caused by a newer web version is a conflict.
Result<Json, AuthoringClientError> after_failed_upload(const CurrentUser& user, LinkedProject& project,
                                                       const std::optional<WebWorldState>& state, bool retry,
                                                       AuthoringClientError error) {
  // These outcomes count as certain refusals. A 503 or an error without a status and with another
  // code may hide an upload that arrived, so its pending entry stays.
  const bool refused = (error.status && *error.status >= 400 && *error.status <= 499) || error.code == "cancelled" ||
                       error.code == "storage_error";
  // On a retry the entry stays even after a refusal, because the refusal speaks for this attempt
  // and not for the earlier one with the same operation id.
  if (!retry && refused) TRY(drop_pending_operation(project.handle, *project.link));
  // The world is fetched again, since the state at hand dates from before the upload. With an
  // unchanged newest version the 409 had another cause and is passed on as the error; a creating
  // push has no world to compare.
  if (error.status == 409 && state) {
    const WebWorldState again = TRY(fetch_web_world_for_sync(user.client, state->world.id));
    if (newest_web_version_id(again) != newest_web_version_id(state)) return conflict_status_reply(project, again);
  }
  return std::unexpected(std::move(error));
}

}  // namespace

Json conflict_status_reply(const LinkedProject& project, const WebWorldState& state) {
  Json reply = build_sync_status(project.local_versions, project.link, state);
  reply["conflict"] = true;
  return reply;
}

Result<std::optional<Json>, AuthoringClientError> fetch_previous_push_result(const CurrentUser& user,
                                                                             const Pending& pending) {
  // The id becomes part of the request path below, so its form is checked before the path is
  // built.
  if (!is_valid_web_id(pending.operation_id))
    return std::unexpected(new_authoring_error("invalid_request", "再試行する操作IDが不正です。"));
  TRY(user.progress.set_step("前回の送信結果を確認しています", std::nullopt));
  const std::string path = pending.target
                               ? "/api/worlds/" + *pending.target + "/imports/zip/sync/" + pending.operation_id
                               : "/api/imports/zip/sync/" + pending.operation_id;
  auto reply = send_authoring_request(user.client, "GET", path);
  if (!reply) {
    // Not found means there is no result to take over, so the push goes on to upload. Any other
    // error ends the push with the pending entry still in the link.
    if (reply.error().status == 404) return std::nullopt;
    return std::unexpected(reply.error());
  }
  return std::move(*reply);
}

Result<Json, AuthoringClientError> push_web_version(const CurrentUser& user, LinkedProject& project,
                                                    const SyncPush& request) {
  Link& link = *project.link;
  const std::optional<std::string> target = TRY(settle_target(link, request));
  std::optional<WebWorldState> state;
  if (target) state = TRY(fetch_web_world_for_sync(user.client, *target));

  // A copy, because link.pending is assigned anew before the upload, while the failure path still
  // needs to know whether this push began as a retry.
  const std::optional<Pending> kept = link.pending;
  if (kept) {
    TRY(check_retry(*kept, request, target));
    auto earlier = TRY(fetch_previous_push_result(user, *kept));
    // The earlier upload got through, so its stored result is taken over and nothing is exported
    // or sent again.
    if (earlier) return parse_push_result(project, *earlier, state);
  }
  const Item version = TRY(local_version(project, kept ? &kept->local_id
                                                       : request.version_id ? &*request.version_id : nullptr));
  if (state) {
    // The request's own expectation comes first, then the one kept from the first attempt. A retry
    // therefore reports a conflict when the web world gained a version in between.
    const auto expected = request.expected_latest_version_id ? request.expected_latest_version_id
                          : kept                             ? std::optional<std::string>(kept->expected)
                                                             : std::nullopt;
    if (auto settled = TRY(settled_without_upload(project, *state, version, expected))) return std::move(*settled);
  }

  TRY(user.progress.set_step("送信用のZIPを準備しています", std::nullopt));
  const auto temp = TRY(create_sync_folder(user.timing));
  // Exported before the pending entry is set, so a failed export or a cancellation up to here
  // leaves no new entry behind.
  const auto archive = TRY(export_for_push(project, temp.path(), version));
  TRY(user.progress.check_cancelled());

  // A retry keeps its operation id, so that the service can be asked about both attempts under one
  // id; a first attempt draws a new one. The expected version is taken from the state just
  // fetched.
  link.pending = Pending{
      kept ? kept->operation_id : support::uuid_hyphenated(support::new_uuid_v4(support::OsRandomSource::instance())),
      version.id, target, newest_web_version_id(state)};
  // Must come before the upload: if the program stops while sending, the stored entry is what lets
  // the next push ask for the result.
  TRY(write_web_link(project.handle, link));

  const ArchiveUploadRequest upload{archive, link.pending->operation_id, version.name, target, link.pending->expected};
  auto reply = upload_world_archive(user.client, upload, user.progress);
  // Passes whether an entry was kept at the start, not whether one exists now, as link.pending is
  // set by this point in either case.
  if (!reply) return after_failed_upload(user, project, state, kept.has_value(), std::move(reply.error()));
  return parse_push_result(project, *reply, state);
}

}  // namespace vornakel::authoring
