// The commands that ask the user for files and folders, run against scripted dialogs: the
// project folder, world archive and JSON save commands.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/native_commands.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/helpers.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::expect_answer;
using testing::rejected;

// Binary mode returns the exact bytes, and a missing file reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// `name` is the folder name given, a hyphen and a millisecond count.
void expect_folder_with_suffix(const fs::path& folder, const std::string& name) {
  const std::string got = folder.filename().string();
  ASSERT_TRUE(got.starts_with(name + "-")) << got;
  // Skips the name and the hyphen: after My World the digits start at index 9.
  const std::string digits = got.substr(name.size() + 1);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << got;
  EXPECT_NE(digits.front(), '0');
}

// Runs the commands against one shared state, with a project on disk that isn't open until a test
// calls open. The empty folder out_ serves as the usual destination, so stray files are easy to
// see there.
class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folders_.root() / "config").c_str(), 1);
    auto lock = acquire_activity_lock_in(folders_.runtime_folder());
    ASSERT_TRUE(lock);
    project_ = folders_.root() / "project";
    testing::make_project_with_asset(project_, "a", "bytes", "audio/ogg");
    DesktopData data;
    // The data is made by hand instead of by desktop_setup, so the place of the list has to be
    // filled in before a project is activated.
    data.recent_projects_file = folders_.data_home() / "app" / "recent-projects.json";
    state_ = std::make_shared<DesktopState>(std::move(data), *lock);
    out_ = folders_.root() / "out";
    fs::create_directories(out_);
  }
  Answer call(std::string name, Json payload = Json::object()) {
    // Reads dialogs_ at the time of the call, so a test that puts in a new script affects the
    // calls after it.
    return testing::CommandHarness(ManagedStates{.desktop = state_, .dialogs = dialogs_}).desktop(std::move(name), std::move(payload));
  }
  // Opens `folder` as the project and answers its world id.
  std::string open(const fs::path& folder) {
    auto session = local_authoring::open_project_session(folder);
    EXPECT_TRUE(session);
    // The lock is held while the project is activated and the summary read, and it's released on
    // return. A caller must not already hold it.
    auto locked = state_->lock();
    EXPECT_TRUE(locked);
    auto summary = activate_opened_project(**locked, std::move(*session));
    EXPECT_TRUE(summary);
    return (*summary)["id"].get<std::string>();
  }
  std::optional<std::string> open_world_id() {
    auto locked = state_->lock();
    // A broken state and a state without a project both give no id, so a comparison with a known
    // world fails in either case.
    if (!locked || !(*locked)->open_project) return std::nullopt;
    return local_authoring::open_project_world_summary(*(*locked)->open_project)["id"].get<std::string>();
  }

  testing::TempUserFolders folders_;
  fs::path project_, out_;
  SharedDesktopState state_;
  std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
};

