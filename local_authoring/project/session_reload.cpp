#include "local_authoring/project/session_reload.hpp"

#include <utility>
#include <vector>

#include "local_authoring/documents/external_edits.hpp"
#include "local_authoring/project/commit_journal.hpp"

namespace vornakel::local_authoring {

namespace {

// Whether the known stamp of each file, found again, proves the file unchanged: taken a tick of
// the file system's clock after the file's last change, or with the file watched from before it
// was taken (what the watch saw is asked apart). A stamp taken within the tick of a change (every
// stamp of a file the session just wrote) may equal that of a later write of the same size in
// the same tick, so the file is read again.
bool stamp_proves_file(const KnownProjectFiles& known, StateFile file) {
  return known.watched[static_cast<std::size_t>(file)] || stamp_is_settled(stamp_of(known, file));
}

// Whether the file holds, byte for byte, what the live state writes it as: compared as the
// state is written out, nothing parsed. Any failure says no (the full reload then reports it).
bool file_holds_state(const ProjectSession& session, StateFile file) {
  switch (file) {
    case StateFile::state: return state_file_holds_rendering(session.root, session.state);
    case StateFile::world: {
      const auto holds = world_file_holds_rendering(session.root, session.state);
      return holds && *holds;
    }
    case StateFile::manifest: {
      const auto holds = manifest_file_holds_rendering(session.root, session.state);
      return holds && *holds;
    }
  }
  return false;
}

// The files whose known stamps, found again, prove nothing are read again the cheap way: when
// each holds what the live state writes it as, the state is theirs (and what was learned of them
// still holds).
bool files_proven_or_holding_state(const ProjectSession& session, const KnownProjectFiles& known) {
  for (const StateFile file : kStateFiles)
    if (!stamp_proves_file(known, file) && !file_holds_state(session, file)) return false;
  return true;
}

bool files_known_unchanged(ProjectSession& session) {
  const std::optional<KnownProjectFiles>& known = session.known_files;
  StateFilesWatch& files = session.files_watch;
  if (!known || known->generation != session.state.generation || !files.watch) return false;
  // The files lie in the watched folders themselves, not on a file system mounted over them.
  const std::vector<std::uint64_t>& devices = files.watch->devices();
  if (devices.size() != 2 || known->world.device != devices[0] || known->manifest.device != devices[0] ||
      known->state.device != devices[1])
    return false;
  return files.unchanged_since_look(session.root);
}

// `settle`: whether the files the session's commits took out are judged once the lock is held,
// before the files are asked after.
Result<ReadLock, CodeMessageError> lock_watched_session(ProjectSession& session, bool settle) {
  if (session.lock_file != nullptr && session.files_watch.watch) {
    auto lock = ProjectLock::try_lock(session.lock_file, support::LockMode::exclusive);
    if (lock && settle) session.files_watch.taken_out.settle();
    if (lock && files_known_unchanged(session)) return ReadLock{std::move(*lock), true};
    // Held, the lock is kept where the name still names the kept file, as a new hold would be.
    if (lock && session.lock_file->named_by(session.root / kLockFile)) return ReadLock{std::move(*lock), false};
  }
  return ReadLock{TRY(lock_project_session(session)), false};
}

}  // namespace

Result<ReadLock, CodeMessageError> lock_project_session_to_read(ProjectSession& session) {
  return lock_watched_session(session, true);
}

Result<ReadLock, CodeMessageError> lock_project_session_for_preview(ProjectSession& session) {
  return lock_watched_session(session, false);
}

Result<void, CodeMessageError> reload_project_session(ProjectSession& session, const ReadLock& lock) {
  if (lock.files_unchanged) return {};
  return reload_project_session(session);
}

Result<void, CodeMessageError> reload_project_session(ProjectSession& session, const support::Clock& clock) {
  // A save that went into a file the last commit took out goes back before the files are looked at.
  session.files_watch.taken_out.settle();
  // Cleared first: a reload that fails half-way leaves a state the stamps no longer describe.
  const std::optional<KnownProjectFiles> known = std::exchange(session.known_files, std::nullopt);
  // A file the watch saw touched since the last look is read again whatever its stamps say:
  // a write in the same tick of the file system's clock may leave them as they were.
  const bool touched = session.files_watch.watch_from_here(session.root);
  // Taken before anything is read, so that a file changing while it is read differs next time.
  std::optional<KnownProjectFiles> now = session.files_watch.look_at_files(session.root, session.state.generation);
  if (known && now && !touched && known->generation == session.state.generation && now->state == known->state &&
      now->world == known->world && now->manifest == known->manifest &&
      files_proven_or_holding_state(session, *known)) {
    // The same files as the look that knew them: what was learned of them then still holds.
    now->look = known->look;
    session.known_files = now;
    return {};
  }
  // An outside edit of a world file is rare; reading everything again keeps what it does to the
  // draft (one raised revision over the stored one) exactly what it always was.
  // The texts of the active draft as read are made beside the reload, so that the first commit
  // after it copies what it leaves alone instead of writing the whole document again.
  std::optional<DraftMemory::WrittenDraftTexts> read_texts;
  WatchedCommit watched{now, &session.files_watch, {}};
  TRY(reload_project_state(session.root, session.state, clock, &read_texts, &watched));
  if (watched.committed) {
    // The reload gave a project without drafts its first one, and wrote it.
    session.known_files = session.files_watch.know_placed(session.root, session.state.generation, watched.placed);
    return {};
  }
  if (now) {
    now->generation = session.state.generation;
    session.known_files = now;
    if (read_texts) session.draft_memory.hold_read_texts(std::move(*read_texts), session.known_files);
  }
  return {};
}

Result<void, CodeMessageError> commit_project_session(ProjectSession& session, const support::Clock& clock,
                                                      const std::set<std::string>* document_asset_ids,
                                                      std::span<const support::JsonEntryTextsUse> entry_texts,
                                                      std::set<std::string>* worked_out_asset_ids) {
  session.files_watch.taken_out.settle();
  session.files_watch.taken_out.lock_with(session.lock_file);
  // The files change now: until the commit says what it placed, the session knows none of them.
  WatchedCommit watched{std::exchange(session.known_files, std::nullopt), &session.files_watch, {}};
  TRY(commit_project_transaction(session.root, session.state, clock, document_asset_ids, entry_texts,
                                 worked_out_asset_ids, &watched));
  session.known_files = session.files_watch.know_placed(session.root, session.state.generation, watched.placed);
  return {};
}

void discard_stale_preview_session(ProjectSession& session) {
  if (!session.preview) return;
  const std::string* draft = support::json_string_member(session.preview->read_state(), "source_draft_id");
  if (draft != nullptr && session.state.drafts.contains(*draft)) return;
  session.preview.reset();
  session.state_file_stamp.reset();
}

Result<void, CodeMessageError> reload_session_state(ProjectSession& session) {
  return reload_session_state(session, ReadLock{});
}

Result<void, CodeMessageError> reload_session_state(ProjectSession& session, const ReadLock& lock) {
  TRY(reload_project_session(session, lock));
  discard_stale_preview_session(session);
  return {};
}

}  // namespace vornakel::local_authoring
