#pragma once
// What the audio commands' rules read of a payload (or of an automation action of the same
// type): the channel and the fade every command takes, and what each command adds.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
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
template <class R>
FieldRule channel() {
  return field_rule<&R::channel>().when_invalid(invalid_channel());
}
// A given fade, null included, is a whole number of milliseconds up to a minute.
inline FieldRule fade(FieldRule rule) {
  return rule.null_is_wrong_kind().when_wrong_kind(invalid_duration()).within(0, 60000, invalid_duration());
}
template <class R>
FieldRule fade() {
  return fade(field_rule<&R::fade_ms>());
}
}  // namespace audio_rules

// The protocol's audio records carry a fade as an optional number (50 ms when not given) and
// the audience a peer names, which a command of the game handler does not read: a channel it
// starts plays to everyone.
VORNAKEL_COMMAND_RULES(protocol::AudioPlay, audio_rules::channel<Self>(), audio_rules::fade<Self>(),
                       field_rule<&Self::asset_id>().required_text(),
                       field_rule<&Self::volume>()
                           .null_is_wrong_kind()
                           .when_wrong_kind(audio_rules::invalid_volume())
                           .within(0.0, 1.0, audio_rules::invalid_volume()))
VORNAKEL_COMMAND_RULES(protocol::AudioStop, audio_rules::channel<Self>(), audio_rules::fade<Self>())
VORNAKEL_COMMAND_RULES(protocol::AudioVolume, audio_rules::channel<Self>(), audio_rules::fade<Self>(),
                       field_rule<&Self::volume>()
                           .when_missing(audio_rules::invalid_volume())
                           .within(0.0, 1.0, audio_rules::invalid_volume()))
// A loop change's record holds no fade, yet a fade it carries is judged as every audio command's
// is, between the channel and the loop.
VORNAKEL_COMMAND_RULES(protocol::AudioLoop, audio_rules::channel<Self>(),
                       audio_rules::fade(unheld_rule("fade_ms").judged_as<std::uint64_t>()),
                       field_rule<&Self::loop>().when_missing(audio_rules::invalid_loop()))

inline constexpr std::uint64_t default_fade_ms = 50;

// One audio command as read; each reading's first answer is the command's refusal.
using AudioCommandRead = std::variant<PayloadReading<protocol::AudioPlay>, PayloadReading<protocol::AudioStop>,
                                      PayloadReading<protocol::AudioVolume>, PayloadReading<protocol::AudioLoop>>;

// The payload of an "audio.*" type read through its record; none for another type.
std::optional<AudioCommandRead> read_audio_command(std::string_view type, const Json& payload);

}  // namespace vornakel::domain
