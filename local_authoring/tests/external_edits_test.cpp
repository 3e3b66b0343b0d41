/*
 * Checks which hand edits to world.json and manifest.json a project takes over on reload, and
 * which it refuses. The tests commit a project in a temporary folder, rewrite or remove one of
 * these files, and reload into the ProjectState they hold. Results are read from that state, from
 * .vornakel/project.json, or from a folder snapshot, which tells a change in memory from a change
 * on disk. Tests that expect success on the first reload mostly go through reload_after, while
 * those that expect a refusal make the call themselves. Any change to the state itself is
 * committed before the file is edited, so that the edit is the only difference the reload meets.
 */
#include <gtest/gtest.h>

#include "local_authoring/documents/external_edits.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "project_fixture.hpp"
#include "support/sha256.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Dereferences the result unchecked, so the file must exist and hold valid JSON.
Json read_json(const fs::path& root, std::string_view name) { return *read_project_json_file(root, name); }

// With compact set the same value is written on one line, which changes the layout and not the
// content. A failed ASSERT_TRUE returns from this helper only, and the calling test runs on with
// the failure recorded.
void write_json(const fs::path& root, std::string_view name, const Json& value, bool compact = false) {
  ASSERT_TRUE(write_project_file_bytes(root, name, compact ? value.dump() : support::to_pretty_json(value)));
}

// What a test looks at after a reload: the folder, the state in memory, and the committed file, so
// that a value taken in memory can be told from one written to disk.
struct Loaded {
  fs::path root;
  ProjectState state;
  std::string committed;  // project.json after the reload
};

// Edits world.json or manifest.json of a committed project, then reloads it.
Loaded reload_after(const TempFolder& temp, const std::function<void(const fs::path&, ProjectState&)>& edit) {
  const fs::path root = new_project(temp);
  ProjectState state = *read_project_state_file(root);
  // The callback gets the same state that the reload then works on, so it can change and commit
  // that state before it edits a file.
  edit(root, state);
  auto reloaded = reload_project_state(root, state);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return a
  // Loaded. The error is read only when the check fails.
  EXPECT_TRUE(reloaded) << reloaded.error().to_string();
  return {root, std::move(state), file_text(root / ".vornakel/project.json")};
}

TEST(ExternalEdits, ReformattedFilesChangeNothing) {
  TempFolder temp;
  std::string before;
  const Loaded loaded = reload_after(temp, [&](const fs::path& root, ProjectState&) {
    before = file_text(root / ".vornakel/project.json");
    write_json(root, "world.json", read_json(root, "world.json"), true);
    write_json(root, "manifest.json", read_json(root, "manifest.json"), true);
  });
  // Equal bytes in project.json show that the reload committed nothing; the comparison below shows
  // that the state in memory did not drift from it either.
  EXPECT_EQ(loaded.committed, before);
  EXPECT_TRUE(project_states_equal(loaded.state, *read_project_state_file(loaded.root)));
}

// world.json holding the bytes the commit wrote is unchanged without being read as JSON; any other
// bytes are read and compared as values, so a change of layout alone still changes nothing.
TEST(ExternalEdits, WorldFileBytesAgainstTheCommittedRendering) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> edit;
    std::string error;  // empty: the reload succeeds
    std::string name;   // the world name after the reload
  };
  // Replaces the first match only, and the text must contain it: with no match, find gives npos
  // and replace throws. For "{" the first match is the opening brace, so "{ " adds a space without
  // changing any value.
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Cutting the last byte gives invalid JSON only because the committed text ends in its closing
  // brace. If it ended in a line feed, the cut text would still parse and count as a change of
  // layout.
  const Case cases[] = {
      {"as committed", [](std::string text) { return text; }, "", "テスト"},
      {"a final line feed", [](std::string text) { return text + "\n"; }, "", "テスト"},
      {"a space inside", [&](std::string text) { return replaced(text, "{", "{ "); }, "", "テスト"},
      {"cut short", [](std::string text) { return text.substr(0, text.size() - 1); }, "invalid_json", "テスト"},
      {"renamed", [&](std::string text) { return replaced(text, "\"テスト\"", "\"別の名前\""); }, "", "別の名前"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path root = new_project(temp);
    ProjectState state = *read_project_state_file(root);
    const std::string committed = file_text(root / "world.json");
    ASSERT_TRUE(write_project_file_bytes(root, "world.json", c.edit(committed)));
    auto reloaded = reload_project_state(root, state);
    if (!c.error.empty()) {
      ASSERT_FALSE(reloaded);
      EXPECT_EQ(reloaded.error().code, c.error);
      // After a refusal the expected name is not compared.
      continue;
    }
    ASSERT_TRUE(reloaded) << reloaded.error().to_string();
    EXPECT_TRUE(support::json_equal(state.world["name"], Json(c.name)));
    // The renamed case is left out because its state holds a name that project.json does not have
    // yet.
    if (c.name == "テスト") { EXPECT_TRUE(project_states_equal(state, *read_project_state_file(root))); }
  }
}

