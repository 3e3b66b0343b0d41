#pragma once
// A project folder: ".vornakel/" (state, journal, lock), "assets/", "world.json" and
// "manifest.json". Opening loads it (or adopts a plain world package) and always commits;
// creating makes a new project in a new or empty folder. Every locked operation of the store
// takes the folder's exclusive lock, waiting a moment for another holder.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "domain/editing/saved_document.hpp"
#include "domain/browser_host/host_records.hpp"
#include "local_authoring/assets/asset_upload.hpp"
#include "local_authoring/project/damaged_drafts.hpp"
#include "local_authoring/project/draft_memory.hpp"
#include "local_authoring/project/open_scene_library.hpp"
#include "local_authoring/project/project_file_stamps.hpp"
#include "local_authoring/project/state_files_watch.hpp"
#include "local_authoring/core/project_state.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/file_lock.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"
#include "validation/edited_document_rules.hpp"

namespace vornakel::local_authoring {

inline constexpr std::string_view kLockFile = ".vornakel/lock";
// The refusal of the project lock while another holder has it.
inline constexpr std::string_view kProjectLockBusyMessage = "別のウィンドウがこのプロジェクトを保存しています。再試行してください。";
// How long taking the project lock waits for another holder (the window and AI applications
// work on one project together, each request holding the lock for a moment) before it answers
// `conflict`. A request's commit flushes several files and folders, which on a busy or slow disk
// takes more than a second; a lock held longer than this is not a request's.
inline constexpr std::chrono::milliseconds kProjectLockPatience{5000};

// Holding it is holding the project lock; destroying or releasing it lets go.
using ProjectLock = support::FileLock;

// The stamp of ".vornakel/project.json" that tells whether another process committed.
struct ProjectFileStamp {
  std::uint64_t length = 0;
  std::timespec modified{};
  std::optional<std::timespec> created;
  friend bool operator==(const ProjectFileStamp& a, const ProjectFileStamp& b);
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
  // What the session remembers of its drafts beyond the state (memory only), between requests.
  DraftMemory draft_memory;
  // What the request under way knows of its drafts: handed over from the memory by the request
  // cycle once the state is reloaded, read and brought up to date by the request's handler, and
  // taken back by the cycle when the request ends. Empty between requests.
  DraftFacts draft_facts;
  // The running local preview, which lives only in this process and is never written to disk.
  std::optional<domain::BrowserHost> preview;
  // The asset file the last raw upload wrote (memory only): its completion knows the bytes'
  // hash and the outcome of their check without reading them again while the file keeps the
  // stamp it had then.
  std::optional<UploadedAssetFile> uploaded_file;
  // ".vornakel/lock" kept open between requests (see `lock_project_session`); empty until the
  // first lock and whenever the name stopped naming the kept file.
  std::shared_ptr<support::KeptLockFile> lock_file;
  // The folders and the state files as watched since the session last looked at them or
  // committed them (see session_reload.hpp).
  StateFilesWatch files_watch;
};

// The gate of documents/project_refs.hpp, held against the session's project.
Result<void, CodeMessageError> check_document_project_refs(const ProjectSession& session, const Json& value);
// The same gate for the document of a draft the session knows from its last commit: through
// what it holds of it (the asset ids the document names, the texts of its collections) where it
// holds both, else by walking the document.
Result<void, CodeMessageError> check_known_draft_project_refs(const ProjectSession& session, std::string_view draft_id,
                                                              const Json& document);
// A world document the store is about to keep: readable, and referring only to what the
// project can provide.
Result<void, CodeMessageError> check_incoming_document(const ProjectSession& session, const Json& document);
// The same for a document that differs as `changes` say from the draft's `before`, known to read
// and pass the rules, saved over it once `DraftFacts::save_document` noted the save: what is
// known of the saved document (the texts of the entries the save left alike, the asset ids it
// names) spares walking it where both are held. `passed_set_ids`, where given, are the avatar set
// ids `before` chooses, known to pass the project reference gate read as it is against the
// session's tables (DraftFacts::passed_references): only the rewritten entries are then asked
// what the gate asks entry by entry. On success, the avatar set ids the saved document chooses
// where it was found to pass the gate so.
Result<std::optional<std::set<std::string>>, CodeMessageError> check_saved_document(
    const ProjectSession& session, std::string_view draft_id, const Json& before, const Json& document,
    const domain::SavedDocumentChanges& changes, const std::set<std::string>* passed_set_ids);

struct OpenedProject {
  std::filesystem::path root;
  ProjectState state;
  std::optional<KnownProjectFiles> known_files;  // what the commit placed, as it placed it
  DamagedDrafts damaged_drafts;  // they do not stop the open
  StateFilesWatch files_watch;   // watching since the locked load looked at the files
  // The texts the active draft's document, history and operation log were written as in the
  // state file the open placed (the open's commit writes the drafts as they were read), where
  // that file alone was written.
  std::optional<DraftMemory::WrittenDraftTexts> active_draft_texts;
  // The asset ids the active draft's document names (as the manifest counts them), where the
  // open found them in rendering the manifest.
  std::optional<std::set<std::string>> active_draft_asset_ids;
};

// The exclusive lock of ".vornakel/lock", waiting at most kProjectLockPatience for another
// holder to let go: `conflict` when it holds the lock longer. The descriptor is close-on-exec,
// so child programs never keep the project locked.
Result<ProjectLock, CodeMessageError> lock_project_folder(const std::filesystem::path& root);
// The same lock for a request on an open session. The lock file stays open in the session, so
// taking the lock is one flock on it and one look that ".vornakel/lock" still names it; the
// first time, and whenever the name names another file or none, the file is opened again
// through the checks of `lock_project_folder`. It conflicts with every other holder, another
// request on the same session included, and waits for them as `lock_project_folder` does.
Result<ProjectLock, CodeMessageError> lock_project_session(ProjectSession& session);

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
