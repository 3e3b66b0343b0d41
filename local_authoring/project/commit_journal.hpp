#pragma once
// Commits the live state into ".vornakel/project.json", "world.json" and "manifest.json" so that
// the three always agree: all three are staged and flushed, then the journal
// ".vornakel/transaction.json" (the staged state file under a second name, or a copy of it where
// links cannot be made) is put in place and made durable, then the three are renamed into place and the journal is deleted. A journal found
// later is a decided commit that the next load completes.
//
// Every operation here expects the caller to hold the project lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "local_authoring/core/project_state.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "local_authoring/project/draft_memory.hpp"
#include "local_authoring/project/state_files_watch.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

inline constexpr std::string_view kProjectStateFile = ".vornakel/project.json";
inline constexpr std::string_view kJournalFile = ".vornakel/transaction.json";

struct StagedProjectFiles {
  StagedFile project_state;
  StagedFile world;
  StagedFile manifest;
};

// A commit made for a session that looked at the files under the same lock (see
// StateFilesWatch). It never replaces a world file or manifest that another program saved
// after that look: before the commit is decided it refuses with `conflict`; once decided, it
// puts such a save back in place of its own file, and the next reload takes it in. It watches
// the files it writes from before their renames, and says what it placed.
struct WatchedCommit {
  std::optional<KnownProjectFiles> looked_at;  // empty: nothing is known of the files replaced
  StateFilesWatch* watch = nullptr;            // the session's, where it has one
  PlacedStateFiles placed;                     // set by a commit that succeeded
  bool committed = false;                      // set by a commit that succeeded
  // The watch of each file the commit writes, from before its rename (set by the commit).
  std::array<std::optional<support::FolderWatch::FileId>, 3> written_watched{};
};

// `document_asset_ids`, when given, are the asset ids the document in use names (known to the
// caller), so the manifest is written without walking the document.
Result<StagedProjectFiles, CodeMessageError> stage_project_files(const std::filesystem::path& root,
                                                                 const ProjectState& state,
                                                                 const std::set<std::string>* document_asset_ids = nullptr);

// Renames the three staged files into place in order, flushes each folder renamed into once,
// then deletes the journal. The journal is kept when any step failed, so the next load completes
// the commit. With `watched`, the world file and the manifest replace only the files looked at
// (see WatchedCommit).
Result<void, CodeMessageError> persist_staged_project_files(StagedProjectFiles& staged,
                                                            const std::filesystem::path& journal_path,
                                                            WatchedCommit* watched = nullptr);

// Raises the generation, stamps the world's `updated_at` and writes the state. An error means
// nothing changed on disk. Once the journal is durable the commit has happened: it reports
// success even if a later rename fails, and the next load finishes those renames. The raised
// generation stays in `state` either way; a caller that must undo puts back its own copy.
// `document_asset_ids` as for stage_project_files.
// `entry_texts`: documents of the state written through kept texts of their entries (see
// support::JsonEntryTexts), which the commit brings up to date.
// `worked_out_asset_ids`, when given and `document_asset_ids` is not: receives the asset ids the
// document in use names, as the commit worked them out for the manifest.
// `watched`: see WatchedCommit; its refusal, like every error, means nothing changed on disk.
Result<void, CodeMessageError> commit_project_transaction(const std::filesystem::path& root, ProjectState& state,
                                                          const support::Clock& clock = support::SystemClock::instance(),
                                                          const std::set<std::string>* document_asset_ids = nullptr,
                                                          std::span<const support::JsonEntryTextsUse> entry_texts = {},
                                                          std::set<std::string>* worked_out_asset_ids = nullptr,
                                                          WatchedCommit* watched = nullptr);

// The same commit where the world file and the manifest are known to hold the state's rendering
// byte for byte already and the commit leaves their members alone (an open that found them so):
// only the state file changes, and its rename alone replaces it whole, so no journal is needed.
// An error means the state file was not replaced.
// `rename`: `flushed` makes the rename durable before returning; `with_next_flush` leaves that
// to the next flush of the folder, for a commit whose loss to a power cut is harmless: the state
// file it replaced is of the same project and agrees with the other two files.
// `watched`: the state file is watched from before its rename and placed as the commit's;
// the other two are placed as looked at where nothing touched them since.
enum class StateFileRename { flushed, with_next_flush };
Result<void, CodeMessageError> commit_project_state_file(const std::filesystem::path& root, ProjectState& state,
                                                         const support::Clock& clock,
                                                         std::span<const support::JsonEntryTextsUse> entry_texts = {},
                                                         StateFileRename rename = StateFileRename::flushed,
                                                         WatchedCommit* watched = nullptr);

// The steps of `commit_project_state_file`, for a caller that learns only while the new state
// file is written whether the commit changes that file alone (an open, which looks at the world
// file and the manifest meanwhile). The stamp comes first; `unstamp_project_commit` takes it back
// when the commit is made another way.
struct ProjectCommitStamp {
  std::uint64_t generation = 0;
  std::optional<Json> updated_at;  // the world's, as it was before
};
// Stamps as every commit does; the state's world must be an object.
ProjectCommitStamp stamp_project_commit(ProjectState& state, const support::Clock& clock);
void unstamp_project_commit(ProjectState& state, const ProjectCommitStamp& before);
// Writes and flushes the stamped state's file under a temporary name, through `entry_texts` as
// a commit does (the texts they lack are filled as written); it only reads `state`.
Result<StagedFile, CodeMessageError> stage_project_state_file(const std::filesystem::path& root,
                                                              const ProjectState& state,
                                                              std::span<const support::JsonEntryTextsUse> entry_texts = {});
// Renames it into place as `commit_project_state_file` does.
Result<void, CodeMessageError> place_project_state_file(StagedFile& staged, StateFileRename rename,
                                                        WatchedCommit* watched = nullptr);

// Completes the commit held by the journal and returns its state.
Result<ProjectState, CodeMessageError> load_project_state_with_recovery(const std::filesystem::path& root);

// Replaces the live state by the one on disk (completing a journal first) and takes in outside
// edits of the world files. Refuses, writing nothing, when the world on disk is another world.
// Commits by itself only when an outside edit gave a project without drafts its first draft.
// `active_draft_texts`, when given, is set to the texts of the active draft as read
// (DraftMemory::texts_of_draft, made beside the looks at the world files) where the reload left
// that draft as read, else to nullopt. `watched`, when given, guards the commit the reload makes
// by itself (see WatchedCommit).
Result<void, CodeMessageError> reload_project_state(
    const std::filesystem::path& root, ProjectState& live, const support::Clock& clock = support::SystemClock::instance(),
    std::optional<DraftMemory::WrittenDraftTexts>* active_draft_texts = nullptr, WatchedCommit* watched = nullptr);

// Reads ".vornakel/project.json" as a state (no recovery, no checks).
Result<ProjectState, CodeMessageError> read_project_state_file(const std::filesystem::path& root,
                                                               std::string_view relative = kProjectStateFile);

}  // namespace vornakel::local_authoring
