/*
 * Exercises project folders on a real disk: creating, opening, reloading, locking and committing
 * them, and recovering after a process ends midway. The tests work in a temporary folder, bring it
 * into a chosen state, run one operation, then compare the returned error or state with the bytes
 * on disk. A refused open has to leave the folder as it was, while a successful open is itself a
 * commit that raises the generation by one. The last group forks children that end at a chosen
 * file call, so that each point of a creation, commit or open can be cut and then repaired.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "domain/world/starter_world.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "file_fault_layer.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/damaged_drafts.hpp"
#include "project_fixture.hpp"
#include "support/files.hpp"
#include "support/json_kept_text.hpp"
#include "project_state_support.hpp"

// POSIX leaves this declaration to the program; the posix_spawn call below hands it on as the
// child's environment.
extern char** environ;

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Tests compare code and message together, so the text must match exactly what a busy lock
// returns. Locking, opening and creating all have to give this same error.
const CodeMessageError kLockConflict =
    new_code_message_error("conflict", "別のウィンドウがこのプロジェクトを保存しています。再試行してください。");
// Shared by several kinds of damage: a wrong format version, an active draft id without a draft,
// and a folder standing where the state file belongs.
const CodeMessageError kBadProject = new_code_message_error("invalid_request", "ローカルプロジェクトの形式が不正です。");

// The smallest world file that opens as a package. It has no id and no settings; a test that needs
// a bad one changes a single member of the returned value.
Json package_world(std::string_view name = "パッケージ") {
  return {{"kind", "world"}, {"schema_version", "1.0.0"}, {"name", name},
          {"document", domain::build_starter_world_document()}};
}

// The version is the integer 1, and that matters: a case below puts the floating-point 1.0 in its
// place and expects a refusal.
Json package_manifest(Json assets = Json::array()) {
  return {{"format", "morvelt-world"}, {"format_version", 1}, {"schema_version", "1.0.0"},
          {"document", "world.json"}, {"assets", std::move(assets)}};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read right after the call. An existing file is truncated first.
void write_json(const fs::path& path, const Json& value) {
  std::ofstream(path, std::ios::binary) << support::to_pretty_json(value);
}

// The name goes in with two spaces on either side and has to be stored trimmed.
TEST(ProjectFolder, CreateWritesANewProjectAtGenerationOne) {
  TempFolder temp;
  auto created = create_project_folder(temp.path() / "new", "  あ  ");
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->state.generation, 1u);
  EXPECT_TRUE(support::json_equal(created->state.world["name"], Json("あ")));
  // These are complete listings, so they also show that no journal and no temporary file outlives
  // a successful creation.
  EXPECT_EQ(temp.names("new"), (std::vector<std::string>{".vornakel", "assets", "manifest.json", "world.json"}));
  EXPECT_EQ(temp.names("new/.vornakel"), (std::vector<std::string>{"lock", "project.json"}));
  // The helper returns the text of project.json, so this line compares the state in memory with
  // the bytes on disk as well as the three files with each other.
  EXPECT_EQ(expect_files_agree(created->root), project_state_text(created->state));
  const Json world = *read_project_json_file(created->root, "world.json");
  EXPECT_TRUE(support::json_equal(world["document"], domain::build_starter_world_document()));
  EXPECT_TRUE(support::json_equal(world["settings"], Json{{"dice_system", "DiceBot"}}));
}

TEST(ProjectFolder, CreateRefusals) {
  TempFolder temp;
  fs::create_directory(temp.path() / "hidden");
  // A folder whose single entry is a hidden, empty file still counts as not empty.
  temp.write("hidden/.x", "");
  const std::string long_name(121, 'a');
  // The second case lacks its parent folder: creation makes the project folder itself but not the
  // folders above it, hence io_error. The last two have a usable place and fail on the name alone,
  // at 121 characters and at nothing but spaces.
  const struct {
    fs::path folder;
    std::string name;
    std::string code;
  } cases[] = {
      {temp.path() / "hidden", "名前", "directory_not_empty"},
      {temp.path() / "missing/child", "名前", "io_error"},
      {temp.path() / "long", long_name, "invalid_request"},
      {temp.path() / "blank", "   ", "invalid_request"},
  };
  for (const auto& c : cases) {
    auto created = create_project_folder(c.folder, c.name);
    ASSERT_FALSE(created) << c.folder;
    EXPECT_EQ(created.error().code, c.code) << created.error().to_string();
  }
  // Refused names must not leave a folder behind: neither "long" nor "blank" may exist, nor the
  // "missing" parent.
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"hidden"}));
  EXPECT_EQ(temp.names("hidden"), (std::vector<std::string>{".x"}));
}

// The folder starts without any state file, so the first open has to build one and begins at
// generation 1. Each later open commits once: 1, then 2, then 3.
TEST(ProjectFolder, WorldPackageOpensAtGenerationOneAndEveryOpenCommits) {
  TempFolder temp;
  fs::create_directories(temp.path() / "assets");
  write_json(temp.path() / "world.json", package_world());
  write_json(temp.path() / "manifest.json", package_manifest());
  auto opened = open_project_folder(temp.path());
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->state.generation, 1u);
  EXPECT_TRUE(fs::is_regular_file(temp.path() / ".vornakel/project.json"));
  expect_files_agree(opened->root);

  // The earlier result is still alive here, so an opened project must not hold on to the folder
  // lock, or this open would end in a conflict.
  auto again = open_project_folder(temp.path());
  ASSERT_TRUE(again);
  auto third = open_project_folder(temp.path());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->state.generation, 3u);
  // The package carries no id. The one given at the first open has to be stored and kept, not made
  // anew by later opens.
  EXPECT_TRUE(support::json_equal(third->state.world["id"], opened->state.world["id"]));
  // The state an open hands back is the one its commit wrote, byte for byte.
  EXPECT_EQ(expect_files_agree(third->root), project_state_text(third->state));
}

TEST(ProjectFolder, ReadyAssetWhoseFileWasDeletedStillOpens) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState state = *read_project_state_file(root);
  // The path lies under assets/, where a missing file is tolerated. A ready asset with a path
  // outside that folder stops the open, as the table of bad input shows.
  state.assets["a"] = {{"id", "a"}, {"status", "ready"}, {"path", "assets/gone.png"}, {"kind", "image"}};
  ASSERT_TRUE(commit_project_transaction(root, state));
  auto opened = open_project_folder(root);
  EXPECT_TRUE(opened) << opened.error().to_string();
}

// Builds by hand the moment at which a commit is decided but not carried out: the journal holds
// the new state while the three project files still hold the old one.
TEST(ProjectFolder, OpenFinishesAnInterruptedCommit) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState next = *read_project_state_file(root);
  next.world["name"] = "途中";
  next.generation = 7;
  auto staged = stage_project_files(root, next);
  ASSERT_TRUE(staged);
  // From here on the commit counts as decided. A process ending before this step would have left
  // the old state in force.
  ASSERT_TRUE(write_transaction_journal(staged->project_state, root, kJournalFile));
  // With the staged files let go, the new world file and manifest can only be rendered from the
  // state in the journal.
  staged->project_state.drop();
  staged->world.drop();
  staged->manifest.drop();
  auto opened = open_project_folder(root);
  ASSERT_TRUE(opened) << opened.error().to_string();
  // Recovery restores generation 7 from the journal, then the open's own commit raises it to 8.
  EXPECT_EQ(opened->state.generation, 8u);
  EXPECT_TRUE(support::json_equal(opened->state.world["name"], Json("途中")));
  expect_files_agree(root);
}

// Bad input: each case spoils a fresh project (or package), then opens or reloads it. The
// expected error comes back and no stored byte changes.
TEST(ProjectFolder, BadInputIsRefusedAndChangesNothing) {
  using Setup = std::function<void(const fs::path& root)>;
  // The inner lambda copies the assets because it runs much later, inside the loop, when the
  // parameter of the outer lambda is gone.
  const auto manifest_with = [](Json assets) {
    return [assets](const fs::path& root) { write_json(root / "manifest.json", package_manifest(assets)); };
  };
  // One entry more than the 2,000 named in the expected message. The ids differ, so the duplicate
  // check cannot be what refuses the list.
  Json many = Json::array();
  for (int i = 0; i < 2001; ++i) many.push_back({{"id", "asset_" + std::to_string(i)}, {"included", false}});
  const Json duplicate = Json::array({{{"id", "a"}, {"included", false}}, {{"id", "a"}, {"included", false}}});
  const struct {
    std::string name;
    Setup setup;
    bool reload;  // reload a live session instead of opening
    // Compared whole. Parse positions follow from the bytes written: the corrupt journal consists
    // of the 8 characters {"format, so input ends at column 8, and a 0-byte file ends at column 0.
    CodeMessageError error;
  } cases[] = {
      {"corrupt journal", [](const fs::path& r) { std::ofstream(r / ".vornakel/transaction.json") << "{\"format"; },
       false, new_code_message_error("invalid_json", "EOF while parsing a string at line 1 column 8")},
      {"journal not a state", [](const fs::path& r) { std::ofstream(r / ".vornakel/transaction.json") << "[]"; },
       true, new_code_message_error("invalid_json", "invalid length 0, expected struct ProjectState with 13 elements")},
      {"deleted manifest", [](const fs::path& r) { fs::remove(r / "manifest.json"); }, false,
       new_code_message_error("io_error", "No such file or directory (os error 2)")},
      {"deleted manifest, reload", [](const fs::path& r) { fs::remove(r / "manifest.json"); }, true,
       new_code_message_error("io_error", "No such file or directory (os error 2)")},
      {"2,001 manifest entries", manifest_with(many), true,
       new_code_message_error("invalid_request", "素材一覧は2,000件以下の配列で指定してください。")},
      {"duplicate manifest ids", manifest_with(duplicate), false,
       new_code_message_error("invalid_request", "素材IDが重複しています。")},
      {"0-byte state file", [](const fs::path& r) { std::ofstream(r / ".vornakel/project.json", std::ios::trunc); },
       false, new_code_message_error("invalid_json", "EOF while parsing a value at line 1 column 0")},
      {"0-byte world file", [](const fs::path& r) { std::ofstream(r / "world.json", std::ios::trunc); }, true,
       new_code_message_error("invalid_json", "EOF while parsing a value at line 1 column 0")},
      {"0-byte included asset",
       [&](const fs::path& r) {
         // The file exists at an allowed path and its entry is included, so its size of 0 is what
         // gets refused.
         std::ofstream(r / "assets/a.png", std::ios::trunc);
         manifest_with(Json::array({{{"id", "a"}, {"kind", "image"}, {"included", true}, {"path", "assets/a.png"}}}))(r);
       },
       false, new_code_message_error("invalid_request", "素材の容量が不正です。")},
      {"wrong kind of world file",
       [](const fs::path& r) {
         Json world = *read_project_json_file(r, "world.json");
         world["kind"] = "map";
         write_json(r / "world.json", world);
       },
       true, new_code_message_error("invalid_request", "world.jsonの形式が不正です。")},
      {"symlinked world file",
       [](const fs::path& r) {
         // The link target is relative to the link's own folder and resolves to the intact world
         // file. Reading through it would work, so the error must come from the check for links.
         fs::rename(r / "world.json", r / "assets/world-copy.json");
         fs::create_symlink("assets/world-copy.json", r / "world.json");
       },
       false, new_code_message_error("unsafe_path", "シンボリックリンクは使用できません。")},
      {"symlinked state file",
       [](const fs::path& r) {
         fs::rename(r / ".vornakel/project.json", r / "assets/state.json");
         // This target starts with ".." because it is resolved from inside .vornakel, not from the
         // project root.
         fs::create_symlink("../assets/state.json", r / ".vornakel/project.json");
       },
       false, new_code_message_error("unsafe_path", "シンボリックリンクは使用できません。")},
      {"symlinked state folder",
       [](const fs::path& r) {
         // The whole state folder moves, lock file included, and stays complete behind the link.
         // The check has to cover folders on the way to a file, not just the file itself.
         fs::rename(r / ".vornakel", r / "assets/state");
         fs::create_symlink("assets/state", r / ".vornakel");
       },
       false, new_code_message_error("unsafe_path", "シンボリックリンクは使用できません。")},
      {"symlinked assets folder",
       [](const fs::path& r) {
         fs::rename(r / "assets", r / ".vornakel/assets");
         fs::create_symlink(".vornakel/assets", r / "assets");
       },
       false, new_code_message_error("unsafe_path", "シンボリックリンクは使用できません。")},
      {"format version 2",
       [](const fs::path& r) {
         Json state = *read_project_json_file(r, ".vornakel/project.json");
         // Only this member changes; the remainder is a state that would open.
         state["format_version"] = 2;
         write_json(r / ".vornakel/project.json", state);
       },
       false, kBadProject},
      {"active draft that is not there",
       [](const fs::path& r) {
         Json state = *read_project_json_file(r, ".vornakel/project.json");
         state["active_draft_id"] = "draft_gone";
         write_json(r / ".vornakel/project.json", state);
       },
       false, kBadProject},
      {"ready asset outside assets/",
       [](const fs::path& r) {
         Json state = *read_project_json_file(r, ".vornakel/project.json");
         // world.json is there and is a regular file, so the refusal concerns where the asset
         // lies, not whether it exists.
         state["assets"]["a"] = {{"id", "a"}, {"status", "ready"}, {"path", "world.json"}};
         write_json(r / ".vornakel/project.json", state);
       },
       false, new_code_message_error("unsafe_path", "素材はassets直下の通常ファイルにしてください。")},
  };
  // Each case gets its own project, so damage from one cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path root = new_project(temp);
    // Read before the damage is done, this stands for what a running session has in memory. Only
    // the reload cases use it.
    ProjectState live = *read_project_state_file(root);
    c.setup(root);
    // Taken after the setup, so that the damage belongs to the expected contents and only changes
    // made by the open or reload can show up as a difference.
    const auto before = folder_snapshot(root);
    std::optional<CodeMessageError> error;
    if (c.reload) {
      if (auto reloaded = reload_project_state(root, live); !reloaded) error = reloaded.error();
    } else if (auto opened = open_project_folder(root); !opened) {
      error = opened.error();
    }
    // Stops a case that was wrongly accepted before the empty optional is read.
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(folder_snapshot(root), before);
  }
}

// Drafts whose documents fail the whole document check (written into the state file by hand or
// by an older program) do not stop the open: it finds exactly those drafts, each with the answer
// the whole check gives for its document, and leaves every draft stored as it was.
TEST(ProjectFolder, OpenFindsEveryDraftTheWholeCheckRefuses) {
  const Json sound = domain::build_starter_world_document();
  // Works on a fresh copy each time, so edits do not add up from case to case.
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json document = sound;
    edit(document);
    return document;
  };
  // Only the first two cases are sound, which means that an unknown top-level key is accepted. The
  // other 11 must be reported as damaged.
  const struct {
    const char* name;
    std::optional<Json> document;  // none: the draft has no "document" member
    std::string code;              // empty: sound
  } cases[] = {
      {"sound", sound, ""},
      {"sound with an unknown top-level key", edited([](Json& d) { d["later"] = {{"x", 1}}; }), ""},
      {"not an object", Json::array({1}), "invalid_request"},
      {"null", Json(nullptr), "invalid_request"},
      {"no document member", std::nullopt, "invalid_request"},
      {"objects not a map", edited([](Json& d) { d["objects"] = 5; }), "invalid_request"},
      {"no root id", edited([](Json& d) { d.erase("root_object_id"); }), "invalid_request"},
      {"object of the wrong shape", edited([](Json& d) { d["objects"]["object.floor"]["transform"] = "x"; }),
       "invalid_request"},
      {"collection entry not an object", edited([](Json& d) { d["handouts"] = {{"h", 3}}; }), "invalid_request"},
      {"parent cycle",
       edited([](Json& d) {
         // The two objects name each other, floor to spawn to floor. Their members keep valid
         // types, so the code is invalid_document and not the invalid_request given for a wrong
         // shape.
         d["objects"]["object.floor"]["parent_id"] = "object.spawn";
         d["objects"]["object.spawn"]["parent_id"] = "object.floor";
       }),
       "invalid_document"},
      {"unknown kind", edited([](Json& d) { d["objects"]["object.floor"]["kind"] = "Mesh"; }), "invalid_request"},
      {"automation without a trigger", edited([](Json& d) { d["automations"] = {{"a", Json::object()}}; }),
       "invalid_document"},
      {"script that does not compile",
       edited([](Json& d) {
         // The assignment has no expression after the equals sign, which is a syntax error in Lua.
         d["lua_scripts"]["s"] = {{"id", "s"}, {"source", "local x = "}};
         d["feature_declarations"].push_back("lua.execute");
       }),
       "invalid_lua"},
  };
  TempFolder temp;
  const fs::path root = new_project(temp);
  Json state = *read_project_json_file(root, ".vornakel/project.json");
  // Serves as the template for the added drafts, so that they differ from a good one in nothing
  // but id and document. The active draft itself stays untouched.
  const Json active = state["drafts"][state["active_draft_id"].get<std::string>()];
  std::map<std::string, std::string> names;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Makes "draft_" plus 32 characters. The second to last becomes a letter for the tens and the
    // last is the units digit: i = 3 ends in "a3", i = 12 in "b2". Ids therefore stay distinct
    // beyond ten cases.
    std::string id = "draft_" + std::string(31, '0') + std::to_string(i % 10);
    id[id.size() - 2] = static_cast<char>('a' + i / 10);
    Json draft = active;
    draft["id"] = id;
    // Null and absent are separate cases: one stores the member with a null value, the other
    // removes the member.
    if (cases[i].document) draft["document"] = *cases[i].document;
    else draft.erase("document");
    state["drafts"][id] = draft;
    names[id] = cases[i].name;
  }
  // Written straight to the file, since the drafts must reach the open exactly as damaged here,
  // without passing through a commit.
  write_json(root / ".vornakel/project.json", state);

  auto opened = open_project_folder(root);
  ASSERT_TRUE(opened) << opened.error().to_string();
  std::size_t found = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Looks the id up again by case name, which works only while the names in the table are
    // unique.
    const std::string id = [&] {
      for (const auto& [key, name] : names)
        if (name == c.name) return key;
      return std::string();
    }();
    const Json& stored = opened->state.drafts[id];
    // Compares the complete draft, so a damaged one may be neither repaired nor dropped by the
    // open.
    EXPECT_EQ(stored, state["drafts"][id]);
    // The full check serves as the reference: the open's findings must agree with it, and the
    // table pins the code it gives.
    const auto whole = parse_world_document(support::member_or_null(stored, "document"));
    const auto it = opened->damaged_drafts.find(id);
    // Works in both directions, with damaged drafts listed and sound ones not. It must be an
    // assertion, because the lines below read through the iterator, which is the end iterator for
    // a missing entry.
    ASSERT_EQ(it != opened->damaged_drafts.end(), !whole.has_value());
    if (whole) {
      EXPECT_EQ(c.code, "");
      continue;
    }
    ++found;
    EXPECT_EQ(whole.error().code, c.code) << whole.error().message;
    EXPECT_EQ(it->second.problem, whole.error());
    EXPECT_EQ(it->second.document, support::member_or_null(stored, "document"));
  }
  // Equal sizes rule out extra entries, such as the untouched active draft. Here found reaches 11,
  // from 13 cases less 2 sound ones.
  EXPECT_EQ(opened->damaged_drafts.size(), found);
}

// The open's look for damaged drafts checks a draft whose document is held as its text from that
// text, and finds what the check of its tree finds.
TEST(ProjectFolder, DraftsHeldAsTextAreCheckedAsTheirTrees) {
  const Json sound = domain::build_starter_world_document();
  Json cycle = sound;
  cycle["objects"]["object.floor"]["parent_id"] = "object.spawn";
  cycle["objects"]["object.spawn"]["parent_id"] = "object.floor";
  Json shapeless = sound;
  shapeless["objects"]["object.floor"]["transform"] = "x";
  // Each draft holds nothing but its document, and both ways of keeping text are used. The sound
  // draft_a is the control that must not be reported.
  const Json drafts = {{"draft_a", {{"document", support::json_kept_text_of(sound, 3)}}},
                       {"draft_b", {{"document", support::json_kept_text_of(cycle, 3)}}},
                       {"draft_c", {{"document", support::json_compact_kept_text_of(shapeless)}}}};
  const DamagedDrafts damaged = find_damaged_drafts(drafts);
  ASSERT_EQ(damaged.size(), 2u);
  ASSERT_TRUE(damaged.contains("draft_b"));
  ASSERT_TRUE(damaged.contains("draft_c"));
  // The expected problem comes from parsing the tree, so the route through the text has to give
  // the same code and the same message.
  EXPECT_EQ(damaged.at("draft_b").problem, parse_world_document(cycle).error());
  EXPECT_EQ(damaged.at("draft_c").problem, parse_world_document(shapeless).error());
}

// The active draft's document is damaged in the state file while world.json still holds a sound
// one: the open takes the file's document in, so only the other damaged draft stays damaged.
TEST(ProjectFolder, OutsideWorldEditMendsADamagedActiveDraft) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  Json state = *read_project_json_file(root, ".vornakel/project.json");
  const std::string active = state["active_draft_id"].get<std::string>();
  const std::string other = "draft_" + std::string(32, '7');
  // Copied before the damage, so both drafts end up with the same broken document and differ only
  // in being active or not.
  state["drafts"][other] = state["drafts"][active];
  state["drafts"][other]["id"] = other;
  // world.json is left alone and still holds the starter document, which the open then takes for
  // the active draft.
  for (const std::string& id : {active, other}) state["drafts"][id]["document"]["objects"] = 5;
  write_json(root / ".vornakel/project.json", state);

  auto opened = open_project_folder(root);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_TRUE(support::json_equal(opened->state.drafts[active]["document"], domain::build_starter_world_document()));
  ASSERT_EQ(opened->damaged_drafts.size(), 1u);
  EXPECT_EQ(opened->damaged_drafts.begin()->first, other);
  // The expected problem is worked out from the JSON this test wrote, not from the state the open
  // returned.
  EXPECT_EQ(opened->damaged_drafts.begin()->second.problem, parse_world_document(state["drafts"][other]["document"]).error());
}

// These folders have no state yet, so a refusal must come before anything is created in them.
TEST(ProjectFolder, BadPackagesAndFoldersCreateNothing) {
  const Json duplicate = Json::array({{{"id", "a"}}, {{"id", "a"}}});
  // Each case spoils one of the two files and keeps the other good, so the message shows which
  // check refused it.
  const struct {
    std::string name;
    Json world;
    Json manifest;
    CodeMessageError error;
  } cases[] = {
      {"duplicate ids", package_world(), package_manifest(duplicate),
       new_code_message_error("invalid_request", "素材IDが重複しています。")},
      {"manifest version 1.0", package_world(), [] { Json m = package_manifest(); m["format_version"] = 1.0; return m; }(),
       new_code_message_error("invalid_request", "manifest.jsonの形式が不正です。")},
      {"world with assets", [] { Json w = package_world(); w["assets"] = Json::array(); return w; }(), package_manifest(),
       new_code_message_error("invalid_request", "world.jsonの形式が不正です。")},
      {"document of the wrong shape", [] { Json w = package_world(); w["document"] = Json::array(); return w; }(),
       package_manifest(),
       new_code_message_error("invalid_request", "world.jsonの文書を取り込めません（invalid type: sequence, expected struct "
                                                 "WorldDocument）。world.jsonを直してからやり直してください。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    write_json(temp.path() / "world.json", c.world);
    write_json(temp.path() / "manifest.json", c.manifest);
    const auto before = folder_snapshot(temp.path());
    auto opened = open_project_folder(temp.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
    // The snapshot skips the lock file but lists folders, so even a .vornakel folder holding only
    // the lock would be noticed.
    EXPECT_EQ(folder_snapshot(temp.path()), before);
  }

  TempFolder temp;
  const fs::path root = new_project(temp);
  // The link leads to a project that is in order; it is refused because the folder given is itself
  // a link.
  fs::create_symlink(root, temp.path() / "link");
  auto through_link = open_project_folder(temp.path() / "link");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), new_code_message_error("unsafe_path", "通常のフォルダを指定してください。"));
}

// A child holds the lock; the parent's open fails at once instead of waiting.
TEST(ProjectFolder, SecondProcessGetsConflictAtOnce) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  const auto before = folder_snapshot(root);
  // Two pipes set the order without any sleeping: the child reports on the first that it has the
  // lock, and the parent allows it to end through the second.
  int locked[2], done[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The lock object stays in scope while the child blocks in the read below, so the lock is held
    // until the parent has finished its checks. The child then leaves by _exit and does not run on
    // into the parent's test code.
    auto lock = lock_project_folder(root);
    (void)::write(locked[1], lock ? "y" : "n", 1);
    char byte;
    (void)::read(done[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has tried to lock. A byte of 'n' would mean that it failed, and the
  // checks below would prove nothing.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto opened = open_project_folder(root);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), kLockConflict);
  // Asking for the lock directly must give the same error as the open, which shows where the
  // open's answer comes from.
  auto lock = lock_project_folder(root);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), kLockConflict);
  EXPECT_EQ(folder_snapshot(root), before);
  (void)::write(done[1], "x", 1);
  int status = 0;
  // Waiting for the child's end comes first, because its lock is gone only then and the next open
  // must succeed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(open_project_folder(root));
  for (int fd : {locked[0], locked[1], done[0], done[1]}) ::close(fd);
}

// A descriptor inherited across exec could keep the lock taken after its owner released it. This
// starts a program while the lock is held and checks that the lock is free once released.
TEST(ProjectFolder, ExecutedChildDoesNotKeepTheLock) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  auto lock = lock_project_folder(root);
  ASSERT_TRUE(lock);
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  // Long enough for the child to be still running when the lock is taken again; it is killed
  // afterwards instead of being waited out.
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  lock->release();
  auto again = lock_project_folder(root);
  EXPECT_TRUE(again) << again.error().to_string();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(ProjectFolder, StateFileStamp) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  auto stamp = require_project_index_file(root);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->length, fs::file_size(root / ".vornakel/project.json"));
  // Asking twice without a write in between has to give equal stamps, or an unchanged project
  // would look edited.
  EXPECT_EQ(*require_project_index_file(root), *stamp);
  auto opened = open_project_folder(root);
  ASSERT_TRUE(opened);
  // The open commits and so replaces the state file, which the stamp has to reveal.
  EXPECT_NE(*require_project_index_file(root), *stamp);
  fs::rename(root / ".vornakel/project.json", root / ".vornakel/p");
  // Something exists under the right name but is not a regular file, which counts as a malformed
  // project.
  fs::create_directory(root / ".vornakel/project.json");
  EXPECT_EQ(require_project_index_file(root).error(), kBadProject);
  EXPECT_EQ(project_not_registered_error().code, "project_not_registered");
}

namespace crash_recovery {

// The store's temporary files in the root and in ".vornakel".
std::vector<std::string> temporary_files(const fs::path& root) {
  std::vector<std::string> out;
  // Looks at these two folders only and does not descend, so assets is not searched. Names alone
  // decide, which means that a folder with a matching name is listed too.
  for (const fs::path& folder : {root, root / ".vornakel"}) {
    // With the error code, a folder that does not exist yields no entries instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (support::is_temp_file_name(entry.path().filename().string())) out.push_back(entry.path().string());
  }
  return out;
}

// Runs `body` in a child that ends at its `k`-th changing file call; true when the child got
// that far (false: the body finished first).
bool ended_at_call(std::uint64_t k, const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Armed after the fork, so the count starts with the body's first call and the parent's own
    // file work is not affected.
    arm_file_faults(FaultAction::exit, k);
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  // A normal end of the body exits with 0 and gives false, which is how the loops below learn that
  // they have passed the last file call.
  return WIFEXITED(status) && WEXITSTATUS(status) == kFaultExitCode;
}

// A process that ends at any file step of a creation leaves a folder that the next open takes
// (once the first commit was decided) or that the next creation takes over; either way a whole
// project results, with no temporary file left.
TEST(ProjectFolder, CreationEndedAtEveryFileStepIsFinishedOrMadeAgain) {
  TempFolder temp;
  const CodeMessageError unfinished = invalid_request_error(
      "このフォルダのプロジェクト作成は完了していません。同じフォルダにもう一度作成してください。");
  int reopened = 0;
  int recreated = 0;
  std::uint64_t k = 1;
  // Cuts the creation at call 1, 2, 3 and so on, each in a new folder, until a creation runs to
  // its end.
  for (;; ++k) {
    SCOPED_TRACE("process ends at call " + std::to_string(k));
    const fs::path folder = temp.path() / ("p" + std::to_string(k));
    if (!ended_at_call(k, [&] { (void)create_project_folder(folder, "途中"); })) break;
    // Success means that the first commit had been decided before the end and this open completed
    // it.
    auto opened = open_project_folder(folder);
    if (opened) {
      ++reopened;
    } else {
      // If the child ended before .vornakel was made, nothing marks the folder as an unfinished
      // project, so no particular error is required. Otherwise the open must say so and leave no
      // temporary file, even though it refuses.
      if (fs::exists(folder / ".vornakel")) {
        EXPECT_EQ(opened.error(), unfinished);
        EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
      }
      auto created = create_project_folder(folder, "やり直し");
      ASSERT_TRUE(created) << created.error().to_string();
      ++recreated;
      EXPECT_TRUE(open_project_folder(folder));
    }
    const fs::path root = fs::canonical(folder);
    expect_files_agree(root);
    EXPECT_EQ(temporary_files(root), std::vector<std::string>{});
    EXPECT_EQ(temp.names(fs::relative(root / "assets", temp.path())), std::vector<std::string>{});
  }
  // Guards against a test that passes without testing: at least 10 calls must have been cut, and
  // both outcomes must have occurred.
  EXPECT_GT(k, 10u);
  EXPECT_GT(reopened, 0);
  EXPECT_GT(recreated, 0);
}

// Remains of a creation are taken over only when they are nothing but that: a folder holding
// anything else stays refused, and a second creation waits for nobody's lock.
TEST(ProjectFolder, OnlyTheRemainsOfACreationAreTakenOver) {
  TempFolder temp;
  const fs::path folder = temp.path() / "p";
  // Lays out by hand what an ended creation can leave: both folders, the lock file and temporary
  // files with partial content.
  fs::create_directories(folder / ".vornakel");
  fs::create_directories(folder / "assets");
  temp.write("p/.vornakel/lock", "");
  temp.write("p/.vornakel/.tmpAbC123", "{");
  temp.write("p/.tmpXyZ789", "{");
  EXPECT_TRUE(is_unfinished_project_creation(folder));
  {
    // The lock lives only in this block. While it is held, creation must fail at once, yet the
    // question whether these are remains can still be answered.
    const ProjectLock held = lock_project_folder(folder).value();
    EXPECT_EQ(create_project_folder(folder, "n").error(), kLockConflict);
    EXPECT_TRUE(is_unfinished_project_creation(folder));
  }
  // A stray file in each of the three folders, and a name that starts like a temporary file but is
  // too short to be one. Each alone is enough to refuse the takeover.
  for (const char* other : {"p/notes.txt", "p/assets/a.png", "p/.vornakel/web-link.json", "p/.tmp12"}) {
    SCOPED_TRACE(other);
    temp.write(other, "x");
    EXPECT_FALSE(is_unfinished_project_creation(folder));
    EXPECT_EQ(create_project_folder(folder, "n").error().code, "directory_not_empty");
    // Restores the bare remains for the next case. The creation after the loop relies on this too.
    fs::remove(temp.path() / other);
  }
  ASSERT_TRUE(create_project_folder(folder, "n"));
  EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
}

// Commits ended at every file step leave temporary files behind; the next open removes them.
TEST(ProjectFolder, OpenRemovesTemporaryFilesOfEndedCommits) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  int left = 0;
  for (std::uint64_t k = 1;; ++k) {
    ProjectState state = read_project_state_file(root).value();
    // A new name each round changes the world as well as the state, so the commit has more than
    // the state file to write.
    state.world["name"] = "n" + std::to_string(k);
    if (!ended_at_call(k, [&] { (void)commit_project_transaction(root, state); })) break;
    // Adds one for each round that finds temporary files. No open runs between rounds, so
    // leftovers can pile up for the single open after the loop.
    left += !temporary_files(root).empty();
  }
  EXPECT_GT(left, 0);
  fs::create_directories(root / ".vornakel/.tmpDir000");  // a folder of that name is not the store's
  ASSERT_TRUE(open_project_folder(root));
  EXPECT_EQ(temporary_files(root), std::vector<std::string>{(root / ".vornakel/.tmpDir000").string()});
  expect_files_agree(root);
}

// An open whose world file and manifest already hold the state's rendering writes the state
// file alone; a file holding the same value in other bytes is written again as every commit
// writes it. An open ended at any file step leaves the project as it was or as the open left it.
TEST(ProjectFolder, OpenWritesOnlyTheFilesWhoseBytesChange) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  // A file replaced by a new one gets another inode number even when the bytes are equal, so this
  // tells a rewritten file from one left alone.
  const auto inode = [&](const char* name) {
    struct stat st{};
    EXPECT_EQ(::stat((root / name).c_str(), &st), 0) << name;
    return st.st_ino;
  };
  const std::string world = file_text(root / "world.json");
  const std::string manifest = file_text(root / "manifest.json");
  const auto world_file = inode("world.json");
  const auto manifest_file = inode("manifest.json");
  const auto state_file = inode(".vornakel/project.json");
  ASSERT_TRUE(open_project_folder(root));
  EXPECT_EQ(inode("world.json"), world_file);
  EXPECT_EQ(inode("manifest.json"), manifest_file);
  // The state file has to be replaced at every open because the generation in it rises.
  EXPECT_NE(inode(".vornakel/project.json"), state_file);
  expect_files_agree(root);

  for (const char* name : {"world.json", "manifest.json"}) {
    SCOPED_TRACE(name);
    const std::string before = file_text(root / name);
    // Same JSON value, different bytes. The stream overwrites the file in place, so its inode
    // number does not change here.
    std::ofstream(root / name, std::ios::binary) << support::to_compact_json(support::parse_json_text(before).value());
    const auto others = inode(std::string_view(name) == "world.json" ? "manifest.json" : "world.json");
    const std::uint64_t generation = read_project_state_file(root).value().generation;
    auto opened = open_project_folder(root);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(opened->state.generation, generation + 1);
    EXPECT_EQ(file_text(root / name), before);
    // The other file had the right bytes already, yet it is replaced too: once one of the two
    // differs, the open writes all three files.
    EXPECT_NE(inode(std::string_view(name) == "world.json" ? "manifest.json" : "world.json"), others);
    expect_files_agree(root);
  }
  EXPECT_EQ(file_text(root / "world.json"), world);
  EXPECT_EQ(file_text(root / "manifest.json"), manifest);

  // Ended at every step: an open that writes the state file alone, and one that finds the
  // manifest in other bytes and so writes all three (the state file it may have written early
  // for the first kind of commit is dropped).
  for (const bool manifest_in_other_bytes : {false, true}) {
    SCOPED_TRACE(manifest_in_other_bytes ? "manifest in other bytes" : "files as written");
    std::uint64_t k = 1;
    for (;; ++k) {
      // The open at the end of each round puts the manifest back into its usual form, so the
      // second kind has to spoil it again every time.
      SCOPED_TRACE("process ends at call " + std::to_string(k));
      if (manifest_in_other_bytes)
        std::ofstream(root / "manifest.json", std::ios::binary) << support::to_compact_json(support::parse_json_text(manifest).value());
      const std::uint64_t generation = read_project_state_file(root).value().generation;
      if (!ended_at_call(k, [&] { (void)open_project_folder(root); })) break;
      // A journal left in place is a decided commit, which the next load completes.
      const bool decided = fs::exists(root / kJournalFile);
      // With a journal in place the decided state is the one inside it, while project.json may
      // still be the old one.
      const std::uint64_t left = read_project_state_file(root, decided ? kJournalFile : kProjectStateFile).value().generation;
      // A cut open has either not counted or counted once; no other generation may appear.
      EXPECT_TRUE(left == generation || left == generation + 1) << left;
      // In the first kind only the state file is replaced, in one step, so the three files must
      // agree even before any repair. In the second, the manifest may still be in its other form.
      if (!manifest_in_other_bytes) expect_files_agree(root);
      EXPECT_EQ(file_text(root / "world.json"), world);
      auto opened = open_project_folder(root);
      ASSERT_TRUE(opened) << opened.error().to_string();
      // Whatever the cut left is completed first and then committed once more: from 5, a decided
      // cut leaves 6 and this open returns 7, while an undecided one leaves 5 and returns 6.
      EXPECT_EQ(opened->state.generation, left + 1);
      EXPECT_EQ(temporary_files(root), std::vector<std::string>{});
      expect_files_agree(root);
      EXPECT_EQ(file_text(root / "manifest.json"), manifest);
    }
    // Shows that the cuts really happened: at least 8 when all three files are written, at least 3
    // when the state file is written alone.
    EXPECT_GT(k, manifest_in_other_bytes ? 8u : 3u);
  }
}

}  // namespace crash_recovery

}  // namespace
}  // namespace vornakel::local_authoring
