#pragma once
// The local preview: a session of a draft run by this program for the local author alone, held
// in the project session and driven by the requests under "local-preview". Each such request
// holds the project lock and first brings the preview in step with the project files, which
// another process (the MCP server, a second window) may have committed meanwhile.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/api/route_table.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// POST worlds/<w>/drafts/<d>/preview-session: a new preview of the draft replaces the running
// one; {"identity", "projection", "state"}. A failed start leaves the running preview as it was.
Result<Json, CodeMessageError> start_local_preview_route(ProjectSession& session, std::string_view draft_id,
                                                         const Json& body);

// The local author's routes under "local-preview", each run in `run_local_preview_step`.
// GET local-preview: `local_preview_state`.
Result<Json, CodeMessageError> read_local_preview(const LocalApiRoute& request);
// DELETE local-preview: the preview and its stamp dropped; {"ok": true}.
Result<Json, CodeMessageError> close_local_preview(const LocalApiRoute& request);
// POST local-preview/tick: {"changed": false}, or {"changed": true, "state"}.
Result<Json, CodeMessageError> tick_local_preview(const LocalApiRoute& request);
// POST local-preview/commands, body one session command: {"ack", "state"}.
Result<Json, CodeMessageError> submit_local_preview_command(const LocalApiRoute& request);
// POST local-preview/presence, then a tick: {"ok": true} and "state" when the tick changed it.
Result<Json, CodeMessageError> report_local_preview_presence(const LocalApiRoute& request);
// POST local-preview/physics-ready and physics-update: {"changed", "state"}.
Result<Json, CodeMessageError> report_local_preview_physics_ready(const LocalApiRoute& request);
Result<Json, CodeMessageError> apply_local_preview_physics_update(const LocalApiRoute& request);
// The answer to any other request under "local-preview".
CodeMessageError unsupported_preview_operation();

// The local author's view of the running preview with the project's asset views and the assets
// the author must hold to enter; `preview_closed` when no preview runs. Reading the view may
// elect the physics authority of the author's scene, hence the writable session.
Result<Json, CodeMessageError> local_preview_state(ProjectSession& session);

// What `identity` sees of the running preview, built as the author's view is.
Result<Json, CodeMessageError> local_preview_view(ProjectSession& session, std::string_view identity);
// While one lives on this thread, the views answered are their compact texts (kept texts, see
// support/json_kept_text), written without a tree of their own: for the road that writes the
// answer as text before anything else reads it.
class PreviewViewsAsText {
 public:
  PreviewViewsAsText();
  PreviewViewsAsText(const PreviewViewsAsText&) = delete;
  PreviewViewsAsText& operator=(const PreviewViewsAsText&) = delete;
  ~PreviewViewsAsText();

 private:
  bool enclosing_;
};

// While one lives on this thread beside a PreviewViewsAsText, the first route to answer a view
// (whole, or as "state" beside a few small members) writes its whole answer's compact text to
// `out`, the view joined there in place, and answers null: the view's bytes are written once,
// into the text the request answers. `written` tells whether a route did.
class PreviewAnswerText {
 public:
  explicit PreviewAnswerText(std::string& out);
  PreviewAnswerText(const PreviewAnswerText&) = delete;
  PreviewAnswerText& operator=(const PreviewAnswerText&) = delete;
  ~PreviewAnswerText();
  bool written() const { return written_; }

  // For a route: where to write its answer, handed out once (null when nothing waits for it).
  static std::string* take();
  // The route that took the text wrote its answer there whole.
  static void mark_written();

 private:
  std::string& out_;
  bool taken_ = false;
  bool written_ = false;
  PreviewAnswerText* enclosing_;
};

// Runs `step` as every local-preview request runs: under the project lock, after the running
// preview was brought in step with the project files.
Result<Json, CodeMessageError> run_local_preview_step(
    ProjectSession& session, const std::function<Result<Json, CodeMessageError>(ProjectSession&)>& step);

// The running preview's host; `preview_closed` when none runs.
Result<domain::BrowserHost*, CodeMessageError> running_local_preview(ProjectSession& session);

// The avatar-set sources of the running preview derived again from the project state.
Result<void, CodeMessageError> refresh_local_preview_sources(domain::BrowserHost& host, const ProjectSession& session);

CodeMessageError preview_closed_error();

// ---- other participants of the running preview, so the author sees what other audiences see
// (a player beside a spectator, say). They are two fixed identities; they end with the preview.
// Each call holds the project lock and brings the preview in step with disk first, as the
// local-preview requests do.
inline constexpr std::string_view kLocalGuest = "local-guest";
inline constexpr std::string_view kSecondLocalGuest = "local-guest-2";

// The guest a name names: one of the two identities, else `invalid_request`.
Result<std::string_view, CodeMessageError> local_preview_guest(std::string_view name);

// Joins (or brings back) the guest as "pl" or "spectator"; {"identity", "participant_id", "state"}.
Result<Json, CodeMessageError> join_local_preview_guest(ProjectSession& session, std::string_view guest,
                                                        std::string_view role, std::string_view display_name);
// The guest's view, built as the author's is.
Result<Json, CodeMessageError> local_preview_guest_state(ProjectSession& session, std::string_view guest);
// One session command as the guest; {"ack", "state"}. A guest that left is refused
// (`not_connected`) until it joins again.
Result<Json, CodeMessageError> submit_local_preview_guest_command(ProjectSession& session, std::string_view guest,
                                                                  const Json& command);
// The guest's presence report, then a tick; {"ok": true} and "state" when the tick changed it.
Result<Json, CodeMessageError> report_local_preview_guest_presence(ProjectSession& session, std::string_view guest,
                                                                   const Json& report);
// The guest leaves the session; {"ok": true}.
Result<Json, CodeMessageError> leave_local_preview_guest(ProjectSession& session, std::string_view guest);
// {"poses": participant id to public pose}: the current poses of the other connected
// participants in the viewer's scene (the author or a guest), which the viewer's page draws
// their avatars with.
Result<Json, CodeMessageError> local_preview_poses(ProjectSession& session, std::string_view viewer);

}  // namespace vornakel::local_authoring
