/*
 * Checks how replies of the web service become items, version lists and a sync status, and how a
 * finished push is recorded in the project's link file. No service runs here; replies are built as
 * JSON and given to the parsers. The push tests work on a real project folder and compare three
 * views: the returned status, the link in memory and the link on disk. A reply that does not fit
 * the pending push must leave the file untouched, so that the push still shows as pending.
 */
#include "authoring/sync/sync_status.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;

// The time is a Json value so that cases can pass a fraction, a string or a number that is too
// large.
Json item(const std::string& id, Json created_at = 1) {
  return {{"id", id}, {"name", "n " + id}, {"created_at", std::move(created_at)}};
}
std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

TEST(ParseWebItem, HoldsTheIdRuleAndTheIntegerTime) {
  // The id limit lies between 200 and 201 characters. The ids "." and ".." are refused, but "..a"
  // is fine. Times may be negative but must be integers that fit 64 signed bits:
  // 9223372036854775808 is one more than the largest.
  const struct {
    Json value;
    bool ok;
  } cases[] = {
      {item(std::string(200, 'a')), true},
      {item(std::string(201, 'a')), false},
      {item(""), false},
      {item("."), false},
      {item(".."), false},
      {item("..a"), true},
      {item("a.b"), true},
      {item("a b"), false},
      {item("a/b"), false},
      {item("é"), false},
      {item("a", -5), true},
      {item("a", 1.5), false},
      {item("a", "1"), false},
      {item("a", 9223372036854775808ULL), false},
      {{{"id", "a"}, {"name", "x"}}, false},
      {Json::array({"a", "x", 1}), false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_web_item(c.value);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.value.dump();
    // Whatever is wrong with the value, the caller gets the same error.
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), invalid_response_error());
    }
  }
}

TEST(ParseVersionList, SortsNewestFirstThenByIdDescending) {
  Json list = {{"versions", Json::array({item("a", 5), item("old", 1), item("ab", 5), item("b", 5), item("new", 9)})}};
  // "new" has time 9 and comes first, "old" has time 1 and comes last. The three with time 5 go by
  // id from high to low, and "ab" stands above "a" because it is the longer of two with the same
  // start.
  EXPECT_EQ(ids(*parse_version_list(list)), (std::vector<std::string>{"new", "b", "ab", "a", "old"}));
  EXPECT_TRUE(parse_version_list({{"versions", Json::array()}})->empty());
  EXPECT_FALSE(parse_version_list({{"versions", Json::object()}}));
  // One bad item refuses the whole list; it is not skipped.
  EXPECT_FALSE(parse_version_list({{"versions", Json::array({item("a"), item("")})}}));
  EXPECT_FALSE(parse_version_list(Json::array()));
}

TEST(SelectWebVersion, NeedsTheExportRightAndAVersion) {
  // Both versions have time 1, so the id decides and "b" is the first, which is what a call
  // without an id selects.
  WebWorldState state{*parse_web_item(item("w")), *parse_version_list({{"versions", Json::array({item("a"), item("b")})}}),
                      true};
  EXPECT_EQ(select_web_version(state, std::nullopt)->id, "b");
  EXPECT_EQ(select_web_version(state, "a")->id, "a");
  EXPECT_EQ(select_web_version(state, "c").error().message, "Web版のバージョンが見つかりません。");
  // Version "a" exists, so the refusal comes from the missing right alone.
  state.can_export = false;
  EXPECT_EQ(select_web_version(state, "a").error(),
            AuthoringClientError("permission_denied", "ワールドの書き出し権限がありません。"));
  state.can_export = true;
  state.versions.clear();
  EXPECT_EQ(select_web_version(state, std::nullopt).error().message, "Web版でバージョンを保存してから取り込んでください。");
}

TEST(BuildSyncStatus, WithoutALinkListsOnlyTheLocalVersions) {
  const std::vector<Item> local{*parse_web_item(item("l1"))};
  // Keys without a value are still written, as null or an empty array, so a reader finds the same
  // set of keys with or without a link.
  EXPECT_EQ(support::to_compact_json(build_sync_status(local, std::nullopt, std::nullopt)),
            R"({"local_versions":[{"created_at":1,"id":"l1","name":"n l1"}],"pairs":[],)"
            R"("pending_target_world_id":null,"pending_version_id":null,"versions":[],"world":null})");
}

