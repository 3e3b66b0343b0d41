#pragma once
// Payloads of activating and ordering scenes, session timers, audio on the session's channels
// and voice groups. Four are also carried by automation actions of the same names. A boolean
// left out holds no value, which is not false.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"

namespace vornakel::protocol {

// The session judges the participant list element by element, so it keeps the list as sent.
struct SceneActivate {
  std::string scene_id;
  std::optional<bool> reset;
  std::optional<bool> skip_audio;
  std::optional<bool> move_participants;
  codec::AsSent<std::optional<std::vector<std::string>>> participant_ids;
  std::optional<std::string> spawn_object_id;
};
VORNAKEL_RECORD(SceneActivate, ignore_unknown_keys, VORNAKEL_FIELD(scene_id),
                VORNAKEL_FIELD(reset, defaulted), VORNAKEL_FIELD(skip_audio, defaulted),
                VORNAKEL_FIELD(move_participants, defaulted),
                VORNAKEL_FIELD(participant_ids, defaulted),
                VORNAKEL_FIELD(spawn_object_id, defaulted))

struct SceneReorder {
  std::vector<std::string> scene_ids;
  std::uint64_t expected_revision = 0;
};
VORNAKEL_RECORD(SceneReorder, ignore_unknown_keys, VORNAKEL_FIELD(scene_ids),
                VORNAKEL_FIELD(expected_revision))

// A negative duration passes here; the timer handler judges it. The name and scene are stored
// with the timer as they were sent.
struct TimerStart {
  std::int64_t duration_ms = 0;
  codec::AsSent<std::optional<std::string>> name;
  codec::AsSent<std::optional<std::string>> scene_id;
};
VORNAKEL_RECORD(TimerStart, ignore_unknown_keys, VORNAKEL_FIELD(duration_ms),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(scene_id, defaulted))

struct TimerRef {
  std::string timer_id;
};
VORNAKEL_RECORD(TimerRef, ignore_unknown_keys, VORNAKEL_FIELD(timer_id))

struct AudioPlay {
  std::string asset_id;
  std::optional<AudioChannel> channel;
  std::optional<double> volume;
  std::optional<std::uint64_t> fade_ms;
  std::optional<bool> loop;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioPlay, ignore_unknown_keys, VORNAKEL_FIELD(asset_id),
                VORNAKEL_FIELD(channel, defaulted), VORNAKEL_FIELD(volume, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted), VORNAKEL_FIELD(loop, defaulted),
                VORNAKEL_FIELD(audience, defaulted))

struct AudioStop {
  std::optional<AudioChannel> channel;
  std::optional<std::uint64_t> fade_ms;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioStop, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted), VORNAKEL_FIELD(audience, defaulted))

struct AudioVolume {
  double volume = 0.0;
  std::optional<AudioChannel> channel;
  std::optional<std::uint64_t> fade_ms;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(AudioVolume, ignore_unknown_keys, VORNAKEL_FIELD(volume),
                VORNAKEL_FIELD(channel, defaulted), VORNAKEL_FIELD(fade_ms, defaulted),
                VORNAKEL_FIELD(audience, defaulted))

struct AudioLoop {
  bool loop = false;
  std::optional<AudioChannel> channel;
};
VORNAKEL_RECORD(AudioLoop, ignore_unknown_keys, VORNAKEL_FIELD(loop),
                VORNAKEL_FIELD(channel, defaulted))

// The session judges a group's name and members itself, and stores them as they were sent.
struct VoiceGroupCreate {
  codec::AsSent<std::string> name;
  codec::AsSent<std::vector<std::string>> participant_ids;
};
VORNAKEL_RECORD(VoiceGroupCreate, ignore_unknown_keys, VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(participant_ids))

struct VoiceGroupUpdate {
  std::string channel_id;
  codec::AsSent<std::optional<std::string>> name;
  codec::AsSent<std::optional<std::vector<std::string>>> participant_ids;
};
VORNAKEL_RECORD(VoiceGroupUpdate, ignore_unknown_keys, VORNAKEL_FIELD(channel_id),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(participant_ids, defaulted))

struct VoiceMute {
  std::string participant_id;
  std::optional<bool> muted;
};
VORNAKEL_RECORD(VoiceMute, ignore_unknown_keys, VORNAKEL_FIELD(participant_id),
                VORNAKEL_FIELD(muted, defaulted))

}  // namespace vornakel::protocol
