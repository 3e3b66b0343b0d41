// Our own RIFF/WAVE reader: integer PCM, IEEE float, A-law, µ-law, IMA and Microsoft ADPCM,
// plain or in the extensible format block.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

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
  std::vector<std::array<std::int32_t, 2>> ms_coefficients;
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
      for (std::uint16_t i = 0; i < coefficient_count; ++i) {
        const std::uint8_t* p = &extra[4 + 4u * i];
        out.ms_coefficients.push_back({static_cast<std::int16_t>(le16(p)), static_cast<std::int16_t>(le16(p + 2))});
      }
      return FormatRead::ok;
    }
    default:
      return FormatRead::unsupported;
  }
}

constexpr std::array<int, 89> kImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 16> kImaIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::array<int, 16> kMsAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                               768, 614, 512, 409, 307, 230, 230, 230};

std::int32_t clamp16(std::int32_t v) { return std::clamp<std::int32_t>(v, -32768, 32767); }

class WavTrack final : public AudioTrackDecoder {
 public:
  WavTrack(WavFormat format, Bytes data, std::uint64_t declared_data_bytes)
      : format_(std::move(format)), data_(data), declared_data_bytes_(declared_data_bytes) {}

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
    const bool ok = format_.codec == Codec::adpcm_ima ? decode_ima_block(block) : decode_ms_block(block);
    if (!ok) return PacketOutcome::decode_error;
    out.frames = format_.frames_per_block;
    return PacketOutcome::decoded;
  }

 private:
  // The samples themselves are dropped; decoding proves the block headers are sound.
  bool decode_ima_block(Bytes block) {
    const std::uint32_t channels = format_.channels;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
      const std::uint8_t* header = &block[4 * ch];
      std::int32_t predictor = static_cast<std::int16_t>(le16(header));
      int index = header[2];
      if (index > 88) return false;
      // Nibbles for this channel sit in 4-byte groups interleaved across channels.
      for (std::size_t group = 4 * channels + 4 * ch; group + 4 <= block.size(); group += 4 * channels) {
        for (std::size_t i = 0; i < 8; ++i) {
          const int nibble = (block[group + i / 2] >> ((i % 2) * 4)) & 0x0F;
          const int step = kImaSteps[static_cast<std::size_t>(index)];
          int diff = step >> 3;
          if (nibble & 1) diff += step >> 2;
          if (nibble & 2) diff += step >> 1;
          if (nibble & 4) diff += step;
          predictor = clamp16(nibble & 8 ? predictor - diff : predictor + diff);
          index = std::clamp(index + kImaIndexShift[static_cast<std::size_t>(nibble)], 0, 88);
        }
      }
      sink_ += predictor;
    }
    return true;
  }

  bool decode_ms_block(Bytes block) {
    const std::uint32_t channels = format_.channels;
    std::array<std::int64_t, 2> c1{}, c2{}, delta{}, s1{}, s2{};
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
      const std::uint8_t predictor = block[ch];
      if (predictor >= format_.ms_coefficients.size()) return false;
      c1[ch] = format_.ms_coefficients[predictor][0];
      c2[ch] = format_.ms_coefficients[predictor][1];
      delta[ch] = static_cast<std::int16_t>(le16(&block[channels + 2 * ch]));
      s1[ch] = static_cast<std::int16_t>(le16(&block[3 * channels + 2 * ch]));
      s2[ch] = static_cast<std::int16_t>(le16(&block[5 * channels + 2 * ch]));
    }
    std::size_t nibble_index = 0;
    for (std::size_t pos = 7 * channels; pos < block.size(); ++pos) {
      for (int half = 1; half >= 0; --half, ++nibble_index) {
        const std::size_t ch = nibble_index % channels;
        const int nibble = (block[pos] >> (half * 4)) & 0x0F;
        const std::int64_t signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
        const std::int64_t predicted = (s1[ch] * c1[ch] + s2[ch] * c2[ch]) / 256;
        const std::int64_t sample = std::clamp<std::int64_t>(predicted + signed_nibble * delta[ch], -32768, 32767);
        s2[ch] = s1[ch];
        s1[ch] = sample;
        // The step grows by up to three times per sample; hostile data must not overflow it.
        delta[ch] = std::clamp<std::int64_t>(kMsAdaptation[static_cast<std::size_t>(nibble)] * delta[ch] / 256, 16,
                                             std::int64_t{1} << 24);
      }
    }
    sink_ += s1[0];
    return true;
  }

  WavFormat format_;
  Bytes data_;
  std::uint64_t declared_data_bytes_;
  std::uint64_t offset_ = 0;
  std::int64_t sink_ = 0;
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
      format = std::move(parsed);
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!format) return std::unexpected(AudioOpenFailure::unreadable);
      // A data chunk cut short is read as far as it goes; the declared length tells the loss.
      const Bytes data = bytes.subspan(body, std::min<std::size_t>(size, available));
      return std::make_unique<WavTrack>(std::move(*format), data, size);
    }
    if (size > available) break;
    pos = body + size + (size & 1);
  }
  return std::unexpected(AudioOpenFailure::unreadable);
}

}  // namespace vornakel::asset_validation
