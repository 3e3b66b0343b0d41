#pragma once
// What the audio check needs of a container reader and its decoder: the default audio track,
// its declared length where the container states one, and one decoded packet at a time.
#include <cstdint>
#include <memory>
#include <optional>

#include "asset_validation/bytes.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

struct AudioBuffer {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;  // 0 when the layout names no channel count
  std::uint64_t frames = 0;
};

enum class PacketOutcome { decoded, other_track, end_of_stream, read_error, decode_error };

class AudioTrackDecoder {
 public:
  virtual ~AudioTrackDecoder() = default;
  // Total frames the container declares for the track, if it declares any.
  virtual std::optional<std::uint64_t> declared_frames() const = 0;
  // Reads the next packet and, when it belongs to the track, decodes it into `out`.
  virtual PacketOutcome next_packet(AudioBuffer& out) = 0;
};

enum class AudioOpenFailure { unreadable, no_audio_track, codec_unavailable };

using AudioOpenResult = Result<std::unique_ptr<AudioTrackDecoder>, AudioOpenFailure>;

// Each reader works on the caller's bytes, which must outlive the decoder.
AudioOpenResult open_ogg_vorbis_track(Bytes bytes);
AudioOpenResult open_mp3_track(Bytes bytes);
AudioOpenResult open_wav_track(Bytes bytes);

}  // namespace vornakel::asset_validation
