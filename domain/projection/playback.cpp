/*
 * Changes playback entries in the session's JSON state: audio channels per scene, presentations by
 * slot, and the stopping of timed entries. Audio commands edit a copy of the scene's audio object
 * and store it at the end, so a refusal on the way leaves the state alone. Positions and fades are
 * kept as start times plus offsets, not ticked. Pausing folds the time run so far into those
 * offsets and clears the starts; resuming sets new starts, so it relies on a pause before it.
 * channel_volume_at gives the level of a fade at a moment, for both commands and pauses.
 */
#include "domain/projection/playback.hpp"

#include <algorithm>
#include <cmath>

#include "domain/automation/performance_cues.hpp"
#include "domain/authoring/world_queries.hpp"
#include "domain/characters/audiences.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/codec/unit_enums.hpp"
#include "support/saturating.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// A sound effect that neither loops nor is finishing its last pass does not survive a pause.
void drop_stale_sound_effect(Json& audio) {
  if (!audio.contains("se")) return;
  const Json& se = audio["se"];
  // An entry that is no object goes too. A set loop_disabled_at marks a last pass: {"loop": false,
  // "loop_disabled_at": 8000} stays, while the same entry without that stamp is erased.
  if (!se.is_object() || (!member_is_true(se, "loop") && member_or_null(se, "loop_disabled_at").is_null()))
    audio.erase("se");
}

// Used when neither the payload nor its content gives a duration and the presentation is not
// persistent.
constexpr std::int64_t default_presentation_ms = 3000;

// What each of the protocol's audio channels plays, and whether it loops unless told.
struct ChannelKind {
  const char* kind;
  bool default_loop;
};
ChannelKind kind_of(protocol::AudioChannel channel) {
  switch (channel) {
    case protocol::AudioChannel::bgm1:
    case protocol::AudioChannel::bgm2: return {"bgm", true};
    case protocol::AudioChannel::environment: return {"ambient", true};
    case protocol::AudioChannel::se: return {"se", false};
  }
  // Reached only by a value outside the enumerators, which is then treated as a sound effect.
  return {"se", false};
}

}  // namespace

