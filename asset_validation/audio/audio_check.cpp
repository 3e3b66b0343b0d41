/*
 * Recognises the container by its leading bytes, opens the matching track reader and pulls packets
 * from it until the stream ends. Along the way it adds up frames and holds the packets to one
 * sample rate and channel count. Only after the last packet can the total be compared with the
 * length the container declares. The result is an AudioSummary, which the JSON entry points
 * convert; refusals carry a message that names the cause.
 */
#include "asset_validation/audio/audio_check.hpp"

#include <cstring>
#include <limits>

#include "asset_validation/audio/audio_track.hpp"
#include "support/saturating.hpp"

namespace vornakel::asset_validation {
namespace {

enum class Container { ogg, wav, mp3, none };

Container sniff_container(Bytes b) {
  const auto at = [&](std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    // The size is tested first, so a file too short for the pattern does not match and nothing is
    // read past its end.
    return b.size() >= offset + n && std::memcmp(b.data() + offset, text, n) == 0;
  };
  if (at(0, "OggS")) return Container::ogg;
  if (at(0, "RIFF") && at(8, "WAVE")) return Container::wav;
  // Without an ID3 tag, an MP3 shows itself by eleven set bits: 0xFF, then a byte whose top three
  // bits are set. FF FB matches, while FF D8, the start of a JPEG, does not.
  if (at(0, "ID3") || (b.size() >= 3 && b[0] == 0xFF && b[1] >= 0xE0)) return Container::mp3;
  return Container::none;
}

std::unexpected<CodeMessageError> refusal(const char* message) {
  return std::unexpected(new_code_message_error("invalid_request", message));
}

}  // namespace

Json AudioSummary::to_json() const {
  Json summary = Json::object();
  summary["decoded"] = true;
  summary["mime_type"] = std::string(mime_type);
  summary["sample_rate"] = sample_rate;
  summary["channels"] = channels;
  summary["frames"] = frames;
  summary["duration_ms"] = duration_ms;
  return summary;
}

Result<AudioSummary, CodeMessageError> check_audio(Bytes bytes, const support::Clock& clock) {
  // A starting value that the three container cases replace; the fourth returns at once.
  AudioOpenResult opened = std::unexpected(AudioOpenFailure::unreadable);
  std::string_view mime_type;
  switch (sniff_container(bytes)) {
    case Container::ogg:
      mime_type = "audio/ogg";
      opened = open_ogg_vorbis_track(bytes);
      break;
    case Container::wav:
      mime_type = "audio/wav";
      opened = open_wav_track(bytes);
      break;
    case Container::mp3:
      mime_type = "audio/mpeg";
      opened = open_mp3_track(bytes);
      break;
    case Container::none:
      return refusal("OGG/MP3/WAV形式の音声を指定してください。");
  }
  if (!opened) {
    switch (opened.error()) {
      case AudioOpenFailure::unreadable: return refusal("音声ファイルを読み込めません。");
      case AudioOpenFailure::no_audio_track: return refusal("音声トラックがありません。");
      case AudioOpenFailure::codec_unavailable: return refusal("音声コーデックを読み込めません。");
    }
  }
  // The decoder stays owned by `opened`, which must outlive this reference.
  AudioTrackDecoder& track = **opened;

  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t total_frames = 0;
  std::uint64_t packets = 0;
  const std::uint64_t started = clock.now_unix_millis();
  for (;;) {
    // Tested between packets, so one slow packet is not interrupted. Packets reported as
    // other_track skip the counter below and are bounded by time alone.
    if (support::sat_sub(clock.now_unix_millis(), started) > kAudioDecodeBudgetMillis ||
        packets > kMaxAudioPackets)
      return refusal("音声の検証処理が上限を超えました。短いファイルに分けてください。");
    AudioBuffer buffer;
    const PacketOutcome outcome = track.next_packet(buffer);
    if (outcome == PacketOutcome::end_of_stream) break;
    if (outcome == PacketOutcome::read_error) return refusal("音声データが破損しています。");
    if (outcome == PacketOutcome::other_track) continue;
    if (outcome == PacketOutcome::decode_error) return refusal("音声を最後まで再生できません。");

    // Zero in `sample_rate` or `channels` means that no packet has been accepted yet, so the first
    // one sets the format for the rest. A decoder that reports 0 for an unusable rate or layout is
    // refused here too, which also keeps the division below away from zero.
    if (buffer.channels < 1 || buffer.channels > kMaxAudioChannels || buffer.sample_rate < kMinAudioSampleRate ||
        buffer.sample_rate > kMaxAudioSampleRate || (sample_rate != 0 && buffer.sample_rate != sample_rate) ||
        (channels != 0 && buffer.channels != channels))
      return refusal("音声のサンプルレート・チャンネル構成が対応範囲外です。");
    // Compares with the room left before adding, since the sum itself could wrap round.
    if (total_frames > std::numeric_limits<std::uint64_t>::max() - buffer.frames) return refusal("音声が長すぎます。");
    total_frames += buffer.frames;
    // At 48,000 Hz the limit is 691,200,000 frames; exactly that many still pass.
    if (static_cast<double>(total_frames) / static_cast<double>(buffer.sample_rate) > kMaxAudioSeconds)
      return refusal("音声は4時間以内にしてください。");
    sample_rate = buffer.sample_rate;
    channels = buffer.channels;
    ++packets;
  }

  if (sample_rate == 0 || total_frames == 0) return refusal("再生可能な音声データがありません。");
  // Allows a shortfall of a tenth of a second: at 44,100 Hz up to 4,410 declared frames may be
  // missing. Decoding more than was declared is accepted.
  if (const auto declared = track.declared_frames();
      declared && *declared > support::sat_add(total_frames, std::uint64_t{sample_rate / 10}))
    return refusal("音声データが途中で切れています。");
  // The length limit keeps the multiplication far below overflow. For example, 66,150 frames at
  // 44,100 Hz give 1,500 ms.
  return AudioSummary{mime_type, sample_rate, channels, total_frames, total_frames * 1000 / sample_rate};
}

Result<Json, CodeMessageError> validate_audio_asset(Bytes bytes, const support::Clock& clock) {
  const auto checked = check_audio(bytes, clock);
  if (!checked) return std::unexpected(checked.error());
  return checked->to_json();
}

Result<Json, CodeMessageError> validate_audio_asset(Bytes bytes) {
  return validate_audio_asset(bytes, support::SystemClock::instance());
}

}  // namespace vornakel::asset_validation
