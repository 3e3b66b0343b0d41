/*
 * Exercises what is shown of a project from outside, how a registered project is found and opened,
 * and several small helpers around listings and assets. The summary tests write a real project
 * into a temp folder and compare the summary read without the lock to the one built from an open
 * session. The registration tests open a project by world id and path, and check that a refusal
 * leaves the folder alone. The listing and file name tests work on values in memory, while the
 * last test looks at which files remain on disk.
 */
#include <gtest/gtest.h>

#include "local_authoring/assets/asset_file_name.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/project/registered_projects.hpp"
#include "local_authoring/project/removed_asset_files.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "project_fixture.hpp"
#include "support/sha256.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The ids are returned in the summary's own order, which lets callers check the sorting. The
// summary must hold `drafts`, since indexing a const Json by a missing key is not allowed.
std::vector<std::string> draft_ids(const Json& summary) {
  std::vector<std::string> out;
  for (const Json& d : summary["drafts"]) out.push_back(d["id"]);
  return out;
}

// Drafts "b" (active), "a" and "c", one version, committed.
ProjectState three_drafts(const fs::path& root) {
  ProjectState state = *read_project_state_file(root);
  // The document has to be copied out before the next step, which drops the starter draft it lives
  // in.
  const Json document = state.drafts[state.active_draft_id]["document"];
  state.drafts = Json::object();
  for (const char* id : {"a", "b", "c"})
    state.drafts[id] = {{"id", id}, {"name", std::string("draft ") + id}, {"draft_revision", 1}, {"document", document}};
  // The starter's draft id went with the old drafts, so the active id must be pointed at one of
  // the new ones.
  state.active_draft_id = "b";
  state.versions["v"] = {{"id", "v"}, {"name", "版"}, {"created_at", 3}, {"document", document}};
  // Nothing is written here; the caller commits the returned state.
  return state;
}

