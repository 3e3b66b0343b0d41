#include "local_authoring/project/commit_journal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/documents/external_edits.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/beside_thread.hpp"
#include "support/file_flushes.hpp"
#include "support/files.hpp"
#include "support/saturating.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

Json world_id_of(const Json& world) {
  const Json* id = support::json_member(world, "id");
  return id != nullptr ? *id : Json(nullptr);
}

// Whether a name exists, following a final link.
bool exists_following_links(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<ProjectState, CodeMessageError> read_project_state_file(const fs::path& root, std::string_view relative) {
  return read_project_state_json(TRY(read_project_json_file(root, relative, kProjectStateKeptPaths)));
}

namespace {

// The state file, staged; `document` as write_project_state takes it.
Result<StagedFile, CodeMessageError> stage_state_file(const fs::path& root, const ProjectState& state,
                                                      support::JsonTextCapture* document,
                                                      std::span<const support::JsonEntryTextsUse> entry_texts,
                                                      StagedFlush flush = StagedFlush::now) {
  return stage_project_file(
      root, kProjectStateFile,
      [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
        if (auto written = write_project_state(state, sink, document, entry_texts); !written)
          return std::unexpected(api_error_from_io(written.error()));
        return {};
      },
      flush);
}

// Each byte of a commit is serialised once: world.json's document comes from the entry texts
// the state file was just written through, re-indented to world.json's depth as it is written
// (no second copy of them is kept), or else is the state file's text of it, re-indented.
// The three files are flushed together once all are written (their writing already sent to the
// disk as it went), so that their flushes wait on the disk once rather than one after another;
// none is handed back before all three are flushed.
Result<StagedProjectFiles, CodeMessageError> stage_files(const fs::path& root, const ProjectState& state,
                                                         const std::set<std::string>* document_asset_ids,
                                                         std::span<const support::JsonEntryTextsUse> entry_texts,
                                                         std::set<std::string>* worked_out_asset_ids = nullptr) {
  const Json* shown = world_file_document(state);
  support::JsonEntryTexts* shown_texts = nullptr;
  if (shown != nullptr && shown->is_object())
    for (const support::JsonEntryTextsUse& use : entry_texts)
      if (use.value == shown && use.texts != nullptr && !use.second) shown_texts = use.texts;
  support::JsonTextCapture document;
  document.value = shown;
  StagedFile project_state = TRY(stage_state_file(root, state, shown_texts == nullptr ? &document : nullptr, entry_texts,
                                                  StagedFlush::by_caller));
  StagedFile world = TRY(stage_project_file(
      root, "world.json",
      [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
        if (auto written = write_world_file(state, sink, &document, shown_texts); !written)
          return std::unexpected(api_error_from_io(written.error()));
        return {};
      },
      StagedFlush::by_caller));
  StagedFile manifest = TRY(stage_json_value_file(
      root, "manifest.json",
      document_asset_ids != nullptr     ? manifest_file_value(state, *document_asset_ids)
      : worked_out_asset_ids != nullptr ? manifest_file_value_noting_ids(state, *worked_out_asset_ids)
                                        : manifest_file_value(state),
      StagedFlush::by_caller));
  StagedFile* const files[] = {&project_state, &world, &manifest};
  TRY(flush_staged_files(files));
  return StagedProjectFiles{std::move(project_state), std::move(world), std::move(manifest)};
}

}  // namespace

Result<StagedProjectFiles, CodeMessageError> stage_project_files(const fs::path& root, const ProjectState& state,
                                                                 const std::set<std::string>* document_asset_ids) {
  return stage_files(root, state, document_asset_ids, {});
}

namespace {

// The stamp of a file the commit placed, through its own descriptor, unless it was written since
// it was flushed (`written`): a rename moves only its change time, the journal's link and removal
// its link count, but a write its size or modification time too.
std::optional<FileStamp> placed_as_written(const StagedFile& placed, const std::optional<FileStamp>& written) {
  const std::optional<FileStamp> now = stamp_open_file(placed.fd());
  if (!now || !written || now->size != written->size || now->modified_ns != written->modified_ns) return std::nullopt;
  return now;
}

// Whether the file a swap took out of the target is the one the look found, as it was: the
// same file, unwritten since (where it is not watched, its size and modification time as the
// look saw them; the swap itself moved its change time). The inode number alone does not tell:
// once another program's save removed the file looked at, its next save's new file may get the
// freed number, so the birth time must be the look's too, and a watch that saw the file's end
// knows it is gone.
bool is_file_looked_at(const std::optional<FileStamp>& now, StateFile file, const WatchedCommit& watched) {
  const FileStamp& looked = stamp_of(*watched.looked_at, file);
  if (!now || now->device != looked.device || now->inode != looked.inode || now->born_ns != looked.born_ns) return false;
  if (watched.watch != nullptr)
    if (const auto events = watched.watch->events_of(file)) return !events->written && !events->ended;
  return now->size == looked.size && now->modified_ns == looked.modified_ns;
}

// Whether anything but the staging wrote a file the commit staged (`written` is its stamp from
// then): what its watch saw, or, where it isn't watched (or the watch lost events), its size or
// modification time moved.
bool written_since_staged(const StagedFile& file, const std::optional<FileStamp>& written, const WatchedCommit& watched,
                          std::size_t index) {
  if (watched.watch != nullptr)
    if (const auto events = watched.watch->events_of_watched(watched.written_watched[index]); events && !events->ended)
      return events->written;
  const std::optional<FileStamp> now = stamp_open_file(file.fd());
  return now && written && (now->size != written->size || now->modified_ns != written->modified_ns);
}

}  // namespace

Result<void, CodeMessageError> persist_staged_project_files(StagedProjectFiles& staged, const fs::path& journal_path,
                                                            WatchedCommit* watched) {
  // Every folder renamed into is flushed before the journal goes, so the journal is deleted only
  // once all three renames are durable; a power loss before that finds the journal again. The
  // world file and the manifest share the root, and one flush of it; the folders are flushed
  // at once, after the last rename.
  StagedFile* const files[] = {&staged.project_state, &staged.world, &staged.manifest};
  std::vector<fs::path> folders;
  std::array<bool, 3> put_back{};
  std::array<std::optional<FileStamp>, 3> written;
  if (watched != nullptr) {
    watched->placed = {};
    for (std::size_t i = 0; i < 3; ++i) written[i] = stamp_open_file(files[i]->fd());
  }
  for (const StateFile which : kStateFiles) {
    StagedFile* file = files[static_cast<std::size_t>(which)];
    const fs::path folder = file->target().parent_path();
    // Other programs save the world file and the manifest, never the store's own state file.
    Result<void, CodeMessageError> renamed;
    if (watched != nullptr && watched->looked_at && which != StateFile::state) {
      const std::size_t index = static_cast<std::size_t>(which);
      // What the swap would delete is held until the next request instead: a program may have
      // opened the name while that file stood there and not written yet (see TakenOutFiles).
      auto placed = exchange_keeping_taken_out(
          *file, written[index],
          [&](const std::optional<FileStamp>& displaced) { return is_file_looked_at(displaced, which, *watched); },
          [&] { return written_since_staged(*file, written[index], *watched, index); },
          watched->watch != nullptr ? &watched->watch->taken_out : nullptr);
      if (placed)
        put_back[static_cast<std::size_t>(which)] = !*placed;
      else
        renamed = std::unexpected(std::move(placed).error());
    } else {
      renamed = file->rename_into_place();
    }
    if (!renamed) {
      for (StagedFile* other : files) other->drop();
      return renamed;
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  if (auto synced = support::fsync_directories_at_once(folders); !synced)
    return std::unexpected(api_error_from_io(synced.error()));
  if (auto removed = support::remove_file(journal_path); !removed) return std::unexpected(api_error_from_io(removed.error()));
  (void)support::fsync_parent_directory(journal_path);
  if (watched != nullptr)
    for (std::size_t i = 0; i < 3; ++i)
      if (!put_back[i]) watched->placed[i] = placed_as_written(*files[i], written[i]);
  return {};
}

namespace {

Result<void, CodeMessageError> stamp_commit(ProjectState& state, const support::Clock& clock) {
  state.generation = support::sat_add(state.generation, std::uint64_t{1});
  if (!state.world.is_object()) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  state.world["updated_at"] = support::now_unix_millis(clock);
  return {};
}

}  // namespace

Result<void, CodeMessageError> commit_project_state_file(const fs::path& root, ProjectState& state,
                                                         const support::Clock& clock,
                                                         std::span<const support::JsonEntryTextsUse> entry_texts,
                                                         StateFileRename rename, WatchedCommit* watched) {
  TRY(stamp_commit(state, clock));
  keep_collision_shape_texts(state.assets);
  StagedFile staged = TRY(stage_state_file(root, state, nullptr, entry_texts));
  return place_project_state_file(staged, rename, watched);
}

ProjectCommitStamp stamp_project_commit(ProjectState& state, const support::Clock& clock) {
  ProjectCommitStamp before{state.generation, std::nullopt};
  if (const Json* updated_at = support::json_member(state.world, "updated_at")) before.updated_at = *updated_at;
  (void)stamp_commit(state, clock);
  keep_collision_shape_texts(state.assets);
  return before;
}

void unstamp_project_commit(ProjectState& state, const ProjectCommitStamp& before) {
  state.generation = before.generation;
  if (!state.world.is_object()) return;
  if (before.updated_at)
    state.world["updated_at"] = *before.updated_at;
  else
    state.world.erase("updated_at");
}

Result<StagedFile, CodeMessageError> stage_project_state_file(const fs::path& root, const ProjectState& state,
                                                              std::span<const support::JsonEntryTextsUse> entry_texts) {
  return stage_state_file(root, state, nullptr, entry_texts);
}

Result<void, CodeMessageError> place_project_state_file(StagedFile& staged, StateFileRename rename,
                                                        WatchedCommit* watched) {
  StateFilesWatch* const watch = watched != nullptr ? watched->watch : nullptr;
  const std::optional<FileStamp> written = stamp_open_file(staged.fd());
  const std::optional<support::FolderWatch::FileId> id = watch != nullptr ? watch->watch_written(staged.fd()) : std::nullopt;
  if (auto renamed = staged.rename_into_place(); !renamed) {
    if (watch != nullptr) watch->unwatch(id);
    return renamed;
  }
  // Once renamed, the new state file is what every reader finds; an unflushed rename at worst
  // comes back after a power loss as the old file, which with the other two is the project as
  // it was before, so a failed flush does not undo the commit.
  if (rename == StateFileRename::flushed) (void)support::fsync_parent_directory(staged.target());
  if (watched == nullptr) return {};
  // The world file and the manifest stay: as looked at, where nothing touched them since.
  watched->placed = {};
  watched->placed[static_cast<std::size_t>(StateFile::state)] = placed_as_written(staged, written);
  if (watch != nullptr) watch->take_watched(StateFile::state, id);
  if (watched->looked_at)
    for (const StateFile file : {StateFile::world, StateFile::manifest}) {
      const auto events = watch != nullptr ? watch->events_of(file) : std::nullopt;
      const FileStamp& looked = stamp_of(*watched->looked_at, file);
      if ((!events || !events->any()) && stamp_file(staged.target().parent_path().parent_path() / state_file_name(file)) == looked)
        watched->placed[static_cast<std::size_t>(file)] = looked;
    }
  return {};
}

namespace {

CodeMessageError saved_by_another_program(StateFile file) {
  return new_code_message_error("conflict", "ほかのプログラムが " + std::string(state_file_name(file)) +
                                                " を変更しました。読み直してから同じ操作をやり直してください。");
}

// Before the commit is decided: the world file and the manifest must still be those looked at.
Result<void, CodeMessageError> refuse_saves_since_look(const fs::path& root, const WatchedCommit& watched) {
  if (!watched.looked_at) return {};
  for (const StateFile file : {StateFile::world, StateFile::manifest}) {
    const auto events = watched.watch != nullptr ? watched.watch->events_of(file) : std::nullopt;
    if ((events && events->any()) || stamp_file(root / state_file_name(file)) != stamp_of(*watched.looked_at, file))
      return std::unexpected(saved_by_another_program(file));
  }
  return {};
}

// The files a watched commit writes, each watched from before its rename, and given up again
// unless the commit takes them.
struct WrittenFilesWatch {
  StateFilesWatch* watch = nullptr;
  std::array<std::optional<support::FolderWatch::FileId>, 3> ids;
  bool taken = false;

  WrittenFilesWatch(WatchedCommit* watched, const StagedProjectFiles& staged)
      : watch(watched != nullptr ? watched->watch : nullptr) {
    const StagedFile* const files[] = {&staged.project_state, &staged.world, &staged.manifest};
    if (watch != nullptr)
      for (std::size_t i = 0; i < 3; ++i) ids[i] = watch->watch_written(files[i]->fd());
    if (watched != nullptr) watched->written_watched = ids;
  }
  ~WrittenFilesWatch() {
    if (watch != nullptr && !taken)
      for (const auto& id : ids) watch->unwatch(id);
  }
  void take() {
    if (watch != nullptr)
      for (const StateFile file : kStateFiles) watch->take_watched(file, ids[static_cast<std::size_t>(file)]);
    taken = true;
  }
};

}  // namespace

Result<void, CodeMessageError> commit_project_transaction(const fs::path& root, ProjectState& state,
                                                          const support::Clock& clock,
                                                          const std::set<std::string>* document_asset_ids,
                                                          std::span<const support::JsonEntryTextsUse> entry_texts,
                                                          std::set<std::string>* worked_out_asset_ids,
                                                          WatchedCommit* watched) {
  TRY(stamp_commit(state, clock));
  keep_collision_shape_texts(state.assets);

  const fs::path journal_path = TRY(resolve_project_path(root, kJournalFile));
  StagedProjectFiles staged = TRY(stage_files(root, state, document_asset_ids, entry_texts, worked_out_asset_ids));
  WrittenFilesWatch written(watched, staged);
  if (watched != nullptr) TRY(refuse_saves_since_look(root, *watched));
  const bool journal_was_there = exists_following_links(journal_path);
  if (auto journal = link_transaction_journal(staged.project_state, root, kJournalFile); !journal) {
    // The rename may have happened with only the folder flush failing: a journal that is not
    // known to be durable must not decide the commit, so take it back.
    if (!journal_was_there && exists_following_links(journal_path)) {
      if (!support::remove_file(journal_path)) {
        // It cannot be taken back: the next load will complete it, so the commit stands.
        written.take();
        if (watched != nullptr) watched->committed = true;
        return {};
      }
      (void)support::fsync_parent_directory(journal_path);
    }
    return journal;
  }
  // Decided: whatever happens from here, the next load sees the new state.
  (void)persist_staged_project_files(staged, journal_path, watched);
  written.take();
  if (watched != nullptr) watched->committed = true;
  return {};
}

namespace {

// Rewrites the three files from a journal's state, then deletes the journal.
Result<void, CodeMessageError> complete_journal(const fs::path& root, const ProjectState& state) {
  StagedProjectFiles staged = TRY(stage_project_files(root, state));
  const fs::path journal_path = TRY(resolve_project_path(root, kJournalFile));
  return persist_staged_project_files(staged, journal_path);
}

}  // namespace

Result<ProjectState, CodeMessageError> load_project_state_with_recovery(const fs::path& root) {
  ProjectState state = TRY(read_project_state_file(root, kJournalFile));
  TRY(complete_journal(root, state));
  return state;
}

Result<void, CodeMessageError> reload_project_state(const fs::path& root, ProjectState& live,
                                                    const support::Clock& clock,
                                                    std::optional<DraftMemory::WrittenDraftTexts>* active_draft_texts,
                                                    WatchedCommit* watched) {
  if (active_draft_texts != nullptr) active_draft_texts->reset();
  const fs::path journal_path = TRY(resolve_project_path(root, kJournalFile));
  ProjectState loaded;
  if (exists_following_links(journal_path)) {
    // Checked before completing it: a journal of another world must not overwrite this one's files.
    loaded = TRY(read_project_state_file(root, kJournalFile));
    if (!support::json_equal(world_id_of(loaded.world), world_id_of(live.world)))
      return std::unexpected(new_code_message_error("conflict", "プロジェクトが変更されました。開き直してください。"));
    TRY(complete_journal(root, loaded));
  } else {
    loaded = TRY(read_project_state_file(root));
    if (!support::json_equal(world_id_of(loaded.world), world_id_of(live.world)))
      return std::unexpected(new_code_message_error("conflict", "プロジェクトが変更されました。開き直してください。"));
  }
  live = std::move(loaded);
  remove_world_default_version_id(live);
  const bool had_drafts = !live.drafts.empty();
  // The texts the next commit writes the active draft through are made while the world file and
  // the manifest are looked at, which only read the drafts (the manifest's edits change only the
  // assets). Taking in an outside edit of the world file may change the draft: it waits for them
  // and drops them. (Leaving the function on any path waits for them.)
  using Texts = std::optional<DraftMemory::WrittenDraftTexts>;
  std::future<Texts> texts;
  if (active_draft_texts != nullptr && had_drafts)
    texts = support::beside_this_thread([&drafts = std::as_const(live.drafts), &id = std::as_const(live.active_draft_id)] {
      return DraftMemory::texts_of_draft(drafts, id);
    });
  const auto drop_texts = [&] {
    if (texts.valid() && !support::left_for_the_caller(texts)) texts.wait();
    texts = {};
  };
  if (!TRY(world_file_holds_rendering(root, live))) {
    drop_texts();
    TRY(take_in_world_file(root, live, clock));
  }
  TRY(reconcile_manifest_file(root, live));
  if (!had_drafts && !live.drafts.empty())
    TRY(commit_project_transaction(root, live, clock, nullptr, {}, nullptr, watched));
  if (texts.valid() && !support::left_for_the_caller(texts)) *active_draft_texts = texts.get();
  return {};
}

}  // namespace vornakel::local_authoring