TEST(ExternalEdits, WorldNameAndDocumentEdits) {
  TempFolder temp;
  std::string before;
  std::uint64_t revision = 0;
  // The name is taken in memory only; the next commit writes it.
  Loaded renamed = reload_after(temp, [&](const fs::path& root, ProjectState& state) {
    before = file_text(root / ".vornakel/project.json");
    Json& draft = state.drafts[state.active_draft_id];
    // A revision other than the initial one and a history that is not empty make both outcomes
    // visible: a new name must keep the 4, and a new document must raise it to 5 and empty the
    // history.
    draft["draft_revision"] = 4;
    draft["history"] = Json::array({1});
    ASSERT_TRUE(commit_project_transaction(root, state));
    // Read after the commit, which has just written the revision and history, so the later
    // comparison covers the reload alone.
    before = file_text(root / ".vornakel/project.json");
    revision = 4;
    Json world = read_json(root, "world.json");
    // The spaces at both ends must be gone from the name the state takes.
    world["name"] = " 新しい名前 ";
    write_json(root, "world.json", world);
  });
  EXPECT_EQ(renamed.committed, before);
  EXPECT_TRUE(support::json_equal(renamed.state.world["name"], Json("新しい名前")));
  const Json& draft = renamed.state.drafts[renamed.state.active_draft_id];
  EXPECT_TRUE(support::json_equal(draft["draft_revision"], Json(revision)));
  // Writes the new name to the files, so that the next edit differs from the committed project in
  // the document only.
  ASSERT_TRUE(commit_project_transaction(renamed.root, renamed.state));
  expect_files_agree(renamed.root);

  // A document edit replaces the active draft's document, raises its revision, clears undo.
  Json world = read_json(renamed.root, "world.json");
  world["document"]["objects"]["object.root"]["name"] = "外の編集";
  write_json(renamed.root, "world.json", world);
  ASSERT_TRUE(reload_project_state(renamed.root, renamed.state));
  // Looked up again after the reload, which may have replaced the value the earlier reference
  // points to.
  const Json& edited = renamed.state.drafts[renamed.state.active_draft_id];
  EXPECT_TRUE(support::json_equal(edited["document"], world["document"]));
  EXPECT_TRUE(support::json_equal(edited["draft_revision"], Json(revision + 1)));
  EXPECT_TRUE(support::json_equal(edited["history"], Json::array()));
  // Cleared undo data has two shapes: history is an empty array, redo an empty object.
  EXPECT_TRUE(support::json_equal(edited["redo"], Json::object()));
}

