#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/projection/message_visibility.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

class ChatVisibilityTest : public testing::ChatFixture {};

TEST_F(ChatVisibilityTest, WhoReadsAMessage) {
  state["channels"]["gm_only"] = parse(R"({"id":"gm_only","audience":{"scope":"gm"}})");
  state["channels"]["gone"] = nullptr;
  state["resource_acl"]["message:m_acl"] = Json{{"scope", "participants"}, {"participant_ids", {player}}};
  state["resource_acl"]["message:m_null"] = nullptr;
  struct Case {
    const char* message;
    bool gm_reads, owner_reads, other_reads;
  };
  // The owner is player-1; "other" is the spectator.
  const std::vector<Case> cases = {
      {R"({"id":"m","audience_policy":"channel"})", true, true, true},
      {R"({"id":"m","channel_id":"nowhere","audience_policy":"channel"})", false, false, false},
      {R"({"id":"m","channel_id":"gone","audience_policy":"channel"})", false, false, false},
      {R"({"id":"m","channel_id":"gm_only","audience_policy":"channel"})", true, false, false},
      {R"({"id":"m","owner":"player-1","visibility":"sealed","audience_policy":"channel"})", false, true, false},
      {R"({"id":"m","audience_policy":"channel","secret":true})", true, false, false},
      {R"({"id":"m_acl","owner":"player-1","audience_policy":"channel"})", false, true, false},
      {R"({"id":"m_null","audience_policy":"channel"})", true, true, true},
      {R"({"id":"m","owner":"player-1","audience":{"scope":"owner"}})", false, true, false},
      {R"({"id":"m","audience":{"scope":"gm"}})", true, false, false},
  };
  for (const Case& c : cases) {
    const Json message = parse(c.message);
    EXPECT_EQ(message_visible_to_participant(state, message, record(gm)), c.gm_reads) << c.message;
    EXPECT_EQ(message_visible_to_participant(state, message, record(player)), c.owner_reads) << c.message;
    EXPECT_EQ(message_visible_to_participant(state, message, record(spectator)), c.other_reads) << c.message;
  }
  // A sealed post's channel and access entry admit everyone who may know it exists.
  const Json sealed = parse(R"({"id":"m","owner":"player-1","visibility":"sealed"})");
  EXPECT_TRUE(message_channel_visible_to_participant(state, sealed, record(spectator)));

  Json edited = parse(R"({"kind":"text","edited_at":1,"used_values":{"a":1}})");
  drop_stale_used_values(edited);
  EXPECT_FALSE(edited.contains("used_values"));
  Json dice = parse(R"({"kind":"dice","deleted":true,"used_values":{"a":1}})");
  drop_stale_used_values(dice);
  EXPECT_TRUE(dice.contains("used_values"));
}

TEST_F(ChatVisibilityTest, LabelEventAudience) {
  const Json all = parse(R"({"scope":"all","include_gm":false})");
  const Json gm_scope = parse(R"({"scope":"gm"})");
  state["channels"]["gm_only"] = Json{{"id", "gm_only"}, {"audience", gm_scope}};
  const std::string gm_list = R"({"participant_ids":[")" + gm + R"("],"scope":"participants"})";
  struct Case {
    const char* channel;
    Json audience;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"main", all, compact(all)},                  // open channel: the message's audience
      {"main", gm_scope, compact(gm_scope)},        // open channel, narrow message
      {"gm_only", all, compact(gm_scope)},          // narrow channel, open message
      {"gm_only", gm_scope, compact(gm_scope)},     // both the same
      {"gm_only", parse(R"({"scope":"owner"})"), gm_list},
  };
  for (const Case& c : cases) {
    const Json message{{"id", "m"}, {"channel_id", c.channel}, {"audience", c.audience}, {"owner", "local-author"}};
    EXPECT_EQ(compact(label_event_audience(state, message)), c.expected) << c.channel << compact(c.audience);
  }
  // A restricted access entry of the channel always gives the list of who can read the message.
  state["resource_acl"]["channel:main"] = Json{{"scope", "participants"}, {"participant_ids", {player, gm}}};
  const Json message{{"id", "m"}, {"channel_id", "main"}, {"audience", all}, {"audience_policy", "channel"}};
  EXPECT_EQ(compact(label_event_audience(state, message)),
            R"({"participant_ids":[")" + gm + R"(",")" + player + R"("],"scope":"participants"})");
}

TEST_F(ChatVisibilityTest, CharacterPrivacyForChat) {
  const Json owner_spectator{{"id", "s"}, {"identity_id", "player-1"}, {"role", "spectator"}};
  const CharacterViewerAccess access = character_viewer_access(state["characters"]["c1"], owner_spectator);
  EXPECT_TRUE(access.sees_private);
  EXPECT_TRUE(access.spectator);
  EXPECT_FALSE(character_viewer_access(parse(R"({"owner":null})"), Json{{"role", "pl"}}).sees_private);
  EXPECT_TRUE(character_viewer_access(Json(), record(gm)).sees_private);

  const Json stowed = parse(R"({"stowed":true})");
  EXPECT_FALSE(character_listed_for_viewer(stowed, record(spectator)));
  EXPECT_TRUE(character_listed_for_viewer(stowed, record(gm)));
  EXPECT_TRUE(character_listed_for_viewer(parse(R"({"stowed":true,"listed":true})"), record(spectator)));
  EXPECT_TRUE(character_listed_for_viewer(parse(R"({"listed":false})"), record(spectator)));

  Json legacy = parse(R"({"audience":{"scope":"gm"},"gm_note":"A","color":"red","hud_status_ids":["HP"],
                          "statuses":[{"name":"HP","value":1},{"id":"field_statuses_0","name":"MP"}],
                          "parameters":[{"id":"p","audience":{"scope":"all"}}]})");
  normalize_character_privacy(legacy, std::string("B"));
  EXPECT_EQ(compact(legacy),
            R"({"hud_status_ids":["field_statuses_0_"],"listed":false,"parameters":[{"id":"p","private":true}],)"
            R"("private_fields":["name"],"secret_profile":"A\n\nB","statuses":[{"id":"field_statuses_0_","name":"HP",)"
            R"("private":true,"value":1},{"id":"field_statuses_0","name":"MP","private":true}]})");

  state["resource_acl"]["character:c9"] = Json{{"scope", "participants"}, {"participant_ids", {player}}};
  state["characters"]["c9"] = Json{{"id", "c9"}, {"owner", player}, {"name", "秘"}};
  const Json folded = fold_character_acl_into_privacy(state, state["characters"]["c9"]);
  EXPECT_EQ(folded["owner"], "player-1");  // the participant id became its identity
  EXPECT_EQ(compact(character_speaker_record(folded)), R"({"owner":"player-1","private_fields":["name"]})");
  EXPECT_TRUE(fold_character_acl_into_privacy(state, Json()).is_null());
}

}  // namespace
}  // namespace vornakel::domain
