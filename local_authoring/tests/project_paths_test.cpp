/*
 * Exercises path resolution, JSON reading and byte comparison against real files, folders, links
 * and a FIFO in a temporary project folder. The resolver turns a relative text into a path under
 * the root or refuses it with a code and message, and the reading tests expect the same refusals
 * for links and for paths that leave the project. The comparison functions report such cases
 * simply as not holding the bytes. Expected errors are whole strings, so both the code before the
 * colon and the Japanese text after it are fixed here.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <sys/stat.h>

#include "local_authoring/core/project_paths.hpp"
#include "project_temp_folder.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

constexpr std::string_view kOutside = "unsafe_path: プロジェクト外のパスは使用できません。";
constexpr std::string_view kAbsolute = "unsafe_path: 絶対パスは使用できません。";
constexpr std::string_view kLink = "unsafe_path: シンボリックリンクは使用できません。";
constexpr std::string_view kNotPlainFolder = "unsafe_path: 通常のフォルダを指定してください。";

// Gives success a text of its own, so a path accepted by mistake shows up as a readable mismatch
// against "ok" and error() is not called on a result that holds a value.
std::string error_text(const Result<fs::path, CodeMessageError>& r) { return r ? "ok" : r.error().to_string(); }

TEST(ResolveProjectPath, JoinsPlainNames) {
  TempFolder project;
  fs::create_directory(project.path() / "assets");
  // Backslashes separate names just as slashes do, and empty or single-dot parts after the first
  // name are dropped. The target need not exist. Two letters before a colon are not a drive, and a
  // name that merely starts with two dots is an ordinary name.
  const std::pair<std::string_view, fs::path> cases[] = {
      {"assets/a.png", "assets/a.png"},
      {"assets/./a.png", "assets/a.png"},
      {"assets\\a.png", "assets/a.png"},
      {"assets//a.png/", "assets/a.png"},
      {"assets/a.png/.", "assets/a.png"},
      {"missing/deeper/x.json", "missing/deeper/x.json"},
      {"ab:c", "ab:c"},
      {"..x/.y", "..x/.y"},
      {"", ""},
  };
  for (const auto& [relative, want] : cases) {
    auto got = resolve_project_path(project.path(), relative);
    ASSERT_TRUE(got) << relative << ": " << got.error().to_string();
    // An empty text resolves to the root itself. Joining an empty path would add a trailing
    // separator, and std::filesystem compares that as a different path, hence the separate branch.
    EXPECT_EQ(*got, want.empty() ? project.path() : project.path() / want) << relative;
  }
}

TEST(ResolveProjectPath, RefusesPathsLeavingTheProject) {
  TempFolder project;
  // A single dot is refused in first place, though it is dropped further in. The absolute message
  // needs a drive letter followed by a separator, or a double separator with a server and a share
  // or device part. A lone leading separator, a drive without one, and a server without a share
  // get the outside message instead.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"assets/../x", kOutside},     {"..", kOutside},         {"./x", kOutside},
      {".", kOutside},               {"/x", kOutside},         {"\\x", kOutside},
      {"C:x", kOutside},             {"C:", kOutside},         {"\\\\server", kOutside},
      {"C:\\x", kAbsolute},          {"c:/x", kAbsolute},      {"\\\\server\\share\\x", kAbsolute},
      {"//server/share", kAbsolute}, {"\\\\?\\C:\\x", kAbsolute}, {"\\\\.\\pipe", kAbsolute},
  };
  for (const auto& [relative, text] : cases) EXPECT_EQ(error_text(resolve_project_path(project.path(), relative)), text) << relative;
}

TEST(ResolveProjectPath, RefusesLinksEvenIntoTheProject) {
  // The links back and loop both lead to a folder inside the project and are still refused, so
  // where a link points does not matter. The link world.json has no target, yet the answer is the
  // link refusal and not a missing file, so the link itself is examined. Parts are judged in
  // order: back/../x fails at back, before the two dots that give assets/../x its outside message.
  TempFolder project;
  fs::create_directory(project.path() / "assets");
  fs::create_directory_symlink(project.path() / "assets", project.path() / "back");
  fs::create_symlink(project.path() / "assets", project.path() / "assets" / "loop");
  fs::create_symlink(project.path() / "nowhere", project.path() / "world.json");
  for (std::string_view relative : {"back/a.png", "back", "assets/loop/x", "world.json", "back/../x"})
    EXPECT_EQ(error_text(resolve_project_path(project.path(), relative)), kLink) << relative;
}

TEST(ResolveProjectPath, ChecksTheRootItself) {
  TempFolder project;
  project.write("file", "x");
  // The link leads to a perfectly plain folder, the project itself, so only its being a link can
  // cause the refusal. A root that is a file gets the same text, while a missing root reports the
  // system error.
  fs::create_directory_symlink(project.path(), project.path() / "link");
  EXPECT_EQ(error_text(resolve_project_path(project.path() / "file", "a")), kNotPlainFolder);
  EXPECT_EQ(error_text(resolve_project_path(project.path() / "link", "a")), kNotPlainFolder);
  EXPECT_EQ(error_text(resolve_project_path(project.path() / "missing", "a")),
            "io_error: No such file or directory (os error 2)");
  // The absolute form is refused before the root is looked at.
  EXPECT_EQ(error_text(resolve_project_path(project.path() / "missing", "C:\\x")), kAbsolute);
  EXPECT_TRUE(require_plain_folder(project.path()));
  EXPECT_EQ(require_plain_folder(project.path() / "link").error().to_string(), kNotPlainFolder);
  EXPECT_EQ(require_plain_folder(project.path() / "file").error().to_string(), kNotPlainFolder);
}

TEST(ReadProjectJsonFile, AcceptsOneValueWithSurroundingSpace) {
  TempFolder project;
  fs::create_directory(project.path() / ".vornakel");
  project.write(".vornakel/project.json", "\n {\"a\": [1, 2.5]}\n\n\n");
  auto value = read_project_json_file(project.path(), ".vornakel/project.json");
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_TRUE(support::json_equal(*value, Json::parse(R"({"a":[1,2.5]})")));
}

// The answer is a plain bool, so a folder, a link, a missing file and a path outside the project
// all count as not holding the bytes. The missing file is compared with an empty string to show
// that absence differs from an empty file.
TEST(ProjectFileHolds, OnlyTheSameBytesInARegularFile) {
  TempFolder project;
  const std::string bytes = "{\n  \"a\": 1\n}" + std::string(200'000, ' ');  // more than one read
  project.write("world.json", bytes);
  fs::create_directory(project.path() / "folder.json");
  fs::create_symlink(project.path() / "world.json", project.path() / "link.json");
  // Around the exact match lie one byte too many, one too few, none at all, and a text of the same
  // 200012 bytes that differs only at offset 9, which a comparison of sizes alone would miss.
  const std::tuple<std::string_view, std::string, bool> cases[] = {
      {"world.json", bytes, true},
      {"world.json", bytes + " ", false},
      {"world.json", bytes.substr(0, bytes.size() - 1), false},
      {"world.json", "", false},
      {"world.json", "{\n  \"a\": 2\n}" + std::string(200'000, ' '), false},
      {"folder.json", "", false},
      {"link.json", bytes, false},
      {"missing.json", "", false},
      {"../world.json", bytes, false},
  };
  for (const auto& [relative, expected, holds] : cases) {
    SCOPED_TRACE(std::string(relative) + " " + std::to_string(expected.size()));
    EXPECT_EQ(project_file_holds(project.path(), relative, expected), holds);
  }
}

// A writer's pieces are compared as they come: the file holds them when they are its bytes in
// order, and the first piece that differs fails the write, as do all after it.
TEST(ProjectFileHolds, WrittenPiecesAreComparedAsTheyCome) {
  TempFolder project;
  const std::string bytes = std::string(100'000, 'a') + "bc";  // pieces across more than one read
  project.write("world.json", bytes);
  const std::string_view text = bytes;
  // The two flags differ when the pieces are a true prefix of the file: each write succeeds, yet
  // holds() is false because bytes remain.
  struct Case {
    std::vector<std::string_view> pieces;
    bool writes;  // every write succeeds
    bool holds;
  };
  // The file has 100002 bytes. The second case splits it into 1, 70000 and 30001 bytes. In the
  // third, x stands in for the byte at offset 70000 and the last piece matches the file again at
  // its own offset, but the earlier mismatch must still decide the result. The views point into
  // bytes, which outlives the loop.
  const Case cases[] = {
      {{text}, true, true},
      {{text.substr(0, 1), text.substr(1, 70'000), text.substr(70'001)}, true, true},
      {{text.substr(0, 70'000), "x", text.substr(70'001)}, false, false},
      {{text.substr(0, 70'000)}, true, false},  // the file holds more
      {{text, "c"}, false, false},                // the file holds less
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.size());
    ProjectFileComparison comparison(project.path(), "world.json");
    bool writes = true;
    // The call stands left of the && so that it runs for each piece even after a failure; the
    // other way round, short-circuiting would skip the later writes and holds() would be asked
    // about fewer pieces.
    for (std::string_view piece : c.pieces) writes = comparison.write(piece).has_value() && writes;
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(comparison.holds(), c.holds);
  }
  // Construction has no way to report the missing file, so it appears as a failed write and a
  // false holds().
  ProjectFileComparison missing(project.path(), "missing.json");
  EXPECT_FALSE(missing.write("a"));
  EXPECT_FALSE(missing.holds());
}

TEST(ReadProjectJsonFile, RefusesWhatIsNotOneJsonValueInARegularFile) {
  TempFolder project;
  project.write("trailing.json", "{}\n{");
  project.write("empty.json", "");
  // The limit lies between these two: 127 nested arrays are read and 128 are refused as invalid
  // JSON.
  project.write("deep.json", std::string(128, '[') + std::string(128, ']'));
  project.write("deep_ok.json", std::string(127, '[') + std::string(127, ']'));
  fs::create_directory(project.path() / "folder.json");
  // The target would itself fail as invalid_json, so getting the link message shows that the link
  // is refused without judging the content behind it.
  fs::create_symlink(project.path() / "trailing.json", project.path() / "link.json");
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here. The
  // reader has to refuse it without such a wait, or the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((project.path() / "fifo.json").c_str(), 0600), 0);

  EXPECT_TRUE(read_project_json_file(project.path(), "deep_ok.json"));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"trailing.json", "invalid_json"},
      {"empty.json", "invalid_json"},
      {"deep.json", "invalid_json"},
      {"folder.json", "invalid_request: JSONは通常ファイルを指定してください。"},
      {"fifo.json", "invalid_request: JSONは通常ファイルを指定してください。"},
      {"link.json", kLink},
      {"missing.json", "io_error: No such file or directory (os error 2)"},
      {"../x.json", kOutside},
  };
  for (const auto& [relative, want] : cases) {
    auto got = read_project_json_file(project.path(), relative);
    ASSERT_FALSE(got) << relative;
    const std::string text = got.error().to_string();
    // An expected text without a colon is only an error code. For those the parser's wording is
    // left open, and the message just has to carry a position; the others must match in full.
    if (want.find(':') == std::string_view::npos) {
      EXPECT_EQ(got.error().code, want) << relative << ": " << text;
      EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, want) << relative;
    }
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
