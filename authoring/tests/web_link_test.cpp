/*
 * Checks the file that ties a local project to a web world: opening its folder, locking, reading,
 * writing and removing it. Each operation goes through a handle from open_web_link, which first
 * examines the folder and, when asked, takes a lock that a second locked open can't share. The
 * reader accepts older words and missing optional keys, while the writer produces one fixed form,
 * so tests compare exact bytes. The file is also checked for size and for being a folder.
 */
#include "authoring/sync/web_link.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

// Expected whenever a folder stands where a file should be, be it project.json or the link itself.
const char* const kLocation = "連携設定の保存先が不正です。";

// Builds the least that open_web_link accepts: a real .vornakel folder with a project.json file in
// it. An empty object is enough, so opening does not depend on the project's contents.
fs::path project_folder(const std::string& name) {
  const fs::path folder = testing::fresh_folder(name);
  fs::create_directories(folder / ".vornakel");
  write_text_file(folder / ".vornakel" / "project.json", "{}");
  return folder;
}

TEST(OpenWebLink, ChecksTheProjectFolderFirst) {
  const fs::path base = testing::fresh_folder("link-open");
  fs::create_directories(base / "plain");
  fs::create_directories(base / "no-project" / ".vornakel");
  write_text_file(base / "file", "x");
  fs::create_directories(base / "meta-file");
  write_text_file(base / "meta-file" / ".vornakel", "x");
  const fs::path real = project_folder("link-open-real");
  fs::create_directories(base / "meta-link");
  // Here only the inner folder is a symbolic link; on the next line the project folder itself is
  // one. Both lead to a valid project and must still be refused.
  fs::create_directory_symlink(real / ".vornakel", base / "meta-link" / ".vornakel");
  fs::create_directory_symlink(real, base / "folder-link");
  fs::create_directories(base / "project-dir" / ".vornakel" / "project.json");
  // A missing folder and one without .vornakel share a message. A file or symbolic link in place
  // of either folder gets the second message, an absent project.json the third, and a folder of
  // that name the last.
  const struct {
    fs::path folder;
    const char* message;
  } cases[] = {
      {base / "missing", "制作ツールのプロジェクトを開いてください。"},
      {base / "plain", "制作ツールのプロジェクトを開いてください。"},
      {base / "file", "制作フォルダを確認してください。"},
      {base / "meta-file", "制作フォルダを確認してください。"},
      {base / "meta-link", "制作フォルダを確認してください。"},
      {base / "folder-link", "制作フォルダを確認してください。"},
      {base / "no-project", "制作ツールでプロジェクトを開いてください。"},
      {base / "project-dir", kLocation},
  };
  for (const auto& c : cases) {
    auto handle = open_web_link(c.folder, false);
    ASSERT_FALSE(handle) << c.folder;
    EXPECT_EQ(handle.error(), AuthoringClientError("invalid_request", c.message)) << c.folder;
  }
  // Opened directly, the same project is accepted, so the two refusals above come from the
  // symbolic links alone.
  EXPECT_TRUE(open_web_link(real, true));
}

TEST(OpenWebLink, OneLockedHandleAtATime) {
  const fs::path folder = project_folder("link-lock");
  auto first = open_web_link(folder, true);
  ASSERT_TRUE(first);
  // The second open fails at once with sync_busy; it does not wait for the first.
  auto second = open_web_link(folder, true);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), AuthoringClientError("sync_busy", "このプロジェクトはWeb連携の処理中です。"));
  // Opening without the lock works while another handle holds it. The read then succeeds with an
  // empty value, since no link has been written.
  auto reader = open_web_link(folder, false);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(*read_web_link(*reader));
  first->lock.release();
  EXPECT_TRUE(open_web_link(folder, true));
  // Releasing the lock leaves its file in place, so the existence of that file does not mean the
  // project is busy.
  EXPECT_TRUE(fs::exists(folder / ".vornakel" / "web-link.lock"));
}