// A document in world.json that the rules refuse blocks the open, and the refusal says which
// file, which draft it was to replace and what to do; the folder stays as it was.
TEST(ExternalEdits, RefusedWorldFileDocumentNamesTheFileAndTheDraft) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  const ProjectState state = *read_project_state_file(root);
  const Json& draft = state.drafts[state.active_draft_id];
  Json world = read_json(root, "world.json");
  Json& objects = world["document"]["objects"];
  std::string child;
  // Takes the id of an object other than the root, whichever comes last; the assertion below stops
  // the test if the root is the only one.
  for (const auto& [id, object] : objects.items())
    if (id != world["document"]["root_object_id"]) child = id;
  ASSERT_FALSE(child.empty());
  // An object that is its own parent is the shortest possible cycle.
  objects[child]["parent_id"] = child;
  write_json(root, "world.json", world);
  // Taken after the bad edit, so the refused open must leave the edited world.json in place too,
  // and not restore the committed one.
  const auto before = folder_snapshot(root);
  auto opened = open_project_session(root);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            new_code_message_error("invalid_document", "world.jsonの文書を下書き「" + draft["name"].get<std::string>() +
                                                           "」（" + state.active_draft_id +
                                                           "）に取り込めません（階層が循環しています）。"
                                                           "world.jsonを直してからやり直してください。"));
  EXPECT_EQ(folder_snapshot(root), before);
}

TEST(ExternalEdits, ProjectWithoutDraftsOrVersionsTakesTheNameOnly) {
  TempFolder temp;
  const Loaded loaded = reload_after(temp, [](const fs::path& root, ProjectState& state) {
    // Both are cleared together, so that the active id does not name a draft that is gone.
    state.drafts = Json::object();
    state.active_draft_id.clear();
    ASSERT_TRUE(commit_project_transaction(root, state));
    Json world = read_json(root, "world.json");
    world["document"]["objects"]["object.root"]["name"] = "無視される";
    world["name"] = "名前だけ";
    write_json(root, "world.json", world);
  });
  // The edited document has no draft to replace, and the reload does not create one for it.
  EXPECT_TRUE(loaded.state.drafts.empty());
  EXPECT_TRUE(support::json_equal(loaded.state.world["name"], Json("名前だけ")));
}

// A missing world.json is no refusal: the reload succeeds and keeps the committed name and
// document.
TEST(ExternalEdits, DeletedWorldFileChangesNothing) {
  TempFolder temp;
  std::string before;
  const Loaded loaded = reload_after(temp, [&](const fs::path& root, ProjectState&) {
    before = file_text(root / ".vornakel/project.json");
    fs::remove(root / "world.json");
  });
  EXPECT_EQ(loaded.committed, before);
  EXPECT_TRUE(project_states_equal(loaded.state, *read_project_state_file(loaded.root)));
}

// Assets "a" (an included buffer file) and "b" (missing), both used by the document.
void add_assets(const fs::path& root, ProjectState& state) {
  ASSERT_TRUE(write_project_file_bytes(root, "assets/a.bin", "abc"));
  // The size and the hash must describe the bytes "abc" written above: 3 bytes and their SHA-256.
  state.assets["a"] = {{"id", "a"}, {"kind", "gltf_dependency"}, {"status", "ready"}, {"owner", "local-author"},
                       {"path", "assets/a.bin"}, {"size", 3}, {"content_hash", support::sha256_hex("abc")},
                       {"created_at", 1}, {"hidden", false}, {"shared", true}, {"upload_size", 3}};
  state.assets["b"] = {{"id", "b"}, {"kind", "image"}, {"status", "missing"}, {"owner", "local-author"}};
  state.drafts[state.active_draft_id]["document"]["asset_refs"] = {{"a", nullptr}, {"b", nullptr}};
  ASSERT_TRUE(commit_project_transaction(root, state));
}

