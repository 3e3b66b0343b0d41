/*
 * Turns audio commands into one JSON record per channel and carries those records through pauses
 * and scene switches. A command is read into a variant, judged by its payload rules and applied to
 * a local copy of the scene's audio object, which is written back as the last step. The level
 * being heard is not stored: channel_volume_at works it out from the fade members and a time, and
 * both commands and pauses use it to continue from the level reached. Pausing turns timestamps
 * into durations and resuming turns them back, so a running channel has to be paused before it is
 * resumed at a later time.
 */
#include "domain/scenes/audio_playback.hpp"

#include <algorithm>
#include <cmath>

#include "domain/world/world_queries.hpp"

#include <utility>

#include "domain/scenes/audio_commands.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// A sound effect that neither loops nor is finishing its last pass does not survive a pause.
void drop_stale_sound_effect(Json& audio) {
  if (!audio.contains("se")) return;
  const Json& se = audio["se"];
  // Pausing leaves loop_disabled_at in place, so the same test also spares the finishing effect
  // when the scene resumes.
  if (!se.is_object() || (!member_is_true(se, "loop") && member_or_null(se, "loop_disabled_at").is_null()))
    audio.erase("se");
}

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
  // Reached only by a value outside the enumerators above.
  return {"se", false};
}

// A volume as stored: written as a floating-point number, null when it is not finite.
Json volume_value(double volume) { return std::isfinite(volume) ? protocol::codec::write_f64(volume) : Json(); }

}  // namespace

// A known type with a bad payload still gives a reading, whose refusal comes out later in
// check_audio_command; nullopt means only that the type is none of these four.
std::optional<AudioCommandRead> read_audio_command(std::string_view type, const Json& payload) {
  if (type == "audio.play") return read_payload<protocol::AudioPlay>(payload);
  if (type == "audio.stop") return read_payload<protocol::AudioStop>(payload);
  if (type == "audio.set_volume") return read_payload<protocol::AudioVolume>(payload);
  if (type == "audio.set_loop") return read_payload<protocol::AudioLoop>(payload);
  return std::nullopt;
}

DomainResult<Json> apply_audio_command(Json& state, std::string_view type, const Json& payload, std::int64_t now,
                                       const SceneId& scene) {
  const std::optional<AudioCommandRead> command = read_audio_command(type, payload);
  // An unknown type is answered as a success naming the first music channel, with the state
  // untouched.
  if (!command) return Json{{"channel", "bgm1"}};
  return apply_audio_command(state, *command, now, scene);
}

namespace {

// Every rule of the payload, in the rules' order.
DomainResult<void> check_audio_command(const AudioCommandRead& command) {
  return std::visit(
      [](const auto& reading) -> DomainResult<void> {
        // TRY leaves the lambda, not the enclosing function; visit then passes the refusal on as
        // its own result.
        TRY(reading.checked());
        return {};
      },
      command);
}

// The channel named (none: the first music channel) and the fade length (a loop change fades
// nothing).
std::pair<std::optional<protocol::AudioChannel>, std::uint64_t> audio_channel_and_fade(const AudioCommandRead& command) {
  return std::visit(
      [](const auto& reading) {
        // Decided at compile time for each record type, so a record without a fade_ms member still
        // compiles and gets the default. A play without fade_ms gets 50, while an explicit 0 stays
        // 0.
        if constexpr (requires { reading.record.fade_ms; })
          return std::pair(reading.record.channel, reading.record.fade_ms.value_or(default_fade_ms));
        else
          return std::pair(reading.record.channel, default_fade_ms);
      },
      command);
}

}  // namespace

