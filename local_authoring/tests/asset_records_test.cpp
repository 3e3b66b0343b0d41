// The rules of asset records that need no request: file paths, library folder paths, the public
// views and the availability check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_authoring/assets/asset_availability.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "project_fixture.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// An empty text stands for success, so a table can leave the error blank for the inputs that pass.
std::string shown_error(const auto& result) { return result ? std::string() : result.error().to_string(); }

TEST(AssetFilePath, OnlyPlainFilesDirectlyUnderAssets) {
  TempFolder temp;
  const fs::path root = testing_support::new_project(temp);
  const std::string outside = "unsafe_path: 素材はassets直下の通常ファイルにしてください。";
  const std::string bad_name = "unsafe_path: 素材ファイル名が不正です。";
  // Backslashes, doubled slashes and a "." in the middle still lead to the plain file. A leading
  // "./", a "..", a drive prefix, an absolute path or a subfolder does not, even where the path
  // would end up in the project. Names with a space, a byte that is not UTF-8 or more than 200
  // characters get an error of their own.
  const struct {
    Json path;
    std::string error;  // empty: resolves to assets/a.glb
  } cases[] = {
      {"assets/a.glb", ""},
      {"assets\\a.glb", ""},
      {"assets//a.glb", ""},
      {"assets/./a.glb", ""},
      {"assets/sub/a.glb", outside},
      {"/assets/a.glb", outside},
      {"./assets/a.glb", outside},
      {"assets/../a.glb", outside},
      {"other/a.glb", outside},
      {"C:assets/a.glb", outside},
      {"assets", outside},
      {"assets/a b.glb", bad_name},
      {"assets/\xff.glb", bad_name},
      {"assets/" + std::string(201, 'a'), bad_name},
      {5, "unsafe_path: 素材ファイルのパスがありません。"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_asset_file_path(root, Json{{"path", c.path}});
    EXPECT_EQ(shown_error(resolved), c.error) << c.path.dump();
    if (resolved) {
      EXPECT_EQ(*resolved, root / "assets/a.glb") << c.path.dump();
    }
  }
  // A name of exactly 200 characters passes. No such file is created, so resolving a path does not
  // require the file to exist.
  EXPECT_TRUE(resolve_asset_file_path(root, Json{{"path", "assets/" + std::string(200, 'a')}}));
  fs::create_directory(root / "assets/folder.glb");
  // The link points at a file in the project root, yet both resolving and reading refuse it,
  // because the entry under assets is itself a link.
  fs::create_symlink(root / "world.json", root / "assets/link.glb");
  EXPECT_EQ(shown_error(resolve_asset_file_path(root, Json{{"path", "assets/folder.glb"}})),
            "unsafe_path: 素材は通常ファイルにしてください。");
  EXPECT_FALSE(resolve_asset_file_path(root, Json{{"path", "assets/link.glb"}}));
  EXPECT_FALSE(read_asset_file_bytes(root, Json{{"path", "assets/link.glb"}}));
}

TEST(AssetFilePath, ReadingUsableAssets) {
  TempFolder temp;
  const fs::path root = testing_support::new_project(temp);
  temp.write("project/assets/a.png", "png");
  temp.write("project/assets/empty.png", "");
  // plain carries revoked as the text "yes", which does not count as revoked; it also has no MIME
  // type and so gets the general binary one.
  const Json assets = {
      {"a", {{"status", "ready"}, {"path", "assets/a.png"}, {"mime_type", "image/png"}}},
      {"plain", {{"status", "ready"}, {"path", "assets/a.png"}, {"revoked", "yes"}}},
      {"revoked", {{"status", "ready"}, {"path", "assets/a.png"}, {"revoked", true}}},
      {"waiting", {{"status", "uploading"}, {"path", "assets/a.png"}}},
      {"empty", {{"status", "ready"}, {"path", "assets/empty.png"}}},
  };
  const auto a = read_usable_asset_bytes(root, assets, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes, "png");
  EXPECT_EQ(a->mime_type, "image/png");
  EXPECT_EQ(read_usable_asset_bytes(root, assets, "plain").value().mime_type, "application/octet-stream");
  // A revoked asset, one that is not ready and an unknown id give the same error, so a caller
  // cannot tell them apart.
  for (const char* id : {"revoked", "waiting", "none"})
    EXPECT_EQ(shown_error(read_usable_asset_bytes(root, assets, id)), "not_found: 指定したローカルデータがありません。") << id;
  // The record is usable and the file is there, so this refusal comes from the size check and not
  // from the lookup.
  EXPECT_EQ(shown_error(read_usable_asset_bytes(root, assets, "empty")),
            "invalid_request: 素材の容量が上限を超えているか空です。");
}

TEST(LibraryFolderPath, SegmentsOfSlashes) {
  // Each segment between slashes must hold something other than blanks and may not be "." or "..".
  // Control characters are refused, including U+0085, written here as its two UTF-8 bytes. The
  // length limit is 160, and the empty path depends on allow_empty.
  const struct {
    std::string path;
    bool allow_empty, passes;
  } cases[] = {
      {"a/b", false, true},       {"画像/背景", false, true}, {"a//b", false, false},
      {"/a", false, false},       {"a/", false, false},       {"a/./b", false, false},
      {"a/../b", false, false},   {"a/ /b", false, false},    {"a/\tb", false, false},
      {std::string(160, 'x'), false, true},                   {std::string(161, 'x'), false, false},
      {"", true, true},           {"", false, false},         {"a/\xC2\x85", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown_error(validate_library_folder_path(c.path, c.allow_empty)),
              c.passes ? "" : "invalid_request: フォルダ名が不正です。")
        << c.path;
}

TEST(AssetViews, InternalMembersAndCollisionStayInside) {
  // The collision member is null and still gives collision_available true: being present is what
  // counts. path, upload_size and included are removed from the view.
  const Json record = {{"id", "a b"}, {"status", "ready"}, {"path", "assets/x.glb"}, {"upload_size", 3},
                       {"included", true}, {"metadata", {{"collision", nullptr}}}};
  EXPECT_EQ(public_asset_record_view(record),
            (Json{{"id", "a b"}, {"status", "ready"}, {"metadata", {{"collision_available", true}}}}));
  // Metadata without a collision member passes through and gains no collision_available.
  EXPECT_EQ(public_asset_record_view(Json{{"metadata", {{"triangles", 1}}}}), (Json{{"metadata", {{"triangles", 1}}}}));
  // r is revoked by the boolean true; s has the text "x" there and stays usable.
  Json assets = {{"a b", record}, {"r", {{"status", "ready"}, {"revoked", true}}}, {"s", {{"status", "ready"}, {"revoked", "x"}}}};
  const Json views = project_asset_views_with_urls(assets);
  // The id goes into the URL percent-encoded, so the space becomes %20.
  EXPECT_EQ(views["a b"]["url"], "/api/assets/a%20b/content");
  EXPECT_EQ(views["r"]["can_use"], false);
  EXPECT_FALSE(views["r"].contains("url"));
  EXPECT_EQ(views["s"]["can_use"], true);
  // 16777216 is 16 MiB, the same limit the archive rules put on an avatar motion.
  EXPECT_TRUE(support::json_equal(asset_policy_json()["max_motion_bytes"], Json(std::uint64_t{16777216})));
}

TEST(AssetAvailability, FollowsDependenciesOnce) {
  TempFolder temp;
  const fs::path root = testing_support::new_project(temp);
  const auto ready = [](Json dependencies) {
    return Json{{"status", "ready"}, {"path", "assets/x.bin"}, {"dependency_asset_ids", std::move(dependencies)}};
  };
  // a and b depend on each other, so the check has to remember what it has visited or it would not
  // end. c is fine in itself but depends on d, which is revoked.
  Json assets = {{"a", ready({"b"})}, {"b", ready({"a"})}, {"c", ready({"d"})},
                 {"d", {{"status", "ready"}, {"revoked", true}, {"path", "assets/x.bin"}}}};
  EXPECT_TRUE(ensure_asset_available(root, assets, {"a"}));
  // The error names d, the asset that is at fault, and not c, through which it was reached.
  EXPECT_EQ(shown_error(ensure_asset_available(root, assets, {"a", "c"})),
            "asset_unavailable: 素材「d」がプロジェクトにありません。");
}

}  // namespace
}  // namespace vornakel::local_authoring
