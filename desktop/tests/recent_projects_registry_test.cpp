// The registry of the MCP server's registered mode over the recent-projects list.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/recent_projects.hpp"
#include "desktop/registered/recent_projects_registry.hpp"
#include "helpers.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;

// Entries come in directory order, which is unspecified, and a missing folder gives the same empty
// list as an empty one. The result can show that nothing was left behind, but not that the folder
// exists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  return out;
}

// Separators, wildcards and control bytes are dropped, dots and spaces go from both ends, at most
// 48 characters stay, and a name with nothing left becomes "world". In the last case 51 characters
// are cut to 47 x and a space, and the trim then takes that space.
TEST(ProjectRegistry, WorldFolderName) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"月の塔", "月の塔"},
      {" ..a/b\\c:d*e?f\"g<h>i|j.. ", "abcdefghij"},
      {"\x01\x7f/:*", "world"},
      {". . .", "world"},
      {std::string(60, 'x'), std::string(48, 'x')},
      {std::string(47, 'x') + " . y", std::string(47, 'x')},  // cut first, then trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(world_folder_name(c.name), c.want) << c.name;
}

TEST(ProjectRegistry, ListAndCreate) {
  // Has to exist before the registry is opened, since the registry's folder is looked up under
  // this object's data home.
  testing::TempUserFolders user;
  auto registry = open_project_registry().value();
  EXPECT_EQ(registry->folder(), user.data_home() / "com.quendrel.vornakel.authoring");
  // A machine where the desktop never ran: nothing registered.
  EXPECT_TRUE(registry->list().value().empty());

  auto first = registry->create("月の塔").value();
  auto second = registry->create("月の塔").value();
  const fs::path worlds = registry->folder() / "worlds";
  EXPECT_EQ(first.root.parent_path(), fs::canonical(worlds));
  EXPECT_NE(first.root, second.root);
  for (const auto* session : {&first, &second}) {
    const std::string folder = session->root.filename().string();
    EXPECT_TRUE(folder.starts_with("月の塔-")) << folder;
    // Sizes count bytes: three characters of three bytes and the hyphen make 10, so the whole name
    // has 16. The six-byte suffix is what keeps two worlds of the same name apart.
    EXPECT_EQ(folder.size(), std::string("月の塔-").size() + 6);
  }
  const auto listed = registry->list().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, second.root);  // newest first
  EXPECT_EQ(listed[0].id, local_authoring::open_project_world_id(second).value());
  EXPECT_EQ(listed[1].name, "月の塔");
}

TEST(ProjectRegistry, RefusedPlacesLeaveNothingBehind) {
  testing::TempUserFolders user;
  const fs::path folder = user.data_home() / "com.quendrel.vornakel.authoring";
  fs::create_directories(folder);

  std::ofstream(folder / "worlds") << "a file";
  RecentProjectsRegistry registry(folder);
  EXPECT_EQ(registry.create("w").error().code, "unsafe_path");
  fs::remove(folder / "worlds");

  fs::create_directories(user.root() / "elsewhere");
  // The link leads to a real, writable folder, so the refusal comes from the link itself and not
  // from a failed write.
  fs::create_symlink(user.root() / "elsewhere", folder / "worlds");
  EXPECT_EQ(registry.create("w").error().to_string(), "unsafe_path: 新規ワールドの保存先を確認してください。");
  EXPECT_TRUE(names_in(user.root() / "elsewhere").empty());
  fs::remove(folder / "worlds");

  // The list can't be updated: the new world folder goes again.
  fs::create_directories(folder / "recent-projects.lock");
  // A folder standing where the lock file belongs makes the list update fail after the place for
  // worlds has been accepted.
  EXPECT_EQ(registry.create("w").error().to_string(), "registry_error: 制作ツールのワールド一覧を読み書きできません。");
  EXPECT_TRUE(names_in(folder / "worlds").empty());
  EXPECT_EQ(registry.list().error().code, "registry_error");
}

}  // namespace
}  // namespace vornakel::desktop
