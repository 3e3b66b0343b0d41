#pragma once
// What the audio commands' rules read of a payload (or of an automation action of the same
// type): the channel and the fade every command takes, and what each command adds.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"

namespace vornakel::domain {

namespace audio_rules {
inline DomainError invalid_channel() { return domain_error("INVALID_CHANNEL", "不正な音楽チャンネルです"); }
inline DomainError invalid_duration() {
  return domain_error("INVALID_DURATION", "フェード時間は0〜60000msの整数です");
}
inline DomainError invalid_volume() { return domain_error("INVALID_VOLUME", "音量は0から1です"); }
inline DomainError invalid_loop() { return domain_error("INVALID_VALUE", "ループはtrue/falseで指定してください"); }
// A channel that is no text counts as not given (the first music channel); a name outside the
// protocol's list is refused.
inline FieldRule channel() { return field_rule("channel").when_invalid(invalid_channel()); }
// A given fade, null included, is a whole number of milliseconds up to a minute.
inline FieldRule fade() {
  return field_rule("fade_ms").null_is_wrong_kind().when_wrong_kind(invalid_duration()).within(0, 60000,
                                                                                              invalid_duration());
}
}  // namespace audio_rules

struct AudioPlayRead {
  std::optional<protocol::AudioChannel> channel;
  std::int64_t fade_ms = 50;
  std::string asset_id;
  double volume = 1.0;
  std::optional<bool> loop;  // a value that is no boolean counts as not given
};
VORNAKEL_RECORD(AudioPlayRead, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted), VORNAKEL_FIELD(asset_id, defaulted),
                VORNAKEL_FIELD(volume, defaulted), VORNAKEL_FIELD(loop, defaulted))
VORNAKEL_PAYLOAD_RULES(AudioPlayRead, audio_rules::channel(), audio_rules::fade(),
                       field_rule("asset_id").required_text(),
                       field_rule("volume")
                           .null_is_wrong_kind()
                           .when_wrong_kind(audio_rules::invalid_volume())
                           .within(0.0, 1.0, audio_rules::invalid_volume()),
                       field_rule("loop"))

struct AudioStopRead {
  std::optional<protocol::AudioChannel> channel;
  std::int64_t fade_ms = 50;
};
VORNAKEL_RECORD(AudioStopRead, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted))
VORNAKEL_PAYLOAD_RULES(AudioStopRead, audio_rules::channel(), audio_rules::fade())

struct AudioVolumeRead {
  std::optional<protocol::AudioChannel> channel;
  std::int64_t fade_ms = 50;
  double volume = 0.0;
};
VORNAKEL_RECORD(AudioVolumeRead, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted), VORNAKEL_FIELD(volume, defaulted))
VORNAKEL_PAYLOAD_RULES(AudioVolumeRead, audio_rules::channel(), audio_rules::fade(),
                       field_rule("volume")
                           .when_missing(audio_rules::invalid_volume())
                           .within(0.0, 1.0, audio_rules::invalid_volume()))

struct AudioLoopRead {
  std::optional<protocol::AudioChannel> channel;
  std::int64_t fade_ms = 50;
  bool loop = false;
};
VORNAKEL_RECORD(AudioLoopRead, ignore_unknown_keys, VORNAKEL_FIELD(channel, defaulted),
                VORNAKEL_FIELD(fade_ms, defaulted), VORNAKEL_FIELD(loop, defaulted))
VORNAKEL_PAYLOAD_RULES(AudioLoopRead, audio_rules::channel(), audio_rules::fade(),
                       field_rule("loop").when_missing(audio_rules::invalid_loop()))

// One audio command as read; each reading's first answer is the command's refusal.
using AudioCommandRead = std::variant<PayloadReading<AudioPlayRead>, PayloadReading<AudioStopRead>,
                                      PayloadReading<AudioVolumeRead>, PayloadReading<AudioLoopRead>>;

// The payload of an "audio.*" type read through its record; none for another type.
std::optional<AudioCommandRead> read_audio_command(std::string_view type, const Json& payload);

}  // namespace vornakel::domain
