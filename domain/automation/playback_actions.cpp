/*
 * Carries out the playback actions of gimmicks on the session state. A dispatcher picks the
 * handler by action type: audio changes a channel of the action's scene, a played effect or
 * animation becomes an entry with its own clock, and presentations and most stops are handed on to
 * the shared playback functions. The run id that an effect action may carry decides which older
 * cues are withdrawn when the effect starts or stops. Errors are returned as a DomainResult, and
 * TRY passes the first one on to the caller.
 */
#include "domain/automation/playback_actions.hpp"

#include "domain/automation/performance_cues.hpp"

#include <optional>
#include <string>

#include "domain/world/world_queries.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/automation/playback.hpp"
#include "domain/session/counters.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// 24 hours in milliseconds, 24 * 60 * 60 * 1000. The limit itself is still accepted.
constexpr std::int64_t max_playback_ms = 86'400'000;

std::optional<std::string> run_of(const Json& action) {
  const std::string* run = string_member(action, "_performance_run");
  return run != nullptr ? std::optional(*run) : std::nullopt;
}

DomainResult<void> play_audio(const ActionContext& c, std::string_view type, const Json& action) {
  TRY(apply_audio_command(c.state, type, action, c.now, c.action_scene));
  if (!action.contains("audience")) return {};
  const std::string* named = string_member(action, "channel");
  const std::string channel = named != nullptr ? *named : "bgm1";
  // The audio state is read only after the command has been applied, so the copy changed here and
  // written back whole includes what the command did. Reading it earlier would undo the command on
  // writing back.
  Json audio = scene_audio_state(c.state, c.action_scene);
  if (!audio.is_object()) audio = Json::object();
  Json& entry = audio[channel];
  if (!entry.is_object()) entry = Json::object();
  entry["audience"] = action["audience"];
  if (action.contains("source_message_id")) entry["source_message_id"] = action["source_message_id"];
  set_scene_audio_state(c.state, c.action_scene, std::move(audio));
  return {};
}

// animation.play with a clip: the target must carry a model whose clip passed the asset check.
DomainResult<void> check_clip(const Json& state, const Json& action) {
  const std::string target = *TRY(require_string_field(action, "target_object_id"));
  const Json object = TRY(resolve_effective_object(state, target));
  const std::string* asset = string_member(member_or_null(member_or_null(object, "components"), "model"), "asset_id");
  if (asset == nullptr) return std::unexpected(domain_error("INVALID_CLIP", "対象にモデルがありません"));
  const std::string* clip = string_member(action, "clip");
  if (clip == nullptr) return std::unexpected(domain_error("INVALID_CLIP", "clip名が必要です"));
  // The clip list is kept per model asset, not per object, so objects that share an asset share
  // its permitted clips.
  if (!validation::list_contains_string(member_or_null(member_or_null(state, "validated_model_clips"), *asset), *clip))
    return std::unexpected(domain_error("FORBIDDEN", "対象モデルに検証済みclipがありません"));
  return {};
}

DomainResult<void> play_entry(const ActionContext& c, std::string_view type, const Json& action) {
  const bool effect = type == "effect.play";
  if (!effect && !member_or_null(action, "clip").is_null()) TRY(check_clip(c.state, action));
  Json* collection = object_member_for_write(c.state, effect ? "effects" : "animations");
  if (collection == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッションの状態が不正です"));
  // The entry starts as a copy of the whole action, so the action's other fields stay with it. The
  // assignments below must follow the copy: they make the clock, epoch and actor come from the
  // context even when the action has members of those names.
  Json entry = action;
  const std::string* given = string_member(action, "id");
  // An action that names an id replaces the entry already stored under it. Generated ids use the
  // "effect" prefix for animations as well.
  const std::string id = given != nullptr ? *given : new_prefixed_id("effect");
  entry["id"] = id;
  entry["started_at"] = c.now;
  entry["elapsed_ms"] = 0;
  entry["epoch"] = member_or_null(c.state, "state_epoch");
  entry["actor"] = member_or_null(c.participant, "identity_id");
  entry["context_scene_id"] = c.action_scene ? Json(*c.action_scene) : Json();
  // This only fills a gap: a scene_id named by the action wins, and without a target scene the
  // entry gets null.
  if (member_is_true(action, "_manual_scene_scope") && member_or_null(action, "scene_id").is_null())
    entry["scene_id"] = c.target_scene ? Json(*c.target_scene) : Json();

  const Json& duration_value = member_or_null(action, "duration_ms");
  // Stays empty when duration_ms is missing or not an integer, which leaves the choice to
  // default_effect_duration_ms. An unsigned 2^63 does not fit the signed type and becomes
  // 86400001, so the range check rejects it instead of treating it as absent.
  std::optional<std::int64_t> duration;
  // An integer past the signed range is out of range as well.
  if (duration_value.is_number_integer()) duration = support::json_i64(duration_value).value_or(max_playback_ms + 1);
  duration = default_effect_duration_ms(duration, type, action);
  if (duration) {
    if (*duration < 1 || *duration > max_playback_ms)
      return std::unexpected(domain_error("INVALID_DURATION", "演出時間は1msから24時間です"));
    // At now 5000 a duration of 2000 gives remaining_ms 2000 and due_at 7000. Without a duration
    // none of the three fields is set here.
    entry["duration_ms"] = *duration;
    entry["remaining_ms"] = *duration;
    entry["due_at"] = support::sat_add(c.now, *duration);
  }
  // This comes after the duration check, so a rejected play leaves the earlier cues of the effect
  // in place.
  if (effect) drop_superseded_effect_cues(c.state, id, run_of(action));
  entry_for_write(c.state, effect ? "effects" : "animations", id);
  (*collection)[id] = std::move(entry);
  return {};
}

}  // namespace

DomainResult<void> execute_playback_action(const ActionContext& context, std::string_view type, const Json& action) {
  if (type == "audio.play" || type == "audio.stop" || type == "audio.set_volume") return play_audio(context, type, action);
  if (type == "effect.play" || type == "animation.play") return play_entry(context, type, action);
  if (type == "presentation.show") return show_presentation_from_action(context.state, context.participant, action, context.now);
  if (type == "effect.stop" || type == "presentation.hide") {
    const std::string id = *TRY(require_string_field(action, "id"));
    return stop_playback_entry(context.state, type == "effect.stop" ? "effects" : "presentations", id, context.now,
                               type == "effect.stop" ? run_of(action) : std::nullopt);
  }
  if (type == "animation.stop") {
    Json* animations = object_member_for_write(context.state, "animations");
    if (animations == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッションの状態が不正です"));
    const std::string id = *TRY(require_string_field(action, "id"));
    // An unknown id is not an error. A known one is removed at once, without the stopping phase
    // that stop_playback_entry gives entries with a fade-out.
    if (existing_entry_for_write(context.state, "animations", id) != nullptr) animations->erase(id);
    return {};
  }
  return std::unexpected(domain_error("UNSUPPORTED_ACTION", "未対応Action: " + std::string(type)));
}

}  // namespace vornakel::domain
