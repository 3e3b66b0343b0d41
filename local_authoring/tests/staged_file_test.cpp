/*
 * Exercises staged writes against a real temporary project folder: content goes to a temporary
 * file first, and the target changes only when persist() renames that file over it. The tests
 * compare file contents and folder listings before and after each step, so a leftover temporary
 * file shows up as an extra name. They also cover the ways staging ends without a write, the
 * journal copied from a staged file, and direct byte writes, which share the staging path's
 * refusals. Each test builds its own folder, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "support/json_text.hpp"
#include "project_temp_folder.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using Names = std::vector<std::string>;

// The 2000 numbered entries with multi-byte names make lost, reordered or re-encoded text visible
// in a comparison.
Json large_value() {
  Json items = Json::array();
  for (int i = 0; i < 2000; ++i) items.push_back({{"index", i}, {"name", "オブジェクト" + std::to_string(i)}});
  return {{"items", items}, {"id", "world_1"}};
}

TEST(StagedFile, PersistWritesPrettyJsonAndLeavesNoTemporaryFile) {
  TempFolder project;
  project.write("world.json", "old");
  std::string before = "old";
  // The second pass replaces the first pass's output, so before must be updated at the end of each
  // round.
  for (const Json& value : {Json{{"b", 1}, {"a", {1.5, nullptr}}}, large_value()}) {
    auto staged = stage_json_value_file(project.path(), "world.json", value);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_EQ(project.read("world.json"), before);
    EXPECT_EQ(project.names().size(), 2u);  // the target and the staged file
    ASSERT_TRUE(staged->persist());
    const std::string text = project.read("world.json");
    EXPECT_EQ(text, support::to_pretty_json(value));
    // The text ends at the closing brace, with no trailing newline.
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(project.names(), Names{"world.json"});
    before = text;
  }
}

TEST(StagedFile, DroppedOrAbandonedStagingLeavesTargetAlone) {
  TempFolder project;
  project.write("world.json", "old");
  {
    auto staged = stage_json_value_file(project.path(), "world.json", Json::object());
    ASSERT_TRUE(staged);
    staged->drop();
    EXPECT_FALSE(staged->pending());
    EXPECT_EQ(project.names(), Names{"world.json"});
    auto abandoned = stage_json_value_file(project.path(), "manifest.json", Json::object());
    ASSERT_TRUE(abandoned);
    // Neither dropped nor persisted: the file must survive the move, then vanish when the inner
    // scope ends. Without that scope the listing below would still count it.
    StagedFile moved = std::move(*abandoned);
    EXPECT_EQ(project.names().size(), 2u);
  }
  EXPECT_EQ(project.names(), Names{"world.json"});
  EXPECT_EQ(project.read("world.json"), "old");
}

TEST(StagedFile, RefusedTargetsCreateNoTemporaryFile) {
  TempFolder project;
  fs::create_directory(project.path() / "world.json");
  project.write("file", "x");
  // The link dangles, so a check that follows links would find nothing here and miss it.
  fs::create_symlink(project.path() / "nowhere", project.path() / "manifest.json");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"world.json", "invalid_request: 保存先は通常ファイルを指定してください。"},
      {"", "invalid_request: 保存先は通常ファイルを指定してください。"},
      {"manifest.json", "unsafe_path: シンボリックリンクは使用できません。"},
      {"missing/x.json", "io_error: No such file or directory (os error 2)"},
      {"file/x.json", "unsafe_path: 通常のフォルダを指定してください。"},
      {"../x.json", "unsafe_path: プロジェクト外のパスは使用できません。"},
  };
  // Both entry points must give the same error for the same path.
  for (const auto& [relative, want] : cases) {
    auto staged = stage_json_value_file(project.path(), relative, Json::object());
    ASSERT_FALSE(staged) << relative;
    EXPECT_EQ(staged.error().to_string(), want) << relative;
    auto written = write_project_file_bytes(project.path(), relative, "bytes");
    ASSERT_FALSE(written) << relative;
    EXPECT_EQ(written.error().to_string(), want) << relative;
  }
  EXPECT_EQ(project.names(), (Names{"file", "manifest.json", "world.json"}));
  EXPECT_TRUE(fs::is_empty(project.path() / "world.json"));
}

TEST(StagedFile, FailedRenameDeletesTheTemporaryFile) {
  TempFolder project;
  // Staging has to come before the folder is created; a folder already at the target is refused at
  // this step, and the rename would never be reached.
  auto staged = stage_json_value_file(project.path(), "world.json", Json::object());
  ASSERT_TRUE(staged);
  // Something else took the name meanwhile: a folder with content cannot be renamed over.
  fs::create_directory(project.path() / "world.json");
  project.write("world.json/inner", "x");
  auto persisted = staged->persist();
  ASSERT_FALSE(persisted);
  EXPECT_EQ(persisted.error().code, "io_error");
  EXPECT_EQ(project.names(), Names{"world.json"});
}

TEST(TransactionJournal, IsAByteCopyOfTheStagedStateFile) {
  TempFolder project;
  fs::create_directory(project.path() / ".vornakel");
  const Json state = large_value();
  auto staged = stage_json_value_file(project.path(), ".vornakel/project.json", state);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(write_transaction_journal(*staged, project.path(), ".vornakel/transaction.json"));
  // Writing the journal does not use up the staged file, which can still be persisted afterwards.
  EXPECT_TRUE(staged->pending());
  EXPECT_EQ(project.read(".vornakel/transaction.json"), support::to_pretty_json(state));
  auto read_back = read_project_json_file(project.path(), ".vornakel/transaction.json");
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  EXPECT_TRUE(support::json_equal(*read_back, state));
  ASSERT_TRUE(staged->persist());
  EXPECT_EQ(project.read(".vornakel/project.json"), project.read(".vornakel/transaction.json"));
  EXPECT_EQ(project.names(".vornakel"), (Names{"project.json", "transaction.json"}));
}

TEST(WriteProjectFileBytes, ReplacesWithTheExactBytes) {
  TempFolder project;
  fs::create_directory(project.path() / "assets");
  project.write("assets/a.bin", "old");
  std::string bytes;
  // The values run from 0 to 250, so zero bytes and line breaks are included. As 251 does not
  // divide block sizes such as 4096 (remainder 80), a skipped or repeated block would shift the
  // pattern.
  for (int i = 0; i < 70001; ++i) bytes += static_cast<char>(i % 251);
  // Going from long to short to empty would expose a tail left over from the previous content.
  for (const std::string& content : {bytes, std::string("short"), std::string()}) {
    // The backslash counts as a folder separator here: the bytes land in assets/a.bin.
    ASSERT_TRUE(write_project_file_bytes(project.path(), "assets\\a.bin", content));
    EXPECT_EQ(project.read("assets/a.bin"), content);
    EXPECT_EQ(project.names("assets"), Names{"a.bin"});
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
