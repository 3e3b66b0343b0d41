/*
 * Accepts a motion file by combining what its own bytes show with the duration the earlier model
 * check measured.
 */
#include "asset_validation/vrm/vrma_motion.hpp"

#include "asset_validation/gltf/gltf_container.hpp"

namespace vornakel::asset_validation {

Result<void, CodeMessageError> check_vrma_motion(Bytes file, const Json& model_summary) {
  const GltfContainerView container = TRY(read_gltf_container_view(file));
  const Json* extensions = support::json_member(container.document, "extensions");
  const Json* animation = extensions ? support::json_member(*extensions, "VRMC_vrm_animation") : nullptr;
  const auto ms = support::json_u64_member(model_summary, "duration_ms");
  // A file the container reader refuses keeps that reader's error; every failed condition here
  // shares one message. A summary without duration_ms fails too.
  const bool motion = file.size() <= kMaxMotionFileBytes && is_glb(file) && animation && !animation->is_null() &&
                      ms && *ms >= 1 && *ms <= kMaxMotionDurationMs;
  if (!motion) return std::unexpected(new_code_message_error("invalid_request", "VRMAモーションを指定してください。"));
  return {};
}

}  // namespace vornakel::asset_validation
