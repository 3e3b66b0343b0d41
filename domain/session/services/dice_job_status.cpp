/*
 * Maps a stored job's status text to a kind and checks names typed for voice groups.
 */
#include "domain/session/services/dice_job_status.hpp"

#include "domain/session/state_access.hpp"
#include "support/utf8.hpp"

namespace vornakel::domain {

DiceJobStatus read_dice_job_status(const Json& job) {
  const std::string* status = string_member(job, "status");
  if (status == nullptr) return {};
  if (*status == "pending") return {DiceJobStatusKind::pending, member_is_true(job, "recovery_only")};
  if (*status == "resolved") return {DiceJobStatusKind::resolved};
  if (*status == "failed") return {DiceJobStatusKind::failed};
  if (*status == "cancelled") return {DiceJobStatusKind::cancelled};
  return {};
}

std::optional<std::string> check_voice_channel_name(std::string_view name) {
  // Asked before trimming, which could otherwise strip a leading line break and let the name pass.
  if (support::contains_control_character(name)) return std::nullopt;
  const std::string_view trimmed = support::trim_unicode_white_space(name);
  // Counts Unicode scalars, not bytes: 80 kana of 3 bytes each pass at 240 bytes.
  if (trimmed.empty() || support::utf8_scalar_count(trimmed) > 80) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vornakel::domain
