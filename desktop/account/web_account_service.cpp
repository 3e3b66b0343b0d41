/*
 * Runs the dialog as a state machine over account.stage: the dispatcher picks a handler, which
 * checks that the stage permits the action, does its file and server work, and then moves the
 * stage. An action that returns an error leaves the stage as it was. The stage carries the login
 * it was opened with, and login, edit, save and logout first compare that with the file, so a
 * change made by another program is refused instead of overwritten.
 */
#include "desktop/account/web_account_service.hpp"

#include <openssl/crypto.h>

#include <set>

#include "authoring/client/authoring_client.hpp"
#include "authoring/login/login.hpp"
#include "authoring/preferences/edit_preference.hpp"
#include "authoring/sync/web_sync.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop::account {

namespace {

using authoring::AuthoringClientError;
using authoring::Config;
using authoring::McpScope;
using ViewResult = Result<Json, AuthoringClientError>;

AuthoringClientError request_error(std::string_view message) {
  return authoring::new_authoring_error("invalid_request", message);
}
AuthoringClientError reopen_error() { return request_error("Web連携を開き直してください。"); }

// The session cookie and CSRF token count too, so a fresh sign-in to the same server is seen as a
// change. A field left out here could change in the file unnoticed.
bool same_config(const Config& a, const Config& b) {
  return a.endpoint == b.endpoint && a.cookie == b.cookie && a.csrf_token == b.csrf_token && a.worlds == b.worlds &&
         a.allow_create == b.allow_create && a.allow_insecure == b.allow_insecure;
}

authoring::McpScopeLogin scope_login(const Config& config) {
  return authoring::McpScopeLogin{config.endpoint, config.worlds, config.allow_create};
}

// Converts the preference error to the client error type, so handlers can pass it on with TRY.
Result<McpScope, AuthoringClientError> load_scope(const WebAccount& account, const Config& config, const Json& user) {
  auto scope = authoring::load_mcp_scope_preference(account.config_path, scope_login(config), user);
  if (!scope) return std::unexpected(AuthoringClientError(scope.error()));
  return std::move(*scope);
}

// The password's bytes are overwritten before its memory goes, on every way out.
struct WipedText {
  // A reference, not a copy, so that the request's own string is wiped. That string must outlive
  // this object.
  std::string& text;
  ~WipedText() {
    // A plain memset just before memory is freed may be optimised away; OPENSSL_cleanse is not.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

// Also serves as the check that the account may be used: a guest is refused, and so is a missing
// or empty name. Dropping a call because the name seems unneeded would drop that check.
Result<std::string, AuthoringClientError> account_display_name(const Json& user) {
  if (user.is_object() && support::json_bool_member(user, "guest") == true)
    return std::unexpected(request_error("登録済みのアカウントでログインしてください。"));
  const std::string* name = user.is_object() ? support::json_string_member(user, "display_name") : nullptr;
  if (name == nullptr || name->empty()) return std::unexpected(request_error("アカウント情報を確認できませんでした。"));
  return *name;
}

Result<void, AuthoringClientError> check_stored_login_unchanged(const WebAccount& account,
                                                                const std::optional<Config>& expected) {
  const auto stored = TRY(load_web_login(account));
  // No login before and none now counts as unchanged, while a login that appeared or vanished does
  // not. Both sides are dereferenced only once they are known to agree on holding a value.
  if (stored.has_value() == expected.has_value() && (!stored || same_config(*stored, *expected))) return {};
  return std::unexpected(request_error("別の画面でログイン設定が変わりました。閉じてから開き直してください。"));
}

// Gives false both when no client can be built from the login and when the request fails. Callers
// turn that into a warning that the session may live on at the server.
bool logout_remote_session(const Config& config) {
  auto client = authoring::build_authoring_client(config);
  return client && authoring::send_authoring_request(*client, "POST", "/api/auth/logout", Json::object()).has_value();
}

Result<McpScope, AuthoringClientError> mcp_scope_from_selection(const StageScopeEditor& editor, const AccountSave& save) {
  if (save.scope == ScopeChoice::owned) {
    // Owned stands for all owned worlds and includes creating new ones, so it must come with
    // allow_create set and no world list. Owned together with one world id is refused as
    // contradictory.
    if (save.allow_create && save.worlds.empty()) return McpScope(authoring::McpScopeOwned{});
    return std::unexpected(request_error("所有ワールドの指定が不正です。"));
  }
  // The ids are checked against the list the editor was opened with, not a fresh one, so a request
  // can name only worlds that the user was shown.
  std::set<std::string> known;
  for (const auto& world : editor.worlds) known.insert(world.first);
  for (const auto& id : save.worlds)
    if (!known.contains(id)) return std::unexpected(request_error("編集可能なワールドを選んでください。"));
  auto scope = authoring::validate_mcp_world_selection(save.worlds, save.allow_create);
  if (!scope) return std::unexpected(AuthoringClientError(scope.error()));
  return std::move(*scope);
}

const char* scope_text(const McpScope& scope) {
  if (std::holds_alternative<authoring::McpScopeOwned>(scope)) return "owned";
  if (std::holds_alternative<authoring::McpScopeSelected>(scope)) return "selected";
  return "unset";
}

// world_count is 0 for owned and unset as well, so it has meaning only when scope is selected.
// Three selected worlds without creation give 3 and false, owned gives 0 and true, unset gives 0
// and false.
Json account_view(const McpScope& scope, const std::string& display_name) {
  const auto* selected = std::get_if<authoring::McpScopeSelected>(&scope);
  Json view = Json::object();
  view["kind"] = "account";
  view["scope"] = scope_text(scope);
  view["display_name"] = display_name;
  view["world_count"] = static_cast<std::uint64_t>(selected != nullptr ? selected->worlds.size() : 0);
  view["allow_create"] = selected != nullptr ? selected->allow_create : std::holds_alternative<authoring::McpScopeOwned>(scope);
  return view;
}

Json login_view(bool expired) { return Json{{"kind", "login"}, {"expired", expired}}; }
Json closed_view(bool remote_logout_failed) {
  return Json{{"kind", "closed"}, {"remote_logout_failed", remote_logout_failed}};
}
Json settings_view(authoring::DraftEditMode mode) {
  return Json{{"kind", "settings"}, {"mode", mode == authoring::DraftEditMode::copy ? "copy" : "overwrite"}};
}

ViewResult open(WebAccount& account) {
  // Opening again would replace the stage and drop the editor's state, so it has to be saved or
  // cancelled first.
  if (std::holds_alternative<StageScopeEditor>(account.stage))
    return std::unexpected(request_error("先に編集範囲を保存するか、閉じてください。"));
  const auto stored = TRY(load_web_login(account));
  if (!stored) {
    account.stage = StageLoginForm{};
    return login_view(false);
  }
  // Inside the lambda, TRY returns to `me` instead of leaving open, so a failure to build the
  // client is sorted by the same branches as a failed request.
  auto me = [&]() -> Result<Json, AuthoringClientError> {
    const auto client = TRY(authoring::build_authoring_client(*stored));
    return authoring::send_authoring_request(client, "GET", "/api/auth/me");
  }();
  if (!me) {
    if (me.error().status == 401) {
      // The refused login is kept so that a later login can check that the file still holds it,
      // and logout can delete it.
      account.stage = StageLoginForm{stored};
      return login_view(true);
    }
    if (me.error().code == "login_required") {
      account.stage = StageLoginForm{stored};
      return login_view(false);
    }
    // Other failures, such as a lost connection, say nothing against the login. The account stage
    // is still entered, which keeps logout possible while offline.
    account.stage = StageAccount{*stored};
    return Json{{"kind", "offline"}};
  }
  const Json user = support::member_or_null(*me, "user");
  const std::string name = TRY(account_display_name(user));
  const McpScope scope = TRY(load_scope(account, *stored, user));
  account.stage = StageAccount{*stored};
  return account_view(scope, name);
}

// The request is not const because its password is wiped in place.
ViewResult login(WebAccount& account, AccountLogin& request) {
  const WipedText wiped{request.password};
  const auto* form = std::get_if<StageLoginForm>(&account.stage);
  if (form == nullptr) return std::unexpected(reopen_error());
  const std::optional<Config> expected = form->kept;
  const std::string email(support::trim_unicode_white_space(request.email));
  // Lengths are counted in bytes, not characters. The email is trimmed before the check, the
  // password is used exactly as typed.
  if (email.find('@') == std::string::npos || email.size() > 254 || request.password.empty() ||
      request.password.size() > 1024)
    return std::unexpected(request_error("メールアドレスとパスワードを確認してください。"));
  auto client = TRY(authoring::build_authoring_client_for_endpoint(account.base_url, false));
  auto reply = authoring::login_with_password(client, email, request.password);
  if (!reply) {
    if (reply.error().status == 401) return std::unexpected(request_error("メールアドレスまたはパスワードが違います。"));
    return std::unexpected(reply.error());
  }
  // Cloned after the login request, so that it carries the client's state as the login left it.
  const Config config = authoring::clone_authoring_config(client);
  const Json user = authoring::parse_login_user(support::member_or_null(*reply, "user"));
  // From here on the server holds a new session. The lambda gathers every failure in one place so
  // that the session can be ended below. Saving comes last, so a failed check leaves the stored
  // login untouched.
  auto stored = [&]() -> Result<std::pair<std::string, McpScope>, AuthoringClientError> {
    std::string name = TRY(account_display_name(user));
    McpScope scope = TRY(load_scope(account, config, user));
    TRY(check_stored_login_unchanged(account, expected));
    TRY(authoring::save_authoring_config(config, account.config_path));
    return std::pair{std::move(name), std::move(scope)};
  }();
  if (!stored) {
    // If the new session cannot be ended either, the user is told that it may last until it
    // expires, which matters more than the first error.
    if (!logout_remote_session(config))
      return std::unexpected(request_error("ログイン情報の保存に失敗しました。ログインが期限まで残る可能性があります。"));
    return std::unexpected(stored.error());
  }
  account.stage = StageAccount{config};
  return account_view(stored->second, stored->first);
}

ViewResult edit(WebAccount& account) {
  const auto* signed_in = std::get_if<StageAccount>(&account.stage);
  if (signed_in == nullptr) return std::unexpected(reopen_error());
  // Copied, because replacing the stage below destroys the object that signed_in points into.
  const Config config = signed_in->config;
  TRY(check_stored_login_unchanged(account, config));
  const auto client = TRY(authoring::build_authoring_client(config));
  const Json me = TRY(authoring::send_authoring_request(client, "GET", "/api/auth/me"));
  const Json user = authoring::parse_login_user(support::member_or_null(me, "user"));
  const McpScope scope = TRY(load_scope(account, config, user));
  const auto worlds = TRY(authoring::list_web_worlds(client));
  const std::string name = TRY(account_display_name(user));

  // Keeps the scope and user as loaded now; save compares against them to notice a change made in
  // between.
  StageScopeEditor editor{config, {}, scope, user};
  Json world_list = Json::array();
  for (const auto& world : worlds) {
    editor.worlds.emplace_back(world.id, world.name);
    world_list.push_back(Json{{"id", world.id}, {"name", world.name}});
  }
  Json selected_ids = Json::array();
  bool allow_create = std::holds_alternative<authoring::McpScopeOwned>(scope);
  if (const auto* selected = std::get_if<authoring::McpScopeSelected>(&scope)) {
    for (const auto& id : selected->worlds) selected_ids.push_back(id);
    allow_create = selected->allow_create;
  }
  account.stage = std::move(editor);
  return Json{{"kind", "scope"}, {"scope", scope_text(scope)}, {"display_name", name},
              {"worlds", std::move(world_list)}, {"selected", std::move(selected_ids)}, {"allow_create", allow_create}};
}

ViewResult save(WebAccount& account, const AccountSave& request) {
  const auto* editor = std::get_if<StageScopeEditor>(&account.stage);
  if (editor == nullptr) return std::unexpected(reopen_error());
  TRY(check_stored_login_unchanged(account, editor->config));
  const McpScope stored = TRY(load_scope(account, editor->config, editor->user));
  // If the editor was opened on owned and another program has since stored a selection, saving
  // would silently undo that choice, so it is refused.
  if (!authoring::mcp_scope_equal(stored, editor->scope))
    return std::unexpected(request_error("編集範囲が変更されました。開き直してください。"));
  McpScope scope = TRY(mcp_scope_from_selection(*editor, request));
  const std::string name = TRY(account_display_name(editor->user));
  if (auto saved = authoring::save_mcp_scope_preference(account.config_path, scope_login(editor->config), editor->user,
                                                        scope);
      !saved)
    return std::unexpected(AuthoringClientError(saved.error()));
  // This destroys the object behind editor, so name and scope have to be taken before it.
  account.stage = StageClosed{};
  return account_view(scope, name);
}

ViewResult logout(WebAccount& account) {
  std::optional<Config> config;
  if (const auto* signed_in = std::get_if<StageAccount>(&account.stage)) config = signed_in->config;
  // A kept but unusable login can be signed out from the form as well. A form without one has
  // nothing to delete and is refused.
  if (const auto* form = std::get_if<StageLoginForm>(&account.stage)) config = form->kept;
  if (!config) return std::unexpected(reopen_error());
  TRY(check_stored_login_unchanged(account, config));
  // The local file goes first, so the desktop is signed out even when the server cannot be
  // reached. A failed remote logout is only reported in the view.
  TRY(authoring::delete_authoring_config(account.config_path));
  const bool ok = logout_remote_session(*config);
  account.stage = StageClosed{};
  return closed_view(!ok);
}

}  // namespace

// The payload must hold the alternative that belongs to the type, or std::get throws.
Result<Json, AuthoringClientError> apply_web_account_action(WebAccount& account, AccountAction& action) {
  switch (action.type) {
    case AccountActionType::open:
      return open(account);
    // The edit mode lives in its own preference, so reading or setting it needs no sign-in and
    // leaves the stage alone.
    case AccountActionType::settings: {
      auto mode = authoring::load_edit_preference(account.config_path);
      if (!mode) return std::unexpected(AuthoringClientError(mode.error()));
      return settings_view(*mode);
    }
    case AccountActionType::set_edit_mode: {
      const auto mode = std::get<AccountSetEditMode>(action.payload).mode == EditModeChoice::copy
                            ? authoring::DraftEditMode::copy
                            : authoring::DraftEditMode::overwrite;
      if (auto saved = authoring::save_edit_preference(account.config_path, mode); !saved)
        return std::unexpected(AuthoringClientError(saved.error()));
      return settings_view(mode);
    }
    case AccountActionType::login:
      return login(account, std::get<AccountLogin>(action.payload));
    case AccountActionType::edit:
      return edit(account);
    case AccountActionType::save:
      return save(account, std::get<AccountSave>(action.payload));
    // Accepted in every stage, and it drops unsaved editor choices without touching a file.
    case AccountActionType::cancel:
      account.stage = StageClosed{};
      return closed_view(false);
    case AccountActionType::logout:
      return logout(account);
  }
  // Reached only by a value outside the enumerators, as every case returns.
  return std::unexpected(reopen_error());
}

std::string web_account_error_message(const AuthoringClientError& error) {
  // The status is tested before the code. A wrong password does not end up here, because login has
  // already replaced that 401 with its own message.
  if (error.status == 401) return "ログインの有効期限が切れました。Web連携を開き直してください。";
  if (error.code == "network_error") return "Web版に接続できませんでした。通信環境を確認してください。";
  return error.message;
}

}  // namespace vornakel::desktop::account
