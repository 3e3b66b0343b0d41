// The window's view of the running web sync: its progress and its cancel. Both answer at once
// on the thread that delivers calls, while the sync itself runs on the worker pool.
#include "desktop/native_commands.hpp"

namespace vornakel::desktop {

Result<PreparedCommand, CommandFailure> prepare_desktop_sync_progress(const CommandCall& call) {
  return PreparedCommand{[active = call.states.sync]() -> CommandResult { return active->progress_json(); }, {}};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_cancel_sync(const CommandCall& call) {
  return PreparedCommand{[active = call.states.sync]() -> CommandResult {
                           active->cancel();
                           return Json();
                         },
                         {}};
}

}  // namespace vornakel::desktop
