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

// A file watched itself is seen through any of its names, a hard link in an unwatched folder
// included, which the folders' watch alone misses, and its end once its last name goes; a file
// no longer watched is not seen.
TEST(FolderWatch, AWatchedFileIsSeenThroughEveryName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& elsewhere)> act;
    FolderWatch::FileEvents seen;
  };
  const auto write_in_place = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "B", 1, 0), 1);
    ::close(fd);
  };
  const Case cases[] = {
      {"read through the other name", [](const fs::path&, const fs::path& other) { std::ifstream in(other); in.get(); }, {}},
      {"written through the other name", [&](const fs::path&, const fs::path& other) { write_in_place(other); }, {true, false}},
      {"given a third name there", [](const fs::path& file, const fs::path& other) { fs::create_hard_link(file, other.parent_path() / "third"); }, {false, true}},
      {"its mode changed through the other name", [](const fs::path&, const fs::path& other) { fs::permissions(other, fs::perms::owner_read); }, {false, true}},
      {"replaced by a rename", [](const fs::path& file, const fs::path&) {
         std::ofstream(file.parent_path() / "new", std::ios::binary) << "C";
         fs::rename(file.parent_path() / "new", file);
       }, {false, true}},
      {"every name of it removed", [](const fs::path& file, const fs::path& other) {
         fs::remove(file);
         fs::remove(other);
       }, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
    fs::create_directory(temp.path() / "watched");
    fs::create_directory(temp.path() / "elsewhere");
    const fs::path file = temp.path() / "watched" / "world.json";
    const fs::path other = temp.path() / "elsewhere" / "link.json";
    std::ofstream(file, std::ios::binary) << "A";
    fs::create_hard_link(file, other);
    const fs::path folders[] = {temp.path() / "watched"};
    std::optional<FolderWatch> watch = FolderWatch::open(folders);
    ASSERT_TRUE(watch);
    const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto id = watch->watch_file(fd);
    ::close(fd);
    ASSERT_TRUE(id);
    c.act(file, other);
    const FolderWatch::FileEvents events = watch->file_events(*id);
    EXPECT_EQ(events.written, c.seen.written);
    EXPECT_EQ(events.other, c.seen.other);
    EXPECT_EQ(events.ended, c.seen.ended);
    EXPECT_EQ(watch->unchanged(), !c.seen.any());
    FolderWatch::FileEvents drained;
    ASSERT_TRUE(watch->drain(&drained));
    EXPECT_EQ(drained.written, c.seen.written);
    EXPECT_TRUE(watch->unchanged());
    EXPECT_FALSE(watch->file_events(*id).any());
    // Unwatched, its changes through the other name are nobody's business here.
    watch->unwatch_file(*id);
    if (c.seen.ended) continue;
    fs::permissions(other, fs::perms::owner_all);
    write_in_place(other);
    EXPECT_TRUE(watch->unchanged());
  }
}

// With the way to a folder watched, a folder on it renamed (and another put where it was)
// counts as the watch no longer standing for its folders; the path then leads elsewhere.
TEST(FolderWatch, TheWayToAFolderIsWatched) {
  TempFolder temp;
  if (!watchable(temp.path())) GTEST_SKIP() << "no watch on this file system";
  const fs::path root = fs::canonical(temp.path()) / "parent" / "project";
  fs::create_directories(root);
  const fs::path folders[] = {root};
  std::optional<FolderWatch> watch = FolderWatch::open(folders);
  ASSERT_TRUE(watch);
  if (!watch->watch_the_way_to(root)) GTEST_SKIP() << "a folder on the way can't be watched";
  EXPECT_TRUE(watch->still_at(0, root));
  std::ofstream(root.parent_path() / "beside", std::ios::binary) << "x";  // the way's entries are not watched
  EXPECT_TRUE(watch->unchanged());
  fs::rename(root.parent_path(), root.parent_path().parent_path() / "moved");
  fs::create_directories(root);
  EXPECT_FALSE(watch->still_at(0, root));
  EXPECT_FALSE(watch->unchanged());
  EXPECT_FALSE(watch->drain());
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
