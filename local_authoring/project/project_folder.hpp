#pragma once
// A project folder: ".vornakel/" (state, journal, lock), "assets/", "world.json" and
// "manifest.json". Opening loads it (or adopts a plain world package) and always commits;
// creating makes a new project in a new or empty folder. Every locked operation of the store
// takes the folder's exclusive, non-waiting lock.
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "local_authoring/project/damaged_drafts.hpp"
#include "local_authoring/project/project_file_stamps.hpp"
#include "local_authoring/project/project_state.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/file_lock.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

inline constexpr std::string_view kLockFile = ".vornakel/lock";
// The refusal of the project lock while another holder has it.
inline constexpr std::string_view kProjectLockBusyMessage = "別のウィンドウがこのプロジェクトを保存しています。再試行してください。";

// Holding it is holding the project lock; destroying or releasing it lets go.
using ProjectLock = support::FileLock;

// The stamp of ".vornakel/project.json" that tells whether another process committed.
struct ProjectFileStamp {
  std::uint64_t length = 0;
  std::timespec modified{};
  std::optional<std::timespec> created;
  friend bool operator==(const ProjectFileStamp& a, const ProjectFileStamp& b);
};

// The draft whose document is known to pass the whole document check: it passed in this process
// (whole, or edit by edit since), and the state files are still those the session wrote after
// it. Held in memory only; the next edit of that draft checks what the edit wrote.
struct CheckedDraft {
  std::string draft_id;
  // The files as the commit after the check left them; empty until that commit is done.
  std::optional<KnownProjectFiles> files;
};

// The asset ids the document of a draft names, as the session last worked them out; held with
// the files as the commit that wrote that document left them (empty until that commit is done).
// Memory only: the manifest of the next commit lists them without walking the document.
struct DraftAssetIds {
  std::string draft_id;
  std::optional<KnownProjectFiles> files;
  std::set<std::string> ids;
};

// The texts of the collection entries of a draft's document as this session's last commit wrote
// them, held with the files that commit left (empty from the moment a request brought them up to
// date with its own change until its commit is done). Memory only: the next commit copies the
// entries no request changed since and writes only the others again.
struct DraftTexts {
  std::string draft_id;
  std::optional<KnownProjectFiles> files;
  support::JsonEntryTexts texts;
  // The draft's edit history (whose entries change only by being undone or redone) and its
  // operation log (whose entries never change).
  support::JsonStableTexts history{{"id", "undone"}};
  support::JsonStableTexts operations;
  // A version saved from the draft in this request: its document is the draft's, written from the
  // same texts.
  std::optional<std::string> same_document_version;
};

// The texts of the saved versions as this session's last commit wrote them, held with the files
// that commit left (empty until it is done). A version never changes once saved, so the next
// commit copies the text of every version it still holds instead of writing the version again.
struct VersionTexts {
  std::optional<KnownProjectFiles> files;
  support::JsonStableTexts texts;
};

// The open project as the desktop shell and the MCP server hold it. A session holds no lock
// between requests; the local preview joins it with the preview itself.
struct ProjectSession {
  std::filesystem::path root;  // canonical, links resolved
  ProjectState state;
  // Empty: the library is ".vornakel/scene-library" under the root.
  std::optional<std::filesystem::path> scene_library_folder;
  // A library store whose catalog a folder change altered: written after the project commit
  // succeeded, dropped unwritten (releasing the library lock) when the request fails.
  std::optional<SceneLibraryStore> pending_scene_library_store;
  // The stamp of ".vornakel/project.json" when the preview was last known to match the files;
  // absent when no preview runs or after it was dropped, so that the next preview request reloads.
  std::optional<ProjectFileStamp> state_file_stamp;
  // The state files as the session last read or wrote them under the lock; empty when it does
  // not know them, so that the next reload reads everything. Code that changes `state` outside
  // the request cycle without committing it clears this.
  std::optional<KnownProjectFiles> known_files;
  // Dropped whenever the state may hold anything else than what was checked: the files changed,
  // a request failed, or a commit stored what another request changed.
  std::optional<CheckedDraft> checked_draft;
  // Dropped like `checked_draft`, and by an edit that changes what the document names.
  std::optional<DraftAssetIds> draft_asset_ids;
  // Dropped like `checked_draft`; a draft command brings it up to date with what it wrote.
  std::optional<DraftTexts> draft_texts;
  // Dropped like `checked_draft`; the request cycle's commits write the versions through it.
  std::optional<VersionTexts> version_texts{};
  // The running local preview, which lives only in this process and is never written to disk.
  std::optional<domain::BrowserHost> preview;
  // The drafts the open found damaged (memory only).
  DamagedDrafts damaged_drafts;
  // The asset file the last raw upload wrote (memory only): its completion knows the bytes'
  // hash without reading them all again while the file keeps the stamp it had then.
  std::optional<WrittenProjectFile> uploaded_file;
};

