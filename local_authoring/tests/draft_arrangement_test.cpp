// Arranging objects from a renderer's operations on a temporary project: the operations are
// checked against the request and the draft, applied as one batch and committed with the
// replay record; a resend replays, a changed resend is refused, and the mode rules of the
// tool's arguments.
#include <gtest/gtest.h>

#include "local_authoring/editing/draft_arrangement.hpp"
#include "local_authoring/mcp/scene_tools.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::folder_snapshot;
using testing_support::TempFolder;

// The text has to be complete JSON because the result is unwrapped at once; ModeRules therefore
// wraps its joined fragments in braces before calling this.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Builds a well-formed operation in which only the target and the height vary. The rotation is the
// identity quaternion with w last and the scale is one, so a refusal in these tests comes from the
// target, the count or a member changed afterwards.
Json set_transform(std::string_view id, double y) {
  return Json{{"type", "object.set_transform"},
              {"target_object_id", id},
              {"transform", Json{{"position", Json::array({0.0, y, 0.0})},
                                 {"rotation", Json::array({0.0, 0.0, 0.0, 1.0})},
                                 {"scale", Json::array({1.0, 1.0, 1.0})}}}};
}

// Each test gets a new project and a request in ground mode for the floor and the spawn object.
// Operations on any other object, such as the light or the root, fall outside that request.
class DraftArrangement : public ::testing::Test {
 protected:
  // The session and draft_id_ must be set before revision() is called, since it looks the draft up
  // in the session by that id.
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    draft_id_ = session_.state.active_draft_id;
    request_.draft_id = draft_id_;
    request_.draft_revision = revision();
    request_.operation_id = "arrange-1";
    request_.mode = "ground";
    request_.object_ids = {"object.floor", "object.spawn"};
  }
  // Reads the live state on each call, so it follows a commit, while request_.draft_revision keeps
  // the value taken in SetUp until a test changes it.
  std::uint64_t revision() const { return support::json_u64(session_.state.drafts[draft_id_]["draft_revision"]).value(); }
  // Runs the checks directly, without the replay lookup or the commit, and flattens the outcome to
  // "ok" or "code: message" so that a table can compare it as one string.
  std::string refusal(const std::vector<Json>& operations) {
    auto result = apply_arrangement(request_, session_.state.drafts[draft_id_], operations);
    return result ? "ok" : result.error().code + ": " + result.error().message;
  }

  TempFolder temp_;
  ProjectSession session_;
  std::string draft_id_;
  ArrangeRequest request_;
};

TEST_F(DraftArrangement, RefusedOperations) {
  constexpr std::string_view only = "invalid_request: 要求した物体の位置・回転・大きさだけを更新できます。";
  Json extra = set_transform("object.floor", 1);
  extra["note"] = "x";
  Json renamed = set_transform("object.floor", 1);
  renamed["type"] = "object.rename";
  struct Case {
    std::vector<Json> operations;
    std::string_view expected;
  };
  // In the first row each operation would be acceptable alone; the batch is refused because the
  // floor is targeted twice. An operation without a target id, or one that is no object at all,
  // gets its own message.
  const Case cases[] = {
      {{set_transform("object.floor", 1), set_transform("object.floor", 2)}, only},
      {{set_transform("object.light", 1)}, only},
      {{set_transform("object.root", 1)}, only},
      {{extra}, only},
      {{renamed}, only},
      {{Json::object()}, "invalid_request: 配置結果の対象がありません。"},
      {{Json::array()}, "invalid_request: 配置結果の対象がありません。"},
      {{set_transform("object.floor", 1), set_transform("object.spawn", 0)}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.operations), c.expected) << Json(c.operations).dump();

  // 129 operations are refused before any is looked at; 128 reach the per-operation checks.
  EXPECT_EQ(refusal(std::vector<Json>(129, Json::object())), "invalid_request: 配置結果が上限を超えています。");
  EXPECT_EQ(refusal(std::vector<Json>(128, Json::object())), "invalid_request: 配置結果の対象がありません。");
  // The request is now one revision ahead of the draft. Even an empty batch is refused, so the
  // revision check does not depend on there being operations.
  request_.draft_revision += 1;
  EXPECT_EQ(refusal({}), "conflict: 描画中に下書きが更新されました。読み直してから配置してください。");
}

