#pragma once
// Payloads of activating and ordering scenes, session timers, audio on the session's channels
// and voice groups. Four are also carried by automation actions of the same names. A boolean
// left out holds no value, which is not false.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"

namespace vornakel::protocol {

// How an activation reads a "scene.activate" payload (a command's, or an automation action's).
// The participant list is judged element by element with the session, so its elements are kept
// as sent.
namespace activation_rules {
inline Refusal no_participants() {
  return refusal("INVALID_TARGET", "移動する参加者を選択してください");
}
}  // namespace activation_rules

// The session judges the participant list element by element, so it keeps the list as sent.
struct SceneActivate {
  std::string scene_id;
  std::optional<bool> reset;
  std::optional<bool> skip_audio;
  std::optional<bool> move_participants;
  codec::AsSent<std::optional<std::vector<std::string>>> participant_ids;
  std::optional<std::string> spawn_object_id;
};
VORNAKEL_RECORD(SceneActivate, ignore_unknown_keys, VORNAKEL_FIELD(scene_id, rule().at(1).required_text()),
                VORNAKEL_FIELD(reset, defaulted), VORNAKEL_FIELD(skip_audio, defaulted),
                VORNAKEL_FIELD(move_participants, defaulted),
                VORNAKEL_FIELD(participant_ids, defaulted,
                               rule().at(3).null_is_wrong_kind().when_wrong_kind(activation_rules::no_participants())),
                VORNAKEL_FIELD(spawn_object_id, defaulted,
                               rule()
                                   .at(2)
                                   .when_wrong_kind(refusal("INVALID_TARGET", "出現地点には空でないIDを指定してください"))
                                   .refuse_empty()))
VORNAKEL_RULES(SceneActivate)

struct SceneReorder {
  std::vector<std::string> scene_ids;
  std::uint64_t expected_revision = 0;
};
// What the world commands' rules read. Lease generations, velocities, transforms and positions
// are kept as sent: the lease, vector and transform rules judge them with the session.
// A revision of another kind counts as not given, which matches no revision.
VORNAKEL_RECORD(SceneReorder, ignore_unknown_keys,
                VORNAKEL_FIELD(scene_ids, rule()
                                              .when_missing(refusal("INVALID_SCENES", "シーン一覧を指定してください"))
                                              .when_wrong_kind(refusal("INVALID_SCENES", "シーン一覧を指定してください"))
                                              .when_invalid(refusal("INVALID_SCENES", "シーンIDが不正です"))),
                VORNAKEL_FIELD(expected_revision))
VORNAKEL_RULES(SceneReorder)

// A negative duration passes here; the timer handler judges it. The name and scene are stored
// with the timer as they were sent.
inline constexpr std::int64_t max_timer_duration_ms = 86'400'000;
struct TimerStart {
  std::int64_t duration_ms = 0;
  codec::AsSent<std::optional<std::string>> name;
  codec::AsSent<std::optional<std::string>> scene_id;
};
// "timer.start" takes whole milliseconds from one up to a day.
VORNAKEL_RECORD(TimerStart, ignore_unknown_keys,
                VORNAKEL_FIELD(duration_ms,
                               rule()
                                   .when_missing(refusal("INVALID_DURATION", "timerは1msから24時間です"))
                                   .within(1, max_timer_duration_ms, refusal("INVALID_DURATION", "timerは1msから24時間です"))),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(scene_id, defaulted))
VORNAKEL_RULES(TimerStart)

struct TimerRef {
  std::string timer_id;
};
VORNAKEL_RECORD(TimerRef, ignore_unknown_keys, VORNAKEL_FIELD(timer_id))

// What the audio commands' rules read of a payload (or of an automation action of the same
// type): the channel and the fade every command takes, and what each command adds.
namespace audio_rules {
inline Refusal invalid_channel() { return refusal("INVALID_CHANNEL", "不正な音楽チャンネルです"); }
inline Refusal invalid_duration() {
  return refusal("INVALID_DURATION", "フェード時間は0〜60000msの整数です");
}
inline Refusal invalid_volume() { return refusal("INVALID_VOLUME", "音量は0から1です"); }
inline Refusal invalid_loop() { return refusal("INVALID_VALUE", "ループはtrue/falseで指定してください"); }
// A channel that is no text counts as not given (the first music channel); a name outside the
// protocol's list is refused.
inline codec::FieldRule channel() { return codec::rule().when_invalid(invalid_channel()); }
// A given fade, null included, is a whole number of milliseconds up to a minute.
inline codec::FieldRule fade(codec::FieldRule rule) {
  return rule.null_is_wrong_kind().when_wrong_kind(invalid_duration()).within(0, 60000, invalid_duration());
}
inline codec::FieldRule fade() { return fade(codec::rule()); }
}  // namespace audio_rules

// The audio records carry a fade as an optional number (50 ms when not given) and the audience a
// peer names, which a command of the game handler does not read: a channel it starts plays to
// everyone.
struct AudioPlay {
  std::string asset_id;
  std::optional<AudioChannel> channel;
  std::optional<double> volume;
  std::optional<std::uint64_t> fade_ms;
  std::optional<bool> loop;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioPlay, ignore_unknown_keys, VORNAKEL_FIELD(asset_id, rule().at(3).required_text()),
                VORNAKEL_FIELD(channel, defaulted, audio_rules::channel().at(1)),
                VORNAKEL_FIELD(volume, defaulted,
                               rule()
                                   .at(4)
                                   .null_is_wrong_kind()
                                   .when_wrong_kind(audio_rules::invalid_volume())
                                   .within(0.0, 1.0, audio_rules::invalid_volume())),
                VORNAKEL_FIELD(fade_ms, defaulted, audio_rules::fade().at(2)), VORNAKEL_FIELD(loop, defaulted),
                VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_RULES(AudioPlay)

struct AudioStop {
  std::optional<AudioChannel> channel;
  std::optional<std::uint64_t> fade_ms;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioStop, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted, audio_rules::channel()),
                VORNAKEL_FIELD(fade_ms, defaulted, audio_rules::fade()), VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_RULES(AudioStop)

struct AudioVolume {
  double volume = 0.0;
  std::optional<AudioChannel> channel;
  std::optional<std::uint64_t> fade_ms;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioVolume, ignore_unknown_keys,
                VORNAKEL_FIELD(volume, rule()
                                           .at(3)
                                           .when_missing(audio_rules::invalid_volume())
                                           .within(0.0, 1.0, audio_rules::invalid_volume())),
                VORNAKEL_FIELD(channel, defaulted, audio_rules::channel().at(1)),
                VORNAKEL_FIELD(fade_ms, defaulted, audio_rules::fade().at(2)), VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_RULES(AudioVolume)

struct AudioLoop {
  bool loop = false;
  std::optional<AudioChannel> channel;
};
VORNAKEL_RECORD(AudioLoop, ignore_unknown_keys,
                VORNAKEL_FIELD(loop, rule().at(3).when_missing(audio_rules::invalid_loop())),
                VORNAKEL_FIELD(channel, defaulted, audio_rules::channel().at(1)))
// A loop change's record holds no fade, yet a fade it carries is judged as every audio command's
// is, between the channel and the loop.
VORNAKEL_RULES(AudioLoop, audio_rules::fade(unheld_rule("fade_ms").judged_as<std::uint64_t>()).at(2))

// The session judges a group's name and members itself, and stores them as they were sent.
struct VoiceGroupCreate {
  codec::AsSent<std::string> name;
  codec::AsSent<std::vector<std::string>> participant_ids;
};
VORNAKEL_RECORD(VoiceGroupCreate, ignore_unknown_keys, VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(participant_ids))
// The voice group commands read the group an update or a close names, and the name and members
// as sent (null is refused, not read as "unchanged"; a create names no group).
VORNAKEL_RULES(VoiceGroupCreate)

struct VoiceGroupUpdate {
  std::string channel_id;
  codec::AsSent<std::optional<std::string>> name;
  codec::AsSent<std::optional<std::vector<std::string>>> participant_ids;
};
VORNAKEL_RECORD(VoiceGroupUpdate, ignore_unknown_keys, VORNAKEL_FIELD(channel_id, rule().required_text()),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(participant_ids, defaulted))
VORNAKEL_RULES(VoiceGroupUpdate)

struct VoiceMute {
  std::string participant_id;
  std::optional<bool> muted;
};
VORNAKEL_RECORD(VoiceMute, ignore_unknown_keys, VORNAKEL_FIELD(participant_id, rule().required_text()),
                VORNAKEL_FIELD(muted, defaulted,
                               rule().null_is_wrong_kind().when_wrong_kind(
                                   refusal("INVALID_VALUE", "音声停止はtrue/falseで指定してください"))))
VORNAKEL_RULES(VoiceMute)

}  // namespace vornakel::protocol
