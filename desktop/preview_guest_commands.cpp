// The local preview's second participant and the poses of the others: what the trial screen
// needs to show another audience's view beside the author's. The local API's preview routes act
// for the author alone; these act on the same running preview, under the same locks.
#include "desktop/native_commands.hpp"
#include "local_authoring/api/local_preview.hpp"

namespace vornakel::desktop {

namespace {

using local_authoring::ProjectSession;
using PreviewStep = std::function<Result<Json, CodeMessageError>(ProjectSession&)>;

PreparedCommand preview_command(SharedDesktopState state, PreviewStep step) {
  return PreparedCommand{[state = std::move(state), step = std::move(step)]() { return on_open_project(*state, step); }};
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_join(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string role = TRY(text_argument(call, "role"));
  std::string name = TRY(text_argument(call, "displayName"));
  return preview_command(std::move(state), [role = std::move(role), name = std::move(name)](ProjectSession& session) {
    return local_authoring::join_local_preview_guest(session, role, name);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_state(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  return preview_command(std::move(state), local_authoring::local_preview_guest_state);
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_command(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  Json command = TRY(value_argument(call, "command"));
  return preview_command(std::move(state), [command = std::move(command)](ProjectSession& session) {
    return local_authoring::submit_local_preview_guest_command(session, command);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_presence(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  Json report = TRY(value_argument(call, "report"));
  return preview_command(std::move(state), [report = std::move(report)](ProjectSession& session) {
    return local_authoring::report_local_preview_guest_presence(session, report);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_leave(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  return preview_command(std::move(state), local_authoring::leave_local_preview_guest);
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_poses(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string viewer = TRY(text_argument(call, "viewer"));
  return preview_command(std::move(state), [viewer = std::move(viewer)](ProjectSession& session) {
    return local_authoring::local_preview_poses(session, viewer);
  });
}

}  // namespace vornakel::desktop
