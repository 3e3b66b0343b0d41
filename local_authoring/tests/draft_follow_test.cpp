// A window follows a draft from the revision it holds: the command it sends answers what changed
// since then and the draft's validation verdict, and the changes route answers the same for
// edits made elsewhere, or that the draft must be read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::file_text;
using testing_support::folder_snapshot;
using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

std::string shown(const Result<Json, CodeMessageError>& reply) {
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

Json batch(std::string_view operation_id, std::string_view operations) {
  return Json{{"operation_id", operation_id}, {"type", "edit.batch"}, {"payload", Json{{"operations", parse(operations)}}}};
}
Json rename(std::string_view operation_id, std::string_view id, std::string_view name) {
  return batch(operation_id, std::string(R"([{"type":"object.rename","target_object_id":")") + std::string(id) +
                                 R"(","name":")" + std::string(name) + R"("}])");
}
Json undo(std::string_view operation_id) {
  return Json{{"operation_id", operation_id}, {"type", "edit.undo"}, {"payload", Json::object()}};
}

const Json kValid = parse(R"({"local_assets_checked":true,"valid":true})");

class DraftFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    world_ = "/api/worlds/" + open_project_world_id(session_).value();
    draft_ = world_ + "/drafts/" + session_.state.active_draft_id;
  }
  Result<Json, CodeMessageError> request(std::string_view method, const std::string& path, const Json& body = nullptr) {
    return local_api_request(session_, method, path, body, std::nullopt);
  }
  Json ok(std::string_view method, const std::string& path, const Json& body = nullptr) {
    auto reply = request(method, path, body);
    EXPECT_TRUE(reply) << method << " " << path << ": " << shown(reply);
    return reply ? *reply : Json();
  }
  Json command(const Json& body, std::uint64_t since) {
    return ok("POST", draft_ + "/commands?since=" + std::to_string(since), body);
  }
  Json changes(std::uint64_t since) { return ok("GET", draft_ + "/changes?since=" + std::to_string(since)); }
  Json stored_object(const std::string& id) { return ok("GET", draft_)["document"]["objects"][id]; }
  Json declarations() { return ok("GET", draft_)["document"]["feature_declarations"]; }
  Json object_change(const std::string& id) { return Json{{"collection", "objects"}, {"id", id}, {"value", stored_object(id)}}; }
  Json declarations_change() {
    return Json{{"collection", "document"}, {"id", "feature_declarations"}, {"value", declarations()}};
  }

  TempFolder temp_;
  ProjectSession session_;
  std::string world_;
  std::string draft_;
};

TEST_F(DraftFollow, AnEditAnswersItsChangesRevisionsAndVerdictBesideTheAcknowledgement) {
  const Json answer = command(rename("e1", "object.floor", "地面"), 0);
  EXPECT_EQ(answer["operation_id"], "e1");
  EXPECT_EQ(answer["draft_revision"], 1);
  EXPECT_EQ(answer["result"]["changed"], Json::array({"object.floor"}));
  const Json expected{{"since", 0},
                      {"draft_revision", 1},
                      {"changes", Json::array({declarations_change(), object_change("object.floor")})},
                      {"entity_revisions", Json{{"object:object.floor", 1}}},
                      {"validation", kValid}};
  EXPECT_EQ(answer["follow"], expected) << answer.dump();
  EXPECT_EQ(answer["follow"]["changes"][1]["value"]["name"], "地面");

  // The acknowledgement is as a sender without `since` gets it: the operation log keeps that, and
  // its replay answers it with the follow of the draft as it stands.
  const Json stored = ok("GET", draft_)["operations"]["local-author:e1"]["ack"];
  Json without = answer;
  without.erase("follow");
  EXPECT_EQ(support::to_compact_json(stored), support::to_compact_json(without));
  const Json replay = ok("POST", draft_ + "/commands", rename("e1", "object.floor", "地面"));
  EXPECT_EQ(support::to_compact_json(replay), support::to_compact_json(without));
  EXPECT_EQ(command(rename("e1", "object.floor", "地面"), 1)["follow"],
            (Json{{"since", 1}, {"draft_revision", 1}, {"changes", Json::array()}, {"entity_revisions", Json::object()},
                  {"validation", kValid}}));
}

