#pragma once
// The reload at the start of every locked operation on a session, paid for by what changed on
// disk rather than by the size of the project's past: project.json holds every version and the
// whole edit history, so reading it again is kept for when another process committed.
#include <set>
#include <span>
#include <string>

#include "local_authoring/project/project_folder.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The lock of a request that commits nothing. Once it holds the kept lock file, the session's
// watch is asked whether anything happened in the root or in ".vornakel", or to the three state
// files through any of their names, since the session last looked at them or committed them:
// when nothing did (the stamps still speak of the live state's generation, and the root still
// leads to the folder watched), ".vornakel/lock" still names the kept file and the state files
// are those the stamps describe, so neither is looked at again and `files_unchanged` is set.
// Otherwise, and whenever the session has no watch, this is `lock_project_session`. Writers take
// the lock by name, so while it is held nothing but a hand edit can change the files, and a hand
// edit queues an event that sends the next request the whole way.
struct ReadLock {
  ProjectLock lock;
  bool files_unchanged = false;
};
Result<ReadLock, CodeMessageError> lock_project_session_to_read(ProjectSession& session);
// The same lock for a request on the running preview, which leaves what the session's commits
// took out to the next request on the project's files: `files_unchanged` says the watch saw
// nothing happen since the files were last looked at or committed, so that the state files are
// those `known_files` describes, no journal was made and ".vornakel/lock" still names the kept
// file.
Result<ReadLock, CodeMessageError> lock_project_session_for_preview(ProjectSession& session);

// The effect of `reload_project_state` on the session's state. When the three state files are
// those the session last read or wrote and the state still holds that generation, the state is
// kept as it is; otherwise, and on any doubt (no known stamps, a journal, a file that can't be
// stamped, a file the watch saw touched whatever its stamps say), the full reload runs. The look
// at the files it starts with is what the request's commit holds the files against. Only the
// holder of the project lock calls it.
Result<void, CodeMessageError> reload_project_session(ProjectSession& session,
                                                      const support::Clock& clock = support::SystemClock::instance());

// The same under a read lock: nothing is looked at when the lock found the files unchanged.
Result<void, CodeMessageError> reload_project_session(ProjectSession& session, const ReadLock& lock);

// `commit_project_transaction` of the session's state, guarded by what the session's last look
// found (see WatchedCommit): a world file or manifest saved by another program since is never
// written over, and the session knows as its own only the files the commit placed, as it
// placed them. Only the holder of the project lock calls it, after a reload under that lock.
Result<void, CodeMessageError> commit_project_session(ProjectSession& session,
                                                      const support::Clock& clock = support::SystemClock::instance(),
                                                      const std::set<std::string>* document_asset_ids = nullptr,
                                                      std::span<const support::JsonEntryTextsUse> entry_texts = {},
                                                      std::set<std::string>* worked_out_asset_ids = nullptr);

// Drops the preview (and its stamp) when its source draft is no longer in the project state.
void discard_stale_preview_session(ProjectSession& session);

// Brings the live state up to the one on disk (completing an interrupted commit), reading only
// when the files are not those the session last read or wrote, then drops a preview whose draft
// is gone. (What the draft memory holds is held with the files it is true of: the request cycle
// drops what no longer matches them as it hands the rest to the request.) Only the holder of the
// project lock calls it.
Result<void, CodeMessageError> reload_session_state(ProjectSession& session);
Result<void, CodeMessageError> reload_session_state(ProjectSession& session, const ReadLock& lock);

}  // namespace vornakel::local_authoring
