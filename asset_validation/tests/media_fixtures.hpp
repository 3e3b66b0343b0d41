#pragma once
// Small image and audio files made by the codec libraries themselves (or written byte by byte
// where a format is simple), so the media tests need no external tools or large fixtures.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/code_message_error.hpp"

namespace vornakel {
inline void PrintTo(const CodeMessageError& error, std::ostream* os) { *os << error.to_string(); }
}  // namespace vornakel

namespace vornakel::asset_validation::testing {

using File = std::vector<std::uint8_t>;

// PNG through libspng. color_type as in the PNG header (0 grey, 2 RGB, 3 palette, 4 grey+alpha,
// 6 RGBA); pixels are a simple gradient.
File make_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type = 6, std::uint8_t bit_depth = 8,
              bool interlaced = false);
// JPEG through libjpeg; components 1 (grey) or 3 (colour).
File make_jpeg(std::uint32_t width, std::uint32_t height, int components = 3, bool progressive = false);
// WebP through libwebp.
File make_webp(std::uint32_t width, std::uint32_t height, bool lossless);

// Valid files of formats the image check refuses.
File make_gif();
File make_bmp();
File make_tiff();

struct WavSpec {
  std::uint16_t format_tag = 1;  // 1 PCM, 2 MS ADPCM, 3 float, 6 A-law, 7 µ-law, 0x11 IMA ADPCM
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 48'000;
  std::uint16_t bits = 16;
  std::uint64_t frames = 0;       // frames written (for ADPCM: whole blocks of frames_per_block)
  bool extensible = false;        // wrap PCM/float/A-law/µ-law in WAVE_FORMAT_EXTENSIBLE
  std::int64_t declared_extra_bytes = 0;  // added to the data chunk's declared size
  std::uint32_t adpcm_block_bytes = 256;  // per channel
};
File make_wav(const WavSpec& spec);
// Frames in one ADPCM block of `block_bytes` per channel.
std::uint64_t adpcm_frames_per_block(std::uint16_t format_tag, std::uint16_t channels,
                                     std::uint32_t block_bytes = 256);

// Ogg Vorbis through libvorbisenc, a quiet tone of exactly `frames` frames.
File make_ogg_vorbis(std::uint32_t sample_rate, int channels, std::uint64_t frames, int serial = 1);
// An Ogg stream whose only logical stream is Opus (header pages only).
File make_ogg_opus();

// Mono MPEG audio whose all-zero frames decode as silence.
enum class MpegForm {
  mpeg1_layer3,  // 48 kHz, 1152 samples per frame
  mpeg2_layer3,  // 24 kHz, 576 samples per frame
  mpeg1_layer2,  // 48 kHz, 1152 samples per frame
  mpeg1_layer1,  // 48 kHz, 384 samples per frame
};
// `frames` silent frames, preceded by a length header frame declaring `declared_frames` when
// that is not negative (Info for Layer III, else VBRI, or VBRI when asked), and by an ID3v2 tag
// if asked.
File make_mp3(std::uint32_t frames, std::int64_t declared_frames = -1, bool id3 = false, bool vbri = false,
              MpegForm form = MpegForm::mpeg1_layer3);

File text_file(const std::string& text);

}  // namespace vornakel::asset_validation::testing