TEST_F(DraftArrangement, AppliesCommitsAndReplays) {
  const std::uint64_t before = revision();
  // The request names two objects but only the spawn object gets an operation, so
  // changed_object_ids must list what was moved, not what was requested.
  const Json result = arrange_objects_in_draft(session_, request_, {set_transform("object.spawn", 0.5)}).value();
  EXPECT_EQ(result["changed_object_ids"], parse(R"(["object.spawn"])"));
  EXPECT_EQ(result["source_draft_revision"], before);
  EXPECT_GT(support::json_u64(result["draft_revision"]).value(), before);
  EXPECT_FALSE(result["ack"].is_null());
  EXPECT_EQ(result["replayed"], false);

  // What is on disk is what the result says; a resend answers it again without a commit.
  ProjectSession reopened = open_project_session(session_.root).value();
  const Json& draft = reopened.state.drafts[draft_id_];
  EXPECT_EQ(draft["document"]["objects"]["object.spawn"]["transform"]["position"], parse("[0.0,0.5,0.0]"));
  EXPECT_EQ(reopened.state.active_draft_id, draft_id_);
  const auto files = folder_snapshot(session_.root);
  auto replay = check_arrange_replay_locked(session_, request_).value();
  ASSERT_TRUE(replay);
  // A replay differs from the first answer in the replayed flag alone; its revisions and ack stay
  // those of the original commit.
  Json expected = result;
  expected["replayed"] = true;
  EXPECT_TRUE(support::json_equal(*replay, expected));
  // The resend carries no operations and a draft revision that the commit has already passed, yet
  // it gets the first answer. The replay lookup must therefore come before the revision check and
  // must not compare operations.
  EXPECT_TRUE(support::json_equal(arrange_objects_in_draft(session_, request_, {}).value(), expected));
  EXPECT_EQ(folder_snapshot(session_.root), files);

  // The operation id stays "arrange-1" while the object list grows from two to three, which makes
  // this a changed request rather than a resend.
  request_.object_ids.push_back("object.light");
  auto mismatch = arrange_objects_in_draft(session_, request_, {});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, "operation_mismatch");
  EXPECT_EQ(mismatch.error().message, "同じ配置操作IDの内容を変更できません。");
  EXPECT_EQ(folder_snapshot(session_.root), files);
}

// With nothing to apply, the revision stays put and there is no ack, but the operation id must
// still be recorded so that a retry finds its answer.
TEST_F(DraftArrangement, NoOperationsStillRecordsTheReplay) {
  const std::uint64_t before = revision();
  const Json result = arrange_objects_in_draft(session_, request_, {}).value();
  EXPECT_EQ(result["changed_object_ids"], Json::array());
  EXPECT_TRUE(result["ack"].is_null());
  EXPECT_EQ(result["draft_revision"], before);
  // The first value() unwraps the lookup's success; has_value() then tells whether a record was
  // found.
  EXPECT_TRUE(replay_arrange_operation(session_, request_).value().has_value());
}

TEST(ArrangeArguments, ModeRules) {
  constexpr std::string_view rules = "invalid_request: 配置の対象数・軸・揃え方を確認してください。";
  // Ends in a comma so that each row's members can follow directly.
  const std::string base = R"("draft_id":"d","draft_revision":1,"operation_id":"op",)";
  struct Case {
    std::string_view rest;
    std::string_view expected;
  };
  // Rows sit on both sides of the count limits: align passes with two objects and fails with one,
  // distribute passes with three and fails with two. An anchor on distribute or an axis on ground
  // is refused, not ignored, and mode names are case-sensitive.
  const Case cases[] = {
      {R"("mode":"align","object_ids":["a","b"],"axis":"x","anchor":"min")", "ok"},
      {R"("mode":"align","object_ids":["a"],"axis":"x","anchor":"min")", rules},
      {R"("mode":"align","object_ids":["a","b"],"axis":"w","anchor":"min")", rules},
      {R"("mode":"distribute","object_ids":["a","b","c"],"axis":"y")", "ok"},
      {R"("mode":"distribute","object_ids":["a","b"],"axis":"y")", rules},
      {R"("mode":"distribute","object_ids":["a","b","c"],"axis":"y","anchor":"max")", rules},
      {R"("mode":"ground","object_ids":["a"],"surface_object_ids":["t"])", "ok"},
      {R"("mode":"ground","object_ids":["a"],"axis":"y")", rules},
      {R"("mode":"ground","object_ids":["a"],"surface_object_ids":[])",
       "invalid_request: 重複のないObject IDを1〜128件で指定してください。"},
      {R"("mode":"Align","object_ids":["a","b"],"axis":"x","anchor":"min")",
       "invalid_request: align・distribute・groundのいずれかを指定してください。"},
      {R"("mode":"ground","object_ids":["a"],"scene_id":"bad id")", "invalid_request: idの形式が不正です。"},
      {R"("mode":"ground")", "invalid_json"},
  };
  for (const auto& c : cases) {
    auto read = mcp::read_arrange_arguments(parse("{" + base + std::string(c.rest) + "}"));
    const std::string got = read ? "ok" : read.error().code + ": " + read.error().message;
    // Compares only the start, so the last row can pin the code invalid_json without fixing the
    // message after it.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.rest << " → " << got;
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
