// Our own RIFF/WAVE reader: integer PCM, IEEE float, A-law, µ-law, IMA and Microsoft ADPCM,
// plain or in the extensible format block.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "asset_validation/audio/audio_track.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatMsAdpcm = 0x0002;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatAlaw = 0x0006;
constexpr std::uint16_t kFormatMulaw = 0x0007;
constexpr std::uint16_t kFormatImaAdpcm = 0x0011;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The tail every extensible sub-format GUID shares after its two-byte format code.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint64_t kPcmFramesPerPacket = 4096;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

enum class Codec { pcm, adpcm_ima, adpcm_ms };

struct WavFormat {
  Codec codec = Codec::pcm;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t block_align = 0;
  std::uint64_t frames_per_block = 1;
  std::uint16_t ms_coefficient_count = 0;
};

enum class FormatRead { ok, malformed, unsupported };

// Reads the "fmt " chunk body into `out`.
FormatRead read_format(Bytes body, WavFormat& out) {
  if (body.size() < 16) return FormatRead::malformed;
  std::uint16_t tag = le16(&body[0]);
  const std::uint16_t channels = le16(&body[2]);
  out.sample_rate = le32(&body[4]);
  out.block_align = le16(&body[12]);
  const std::uint16_t bits = le16(&body[14]);
  out.channels = channels;
  const std::uint16_t extra_size = body.size() >= 18 ? le16(&body[16]) : 0;
  if (body.size() >= 18 && extra_size > body.size() - 18) return FormatRead::malformed;
  const Bytes extra = body.size() >= 18 ? body.subspan(18, extra_size) : Bytes{};

  if (tag == kFormatExtensible) {
    if (extra.size() < 22) return FormatRead::malformed;
    if (!std::equal(kGuidTail.begin(), kGuidTail.end(), extra.begin() + 8)) return FormatRead::unsupported;
    tag = le16(&extra[6]);
    if (tag != kFormatPcm && tag != kFormatFloat && tag != kFormatAlaw && tag != kFormatMulaw)
      return FormatRead::unsupported;
  }
  if (out.block_align == 0) return FormatRead::malformed;

  switch (tag) {
    case kFormatPcm:
    case kFormatFloat:
    case kFormatAlaw:
    case kFormatMulaw: {
      const bool bits_ok = tag == kFormatPcm     ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                           : tag == kFormatFloat ? (bits == 32 || bits == 64)
                                                 : bits == 8;
      if (!bits_ok) return FormatRead::unsupported;
      if (out.block_align != std::uint32_t{channels} * (bits / 8)) return FormatRead::malformed;
      out.codec = Codec::pcm;
      out.frames_per_block = 1;
      return FormatRead::ok;
    }
    case kFormatImaAdpcm: {
      if (bits != 4 || channels == 0) return FormatRead::unsupported;
      // Each block: a 4-byte header per channel, then 4-byte groups of eight nibbles per channel.
      if (out.block_align < 4u * channels || (out.block_align - 4u * channels) % (4u * channels) != 0)
        return FormatRead::malformed;
      out.codec = Codec::adpcm_ima;
      out.frames_per_block = std::uint64_t{out.block_align - 4u * channels} * 2 / channels + 1;
      if (extra.size() >= 2 && le16(&extra[0]) != out.frames_per_block) return FormatRead::malformed;
      return FormatRead::ok;
    }
    case kFormatMsAdpcm: {
      if (bits != 4 || channels == 0 || channels > 2) return FormatRead::unsupported;
      if (extra.size() < 4 || out.block_align < 7u * channels) return FormatRead::malformed;
      out.codec = Codec::adpcm_ms;
      out.frames_per_block = std::uint64_t{out.block_align - 7u * channels} * 2 / channels + 2;
      if (le16(&extra[0]) != out.frames_per_block) return FormatRead::malformed;
      const std::uint16_t coefficient_count = le16(&extra[2]);
      if (coefficient_count == 0 || extra.size() < 4 + 4u * coefficient_count) return FormatRead::malformed;
      out.ms_coefficient_count = coefficient_count;
      return FormatRead::ok;
    }
    default:
      return FormatRead::unsupported;
  }
}

