#pragma once
// Edits a user made to world.json or manifest.json with another program, taken into the
// loaded state (in memory only; the next commit writes them).
#include <filesystem>

#include "local_authoring/core/project_state.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Drops the world record's `default_version_id`.
void remove_world_default_version_id(ProjectState& state);

// Whether world.json holds the state's rendering byte for byte (false when it is missing). It
// reads nothing of the state but what the file holds, so it may run beside other readers; it
// keeps none of the text it renders.
Result<bool, CodeMessageError> world_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state);

// Whether ".vornakel/project.json" holds the state as the store writes it, byte for byte
// (compared as the state is written out, nothing parsed; false when it can't be read).
bool state_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state);

// A missing world.json changes nothing. A file that differs from the state's rendering must
// pass the world file checks; its name and settings are taken, and its document replaces the
// active draft's (or, without drafts, becomes a new draft when the mirrored version differs).
// `holds_rendering`, when given, is set to whether the file holds the state's rendering byte
// for byte (so a commit that leaves the world file's members alone need not write it).
Result<void, CodeMessageError> reconcile_world_file(const std::filesystem::path& root, ProjectState& state,
                                                    const support::Clock& clock = support::SystemClock::instance(),
                                                    support::RandomSource& random = support::OsRandomSource::instance(),
                                                    bool* holds_rendering = nullptr);

// The same for a world.json known not to hold the state's rendering (world_file_holds_rendering
// said so): the file is not written again to be compared.
Result<void, CodeMessageError> take_in_world_file(const std::filesystem::path& root, ProjectState& state,
                                                  const support::Clock& clock = support::SystemClock::instance(),
                                                  support::RandomSource& random = support::OsRandomSource::instance());

// manifest.json must exist. Changed entries (at most 2,000, unique ids) replace their asset
// records; an included file is checked and summarised again. Unlisted assets stay.
// `holds_rendering` as for reconcile_world_file.
Result<void, CodeMessageError> reconcile_manifest_file(const std::filesystem::path& root, ProjectState& state,
                                                       bool* holds_rendering = nullptr);
// Whether manifest.json holds the state's rendering byte for byte, where reconcile_manifest_file
// would change nothing; it changes nothing itself, and fails as the other does when the file
// can't be read. `document_ids`, when given, is set to the asset ids the document in use names
// (as manifest_file_value_noting_ids hands them back).
Result<bool, CodeMessageError> manifest_file_holds_rendering(const std::filesystem::path& root, const ProjectState& state,
                                                             std::set<std::string>* document_ids = nullptr);

}  // namespace vornakel::local_authoring
