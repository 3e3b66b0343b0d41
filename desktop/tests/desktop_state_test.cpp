/*
 * Checks how desktop_setup turns arguments and an application folder into DesktopData, how
 * forgetting a project changes that data, and how DesktopState reacts to a failing lock holder.
 * The fixture gives each setup test its own temporary folder with one real project, and results
 * are compared both in memory and in the recent-projects file, since the two must agree. The lock
 * test needs no files and builds its state directly.
 */
#include "desktop/desktop_state.hpp"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "desktop/tests/helpers.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, not as a failure.
std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DesktopSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = temp_.path() / "project";
    testing::make_project_with_asset(project_, "a", "bytes", "audio/ogg");
  }
  // Setup doesn't create this folder; a test that writes into it by hand has to make it first.
  fs::path app_folder() const { return temp_.path() / "app"; }
  fs::path list_file() const { return app_folder() / "recent-projects.json"; }

  testing::TempFolder temp_;
  fs::path project_;
};

TEST_F(DesktopSetupTest, OpensTheProjectFolderAndPutsItFirst) {
  // An older entry is stored first, so the test can tell putting the project in front from merely
  // adding it: two entries are expected, with the project at index 0.
  ASSERT_TRUE(remember_recent_project(list_file(), {"", "他", temp_.path()}));
  // The path is spelled with a dot and a trailing separator. The expected root is the canonical
  // path, so setup must normalise what the user typed.
  const std::vector<std::string> args = {"--project", (project_ / "." / "").string()};
  auto data = desktop_setup(args, app_folder());
  ASSERT_TRUE(data) << data.error();
  ASSERT_TRUE(data->open_project);
  EXPECT_EQ(data->open_project->root, fs::canonical(project_));
  EXPECT_EQ(data->open_project->scene_library_folder, app_folder() / "scene-library");
  ASSERT_EQ(data->recent_projects.size(), 2u);
  EXPECT_EQ(data->recent_projects[0].path, fs::canonical(project_));
  EXPECT_EQ(data->recent_projects[0].name, "素材のあるワールド");
  EXPECT_EQ(*read_recent_projects(list_file()), data->recent_projects);
}

TEST_F(DesktopSetupTest, StartsWithoutAProjectOrFailsAsTheArgumentsSay) {
  auto plain = desktop_setup(std::vector<std::string>{}, app_folder());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->open_project);
  EXPECT_EQ(desktop_setup(std::vector<std::string>{"--project"}, app_folder()).error(), "--project requires a folder");
  // Without an application folder setup fails even when no project is asked for.
  EXPECT_EQ(desktop_setup(std::vector<std::string>{}, std::nullopt).error(), "制作ツールの保存先が見つかりません。");
  const auto missing = desktop_setup(std::vector<std::string>{"--project", (temp_.path() / "none").string()}, app_folder());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("io_error: ")) << missing.error();
}

TEST_F(DesktopSetupTest, ADamagedListIsAnEmptyListAndStaysOnDisk) {
  fs::create_directories(app_folder());
  // The temporary stream is closed at the end of this statement, so the cut-off JSON is on disk
  // before setup reads it.
  std::ofstream(list_file()) << "{\"recent_projects\": [";
  auto data = desktop_setup(std::vector<std::string>{}, app_folder());
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->recent_projects.empty());
  // Setup must not replace the damaged list with an empty one, or whatever could still be
  // recovered by hand would be lost.
  EXPECT_EQ(text_of(list_file()), "{\"recent_projects\": [");
  // With the list unreadable, the project can't be recorded, so it isn't opened.
  auto with_project = desktop_setup(std::vector<std::string>{"--project", project_.string()}, app_folder());
  ASSERT_TRUE(with_project);
  EXPECT_FALSE(with_project->open_project);
}

TEST_F(DesktopSetupTest, ForgettingTheOpenProjectClosesIt) {
  auto data = desktop_setup(std::vector<std::string>{"--project", project_.string()}, app_folder());
  ASSERT_TRUE(data && data->open_project);
  // Forgetting a path that isn't listed succeeds and leaves the open project alone.
  ASSERT_TRUE(forget_project_in_state(*data, temp_.path() / "elsewhere"));
  EXPECT_TRUE(data->open_project);
  // A relative path is refused before anything changes, so the project is still open afterwards.
  EXPECT_EQ(forget_project_in_state(*data, "relative").error(), "一覧から外す制作フォルダの指定が不正です。");
  EXPECT_TRUE(data->open_project);
  // The added dot shows that paths are compared after normalising, not as plain text. The project
  // then leaves the state, the list in memory and the file.
  ASSERT_TRUE(forget_project_in_state(*data, fs::canonical(project_) / "."));
  EXPECT_FALSE(data->open_project);
  EXPECT_TRUE(data->recent_projects.empty());
  EXPECT_TRUE(read_recent_projects(list_file())->empty());
}

TEST(DesktopStateLock, AHolderThatFailsLeavesTheStateBroken) {
  DesktopState state(DesktopData{}, nullptr);
  // The returned lock is a temporary that ends with this statement, so the state is free again for
  // the next lock. A normal release must not mark it broken.
  ASSERT_TRUE(state.lock());
  try {
    auto locked = state.lock();
    ASSERT_TRUE(locked);
    // The exception leaves the inner scope while the lock is held, so the lock is released during
    // unwinding. That is what separates this release from the normal one above.
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  const auto again = state.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "制作データの処理に失敗しました。アプリを開き直してください。");
}

}  // namespace
}  // namespace vornakel::desktop
