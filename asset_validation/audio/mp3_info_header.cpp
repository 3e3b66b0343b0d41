/*
 * Works out the length an MP3 declares without decoding any sound. It steps over an ID3v2 tag,
 * searches for the first bytes that parse as a frame header, and looks for a length header at
 * fixed distances inside that one frame. The parsed frame header serves twice: version and channel
 * mode locate the Xing or Info tag, and samples per frame turn the stored frame count into
 * samples.
 */
#include "asset_validation/audio/mp3_info_header.hpp"

#include <cstring>

namespace vornakel::asset_validation {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool tag_at(Bytes bytes, std::size_t offset, const char* tag) {
  return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

// Offset of the first byte after an ID3v2 tag at the start of the file (0 without one).
std::size_t skip_id3v2(Bytes file) {
  if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    // Size bytes carry seven bits each with the top bit clear, so 00 00 02 01 means 2 × 128 + 1 =
    // 257. A set top bit means this is no valid tag, and the search starts at byte 0.
    if (file[i] & 0x80) return 0;
    size = (size << 7) | file[i];
  }
  // The stored size leaves out the 10-byte header and the optional 10-byte footer, so both are
  // added.
  const bool footer = (file[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// Encoders may leave padding between the tag and the first frame; bound the search.
constexpr std::size_t kFrameSearchBytes = 65536;

}  // namespace

std::optional<MpegFrameHeader> read_mpeg_frame_header(Bytes bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint32_t h = be32(bytes.data());
  if ((h & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
  const unsigned version_bits = (h >> 19) & 3;
  const unsigned layer_bits = (h >> 17) & 3;
  const unsigned bitrate_index = (h >> 12) & 15;
  const unsigned rate_index = (h >> 10) & 3;
  // These are the values the format reserves or forbids. Bitrate index 0, the free format, is let
  // through.
  if (version_bits == 1 || layer_bits == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
  MpegFrameHeader header;
  header.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
  header.layer = 4 - static_cast<int>(layer_bits);
  header.mono = ((h >> 6) & 3) == 3;
  static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
  // The table holds MPEG-1 rates; the later versions halve or quarter them, so index 0 gives
  // 44,100, 22,050 or 11,025.
  header.sample_rate = kRates[rate_index] / (header.version == 1 ? 1 : header.version == 2 ? 2 : 4);
  header.samples_per_frame = header.layer == 1 ? 384 : (header.layer == 3 && header.version != 1) ? 576 : 1152;
  return header;
}

std::optional<Mp3LengthHeader> read_mp3_length_header(Bytes file) {
  const std::size_t start = skip_id3v2(file);
  // A tag size that points past the end of the file leaves nothing to search, and the result is
  // nullopt.
  for (std::size_t pos = start; pos < file.size() && pos - start < kFrameSearchBytes; ++pos) {
    const auto header = read_mpeg_frame_header(file.subspan(pos));
    if (!header) continue;
    if (header->layer == 3) {
      // The tag follows the side information, whose size depends on version and channel mode. For
      // MPEG-1 stereo it starts at pos + 36.
      const std::size_t side_info = header->version == 1 ? (header->mono ? 17 : 32) : (header->mono ? 9 : 17);
      const std::size_t xing = pos + 4 + side_info;
      if (tag_at(file, xing, "Xing") || tag_at(file, xing, "Info")) {
        if (file.size() < xing + 12) return std::nullopt;
        const std::uint32_t flags = be32(&file[xing + 4]);
        // Bit 0 says that a frame count is present; without it the next four bytes mean something
        // else.
        if ((flags & 1) == 0) return std::nullopt;
        // Widened to 64 bits before multiplying: 1,000 frames of 1,152 samples give 1,152,000.
        return Mp3LengthHeader{std::uint64_t{be32(&file[xing + 8])} * header->samples_per_frame, false};
      }
    }
    // VBRI always sits 32 bytes after the frame header.
    const std::size_t vbri = pos + 36;
    if (tag_at(file, vbri, "VBRI") && file.size() >= vbri + 18)
      return Mp3LengthHeader{std::uint64_t{be32(&file[vbri + 14])} * header->samples_per_frame, true};
    // The first header that parses settles the matter; later frames are not searched.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vornakel::asset_validation