DomainResult<Json> apply_audio_command(Json& state, const AudioCommandRead& command, std::int64_t now,
                                       const SceneId& scene) {
  // Every rule of the payload is judged before the channel's state is looked at.
  TRY(check_audio_command(command));
  const auto [named_channel, fade] = audio_channel_and_fade(command);
  // All edits go to this copy. The refusals further down return before it is stored, which is what
  // keeps a refused command from changing the state.
  Json audio = scene_audio_state(state, scene);
  if (!audio.is_object()) audio = Json::object();
  const protocol::AudioChannel channel_value = named_channel.value_or(protocol::AudioChannel::bgm1);
  const std::string channel(protocol::codec::name_of(channel_value));
  const ChannelKind known = kind_of(channel_value);
  // This refers into audio, so whatever is needed from it must be taken before audio[channel] is
  // assigned.
  const Json& old = member_or_null(audio, channel);
  // Sampled before the fade members are replaced, so a change in mid-fade starts from the level
  // reached. With a fade from 0 to 1 over 100 ms begun at 1000, a set_volume of 0.2 at 1050 fades
  // from 0.5 to 0.2.
  const double current = channel_volume_at(old, now);
  if (const auto* volume = std::get_if<PayloadReading<protocol::AudioVolume>>(&command)) {
    // Only the volume and its fade change here; an existing entry keeps its playing, started_at
    // and loop members.
    Json entry = old.is_object() ? old : Json::object();
    entry["volume"] = volume_value(volume->record.volume);
    entry["fade_ms"] = fade;
    entry["fade_from_volume"] = volume_value(current);
    entry["fade_started_at"] = now;
    audio[channel] = std::move(entry);
  } else if (const auto* loop = std::get_if<PayloadReading<protocol::AudioLoop>>(&command)) {
    const Json& old_loop = member_or_null(old, "loop");
    const bool was_looping = old_loop.is_boolean() ? old_loop.get<bool>() : known.default_loop;
    Json entry = old;
    if (entry.is_null()) entry = Json{{"id", channel}, {"playing", false}, {"audience", default_audience_all()}};
    if (!entry.is_object()) return std::unexpected(audio_rules::invalid_channel());
    const bool looping = loop->record.loop;
    // Looping again cancels the last pass. Switching it off stamps the moment only if the channel
    // was looping and playing; a second switch-off finds was_looping false and so keeps the first
    // stamp.
    if (looping) entry.erase("loop_disabled_at");
    else if (was_looping && member_is_true(entry, "playing")) entry["loop_disabled_at"] = now;
    entry["loop"] = looping;
    audio[channel] = std::move(entry);
  } else if (const auto* play = std::get_if<PayloadReading<protocol::AudioPlay>>(&command)) {
    const Json& old_loop = member_or_null(old, "loop");
    // The payload decides first, then the loop flag the channel already holds, then the channel's
    // default. After a set_loop of false on bgm1, a play without a loop member therefore does not
    // loop, though bgm1 loops by default.
    const bool loop = play->record.loop ? *play->record.loop
                      : old_loop.is_boolean() ? old_loop.get<bool>()
                                              : known.default_loop;
    // The entry is replaced whole, which also clears any loop_disabled_at of the previous sound.
    // The fade starts from 0.0 and not from the level reached, and a new event_id marks each play,
    // even of the same asset.
    audio[channel] = Json{{"id", channel},
                          {"event_id", new_prefixed_id("audio")},
                          {"kind", known.kind},
                          {"asset_id", play->record.asset_id},
                          {"volume", volume_value(play->record.volume.value_or(1.0))},
                          {"loop", loop},
                          {"started_at", now},
                          {"offset_ms", 0},
                          {"playing", true},
                          {"audience", default_audience_all()},
                          {"fade_ms", fade},
                          {"fade_from_volume", 0.0},
                          {"fade_started_at", now}};
  } else {
    // Stopping a channel that holds nothing succeeds without writing to the state.
    if (old.is_null()) return Json{{"channel", channel}};
    Json entry = old;
    if (!entry.is_object()) return std::unexpected(audio_rules::invalid_channel());
    // The flag falls at once while the sound is still fading out; pause_audio_channels therefore
    // also looks at the remaining fade to tell whether the position still moves.
    entry["playing"] = false;
    entry["volume"] = 0.0;
    entry["fade_ms"] = fade;
    entry["fade_from_volume"] = volume_value(current);
    entry["fade_started_at"] = now;
    audio[channel] = std::move(entry);
  }
  set_scene_audio_state(state, scene, std::move(audio));
  return Json{{"channel", channel}};
}

// With volume 0.8, fade_from_volume 0.2 and fade_ms 200 begun at 1000, the answer at 1050 is 0.2 +
// 0.6 * 0.25 = 0.35. A time before the start counts as the start, and one past the end gives the
// full volume.
double channel_volume_at(const Json& channel, std::int64_t t) {
  if (!channel.is_object()) return 0.0;
  const double volume = support::json_number(member_or_null(channel, "volume")).value_or(0.0);
  const std::optional<std::int64_t> fade = support::json_i64(member_or_null(channel, "fade_ms"));
  // Leaving here without a positive fade length also keeps the division below from meeting zero.
  if (!fade || *fade <= 0) return volume;
  const double from = support::json_number(member_or_null(channel, "fade_from_volume")).value_or(volume);
  const std::optional<std::int64_t> fade_start = support::json_i64(member_or_null(channel, "fade_started_at"));
  // A null start counts as no time elapsed, so a paused channel holds at fade_from_volume whatever
  // time is asked for.
  const std::int64_t elapsed = fade_start ? std::max<std::int64_t>(0, support::sat_sub(t, *fade_start)) : 0;
  const double p = std::min(1.0, static_cast<double>(elapsed) / static_cast<double>(*fade));
  return from + (volume - from) * p;
}

