/*
 * Runs validate_asset_file on files built in memory and compares either its summary or its exact
 * refusal. The cases follow the order in which the function decides: size first, then kind, then
 * the check that belongs to that kind. For motions and effects the tests also call the underlying
 * check directly and require the same error, so the dispatcher has to pass refusals on without
 * rewording them.
 */
#include "asset_validation/asset_file.hpp"

#include <gtest/gtest.h>

#include "asset_validation/effect/effect_package.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "asset_validation/vrm/vrma_motion.hpp"
#include "gltf_builder.hpp"
#include "media_fixtures.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::File;

const CodeMessageError kBadSize = new_code_message_error("invalid_request", "素材の容量が不正です。");
const CodeMessageError kBadKind = new_code_message_error("invalid_request", "対応していない素材形式です。");

// Declares a kind and no mime_type, so a MIME type in the resulting summary cannot have been
// copied from the description.
Json kind(const char* k) { return Json{{"kind", k}}; }

TEST(AssetFile, SizeRuleComesFirst) {
  const Json buffer = {{"kind", "gltf_dependency"}, {"mime_type", "application/gltf-buffer"}};
  // 100,663,296 bytes (96 × 1,048,576) is the largest size accepted, and the push_back below makes
  // the same buffer one byte too long. Declared as a buffer dependency, the filler does not have
  // to be a readable media file.
  File largest(kMaxAssetFileBytes, 0x42);
  const auto accepted = validate_asset_file(buffer, largest);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().to_string();
  EXPECT_TRUE(support::json_equal((*accepted)["bytes"], Json(std::uint64_t{100'663'296})));

  largest.push_back(0);
  EXPECT_EQ(validate_asset_file(buffer, largest).error(), kBadSize);
  // An empty file is refused for its size even when the description is unusable as well, such as
  // an unknown kind or a bare number. If the kind were looked at first, those rows would give
  // kBadKind.
  for (const Json& description : {buffer, kind("image"), kind("unknown"), Json(3)})
    EXPECT_EQ(validate_asset_file(description, File{}).error(), kBadSize) << description.dump();
}

TEST(AssetFile, UnknownKindsAreRefused) {
  // The PNG is valid, so only the description can cause the refusal. Kinds match by exact case,
  // and a kind that is not text, or a description that is an array, a string or null, ends in the
  // same error.
  const File png = testing::make_png(2, 2);
  for (const Json& description :
       {kind("Image"), kind("video"), Json{{"kind", 3}}, Json::object(), Json{{"type", "image"}},
        Json::array({"image"}), Json("image"), Json()})
    EXPECT_EQ(validate_asset_file(description, png).error(), kBadKind) << description.dump();
}

