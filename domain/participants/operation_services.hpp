#pragma once
// Small decisions beside the operation path: the default duration of an effect action, and which
// pose samples the browser host keeps.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// A given duration stays; an "effect.play" of an asset that does not loop lasts 3000 ms.
std::optional<std::int64_t> default_effect_duration_ms(std::optional<std::int64_t> duration_ms, std::string_view type,
                                                       const Json& action);

// The sample still applies: same state epoch and presence generation, taken in the scene the
// participant stands in now, no teleport pending, the participant neither removed nor banned.
bool pose_sample_is_current(const Json& state, std::string_view participant_id, const Json& sample);
using PoseSamples = std::map<std::string, Json, std::less<>>;
void retain_current_pose_samples(PoseSamples& samples, const Json& state);

}  // namespace vornakel::domain