TEST(ExternalEdits, ManifestEntryChanges) {
  TempFolder temp;
  Loaded excluded = reload_after(temp, [](const fs::path& root, ProjectState& state) {
    add_assets(root, state);
    Json manifest = read_json(root, "manifest.json");
    // Guards the fixed positions used next: entry 0 is "a" and entry 1 is "b".
    ASSERT_EQ(manifest["assets"].size(), 2u);
    manifest["assets"][0]["included"] = false;  // "a" now missing; its file stays
    manifest["assets"].erase(1);                // "b" no longer listed; the asset stays
    write_json(root, "manifest.json", manifest);
  });
  const Json& a = excluded.state.assets["a"];
  EXPECT_TRUE(support::json_equal(a["status"], Json("missing")));
  // Fields that a ready asset carries are dropped once it counts as missing.
  for (const char* gone : {"created_at", "hidden", "shared", "upload_size"}) EXPECT_FALSE(a.contains(gone)) << gone;
  EXPECT_TRUE(excluded.state.assets.contains("b"));
  EXPECT_TRUE(fs::exists(excluded.root / "assets/a.bin"));

  // Included again with new content: the file is checked, measured and hashed anew.
  ASSERT_TRUE(commit_project_transaction(excluded.root, excluded.state));
  ASSERT_TRUE(write_project_file_bytes(excluded.root, "assets/a.bin", "abcdef"));
  Json manifest = read_json(excluded.root, "manifest.json");
  Json entry;
  for (Json& e : manifest["assets"])
    if (e["id"] == "a") {
      e["included"] = true;
      e["path"] = "assets/a.bin";
      e["metadata"] = {{"source", "手作り"}};
      entry = e;
    }
  write_json(excluded.root, "manifest.json", manifest);
  // The reload works on a copy, so excluded.state and the reference into it stay as they were.
  ProjectState state = excluded.state;
  ASSERT_TRUE(reload_project_state(excluded.root, state));
  const Json& included = state.assets["a"];
  EXPECT_TRUE(support::json_equal(included["status"], Json("ready")));
  // The record said 3 bytes for "abc"; the 6 comes from measuring "abcdef", since the edit gave no
  // size.
  EXPECT_TRUE(support::json_equal(included["size"], Json(std::uint64_t{6})));
  EXPECT_TRUE(support::json_equal(included["content_hash"], Json(support::sha256_hex("abcdef"))));
  EXPECT_TRUE(support::json_equal(included["metadata"]["source"], Json("手作り")));
  // The edit set only source in the metadata, so role is filled in by the reload.
  EXPECT_TRUE(support::json_equal(included["metadata"]["role"], Json("buffer")));
}

TEST(ExternalEdits, ManifestRefusals) {
  const std::string long_id(201, 'a');
  // Each edit breaks one rule in a manifest that is otherwise as committed, and the exact message
  // shows which rule refused it. The repeated entry is an identical copy, so even a duplicate that
  // changes nothing is refused.
  const struct {
    std::string name;
    std::function<void(Json&)> edit;
    std::string message;
  } cases[] = {
      {"header", [](Json& m) { m["format"] = "other"; }, "manifest.jsonの形式が不正です。"},
      {"assets not an array", [](Json& m) { m["assets"] = Json::object(); }, "素材一覧は2,000件以下の配列で指定してください。"},
      {"empty id", [](Json& m) { m["assets"].push_back({{"id", ""}}); }, "素材IDが不正です。"},
      {"long id", [&](Json& m) { m["assets"].push_back({{"id", long_id}}); }, "素材IDが不正です。"},
      {"repeated unchanged entry", [](Json& m) { m["assets"].push_back(m["assets"][0]); }, "素材IDが重複しています。"},
      {"included not a boolean", [](Json& m) { m["assets"][0]["included"] = "yes"; }, "素材の同梱状態を指定してください。"},
      {"included file outside assets/", [](Json& m) { m["assets"][1]["included"] = true; m["assets"][1]["path"] = "x/b.png"; },
       "素材はassets直下の通常ファイルにしてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path root = new_project(temp);
    ProjectState state = *read_project_state_file(root);
    add_assets(root, state);
    Json manifest = read_json(root, "manifest.json");
    c.edit(manifest);
    write_json(root, "manifest.json", manifest);
    // Taken after the edit, so a refusal must leave both the bad manifest and the committed files
    // untouched.
    const auto before = folder_snapshot(root);
    auto reloaded = reload_project_state(root, state);
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error().message, c.message);
    EXPECT_EQ(folder_snapshot(root), before);
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