// Checks the channel and fade for every command type first, then lets the type's branch build the
// channel's new entry. A payload without a text "channel" means bgm1.
DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene) {
  Json audio = scene_audio_state(state, scene);
  if (!audio.is_object()) audio = Json::object();
  const std::string* named = payload.is_object() ? string_member(payload, "channel") : nullptr;
  const std::string channel = named != nullptr ? *named : "bgm1";
  // The channel is judged by key (a name outside the protocol's list gets this refusal).
  const std::optional<protocol::AudioChannel> named_channel = protocol::codec::value_of<protocol::AudioChannel>(channel);
  if (!named_channel) return std::unexpected(domain_error("INVALID_CHANNEL", "不正な音楽チャンネルです"));
  const ChannelKind known = kind_of(*named_channel);
  std::int64_t fade = 50;
  if (payload.is_object() && payload.contains("fade_ms")) {
    const Json& value = payload["fade_ms"];
    // Fractions such as 50.0 are refused, not rounded, and an integer that does not fit 64 signed
    // bits fails the same way.
    const std::optional<std::int64_t> ms =
        value.is_number_integer() || value.is_number_unsigned() ? support::json_i64(value) : std::nullopt;
    if (!ms || *ms < 0 || *ms > 60000)
      return std::unexpected(domain_error("INVALID_DURATION", "フェード時間は0〜60000msの整数です"));
    fade = *ms;
  }
  const Json& old = member_or_null(audio, channel);
  // Taken before the entry is replaced, so that a new fade starts at the level reached now.
  // Halfway through a fade from 0 to 1 this is 0.5, and a change to 0.2 then runs from 0.5 without
  // a jump.
  const double current = channel_volume_at(old, now);
  if (type == "audio.set_volume") {
    const Json& value = member_or_null(payload, "volume");
    const std::optional<double> volume = value.is_number() ? support::json_number(value) : std::nullopt;
    if (!volume || *volume < 0.0 || *volume > 1.0)
      return std::unexpected(domain_error("INVALID_VOLUME", "音量は0から1です"));
    // A channel with no entry yet gets one holding only volume and fade; nothing here makes it
    // play.
    Json entry = old.is_object() ? old : Json::object();
    entry["volume"] = *volume;
    entry["fade_ms"] = fade;
    entry["fade_from_volume"] = protocol::codec::write_f64(current);
    entry["fade_started_at"] = now;
    audio[channel] = std::move(entry);
  } else if (type == "audio.set_loop") {
    const Json& loop = member_or_null(payload, "loop");
    if (!loop.is_boolean()) return std::unexpected(domain_error("INVALID_VALUE", "ループはtrue/falseで指定してください"));
    const Json& old_loop = member_or_null(old, "loop");
    // An entry that never stored a loop flag counts as looping by its channel's default, so
    // switching off a bgm channel is still seen as a change.
    const bool was_looping = old_loop.is_boolean() ? old_loop.get<bool>() : known.default_loop;
    Json entry = old;
    // A channel never played gets a silent placeholder, which lets a later audio.play without
    // "loop" pick up this choice.
    if (entry.is_null()) entry = Json{{"id", channel}, {"playing", false}, {"audience", default_audience_all()}};
    if (!entry.is_object()) return std::unexpected(domain_error("INVALID_CHANNEL", "不正な音楽チャンネルです"));
    // Looping again cancels a pending last pass. Switching off stamps the time only when the
    // channel was looping and playing, so repeating the command does not move an earlier stamp.
    if (loop.get<bool>()) entry.erase("loop_disabled_at");
    else if (was_looping && member_is_true(entry, "playing")) entry["loop_disabled_at"] = now;
    entry["loop"] = loop;
    audio[channel] = std::move(entry);
  } else if (type == "audio.play") {
    const std::string asset_id = *TRY(require_string_field(payload, "asset_id"));
    double volume = 1.0;
    if (payload.contains("volume")) {
      const Json& value = payload["volume"];
      const std::optional<double> v = value.is_number() ? support::json_number(value) : std::nullopt;
      if (!v || *v < 0.0 || *v > 1.0) return std::unexpected(domain_error("INVALID_VOLUME", "音量は0から1です"));
      volume = *v;
    }
    // The loop flag is the one sent, else the one the channel had, else the channel's default.
    const Json& sent_loop = member_or_null(payload, "loop");
    const Json& old_loop = member_or_null(old, "loop");
    const bool loop = sent_loop.is_boolean() ? sent_loop.get<bool>()
                      : old_loop.is_boolean() ? old_loop.get<bool>()
                                              : known.default_loop;
    // The whole entry is replaced, which also drops a loop_disabled_at left from the previous
    // sound. The fade starts from 0.0 whatever was heard before, and the event id is new even for
    // the same asset.
    audio[channel] = Json{{"id", channel},
                          {"event_id", new_prefixed_id("audio")},
                          {"kind", known.kind},
                          {"asset_id", asset_id},
                          {"volume", volume},
                          {"loop", loop},
                          {"started_at", now},
                          {"offset_ms", 0},
                          {"playing", true},
                          {"audience", default_audience_all()},
                          {"fade_ms", fade},
                          {"fade_from_volume", 0.0},
                          {"fade_started_at", now}};
  } else if (type == "audio.stop") {
    // With nothing stored there is nothing to fade, so the command succeeds without writing the
    // state.
    if (old.is_null()) return Json{{"channel", channel}};
    // The entry is kept rather than erased, because the fade down to 0.0 still needs its asset and
    // position.
    Json entry = old;
    if (!entry.is_object()) return std::unexpected(domain_error("INVALID_CHANNEL", "不正な音楽チャンネルです"));
    entry["playing"] = false;
    entry["volume"] = 0.0;
    entry["fade_ms"] = fade;
    entry["fade_from_volume"] = protocol::codec::write_f64(current);
    entry["fade_started_at"] = now;
    audio[channel] = std::move(entry);
  }
  // The only write to the state in this function; every refusal above returns before it.
  scene_audio_state_mut(state, scene, std::move(audio));
  return Json{{"channel", channel}};
}

