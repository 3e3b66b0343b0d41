#pragma once
// The world archive's callers meet the project store here: export of the project's world, a
// draft or a saved version; import of an archive into a new folder, opened as a project.
#include <filesystem>
#include <optional>
#include <string>

#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/world_archive_writer.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// What a world can be exported from: neither id for the world as the active draft shows it.
struct ExportSelection {
  std::optional<std::string> version_id;
  std::optional<std::string> draft_id;
};

// Writes a new world archive at `output` under the project lock (never replacing a file).
// Answers {archive_bytes, asset_bytes, asset_count, path}. The desktop's export, the MCP tool
// `export_zip` and the web sync's push all come through here.
Result<Json, CodeMessageError> export_world_archive(
    ProjectSession& session, const std::filesystem::path& output, const ExportSelection& selection,
    archive::ArchiveReaders readers = archive::ArchiveReaders::everyone);

// Unpacks the archive into a target that does not exist or is an empty plain folder, opens it
// as a project and answers the session rooted at the target's canonical path. The target is
// untouched until the checked project is moved into place.
Result<ProjectSession, CodeMessageError> import_world_archive_into_new_folder(const std::filesystem::path& archive,
                                                                              const std::filesystem::path& target);

// The target of an import into a new folder: its parent, and whether it exists (as an empty
// plain folder).
struct ImportTarget {
  std::filesystem::path parent;
  std::filesystem::path target;
  bool existed = false;
};
Result<ImportTarget, CodeMessageError> prepare_import_target(const std::filesystem::path& target);

// An archive unpacked into "project" of a new ".vornakel-import-" staging folder beside the
// target and opened there; the staging folder goes with this value. A staging folder that a
// killed import left in that parent goes with the next import.
struct UnpackedImport {
  archive::PendingFolder staging;
  std::filesystem::path project;
  OpenedProject opened;
};
Result<UnpackedImport, CodeMessageError> unpack_archive_for_import(const std::filesystem::path& archive,
                                                                  const ImportTarget& target);

// Moves the project unpacked at `unpacked` inside `staging` (an import's or a clone's) to the
// prepared target in one rename and answers its canonical root: the target never shows a half
// project, and an empty target is swapped for the project in one step where the file system
// can, so that it is never missing. When the move fails the target is as it was; should the
// target's own content be left in `staging`, the staging folder is kept.
Result<std::filesystem::path, CodeMessageError> move_import_into_place(const std::filesystem::path& unpacked,
                                                                       archive::PendingFolder& staging,
                                                                       const ImportTarget& target);

}  // namespace vornakel::local_authoring
