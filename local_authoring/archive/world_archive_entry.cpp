/*
 * Exports a project's world to an archive and imports an archive as a new project folder. An
 * export locks the project, reloads its state, picks the document of a version, a draft or the
 * world file, and hands it to the archive writer. An import checks the target, unpacks and opens
 * the project in a staging folder beside it, and then moves it into place. The import steps are
 * separate functions so that a caller can change the unpacked project before the move.
 */
#include "local_authoring/archive/world_archive_entry.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/world_archive_reader.hpp"
#include "local_authoring/archive/world_archive_writer.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"
#include "validation/references/avatar_set_references.hpp"

namespace vornakel::local_authoring {
namespace fs = std::filesystem;
namespace {

using support::member_or_null;

std::unexpected<CodeMessageError> io_failure(int error) {
  return std::unexpected(api_error_from_io(support::OsError::from_errno(error)));
}

CodeMessageError target_not_empty_error() {
  return new_code_message_error("directory_not_empty", "取り込み先は新しいフォルダか空のフォルダを指定してください。");
}

// Stops at the first name other than "." and "..", which a listing holds even for an empty folder.
Result<void, CodeMessageError> require_empty_folder(const fs::path& path) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return io_failure(errno);
  bool empty = true;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  if (!empty) return std::unexpected(target_not_empty_error());
  return {};
}

}  // namespace

Result<Json, CodeMessageError> export_world_archive(ProjectSession& session, const fs::path& output,
                                                    const ExportSelection& selection, archive::ArchiveReaders readers) {
  const ProjectLock lock = TRY(lock_project_folder(session.root));
  TRY(reload_session_state(session));
  if (selection.version_id && selection.draft_id)
    return std::unexpected(invalid_request_error("書き出す下書きかバージョンを一つ選択してください。"));

  // With neither a version nor a draft selected, this document is exported as it stands; otherwise
  // only the fields set below are replaced.
  Json world = world_file_value(session.state);
  if (selection.version_id) {
    const Json* version = support::json_member(session.state.versions, *selection.version_id);
    if (version == nullptr) return std::unexpected(not_found_error());
    world["document"] = TRY(version_document_tree(*version));
    world["source_version_name"] = member_or_null(*version, "name");
  } else if (selection.draft_id) {
    const Json* draft = support::json_member(session.state.drafts, *selection.draft_id);
    if (draft == nullptr) return std::unexpected(not_found_error());
    world["document"] = member_or_null(*draft, "document");
  }
  // Has to follow the selection, because it judges the document that is really going out.
  TRY(validation::ensure_no_avatar_set_for_transfer(member_or_null(world, "document")));
  return archive::write_world_archive(session.root, output, world, project_assets_json(session.state), readers);
}

Result<ImportTarget, CodeMessageError> prepare_import_target(const fs::path& target) {
  ImportTarget prepared{archive::parent_folder_of(target), target, false};
  TRY(require_plain_folder(prepared.parent));
  struct stat info {};
  // lstat does not follow links, so a symbolic link at the target, even a dangling one, counts as
  // existing and goes on to the plain-folder check.
  if (::lstat(target.c_str(), &info) == 0) {
    TRY(require_plain_folder(target));
    TRY(require_empty_folder(target));
    prepared.existed = true;
  }
  return prepared;
}

// A target that existed is swapped with the project in one step where the system can do that, else
// removed and replaced by a rename. A new target goes straight to the rename. `project` must lie
// inside `staging`.
Result<fs::path, CodeMessageError> move_import_into_place(const fs::path& project, archive::PendingFolder& staging,
                                                          const ImportTarget& target) {
  // Starting as a failure with EINVAL sends a target that did not exist to the rename branch
  // without trying a swap.
  Result<void, support::OsError> exchanged = std::unexpected(support::OsError::from_errno(EINVAL));
  if (target.existed) exchanged = archive::exchange_paths(project, target.target);
  if (exchanged) {
    // The swapped-out target must be the empty folder it was; anything put there meanwhile is
    // swapped back, and kept where it is should even that fail.
    if (::rmdir(project.c_str()) != 0) {
      // Saved first, since the swap back may overwrite errno.
      const int error = errno;
      if (!archive::exchange_paths(project, target.target)) staging.keep();
      // POSIX lets rmdir report a folder with content by either code.
      if (error == ENOTEMPTY || error == EEXIST) return std::unexpected(target_not_empty_error());
      return io_failure(error);
    }
  } else {
    // EINVAL and ENOSYS mean the swap is not supported here, so the rename is tried instead; other
    // codes are real failures and end the import.
    if (target.existed && exchanged.error().code != EINVAL && exchanged.error().code != ENOSYS)
      return std::unexpected(api_error_from_io(exchanged.error()));
    // The rename refuses a taken name, so the empty folder has to go first. rmdir fails if
    // something was put there since the check, and nothing is lost.
    if (target.existed && ::rmdir(target.target.c_str()) != 0) return io_failure(errno);
    if (auto renamed = support::rename_no_replace(project, target.target); !renamed) {
      struct stat info {};
      // Gives back the empty folder removed above, unless something else has taken the name by
      // now.
      if (target.existed && ::stat(target.target.c_str(), &info) != 0) (void)::mkdir(target.target.c_str(), 0755);
      return std::unexpected(api_error_from_io(renamed.error()));
    }
  }
  (void)support::fsync_parent_directory(target.target);
  // Resolved after the move, when the path leads to the imported project.
  return canonical_folder_path(target.target);
}

// Staging is created in the target's parent so that the later swap or rename stays within one
// directory tree.
Result<UnpackedImport, CodeMessageError> unpack_archive_for_import(const fs::path& archive, const ImportTarget& target) {
  archive::remove_abandoned_staging(target.parent, archive::kImportFolderPrefix);
  auto staging = archive::PendingFolder::create(target.parent, archive::kImportFolderPrefix);
  if (!staging) return std::unexpected(api_error_from_io(staging.error()));
  fs::path project = staging->path() / "project";
  TRY(archive::read_world_archive(archive, project));
  OpenedProject opened = TRY(open_project_folder(project));
  // The staging folder travels with the result, because the project lies inside it until it is
  // moved out.
  return UnpackedImport{std::move(*staging), std::move(project), std::move(opened)};
}

Result<ProjectSession, CodeMessageError> import_world_archive_into_new_folder(const fs::path& archive,
                                                                              const fs::path& target) {
  const ImportTarget prepared = TRY(prepare_import_target(target));
  UnpackedImport unpacked = TRY(unpack_archive_for_import(archive, prepared));
  ProjectSession session;
  // The root comes from the move, as the one in unpacked.opened was taken while the project was
  // still in staging.
  session.root = TRY(move_import_into_place(unpacked.project, unpacked.staging, prepared));
  session.state = std::move(unpacked.opened.state);
  return session;
}

}  // namespace vornakel::local_authoring
