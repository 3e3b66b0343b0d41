/*
 * Builds small media files in memory for the tests, with sample data computed from the arguments
 * so that no fixture files are needed. PNG, JPEG, WebP and Vorbis go through their encoder
 * libraries, whose output is copied into a File before the library's memory is released. The other
 * formats are assembled byte by byte with the little-endian and big-endian helpers at the top.
 * Sizes and offsets in those headers depend on the order of the writes, so a field added or moved
 * means recomputing them.
 */
#include "media_fixtures.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <ogg/ogg.h>
#include <spng.h>
#include <vorbis/vorbisenc.h>
#include <webp/encode.h>

namespace vornakel::asset_validation::testing {
namespace {

// Little-endian, keeping just the low 16 bits: 0x1234 is stored as 34 12. Higher bits are dropped
// silently.
void put16(File& f, std::uint32_t v) {
  f.push_back(static_cast<std::uint8_t>(v));
  f.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(File& f, std::uint32_t v) {
  put16(f, v & 0xFFFF);
  put16(f, v >> 16);
}
// Appends the characters without the terminating zero, as chunk names need.
void put_text(File& f, const char* text) { f.insert(f.end(), text, text + std::strlen(text)); }
// Overwrites four bytes that must already exist; make_wav uses it to fill in a size known only at
// the end.
void set32(File& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Most significant byte first, as the MP3 frame-count tags store numbers: 300 becomes 00 00 01 2C.
void put_be32(File& f, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

File make_png(std::uint32_t width, std::uint32_t height, std::uint8_t color_type, std::uint8_t bit_depth,
              bool interlaced) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Without this option there is no internal buffer for spng_get_png_buffer to return.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = bit_depth;
  ihdr.color_type = color_type;
  ihdr.interlace_method = interlaced ? 1 : 0;
  spng_set_ihdr(ctx, &ihdr);
  // Samples per pixel by PNG colour type: grey and palette 1, RGB 3, grey with alpha 2, otherwise
  // RGBA with 4.
  int channels = color_type == 0 || color_type == 3 ? 1 : color_type == 2 ? 3 : color_type == 4 ? 2 : 4;
  if (color_type == 3) {
    spng_plte plte{};
    plte.n_entries = 4;
    for (int i = 0; i < 4; ++i) plte.entries[i] = {static_cast<std::uint8_t>(i * 60), 10, 200, 0};
    spng_set_plte(ctx, &plte);
  }
  // Rows are padded to whole bytes: 13 one-bit pixels give (13 + 7) / 8 = 2 bytes, 5 RGB pixels at
  // 16 bits give 30.
  const std::size_t row_bytes = (std::size_t{width} * channels * bit_depth + 7) / 8;
  std::vector<std::uint8_t> image(row_bytes * height);
  // Palette images use index 0 throughout, because patterned bytes could name entries beyond the
  // four defined above.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < row_bytes; ++x)
      image[y * row_bytes + x] = color_type == 3 ? 0 : static_cast<std::uint8_t>((x + y) * 7);
  // SPNG_FMT_PNG means the samples are already in the layout the header describes. Finalizing
  // writes the end chunk, without which the file would be incomplete.
  if (spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    throw std::runtime_error("png encoding failed");
  std::size_t len = 0;
  int error = 0;
  // Ownership of the buffer passes to the caller here, hence the separate free besides freeing the
  // context.
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &len, &error));
  File out(buffer, buffer + len);
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

File make_jpeg(std::uint32_t width, std::uint32_t height, int components, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal libjpeg error, so unlike the PNG and WebP
  // builders this one does not throw.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer with size 0 makes jpeg_mem_dest allocate and grow the memory itself.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so it must come after that is set; quality and progression then adjust
  // these defaults and must precede the start of compression.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * components);
  while (cinfo.next_scanline < height) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 3 + cinfo.next_scanline * 5);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // The buffer pointer and size are final only after this call, and destroying the compressor does
  // not free the buffer.
  jpeg_finish_compress(&cinfo);
  File out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

File make_webp(std::uint32_t width, std::uint32_t height, bool lossless) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  // The alpha bytes follow the pattern too; the first is 3 × 13 = 39, so the image is never fully
  // opaque.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 13);
  std::uint8_t* output = nullptr;
  const int stride = static_cast<int>(width * 4);
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width),
                                                             static_cast<int>(height), stride, &output)
                                    : WebPEncodeRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                                     stride, 80.0f, &output);
  if (size == 0) throw std::runtime_error("webp encoding failed");
  File out(output, output + size);
  WebPFree(output);
  return out;
}

