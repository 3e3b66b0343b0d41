#pragma once
// The one shared record a running web sync reports into: the step shown to the user, the bytes
// of the current step, and whether the user may still cancel. Cancelling only sets a flag; the
// transfer notices it at its next progress operation.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "authoring/client/authoring_error.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

class SyncProgress {
 public:
  struct Snapshot {
    std::string_view message;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;
    bool cancellable = true;
    bool cancelled = false;
  };

  Snapshot snapshot() const;
  // Marks the sync cancelled while it is cancellable; says whether the flag is now set.
  bool cancel();

  Result<void, AuthoringClientError> check_cancelled() const;
  Result<void, AuthoringClientError> set_step(std::string_view message, std::optional<std::uint64_t> total);
  Result<void, AuthoringClientError> set_step_final(std::string_view message);
  Result<void, AuthoringClientError> add_bytes(std::uint64_t count);

 private:
  mutable std::mutex mutex_;
  std::string_view message_ = "Web版に接続しています";  // always a fixed text of the program
  std::uint64_t bytes_ = 0;
  std::optional<std::uint64_t> total_;
  bool cancellable_ = true;
  bool cancelled_ = false;
};

std::shared_ptr<SyncProgress> new_web_sync_progress();

AuthoringClientError sync_cancelled_error();

}  // namespace vornakel::authoring