// Sets up a project with one local version and a push under way, whose target world is empty
// because no web world exists yet.
class PushResult : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::fresh_folder("push-result");
    auto session = local_authoring::create_project_session(folder / "project", "World");
    ASSERT_TRUE(session) << session.error().to_string();
    // The link must carry the id of the project really in the folder, since opening a linked
    // project compares the two.
    project_id = *local_authoring::open_project_world_id(*session);
    auto handle = open_web_link(folder / "project", true);
    ASSERT_TRUE(handle);
    project.handle = std::move(*handle);
    project.folder = folder / "project";
    project.local_versions = {*parse_web_item(item("l1"))};
    project.link = Link{project_id, "https://example.com", "u1", std::nullopt, {}, Pending{"op-1", "l1", std::nullopt, "none"}};
    // Memory and disk start out equal, so a later difference comes from the call under test.
    ASSERT_TRUE(write_web_link(project.handle, *project.link));
  }
  // The world id appears twice in a reply, and passing the two separately lets a test make them
  // disagree.
  Json reply(const std::string& operation, const std::string& world, const std::string& version_world) {
    Json version = item("v1", 7);
    version["world_id"] = version_world;
    return {{"operation_id", operation}, {"result", {{"world", item(world)}, {"version", version}}}};
  }
  fs::path folder;
  std::string project_id;
  LinkedProject project;
};

TEST_F(PushResult, ANewWorldIsRecordedAndThePendingPushCleared) {
  // The operation op-1 matches the pending one, and with no target set the new world w1 is
  // accepted. The link gains that world and the pair l1 to v1, and loses its pending push.
  auto status = parse_push_result(project, reply("op-1", "w1", "w1"), std::nullopt);
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(*support::json_string_member((*status)["world"], "id"), "w1");
  EXPECT_EQ((*status)["versions"].size(), 1u);
  EXPECT_TRUE((*status)["pending_version_id"].is_null());
  EXPECT_EQ(support::to_compact_json((*status)["pairs"]), R"([{"direction":"upload","local_id":"l1","web_id":"v1"}])");
  // Read back from disk, because a change made only in memory would be lost with the process.
  auto stored = *read_web_link(project.handle);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->world_id, "w1");
  EXPECT_FALSE(stored->pending);
  EXPECT_EQ(stored->pairs.size(), 1u);
  EXPECT_TRUE(open_linked_project(project));
}

TEST_F(PushResult, AKnownVersionIsNotListedTwice) {
  project.link->pending->target = "w1";
  WebWorldState state{*parse_web_item(item("w1")), {*parse_web_item(item("v1", 7)), *parse_web_item(item("v0"))}, false};
  auto status = parse_push_result(project, reply("op-1", "w1", "w1"), state);
  ASSERT_TRUE(status);
  // The reply's v1 is already in the state, so the list stays at v1 and v0 and does not grow to
  // three.
  EXPECT_EQ((*status)["versions"].size(), 2u);
}

TEST_F(PushResult, AReplyOfAnotherPushChangesNothing) {
  const std::string before = testing::read_text_file(project.handle.path);
  Json no_world_id = reply("op-1", "w1", "w1");
  no_world_id["result"]["version"].erase("world_id");
  // Refused are another operation, a version of another world, a version without a world id, and
  // two replies without the expected members.
  const Json replies[] = {reply("op-2", "w1", "w1"), reply("op-1", "w1", "w2"), no_world_id, Json::array(),
                          Json::object()};
  for (const auto& r : replies) {
    auto status = parse_push_result(project, r, std::nullopt);
    ASSERT_FALSE(status) << r.dump();
    EXPECT_EQ(status.error(), invalid_response_error());
  }
  // A push aimed at w9 can't be settled by a reply about w1, even with the right operation id.
  project.link->pending->target = "w9";
  EXPECT_FALSE(parse_push_result(project, reply("op-1", "w1", "w1"), std::nullopt));
  EXPECT_EQ(testing::read_text_file(project.handle.path), before);
  EXPECT_EQ(build_sync_status(project.local_versions, *read_web_link(project.handle), std::nullopt)["pending_version_id"],
            "l1");
  // Without a pending push there is nothing to match, so even a well-formed reply is refused.
  project.link->pending.reset();
  EXPECT_FALSE(parse_push_result(project, reply("op-1", "w1", "w1"), std::nullopt));
}

TEST_F(PushResult, AFolderThatNowHoldsAnotherProjectIsRefused) {
  // Only the link in memory changes, which looks the same as a folder whose project was replaced.
  project.link->project_id = "world_other";
  EXPECT_EQ(open_linked_project(project).error().message, "プロジェクトが変更されました。開き直してください。");
  project.folder = folder / "missing";
  EXPECT_FALSE(open_linked_project(project));
  // For io_error the original text "x" gives way to a fixed message, while the conflict below
  // keeps its own text.
  EXPECT_EQ(project_error_to_authoring_error({"io_error", "x"}),
            AuthoringClientError("io_error", "制作フォルダの読み書きに失敗しました。"));
  EXPECT_EQ(project_error_to_authoring_error({"conflict", "y"}), AuthoringClientError("conflict", "y"));
}

}  // namespace
}  // namespace vornakel::authoring
