#pragma once
// Audio accepted into a project: Ogg Vorbis, MP3 or WAV, decoded once to its end under
// packet, time, length and truncation bounds. Decoded samples are dropped as they come.
#include <cstdint>
#include <string_view>

#include "asset_validation/bytes.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

inline constexpr std::uint32_t kMinAudioSampleRate = 8'000;
inline constexpr std::uint32_t kMaxAudioSampleRate = 192'000;
inline constexpr std::uint32_t kMaxAudioChannels = 8;
inline constexpr double kMaxAudioSeconds = 14'400.0;
inline constexpr std::uint64_t kAudioDecodeBudgetMillis = 15'000;
inline constexpr std::uint64_t kMaxAudioPackets = 2'000'000;

struct AudioSummary {
  std::string_view mime_type;  // "audio/ogg", "audio/mpeg" or "audio/wav"; static text
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;       // samples per channel
  std::uint64_t duration_ms = 0;  // frames × 1000 ÷ sample_rate, rounded down

  // {"channels", "decoded": true, "duration_ms", "frames", "mime_type", "sample_rate"}
  Json to_json() const;
};

// The decode time budget is measured on `clock`. Refusals carry the code invalid_request.
Result<AudioSummary, CodeMessageError> check_audio(Bytes bytes, const support::Clock& clock);

// The asset summary object of an audio file, timed by the system clock.
Result<Json, CodeMessageError> validate_audio_asset(Bytes bytes);
Result<Json, CodeMessageError> validate_audio_asset(Bytes bytes, const support::Clock& clock);

}  // namespace vornakel::asset_validation