// An edit that writes an entity as it was raises its revision all the same (the history keeps
// only what changed): the answer names it, with its revision.
TEST_F(DraftFollow, AnEntityWrittenAsItWasIsNamedWithItsRevision) {
  const Json floor = stored_object("object.floor");
  const Json answer = command(batch("same", R"([{"type":"object.rename","target_object_id":"object.floor","name":"床"},
      {"type":"object.rename","target_object_id":"object.light","name":"灯"}])"), 0);
  EXPECT_EQ(floor["name"], "床");
  EXPECT_EQ(answer["follow"]["changes"],
            Json::array({declarations_change(), object_change("object.floor"), object_change("object.light")}));
  EXPECT_EQ(answer["follow"]["entity_revisions"], (Json{{"object:object.floor", 1}, {"object:object.light", 1}}));
  EXPECT_EQ(changes(0)["entity_revisions"], answer["follow"]["entity_revisions"]);
}

// What the changes route says after each kind of change, from the revision before it.
TEST_F(DraftFollow, TheChangesRouteSaysWhatChangedOrThatTheDraftMustBeReadWhole) {
  EXPECT_EQ(changes(0), (Json{{"since", 0}, {"draft_revision", 0}, {"changes", Json::array()}, {"entity_revisions", Json::object()}}));

  // Made elsewhere: two commands, one of which is undone again, and a lease between them.
  ok("POST", draft_ + "/commands", rename("a", "object.floor", "床1"));
  ok("POST", draft_ + "/commands",
     batch("b", R"([{"type":"object.create","object":{"id":"object.box","kind":"group","name":"箱","order":9,"parent_id":"object.root"}}])"));
  ok("POST", draft_ + "/commands",
     Json{{"operation_id", "l"}, {"type", "lease.acquire"}, {"payload", parse(R"({"mode":"edit","object_ids":["object.light"]})")}});
  ok("POST", draft_ + "/commands", undo("u"));
  const Json since_start = changes(0);
  EXPECT_EQ(since_start["draft_revision"], 3);
  EXPECT_EQ(since_start["changes"],
            Json::array({declarations_change(), Json{{"collection", "objects"}, {"id", "object.box"}, {"removed", true}},
                         object_change("object.floor")}))
      << since_start.dump();
  EXPECT_EQ(since_start["entity_revisions"], (Json{{"object:object.box", 2}, {"object:object.floor", 1}}));
  EXPECT_EQ(changes(2)["changes"],
            Json::array({declarations_change(), Json{{"collection", "objects"}, {"id", "object.box"}, {"removed", true}}}));
  EXPECT_EQ(changes(3)["changes"], Json::array());

  // A save and an outside edit of world.json raise the revision past the history; a revision the
  // draft never had is another draft's.
  const auto whole = [](std::uint64_t since, std::uint64_t revision) {
    return Json{{"since", since}, {"draft_revision", revision}, {"whole", true}};
  };
  EXPECT_EQ(changes(4), whole(4, 3));
  Json document = ok("GET", draft_)["document"];
  document["objects"]["object.light"]["name"] = "灯り";
  ok("POST", draft_ + "/save", Json{{"operation_id", "s"}, {"mode", "update"}, {"expected_draft_revision", 3}, {"document", document}});
  EXPECT_EQ(changes(3), whole(3, 4));
  EXPECT_EQ(changes(0), whole(0, 4));
  ok("POST", draft_ + "/commands", rename("c", "object.spawn", "入口"));
  EXPECT_EQ(changes(5)["changes"].size(), 0u);
  EXPECT_EQ(changes(4)["changes"].size(), 2u);
  EXPECT_EQ(changes(3), whole(3, 5));

  Json world = parse(file_text(session_.root / "world.json"));
  world["document"]["objects"]["object.spawn"]["name"] = "出口";
  ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", support::to_pretty_json(world)));
  EXPECT_EQ(changes(5), whole(5, 6));
  EXPECT_EQ(stored_object("object.spawn")["name"], "出口");
}

