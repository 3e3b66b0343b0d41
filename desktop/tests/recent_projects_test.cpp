/*
 * Runs the recent-projects list against real files in a temporary folder: path clean-up, parsing,
 * size limits, updates and locking. Tests plant a file with write_text, call read, write, remember
 * or forget, and compare the returned list or error text with what is on disk afterwards. The
 * inode taken before and after a call tells whether the file was replaced, so a skipped write can
 * be told from one that stored equal content. Remember and forget hand back the list as it stands
 * after the call. One test forks a second process that holds the lock while this one updates the
 * list.
 */
#include "desktop/recent_projects.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/tests/helpers.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ForkedHelper;
using testing::HelperChannel;
using testing::TempFolder;

using ListResult = Result<RecentProjects, std::string>;

// Error texts are compared literally. This one is a prefix that a more exact description follows,
// while the two below are whole messages.
const std::string common = "ワールド一覧を保存・読み込みできませんでした: ";
const std::string too_large = "ワールド一覧の設定ファイルが大きすぎます。";
const std::string not_a_file = "ワールド一覧の設定が通常のファイルではありません。";

// The stream is a temporary, so it is flushed and closed at the end of the statement and a
// following read sees the full text. An existing file is truncated in place and keeps its inode,
// so tests take the inode after planting.
void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at the entry itself and does not follow a link. The struct starts zeroed, so a file that
// can't be examined gives 0.
ino_t inode_of(const fs::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  return info.st_ino;
}

class RecentProjectsTest : public ::testing::Test {
 protected:
  fs::path file() const { return temp_.path() / "app" / "recent-projects.json"; }
  // Creates the folder first because canonical() needs an existing path. Returning the resolved
  // form lets expectations match stored paths even when the temporary folder lies behind a link.
  fs::path folder(const std::string& name) const {
    fs::path p = temp_.path() / "projects" / name;
    fs::create_directories(p);
    return fs::canonical(p);
  }
  TempFolder temp_;
};

TEST(ProjectPaths, NormaliseLexically) {
  // Nothing here touches the disk. A ".." above the root vanishes ("/a/../.." gives "/"), but one
  // that leads out of a relative path is kept ("a/../../b" gives "../b"). "a/.." cancels out to
  // the empty path, and letter case is left as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"/w/p", "/w/p"},     {"/w/p/", "/w/p"},   {"//w///p", "/w/p"}, {"/w/./p/.", "/w/p"},
      {"/w/q/../p", "/w/p"}, {"/a/../..", "/"},   {"/..", "/"},        {"a/../../b", "../b"},
      {"../../a", "../../a"}, {"./a", "a"},       {"a/..", ""},        {"", ""},
      {"/W/P", "/W/P"},
  };
  // Compares the exact spelling through native(), since path equality works element by element and
  // would take "/w///p" for "/w/p".
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_project_path(in).native(), out) << in;
}