TEST(AssetFile, DispatchesByKind) {
  const File png = testing::make_png(4, 3);
  const File webp = testing::make_webp(5, 5, true);
  const File wav = testing::make_wav({1, 1, 8'000, 16, 8'000});
  // decoded_bytes is four bytes per pixel: 4 × 3 × 4 = 48 here and 5 × 5 × 4 = 100 for the WebP
  // below.
  const Json png_summary = {{"width", 4u}, {"height", 3u}, {"mime_type", "image/png"}, {"decoded_bytes", 48u}};
  const Json webp_summary = {{"width", 5u}, {"height", 5u}, {"mime_type", "image/webp"}, {"decoded_bytes", 100u}};
  const Json wav_summary = {{"decoded", true}, {"mime_type", "audio/wav"}, {"sample_rate", 8'000u},
                            {"channels", 1u},  {"frames", 8'000u},        {"duration_ms", 1'000u}};
  // Expected when a dependency declares no image type. Only the size comes from the file, and the
  // reported type is application/octet-stream even where the description says
  // application/gltf-buffer.
  const Json png_as_buffer = {{"role", "buffer"}, {"bytes", png.size()}, {"mime_type", "application/octet-stream"}};
  struct Case {
    const char* name;
    Json description;
    const File* file;
    Json expected;
  };
  const Case cases[] = {
      {"image", kind("image"), &png, png_summary},
      {"texture", kind("texture"), &png, png_summary},
      {"character image", kind("character_image"), &png, png_summary},
      {"webp declared as png keeps its own type",
       {{"kind", "image"}, {"mime_type", "image/png"}}, &webp, webp_summary},
      {"audio", kind("audio"), &wav, wav_summary},
      {"image dependency", {{"kind", "gltf_dependency"}, {"mime_type", "image/png"}}, &webp, webp_summary},
      {"buffer dependency is not examined",
       {{"kind", "gltf_dependency"}, {"mime_type", "application/gltf-buffer"}}, &png, png_as_buffer},
      {"dependency without a type", kind("gltf_dependency"), &png, png_as_buffer},
      {"dependency with a non-text type", {{"kind", "gltf_dependency"}, {"mime_type", 7}}, &png, png_as_buffer},
  };
  for (const auto& c : cases) {
    const auto result = validate_asset_file(c.description, *c.file);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().to_string();
    EXPECT_TRUE(support::json_equal(*result, c.expected)) << c.name << ": " << result->dump();
  }
}

TEST(AssetFile, RefusalsOfAKindCheckComeBackUnchanged) {
  const File wav = testing::make_wav({1, 1, 8'000, 16, 100});
  // The declared image type sends this dependency to the image check, which does look at the
  // bytes. Without it the file would be taken as a buffer and not examined.
  const Json image_dependency = {{"kind", "gltf_dependency"}, {"mime_type", "image/png"}};
  EXPECT_EQ(validate_asset_file(image_dependency, wav).error(),
            new_code_message_error("invalid_request", "PNG/JPEG/WebP画像を指定してください。"));
  EXPECT_EQ(validate_asset_file(kind("audio"), testing::make_png(2, 2)).error(),
            new_code_message_error("invalid_request", "OGG/MP3/WAV形式の音声を指定してください。"));
}

TEST(AssetFile, ModelsAreMarkedSelfContainedAndMotionsMeetTheMotionRule) {
  const std::string triangle = testing::GltfBuilder::triangle().glb();
  const std::string motion = testing::vrma_motion(1.0f).glb();
  for (const char* k : {"model", "avatar_model"}) {
    const auto result = validate_asset_file(kind(k), bytes_of(triangle));
    ASSERT_TRUE(result.has_value()) << k << ": " << result.error().to_string();
    EXPECT_TRUE(support::json_equal((*result)["self_contained"], Json(true))) << k;
    // The description names no MIME type, so this value has to come from the model check.
    EXPECT_TRUE(support::json_equal((*result)["mime_type"], Json("model/gltf-binary"))) << k;
  }
  const auto as_motion = validate_asset_file(kind("avatar_motion"), bytes_of(motion));
  ASSERT_TRUE(as_motion.has_value()) << as_motion.error().to_string();
  EXPECT_TRUE(support::json_equal((*as_motion)["self_contained"], Json(true)));

  // A plain model passes the model check but not the motion rule.
  const auto model_summary = validate_model_asset(bytes_of(triangle), kMaxModelBufferBytes, kMaxModelDataUriBytes, true);
  // The motion rule takes the summary of a successful model check, so the test stops here rather
  // than dereference an error.
  ASSERT_TRUE(model_summary.has_value());
  const auto motion_rule = check_vrma_motion(bytes_of(triangle), *model_summary);
  ASSERT_FALSE(motion_rule.has_value());
  // The expected error is the one computed above, not a copied text, so rewording the motion rule
  // does not break this line.
  EXPECT_EQ(validate_asset_file(kind("avatar_motion"), bytes_of(triangle)).error(), motion_rule.error());

  const auto image = validate_asset_file(kind("image"), testing::make_png(2, 2));
  ASSERT_TRUE(image.has_value());
  // The member must be absent for an image, not merely false.
  EXPECT_EQ(support::json_member(*image, "self_contained"), nullptr);
}

TEST(AssetFile, EffectRefusalsComeBackUnchanged) {
  const File png = testing::make_png(2, 2);
  const auto direct = validate_effect_package(png);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(validate_asset_file(kind("effect"), png).error(), direct.error());
}

}  // namespace
}  // namespace vornakel::asset_validation
