#include "desktop/web_sync/web_sync_state.hpp"

namespace vornakel::desktop::web_sync {

WebSyncRegistration::~WebSyncRegistration() {
  if (active_) active_->clear();
}

Result<WebSyncRegistration, std::string> begin_web_sync(const std::shared_ptr<ActiveSync>& active,
                                                        std::shared_ptr<authoring::SyncProgress> progress) {
  const std::lock_guard lock(active->mutex_);
  if (active->progress_) return std::unexpected(std::string("Web連携の処理中です。"));
  active->progress_ = std::move(progress);
  return WebSyncRegistration(active);
}

void ActiveSync::clear() {
  const std::lock_guard lock(mutex_);
  progress_.reset();
}

void ActiveSync::cancel() {
  const std::lock_guard lock(mutex_);
  if (progress_) (void)progress_->cancel();
}

Json ActiveSync::progress_json() const {
  const std::lock_guard lock(mutex_);
  if (!progress_) return Json();
  const auto snapshot = progress_->snapshot();
  // `cancelled` is never sent.
  Json out = Json::object();
  out["message"] = std::string(snapshot.message);
  out["bytes"] = snapshot.bytes;
  out["total"] = snapshot.total ? Json(*snapshot.total) : Json();
  out["cancellable"] = snapshot.cancellable;
  return out;
}

Result<std::optional<authoring::AuthoringClient>, authoring::AuthoringClientError> web_sync_client_from_account(
    account::WebAccount& account) {
  const std::unique_lock lock(account.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(authoring::new_authoring_error("invalid_request", "Web連携の処理中です。"));
  const auto login = TRY(account::load_web_login(account));
  if (!login) return std::nullopt;
  return TRY(authoring::build_authoring_client(*login));
}

std::string web_sync_error_message(const authoring::AuthoringClientError& error) {
  if (error.code == "cancelled") return "cancelled: " + error.message;
  if (error.status == 401 || error.code == "login_required") return "login_required: Web版にログインしてください。";
  if (error.code == "account_mismatch") return "account_mismatch: " + error.message;
  return error.message;
}

}  // namespace vornakel::desktop::web_sync