TEST(ProjectPaths, SameProjectAfterCleanUpAndWithCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The last pair differs only in bytes that are not valid UTF-8. Turning both into text with a
  // replacement character would make them equal, so the comparison has to work on raw bytes.
  const Case cases[] = {
      {"/w/p", "/w/p/", true},   {"/w/p", "/w/x/../p", true}, {"/w/p", "//w/./p", true},
      {"/w/p", "/W/P", false},   {"/w/p", "/w/p2", false},    {"/w/p", "w/p", false},
      {"/w/\xff", "/w/\xfe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_project_path(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(RecentProjectsTest, ReadsBothFormsNormalisesAndDropsLaterDuplicates) {
  struct Case {
    std::string text;
    RecentProjects expected;
  };
  // Each record may be an object or an array with its fields in order, and that holds for the
  // outermost one too: in the last case the outer array is the file record and its first element
  // the list. In the fourth case "/w/a/" and "/w//a" both clean up to "/w/a", so entry "a" stays
  // and the later "c" is dropped. Unknown members are skipped.
  const Case cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"other":[1,{"x":2}],"recent_projects":[]})", {}},
      {R"( {"recent_projects":[{"id":"a","name":"A","path":"/w/a/"},["b","B","/w/x/../b"],)"
       R"({"path":"/w//a","id":"c","name":"C","extra":null}]} )",
       {{"a", "A", "/w/a"}, {"b", "B", "/w/b"}}},
      {R"([[{"id":"","name":"N","path":"/w/n"}]])", {{"", "N", "/w/n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(file(), c.text);
    // Reading has to leave the file alone even when the list it returns is cleaner than the stored
    // one.
    const ino_t before = inode_of(file());
    auto read = read_recent_projects(file());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(inode_of(file()), before);
    EXPECT_EQ(read_text(file()), c.text);
  }
  // A file that doesn't exist reads as an empty list, not as an error.
  fs::remove(file());
  EXPECT_EQ(read_recent_projects(file()), ListResult(RecentProjects{}));
}

TEST_F(RecentProjectsTest, AnyBrokenPartFailsTheWholeRead) {
  // No entry is salvaged from a damaged file. A missing "recent_projects" reads as empty in the
  // test above, but a null one is an error here. An array record must have exactly three elements:
  // two give "invalid length 2", four give "trailing characters".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"recent_projects":[{"id":"a","path":"/p"}]})", "missing field `name`"},
      {R"({"recent_projects":[],"recent_projects":[]})", "duplicate field `recent_projects`"},
      {R"({"recent_projects":[{"id":"a","id":"b","name":"N","path":"/p"}]})", "duplicate field `id`"},
      {R"({"recent_projects":[["a","N"]]})", "invalid length 2"},
      {R"({"recent_projects":[["a","N","/p","x"]]})", "trailing characters"},
      {R"([[],[]])", "trailing characters"},
      {R"({"recent_projects":null})", "invalid type: null, expected a sequence"},
      {R"({"recent_projects":[{"id":1,"name":"N","path":"/p"}]})", "invalid type: integer `1`, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct RecentProjectsFile"},
      {R"({"recent_projects":[)", "EOF while parsing a list"},
      {R"({} x)", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& [text, description] : cases) {
    SCOPED_TRACE(text);
    write_text(file(), text);
    auto read = read_recent_projects(file());
    ASSERT_FALSE(read);
    // Only the start is compared, so that more detail may follow the description.
    EXPECT_TRUE(read.error().starts_with(common + description)) << read.error();
  }
}

TEST_F(RecentProjectsTest, KeepsToItsSizeLimit) {
  const std::string document = R"({"recent_projects":[]})";
  // Trailing spaces bring a valid document to exactly the limit, which is accepted; one byte more
  // is refused although the JSON is still good.
  write_text(file(), document + std::string(recent_projects_file_limit - document.size(), ' '));
  EXPECT_EQ(read_recent_projects(file()), ListResult(RecentProjects{}));
  write_text(file(), document + std::string(recent_projects_file_limit + 1 - document.size(), ' '));
  EXPECT_EQ(read_recent_projects(file()).error(), too_large);

  write_text(file(), "{}");
  const std::string overhead = R"({"recent_projects":[{"id":"","name":"","path":"/p"}]})";
  // The overhead is the finished text with an empty name, so a name of limit minus overhead
  // letters fills the file to the last byte. This works because the writer adds no spaces or
  // newline and 'n' needs no escape.
  RecentProjects list{{"", std::string(recent_projects_file_limit - overhead.size(), 'n'), "/p"}};
  EXPECT_TRUE(write_recent_projects(file(), list));
  EXPECT_EQ(fs::file_size(file()), recent_projects_file_limit);
  list[0].name += 'n';
  EXPECT_EQ(write_recent_projects(file(), list).error(), too_large);
  // The refused write leaves the earlier file in place.
  EXPECT_EQ(fs::file_size(file()), recent_projects_file_limit);
}

TEST_F(RecentProjectsTest, RefusesWhatIsNotAPlainFileOrLockFile) {
  fs::create_directories(file());
  EXPECT_EQ(read_recent_projects(file()).error(), not_a_file);
  fs::remove(file());
  // The link's target doesn't exist. If the link were followed, the file would count as missing
  // and read as an empty list, so the error shows that the link itself is examined.
  fs::create_symlink(temp_.path() / "elsewhere.json", file());
  EXPECT_EQ(read_recent_projects(file()).error(), not_a_file);
  fs::remove(file());

  fs::create_directories(file().parent_path() / "recent-projects.lock");
  EXPECT_EQ(remember_recent_project(file(), {"w", "W", folder("w")}).error(), "ワールド一覧の操作ロックが不正です。");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(lock_recent_projects("/").error(), "設定の保存先が不正です。");
}

TEST_F(RecentProjectsTest, RememberPutsFirstAndWritesOnlyAChange) {
  const fs::path a = folder("a"), b = folder("b"), c = folder("c");
  auto list = remember_recent_project(file(), {"w1", "One", a});
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(fs::is_regular_file(file().parent_path() / "recent-projects.lock"));
  // The stored form is compact, with id, name and path in that order and no final newline. The
  // lock file checked above remains after the call.
  EXPECT_EQ(read_text(file()), R"({"recent_projects":[{"id":"w1","name":"One","path":")" + a.string() + R"("}]})");

  ASSERT_TRUE(remember_recent_project(file(), {"w2", "Two", b}));
  ASSERT_TRUE(remember_recent_project(file(), {"w3", "Three", c}));
  const RecentProjects three{{"w3", "Three", c}, {"w2", "Two", b}, {"w1", "One", a}};
  EXPECT_EQ(read_recent_projects(file()), ListResult(three));

  // The same entry again, also by another spelling of its path: nothing is written.
  const ino_t before = inode_of(file());
  // Remember resolves links, so both spellings below come down to the entry already in front, and
  // an equal entry in front means no write.
  fs::create_directory_symlink(c, temp_.path() / "link-to-c");
  EXPECT_EQ(remember_recent_project(file(), {"w3", "Three", temp_.path() / "link-to-c"}),
            ListResult(three));
  EXPECT_EQ(remember_recent_project(file(), {"w3", "Three", c.string() + "/"}),
            ListResult(three));
  EXPECT_EQ(inode_of(file()), before);

  // A new name in place is a change; the third moves to the front, the others keep their order.
  EXPECT_EQ(remember_recent_project(file(), {"w3", "Renamed", c}),
            ListResult(RecentProjects{{"w3", "Renamed", c}, {"w2", "Two", b}, {"w1", "One", a}}));
  // A change is written as a new file that takes the old one's place, hence the new inode.
  EXPECT_NE(inode_of(file()), before);
  EXPECT_EQ(remember_recent_project(file(), {"w1", "One", a}),
            ListResult(RecentProjects{{"w1", "One", a}, {"w3", "Renamed", c}, {"w2", "Two", b}}));

  for (const auto& item : fs::directory_iterator(file().parent_path())) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".recent-projects-")) << item.path();
  }
  // The folder must exist to be remembered, because its path is resolved first.
  EXPECT_TRUE(remember_recent_project(file(), {"x", "X", temp_.path() / "missing"}).error().starts_with(common));
}

