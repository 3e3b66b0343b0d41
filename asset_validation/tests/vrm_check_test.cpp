/*
 * Exercises the VRM avatar and VRMA motion rules on files synthesised in memory. Accepted files go
 * through validate_asset_file, and values of the summary it returns are compared exactly. Refusals
 * come from tables that start with a valid file, alter it and expect the matching message.
 * validate_vrm_meta and check_vrma_motion are also called directly, with a JSON document or a
 * made-up summary, to test one rule on its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/bytes.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "asset_validation/vrm/vrm_meta.hpp"
#include "asset_validation/vrm/vrma_motion.hpp"
#include "gltf_builder.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::GltfBuilder;

// Counts units, not bytes: a unit may take several bytes in UTF-8, which the size cases rely on.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(VrmAvatar, SynthesisedAvatarPassesWithExactSummary) {
  const GltfBuilder avatar = testing::vrm_avatar();
  const std::string file = avatar.glb();
  auto r = validate_asset_file(Json{{"kind", "avatar_model"}}, bytes_of(file));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["nodes"], 16u);
  EXPECT_EQ((*r)["vertices"], 3u);
  EXPECT_EQ((*r)["triangles"], 1u);
  EXPECT_EQ((*r)["vrm_version"], "1.0");
  EXPECT_EQ((*r)["mime_type"], "model/gltf-binary");
  EXPECT_EQ((*r)["self_contained"], true);
  // The licence in the summary is the file's whole meta object, not a selection from it.
  EXPECT_TRUE(support::json_equal((*r)["license"], avatar.doc["extensions"]["VRMC_vrm"]["meta"]));
  EXPECT_FALSE(r->contains("collision"));
  EXPECT_FALSE(r->contains("collision_error"));
  EXPECT_FALSE(r->contains("duration_ms"));
}

struct MetaCase {
  const char* name;
  // Receives the VRMC_vrm value itself by reference, so a row can edit a field or replace the
  // value with another type.
  std::function<void(Json& vrm)> change;
  const char* message;
};

TEST(VrmAvatar, RefusesBrokenMetaAndBonesWithTheirMessages) {
  const std::string big_name = repeat("あ", 682) + "ab";   // 2,048 bytes
  const std::string too_big = repeat("あ", 683);           // 2,049 bytes in 683 characters
  // Sizes count bytes: 683 characters are refused because they take 2,049 bytes. An absent
  // avatarPermission passes, but null does not. Nodes run from 0 to 15 in this avatar, so 16 is
  // out of range. Bone entries are checked in key order, which is why chest is reported before
  // spine. Missing bones follow another order: head sorts before spine, yet spine is named when
  // both are gone.
  const std::vector<MetaCase> cases = {
      {"specVersion 1.0.0", [](Json& v) { v["specVersion"] = "1.0.0"; }, "着用アバターにはVRM 1.0を使用してください。"},
      {"specVersion number", [](Json& v) { v["specVersion"] = 1.0; }, "着用アバターにはVRM 1.0を使用してください。"},
      {"VRMC_vrm not an object", [](Json& v) { v = Json::array(); }, "着用アバターにはVRM 1.0を使用してください。"},
      {"name blank", [](Json& v) { v["meta"]["name"] = " \u3000\t"; }, "VRM meta.nameが不正です。"},
      {"name of 2,048 bytes", [&](Json& v) { v["meta"]["name"] = big_name; }, ""},
      {"name of 2,049 bytes", [&](Json& v) { v["meta"]["name"] = too_big; }, "VRM meta.nameが不正です。"},
      {"no meta", [](Json& v) { v.erase("meta"); }, "VRM meta.nameが不正です。"},
      {"licenseUrl missing", [](Json& v) { v["meta"].erase("licenseUrl"); }, "VRM meta.licenseUrlが不正です。"},
      {"authors empty", [](Json& v) { v["meta"]["authors"] = Json::array(); }, "VRMの作者情報が不正です。"},
      {"authors missing", [](Json& v) { v["meta"].erase("authors"); }, "VRMの作者情報が不正です。"},
      {"101 authors", [](Json& v) { v["meta"]["authors"] = Json(std::vector<std::string>(101, "a")); }, "VRMの作者情報が不正です。"},
      {"100 authors of 500 bytes", [](Json& v) { v["meta"]["authors"] = Json(std::vector<std::string>(100, std::string(500, 'a'))); }, ""},
      {"author of 501 bytes", [](Json& v) { v["meta"]["authors"] = {std::string(501, 'a')}; }, "VRMの作者情報が不正です。"},
      {"author a number", [](Json& v) { v["meta"]["authors"] = {"a", 3}; }, "VRMの作者情報が不正です。"},
      {"avatarPermission Everyone", [](Json& v) { v["meta"]["avatarPermission"] = "Everyone"; }, "VRM meta.avatarPermissionが不正です。"},
      {"avatarPermission null", [](Json& v) { v["meta"]["avatarPermission"] = nullptr; }, "VRM meta.avatarPermissionが不正です。"},
      {"avatarPermission absent", [](Json& v) { v["meta"].erase("avatarPermission"); }, ""},
      {"modification unknown", [](Json& v) { v["meta"]["modification"] = "allow"; }, "VRM meta.modificationが不正です。"},
      {"allowRedistribution as text", [](Json& v) { v["meta"]["allowRedistribution"] = "true"; }, "VRM meta.allowRedistributionが不正です。"},
      {"thumbnailImage without images", [](Json& v) { v["meta"]["thumbnailImage"] = 0; }, "VRMのthumbnailImageが不正です。"},
      {"thumbnailImage 1.0", [](Json& v) { v["meta"]["thumbnailImage"] = 1.0; }, "VRMのthumbnailImageが不正です。"},
      {"no humanBones", [](Json& v) { v["humanoid"].erase("humanBones"); }, "VRMのボーン情報がありません。"},
      {"two bones on node 3", [](Json& v) { v["humanoid"]["humanBones"]["spine"]["node"] = 3; v["humanoid"]["humanBones"]["head"]["node"] = 3; },
       "VRMのボーンnodeを重複指定できません。"},
      {"bone on node 16 of 16", [](Json& v) { v["humanoid"]["humanBones"]["hips"]["node"] = 16; }, "VRMのボーンnodeが範囲外です。"},
      {"first bad entry in key order wins",
       [](Json& v) { v["humanoid"]["humanBones"]["chest"]["node"] = 99; v["humanoid"]["humanBones"]["spine"]["node"] = 1; },
       "VRMのボーンnodeが範囲外です。"},
      {"optional bone checked too", [](Json& v) { v["humanoid"]["humanBones"]["jaw"] = Json::object(); }, "VRMのボーンnodeが範囲外です。"},
      {"missing rightFoot", [](Json& v) { v["humanoid"]["humanBones"].erase("rightFoot"); }, "VRMに必須ボーン rightFoot がありません。"},
      {"missing spine and head", [](Json& v) { v["humanoid"]["humanBones"].erase("head"); v["humanoid"]["humanBones"].erase("spine"); },
       "VRMに必須ボーン spine がありません。"},
  };
  for (const MetaCase& c : cases) {
    // A new avatar per row keeps one row's change out of the next.
    GltfBuilder b = testing::vrm_avatar();
    c.change(b.doc["extensions"]["VRMC_vrm"]);
    auto r = validate_model_asset(bytes_of(b.glb()), kMaxModelBufferBytes, kMaxModelDataUriBytes, true);
    EXPECT_EQ(r ? "" : r.error().message, c.message) << c.name;
  }
}

TEST(VrmAvatar, ThumbnailMustNameAnImage) {
  Json doc = testing::vrm_avatar().doc;
  // Two images make 0 and 1 the valid indices, so 2 is the first past the end. Only the JSON is
  // passed on, so a.png and b.png need no image bytes.
  doc["images"] = Json::array({Json{{"uri", "a.png"}}, Json{{"uri", "b.png"}}});
  for (const auto& [index, message] : std::vector<std::pair<int, const char*>>{
           {1, ""}, {2, "VRMのthumbnailImageが不正です。"}, {-1, "VRMのthumbnailImageが不正です。"}}) {
    doc["extensions"]["VRMC_vrm"]["meta"]["thumbnailImage"] = index;
    auto r = validate_vrm_meta(doc, 16);
    EXPECT_EQ(r ? "" : r.error().message, message) << index;
  }
}

Result<Json, CodeMessageError> check_motion(const std::string& file) {
  return validate_asset_file(Json{{"kind", "avatar_motion"}}, bytes_of(file));
}

// The clip length is given in seconds and reported in milliseconds, so 2.5 becomes 2500. The 400
// seconds at the end are past the motion limit of 300,000 ms and pass because the kind is model.
TEST(VrmaMotion, SynthesisedMotionPassesWithExactSummary) {
  auto r = check_motion(testing::vrma_motion(2.5f).glb());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["duration_ms"], 2500u);
  EXPECT_EQ((*r)["animations"], 1u);
  EXPECT_TRUE(support::json_equal((*r)["animation_clips"], Json::array({{{"index", 0u}, {"name", "wave"}}})));
  EXPECT_EQ((*r)["self_contained"], true);
  // The same bytes as a plain model skip the motion rule.
  EXPECT_TRUE(validate_asset_file(Json{{"kind", "model"}}, bytes_of(testing::vrma_motion(400.0f).glb())));
}

TEST(VrmaMotion, RefusesWhatIsNotAMotion) {
  // One message covers each refusal below, so a failing row does not tell which rule answered; the
  // case name shows what was altered.
  const std::string not_motion = "VRMAモーションを指定してください。";
  struct MotionCase {
    const char* name;
    std::function<std::string()> file;
    std::string message;
  };
  auto without_extension = [] {
    GltfBuilder b = testing::vrma_motion(1.0f);
    b.doc.erase("extensions");
    return b.glb();
  };
  // An empty object is enough for the extension to count, while null is refused like a missing
  // one.
  auto with_extension = [](Json value) {
    GltfBuilder b = testing::vrma_motion(1.0f);
    b.doc["extensions"]["VRMC_vrm_animation"] = value;
    return b.glb();
  };
  // Pads the BIN chunk (and the buffer) so the file is exactly `size` bytes long.
  auto of_size = [](std::size_t size) {
    // The loop ends only on an exact match, so size must be one a GLB can have, a multiple of four
    // as its chunks are padded. Adding size before taking off now lets a round shrink the buffer:
    // with 100 bytes, a wanted 1000 and an actual 1004, it becomes 96.
    GltfBuilder b = testing::vrma_motion(1.0f);
    // The buffer's byteLength grows with the padding, so settle in a few rounds.
    for (std::size_t now = b.glb().size(); now != size; now = b.glb().size())
      b.bin.resize(b.bin.size() + size - now);
    return b.glb();
  };
  // The text form is refused although it holds the same motion, so the container matters as well
  // as the content. 300.001 seconds is one millisecond over the limit. The trailing byte leaves
  // the GLB itself unchanged and makes the file 16,777,217 bytes long.
  const std::vector<MotionCase> cases = {
      {"300,000 ms", [] { return testing::vrma_motion(300.0f).glb(); }, ""},
      {"300,001 ms", [] { return testing::vrma_motion(300.001f).glb(); }, not_motion},
      {"VRMA as text glTF", [] { return testing::vrma_motion(1.0f).gltf_text(); }, not_motion},
      {"no VRMC_vrm_animation", without_extension, not_motion},
      {"VRMC_vrm_animation null", [&] { return with_extension(nullptr); }, not_motion},
      {"VRMC_vrm_animation empty", [&] { return with_extension(Json::object()); }, ""},
      {"no animations",
       [] {
         GltfBuilder b = testing::vrma_motion(1.0f);
         b.doc.erase("animations");
         return b.glb();
       },
       not_motion},
      {"16 MiB exactly", [&] { return of_size(16'777'216); }, ""},
      {"16 MiB and one trailing byte", [&] { return of_size(16'777'216) + '\0'; }, not_motion},
  };
  for (const MotionCase& c : cases) {
    const std::string file = c.file();
    auto r = check_motion(file);
    EXPECT_EQ(r ? "" : r.error().message, c.message) << c.name;
  }
}

TEST(VrmaMotion, RuleReadsTheSummaryDuration) {
  // The file is the same valid one-second motion for each row and only the summary varies, so the
  // verdict must come from the summary. The duration has to be an integer above zero: 1 passes,
  // while 0, the floating-point 1.0 and a missing value are refused.
  const std::string file = testing::vrma_motion(1.0f).glb();
  for (const auto& [summary, passes] : std::vector<std::pair<Json, bool>>{
           {Json{{"duration_ms", 1u}}, true},
           {Json{{"duration_ms", 0u}}, false},
           {Json{{"duration_ms", 1.0}}, false},
           {Json::object(), false}}) {
    EXPECT_EQ(check_vrma_motion(bytes_of(file), summary).has_value(), passes) << summary.dump();
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