class WavTrack final : public AudioTrackDecoder {
 public:
  WavTrack(const WavFormat& format, Bytes data, std::uint64_t declared_data_bytes)
      : format_(format), data_(data), declared_data_bytes_(declared_data_bytes) {}

  std::optional<std::uint64_t> declared_frames() const override {
    return declared_data_bytes_ / format_.block_align * format_.frames_per_block;
  }

  PacketOutcome next_packet(AudioBuffer& out) override {
    const std::uint64_t blocks_left = (data_.size() - offset_) / format_.block_align;
    if (blocks_left == 0) return PacketOutcome::end_of_stream;  // a trailing partial block is not a packet
    out.sample_rate = format_.sample_rate;
    out.channels = format_.channels;
    if (format_.codec == Codec::pcm) {
      // Integer, float and companded samples are fixed-size words: any whole frame decodes.
      const std::uint64_t frames = std::min(blocks_left, kPcmFramesPerPacket);
      offset_ += frames * format_.block_align;
      out.frames = frames;
      return PacketOutcome::decoded;
    }
    const Bytes block = data_.subspan(offset_, format_.block_align);
    offset_ += format_.block_align;
    const bool ok = format_.codec == Codec::adpcm_ima ? ima_block_header_ok(block) : ms_block_header_ok(block);
    if (!ok) return PacketOutcome::decode_error;
    out.frames = format_.frames_per_block;
    return PacketOutcome::decoded;
  }

 private:
  // Every nibble of an ADPCM block decodes to some sample (the decoders clamp), so a block can
  // only fail in its header: a step index past the IMA table or a predictor the format lacks.
  bool ima_block_header_ok(Bytes block) const {
    for (std::uint32_t ch = 0; ch < format_.channels; ++ch)
      if (block[4 * ch + 2] > 88) return false;
    return true;
  }

  bool ms_block_header_ok(Bytes block) const {
    for (std::uint32_t ch = 0; ch < format_.channels; ++ch)
      if (block[ch] >= format_.ms_coefficient_count) return false;
    return true;
  }

  WavFormat format_;
  Bytes data_;
  std::uint64_t declared_data_bytes_;
  std::uint64_t offset_ = 0;
};

}  // namespace

AudioOpenResult open_wav_track(Bytes bytes) {
  if (bytes.size() < 12) return std::unexpected(AudioOpenFailure::unreadable);
  // The RIFF size is not trusted; chunks are walked up to the real end of the bytes.
  std::size_t pos = 12;
  std::optional<WavFormat> format;
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* header = &bytes[pos];
    const std::uint32_t size = le32(header + 4);
    const std::size_t body = pos + 8;
    const std::size_t available = bytes.size() - body;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (size > available) return std::unexpected(AudioOpenFailure::unreadable);
      WavFormat parsed;
      switch (read_format(bytes.subspan(body, size), parsed)) {
        case FormatRead::ok: break;
        case FormatRead::malformed: return std::unexpected(AudioOpenFailure::unreadable);
        case FormatRead::unsupported: return std::unexpected(AudioOpenFailure::codec_unavailable);
      }
      format = parsed;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!format) return std::unexpected(AudioOpenFailure::unreadable);
      // A data chunk cut short is read as far as it goes; the declared length tells the loss.
      const Bytes data = bytes.subspan(body, std::min<std::size_t>(size, available));
      return std::make_unique<WavTrack>(*format, data, size);
    }
    if (size > available) break;
    pos = body + size + (size & 1);
  }
  return std::unexpected(AudioOpenFailure::unreadable);
}

}  // namespace vornakel::asset_validation