TEST_F(DraftFollow, AMalformedRevisionIsRefusedBeforeAnythingChanges) {
  const auto before = folder_snapshot(session_.root);
  const std::string message = "invalid_request: sinceには下書きの版を0以上の整数で指定してください。";
  for (const std::string query : {"since=", "since=-1", "since=1.0", "since=x", "since=18446744073709551616", "a=1&since=2b"}) {
    EXPECT_EQ(shown(request("POST", draft_ + "/commands?" + query, rename("x", "object.floor", "x"))), message) << query;
    EXPECT_EQ(shown(request("GET", draft_ + "/changes?" + query)), message) << query;
  }
  EXPECT_EQ(shown(request("GET", draft_ + "/changes")), message);
  EXPECT_EQ(shown(request("GET", world_ + "/drafts/draft_none/changes?since=0")), "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(folder_snapshot(session_.root), before);
  EXPECT_EQ(ok("POST", draft_ + "/commands?x=1&since=0", rename("y", "object.floor", "y"))["follow"]["draft_revision"], 1);
}

// The verdict is the validation route's. A command that changes nothing (a replay) checks the
// draft as it stands: here after the asset its floor uses was left out of manifest.json by hand.
TEST_F(DraftFollow, TheVerdictIsTheValidationRoutes) {
  const std::string bytes = "wood bytes";
  ASSERT_TRUE(write_project_file_bytes(session_.root, "assets/wood.glb", bytes));
  session_.state.assets["wood"] = {{"id", "wood"}, {"kind", "model"}, {"status", "ready"}, {"owner", "local-author"},
                                   {"path", "assets/wood.glb"}, {"size", bytes.size()},
                                   {"content_hash", support::sha256_hex(bytes)}, {"created_at", 1},
                                   {"hidden", false}, {"shared", true}, {"upload_size", bytes.size()}};
  {
    const auto lock = lock_project_folder(session_.root);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  }
  const Json wood = command(
      batch("m", R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":"wood"}}])"), 0);
  EXPECT_EQ(wood["follow"]["validation"], kValid);
  EXPECT_EQ(command(rename("n", "object.light", "灯"), 1)["follow"]["validation"], kValid);
  // The next edits are judged by what they rewrote, the draft having passed before: a model
  // taken off and put on again, a scene and an object made and one removed.
  EXPECT_EQ(command(batch("p", R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":null},
      {"type":"object.set_component","target_object_id":"object.light","component":"model","value":{"asset_id":"wood"}}])"), 2)["follow"]["validation"], kValid);
  EXPECT_EQ(command(batch("q", R"([{"type":"object.create","object":{"id":"object.box","kind":"group","name":"箱","order":9,"parent_id":"object.root"}},
      {"type":"object.delete","target_object_id":"object.floor"}])"), 3)["follow"]["validation"], kValid);
  EXPECT_EQ(command(undo("r"), 4)["follow"]["validation"], kValid);
  EXPECT_EQ(ok("GET", draft_ + "/validation"), kValid);

  Json manifest = parse(file_text(session_.root / "manifest.json"));
  for (Json& entry : manifest["assets"]) entry["included"] = false;
  ASSERT_TRUE(write_project_file_bytes(session_.root, "manifest.json", support::to_pretty_json(manifest)));
  const auto checked = request("GET", draft_ + "/validation");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code, "asset_unavailable");
  EXPECT_EQ(command(rename("n", "object.light", "灯"), 5)["follow"]["validation"],
            (Json{{"code", checked.error().code}, {"message", checked.error().message}, {"valid", false}}));
  // An edit now meets the same rule and is refused.
  EXPECT_EQ(shown(request("POST", draft_ + "/commands?since=5", rename("o", "object.floor", "入口"))),
            checked.error().to_string());
}

}  // namespace
}  // namespace vornakel::local_authoring
