/*
 * Drives the project state through its two directions, JSON to ProjectState and ProjectState to
 * text. Texts are parsed to a tree first, and read_project_state_json turns the tree into a state
 * or into an `invalid_json` error. The writer is then held to a fixed member order and to a text
 * that reads back as an equal state. Folder ancestors are tested apart from both, on a bare set.
 */
#include <gtest/gtest.h>

#include "local_authoring/core/project_state.hpp"
#include "support/json_text.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

// The outer braces are left off so that with() can append members before closing the object.
constexpr std::string_view kMinimal =
    R"("format_version": 1, "generation": 3, "world": {"id": "world_1"}, "active_draft_id": "", "drafts": {})";

// `extra` has to begin with a comma unless it is empty. It lands after the minimal members, so a
// key repeated there is the later of the two.
std::string with(std::string_view extra) { return "{" + std::string(kMinimal) + std::string(extra) + "}"; }

struct ReadCase {
  std::string text;
  std::string error;  // empty: reads
};

TEST(ProjectState, ReadingRefusesWithTheReadersMessages) {
  // The numbers sit at the edges of their types: 4294967296 is one more than a u32 holds, and
  // 18446744073709551615 is the largest u64 and still reads. The array form reads with five
  // elements, is refused with four, and 14 is one above the 13 members.
  const ReadCase cases[] = {
      {with(R"(, "notes": [1, 2])"), ""},
      {with(R"(, "mirror_versions": null)"), "invalid type: null, expected a boolean"},
      {with(R"(, "assets": null)"), "invalid type: null, expected a map"},
      {with(R"(, "folders": null)"), "invalid type: null, expected a sequence"},
      {with(R"(, "folders": ["a", 1])"), "invalid type: integer `1`, expected a string"},
      {R"({"format_version": 1.0, "generation": 0, "world": 1, "active_draft_id": "", "drafts": {}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"format_version": 4294967296, "generation": 0, "world": 1, "active_draft_id": "", "drafts": {}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"format_version": 1, "generation": -1, "world": 1, "active_draft_id": "", "drafts": {}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"format_version": 1, "generation": 18446744073709551615, "world": 1, "active_draft_id": "", "drafts": {}})", ""},
      {R"({"format_version": 1, "generation": 0, "world": 1, "active_draft_id": null, "drafts": {}})",
       "invalid type: null, expected a string"},
      // Conversions run in key order, all before the missing-field check.
      {R"({"format_version": 1, "generation": 0, "world": 1, "active_draft_id": "", "drafts": 5, "assets": 6})",
       "invalid type: integer `6`, expected a map"},
      {R"({"format_version": 1, "generation": 0, "world": 1, "active_draft_id": "", "drafts": {"d": {"x": 1}}, "assets": 6})",
       "invalid type: integer `6`, expected a map"},
      {R"({"format_version": 1, "generation": 0, "active_draft_id": "", "drafts": {"d": 1}})", "missing field `world`"},
      {with(R"(, "world": {"id": "w", "n": [1, 2.5]}, "versions": {"v": {"document": {"a": null}}}, "jobs": {"j": 1})"), ""},
      {R"({"format_version": 1, "generation": 0, "active_draft_id": ""})", "missing field `world`"},
      {"null", "invalid type: null, expected struct ProjectState"},
      {R"([1, 0, {}, "", {}])", ""},
      {R"([1, 0, {}, ""])", "invalid length 4, expected struct ProjectState with 13 elements"},
      // The array form's length is judged before its elements.
      {R"(["x", 0])", "invalid length 2, expected struct ProjectState with 13 elements"},
      {R"([1, 0, {}, "", {}, {}, false, {}, {}, {}, [], {}, {}, 1])", "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = support::parse_json_text(c.text);
    // The text itself must parse, so that a refusal below comes from the state reader and not from
    // the parser.
    ASSERT_TRUE(value);
    auto state = read_project_state_json(*value);
    // Reading a tree it may take the tables from gives the same state or the same refusal.
    Json taken = *value;
    // This tree is a copy, so whatever the reader takes out of it leaves `value` whole.
    auto moved = read_project_state_json(std::move(taken));
    if (c.error.empty()) {
      ASSERT_TRUE(state) << state.error().to_string();
      ASSERT_TRUE(moved) << moved.error().to_string();
      EXPECT_TRUE(project_states_equal(*state, *moved));
      EXPECT_EQ(project_state_text(*state), project_state_text(*moved));
    } else {
      ASSERT_FALSE(state);
      // Code and message are both compared; read from a tree, the message carries no line or
      // column.
      EXPECT_EQ(state.error(), new_code_message_error("invalid_json", c.error));
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error(), state.error());
    }
  }
}

