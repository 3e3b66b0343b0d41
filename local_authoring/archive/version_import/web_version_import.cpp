/*
 * Turns an archive pulled from the web into a saved version, either inside an open project or as a
 * project of its own. Both routes derive the local version id first and unpack into a staging
 * folder before they take the project lock. The open-project route then reloads the state, plans
 * which assets to add, rewrites the document's asset ids to match and saves the version. The
 * new-folder route converts the unpacked project's active draft into the version while still in
 * staging, then moves the finished folder to its target.
 */
#include "local_authoring/archive/version_import/web_version_import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/world_archive_reader.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_import.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/project/registered_projects.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxProjectAssets = 2'000;

// Moves the document out, so the package must not be used for it afterwards. Without a "document"
// member the result is a default Json.
Json take_document(Json& package) {
  Json* document = support::json_member(package, "document");
  return document != nullptr ? std::move(*document) : Json();
}

// Copies the planned files and inserts their records; remembers every file it made.
Result<void, CodeMessageError> add_planned_assets(ProjectSession& session, const fs::path& staging,
                                                  const Json& sources, const AssetImportPlan& plan,
                                                  std::vector<fs::path>& copied) {
  for (const auto& [target_id, added] : plan.added) {
    const fs::path from = TRY(resolve_asset_file_path(staging, sources[added.source_id]));
    const fs::path to = TRY(resolve_asset_file_path(session.root, added.record));
    TRY(archive::link_or_copy_file(from, to));
    // Noted only once the file exists, and through the caller's vector, so a failure on a later
    // asset still leaves the caller a list of what to remove.
    copied.push_back(to);
    session.state.assets[target_id] = added.record;
  }
  return {};
}

// Expects the project lock to be held and the state freshly reloaded, since it counts and changes
// the session's assets.
Result<std::string, CodeMessageError> add_pulled_version(ProjectSession& session, const fs::path& staging,
                                                         const std::pair<std::string, std::string>& version,
                                                         Json document, const Json& sources) {
  TRY(require_plain_folder(session.root / "assets"));
  const AssetImportPlan plan = TRY(import_assets_for_document(session.root, session.state.assets, sources, document));
  // Checked before any file is copied. With 1,995 assets held, a plan that adds 5 passes and one
  // that adds 6 is refused; sources that the plan does not add are not counted.
  if (plan.added.size() + session.state.assets.size() > kMaxProjectAssets)
    return std::unexpected(invalid_request_error("取り込み後の素材数が2,000件を超えます。"));
  // The document must name the ids the records get in this project, not those of the archive.
  remap_asset_ids_in_json(document, plan.mapping);

  std::vector<fs::path> copied;
  // The lambda catches the early returns of TRY, so a failure in either step reaches the cleanup
  // below instead of leaving the function.
  auto added = [&]() -> Result<void, CodeMessageError> {
    TRY(add_planned_assets(session, staging, sources, plan, copied));
    return add_version_to_project(session, version.first, version.second, document);
  }();
  if (added) return version.first;

  // Copied files stay only when a journal may name them: its replay makes them part of the
  // project.
  struct stat journal {};
  // Files are removed only when the journal is known to be absent. If lstat succeeds or fails for
  // another reason than ENOENT, they stay.
  if (::lstat((session.root / ".vornakel/transaction.json").c_str(), &journal) != 0 && errno == ENOENT)
    for (const fs::path& file : copied) ::unlink(file.c_str());
  // Drops the records that add_planned_assets already put into the session in memory. Should the
  // reload fail, its error is returned in place of the first one.
  TRY(reload_session_state(session));
  return std::unexpected(std::move(added.error()));
}

}  // namespace

Result<std::string, CodeMessageError> import_web_version_into_project(ProjectSession& session, const fs::path& archive,
                                                                      std::string_view web_version_id,
                                                                      std::string_view name) {
  const auto version = TRY(version_record_for_web_version(web_version_id, name));
  TRY(require_plain_folder(session.root));
  // The reader's own temporaries sit beside its target, so the target is a folder inside the
  // staging folder and a kill leaves only that one name, which the next pull removes.
  archive::remove_abandoned_staging(session.root, archive::kPullFolderPrefix);
  auto staging = archive::PendingFolder::create(session.root, archive::kPullFolderPrefix);
  if (!staging) return std::unexpected(api_error_from_io(staging.error()));
  const fs::path unpacked = staging->path() / "world";
  archive::ArchiveContent content = TRY(archive::read_world_archive(archive, unpacked));
  Json document = take_document(content.package);
  const Json sources = TRY(parse_manifest_asset_records(content.assets));

  const ProjectLock lock = TRY(lock_project_folder(session.root));
  // Unpacking ran without the lock, so the state may be out of date; the duplicate check below has
  // to see what is on disk now.
  TRY(reload_session_state(session));
  if (session.state.versions.contains(version.first)) return version.first;
  return add_pulled_version(session, unpacked, version, std::move(document), sources);
}

// The target is left alone until the last step: a failure while unpacking or converting happens in
// the staging folder, beside the target.
Result<std::pair<ProjectSession, std::string>, CodeMessageError> import_web_version_into_new_folder(
    const fs::path& archive, const fs::path& target, std::string_view web_version_id, std::string_view name) {
  const auto version = TRY(version_record_for_web_version(web_version_id, name));
  const ImportTarget prepared = TRY(prepare_import_target(target));
  UnpackedImport unpacked = TRY(unpack_archive_for_import(archive, prepared));
  ProjectSession session;
  session.root = std::move(unpacked.opened.root);
  session.state = std::move(unpacked.opened.state);
  {
    const ProjectLock lock = TRY(lock_project_folder(session.root));
    // Clears the active draft id in the state and keeps the old value, so the saved project does
    // not point at the draft erased below.
    const std::string draft_id = std::exchange(session.state.active_draft_id, std::string());
    Json* draft = support::json_member(session.state.drafts, draft_id);
    if (draft_id.empty() || draft == nullptr) return std::unexpected(not_found_error());
    // The document is moved out before the erase, which invalidates `draft`.
    Json document = [&] {
      Json* member = support::json_member(*draft, "document");
      return member != nullptr ? std::move(*member) : Json();
    }();
    session.state.drafts.erase(draft_id);
    TRY(add_version_to_project(session, version.first, version.second, document));
  }
  // Runs after the block above has released the lock, and replaces the staging path in
  // session.root with the final one.
  session.root = TRY(move_import_into_place(unpacked.project, unpacked.staging, prepared));
  return std::pair{std::move(session), version.first};
}

}  // namespace vornakel::local_authoring