// Whether the draft is known to pass the whole document check (see CheckedDraft).
bool draft_known_checked(const ProjectSession& session, std::string_view draft_id);
// For a request that changes no draft's document: a draft checked before it stays checked, and
// the draft's entry texts stay current, once the request's commit stands.
void keep_checked_draft(ProjectSession& session);
// The entry texts alone (for a request that changes no draft's document but checked it whole).
void keep_draft_texts(ProjectSession& session);
// Whether the session holds the draft's entry texts as the files hold its document.
bool draft_texts_known(const ProjectSession& session, std::string_view draft_id);
// Drops the checked draft, the draft's asset ids, its entry texts and the version texts unless the session knows
// the files to be those written after them (after a reload that read anything else, or knows
// nothing).
void forget_checked_draft_unless_files_known(ProjectSession& session);
// Drops all four whatever the files are (a failed request).
void forget_draft_memory(ProjectSession& session);
// Whether the session holds the asset ids of the draft's document as the files hold it.
bool draft_asset_ids_known(const ProjectSession& session, std::string_view draft_id);

struct OpenedProject {
  std::filesystem::path root;
  ProjectState state;
  std::optional<KnownProjectFiles> known_files;  // taken under the lock after the commit
  DamagedDrafts damaged_drafts;  // they do not stop the open
  // The versions' texts as the opening's commit wrote them (for the session's next commit).
  support::JsonStableTexts version_texts{};
};

// The exclusive lock of ".vornakel/lock", never waiting: `conflict` when another holder has it.
// The descriptor is close-on-exec, so child programs never keep the project locked.
Result<ProjectLock, CodeMessageError> lock_project_folder(const std::filesystem::path& root);

Result<OpenedProject, CodeMessageError> open_project_folder(const std::filesystem::path& folder,
                                                            const support::Clock& clock = support::SystemClock::instance());
Result<OpenedProject, CodeMessageError> create_project_folder(const std::filesystem::path& folder, std::string_view name,
                                                              const support::Clock& clock = support::SystemClock::instance());
// What a creation that stopped before its first commit was decided leaves: ".vornakel" holding
// at most the lock and temporary files, an empty "assets", temporary files in the root, and
// nothing else. Opening such a folder removes its temporary files under the lock and is refused
// with a clear message; creating a project in it clears the remains under the lock and starts
// again.
bool is_unfinished_project_creation(const std::filesystem::path& folder);
// An empty plain folder holds no one's work (a creation stopped right after making it leaves
// one); it and the remains above are where a new project may be made.
bool folder_takes_new_project(const std::filesystem::path& folder);

// The layout, the first world file value and the first commit (generation 1) of a new project;
// the remains of an unfinished creation are taken over.
Result<OpenedProject, CodeMessageError> write_initial_project_files(const std::filesystem::path& folder,
                                                                    std::string_view name,
                                                                    const support::Clock& clock = support::SystemClock::instance());

Result<ProjectSession, CodeMessageError> open_project_session(const std::filesystem::path& folder,
                                                              const support::Clock& clock = support::SystemClock::instance());
Result<ProjectSession, CodeMessageError> create_project_session(const std::filesystem::path& folder, std::string_view name,
                                                                const support::Clock& clock = support::SystemClock::instance());

// The stamp of ".vornakel/project.json", which must be a regular file.
Result<ProjectFileStamp, CodeMessageError> require_project_index_file(const std::filesystem::path& root);

// Active draft consistent with the drafts, format 1, every ready asset's file path sound. The
// drafts' documents are not looked at: a damaged one is the draft's problem, not the project's.
Result<void, CodeMessageError> validate_loaded_project_state(const std::filesystem::path& root, const ProjectState& state);

CodeMessageError project_not_registered_error();

// The folder's canonical absolute path (`io_error` when it cannot be had).
Result<std::filesystem::path, CodeMessageError> canonical_folder_path(const std::filesystem::path& folder);

}  // namespace vornakel::local_authoring
