/*
 * Takes an asset record and its bytes to one JSON summary or one error. The size rule runs first,
 * then the record's "kind" picks the checker that reads the content and builds the summary. Models
 * and motions share one path, with an extra step for motions. A glTF dependency that is not
 * declared as an image gets its summary here, from its size alone. The clock passes through to the
 * audio branch and is unused elsewhere.
 */
#include "asset_validation/asset_file.hpp"

#include "asset_validation/audio/audio_check.hpp"
#include "asset_validation/effect/effect_package.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "asset_validation/image/image_check.hpp"
#include "asset_validation/vrm/vrma_motion.hpp"

namespace vornakel::asset_validation {
namespace {

CodeMessageError unsupported_kind() {
  return new_code_message_error("invalid_request", "対応していない素材形式です。");
}

Result<Json, CodeMessageError> check_model(Bytes file, bool motion) {
  Json summary = TRY(validate_model_asset(file, kMaxModelBufferBytes, kMaxModelDataUriBytes, true));
  summary["self_contained"] = true;
  // The motion check works with the summary that the model check has just built, so it has to come
  // second.
  if (motion) TRY(check_vrma_motion(file, summary));
  return summary;
}

}  // namespace

Result<Json, CodeMessageError> validate_asset_file(const Json& description, Bytes file,
                                                   const support::Clock& clock) {
  // An empty file stops here, so no checker below is handed zero bytes. A file of exactly
  // kMaxAssetFileBytes still passes.
  if (file.empty() || file.size() > kMaxAssetFileBytes)
    return std::unexpected(new_code_message_error("invalid_request", "素材の容量が不正です。"));
  const std::string* kind_text = support::json_string_member(description, "kind");
  if (!kind_text) return std::unexpected(unsupported_kind());
  const std::string_view kind = *kind_text;

  if (kind == "image" || kind == "texture" || kind == "character_image") return validate_image_asset(file);
  if (kind == "audio") return validate_audio_asset(file, clock);
  if (kind == "model" || kind == "avatar_model") return check_model(file, false);
  if (kind == "avatar_motion") return check_model(file, true);
  if (kind == "effect") return validate_effect_package(file);
  if (kind == "gltf_dependency") {
    const std::string* declared = support::json_string_member(description, "mime_type");
    // Without a declared type, or with one outside image/, control falls through to the buffer
    // summary.
    if (declared && declared->starts_with("image/")) return validate_image_asset(file);
    Json summary = Json::object();
    summary["role"] = "buffer";
    summary["bytes"] = static_cast<std::uint64_t>(file.size());
    // The declared type is not echoed: a record that says "application/gltf-buffer" still comes
    // out as "application/octet-stream".
    summary["mime_type"] = "application/octet-stream";
    return summary;
  }
  return std::unexpected(unsupported_kind());
}

Result<Json, CodeMessageError> validate_asset_file(const Json& description, Bytes file) {
  return validate_asset_file(description, file, support::SystemClock::instance());
}

}  // namespace vornakel::asset_validation
