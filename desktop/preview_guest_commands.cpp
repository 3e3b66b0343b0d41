// The local preview's other participants and the poses of the others: what the trial screen
// needs to show other audiences' views beside the author's. The local API's preview routes act
// for the author alone; these act on the same running preview, under the same locks. Each names
// its guest by the optional argument `guest` ("local-guest" when it is not given).
#include "desktop/native_commands.hpp"
#include "local_authoring/api/local_preview.hpp"

namespace vornakel::desktop {

namespace {

using local_authoring::ProjectSession;
using PreviewStep = std::function<Result<Json, CodeMessageError>(ProjectSession&)>;

// Each prepare step of this file ends here. The body only keeps the step and a shared hold on the
// desktop state, so nothing touches the project during prepare: an application with no open
// project passes prepare and fails when the body reaches on_open_project. No after-counting check
// is given.
PreparedCommand preview_command(SharedDesktopState state, PreviewStep step) {
  return PreparedCommand{[state = std::move(state), step = std::move(step)]() { return on_open_project(*state, step); }};
}

// Only an argument that was left out gets the default name. A reader failure goes back to the
// caller through TRY, so a guest that can't be read is refused instead of being taken for the
// local one.
Result<std::string, CommandFailure> guest_argument(const CommandCall& call) {
  std::optional<std::string> guest = TRY(optional_text_argument(call, "guest"));
  return guest.value_or(std::string(local_authoring::kLocalGuest));
}

}  // namespace

// The readers run in a fixed order (state, guest, role, displayName) and the first one that fails
// decides the failure the front end gets. The strings are moved into the closure because `call`
// holds nothing but references.
Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_join(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string guest = TRY(guest_argument(call));
  std::string role = TRY(text_argument(call, "role"));
  std::string name = TRY(text_argument(call, "displayName"));
  return preview_command(std::move(state), [guest = std::move(guest), role = std::move(role),
                                            name = std::move(name)](ProjectSession& session) {
    // Role and name are handed on as read. An error from the join comes back as the command's text
    // failure.
    return local_authoring::join_local_preview_guest(session, guest, role, name);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_state(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string guest = TRY(guest_argument(call));
  return preview_command(std::move(state), [guest = std::move(guest)](ProjectSession& session) {
    return local_authoring::local_preview_guest_state(session, guest);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_command(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string guest = TRY(guest_argument(call));
  // Taken as a JSON value of whatever shape. This step requires the argument but doesn't look
  // inside it.
  Json command = TRY(value_argument(call, "command"));
  return preview_command(std::move(state), [guest = std::move(guest), command = std::move(command)](ProjectSession& session) {
    return local_authoring::submit_local_preview_guest_command(session, guest, command);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_presence(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string guest = TRY(guest_argument(call));
  // Required like the guest's command, and likewise passed on without a look at its members.
  Json report = TRY(value_argument(call, "report"));
  return preview_command(std::move(state), [guest = std::move(guest), report = std::move(report)](ProjectSession& session) {
    return local_authoring::report_local_preview_guest_presence(session, guest, report);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_guest_leave(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string guest = TRY(guest_argument(call));
  // The step runs later, so it owns the guest's name and is given the session only at that moment.
  return preview_command(std::move(state), [guest = std::move(guest)](ProjectSession& session) {
    return local_authoring::leave_local_preview_guest(session, guest);
  });
}

Result<PreparedCommand, CommandFailure> prepare_desktop_preview_poses(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  // Unlike `guest`, the viewer has no default: a call without it fails in prepare and the body
  // never runs.
  std::string viewer = TRY(text_argument(call, "viewer"));
  return preview_command(std::move(state), [viewer = std::move(viewer)](ProjectSession& session) {
    return local_authoring::local_preview_poses(session, viewer);
  });
}

}  // namespace vornakel::desktop
