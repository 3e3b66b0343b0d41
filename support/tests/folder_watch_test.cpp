// The folder watch reports every kind of change made in a watched folder and nothing for
// reading; it says when it stopped standing for the folders, and a forked child neither uses it
// nor takes the parent's events away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/folder_watch.hpp"
#include "support/tests/temp_folder.hpp"

namespace vornakel::support {
namespace {

namespace fs = std::filesystem;
using test_folders::TempFolder;

// The folders of a temp dir that a watch can serve; a test skips where it can't.
bool watchable(const fs::path& folder) {
  struct statfs st;
  return ::statfs(folder.c_str(), &st) == 0 && watch_sees_every_change(st.f_type);
}

TEST(FolderWatch, EveryChangeInAWatchedFolderIsSeenAndReadingIsNot) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> act;
    bool changes;
  };
  const auto write = [](const fs::path& path, const char* text) { std::ofstream(path, std::ios::binary) << text; };
  const Case cases[] = {
      {"a file read", [](const fs::path& f) { std::ifstream in(f / "kept.json"); std::string s(std::istreambuf_iterator<char>(in), {}); }, false},
      {"a file stamped", [](const fs::path& f) { struct stat st; ::lstat((f / "kept.json").c_str(), &st); }, false},
      {"a file made", [&](const fs::path& f) { write(f / "new.json", "{}"); }, true},
      {"a file written in place", [&](const fs::path& f) { write(f / "kept.json", "{\"b\":2}"); }, true},
      {"a file's times set back", [](const fs::path& f) { ::utimensat(AT_FDCWD, (f / "kept.json").c_str(), nullptr, 0); }, true},
      {"a file renamed over another", [&](const fs::path& f) { write(f / "sub/t", "x"); fs::rename(f / "sub/t", f / "kept.json"); }, true},
      {"a file removed", [](const fs::path& f) { fs::remove(f / "kept.json"); }, true},
      {"a folder made", [](const fs::path& f) { fs::create_directory(f / "more"); }, true},
      {"a file in the second folder made", [&](const fs::path& f) { write(f / "inner/lock", ""); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
    fs::create_directory(temp.path() / "inner");
    fs::create_directory(temp.path() / "sub");
    write(temp.path() / "kept.json", "{\"a\":1}");
    const fs::path folders[] = {temp.path(), temp.path() / "inner"};
    std::optional<FolderWatch> watch = FolderWatch::open(folders);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->unchanged());
    c.act(temp.path());
    EXPECT_EQ(watch->unchanged(), !c.changes);
    // Once seen it stays seen until the watch is drained.
    EXPECT_EQ(watch->unchanged(), !c.changes);
    ASSERT_TRUE(watch->drain());
    EXPECT_TRUE(watch->unchanged());
  }
}

TEST(FolderWatch, AWatchThatLostItsFolderSaysSoForGood) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "moved");
    TempFolder temp;
    if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
    fs::create_directory(temp.path() / "inner");
    const fs::path folders[] = {temp.path() / "inner"};
    std::optional<FolderWatch> watch = FolderWatch::open(folders);
    ASSERT_TRUE(watch);
    if (removed)
      fs::remove(temp.path() / "inner");
    else
      fs::rename(temp.path() / "inner", temp.path() / "elsewhere");
    fs::create_directory(temp.path() / "inner");
    EXPECT_FALSE(watch->unchanged());
    EXPECT_FALSE(watch->drain());
    EXPECT_FALSE(watch->unchanged());
    EXPECT_FALSE(watch->drain());
  }
}

TEST(FolderWatch, QueueOverflowCountsAsAChange) {
  TempFolder temp;
  if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
  const fs::path folders[] = {temp.path()};
  std::optional<FolderWatch> watch = FolderWatch::open(folders);
  ASSERT_TRUE(watch);
  // More events than the kernel queues by default (16384): the queue ends in an overflow.
  const std::string file = (temp.path() / "f").string();
  std::ofstream(file).flush();
  for (int i = 0; i < 20'000; ++i) ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
  EXPECT_FALSE(watch->unchanged());
  EXPECT_TRUE(watch->drain());
  EXPECT_TRUE(watch->unchanged());
}

TEST(FolderWatch, AForkedChildNeitherUsesTheWatchNorTakesItsEvents) {
  TempFolder temp;
  if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
  const fs::path folders[] = {temp.path()};
  std::optional<FolderWatch> watch = FolderWatch::open(folders);
  ASSERT_TRUE(watch);
  std::ofstream(temp.path() / "f").flush();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(!watch->unchanged() && !watch->drain() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(watch->unchanged()) << "the parent still sees the change";
}

}  // namespace
}  // namespace vornakel::support
