#include "domain/projection/playback.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Audio mixing, presentation timing and fades belong to the playback engine; until it runs here,
// what needs it is refused rather than stored half-made or reported as done.
DomainError playback_not_available(std::string_view what) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(what));
}

bool has_audio_channels(const Json& audio) {
  for (const char* channel : {"bgm1", "bgm2", "environment", "se"})
    if (!member_or_null(audio, channel).is_null()) return true;
  return false;
}

}  // namespace

DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene) {
  (void)state, (void)payload, (void)now, (void)scene;
  return std::unexpected(playback_not_available(type));
}

DomainResult<void> show_presentation(Json& state, const Json& participant, const Json& payload, const Json& content,
                                     std::string_view slot, std::int64_t now) {
  (void)state, (void)participant, (void)payload, (void)slot, (void)now;
  if (!content.is_object()) return std::unexpected(domain_error("INVALID_COMMAND", "演出は辞書です"));
  return std::unexpected(playback_not_available("presentation.show"));
}

DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry) {
  const std::string* scene = string_member(entry, "scene_id");
  if (scene == nullptr) return {};
  const SceneId own = participant_scene_id(state, participant);
  if (!own || *own != *scene) return std::unexpected(domain_error("FORBIDDEN", "このシーンの演出ではありません"));
  return {};
}

DomainResult<void> stop_playback_entry(Json& state, std::string_view collection, std::string_view id,
                                       std::int64_t now) {
  (void)now;
  Json* entries = support::json_member(state, collection);
  if (collection == "effects") {
    const Json& cues = member_or_null(state, "performance_cues");
    if (cues.is_array() && !cues.empty()) return std::unexpected(playback_not_available("effect.stop"));
  }
  if (entries == nullptr || !entries->is_object()) return {};
  const Json& entry = member_or_null(*entries, id);
  if (entry.is_null() || member_is_true(entry, "completed") || member_is_true(entry, "stopping")) return {};
  const std::optional<std::int64_t> fade = read_time(member_or_null(entry, "fade_out_ms"));
  if (fade && *fade > 0) return std::unexpected(playback_not_available("fade_out"));
  entries->erase(std::string(id));
  return {};
}

DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now) {
  (void)now;
  if (has_audio_channels(audio)) return std::unexpected(playback_not_available("audio"));
  return {};
}

DomainResult<void> resume_audio_channels(Json& audio, std::int64_t now) {
  (void)now;
  if (has_audio_channels(audio)) return std::unexpected(playback_not_available("audio"));
  return {};
}

}  // namespace vornakel::domain