TEST_F(RecentProjectsTest, ForgetRemovesEveryNameForTheFolder) {
  const fs::path a = folder("a"), b = folder("b");
  write_text(file(), R"({"recent_projects":[{"id":"1","name":"A","path":")" + a.string() + R"("},)"
                     R"({"id":"2","name":"B","path":")" + b.string() + R"("}]})");
  const ino_t before = inode_of(file());
  // Forgetting a folder that isn't listed succeeds, returns the list unchanged and writes nothing.
  EXPECT_EQ(forget_recent_project(file(), "/not/listed"),
            ListResult(RecentProjects{{"1", "A", a}, {"2", "B", b}}));
  EXPECT_EQ(inode_of(file()), before);
  EXPECT_EQ(forget_recent_project(file(), "relative/a").error(), "一覧から外す制作フォルダの指定が不正です。");
  EXPECT_EQ(forget_recent_project(file(), a.string() + "/./"),
            ListResult(RecentProjects{{"2", "B", b}}));
  EXPECT_EQ(read_recent_projects(file()), ListResult(RecentProjects{{"2", "B", b}}));
}

TEST_F(RecentProjectsTest, APathThatIsNotUtf8IsNotWrittenAsIfItWere) {
  write_text(file(), "{}");
  // JSON text can't carry the byte 0xFF, so the write fails as a whole and the old content stays.
  EXPECT_TRUE(write_recent_projects(file(), RecentProjects{{"1", "A", "/w/\xff"}}).error().starts_with(common));
  EXPECT_EQ(read_text(file()), "{}");
}

TEST_F(RecentProjectsTest, TheLockWaitsForAnotherProcess) {
  const fs::path a = folder("a"), b = folder("b");
  const fs::path target = file();
  // The child keeps the lock through the pause and its own write, and lets go when the lambda
  // ends. Folders and target are worked out before the fork, so both processes mean the same
  // paths.
  ForkedHelper other([&](HelperChannel& channel) {
    auto lock = lock_recent_projects(target);
    channel.report(lock ? "locked" : lock.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto written = write_recent_projects(target, RecentProjects{{"1", "A", a}});
    channel.report(written ? "written" : written.error());
  });
  // Waiting for this report ensures that the child holds the lock before the parent asks for it.
  ASSERT_EQ(other.next_report(), "locked");
  // Had it not waited, the other process's entry would be missing here.
  EXPECT_EQ(remember_recent_project(target, {"2", "B", b}),
            ListResult(RecentProjects{{"2", "B", b}, {"1", "A", a}}));
  EXPECT_EQ(other.next_report(), "written");
}

TEST_F(RecentProjectsTest, ReportsWhichFoldersAreThere) {
  const fs::path a = folder("a");
  write_text(temp_.path() / "file", "x");
  fs::create_directory_symlink(a, temp_.path() / "link");
  const RecentProjects list{
      {"1", "A", a}, {"", "F", temp_.path() / "file"}, {"", "M", temp_.path() / "missing"}, {"", "L", temp_.path() / "link"}};
  // Available means that the path leads to a directory: a plain file and a missing path are not, a
  // link to a folder is. The path is reported as listed, not as the link's target.
  const Json expected = Json::array({
      {{"available", true}, {"id", "1"}, {"name", "A"}, {"path", a.string()}},
      {{"available", false}, {"id", ""}, {"name", "F"}, {"path", (temp_.path() / "file").string()}},
      {{"available", false}, {"id", ""}, {"name", "M"}, {"path", (temp_.path() / "missing").string()}},
      {{"available", true}, {"id", ""}, {"name", "L"}, {"path", (temp_.path() / "link").string()}},
  });
  EXPECT_TRUE(support::json_equal(recent_projects_to_json(list), expected)) << recent_projects_to_json(list).dump();
}

}  // namespace
}  // namespace vornakel::desktop
