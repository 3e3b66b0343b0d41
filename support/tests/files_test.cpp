/*
 * Runs the file helpers against real files in a temporary folder and checks both the error code
 * and what is left on disk. The fixture supplies the folder, a plain stream writer for preparing
 * files, and a sorted listing that exposes leftovers. Most refusals are pinned to an exact errno
 * value, so a helper that starts failing for another reason breaks a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/tests/temp_folder.hpp"
#include "support/files.hpp"

namespace vornakel::support {
namespace {

class FilesTest : public testing::Test {
 protected:

  void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  // Sorted because directory iteration has no set order; comparing the whole list also catches a
  // stray temporary file.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test_folders::TempFolder folder_{"vornakel-files"};
  // Must stay declared after folder_, since members are initialised in declaration order and this
  // one reads folder_'s path.
  fs::path dir_ = folder_.path();
};

TEST(OsError, TextIsSystemMessageWithCode) {
  EXPECT_EQ(OsError::from_errno(ENOENT).to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(OsError::from_errno(EEXIST).code, EEXIST);
  EXPECT_EQ(OsError::from_text("broken").to_string(), "broken");
}

TEST_F(FilesTest, KindsNeverFollowLinks) {
  write(dir_ / "file", "x");
  fs::create_directory(dir_ / "dir");
  fs::create_symlink(dir_ / "file", dir_ / "link");
  // The target does not exist, so a lookup that followed the link would answer missing instead of
  // symlink.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const std::pair<const char*, FileKind> cases[] = {
      {"file", FileKind::regular},    {"dir", FileKind::directory},   {"link", FileKind::symlink},
      {"dangling", FileKind::symlink}, {"fifo", FileKind::other},     {"missing", FileKind::missing},
      {"missing/below", FileKind::missing},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(file_kind_no_follow(dir_ / name), kind) << name;
  // A missing parent counts as missing, but a regular file used as a parent is an error, so
  // callers can tell the two apart.
  EXPECT_EQ(file_kind_no_follow(dir_ / "file" / "below").error().code, ENOTDIR);
}

TEST_F(FilesTest, ReadingRefusesLinksFoldersAndSpecialFiles) {
  write(dir_ / "file", std::string(20000, 'q'));
  fs::create_symlink(dir_ / "file", dir_ / "link");
  fs::create_directory(dir_ / "dir");
  // This fifo has no writer: a plain blocking open for reading would hang the test here instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file_no_follow(dir_ / "file"), std::string(20000, 'q'));
  EXPECT_EQ(read_file_no_follow(dir_ / "link").error().code, ELOOP);
  EXPECT_EQ(open_no_follow(dir_ / "link", O_RDONLY).error().code, ELOOP);
  EXPECT_EQ(read_file_no_follow(dir_ / "dir").error().code, EISDIR);
  EXPECT_FALSE(read_file_no_follow(dir_ / "fifo").has_value());
  EXPECT_EQ(read_file_no_follow(dir_ / "missing").error().code, ENOENT);
}

TEST_F(FilesTest, DescriptorsAreCloseOnExec) {
  auto fd = open_no_follow(dir_ / "new", O_RDWR | O_CREAT);
  ASSERT_TRUE(fd);
  // The caller passed no O_CLOEXEC, so the flag has to come from open_no_follow itself.
  EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FilesTest, TempFilesAreExclusiveAndNamedTmp) {
  auto a = create_temp_file(dir_);
  auto b = create_temp_file(dir_);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  for (const auto* t : {&*a, &*b}) {
    const std::string name = t->path.filename().string();
    // Four characters of ".tmp" plus six more make ten.
    EXPECT_EQ(name.size(), 10u);
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    EXPECT_TRUE(is_temp_file_name(name));
    EXPECT_EQ(t->path.parent_path(), dir_);
  }
  EXPECT_EQ(create_temp_file(dir_ / "missing").error().code, ENOENT);
  // Near misses of that pattern: no suffix, five and seven characters, a character that is not
  // alphanumeric, a wrong first character, upper case, and a trailing slash.
  for (std::string_view other : {".tmp", ".tmpabcde", ".tmpabcdefg", ".tmpabc-ef", "xtmpabcdef", ".TMPabcdef", ".tmpabcdef/"})
    EXPECT_FALSE(is_temp_file_name(other)) << other;
}

TEST_F(FilesTest, AtomicReplaceLeavesOnlyTheTarget) {
  write(dir_ / "state.json", "old");
  ASSERT_TRUE(atomic_replace_file(dir_ / "state.json", "new content"));
  // The target does not exist yet and the content is empty; both must still produce a file.
  ASSERT_TRUE(atomic_replace_file(dir_ / "fresh.json", ""));
  EXPECT_EQ(read_file_no_follow(dir_ / "state.json"), "new content");
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh.json", "state.json"}));
  // Parts are written one after another, empty ones included.
  const std::array<std::string_view, 4> parts{"{\"a\":", "", "[1,2]", "}"};
  ASSERT_TRUE(atomic_replace_file(dir_ / "fresh.json", parts));
  EXPECT_EQ(read_file_no_follow(dir_ / "fresh.json"), R"({"a":[1,2]})");
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh.json", "state.json"}));
  // A folder in the way: the replace fails, and its temporary file is gone again.
  fs::create_directory(dir_ / "busy");
  write(dir_ / "busy" / "inner", "x");
  // A rename cannot put a regular file over a directory, so the failure comes after the temporary
  // file may already exist, and the listing below proves the clean-up.
  EXPECT_FALSE(atomic_replace_file(dir_ / "busy", "x"));
  EXPECT_EQ(names(), (std::vector<std::string>{"busy", "fresh.json", "state.json"}));
}

TEST_F(FilesTest, RenameNoReplaceNeverOverwrites) {
  write(dir_ / "a", "A");
  write(dir_ / "b", "B");
  EXPECT_EQ(rename_no_replace(dir_ / "a", dir_ / "b").error().code, EEXIST);
  EXPECT_EQ(read_file_no_follow(dir_ / "b"), "B");
  EXPECT_EQ(read_file_no_follow(dir_ / "a"), "A");
  // The name is taken even though the link leads nowhere; a check that followed it would see a
  // free name.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  EXPECT_EQ(rename_no_replace(dir_ / "a", dir_ / "dangling").error().code, EEXIST);
  ASSERT_TRUE(rename_no_replace(dir_ / "a", dir_ / "c"));
  EXPECT_EQ(read_file_no_follow(dir_ / "c"), "A");
  EXPECT_EQ(file_kind_no_follow(dir_ / "a"), FileKind::missing);
  // The counterpart does overwrite: b held "B" and now has the content that began in a.
  ASSERT_TRUE(rename_replace(dir_ / "c", dir_ / "b"));
  EXPECT_EQ(read_file_no_follow(dir_ / "b"), "A");
}

TEST_F(FilesTest, WriteAllAndRemove) {
  auto fd = open_no_follow(dir_ / "out", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(fd);
  // 1 MiB, to go well past a small buffer; the read back must match it byte for byte.
  const std::string big(1 << 20, 'z');
  ASSERT_TRUE(write_all(fd->get(), big));
  ASSERT_TRUE(fsync_fd(fd->get()));
  ASSERT_TRUE(fsync_parent_directory(dir_ / "out"));
  EXPECT_EQ(read_file_no_follow(dir_ / "out"), big);
  ASSERT_TRUE(remove_file(dir_ / "out"));
  // Removing a file that is already gone is reported, not taken as success.
  EXPECT_EQ(remove_file(dir_ / "out").error().code, ENOENT);
  EXPECT_FALSE(fsync_directory(dir_ / "missing"));
}

TEST_F(FilesTest, PrivateFoldersAreOwnerOnlyEvenUnderAnOpenUmask) {
  ::chmod(dir_.c_str(), 0755);
  // With the mask at 0 the kernel strips no mode bits, so 0700 below can only come from the
  // helper. The mask belongs to the whole process, so it is put back before any assertion can
  // leave the test.
  const mode_t old_mask = ::umask(0);
  const auto made = create_private_folders(dir_ / "data" / "vornakel" / "runtime");
  ::umask(old_mask);
  ASSERT_TRUE(made);
  // Each level is checked, since intermediate folders could easily be made with a wider mode than
  // the last one.
  for (const fs::path& folder : {dir_ / "data", dir_ / "data" / "vornakel", dir_ / "data" / "vornakel" / "runtime"}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // 07777 keeps the set-id and sticky bits in the comparison along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  // What existed is left alone; a file in the way is refused.
  struct stat st;
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // 0755 differs from the 0700 given to new folders, so a helper that also tightened existing
  // parents would be noticed.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(create_private_folders(dir_ / "data" / "vornakel"));
  write(dir_ / "file", "x");
  EXPECT_EQ(create_private_folders(dir_ / "file" / "below").error().code, ENOTDIR);
}

}  // namespace
}  // namespace vornakel::support