TEST(WebLinkFile, WritesEveryKeyInOrderAndReadsTheOlderWords) {
  const fs::path folder = project_folder("link-rw");
  auto handle = *open_web_link(folder, true);
  Link link{"p1", "https://example.com", "u1", std::nullopt, {}, std::nullopt};
  ASSERT_TRUE(write_web_link(handle, link));
  EXPECT_EQ(read_text_file(handle.path),
            R"({"project_id":"p1","endpoint":"https://example.com","user_id":"u1","world_id":null,"pairs":[],"pending":null})");
  // No file whose name starts with .tmp may be left beside the link after a write.
  for (const auto& entry : fs::directory_iterator(folder / ".vornakel"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp"));

  // Older forms are "push" for upload and an object with the key pull for download. The unknown
  // keys x and y are ignored, and the missing target reads as empty.
  write_text_file(handle.path,
                  R"({"x":1,"project_id":"p","endpoint":"e","user_id":"u","world_id":"w","pairs":[)"
                  R"({"local_id":"l1","web_id":"v1","direction":"push","y":2},)"
                  R"({"local_id":"l2","web_id":"v2","direction":{"pull":null}},)"
                  R"({"local_id":"l3","web_id":"v3","direction":"download"}],)"
                  R"("pending":{"operation_id":"o","local_id":"l4","expected":"none"}} )");
  auto read = read_web_link(handle);
  // Two things are checked: that the read succeeded, and that it found a link at all.
  ASSERT_TRUE(read && *read) << read.error().to_string();
  EXPECT_EQ((*read)->pairs[0].direction, PairDirection::upload);
  EXPECT_EQ((*read)->pairs[1].direction, PairDirection::download);
  EXPECT_FALSE((*read)->pending->target);
  // Writing it back gives the current form: new direction words, no unknown keys, and the missing
  // target as null.
  ASSERT_TRUE(write_web_link(handle, **read));
  EXPECT_EQ(read_text_file(handle.path),
            R"({"project_id":"p","endpoint":"e","user_id":"u","world_id":"w","pairs":[)"
            R"({"local_id":"l1","web_id":"v1","direction":"upload"},)"
            R"({"local_id":"l2","web_id":"v2","direction":"download"},)"
            R"({"local_id":"l3","web_id":"v3","direction":"download"}],)"
            R"("pending":{"operation_id":"o","local_id":"l4","target":null,"expected":"none"}})");
}

TEST(WebLinkFile, RefusesLinksOfTheWrongForm) {
  const fs::path folder = project_folder("link-bad");
  auto handle = *open_web_link(folder, false);
  const std::string head = R"({"project_id":"p","endpoint":"e","user_id":"u",)";
  // In order: no pairs, a capital letter in the direction, an unknown direction, pairs given
  // twice, a numeric world id, a pending push without "expected", text after the object, and an
  // array.
  const std::string cases[] = {
      head + R"("world_id":"w"})",
      head + R"("pairs":[{"local_id":"l","web_id":"v","direction":"Push"}]})",
      head + R"("pairs":[{"local_id":"l","web_id":"v","direction":"sideways"}]})",
      head + R"("pairs":[],"pairs":[]})",
      head + R"("pairs":[],"world_id":5})",
      head + R"("pairs":[],"pending":{"operation_id":"o","local_id":"l"}})",
      head + R"("pairs":[]} x)",
      R"([])",
  };
  for (const auto& text : cases) {
    write_text_file(handle.path, text);
    auto read = read_web_link(handle);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), AuthoringClientError("invalid_json", "JSONの形式が不正です。")) << text;
    // A refused file is left as it was; reading neither repairs nor deletes it.
    EXPECT_EQ(read_text_file(handle.path), text);
  }
  // The world and the pending push may be left out, but pairs may not, even when empty.
  write_text_file(handle.path, head + R"("pairs":[]})");
  auto minimal = read_web_link(handle);
  ASSERT_TRUE(minimal && *minimal);
  EXPECT_FALSE((*minimal)->world_id || (*minimal)->pending);
}

TEST(WebLinkFile, HoldsTheSizeLimitBeforeReading) {
  const fs::path folder = project_folder("link-size");
  auto handle = *open_web_link(folder, false);
  const std::string text = R"({"project_id":"p","endpoint":"e","user_id":"u","pairs":[]})";
  // Spaces after the object do not change the JSON, so size alone decides: 16777216 bytes (16 MiB)
  // are accepted and one more is refused.
  write_text_file(handle.path, text + std::string(16777216 - text.size(), ' '));
  EXPECT_TRUE(read_web_link(handle));
  write_text_file(handle.path, text + std::string(16777217 - text.size(), ' '));
  EXPECT_EQ(read_web_link(handle).error().message, "連携設定が大きすぎます。");
}

TEST(WebLinkFile, AFolderInItsPlaceIsRefusedEverywhere) {
  const fs::path folder = project_folder("link-folder");
  auto handle = *open_web_link(folder, false);
  fs::create_directories(handle.path);
  Link link{"p", "e", "u", std::nullopt, {}, std::nullopt};
  EXPECT_EQ(read_web_link(handle).error().message, kLocation);
  EXPECT_EQ(write_web_link(handle, link).error().message, kLocation);
  // Removal refuses a folder as well, even an empty one, and leaves it for the test to delete.
  EXPECT_EQ(remove_web_link(handle).error().message, kLocation);
  fs::remove(handle.path);
  EXPECT_TRUE(remove_web_link(handle));  // nothing there: nothing to do
  write_text_file(handle.path, "not json");
  EXPECT_TRUE(remove_web_link(handle));  // an unreadable link can always be removed
  EXPECT_FALSE(fs::exists(handle.path));
}

TEST(DropPendingOperation, UnlinksAProjectThatNeverGotAWorld) {
  const fs::path folder = project_folder("link-drop");
  auto handle = *open_web_link(folder, true);
  // With no world id and no pairs, the pending push is all this link records. Dropping it
  // therefore deletes the file and does not leave a link to nothing.
  Link link{"p", "e", "u", std::nullopt, {}, Pending{"o", "l", std::nullopt, "none"}};
  ASSERT_TRUE(write_web_link(handle, link));
  ASSERT_TRUE(drop_pending_operation(handle, link));
  EXPECT_FALSE(fs::exists(handle.path));
  // The caller's link is changed too, so memory and disk agree after the call.
  EXPECT_FALSE(link.pending);

  // Now a world is known, so the link is still worth keeping: the file, deleted above, is written
  // again with pending as null.
  link.world_id = "w";
  link.pending = Pending{"o", "l", "w", "v1"};
  ASSERT_TRUE(drop_pending_operation(handle, link));
  EXPECT_EQ(read_text_file(handle.path),
            R"({"project_id":"p","endpoint":"e","user_id":"u","world_id":"w","pairs":[],"pending":null})");
}

}  // namespace
}  // namespace vornakel::authoring