File make_gif() {
  // A 1 × 1 GIF89a with a two-colour table.
  static const std::uint8_t bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                       0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return File(std::begin(bytes), std::end(bytes));
}

File make_bmp() {
  // 2 × 2, 24 bits, rows padded to 8 bytes.
  File f;
  put_text(f, "BM");
  // File header, info header and pixels: 14 + 40 + 16 = 70 bytes. The pixel offset below is the
  // same sum without the pixels, 54.
  put32(f, 14 + 40 + 16);
  put32(f, 0);
  put32(f, 14 + 40);
  put32(f, 40);
  put32(f, 2);
  put32(f, 2);
  put16(f, 1);
  put16(f, 24);
  put32(f, 0);
  put32(f, 16);
  put32(f, 2835);
  put32(f, 2835);
  put32(f, 0);
  put32(f, 0);
  for (int i = 0; i < 16; ++i) f.push_back(static_cast<std::uint8_t>(i * 15));
  return f;
}

File make_tiff() {
  // Little-endian, 1 × 1 greyscale, uncompressed.
  File f;
  put_text(f, "II");
  put16(f, 42);
  put32(f, 8);
  // Must equal the number of entry calls below, since both the directory count and the pixel
  // offset depend on it. TIFF also wants the tags in ascending order.
  const std::uint16_t entries = 8;
  put16(f, entries);
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put16(f, tag);
    put16(f, type);
    put32(f, count);
    put32(f, value);
  };
  // Header 8, entry count 2, eight entries of 12 bytes and the 4-byte link to the next directory
  // put the pixel at 110.
  const std::uint32_t pixel_offset = 8 + 2 + entries * 12 + 4;
  entry(256, 3, 1, 1);   // width
  entry(257, 3, 1, 1);   // height
  entry(258, 3, 1, 8);   // bits per sample
  entry(259, 3, 1, 1);   // no compression
  entry(262, 3, 1, 1);   // black is zero
  entry(273, 4, 1, pixel_offset);
  entry(278, 3, 1, 1);   // rows per strip
  entry(279, 4, 1, 1);   // strip byte count
  // A zero link ends the chain of directories.
  put32(f, 0);
  f.push_back(0x80);
  return f;
}

// Each byte holds two 4-bit samples, and the block header itself carries one sample per channel
// for IMA, two for MS. With 256 bytes per channel that is (256 − 4) × 2 + 1 = 505 or (256 − 7) × 2
// + 2 = 500 frames. The block must be at least as large as its header, 4 or 7 bytes per channel,
// or the unsigned subtraction wraps.
std::uint64_t adpcm_frames_per_block(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t block_bytes) {
  const std::uint32_t block_align = block_bytes * channels;
  return format_tag == 0x11 ? (block_align - 4u * channels) * 2 / channels + 1
                            : (block_align - 7u * channels) * 2 / channels + 2;
}

