#pragma once
// Our own reading of the header an MP3 encoder puts in its first frame (Xing or Info, or VBRI),
// which states how many frames the stream holds.
#include <cstdint>
#include <optional>

#include "asset_validation/bytes.hpp"

namespace vornakel::asset_validation {

struct MpegFrameHeader {
  int version = 0;  // 1, 2, or 25 for MPEG-2.5
  int layer = 0;    // 1 to 3
  bool mono = false;
  std::uint32_t sample_rate = 0;
  std::uint32_t samples_per_frame = 0;
};

// Reads the 4-byte MPEG audio frame header at the start of `bytes`; nullopt unless it is a
// valid header (sync, version, layer, bitrate and rate indexes).
std::optional<MpegFrameHeader> read_mpeg_frame_header(Bytes bytes);

struct Mp3LengthHeader {
  std::uint64_t frames = 0;  // MPEG frames × samples per frame
  bool vbri = false;         // the header frame is a VBRI one (libmpg123 decodes it as audio)
};

// The stream's declared length, when its first frame after any ID3v2 tag carries a Xing/Info
// header with a frame count or a VBRI header; nullopt otherwise.
std::optional<Mp3LengthHeader> read_mp3_length_header(Bytes file);

}  // namespace vornakel::asset_validation
