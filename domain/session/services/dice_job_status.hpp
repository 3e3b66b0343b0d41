#pragma once
// Reading a queued dice job's status, and checking a voice group name.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

enum class DiceJobStatusKind { pending, resolved, failed, cancelled, unrecognized };

struct DiceJobStatus {
  DiceJobStatusKind kind = DiceJobStatusKind::unrecognized;
  bool recovery_only = false;  // pending jobs only
};

DiceJobStatus read_dice_job_status(const Json& job);

// The trimmed name, or nullopt for control characters anywhere, an empty rest or more than 80
// characters.
std::optional<std::string> check_voice_channel_name(std::string_view name);

}  // namespace vornakel::domain
