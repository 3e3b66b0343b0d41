#pragma once
// Helpers for tests on whole project folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"
#include "project_temp_folder.hpp"

namespace vornakel {
inline void PrintTo(const CodeMessageError& error, std::ostream* out) { *out << error.to_string(); }
}  // namespace vornakel

namespace vornakel::local_authoring::testing_support {

// Every file below `root` (links as "-> target"), by relative path; the lock file is left out
// (opening creates it).
inline std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto relative = std::filesystem::relative(it->path(), root).string();
    if (relative == ".vornakel/lock") continue;
    if (it->is_symlink()) {
      out[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      out[relative + "/"] = "";
    }
  }
  return out;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The three files agree and no journal is left: world.json and manifest.json are the
// renderings of the state in project.json. Returns that state's text.
inline std::string expect_files_agree(const std::filesystem::path& root) {
  EXPECT_FALSE(std::filesystem::exists(root / ".vornakel/transaction.json"));
  auto state = read_project_state_file(root);
  EXPECT_TRUE(state) << state.error().to_string();
  if (!state) return {};
  EXPECT_EQ(file_text(root / "world.json"), support::to_pretty_json(world_file_value(*state)));
  EXPECT_EQ(file_text(root / "manifest.json"), support::to_pretty_json(manifest_file_value(*state)));
  return file_text(root / ".vornakel/project.json");
}

inline std::filesystem::path new_project(const TempFolder& temp, std::string_view name = "テスト") {
  const auto folder = temp.path() / "project";
  auto created = create_project_folder(folder, name);
  EXPECT_TRUE(created) << created.error().to_string();
  return created ? created->root : folder;
}

// The descriptors this process holds: all of them, its folder watches (inotify), and those of
// files whose last name is gone (a replaced file held open to be closed later).
struct HeldDescriptors {
  std::size_t all = 0;
  std::size_t watches = 0;
  std::size_t nameless_files = 0;
  friend bool operator==(const HeldDescriptors&, const HeldDescriptors&) = default;
  friend std::ostream& operator<<(std::ostream& out, const HeldDescriptors& held) {
    return out << held.all << " descriptors, " << held.watches << " watches, " << held.nameless_files
               << " files without a name";
  }
};
inline HeldDescriptors held_descriptors() {
  HeldDescriptors held;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    ++held.all;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (target == "anon_inode:inotify") ++held.watches;
    if (target.ends_with(" (deleted)")) ++held.nameless_files;
  }
  return held;
}

}  // namespace vornakel::local_authoring::testing_support
