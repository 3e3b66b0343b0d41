#pragma once
// The audio commands as their records' rules read them (or an automation action of the same
// type).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/payloads/unit_enums.hpp"

namespace vornakel::domain {

namespace audio_rules = protocol::audio_rules;

inline constexpr std::uint64_t default_fade_ms = 50;

// One audio command as read; each reading's first answer is the command's refusal.
using AudioCommandRead = std::variant<PayloadReading<protocol::AudioPlay>, PayloadReading<protocol::AudioStop>,
                                      PayloadReading<protocol::AudioVolume>, PayloadReading<protocol::AudioLoop>>;

// The payload of an "audio.*" type read through its record; none for another type.
std::optional<AudioCommandRead> read_audio_command(std::string_view type, const Json& payload);

}  // namespace vornakel::domain