TEST_F(FileCommandsTest, EveryDialogClosedWithoutAChoiceAnswersNullAndChangesNothing) {
  const std::string world = open(project_);
  struct Case {
    std::string command;
    Json payload;
    int dialogs;  // the dialogs shown before the cancelled one
  };
  // The import asks twice, first for the archive and then for the destination, so it appears once
  // for each dialog that can be closed.
  const Case cases[] = {
      {"desktop_new_project", Json{{"name", "W"}}, 0},
      {"desktop_open_project", Json{{"projectPath", nullptr}}, 0},
      {"desktop_import_zip", Json::object(), 0},
      {"desktop_import_zip", Json::object(), 1},
      {"desktop_export_zip", Json{{"worldId", world}}, 0},
      {"desktop_save_json", Json{{"fileName", "parts.json"}, {"value", 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A new script for each row makes the count of questions start from zero.
    dialogs_ = std::make_shared<testing::ScriptedDialogs>();
    // For the import this passes a folder as the archive and the answer is still null, so the
    // second dialog comes before the archive is read.
    for (int i = 0; i < c.dialogs; ++i) dialogs_->push_path(out_);
    dialogs_->push_cancel();
    expect_answer(call(c.command, c.payload), Answer{true, nullptr});
    EXPECT_EQ(dialogs_->asked().size(), static_cast<std::size_t>(c.dialogs + 1));
    EXPECT_TRUE(names_in(out_).empty());
    // Closing a dialog must also leave the open project as it was, even for the commands that
    // would replace it.
    EXPECT_EQ(open_world_id(), world);
  }
}

TEST_F(FileCommandsTest, NewProjectFoldersAreNamedAfterTheWorldWithTheTime) {
  struct Case {
    std::string name, folder;
  };
  // Outer blanks and dots are trimmed, characters such as / : * are removed, and an empty rest
  // becomes world. In the last row removal comes before the cut to 48 characters: cutting first
  // would leave ten colons and just 38 letters.
  const Case cases[] = {
      {"  ..My World..  ", "My World"},
      {"a/b:c", "abc"},
      {"::**", "world"},
      {std::string(10, ':') + std::string(60, 'x'), std::string(48, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index keeps the parent folders apart. It's worked out from addresses, which needs
    // c to be a reference into the array.
    const fs::path parent = folders_.root() / ("new-" + std::to_string(&c - cases));
    fs::create_directories(parent);
    dialogs_->push_path(parent);
    const Answer made = call("desktop_new_project", Json{{"name", c.name}});
    ASSERT_TRUE(made.resolved) << made.value;
    const fs::path folder(made.value["path"].get<std::string>());
    // Both sides are made canonical, so a different spelling of the same folder doesn't count as a
    // mismatch.
    EXPECT_EQ(fs::canonical(folder.parent_path()), fs::canonical(parent));
    expect_folder_with_suffix(folder, c.folder);
  }
  const auto asked = dialogs_->asked();
  ASSERT_FALSE(asked.empty());
  testing::expect_dialog(asked[0], {platform::FileDialogKind::select_folder, "ワールドの保存先フォルダを選択", {}, ""});
}

// The world is checked twice because the user can switch projects while the dialog is open. The
// first check spares a needless question, the second keeps the export from writing a different
// world.
TEST_F(FileCommandsTest, ExportChecksTheOpenWorldBeforeAndAfterItsDialog) {
  expect_answer(call("desktop_export_zip", Json{{"worldId", "w"}}), rejected("制作フォルダを開いてください。"));
  const std::string world = open(project_);
  expect_answer(call("desktop_export_zip", Json{{"worldId", "another"}}),
                rejected("ワールドが切り替わりました。書き出しをやり直してください。"));
  EXPECT_TRUE(dialogs_->asked().empty());

  // Another project is opened while the save dialog is up: nothing is written.
  const fs::path other = folders_.root() / "other";
  testing::make_project_with_asset(other, "b", "other bytes", "audio/ogg");
  dialogs_->push_path(out_ / "switched.zip");
  // Opening a project takes the state lock, so the command must not hold that lock while the
  // dialog is up, or this step couldn't finish.
  dialogs_->before_answer = [&] { open(other); };
  expect_answer(call("desktop_export_zip", Json{{"worldId", world}}), rejected("ワールドが切り替わりました。"));
  // Cleared so that the later dialogs don't open the project again.
  dialogs_->before_answer = nullptr;
  EXPECT_FALSE(fs::exists(out_ / "switched.zip"));

  // The switch made during the dialog stays in force, so the exports below must name this world to
  // get past the first check.
  const std::string other_world = *open_world_id();
  dialogs_->push_path(out_ / "both.zip");
  // A version and a draft exclude each other. The world id is right, so the dialog is still shown,
  // and the request is refused after it.
  const Answer both = call("desktop_export_zip", Json{{"worldId", other_world}, {"versionId", "v"}, {"draftId", "d"}});
  EXPECT_FALSE(both.resolved);
  EXPECT_TRUE(both.value.get<std::string>().starts_with("invalid_request: ")) << both.value;
  EXPECT_FALSE(fs::exists(out_ / "both.zip"));

  dialogs_->push_path(out_ / "missing.zip");
  const Answer missing = call("desktop_export_zip", Json{{"worldId", other_world}, {"versionId", "no-such-version"}});
  EXPECT_TRUE(missing.value.get<std::string>().starts_with("not_found: ")) << missing.value;
  EXPECT_FALSE(fs::exists(out_ / "missing.zip"));

  // An existing file is never replaced.
  std::ofstream(out_ / "taken.zip") << "keep";
  dialogs_->push_path(out_ / "taken.zip");
  const Answer taken = call("desktop_export_zip", Json{{"worldId", other_world}});
  EXPECT_FALSE(taken.resolved);
  EXPECT_TRUE(taken.value.get<std::string>().starts_with("already_exists: ")) << taken.value;
  EXPECT_EQ(read_file(out_ / "taken.zip"), "keep");

  const auto asked = dialogs_->asked();
  // Four dialogs: the switched, both, missing and taken targets. The two refusals at the top asked
  // nothing.
  ASSERT_EQ(asked.size(), 4u);
  testing::expect_dialog(asked[0], {platform::FileDialogKind::save_file, "素材込みZIPを書き出す", {{"ワールドZIP", {"zip"}}},
                                    "素材のあるワールド.zip"});
}

TEST_F(FileCommandsTest, AnExportedWorldImportsIntoANewFolderNamedAfterTheArchive) {
  const std::string world = open(project_);
  // The extra dot in the name checks that only the last extension is removed when the import names
  // its folder.
  dialogs_->push_path(out_ / "My World.final.zip");
  const Answer exported = call("desktop_export_zip", Json{{"worldId", world}});
  ASSERT_TRUE(exported.resolved) << exported.value;
  EXPECT_EQ(exported.value["path"], (out_ / "My World.final.zip").string());
  EXPECT_TRUE(exported.value["asset_count"].is_number_unsigned());
  EXPECT_TRUE(exported.value["asset_bytes"].is_number_unsigned());
  // The reported size must be that of the finished file, not a count taken before the archive was
  // complete.
  EXPECT_EQ(exported.value["archive_bytes"], fs::file_size(out_ / "My World.final.zip"));
  fs::copy_file(out_ / "My World.final.zip", out_ / ".zip");
  fs::copy_file(out_ / "My World.final.zip", out_ / "::.zip");

  struct Case {
    std::string archive, folder;
  };
  // The bare .zip isn't treated as an extension without a name: its dot is trimmed and zip
  // remains. The colons of the last archive are removed, which leaves nothing and brings in the
  // fallback world.
  const Case cases[] = {{"My World.final.zip", "My World.final"}, {".zip", "zip"}, {"::.zip", "world"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path parent = folders_.root() / ("into-" + std::to_string(&c - cases));
    fs::create_directories(parent);
    // The destination may already contain files. With the new folder that makes the two entries
    // counted below, so nothing else may be left there.
    std::ofstream(parent / "already here.txt") << "x";
    // The answers are used in the order they are queued, so the archive must come before the
    // destination.
    dialogs_->push_path(out_ / c.archive);
    dialogs_->push_path(parent);
    const Answer imported = call("desktop_import_zip");
    ASSERT_TRUE(imported.resolved) << imported.value;
    const fs::path folder(imported.value["path"].get<std::string>());
    EXPECT_EQ(fs::canonical(folder.parent_path()), fs::canonical(parent));
    expect_folder_with_suffix(folder, c.folder);
    // The name shown comes from the world inside the archive; the archive's file name affects only
    // the folder.
    EXPECT_EQ(imported.value["name"], "素材のあるワールド");
    EXPECT_EQ(names_in(parent).size(), 2u);
  }
  const auto asked = dialogs_->asked();
  ASSERT_GE(asked.size(), 3u);
  // Index 0 belongs to the export at the start, so the first import's two questions follow at 1
  // and 2.
  testing::expect_dialog(asked[1], {platform::FileDialogKind::open_file, "ワールドZIPを取り込む", {{"ワールドZIP", {"zip"}}}, ""});
  testing::expect_dialog(asked[2], {platform::FileDialogKind::select_folder, "取り込むワールドの保存先を選択", {}, ""});
}

TEST_F(FileCommandsTest, AFailedImportLeavesNoFolderAndKeepsTheOpenProject) {
  const std::string world = open(project_);
  std::ofstream(out_ / "broken.zip") << "not an archive";
  struct Case {
    fs::path archive, parent;
    std::string code;
  };
  std::ofstream(folders_.root() / "a file") << "x";
  // A good archive into a folder chosen through a link.
  dialogs_->push_path(out_ / "good.zip");
  ASSERT_TRUE(call("desktop_export_zip", Json{{"worldId", world}}).resolved);
  // Moved away after the export so that out_ holds just broken.zip, as the check in the loop
  // expects.
  fs::rename(out_ / "good.zip", folders_.root() / "good.zip");
  fs::create_directory(folders_.root() / "real");
  fs::create_directory_symlink(folders_.root() / "real", folders_.root() / "link");
  // The third row pairs a broken archive with a bad destination and expects unsafe_path, so the
  // destination is checked before the archive is opened. The last row has a good archive, which
  // leaves the link as the sole reason to refuse.
  const Case cases[] = {
      {out_ / "broken.zip", out_, "invalid_archive"},
      {out_ / "missing.zip", out_, "io_error"},
      {out_ / "broken.zip", folders_.root() / "a file", "unsafe_path"},
      {folders_.root() / "good.zip", folders_.root() / "link", "unsafe_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive.string() + " into " + c.parent.string());
    dialogs_->push_path(c.archive);
    dialogs_->push_path(c.parent);
    const Answer failed = call("desktop_import_zip");
    EXPECT_FALSE(failed.resolved);
    EXPECT_TRUE(failed.value.get<std::string>().starts_with(c.code + ": ")) << failed.value;
    EXPECT_EQ(names_in(out_), std::vector<std::string>{"broken.zip"});
    // The folder behind the link must stay empty, which shows that nothing was unpacked through
    // it.
    EXPECT_TRUE(fs::is_empty(folders_.root() / "real"));
    EXPECT_EQ(open_world_id(), world);
  }
  // The dialog's own failure is passed on.
  dialogs_->push(std::unexpected(std::string("選んだ項目はこのコンピューターのファイルのパスではありません。")));
  expect_answer(call("desktop_import_zip"), rejected("選んだ項目はこのコンピューターのファイルのパスではありません。"));
}

TEST_F(FileCommandsTest, SaveJsonChecksTheNameBeforeItsDialog) {
  const std::string japanese = [] {
    std::string text;
    // The character takes three bytes in UTF-8, so 78 of them make 234 bytes and the extension
    // brings the name to 239.
    for (int i = 0; i < 78; ++i) text += "部";
    return text;
  }();
  struct Case {
    std::string name;
    bool accepted;
  };
  // A name may have up to 240 bytes: 235 letters and .json fit, 236 don't. The extension must be
  // in lower case and have its dot, and neither kind of slash is allowed. The last row passes its
  // length of 8, since a plain C string would end at the zero byte.
  const Case cases[] = {
      {"parts.json", true},
      {".json", true},
      {std::string(235, 'a') + ".json", true},
      {japanese + ".json", true},
      {std::string(236, 'a') + ".json", false},
      {"parts.JSON", false},
      {"parts", false},
      {"json", false},
      {"a/parts.json", false},
      {"a\\parts.json", false},
      {std::string("a\0b.json", 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_ = std::make_shared<testing::ScriptedDialogs>();
    // Queued for refused names too, where it must stay unused: the name is checked before the
    // dialog opens.
    dialogs_->push_cancel();
    const Answer answer = call("desktop_save_json", Json{{"fileName", c.name}, {"value", nullptr}});
    if (c.accepted) {
      expect_answer(answer, Answer{true, nullptr});
      ASSERT_EQ(dialogs_->asked().size(), 1u);
      testing::expect_dialog(dialogs_->asked()[0], {platform::FileDialogKind::save_file, "部品を書き出す", {{"JSON", {"json"}}}, c.name});
    } else {
      expect_answer(answer, rejected("保存するファイル名が不正です。"));
      EXPECT_TRUE(dialogs_->asked().empty());
    }
  }
}

TEST_F(FileCommandsTest, SaveJsonWritesIndentedTextAndReplacesOnlyWholeFiles) {
  struct Case {
    Json value;
    std::string text;
  };
  // Keys are written in sorted order, so a comes before b although it was given second. Nesting
  // indents by two spaces, empty arrays and objects stay on one line, and no line feed follows the
  // text.
  const Case cases[] = {
      {nullptr, "null"},
      {Json::object(), "{}"},
      {Json{{"b", 1}, {"a", Json::array({true, Json::array()})}}, "{\n  \"a\": [\n    true,\n    []\n  ],\n  \"b\": 1\n}"},
  };
  const fs::path target = out_ / "parts.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The three rows save to the same file. The second text is shorter than the first, so leftover
    // bytes would show if the file weren't replaced as a whole.
    dialogs_->push_path(target);
    const Answer saved = call("desktop_save_json", Json{{"fileName", "parts.json"}, {"value", c.value}});
    ASSERT_TRUE(saved.resolved) << saved.value;
    EXPECT_EQ(saved.value["path"], target.string());
    EXPECT_EQ(saved.value["bytes"], c.text.size());
    EXPECT_EQ(read_file(target), c.text);
  }
  // Three saves leave one file, so no temporary file stays beside it.
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"parts.json"});

  // A folder that can't take the file: the error, and nothing written.
  std::ofstream(out_ / "plain") << "x";
  // plain is a regular file and can't contain another, so the system's error has to reach the user
  // in the answer.
  dialogs_->push_path(out_ / "plain" / "parts.json");
  const Answer failed = call("desktop_save_json", Json{{"fileName", "parts.json"}, {"value", 1}});
  EXPECT_FALSE(failed.resolved);
  EXPECT_NE(failed.value.get<std::string>().find("(os error"), std::string::npos) << failed.value;
  // The root folder has no file name to save under, so it's refused with a message of its own and
  // not with a system error.
  dialogs_->push_path("/");
  expect_answer(call("desktop_save_json", Json{{"fileName", "parts.json"}, {"value", 1}}), rejected("保存先が不正です。"));
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"parts.json", "plain"}));
}

}  // namespace
}  // namespace vornakel::desktop