File make_wav(const WavSpec& spec) {
  const bool adpcm = spec.format_tag == 0x02 || spec.format_tag == 0x11;
  std::uint32_t block_align = adpcm ? spec.adpcm_block_bytes * spec.channels : spec.channels * (spec.bits / 8u);
  const std::uint64_t per_block = adpcm ? adpcm_frames_per_block(spec.format_tag, spec.channels, spec.adpcm_block_bytes) : 1;
  std::uint64_t data_bytes = 0;
  if (adpcm) {
    // Rounds up to whole blocks: 1000 frames at 505 per block need 2 blocks, the last partly
    // unused.
    data_bytes = (spec.frames + per_block - 1) / per_block * block_align;
  } else {
    data_bytes = spec.frames * block_align;
  }

  File fmt;
  put16(fmt, spec.extensible ? 0xFFFE : spec.format_tag);
  put16(fmt, spec.channels);
  put32(fmt, spec.sample_rate);
  put32(fmt, static_cast<std::uint32_t>(spec.sample_rate * block_align / per_block));
  put16(fmt, block_align);
  put16(fmt, adpcm ? 4 : spec.bits);
  if (spec.extensible) {
    // The extension is 22 bytes: 2 for the bits, 4 for the speaker mask and 16 for the subformat,
    // which starts with the real format tag and ends with the 14 fixed bytes.
    put16(fmt, 22);
    put16(fmt, spec.bits);
    put32(fmt, spec.channels == 2 ? 3 : 4);
    put16(fmt, spec.format_tag);
    static const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), std::begin(tail), std::end(tail));
  } else if (spec.format_tag == 0x11) {
    put16(fmt, 2);
    put16(fmt, static_cast<std::uint32_t>(per_block));
  } else if (spec.format_tag == 0x02) {
    static const int coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // 32 bytes: frames per block, the coefficient count and seven pairs of 16-bit values.
    put16(fmt, 4 + 7 * 4);
    put16(fmt, static_cast<std::uint32_t>(per_block));
    put16(fmt, 7);
    for (const auto& c : coefficients) {
      put16(fmt, static_cast<std::uint16_t>(c[0]));
      put16(fmt, static_cast<std::uint16_t>(c[1]));
    }
  } else if (spec.format_tag != 1) {
    put16(fmt, 0);
  }

  File f;
  put_text(f, "RIFF");
  // Placeholder, overwritten once the full length is known.
  put32(f, 0);
  put_text(f, "WAVE");
  put_text(f, "fmt ");
  put32(f, static_cast<std::uint32_t>(fmt.size()));
  f.insert(f.end(), fmt.begin(), fmt.end());
  put_text(f, "data");
  // The extra is signed, so a test can declare more or less data than is really written; the bytes
  // that follow always number data_bytes.
  put32(f, static_cast<std::uint32_t>(static_cast<std::int64_t>(data_bytes) + spec.declared_extra_bytes));
  const std::size_t data_start = f.size();
  f.resize(data_start + data_bytes);
  // The resize zeroed everything, so only the MS delta needs writing. It follows one predictor
  // byte per channel: offset 1 in a mono block, offsets 2 and 4 in stereo.
  if (adpcm) {
    // Block headers: predictor 0 / step index 0 (IMA), predictor 0 and delta 16 (MS).
    for (std::size_t b = data_start; b < f.size(); b += block_align)
      if (spec.format_tag == 0x02)
        for (std::uint16_t ch = 0; ch < spec.channels; ++ch) f[b + spec.channels + 2 * ch] = 16;
  } else {
    for (std::size_t i = data_start; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 31);
    // Patterned bytes read as floats could be NaN or infinity, so float data is silence.
    if (spec.format_tag == 3) std::fill(f.begin() + static_cast<std::ptrdiff_t>(data_start), f.end(), 0);
  }
  // RIFF chunks are padded to an even length. The pad byte counts in the RIFF size set below but
  // not in the data chunk's own size.
  if (data_bytes & 1) f.push_back(0);
  set32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
  return f;
}

File make_ogg_vorbis(std::uint32_t sample_rate, int channels, std::uint64_t frames, int serial) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(sample_rate), 0.1f) != 0)
    throw std::runtime_error("vorbis encoder setup failed");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);

  File out;
  ogg_page og;
  const auto append_page = [&] {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  // The three header packets are flushed onto pages of their own, because Vorbis audio has to
  // begin on a fresh page.
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &og)) append_page();

  std::uint64_t written = 0;
  const std::uint64_t chunk = 4096;
  bool eos = false;
  // Feeds up to 4096 frames per pass, so 10000 frames go in as 4096, 4096 and 1808. After that, a
  // write of zero frames tells the encoder that the input has ended, and the loop runs until the
  // page flagged as the last has been appended. With zero frames the end is signalled at once.
  while (!eos) {
    if (written < frames) {
      const std::uint64_t n = std::min(chunk, frames - written);
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // The phase uses the absolute frame position, so the sine runs on smoothly across chunks.
      for (int ch = 0; ch < channels; ++ch)
        for (std::uint64_t i = 0; i < n; ++i)
          buffer[ch][i] = 0.1f * static_cast<float>(std::sin(static_cast<double>(written + i) * 0.05));
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      written += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &og)) {
          append_page();
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // Teardown runs in reverse of setup; vorbis_info goes last because the encoder state refers to
  // it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Holds just the two Opus header packets and no audio, which is enough to identify the codec
// without an Opus encoder.
File make_ogg_opus() {
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  File head;
  put_text(head, "OpusHead");
  head.push_back(1);   // version
  head.push_back(2);   // channels
  put16(head, 312);    // pre-skip
  put32(head, 48000);  // input rate
  put16(head, 0);      // gain
  head.push_back(0);   // mapping family
  File tags;
  put_text(tags, "OpusTags");
  // Length of the vendor string that follows; the zero after it means no comments.
  put32(tags, 4);
  put_text(tags, "test");
  put32(tags, 0);
  File out;
  ogg_page og;
  ogg_packet packet{};
  packet.packet = head.data();
  packet.bytes = static_cast<long>(head.size());
  // Marks the start of the stream; libogg then puts this packet alone on the first page and the
  // tags on the next.
  packet.b_o_s = 1;
  ogg_stream_packetin(&os, &packet);
  packet = {};
  packet.packet = tags.data();
  packet.bytes = static_cast<long>(tags.size());
  packet.packetno = 1;
  ogg_stream_packetin(&os, &packet);
  while (ogg_stream_flush(&os, &og)) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  }
  ogg_stream_clear(&os);
  return out;
}