// Folds the elapsed time into the record. A fade from 0 to 1 over 100 ms begun at 1000 and paused
// at 1040 becomes one from 0.4 to 1 over 60 ms, which keeps its slope when resumed. Pausing again
// adds nothing to the offset, since a null started_at is read as now.
DomainResult<void> pause_audio_channels(Json& audio, std::int64_t now) {
  if (!audio.is_object()) return {};
  drop_stale_sound_effect(audio);
  for (auto& [name, channel] : audio.items()) {
    if (!channel.is_object()) continue;
    const std::optional<std::int64_t> fade_start = support::json_i64(member_or_null(channel, "fade_started_at"));
    const std::int64_t elapsed_fade = fade_start ? std::max<std::int64_t>(0, support::sat_sub(now, *fade_start)) : 0;
    const std::int64_t remaining_fade =
        support::sat_sub(support::json_i64(member_or_null(channel, "fade_ms")).value_or(0), elapsed_fade);
    // Must come before the writes below, because channel_volume_at reads the members they replace.
    const double volume = channel_volume_at(channel, now);
    channel["fade_from_volume"] = volume_value(volume);
    channel["fade_ms"] = std::max<std::int64_t>(0, remaining_fade);
    channel["fade_started_at"] = nullptr;
    // A stopped channel whose fade has run out keeps its offset; one still fading out moves on
    // like a playing one.
    if (member_is_true(channel, "playing") || remaining_fade >= 1) {
      const std::int64_t offset = support::json_i64(member_or_null(channel, "offset_ms")).value_or(0);
      const std::int64_t started = support::json_i64(member_or_null(channel, "started_at")).value_or(now);
      channel["offset_ms"] = std::max<std::int64_t>(0, support::sat_add(offset, support::sat_sub(now, started)));
    }
    // Kept as a duration so that the pause does not count towards the last pass: switched off at
    // 2000 and paused at 2300 gives 300, and a resume at 9000 sets loop_disabled_at to 8700.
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
    // Time since the old started_at is not added to offset_ms here, and a fade starts over with
    // its stored length. Resuming a channel that is already running, at a later time, would lose
    // its progress.
    channel["started_at"] = now;
    channel["fade_started_at"] = now;
  }
  return {};
}

DomainResult<void> run_scene_audio_clock(Json& state, const SceneId& scene, bool running, std::int64_t now) {
  Json audio = scene_audio_state(state, scene);
  if (!audio.is_object()) return {};  // a scene that holds no audio keeps holding none
  TRY(running ? resume_audio_channels(audio, now) : pause_audio_channels(audio, now));
  set_scene_audio_state(state, scene, std::move(audio));
  return {};
}

void stash_active_scene_state(Json& state, const std::string& scene_id) {
  const std::string* active = string_member(state, "active_scene_id");
  // Copied, because active points into the state and active_scene_id is overwritten below.
  const std::string leaving = active != nullptr ? *active : std::string();
  Json audio = member_or_null(state, "audio");
  Json variables = member_or_null(member_or_null(state, "variables"), "scene");
  // The scenes' states are kept entry by entry, a list of another kind whole.
  if (entry_for_write(state, "scene_states", leaving) == nullptr) member_for_replace(state, "scene_states");
  Json& scenes = state["scene_states"];
  if (!scenes.is_object()) scenes = Json::object();
  Json& kept = scenes[leaving];
  if (!kept.is_object()) kept = Json::object();
  kept["audio"] = std::move(audio);
  kept["variables"] = std::move(variables);
  member_for_write(state, "active_scene_id") = scene_id;
  // Looked up after the leaving scene has been kept, so a switch to the scene that is already
  // active brings back the same audio and variables.
  const Json& entry = member_or_null(scenes, scene_id);
  assign_entries_for_write(state, "audio", member_or_null(entry, "audio"));
  object_entry_for_write(state, "variables", "scene") = member_or_null(entry, "variables");
}

}  // namespace vornakel::domain
