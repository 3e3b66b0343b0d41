#include "authoring/client/sync_progress.hpp"

#include "support/saturating.hpp"

namespace vornakel::authoring {

AuthoringClientError sync_cancelled_error() { return new_authoring_error("cancelled", "送受信をキャンセルしました。"); }

std::shared_ptr<SyncProgress> new_web_sync_progress() { return std::make_shared<SyncProgress>(); }

SyncProgress::Snapshot SyncProgress::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{message_, bytes_, total_, cancellable_, cancelled_};
}

bool SyncProgress::cancel() {
  std::lock_guard lock(mutex_);
  if (cancellable_) cancelled_ = true;
  return cancelled_;
}

Result<void, AuthoringClientError> SyncProgress::check_cancelled() const {
  std::lock_guard lock(mutex_);
  if (cancelled_) return std::unexpected(sync_cancelled_error());
  return {};
}

Result<void, AuthoringClientError> SyncProgress::set_step(std::string_view message,
                                                          std::optional<std::uint64_t> total) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return std::unexpected(sync_cancelled_error());
  message_ = message;
  total_ = total;
  bytes_ = 0;
  return {};
}

Result<void, AuthoringClientError> SyncProgress::set_step_final(std::string_view message) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return std::unexpected(sync_cancelled_error());
  message_ = message;
  total_.reset();
  bytes_ = 0;
  cancellable_ = false;
  return {};
}

Result<void, AuthoringClientError> SyncProgress::add_bytes(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return std::unexpected(sync_cancelled_error());
  bytes_ = support::sat_add(bytes_, count);
  return {};
}

}  // namespace vornakel::authoring
