/*
 * Checks the image validator on files generated in memory, from accepted forms through the size
 * limit to damaged input. Accepted images are compared with the whole JSON summary, and refused
 * ones with the whole error, code and message alike. The damaged cases start from valid files that
 * small helpers cut or alter, so one defect at a time causes the refusal.
 */
#include "asset_validation/image/image_check.hpp"

#include <gtest/gtest.h>

#include "media_fixtures.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::File;

// kFormat is expected when the leading bytes match no accepted format, kDecode when the format is
// recognised but the file is damaged or too large.
constexpr char kFormat[] = "PNG/JPEG/WebP画像を指定してください。";
constexpr char kDecode[] = "画像が破損しているか、寸法・展開容量の上限を超えています。";

// Decoded size counts four bytes per pixel whatever the source holds: a 100 × 100 grey PNG is
// expected to report 40000.
Json summary(std::uint64_t width, std::uint64_t height, const char* mime) {
  return Json{{"width", width}, {"height", height}, {"mime_type", mime}, {"decoded_bytes", width * height * 4}};
}

struct Accepted {
  const char* name;
  File file;
  Json expected;
};

TEST(ImageCheck, SummarisesEveryAcceptedForm) {
  const Accepted cases[] = {
      {"png rgba", testing::make_png(3, 2), summary(3, 2, "image/png")},
      {"png grey counts as rgba", testing::make_png(100, 100, 0), summary(100, 100, "image/png")},
      {"png rgb 16-bit", testing::make_png(5, 7, 2, 16), summary(5, 7, "image/png")},
      {"png palette", testing::make_png(9, 4, 3, 2), summary(9, 4, "image/png")},
      {"png grey+alpha", testing::make_png(1, 1, 4), summary(1, 1, "image/png")},
      {"png interlaced", testing::make_png(13, 11, 6, 16, true), summary(13, 11, "image/png")},
      {"png interlaced 1-bit", testing::make_png(13, 11, 0, 1, true), summary(13, 11, "image/png")},
      {"jpeg colour", testing::make_jpeg(17, 9), summary(17, 9, "image/jpeg")},
      {"jpeg grey", testing::make_jpeg(8, 8, 1), summary(8, 8, "image/jpeg")},
      {"jpeg progressive", testing::make_jpeg(33, 20, 3, true), summary(33, 20, "image/jpeg")},
      {"webp lossy", testing::make_webp(21, 13, false), summary(21, 13, "image/webp")},
      {"webp lossless", testing::make_webp(6, 6, true), summary(6, 6, "image/webp")},
  };
  for (const auto& c : cases) {
    const auto result = validate_image_asset(c.file);
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().to_string();
    EXPECT_TRUE(support::json_equal(*result, c.expected)) << c.name << ": " << result->dump();
  }
}

TEST(ImageCheck, LargestImageIsAcceptedAndOnePixelMoreIsRefused) {
  // One-bit grey keeps the raw input at 8 MiB (1024 bytes × 8192 rows), although the expected
  // decoded size is 8192 × 8192 × 4 bytes.
  const auto largest = check_image(testing::make_png(8192, 8192, 0, 1));
  ASSERT_TRUE(largest.has_value()) << largest.error().to_string();
  EXPECT_EQ(largest->decoded_bytes, 268'435'456u);
  EXPECT_EQ(largest->width, 8192u);

  // These images are tiny in total, 8193 × 1 × 4 = 32772 decoded bytes, so only a limit on each
  // side can refuse them.
  const File too_wide = testing::make_png(8193, 1, 0, 1);
  const File too_high = testing::make_png(1, 8193, 0, 1);
  const File jpeg_too_wide = testing::make_jpeg(8193, 1, 1);
  const File webp_too_high = testing::make_webp(1, 8193, true);
  for (const File* f : {&too_wide, &too_high, &jpeg_too_wide, &webp_too_high}) {
    const auto result = check_image(*f);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), new_code_message_error("invalid_request", kDecode));
  }
}

// The parameter is a copy, so the source file can serve several cases. Keep must not exceed the
// size, or resize would append zeros instead of cutting.
File truncated(File f, std::size_t keep) {
  f.resize(keep);
  return f;
}

// XOR with a non-zero mask changes the byte whatever its value was; the index must lie inside the
// file.
File with_byte_changed(File f, std::size_t at) {
  f[at] ^= 0x55;
  return f;
}

TEST(ImageCheck, RefusesOtherFormatsAndDamagedFiles) {
  const File png = testing::make_png(64, 64);
  const File interlaced = testing::make_png(64, 64, 2, 8, true);
  const File jpeg = testing::make_jpeg(64, 64);
  const File webp = testing::make_webp(64, 64, false);
  struct Refused {
    const char* name;
    File file;
    const char* message;
  };
  // The shortest cuts leave just enough to identify the format: the 8-byte PNG signature, 3 bytes
  // of JPEG, or the 12-byte RIFF header ending in WEBP. They therefore expect kDecode, not
  // kFormat. Offset 29 is the first byte of the PNG header's checksum: 8 signature + 4 length + 4
  // type + 13 data bytes. Cutting 2 bytes from the JPEG removes exactly its end marker.
  const Refused cases[] = {
      {"gif", testing::make_gif(), kFormat},
      {"bmp", testing::make_bmp(), kFormat},
      {"tiff", testing::make_tiff(), kFormat},
      {"three bytes", testing::text_file("abc"), kFormat},
      {"text", testing::text_file("これは画像ではありません\n"), kFormat},
      {"empty", File{}, kFormat},
      {"png signature only", truncated(png, 8), kDecode},
      {"png cut in its image data", truncated(png, png.size() / 2), kDecode},
      {"png with a broken header checksum", with_byte_changed(png, 29), kDecode},
      {"interlaced png cut in its image data", truncated(interlaced, interlaced.size() - 40), kDecode},
      {"jpeg start marker only", truncated(jpeg, 3), kDecode},
      {"jpeg cut in its scan", truncated(jpeg, jpeg.size() / 2), kDecode},
      {"jpeg without its end marker", truncated(jpeg, jpeg.size() - 2), kDecode},
      {"webp cut short", truncated(webp, webp.size() - 10), kDecode},
      {"webp header only", truncated(webp, 12), kDecode},
  };
  for (const auto& c : cases) {
    const auto result = validate_image_asset(c.file);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), new_code_message_error("invalid_request", c.message)) << c.name;
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