TEST(ProjectSummary, UnlockedAndOpenSummariesAgree) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState state = three_drafts(root);
  ASSERT_TRUE(commit_project_transaction(root, state));

  // Read while another holder has the lock.
  auto lock = lock_project_folder(root);
  ASSERT_TRUE(lock);
  // The project is reached through the temp folder's path, while the summary has to name it
  // exactly as `root` does.
  auto unlocked = read_project_summary_unlocked(temp.path() / "project");
  ASSERT_TRUE(unlocked) << unlocked.error().to_string();
  // The active draft comes first, then the others in id order.
  EXPECT_EQ(draft_ids(*unlocked), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(support::json_equal((*unlocked)["path"], Json(root.string())));
  EXPECT_TRUE(support::json_equal((*unlocked)["local"], Json(true)));
  // A version is listed by three members; its document is left out.
  EXPECT_TRUE(support::json_equal((*unlocked)["versions"],
                                  Json::array({{{"created_at", 3}, {"id", "v"}, {"name", "版"}}})));

  // The session is put together by hand from the same root and state, so a difference between the
  // summaries can come only from how they are built.
  ProjectSession session;
  session.root = root;
  session.state = state;
  EXPECT_TRUE(support::json_equal(open_project_world_summary(session), *unlocked));
  EXPECT_EQ(*open_project_world_id(session), state.world["id"].get<std::string>());

  // An interrupted commit's journal is the newer state.
  ProjectState newer = state;
  // No draft has the id "zz", so no draft is moved to the front. The order a, b, c therefore shows
  // that the journal was read, because the project file still has "b" active and would give b, a,
  // c.
  newer.active_draft_id = "zz";
  auto staged = stage_project_state_file(root, kProjectStateFile, newer);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(write_transaction_journal(*staged, root, kJournalFile));
  EXPECT_EQ(draft_ids(*read_project_summary_unlocked(root)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ProjectSummary, Refusals) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  const auto required = new_code_message_error("project_required", "制作ツールでプロジェクトを開いてから再試行してください。");
  // A folder that holds a world.json but no project state does not count as a project.
  fs::create_directory(temp.path() / "package");
  temp.write("package/world.json", "{}");
  EXPECT_EQ(read_project_summary_unlocked(temp.path() / "package").error(), required);

  // An existing state is edited in one member, so the format version is the one possible reason
  // for the refusal.
  Json text = *read_project_json_file(root, kProjectStateFile);
  text["format_version"] = 2;
  ASSERT_TRUE(write_project_file_bytes(root, kProjectStateFile, support::to_pretty_json(text)));
  EXPECT_EQ(read_project_summary_unlocked(root).error(),
            new_code_message_error("invalid_request", "ローカルプロジェクトの形式が不正です。"));
  // Counting columns from 1, the repeated key fills 23 to 38, and 39 is the colon after it. Unlike
  // a parsed tree, the file is refused for a key given twice.
  ASSERT_TRUE(write_project_file_bytes(root, kProjectStateFile, "{\"format_version\": 1, \"format_version\": 1}"));
  EXPECT_EQ(read_project_summary_unlocked(root).error(),
            new_code_message_error("invalid_json", "duplicate field `format_version` at line 1 column 39"));

  ProjectSession session;
  // A world id that is a number is answered as not found.
  session.state.world = {{"id", 5}};
  EXPECT_EQ(open_project_world_id(session).error().code, "not_found");
}

TEST(RegisteredProjects, KeysAndOpening) {
  // The key hashes the world id, a zero byte and the path. The length 4 is given because a string
  // built from the literal alone would end at the zero byte.
  EXPECT_EQ(registered_project_key("w", "/p"), support::sha256_hex(std::string("w\0/p", 4)));
  EXPECT_NE(registered_project_key("w", "/p"), registered_project_key("w", "/q"));

  TempFolder temp;
  const fs::path root = new_project(temp);
  const std::string id = read_project_state_file(root)->world["id"];
  // The trailing slash is dropped: the opened root equals the path without it.
  auto opened = open_registered_project(id, root.string() + "/");
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->root, root);

  // Taken before the refused call, so that any file written by it would show up.
  const auto before = folder_snapshot(root);
  auto other_world = open_registered_project("world_other", root.string());
  ASSERT_FALSE(other_world);
  EXPECT_EQ(other_world.error(), project_not_registered_error());
  EXPECT_EQ(folder_snapshot(root), before);  // refused before it was opened
  // The path must be absolute, even when the world id is right.
  EXPECT_EQ(open_registered_project(id, "relative").error().code, "unsafe_path");
  // Repeated slashes, "." parts, a trailing slash and backslashes make no difference, but letter
  // case does.
  EXPECT_TRUE(same_registered_path("/a//b/./c/", "\\a\\b\\c"));
  EXPECT_FALSE(same_registered_path("/a/b", "/a/B"));
}

