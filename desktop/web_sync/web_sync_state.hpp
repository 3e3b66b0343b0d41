#pragma once
// The one web sync that may change files at a time: its progress record, registered while it
// runs so that the window can show its step and cancel it, and the text a failed sync shows.
#include <memory>
#include <mutex>
#include <string>

#include "authoring/client/authoring_client.hpp"
#include "authoring/client/authoring_error.hpp"
#include "desktop/account/web_account.hpp"
#include "authoring/client/sync_progress.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::web_sync {

class ActiveSync;

// Held for the whole run of a registered sync; letting it go clears the registration.
class WebSyncRegistration {
 public:
  explicit WebSyncRegistration(std::shared_ptr<ActiveSync> active) : active_(std::move(active)) {}
  WebSyncRegistration(WebSyncRegistration&& other) noexcept = default;
  WebSyncRegistration& operator=(WebSyncRegistration&&) = delete;
  ~WebSyncRegistration();

 private:
  std::shared_ptr<ActiveSync> active_;
};

class ActiveSync {
 public:
  // Refused with "Web連携の処理中です。" while another sync is registered.
  friend Result<WebSyncRegistration, std::string> begin_web_sync(const std::shared_ptr<ActiveSync>& active,
                                                                 std::shared_ptr<authoring::SyncProgress> progress);
  void clear();
  // Cancels the registered sync while its step may still be cancelled; nothing registered
  // changes nothing.
  void cancel();
  // Null when nothing is registered, else {message, bytes, total, cancellable}.
  Json progress_json() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<authoring::SyncProgress> progress_;
};

Result<WebSyncRegistration, std::string> begin_web_sync(const std::shared_ptr<ActiveSync>& active,
                                                        std::shared_ptr<authoring::SyncProgress> progress);

// The client of the stored login (none when nobody is signed in), built while the account's
// lock is held; an account action in progress refuses the sync.
Result<std::optional<authoring::AuthoringClient>, authoring::AuthoringClientError> web_sync_client_from_account(
    account::WebAccount& account);

// The text the window shows for a failed sync: only "cancelled", "login_required" and
// "account_mismatch" keep their code as a prefix.
std::string web_sync_error_message(const authoring::AuthoringClientError& error);

}  // namespace vornakel::desktop::web_sync
