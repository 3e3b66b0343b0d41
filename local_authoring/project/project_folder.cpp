#include "local_authoring/project/project_folder.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/world/starter_world.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/staging_sweep.hpp"
#include "local_authoring/assets/abandoned_uploads.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/documents/external_edits.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/removed_asset_files.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/beside_thread.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

CodeMessageError last_io_error() { return api_error_from_io(support::OsError::from_errno(errno)); }
CodeMessageError bad_project() { return invalid_request_error("ローカルプロジェクトの形式が不正です。"); }

bool exists_following_links(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<void, CodeMessageError> make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return std::unexpected(last_io_error());
  return {};
}

// A world package: world.json and manifest.json without a state file.
Result<ProjectState, CodeMessageError> state_from_world_package(const fs::path& root, const support::Clock& clock) {
  const Json world = TRY(read_project_json_file(root, "world.json"));
  const Json manifest = TRY(read_project_json_file(root, "manifest.json"));
  TRY(check_manifest_header(manifest));
  const Json* assets = support::json_member(manifest, "assets");
  return project_state_from_world_files(world, assets != nullptr ? *assets : Json(nullptr), clock);
}

enum class StateSource { journal, state_file, world_package };

Result<StateSource, CodeMessageError> state_source(const fs::path& root) {
  if (exists_following_links(TRY(resolve_project_path(root, kJournalFile)))) return StateSource::journal;
  if (exists_following_links(TRY(resolve_project_path(root, kProjectStateFile)))) return StateSource::state_file;
  return StateSource::world_package;
}

Result<ProjectState, CodeMessageError> read_state_from(const fs::path& root, StateSource source,
                                                       const support::Clock& clock) {
  switch (source) {
    case StateSource::journal: return read_project_state_file(root, kJournalFile);
    case StateSource::state_file: return read_project_state_file(root, kProjectStateFile);
    case StateSource::world_package: return state_from_world_package(root, clock);
  }
  return std::unexpected(bad_project());
}

Result<void, CodeMessageError> ensure_plain_subfolder(const fs::path& root, std::string_view name) {
  const fs::path path = TRY(resolve_project_path(root, name));
  auto kind = support::file_kind_no_follow(path);
  if (!kind || *kind == support::FileKind::missing) TRY(make_folder(path));
  return require_plain_folder(path);
}

bool folder_is_empty(DIR* dir, bool& failed) {
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return false;
  }
  failed = errno != 0;
  return true;
}

// The names in a folder, or none when it can't be listed whole.
std::optional<std::vector<std::string>> folder_names(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  return names;
}

bool is_plain_folder(const fs::path& path) {
  auto kind = support::file_kind_no_follow(path);
  return kind && *kind == support::FileKind::directory;
}

// Deletes the store's own temporary files (regular files named as `create_temp_file` names them)
// in the root and in ".vornakel". Only a holder of the project lock calls it: every staged write
// of the store happens under that lock, so any such file it finds was left by a stopped process.
void remove_stale_temp_files(const fs::path& root) {
  for (const fs::path& folder : {root, root / ".vornakel"}) {
    bool removed = false;
    for (const std::string& name : folder_names(folder).value_or(std::vector<std::string>{})) {
      if (!support::is_temp_file_name(name)) continue;
      auto kind = support::file_kind_no_follow(folder / name);
      if (kind && *kind == support::FileKind::regular) removed |= support::remove_file(folder / name).has_value();
    }
    if (removed) (void)support::fsync_directory(folder);
  }
}