TEST(RegisteredProjects, PulledVersionIds) {
  // The id is hashed exactly as given, so " abc" makes another record id than "abc", while the
  // name is trimmed. An id of nothing but spaces is refused all the same.
  auto plain = version_record_for_web_version("abc", " 版 ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first, "version_" + support::sha256_hex("abc"));
  EXPECT_EQ(plain->second, "版");
  EXPECT_NE(version_record_for_web_version(" abc", "n")->first, plain->first);
  EXPECT_EQ(version_record_for_web_version("  ", "n").error().message, "Web版のバージョンIDがありません。");
  EXPECT_EQ(version_record_for_web_version("abc", "").error().message, "nameは1〜120文字で指定してください。");
}

TEST(Listing, SmallSteps) {
  EXPECT_EQ(percent_encode_url_component("Az09-._~"), "Az09-._~");
  // Escaping works on UTF-8 bytes: the one Japanese character becomes three escapes, and the slash
  // is escaped as well.
  EXPECT_EQ(percent_encode_url_component("a b/あ"), "a%20b%2F%E3%81%82");
  EXPECT_EQ(percent_encode_url_component(""), "");
  // Ids are passed through unchecked, so the number 1 stays a number.
  EXPECT_TRUE(support::json_equal(asset_item_refs_from_ids(Json::array({"x", 1})),
                                  Json::array({{{"id", "x"}, {"kind", "asset"}}, {{"id", 1}, {"kind", "asset"}}})));
  // Revisions are looked up under "object:" plus the id. A missing entry and a negative one both
  // give 0, and the result is sorted by id although the request runs c, b, a.
  const Json draft = {{"entity_revisions", {{"object:b", 4}, {"object:c", -1}}}};
  EXPECT_TRUE(support::json_equal(
      object_revision_preconditions({"c", "b", "a"}, draft),
      Json::array({{{"entity_type", "object"}, {"entity_id", "a"}, {"revision", 0}},
                   {{"entity_type", "object"}, {"entity_id", "b"}, {"revision", 4}},
                   {{"entity_type", "object"}, {"entity_id", "c"}, {"revision", 0}}})));
  const Json records = {{"k2", {{"at", 5}}}, {"k1", {{"at", 5}}}, {"k3", {{"at", "x"}}}};
  EXPECT_EQ(earliest_entry_by_at(records, "start", 9), "k3");  // "x" counts as 0
  // Both entries are earlier than 9 and tie at 5, so the first in key order is kept.
  EXPECT_EQ(earliest_entry_by_at(Json{{"k2", {{"at", 5}}}, {"k1", {{"at", 5}}}}, "start", 9), "k1");
  // An entry has to be strictly earlier than the starting value; 5 against 5 keeps "start".
  EXPECT_EQ(earliest_entry_by_at(Json{{"k1", {{"at", 5}}}}, "start", 5), "start");
  const Json views = prefab_view_list(Json{{"p2", {{"id", "p2"}}}, {"p1", {{"id", "p1"}}}});
  EXPECT_TRUE(support::json_equal(views[0], Json{{"id", "p1"}, {"can_use", true}, {"can_copy", true}}));
}

TEST(AssetFileName, SafeBytesAndGlbError) {
  // The answer concerns characters alone, so "..", "." and the empty name yield none.
  for (std::string_view safe : {"model_01.glb", "a-b.c", "README", "..", ".", ""})
    EXPECT_FALSE(first_unsafe_file_name_char(safe)) << safe;
  // Any byte outside ASCII counts, which is why the accented and Japanese names are caught along
  // with space, slash, backslash and colon.
  for (std::string_view unsafe : {"a b.jpg", "a/b.jpg", "a\\b", "画像.png", "caf\xC3\xA9.png", "a:b"})
    EXPECT_TRUE(first_unsafe_file_name_char(unsafe)) << unsafe;
  // The detail handed in does not reach the message.
  EXPECT_EQ(invalid_glb_error("offset 12 out of range"), new_code_message_error("invalid_request", "GLBが不正です。"));
}

TEST(RemovedAssetFiles, OnlyFilesNoRemainingRecordNames) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  for (const char* name : {"gone.png", "shared.png", "kept.png", "moved.glb", "moved-1.glb"})
    temp.write(fs::path("project/assets") / name, "x");
  const auto record = [](std::string_view path) { return Json{{"path", path}}; };
  // "gone" loses its record, "shared.png" passes from one record to another, and "moved" keeps its
  // id but changes its file. "outside" also loses its record, yet its path lies outside the assets
  // folder, so world.json must stay.
  const Json before = {{"gone", record("assets/gone.png")}, {"old_copy", record("assets/shared.png")},
                       {"kept", record("assets/kept.png")}, {"outside", record("world.json")},
                       {"moved", record("assets/moved.glb")}};
  // The backslash in the kept path must be matched with the slash form, or kept.png would be taken
  // for a file nobody names.
  const Json committed = {{"new_copy", record("assets/shared.png")}, {"kept", record("assets\\kept.png")},
                          {"moved", record("assets/moved-1.glb")}};
  remove_asset_files_no_longer_named(root, before, committed);
  EXPECT_EQ(temp.names("project/assets"), (std::vector<std::string>{"kept.png", "moved-1.glb", "shared.png"}));
  EXPECT_TRUE(fs::exists(root / "world.json"));
}

}  // namespace
}  // namespace vornakel::local_authoring
