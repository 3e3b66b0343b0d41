#pragma once
// Small decisions beside the operation path: how world editing classifies an object edit, the
// default duration of an effect action, and which pose samples the browser host keeps.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/json.hpp"

namespace vornakel::domain {

struct ObjectEditTarget {
  std::string object_id;
  bool exists = false;
  bool is_root = false;
};

enum class ObjectEditClass { create, set_transform, set_component, rename, reparent, remove, duplicate, set_scene };
enum class ObjectEditRefusal { object_missing, object_exists, root_cannot_move, root_cannot_delete, not_object_edit };

struct ClassifiedObjectEdit {
  ObjectEditClass kind;
  ObjectEditTarget target;
};

std::variant<ClassifiedObjectEdit, ObjectEditRefusal> classify_object_edit(const ObjectEditTarget& target,
                                                                           std::string_view type);
std::optional<std::int64_t> default_effect_duration_ms(std::optional<std::int64_t> duration_ms, std::string_view type,
                                                       const Json& action);

// The sample still applies: same state epoch and presence generation, taken in the scene the
// participant stands in now, no teleport pending, the participant neither removed nor banned.
bool pose_sample_is_current(const Json& state, std::string_view participant_id, const Json& sample);
using PoseSamples = std::map<std::string, Json, std::less<>>;
void retain_current_pose_samples(PoseSamples& samples, const Json& state);

}  // namespace vornakel::domain
