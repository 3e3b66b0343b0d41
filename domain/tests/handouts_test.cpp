/*
 * Runs handout commands against a fixture session and checks who may issue them, what they store
 * and who then sees the handout. Commands go through the same command table as play does, while
 * visibility is read back from the projected view of one identity. Sharing is held in the
 * handout's own audience; an access entry under resource_acl is an older layer that publishing,
 * editing and upgrading fold in or clear away. The tests of refusals compare a dump of the whole
 * state before and after, since a refused command must change nothing.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/admission/game_command_table.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/session/counters.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class HandoutTest : public testing::ChatFixture {
 protected:
  // Every call uses the same operation id and time, and repeated commands still run each time. The
  // result is unwrapped at once, so type must name a command that the table knows.
  DomainResult<Json> handout(const std::string& who, std::string_view type, const Json& payload) {
    const Json sender = record(who);
    return *run_game_command(CommandContext{state, sender, type, "op", t0, random},
                             read_admitted_command(type, payload));
  }
  // A failed creation is reported but does not stop the test; the caller then gets a blank id.
  std::string create(const Json& payload = Json::object()) {
    auto made = handout(gm, "handout.create", payload);
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return made ? *support::json_string((*made)["handout_id"]) : std::string();
  }
  // Whether the participant's view carries the handout.
  bool sees(std::string_view identity, const std::string& id) {
    // Takes an identity such as "player-1", not the participant key used for sending commands. A
    // failed projection is reported and counts as not seen.
    auto view = project_session_for_participant(state, identity);
    EXPECT_TRUE(view.has_value());
    return view && (*view)["handouts"].contains(id);
  }
  // Null until the first update or publish, since creating a handout does not count as a revision.
  Json revision(const std::string& id) { return state["entity_revisions"]["handout:" + id]; }
};

TEST_F(HandoutTest, OnlyGameMastersRunHandoutCommands) {
  const DomainError gm_only{"not_authorized", "GM権限が必要です"};
  for (const std::string& who : {player, spectator})
    for (const char* type : {"handout.create", "handout.update", "handout.publish"}) {
      const std::string before = dump(state);
      // The handout does not exist, yet the answer is the missing role and not not_found, so
      // authority is checked before the lookup.
      auto result = handout(who, type, Json{{"handout_id", "handout_missing"}});
      ASSERT_FALSE(result.has_value()) << type;
      EXPECT_EQ(result.error(), gm_only) << type;
      EXPECT_EQ(dump(state), before) << type;
    }
}

TEST_F(HandoutTest, CreateAndUpdateKeepSharingAndCountRevisions) {
  const std::string plain = create();
  // The prefix "handout_" has 8 characters, followed by 32 more that tell handouts apart.
  EXPECT_TRUE(plain.starts_with("handout_") && plain.size() == 8 + 32) << plain;
  // A new handout starts visible to game masters only. Its owner is the creator's identity, not
  // the participant key.
  EXPECT_EQ(compact(state["handouts"][plain]),
            compact(Json{{"asset_ids", Json::array()}, {"audience", {{"scope", "gm"}}}, {"body", ""}, {"id", plain},
                         {"owner", "local-author"}, {"title", "新しい資料"}}));
  // The nested input wins over keys beside it; an empty title stays empty.
  const std::string nested = create(parse(R"({"handout": {"title": "", "asset_ids": ["a1"]}, "title": "外"})"));
  EXPECT_EQ(state["handouts"][nested]["title"], "");
  EXPECT_EQ(compact(state["handouts"][nested]["asset_ids"]), R"(["a1"])");
  EXPECT_TRUE(revision(plain).is_null());

  // Changes are merged in: the body is replaced and the title, which is not named, stays.
  ASSERT_TRUE(handout(gm, "handout.update", Json{{"handout_id", plain}, {"changes", {{"body", "本文"}}}}));
  EXPECT_EQ(state["handouts"][plain]["body"], "本文");
  EXPECT_EQ(state["handouts"][plain]["title"], "新しい資料");
  EXPECT_EQ(revision(plain), 1);
  // An update without changes still raises the revision, from 1 to 2.
  ASSERT_TRUE(handout(gm, "handout.update", Json{{"handout_id", plain}, {"changes", Json::object()}}));
  EXPECT_EQ(revision(plain), 2);
  EXPECT_EQ(compact(state["handouts"][plain]["audience"]), R"({"scope":"gm"})");
  EXPECT_FALSE(sees("player-1", plain));

  const std::vector<std::pair<Json, DomainError>> refused = {
      {Json{{"handout_id", "handout_none"}}, {"not_found", "資料がありません"}},
      {Json{{"handout_id", ""}}, {"invalid_command", "handout_idが必要です"}},
  };
  for (const auto& [payload, error] : refused) {
    auto result = handout(gm, "handout.update", payload);
    ASSERT_FALSE(result.has_value()) << compact(payload);
    EXPECT_EQ(result.error(), error);
  }
}

TEST_F(HandoutTest, PublishRefusesBadAudiencesAndLeavesTheStateAlone) {
  const std::string id = create();
  ASSERT_TRUE(state["participants"][spectator].is_object());
  // The ban makes the spectator count as absent, although the record is still there.
  state["participants"][spectator]["banned"] = true;
  const DomainError pick_scope{"not_authorized", "資料の公開先を選択してください"};
  const DomainError absent{"not_authorized", "公開先に参加していない人が含まれています"};
  // The order of checks shows in the errors: scope first, then whether there is a list, then the
  // type of its ids, then presence. {5, "nobody"} therefore reports a malformed id and not an
  // absent person. Naming the same present player twice is refused as absent too.
  const std::vector<std::pair<Json, DomainError>> cases = {
      {Json(), pick_scope},
      {parse(R"({"scope": "owner"})"), pick_scope},
      {parse(R"({"scope": 7})"), pick_scope},
      {parse(R"({"scope": "everyone"})"), pick_scope},
      {parse(R"({"scope": "participants"})"), {"invalid_audience", "公開先の参加者を選択してください"}},
      {parse(R"({"scope": "everyone_except", "participant_ids": "p"})"),
       {"invalid_audience", "公開先の参加者を選択してください"}},
      {Json{{"scope", "participants"}, {"participant_ids", {5, "nobody"}}}, {"invalid_audience", "参加者IDが不正です"}},
      {Json{{"scope", "participants"}, {"participant_ids", {player, player}}}, absent},
      {Json{{"scope", "participants"}, {"participant_ids", {spectator}}}, absent},
      {Json{{"scope", "everyone_except"}, {"participant_ids", {"nobody"}}}, absent},
  };
  for (const auto& [audience, error] : cases) {
    const std::string before = dump(state);
    Json payload{{"handout_id", id}};
    // A null in the table stands for a payload without any audience key.
    if (!audience.is_null()) payload["audience"] = audience;
    auto result = handout(gm, "handout.publish", payload);
    ASSERT_FALSE(result.has_value()) << compact(audience);
    EXPECT_EQ(result.error(), error) << compact(audience);
    EXPECT_EQ(dump(state), before) << compact(audience);
  }
}

TEST_F(HandoutTest, PublishStoresTheAudienceWithAnAudit) {
  const std::string id = create();
  // Leaves an access entry beside the handout, to show that publishing removes it.
  state["resource_acl"]["handout:" + id] = parse(R"({"scope": "gm"})");
  const std::size_t audits = state["audit"].size();
  ASSERT_TRUE(handout(gm, "handout.publish",
                      Json{{"handout_id", id}, {"audience", {{"scope", "everyone_except"},
                                                             {"participant_ids", {player}},
                                                             {"include_gm", true}}}}));
  // Every other present participant, in key order of the participants, game masters included.
  std::vector<std::string> others;
  for (const auto& [key, value] : state["participants"].items())
    if (key != player) others.push_back(key);
  // everyone_except is stored as the explicit list of the others, with include_gm reset to false
  // although the command asked for true.
  const Json stored{{"include_gm", false}, {"participant_ids", others}, {"scope", "participants"}};
  EXPECT_EQ(compact(state["handouts"][id]["audience"]), compact(stored));
  EXPECT_FALSE(state["resource_acl"].contains("handout:" + id));
  EXPECT_EQ(revision(id), 1);
  ASSERT_EQ(state["audit"].size(), audits + 1);
  // The audit records the stored audience and not the one requested, and its actor is the
  // participant key.
  const Json& audit = state["audit"].back();
  EXPECT_EQ(audit["kind"], "handout.publish");
  EXPECT_EQ(compact(audit["data"]), compact(Json{{"audience", stored}, {"handout_id", id}}));
  EXPECT_EQ(audit["actor"], gm);
  EXPECT_FALSE(sees("player-1", id));
  EXPECT_TRUE(sees("watcher-1", id));

  // A string "true" admits no game master by itself; the list alone decides for the others.
  ASSERT_TRUE(handout(gm, "handout.publish",
                      Json{{"handout_id", id}, {"audience", {{"scope", "participants"},
                                                             {"participant_ids", {player}},
                                                             {"include_gm", "true"}}}}));
  // With the participants scope the audience is stored as it was sent, unlike the rewritten
  // everyone_except above.
  EXPECT_EQ(state["handouts"][id]["audience"]["include_gm"], "true");
  EXPECT_TRUE(sees("player-1", id));
  EXPECT_FALSE(sees("watcher-1", id));
  EXPECT_TRUE(sees("local-author", id));

  // An empty list is a valid choice: it withdraws the handout from the players, and the game
  // master still sees it.
  ASSERT_TRUE(handout(gm, "handout.publish", Json{{"handout_id", id}, {"audience", {{"scope", "participants"},
                                                                                    {"participant_ids", Json::array()}}}}));
  EXPECT_FALSE(sees("player-1", id));
  EXPECT_TRUE(sees("local-author", id));
}

TEST_F(HandoutTest, OlderStatesUpgradeOnce) {
  // Without this marker the state counts as one from before sharing was held on the handout
  // itself.
  state.erase("handout_sharing_version");
  const std::string p1 = player, p2 = spectator;
  state["participants"][p2]["role"] = "pl";
  // Each handout reaches its audience by another route: the document, an audit record, its own
  // scope, an access entry, or an explicit null.
  state["handouts"] = Json{
      {"h_doc", {{"id", "h_doc"}, {"title", "地図"}, {"audience", {{"scope", "all"}}}}},
      {"h_audited", {{"id", "h_audited"}, {"title", "手紙"}}},
      {"h_made", {{"id", "h_made"}, {"audience", {{"scope", "all"}}}}},
      {"h_narrowed", {{"id", "h_narrowed"}, {"audience", {{"scope", "participants"}, {"participant_ids", {p1, p2}}}}}},
      {"h_null", {{"id", "h_null"}, {"audience", nullptr}}},
  };
  state["document"]["handouts"]["h_doc"] = Json{{"audience", {{"scope", "all"}}}};
  state["audit"].push_back(Json{{"kind", "handout.publish"}, {"data", {{"handout_id", "h_audited"}}}});
  // Narrows the two people on the handout to p2 alone. The entry for h_gone, which names no
  // existing handout, must survive the upgrade.
  state["resource_acl"]["handout:h_narrowed"] = Json{{"scope", "participants"}, {"participant_ids", {p2}}};
  state["resource_acl"]["handout:h_gone"] = Json{{"scope", "gm"}};

  // The same table is checked before and after the upgrade, so upgrading must store exactly what
  // was already in effect and nobody gains or loses sight of a handout.
  const std::vector<std::pair<std::string, Json>> expected = {
      {"h_audited", default_audience_all()},  // shared by its audit record, no scope of its own
      {"h_doc", gm_audience()},                // as the document authored it: unshared
      {"h_made", Json{{"scope", "all"}}},
      {"h_narrowed", Json{{"participant_ids", {p2}}, {"scope", "participants"}}},
      {"h_null", gm_audience()},
  };
  // Only the id is passed in, so the audience has to be found in the state.
  for (const auto& [id, audience] : expected)
    EXPECT_EQ(compact(effective_handout_audience(state, Json{{"id", id}})), compact(audience)) << id;
  upgrade_handout_sharing(state);
  for (const auto& [id, audience] : expected)
    EXPECT_EQ(compact(state["handouts"][id]["audience"]), compact(audience)) << id;
  EXPECT_EQ(state["handout_sharing_version"], 1);
  EXPECT_FALSE(state["resource_acl"].contains("handout:h_narrowed"));
  EXPECT_TRUE(state["resource_acl"].contains("handout:h_gone"));

  // The current model is never left: a later access entry does not make a handout older again.
  const std::string upgraded = dump(state);
  upgrade_handout_sharing(state);
  EXPECT_EQ(dump(state), upgraded);
}

TEST_F(HandoutTest, EditsKeepWhoSeesAHandout) {
  const std::string id = create();
  ASSERT_TRUE(handout(gm, "handout.publish", Json{{"handout_id", id}, {"audience", {{"scope", "all"}}}}));
  state["resource_acl"]["handout:" + id] = Json{{"scope", "all"}};
  // Of these changes only the title is applied. Audience and owner keep their stored values, so an
  // edit cannot share a handout or hand it over, and the leftover access entry goes.
  update_handout_acl_after_edit(state, id, Json{{"title", "改題"}, {"audience", {{"scope", "gm"}}}, {"owner", "x"}});
  EXPECT_EQ(compact(state["handouts"][id]),
            compact(Json{{"audience", {{"scope", "all"}}}, {"id", id}, {"owner", "local-author"}, {"title", "改題"}}));
  EXPECT_FALSE(state["resource_acl"].contains("handout:" + id));

  state["owner"] = "session-owner";
  // An unknown id creates the handout. It starts with the game masters' audience even though the
  // change asks for all, and its owner comes from the session.
  update_handout_acl_after_edit(state, "h_new", Json{{"title", "新規"}, {"audience", {{"scope", "all"}}}});
  EXPECT_EQ(compact(state["handouts"]["h_new"]),
            compact(Json{{"audience", gm_audience()}, {"id", "h_new"}, {"owner", "session-owner"}, {"title", "新規"}}));

  state["resource_acl"]["handout:h_new"] = Json{{"scope", "all"}};
  // A null change deletes the handout together with its access entry, which would otherwise wait
  // for a later handout of the same id.
  update_handout_acl_after_edit(state, "h_new", Json());
  EXPECT_FALSE(state["handouts"].contains("h_new"));
  EXPECT_FALSE(state["resource_acl"].contains("handout:h_new"));

  // A state without a handouts member is left as it is; the edit must not create one.
  Json draft{{"document", Json::object()}};
  update_handout_acl_after_edit(draft, "h", Json{{"title", "x"}});
  EXPECT_EQ(compact(draft), R"({"document":{}})");
}

}  // namespace
}  // namespace vornakel::domain