// Validates payload and content, settles audience and duration, then builds the entry and puts it
// in the slot, replacing what stood there. All refusals come before the entry is stored.
DomainResult<void> show_presentation(Json& state, const Json& participant, const Json& payload, const Json& content,
                                     std::string_view slot, std::int64_t now) {
  for (const Json* value : {&payload, &content})
    if (auto valid = validation::validate_presentation_values(*value); !valid)
      return std::unexpected(domain_error("INVALID_PRESENTATION", valid.error()));
  // The payload wins over the content. The pointer leads into one of the two arguments and is null
  // when neither has the key.
  const auto from_either = [&](const char* key) -> const Json* {
    if (payload.is_object() && payload.contains(key)) return &payload[key];
    if (content.is_object() && content.contains(key)) return &content[key];
    return nullptr;
  };
  const Json& own_persistent = member_or_null(payload, "persistent");
  const Json& content_persistent = member_or_null(content, "persistent");
  const bool persistent = own_persistent.is_boolean()       ? own_persistent.get<bool>()
                          : content_persistent.is_boolean() ? content_persistent.get<bool>()
                                                            : false;
  // A persistent presentation without a given duration keeps this empty and so gets no due_at
  // here. Otherwise, shown at 10000 with no duration given, it falls due at 13000.
  std::optional<std::int64_t> duration;
  if (const Json* given = from_either("duration_ms")) duration = support::json_i64(*given);
  else if (!persistent) duration = default_presentation_ms;
  const Json audience = TRY(normalize_audience(
      state, payload.is_object() && payload.contains("audience") ? payload["audience"] : Json()));
  if (!payload.is_object()) return std::unexpected(domain_error("INVALID_COMMAND", "演出は辞書です"));

  // Starts from the payload so that its other fields are stored as sent. The assignments must
  // follow the copy: they overwrite sent values of the same name, such as "owner" or "epoch".
  Json entry = payload;
  // Without this the copy would carry the marker into the stored state.
  entry.erase("_secret_release_authorized");
  entry["id"] = slot;
  entry["event_id"] = new_prefixed_id("event");
  entry["content"] = content;
  entry["owner"] = member_or_null(participant, "identity_id");
  entry["actor"] = member_or_null(participant, "identity_id");
  entry["audience"] = audience;
  entry["persistent"] = persistent;
  entry["one_shot"] = !persistent;
  entry["started_at"] = now;
  entry["elapsed_ms"] = 0;
  entry["epoch"] = member_or_null(state, "state_epoch");
  // Lifts the content's values to the entry itself where the payload has none.
  for (const char* key : {"opacity", "fade_in_ms", "fade_out_ms"})
    if (const Json* value = from_either(key)) entry[key] = *value;
  if (duration) {
    entry["duration_ms"] = *duration;
    entry["remaining_ms"] = *duration;
    entry["due_at"] = support::sat_add(now, *duration);
  }
  Json* presentations = object_member_for_write(state, "presentations");
  if (presentations == nullptr) return std::unexpected(domain_error("INVALID_COMMAND", "演出は辞書です"));
  (*presentations)[std::string(slot)] = std::move(entry);
  return {};
}

DomainResult<void> show_presentation_from_action(Json& state, const Json& participant, const Json& action,
                                                 std::int64_t now) {
  // Actions without an id share the slot "main", so a later one replaces an earlier one.
  const std::string* id = string_member(action, "id");
  const std::string slot = id != nullptr ? *id : "main";
  // The action serves as its own content unless it names a cut-in, whose document entry is then
  // copied in, so later edits to the document do not reach this entry.
  Json content = action;
  if (const std::string* cutin_id = string_member(action, "cutin_id")) {
    content = member_or_null(member_or_null(member_or_null(state, "document"), "cutins"), *cutin_id);
    if (content.is_null()) return std::unexpected(domain_error("NOT_FOUND", "カットインがありません"));
  }
  return show_presentation(state, participant, action, content, slot, now);
}

DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry) {
  // An entry without a scene is open to everyone; one with a scene also refuses a participant who
  // stands in none.
  const std::string* scene = string_member(entry, "scene_id");
  if (scene == nullptr) return {};
  const SceneId own = participant_scene_id(state, participant);
  if (!own || *own != *scene) return std::unexpected(domain_error("FORBIDDEN", "このシーンの演出ではありません"));
  return {};
}