File make_mp3(std::uint32_t frames, std::int64_t declared_frames, bool id3, bool vbri, MpegForm form) {
  // All at 128 kbit/s except MPEG-2 (64 kbit/s); mono.
  struct Form {
    std::uint8_t header[4];
    std::size_t frame_bytes;
    std::size_t side_info;
  };
  // Indexed by the MpegForm value, so the rows must keep the enum's order. Each frame_bytes has to
  // match the length implied by the header, since a reader uses it to find the next frame.
  static const Form forms[] = {
      {{0xFF, 0xFB, 0x94, 0xC0}, 384, 17},
      {{0xFF, 0xF3, 0x84, 0xC0}, 192, 9},
      {{0xFF, 0xFD, 0x84, 0xC0}, 384, 0},
      {{0xFF, 0xFF, 0x44, 0xC0}, 128, 0},
  };
  const Form& f_form = forms[static_cast<int>(form)];
  const bool layer3 = form == MpegForm::mpeg1_layer3 || form == MpegForm::mpeg2_layer3;
  File f;
  if (id3) {
    put_text(f, "ID3");
    // Version, flags and a size of 20, which excludes the 10-byte tag header; 20 zero bytes follow
    // as the body.
    f.insert(f.end(), {4, 0, 0, 0, 0, 0, 20});
    f.resize(f.size() + 20);
  }
  // Appends a header and zeroed payload and returns an offset, which stays valid when the vector
  // reallocates.
  const auto add_frame = [&] {
    const std::size_t start = f.size();
    f.insert(f.end(), std::begin(f_form.header), std::end(f_form.header));
    f.resize(start + f_form.frame_bytes);
    return start;
  };
  // A negative count leaves the tag out, while 0 still writes one that declares no frames. The tag
  // occupies a frame of its own on top of those requested, so 10 frames with a tag make 11.
  if (declared_frames >= 0) {
    const std::size_t start = add_frame();
    File tag;
    // Forms other than layer 3 get this tag even when vbri is false. It sits at a fixed 36 bytes
    // into the frame, 4 of header plus 32.
    if (vbri || !layer3) {
      put_text(tag, "VBRI");
      tag.insert(tag.end(), {0, 1, 0, 0, 0, 50});
      put_be32(tag, 0);
      put_be32(tag, static_cast<std::uint32_t>(declared_frames));
      std::copy(tag.begin(), tag.end(), f.begin() + static_cast<std::ptrdiff_t>(start + 36));
    } else {
      put_text(tag, "Info");
      // Flag 1 says that a frame count follows. The tag comes right after the side information, at
      // byte 4 + 17 = 21 for MPEG-1 and 4 + 9 = 13 for MPEG-2.
      put_be32(tag, 1);
      put_be32(tag, static_cast<std::uint32_t>(declared_frames));
      std::copy(tag.begin(), tag.end(), f.begin() + static_cast<std::ptrdiff_t>(start + 4 + f_form.side_info));
    }
  }
  for (std::uint32_t i = 0; i < frames; ++i) add_frame();
  return f;
}

// The bytes pass through unchanged, with no terminator or byte order mark added.
File text_file(const std::string& text) { return File(text.begin(), text.end()); }

}  // namespace vornakel::asset_validation::testing
