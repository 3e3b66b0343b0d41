#include "local_authoring/project/session_reload.hpp"

#include <utility>

#include "local_authoring/project/commit_journal.hpp"

namespace vornakel::local_authoring {

Result<void, CodeMessageError> reload_project_session(ProjectSession& session, const support::Clock& clock) {
  // Cleared first: a reload that fails half-way leaves a state the stamps no longer describe.
  const std::optional<KnownProjectFiles> known = std::exchange(session.known_files, std::nullopt);
  // Taken before anything is read, so that a file changing while it is read differs next time.
  std::optional<KnownProjectFiles> now = stamp_project_files(session.root, session.state.generation);
  if (known && now && known->generation == session.state.generation && now->state == known->state &&
      now->world == known->world && now->manifest == known->manifest) {
    session.known_files = now;
    return {};
  }
  // An outside edit of a world file is rare; reading everything again keeps what it does to the
  // draft (one raised revision over the stored one) exactly what it always was.
  TRY(reload_project_state(session.root, session.state, clock));
  if (now) {
    now->generation = session.state.generation;
    session.known_files = now;
  }
  return {};
}

void remember_project_files(ProjectSession& session) {
  session.known_files = stamp_project_files(session.root, session.state.generation);
}

void discard_stale_preview_session(ProjectSession& session) {
  if (!session.preview) return;
  const std::string* draft = support::json_string_member(session.preview->read_state(), "source_draft_id");
  if (draft != nullptr && session.state.drafts.contains(*draft)) return;
  session.preview.reset();
  session.state_file_stamp.reset();
}

Result<void, CodeMessageError> reload_session_state(ProjectSession& session) {
  TRY(reload_project_session(session));
  // What the session remembers of a draft holds only while the files are those written after it.
  session.draft_memory.begin(session.known_files);
  discard_stale_preview_session(session);
  return {};
}

}  // namespace vornakel::local_authoring
