/*
 * Decides how long an effect lasts when no duration was given, and whether a stored pose sample
 * still matches the participant's record. The decisions rest on the values passed in, and nothing
 * is kept between calls. retain_current_pose_samples applies the sample test to a whole map and
 * erases, in place, the entries that fail it.
 */
#include "domain/participants/operation_services.hpp"

#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

std::optional<std::int64_t> default_effect_duration_ms(std::optional<std::int64_t> duration_ms, std::string_view type,
                                                       const Json& action) {
  if (duration_ms) return duration_ms;
  if (type == "effect.play" && action.is_object() && string_member(action, "asset_id") != nullptr &&
      !member_is_true(action, "loop"))
    return 3000;
  return std::nullopt;
}

bool pose_sample_is_current(const Json& state, std::string_view participant_id, const Json& sample) {
  const Json& record = member_or_null(member_or_null(state, "participants"), participant_id);
  if (!record.is_object()) return false;
  // A sample stamped with generation 4 is dropped once the record holds 5, even when the
  // participant still stands in the same scene.
  if (!support::json_equal(member_or_null(sample, "_state_epoch"), member_or_null(state, "state_epoch")) ||
      !support::json_equal(member_or_null(sample, "_presence_generation"),
                           member_or_null(record, "presence_generation")))
    return false;
  // A sample taken without a scene stays current only while the participant has none.
  const std::string* taken_in = string_member(sample, "_scene_id");
  const SceneId scene = participant_scene_id(state, record);
  // A sample that names a scene also fails when the participant has none, since an empty optional
  // differs from every text.
  if (taken_in != nullptr ? scene != *taken_in : scene.has_value()) return false;
  return !participant_has_pending_teleport(record) && !member_is_true(record, "removed") &&
         !member_is_true(record, "banned");
}

void retain_current_pose_samples(PoseSamples& samples, const Json& state) {
  std::erase_if(samples, [&](const auto& entry) { return !pose_sample_is_current(state, entry.first, entry.second); });
}

}  // namespace vornakel::domain
