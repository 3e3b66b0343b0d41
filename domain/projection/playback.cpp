#include "domain/projection/playback.hpp"

#include <algorithm>
#include <cmath>

#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Audio mixing, presentation timing and fades belong to the playback engine; until it runs here,
// what needs it is refused rather than stored half-made or reported as done.
DomainError playback_not_available(std::string_view what) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(what));
}

// A sound effect that neither loops nor is finishing its last pass does not survive a pause.
void drop_stale_sound_effect(Json& audio) {
  if (!audio.contains("se")) return;
  const Json& se = audio["se"];
  if (!se.is_object() || (!member_is_true(se, "loop") && member_or_null(se, "loop_disabled_at").is_null()))
    audio.erase("se");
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

double channel_volume_at(const Json& channel, std::int64_t t) {
  if (!channel.is_object()) return 0.0;
  const double volume = support::json_number(member_or_null(channel, "volume")).value_or(0.0);
  const std::optional<std::int64_t> fade = support::json_i64(member_or_null(channel, "fade_ms"));
  if (!fade || *fade <= 0) return volume;
  const double from = support::json_number(member_or_null(channel, "fade_from_volume")).value_or(volume);
  const std::optional<std::int64_t> fade_start = support::json_i64(member_or_null(channel, "fade_started_at"));
  const std::int64_t elapsed = fade_start ? std::max<std::int64_t>(0, support::sat_sub(t, *fade_start)) : 0;
  const double p = std::min(1.0, static_cast<double>(elapsed) / static_cast<double>(*fade));
  return from + (volume - from) * p;
}

DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now) {
  if (!audio.is_object()) return {};
  drop_stale_sound_effect(audio);
  for (auto& [name, channel] : audio.items()) {
    if (!channel.is_object()) continue;
    const std::optional<std::int64_t> fade_start = support::json_i64(member_or_null(channel, "fade_started_at"));
    const std::int64_t elapsed_fade = fade_start ? std::max<std::int64_t>(0, support::sat_sub(now, *fade_start)) : 0;
    const std::int64_t remaining_fade =
        support::sat_sub(support::json_i64(member_or_null(channel, "fade_ms")).value_or(0), elapsed_fade);
    const double volume = channel_volume_at(channel, now);
    channel["fade_from_volume"] = std::isfinite(volume) ? Json(volume) : Json();
    channel["fade_ms"] = std::max<std::int64_t>(0, remaining_fade);
    channel["fade_started_at"] = nullptr;
    if (member_is_true(channel, "playing") || remaining_fade >= 1) {
      const std::int64_t offset = support::json_i64(member_or_null(channel, "offset_ms")).value_or(0);
      const std::int64_t started = support::json_i64(member_or_null(channel, "started_at")).value_or(now);
      channel["offset_ms"] = std::max<std::int64_t>(0, support::sat_add(offset, support::sat_sub(now, started)));
    }
    if (auto disabled = support::json_i64(member_or_null(channel, "loop_disabled_at")))
      channel["loop_disabled_elapsed_ms"] = std::max<std::int64_t>(0, support::sat_sub(now, *disabled));
    channel["started_at"] = nullptr;
  }
  return {};
}

DomainResult<void> resume_audio_channels(Json& audio, std::int64_t now) {
  if (!audio.is_object()) return {};
  drop_stale_sound_effect(audio);
  for (auto& [name, channel] : audio.items()) {
    if (!channel.is_object()) continue;
    if (auto elapsed = support::json_i64(member_or_null(channel, "loop_disabled_elapsed_ms"))) {
      channel["loop_disabled_at"] = support::sat_sub(now, *elapsed);
      channel.erase("loop_disabled_elapsed_ms");
    }
    channel["started_at"] = now;
    channel["fade_started_at"] = now;
  }
  return {};
}

}  // namespace vornakel::domain