// The appended `generation` repeats a key of kMinimal, which parse_json_text accepts: 3 comes
// first, 9 second. The repeated folder "b" collapses in the set.
TEST(ProjectState, DefaultsAndSetsComeBackFromTheFile) {
  auto value = support::parse_json_text(with(R"(, "folders": ["b", "a", "b"], "generation": 9)"));
  ASSERT_TRUE(value);
  auto state = read_project_state_json(*value);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->generation, 9u);  // the later of two equal keys
  EXPECT_EQ(state->folders, (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(state->mirror_versions);
  // is_object() is asked as well because a null value also counts as empty().
  EXPECT_TRUE(state->versions.is_object() && state->versions.empty());
  EXPECT_TRUE(state->save_operations.is_object() && state->save_operations.empty());
}

TEST(ProjectState, WritesAllMembersInDeclarationOrderAndReadsBack) {
  ProjectState state;
  state.generation = 2;
  state.world = {{"id", "world_1"}, {"name", "é\tファイル"}};
  state.active_draft_id = "draft_b";
  // The drafts are listed with "draft_b" first, and 2.0 is a whole number held as floating point;
  // both must survive the round trip.
  state.drafts = {{"draft_b", {{"id", "draft_b"}}}, {"draft_a", {{"id", "draft_a"}, {"x", 2.0}}}};
  state.folders = {"z", "a/b"};
  const std::string text = project_state_text(state);
  // The 60 characters end three spaces into the indentation of the first member of `world`. They
  // also show that format_version is written as 1 though the test does not set it.
  EXPECT_EQ(text.substr(0, 60), "{\n  \"format_version\": 1,\n  \"generation\": 2,\n  \"world\": {\n   ");
  std::size_t last = 0;
  for (std::string_view key : {"format_version", "generation", "world", "active_draft_id", "drafts", "versions",
                               "mirror_versions", "assets", "prefabs", "avatar_sets", "folders", "jobs",
                               "save_operations"}) {
    // The newline and exactly two spaces tie the match to the top level; keys inside `world` or
    // `drafts` are indented further.
    const std::size_t at = text.find("\n  \"" + std::string(key) + "\": ");
    ASSERT_NE(at, std::string::npos) << key;
    // The first key is found at offset 1, just after the opening brace, so starting `last` at 0
    // holds for it too.
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_NE(text.find("\"versions\": {},"), std::string::npos);
  // The set puts "a/b" before "z", whatever order they were inserted in.
  EXPECT_NE(text.find("\"folders\": [\n    \"a/b\",\n    \"z\"\n  ]"), std::string::npos);
  // The text ends at the brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  auto read = read_project_state_json(*support::parse_json_text(text));
  ASSERT_TRUE(read);
  EXPECT_TRUE(project_states_equal(*read, state));
}

TEST(ProjectState, FolderAncestors) {
  // Each prefix that ends before a slash is inserted along with the path itself, and empty
  // prefixes are skipped. Slashes are not tidied: "a//b" is cut before its second slash to "a/"
  // and before its first to "a", while "/a" yields nothing but itself.
  const std::pair<std::string_view, std::set<std::string>> cases[] = {
      {"a/b/c", {"a", "a/b", "a/b/c"}}, {"/a", {"/a"}}, {"a//b", {"a//b", "a/", "a"}}, {"", {}}};
  for (const auto& [path, expected] : cases) {
    std::set<std::string> folders;
    insert_folder_with_ancestors(folders, path);
    EXPECT_EQ(folders, expected) << path;
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
