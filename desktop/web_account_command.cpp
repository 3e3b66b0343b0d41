// The web account dialog's one command: an action applied under the account's lock, which an
// account action or the start of a sync takes without waiting.
#include "desktop/account/web_account_service.hpp"
#include "desktop/native_commands.hpp"

namespace vornakel::desktop {

Result<PreparedCommand, CommandFailure> prepare_desktop_web_account(const CommandCall& call) {
  const Json argument = TRY(value_argument(call, "action"));
  auto action = protocol::codec::read_value<account::AccountAction>(argument);
  if (!action) return std::unexpected(invalid_argument(call, "action", action.error().message));
  if (call.invocation.window_label != "main") return std::unexpected(text_failure("プロジェクト画面から操作してください。"));
  return PreparedCommand{[account = call.states.account, action = std::move(*action)]() mutable -> CommandResult {
                           const std::unique_lock lock(account->mutex, std::try_to_lock);
                           if (!lock.owns_lock()) return std::unexpected(text_failure("Web連携の処理中です。"));
                           auto view = account::apply_web_account_action(*account, action);
                           if (!view) return std::unexpected(text_failure(account::web_account_error_message(view.error())));
                           return std::move(*view);
                         },
                         {}};
}

}  // namespace vornakel::desktop