std::timespec to_timespec(const struct statx_timestamp& t) {
  return std::timespec{static_cast<std::time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

bool world_file_missing(const fs::path& root) {
  auto kind = support::file_kind_no_follow(root / "world.json");
  return kind && *kind == support::FileKind::missing;
}

CodeMessageError unfinished_creation_error() {
  return invalid_request_error("このフォルダのプロジェクト作成は完了していません。同じフォルダにもう一度作成してください。");
}

}  // namespace

bool is_unfinished_project_creation(const fs::path& folder) {
  // Creation makes ".vornakel", its lock and "assets", then stages the three files; until the
  // commit's journal is in place nothing else of a project exists.
  const auto root_names = folder_names(folder);
  if (!root_names || !is_plain_folder(folder / ".vornakel")) return false;
  for (const std::string& name : *root_names) {
    if (name == ".vornakel" || support::is_temp_file_name(name)) continue;
    if (name != "assets" || !is_plain_folder(folder / name)) return false;
    const auto assets = folder_names(folder / name);
    if (!assets || !assets->empty()) return false;
  }
  const auto store_names = folder_names(folder / ".vornakel");
  if (!store_names) return false;
  for (const std::string& name : *store_names)
    if (name != "lock" && !support::is_temp_file_name(name)) return false;
  return true;
}

bool folder_takes_new_project(const fs::path& folder) {
  if (!is_plain_folder(folder)) return false;
  const auto names = folder_names(folder);
  return (names && names->empty()) || is_unfinished_project_creation(folder);
}

bool operator==(const ProjectFileStamp& a, const ProjectFileStamp& b) {
  const auto same = [](const std::timespec& x, const std::timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  if (a.length != b.length || !same(a.modified, b.modified) || a.created.has_value() != b.created.has_value())
    return false;
  return !a.created || same(*a.created, *b.created);
}

Result<fs::path, CodeMessageError> canonical_folder_path(const fs::path& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(last_io_error());
  return fs::path(resolved.get());
}

namespace {

CodeMessageError project_lock_error(const support::LockError& error) {
  if (error.would_block) return new_code_message_error("conflict", kProjectLockBusyMessage);
  return api_error_from_io(error.os);
}

}  // namespace

Result<ProjectLock, CodeMessageError> lock_project_folder(const fs::path& root) {
  const fs::path path = TRY(resolve_project_path(root, kLockFile));
  auto lock = ProjectLock::lock_within(path, support::LockMode::exclusive, kProjectLockPatience);
  if (!lock) return std::unexpected(project_lock_error(lock.error()));
  return std::move(*lock);
}

Result<ProjectLock, CodeMessageError> lock_project_session(ProjectSession& session) {
  if (session.lock_file != nullptr) {
    auto lock = ProjectLock::try_lock(session.lock_file, support::LockMode::exclusive);
    // Another holder: wait for it through an open of its own, which queues for the lock.
    if (!lock && lock.error().would_block) return lock_project_folder(session.root);
    // Every other holder opens the lock file by its name, so holding the file the name gives
    // is holding the project lock.
    if (lock && session.lock_file->named_by(session.root / kLockFile)) return std::move(*lock);
    if (lock) lock->release();
    session.lock_file.reset();
  }
  const fs::path path = TRY(resolve_project_path(session.root, kLockFile));
  auto file = support::KeptLockFile::open(path);
  if (!file) return std::unexpected(api_error_from_io(file.error()));
  session.lock_file = std::move(*file);
  auto lock = ProjectLock::try_lock(session.lock_file, support::LockMode::exclusive);
  if (!lock && lock.error().would_block) return lock_project_folder(session.root);
  if (!lock) return std::unexpected(project_lock_error(lock.error()));
  return std::move(*lock);
}

Result<void, CodeMessageError> validate_loaded_project_state(const fs::path& root, const ProjectState& state) {
  if (state.drafts.empty() ? !state.active_draft_id.empty() : !state.drafts.contains(state.active_draft_id))
    return std::unexpected(bad_project());
  if (state.format_version != 1) return std::unexpected(bad_project());
  for (const auto& [id, asset] : state.assets.items()) {
    const std::string* status = support::json_string_member(asset, "status");
    if (status != nullptr && *status == "ready") TRY(resolve_asset_file_path(root, asset));
  }
  return {};
}

Result<OpenedProject, CodeMessageError> open_project_folder(const fs::path& folder, const support::Clock& clock) {
  // Checks only: nothing is written and no lock is taken.
  TRY(require_plain_folder(folder));
  const fs::path root = TRY(canonical_folder_path(folder));
  // The state file's stamp before the check reads it: when the locked load finds the same file
  // (and no journal), the state checked here is the one it would read again.
  std::optional<FileStamp> checked_stamp;
  std::optional<ProjectState> checked;
  {
    const StateSource source = TRY(state_source(root));
    if (source == StateSource::state_file) checked_stamp = stamp_file(TRY(resolve_project_path(root, kProjectStateFile)));
    if (source == StateSource::world_package && world_file_missing(root)) {
      // Nothing of a project is there to open. The remains of a stopped creation lose their
      // temporary files, under the lock, and wait for the creation to be made again; any other
      // folder (an empty one, say) is not touched.
      if (!is_unfinished_project_creation(root)) return std::unexpected(bad_project());
      const ProjectLock lock = TRY(lock_project_folder(root));
      if (is_unfinished_project_creation(root)) remove_stale_temp_files(root);
      return std::unexpected(unfinished_creation_error());
    }
    ProjectState state = TRY(read_state_from(root, source, clock));
    TRY(validate_loaded_project_state(root, state));
    if (checked_stamp) checked = std::move(state);
  }

  // Layout.
  TRY(ensure_plain_subfolder(root, ".vornakel"));
  TRY(ensure_plain_subfolder(root, "assets"));

  // Locked load; the lock goes when `lock` does. The files are looked at before anything is
  // read, so that the open's commit never writes over a world file or manifest that another
  // program saves meanwhile (the look's generation is of no use to the commit).
  ProjectLock lock = TRY(lock_project_folder(root));
  StateFilesWatch files_watch;
  (void)files_watch.watch_from_here(root);
  WatchedCommit watched{files_watch.look_at_files(root, 0), &files_watch, {}};
  const StateSource source = TRY(state_source(root));
  // (A stamp taken within the tick of the file's last change proves nothing alone: the file
  // must then hold what the state checked writes it as.)
  const bool unchanged = source == StateSource::state_file && checked && checked_stamp &&
                         stamp_file(TRY(resolve_project_path(root, kProjectStateFile))) == checked_stamp &&
                         (stamp_is_settled(*checked_stamp) || state_file_holds_rendering(root, *checked));
  ProjectState state = unchanged                         ? std::move(*checked)
                       : source == StateSource::journal ? TRY(load_project_state_with_recovery(root))
                                                        : TRY(read_state_from(root, source, clock));
  checked.reset();
  remove_world_default_version_id(state);
  TRY(validate_loaded_project_state(root, state));
  // Records of uploads that a killed process left go with this commit, their files after it.
  const Json abandoned_uploads = drop_abandoned_uploads(root, state.assets);
  // The drafts' documents are checked while the rest of the open runs beside the check: the look
  // at the world file, the manifest's reconciliation (which changes only the assets) and the
  // commit (only the generation and the world record) read the drafts as the check does. Only
  // taking in an outside edit of the world file changes a draft, so it waits for the check.
  // (Leaving the function on any path waits for the check.)
  std::future<DamagedDrafts> damaged_check = support::beside_this_thread([&drafts = std::as_const(state.drafts)] {
    return find_damaged_drafts(drafts);
  });
  // The open's commit changes only the generation and the world record's `updated_at`, which
  // the world file and the manifest do not hold: where both already hold the state's rendering,
  // the state file is the one file that changes. Where it replaces a state file (not a world
  // package's first), a power cut that undid the rename would bring back that file, whole and of
  // this very project; so the rename waits for the next commit's flush of the folder.
  // For a state file read as it was, that commit is the likely one: it is stamped and its file
  // written and flushed beside the looks at the two files, which read the state as the writing
  // does. When either file asks for more, the stamp is taken back and the open goes on as
  // without it (the written file is dropped unused).
  // The writing keeps the texts of the active draft it writes, which the session's first commit
  // (or the first save of a version) copies rather than writing the whole document again.
  // (Declared before the writing's future, which waits for it on any way out.)
  std::optional<DraftMemory::WrittenDraftTexts> active_draft_texts;
  std::optional<ProjectCommitStamp> stamp;
  std::future<Result<StagedFile, CodeMessageError>> staged_state;
  if (source == StateSource::state_file && state.world.is_object()) {
    stamp = stamp_project_commit(state, clock);
    std::vector<support::JsonEntryTextsUse> uses;
    const Json& active = support::member_or_null(state.drafts, state.active_draft_id);
    if (const Json* document = support::json_member(active, "document"); document != nullptr && document->is_object()) {
      active_draft_texts.emplace();
      active_draft_texts->draft_id = state.active_draft_id;
      uses.push_back({document, &active_draft_texts->texts});
      if (const Json* history = support::json_member(active, "history"))
        uses.push_back({history, nullptr, &active_draft_texts->history});
      if (const Json* operations = support::json_member(active, "operations"))
        uses.push_back({operations, nullptr, &active_draft_texts->operations});
    }
    staged_state = support::beside_this_thread([&root, &state = std::as_const(state), uses = std::move(uses)] {
      return stage_project_state_file(root, state, uses);
    });
  }
  const auto take_back_stamp = [&] {
    if (!stamp) return;
    // Waits for the writing to end (a writing left for want of a thread is not made at all).
    if (staged_state.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) (void)staged_state.get();
    unstamp_project_commit(state, *stamp);
    stamp.reset();
    // The file it wrote goes unused, and its texts with it.
    active_draft_texts.reset();
  };
  // The look at the world file renders the active draft's document and compares it as it goes,
  // keeping none of its text: the session holds the draft's collections once, as the state file
  // holds them, and its first commit writes world.json's document from those moved to that
  // file's depth.
  bool world_file_current = TRY(world_file_holds_rendering(root, state));
  bool state_file_alone = false;
  std::set<std::string> document_asset_ids;
  if (stamp && world_file_current)
    state_file_alone = TRY(manifest_file_holds_rendering(root, state, &document_asset_ids));
  std::optional<std::set<std::string>> active_draft_asset_ids;
  if (state_file_alone) {
    if (state.drafts.contains(state.active_draft_id)) active_draft_asset_ids = std::move(document_asset_ids);
    StagedFile staged = TRY(staged_state.get());
    TRY(place_project_state_file(staged, StateFileRename::with_next_flush, &watched));
  } else {
    take_back_stamp();
    if (!world_file_current) {
      DamagedDrafts found = damaged_check.get();
      TRY(reconcile_world_file(root, state, clock, support::OsRandomSource::instance(), &world_file_current));
      // A document the edit put in place has passed the whole check.
      std::erase_if(found, [&](const auto& entry) {
        const Json* draft = support::json_member(state.drafts, entry.first);
        return draft == nullptr || !support::json_equal(support::member_or_null(*draft, "document"), entry.second.document);
      });
      damaged_check = std::async(std::launch::deferred, [found = std::move(found)]() mutable { return std::move(found); });
    }
    bool manifest_current = false;
    TRY(reconcile_manifest_file(root, state, &manifest_current));
    if (world_file_current && manifest_current)
      TRY(commit_project_state_file(root, state, clock, {},
                                    source == StateSource::world_package ? StateFileRename::flushed
                                                                         : StateFileRename::with_next_flush,
                                    &watched));
    else
      TRY(commit_project_transaction(root, state, clock, nullptr, {}, nullptr, &watched));
  }
  DamagedDrafts damaged = damaged_check.get();
  remove_stale_temp_files(root);
  remove_asset_files_no_longer_named(root, abandoned_uploads, state.assets);
  remove_abandoned_upload_files(root, state.assets);
  // A pull unpacks before it takes the lock: only what no running pull holds goes.
  remove_abandoned_staging(root, kPullFolderPrefix);
  auto known = files_watch.know_placed(root, state.generation, watched.placed);
  return OpenedProject{root,     std::move(state), std::move(known), std::move(damaged), std::move(files_watch),
                       std::move(active_draft_texts), std::move(active_draft_asset_ids)};
}

Result<OpenedProject, CodeMessageError> write_initial_project_files(const fs::path& folder, std::string_view name,
                                                                    const support::Clock& clock) {
  const fs::path root = TRY(canonical_folder_path(folder));
  // The lock is taken as soon as its folder exists, so that a second creation in the same
  // folder finds it held rather than taking the remains for an unfinished creation.
  const bool resumed = is_unfinished_project_creation(root);
  if (!resumed) TRY(make_folder(root / ".vornakel"));
  ProjectLock lock = TRY(lock_project_folder(root));
  if (resumed) {
    if (!is_unfinished_project_creation(root))
      return std::unexpected(new_code_message_error("directory_not_empty", "新しいフォルダか空のフォルダを指定してください。"));
    remove_stale_temp_files(root);
  }
  if (!resumed || !is_plain_folder(root / "assets")) TRY(make_folder(root / "assets"));
  const Json world = {
      {"kind", "world"},
      {"schema_version", "1.0.0"},
      {"name", support::trim_unicode_white_space(name)},
      {"settings", {{"dice_system", "DiceBot"}}},
      {"document", domain::build_starter_world_document()},
  };
  ProjectState state = TRY(project_state_from_world_files(world, Json::array(), clock));
  StateFilesWatch files_watch;
  (void)files_watch.watch_from_here(root);
  WatchedCommit watched{std::nullopt, &files_watch, {}};
  TRY(commit_project_transaction(root, state, clock, nullptr, {}, nullptr, &watched));
  auto known = files_watch.know_placed(root, state.generation, watched.placed);
  return OpenedProject{root, std::move(state), std::move(known), {}, std::move(files_watch), std::nullopt, std::nullopt};
}

Result<OpenedProject, CodeMessageError> create_project_folder(const fs::path& folder, std::string_view name,
                                                              const support::Clock& clock) {
  const std::string checked = TRY(require_text_field(Json{{"name", name}}, "name", 120));
  bool created_here = false;
  if (auto kind = support::file_kind_no_follow(folder); !kind || *kind == support::FileKind::missing) {
    TRY(make_folder(folder));
    created_here = true;
  }
  TRY(require_plain_folder(folder));
  {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::unexpected(last_io_error());
    bool failed = false;
    const bool empty = folder_is_empty(dir, failed);
    ::closedir(dir);
    // The remains of a creation that stopped half-way are taken over and made anew.
    if ((!empty || failed) && !is_unfinished_project_creation(folder))
      return std::unexpected(new_code_message_error("directory_not_empty", "新しいフォルダか空のフォルダを指定してください。"));
  }
  auto written = write_initial_project_files(folder, checked, clock);
  if (!written && written.error().code != "conflict" && written.error().code != "directory_not_empty") {
    // Best effort: what this attempt made goes again; nothing else is touched. (A held lock or
    // a folder that filled meanwhile is another creation's, not this one's.)
    ::unlink((folder / ".vornakel" / "lock").c_str());
    ::rmdir((folder / ".vornakel").c_str());
    ::rmdir((folder / "assets").c_str());
    if (created_here) ::rmdir(folder.c_str());
  }
  return written;
}

Result<ProjectSession, CodeMessageError> open_project_session(const fs::path& folder, const support::Clock& clock) {
  OpenedProject opened = TRY(open_project_folder(folder, clock));
  ProjectSession session;
  session.root = std::move(opened.root);
  session.state = std::move(opened.state);
  session.known_files = std::move(opened.known_files);
  session.files_watch = std::move(opened.files_watch);
  // Opening has put every draft's document through the whole check, under the lock that also
  // took the stamps.
  session.draft_memory = DraftMemory::after_open(session.state.active_draft_id, session.known_files,
                                                 std::move(opened.damaged_drafts));
  if (opened.active_draft_texts)
    session.draft_memory.hold_read_texts(std::move(*opened.active_draft_texts), session.known_files);
  if (opened.active_draft_asset_ids)
    session.draft_memory.hold_asset_ids(session.state.active_draft_id, std::move(*opened.active_draft_asset_ids),
                                        session.known_files);
  return session;
}

Result<ProjectSession, CodeMessageError> create_project_session(const fs::path& folder, std::string_view name,
                                                                const support::Clock& clock) {
  OpenedProject created = TRY(create_project_folder(folder, name, clock));
  ProjectSession session;
  session.root = std::move(created.root);
  session.state = std::move(created.state);
  session.known_files = std::move(created.known_files);
  session.files_watch = std::move(created.files_watch);
  return session;
}

Result<ProjectFileStamp, CodeMessageError> require_project_index_file(const fs::path& root) {
  const fs::path path = TRY(resolve_project_path(root, kProjectStateFile));
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return std::unexpected(last_io_error());
  if (S_ISDIR(st.stx_mode) || S_ISLNK(st.stx_mode)) return std::unexpected(bad_project());
  ProjectFileStamp stamp;
  stamp.length = st.stx_size;
  stamp.modified = to_timespec(st.stx_mtime);
  if (st.stx_mask & STATX_BTIME) stamp.created = to_timespec(st.stx_btime);
  return stamp;
}

CodeMessageError project_not_registered_error() {
  return new_code_message_error("project_not_registered",
                                "登録が変更されました。list_projects で一覧を確認して選び直してください。");
}

Result<void, CodeMessageError> check_document_project_refs(const ProjectSession& session, const Json& value) {
  return check_document_project_refs(session.root, session.state, value);
}

Result<void, CodeMessageError> check_known_draft_project_refs(const ProjectSession& session, std::string_view draft_id,
                                                              const Json& document) {
  const support::JsonEntryTexts* texts = session.draft_facts.texts(draft_id, session.known_files);
  const std::set<std::string>* asset_ids = session.draft_facts.asset_ids(draft_id, session.known_files);
  if (texts == nullptr || asset_ids == nullptr) return check_document_project_refs(session, document);
  return check_document_project_refs(session.root, session.state, document, *texts, *asset_ids);
}

Result<void, CodeMessageError> check_incoming_document(const ProjectSession& session, const Json& document) {
  TRY(parse_world_document(document));
  return check_document_project_refs(session, document);
}

Result<std::optional<std::set<std::string>>, CodeMessageError> check_saved_document(
    const ProjectSession& session, std::string_view draft_id, const Json& before, const Json& document,
    const domain::SavedDocumentChanges& changes, const std::set<std::string>* passed_set_ids) {
  TRY(parse_world_document(document, changes.edit));
  const std::set<std::string>* asset_ids = session.draft_facts.asset_ids_of_this_request(draft_id);
  if (passed_set_ids != nullptr && asset_ids != nullptr && !changes.other_members_differ)
    if (auto answer = check_rewritten_entries_project_refs(session.root, session.state, before, document,
                                                           changes.rewritten_entries, *passed_set_ids, *asset_ids))
      return std::optional<std::set<std::string>>(TRY(std::move(*answer)));
  const support::JsonEntryTexts* texts = session.draft_facts.texts_of_this_request(draft_id);
  if (texts == nullptr || asset_ids == nullptr) {
    TRY(check_document_project_refs(session, document));
    return std::nullopt;
  }
  std::optional<std::set<std::string>> chosen;
  TRY(check_document_project_refs(session.root, session.state, document, *texts, *asset_ids, &chosen));
  return chosen;
}

}  // namespace vornakel::local_authoring