DomainResult<void> stop_playback_entry(Json& state, std::string_view collection, std::string_view id,
                                       std::int64_t now, const std::optional<std::string>& run_id) {
  // Comes before the lookup, so the cues are handled even when the entry is already gone or
  // stopping.
  if (collection == "effects") drop_superseded_effect_cues(state, id, run_id);
  Json* entries = support::json_member(state, collection);
  Json* entry = entries == nullptr || !entries->is_object() ? nullptr : support::json_member(*entries, id);
  if (entry == nullptr || !entry->is_object()) return {};
  // A second stop must not restart a fade-out already under way.
  if (member_is_true(*entry, "completed") || member_is_true(*entry, "stopping")) return {};
  const Json& own_fade = member_or_null(*entry, "fade_out_ms");
  const Json& content_fade = member_or_null(member_or_null(*entry, "content"), "fade_out_ms");
  // An integer on the entry itself settles the matter, even 0: the content's fade is then not
  // consulted and the entry is removed at once.
  const bool own = own_fade.is_number_integer() || own_fade.is_number_unsigned();
  const bool from_content = !own && (content_fade.is_number_integer() || content_fade.is_number_unsigned());
  const std::optional<std::int64_t> fade = own ? support::json_i64(own_fade)
                                           : from_content ? support::json_i64(content_fade)
                                                          : std::nullopt;
  if (!fade || *fade <= 0) {
    entries->erase(std::string(id));
    return {};
  }
  const std::string* scene = string_member(*entry, "scene_id");
  // Time passes only while the session is open and someone is present in the entry's scene.
  // Otherwise no played time is added and due_at is null, with remaining_ms holding the whole
  // fade.
  const bool runs = member_equals_text(state, "status", "open") &&
                    participant_is_present_in_scene(state, scene != nullptr ? SceneId(*scene) : SceneId());
  // Time since the last start, added to what had elapsed before: elapsed_ms 2000, started at 10000
  // and stopped at 10500 gives stop_elapsed_ms 2500.
  std::int64_t played = 0;
  if (auto started = support::json_i64(member_or_null(*entry, "started_at")); runs && started)
    played = std::max<std::int64_t>(0, support::sat_sub(now, *started));
  (*entry)["stopping"] = true;
  (*entry)["stop_elapsed_ms"] = support::sat_add(support::json_i64(member_or_null(*entry, "elapsed_ms")).value_or(0), played);
  (*entry)["fade_out_ms"] = *fade;
  (*entry)["remaining_ms"] = *fade;
  (*entry)["due_at"] = runs ? Json(support::sat_add(now, *fade)) : Json();
  return {};
}

// From 0.2 to 1.0 over 1000 ms, 250 ms in, p is 0.25 and the result 0.4. With fade_started_at
// null, as after a pause, elapsed is 0 and the starting volume holds.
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

// Pausing again at the same time changes nothing, since null starts count as no time passed.
DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now) {
  if (!audio.is_object()) return {};
  drop_stale_sound_effect(audio);
  for (auto& [name, channel] : audio.items()) {
    if (!channel.is_object()) continue;
    const std::optional<std::int64_t> fade_start = support::json_i64(member_or_null(channel, "fade_started_at"));
    const std::int64_t elapsed_fade = fade_start ? std::max<std::int64_t>(0, support::sat_sub(now, *fade_start)) : 0;
    const std::int64_t remaining_fade =
        support::sat_sub(support::json_i64(member_or_null(channel, "fade_ms")).value_or(0), elapsed_fade);
    // Must be read before the fade fields below are overwritten. A 1000 ms fade from 0 to 1 paused
    // after 250 ms becomes one from 0.25 with 750 ms left.
    const double volume = channel_volume_at(channel, now);
    channel["fade_from_volume"] = std::isfinite(volume) ? Json(volume) : Json();
    channel["fade_ms"] = std::max<std::int64_t>(0, remaining_fade);
    channel["fade_started_at"] = nullptr;
    // A stopped channel still fading out moves on as well, so its position stays right when the
    // fade continues.
    if (member_is_true(channel, "playing") || remaining_fade >= 1) {
      const std::int64_t offset = support::json_i64(member_or_null(channel, "offset_ms")).value_or(0);
      const std::int64_t started = support::json_i64(member_or_null(channel, "started_at")).value_or(now);
      channel["offset_ms"] = std::max<std::int64_t>(0, support::sat_add(offset, support::sat_sub(now, started)));
    }
    // Only the length is added; loop_disabled_at stays, because drop_stale_sound_effect reads it
    // again on resume.
    if (auto disabled = support::json_i64(member_or_null(channel, "loop_disabled_at")))
      channel["loop_disabled_elapsed_ms"] = std::max<std::int64_t>(0, support::sat_sub(now, *disabled));
    channel["started_at"] = nullptr;
  }
  return {};
}

// Restarts the clocks from the values pause_audio_channels left. Without that pause, the time
// played since the old started_at would be lost, as offset_ms is not touched here.
DomainResult<void> resume_audio_channels(Json& audio, std::int64_t now) {
  if (!audio.is_object()) return {};
  drop_stale_sound_effect(audio);
  for (auto& [name, channel] : audio.items()) {
    if (!channel.is_object()) continue;
    if (auto elapsed = support::json_i64(member_or_null(channel, "loop_disabled_elapsed_ms"))) {
      // Shifts the stamp past the pause: disabled at 8000, paused at 9500 and resumed at 20000, it
      // becomes 18500, still 1500 ms ago.
      channel["loop_disabled_at"] = support::sat_sub(now, *elapsed);
      channel.erase("loop_disabled_elapsed_ms");
    }
    channel["started_at"] = now;
    channel["fade_started_at"] = now;
  }
  return {};
}

}  // namespace vornakel::domain
