#pragma once
// The web account dialog: sign in and out, the draft edit mode, and the web worlds that
// MCP-driven editing may change. One action at a time moves the dialog's stage; the stored
// files change only through the preference and sign-in files of the authoring library.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "authoring/preferences/mcp_scope_preference.hpp"
#include "desktop/account/web_account.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json.hpp"

namespace vornakel::desktop::account {

enum class EditModeChoice { overwrite, copy };
VORNAKEL_UNIT_ENUM(EditModeChoice, "overwrite", "copy")
enum class ScopeChoice { owned, selected };
VORNAKEL_UNIT_ENUM(ScopeChoice, "owned", "selected")

struct AccountOpen {};
struct AccountSettings {};
struct AccountSetEditMode {
  EditModeChoice mode = EditModeChoice::overwrite;
};
struct AccountLogin {
  std::string email;
  std::string password;
};
struct AccountEdit {};
struct AccountSave {
  ScopeChoice scope = ScopeChoice::owned;
  std::vector<std::string> worlds;
  bool allow_create = false;
};
struct AccountCancel {};
struct AccountLogout {};
VORNAKEL_RECORD(AccountOpen, ignore_unknown_keys)
VORNAKEL_RECORD(AccountSettings, ignore_unknown_keys)
VORNAKEL_RECORD(AccountEdit, ignore_unknown_keys)
VORNAKEL_RECORD(AccountCancel, ignore_unknown_keys)
VORNAKEL_RECORD(AccountLogout, ignore_unknown_keys)
VORNAKEL_RECORD(AccountSetEditMode, refuse_unknown_keys, VORNAKEL_FIELD(mode))
VORNAKEL_RECORD(AccountLogin, refuse_unknown_keys, VORNAKEL_FIELD(email), VORNAKEL_FIELD(password))
VORNAKEL_RECORD(AccountSave, refuse_unknown_keys, VORNAKEL_FIELD(scope), VORNAKEL_FIELD(worlds),
                VORNAKEL_FIELD(allow_create))

enum class AccountActionType { open, settings, set_edit_mode, login, edit, save, cancel, logout };
struct AccountAction
    : protocol::codec::TaggedValue<AccountActionType, AccountOpen, AccountSettings, AccountSetEditMode, AccountLogin,
                                   AccountEdit, AccountSave, AccountCancel, AccountLogout> {};
VORNAKEL_TAGGED(AccountAction, "type",
                VORNAKEL_VARIANT("open", AccountOpen),
                VORNAKEL_VARIANT("settings", AccountSettings),
                VORNAKEL_VARIANT("set_edit_mode", AccountSetEditMode),
                VORNAKEL_VARIANT("login", AccountLogin),
                VORNAKEL_VARIANT("edit", AccountEdit),
                VORNAKEL_VARIANT("save", AccountSave),
                VORNAKEL_VARIANT("cancel", AccountCancel),
                VORNAKEL_VARIANT("logout", AccountLogout))

// Applies one action; the caller holds the account's lock. The reply is the dialog's view.
Result<Json, authoring::AuthoringClientError> apply_web_account_action(WebAccount& account, AccountAction& action);

// The text the dialog shows for a failed action.
std::string web_account_error_message(const authoring::AuthoringClientError& error);

}  // namespace vornakel::desktop::account
