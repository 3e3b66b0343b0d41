/*
 * Decides whether bytes are an acceptable image by decoding all of it, then reports its size and
 * type. The leading signature selects one of three decoders, and each yields only width and
 * height, because the pixels are discarded. The decoders share the same side limits and report
 * failure as a plain false, which check_image turns into a single refusal message. PNG decoding is
 * also offered on its own, with bounds chosen by the caller.
 */
#include "asset_validation/image/image_check.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <spng.h>
#include <webp/decode.h>

namespace vornakel::asset_validation {
namespace {

enum class ImageFormat { png, jpeg, webp, other };

constexpr char kFormatMessage[] = "PNG/JPEG/WebP画像を指定してください。";
constexpr char kDecodeMessage[] = "画像が破損しているか、寸法・展開容量の上限を超えています。";
constexpr char kTooLargeMessage[] = "画像の展開容量が上限を超えています。";

CodeMessageError refusal(const char* message) { return new_code_message_error("invalid_request", message); }

bool starts_with(Bytes bytes, std::size_t offset, std::string_view text) {
  // The length is tested first, so short or empty input gives false before memcmp can read past
  // the end.
  return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

ImageFormat sniff_format(Bytes bytes) {
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
  // RIFF also begins other formats such as WAV, so the second tag is needed. The four bytes
  // between the tags hold a length that varies by file and are not compared.
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return ImageFormat::webp;
  return ImageFormat::other;
}

struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool within_dimension_limits(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageWidth && height <= kMaxImageHeight;
}

// ---- PNG ----

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool decode_png(Bytes bytes, Dimensions& out) {
  // The default bounds are the same limits that the other two formats are held to.
  auto size = decode_png_within(bytes, PngBounds{});
  if (!size || !within_dimension_limits(size->first, size->second)) return false;
  out = {size->first, size->second};
  return true;
}

// ---- JPEG ----

struct JpegErrorManager {
  // Must stay the first member: libjpeg knows only this part, and jpeg_fail casts its address back
  // to the whole struct to reach the jump buffer.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. The library expects this call
// not to return, so it jumps back to the setjmp in decode_jpeg.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// A warning (level -1) means the data is damaged, e.g. a premature end of file that libjpeg
// would pad with grey: refuse it instead of accepting a partly invented image.
void jpeg_message(j_common_ptr cinfo, int level) {
  // Levels of 0 and above are trace messages and are ignored.
  if (level < 0) jpeg_fail(cinfo);
}

// The default handler would print to stderr.
void jpeg_silent_output(j_common_ptr) {}

// Only trivially destructible locals live here, as error exits longjmp out of libjpeg; every
// buffer comes from libjpeg's own pools and is freed by jpeg_destroy_decompress.
bool decode_jpeg(Bytes bytes, Dimensions& out) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  // Fills in the whole handler table, so the three replacements below have to come after it.
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_fail;
  err.base.emit_message = jpeg_message;
  err.base.output_message = jpeg_silent_output;
  // Gives 0 when first reached and 1 when jpeg_fail jumps back. It must come before the first
  // libjpeg call, since a jump through an unset buffer is undefined.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxImageDecodedBytes);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // The size is tested between reading the header and starting decompression, before working
  // memory for the pixels is set up.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      !within_dimension_limits(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // The output fields are filled in by jpeg_start_decompress, so the row size cannot be worked out
  // earlier. A row of 100 pixels with 3 components takes 300 samples.
  const JDIMENSION stride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, stride, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each row overwrites the last, as decoding is only done to find damage. A result of 0 would
    // leave output_scanline where it is, and the loop would never end.
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  // Reads on to the end marker, so a file cut off after its last row still raises a warning and is
  // refused.
  jpeg_finish_decompress(&cinfo);
  out = {cinfo.image_width, cinfo.image_height};
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- WebP ----

bool decode_webp(Bytes bytes, Dimensions& out) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) return false;
  // The library's sizes are signed; a negative one becomes huge in this conversion and fails the
  // upper limit.
  if (!within_dimension_limits(static_cast<std::uint64_t>(config.input.width),
                               static_cast<std::uint64_t>(config.input.height)))
    return false;
  // Planar YUV is lossy WebP's own form, so it needs no conversion and only 1.5 bytes a pixel
  // (2.5 with alpha) instead of the 4 of RGBA.
  config.output.colorspace = config.input.has_alpha ? MODE_YUVA : MODE_YUV;
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Released before the status is tested, so that both outcomes free the buffer.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return false;
  out = {static_cast<std::uint32_t>(config.input.width), static_cast<std::uint32_t>(config.input.height)};
  return true;
}

}  // namespace

Json ImageSummary::to_json() const {
  Json summary = Json::object();
  summary["width"] = width;
  summary["height"] = height;
  summary["mime_type"] = std::string(mime_type);
  summary["decoded_bytes"] = decoded_bytes;
  return summary;
}

Result<ImageSummary, CodeMessageError> check_image(Bytes bytes) {
  // Signatures are read from memory, so the probe itself cannot fail with a read error.
  const ImageFormat format = sniff_format(bytes);
  Dimensions dims;
  bool decoded = false;
  std::string_view mime_type;
  switch (format) {
    case ImageFormat::png:
      mime_type = "image/png";
      decoded = decode_png(bytes, dims);
      break;
    case ImageFormat::jpeg:
      mime_type = "image/jpeg";
      decoded = decode_jpeg(bytes, dims);
      break;
    case ImageFormat::webp:
      mime_type = "image/webp";
      decoded = decode_webp(bytes, dims);
      break;
    case ImageFormat::other:
      return std::unexpected(refusal(kFormatMessage));
  }
  if (!decoded) return std::unexpected(refusal(kDecodeMessage));
  // Computed in 64 bits. The largest permitted image, 8192×8192, gives 268,435,456, which equals
  // the limit and passes; the test below starts to matter if a side limit is raised.
  const std::uint64_t decoded_bytes = std::uint64_t{dims.width} * dims.height * 4;
  if (decoded_bytes > kMaxImageDecodedBytes) return std::unexpected(refusal(kTooLargeMessage));
  return ImageSummary{dims.width, dims.height, mime_type, decoded_bytes};
}

Result<Json, CodeMessageError> validate_image_asset(Bytes bytes) {
  const auto checked = check_image(bytes);
  if (!checked) return std::unexpected(checked.error());
  return checked->to_json();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> decode_png_within(Bytes bytes, PngBounds bounds) {
  // The owning pointer frees the context on each of the early returns below.
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  spng_ctx* c = ctx.get();
  // Limits are set before the header is read, so that they already hold while the library parses
  // the file.
  if (spng_set_image_limits(c, bounds.max_width, bounds.max_height) != 0) return std::nullopt;
  if (spng_set_chunk_limits(c, bounds.max_memory, bounds.max_memory) != 0) return std::nullopt;
  if (spng_set_png_buffer(c, bytes.data(), bytes.size()) != 0) return std::nullopt;

  spng_ihdr ihdr{};
  if (spng_get_ihdr(c, &ihdr) != 0) return std::nullopt;
  if (ihdr.width > bounds.max_width || ihdr.height > bounds.max_height) return std::nullopt;
  std::size_t image_size = 0;
  if (spng_decoded_image_size(c, SPNG_FMT_RGBA8, &image_size) != 0) return std::nullopt;
  // Measured as RGBA with 8 bits a channel, whatever is stored: 100×50 pixels count as 20,000
  // bytes.
  if (image_size > bounds.max_memory) return std::nullopt;

  // Row by row in the stored pixel format: every row is inflated and unfiltered, but only one row
  // is alive at a time and no time goes into a colour conversion nobody looks at.
  std::size_t stored_size = 0;
  if (spng_decoded_image_size(c, SPNG_FMT_PNG, &stored_size) != 0) return std::nullopt;
  // With no buffer and the progressive flag, this call only prepares for decoding; the rows come
  // from the loop below.
  if (spng_decode_image(c, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) return std::nullopt;
  // The stored size covers all rows, so dividing by the height gives one row: 100×50 in 8-bit RGB
  // is 15,000 / 50 = 300 bytes. The library rejects a header with zero height, so the division is
  // defined.
  std::vector<unsigned char> row(stored_size / ihdr.height);
  for (;;) {
    const int rc = spng_decode_row(c, row.data(), row.size());
    // The end code is how the last row is reported, so it is the normal way out; another non-zero
    // code means the data is damaged.
    if (rc == SPNG_EOI) break;
    if (rc != 0) return std::nullopt;
  }
  return std::pair{ihdr.width, ihdr.height};
}

}  // namespace vornakel::asset_validation
