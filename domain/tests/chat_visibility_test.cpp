/*
 * Checks who may see a chat message and what a viewer is handed of it. The earlier tests put
 * single questions to the rules: whether a participant reads a message, which audience a label
 * event gets, and what character privacy hides or converts. The last test produces each message
 * entry in two ways, built as JSON and then written, and written directly as text, and requires
 * the same bytes. Tests add their channels, access entries and characters to the fixture's state
 * before asking, since the rules look these up there.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

class ChatVisibilityTest : public testing::ChatFixture {};

// The GM role does not open everything: a sealed post, an "owner" audience and an access entry
// without the GM each shut the GM out. A secret message without an owner is the opposite case,
// read by the GM alone.
TEST_F(ChatVisibilityTest, WhoReadsAMessage) {
  state["channels"]["gm_only"] = parse(R"({"id":"gm_only","audience":{"scope":"gm"}})");
  // A null channel closes its messages to all three viewers, the GM included, just like a channel
  // id that does not exist.
  state["channels"]["gone"] = nullptr;
  state["resource_acl"]["message:m_acl"] = Json{{"scope", "participants"}, {"participant_ids", {player}}};
  // A null access entry restricts nothing, unlike the null channel above.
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

  // The recorded values belong to the text as first sent, so they no longer fit once a text
  // message has been edited.
  Json edited = parse(R"({"kind":"text","edited_at":1,"used_values":{"a":1}})");
  drop_stale_used_values(edited);
  EXPECT_FALSE(edited.contains("used_values"));
  // For dice they stay even when the message is deleted: the kind decides, not just the marks of a
  // change.
  Json dice = parse(R"({"kind":"dice","deleted":true,"used_values":{"a":1}})");
  drop_stale_used_values(dice);
  EXPECT_TRUE(dice.contains("used_values"));
}

// A label event must not reach further than the message it belongs to. Where one of the two
// audiences is open the other one is used, and where both are narrow and differ the readers are
// worked out and listed.
TEST_F(ChatVisibilityTest, LabelEventAudience) {
  const Json all = parse(R"({"scope":"all","include_gm":false})");
  const Json gm_scope = parse(R"({"scope":"gm"})");
  state["channels"]["gm_only"] = Json{{"id", "gm_only"}, {"audience", gm_scope}};
  // Expected for an "owner" message in the GM's channel. The message belongs to "local-author",
  // the GM's identity, so the GM is the one participant who passes both tests.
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
  // The access entry names the player before the GM, while the answer has the GM first. The list
  // is thus worked out from the readers and not copied from the entry.
  EXPECT_EQ(compact(label_event_audience(state, message)),
            R"({"participant_ids":[")" + gm + R"(",")" + player + R"("],"scope":"participants"})");
}

TEST_F(ChatVisibilityTest, CharacterPrivacyForChat) {
  // Ownership goes by identity and not by role: this viewer owns the character and is a spectator
  // at once, and both flags are set.
  const Json owner_spectator{{"id", "s"}, {"identity_id", "player-1"}, {"role", "spectator"}};
  const CharacterViewerAccess access = character_viewer_access(state["characters"]["c1"], owner_spectator);
  EXPECT_TRUE(access.sees_private);
  EXPECT_TRUE(access.spectator);
  // Neither the character's owner nor the viewer's identity is given here. Two missing values must
  // not be taken for a match.
  EXPECT_FALSE(character_viewer_access(parse(R"({"owner":null})"), Json{{"role", "pl"}}).sees_private);
  EXPECT_TRUE(character_viewer_access(Json(), record(gm)).sees_private);

  // A stowed character is left out for a spectator unless "listed" is true, while the GM still
  // gets it. A false "listed" without "stowed" hides nothing.
  const Json stowed = parse(R"({"stowed":true})");
  EXPECT_FALSE(character_listed_for_viewer(stowed, record(spectator)));
  EXPECT_TRUE(character_listed_for_viewer(stowed, record(gm)));
  EXPECT_TRUE(character_listed_for_viewer(parse(R"({"stowed":true,"listed":true})"), record(spectator)));
  EXPECT_TRUE(character_listed_for_viewer(parse(R"({"listed":false})"), record(spectator)));

  // The first status has no id. The one it would get from its position, "field_statuses_0", is
  // already taken by the second status, so an underscore is added, and "hud_status_ids" must
  // follow from the name "HP" to that new id.
  Json legacy = parse(R"({"audience":{"scope":"gm"},"gm_note":"A","color":"red","hud_status_ids":["HP"],
                          "statuses":[{"name":"HP","value":1},{"id":"field_statuses_0","name":"MP"}],
                          "parameters":[{"id":"p","audience":{"scope":"all"}}]})");
  // The note passed in is joined to the character's own "gm_note" by a blank line, so "A" and "B"
  // become the secret profile "A\n\nB". The GM audience turns into private marks on the name, the
  // statuses and the parameter, although the parameter's own audience was "all".
  normalize_character_privacy(legacy, std::string("B"));
  EXPECT_EQ(compact(legacy),
            R"({"hud_status_ids":["field_statuses_0_"],"listed":false,"parameters":[{"id":"p","private":true}],)"
            R"("private_fields":["name"],"secret_profile":"A\n\nB","statuses":[{"id":"field_statuses_0_","name":"HP",)"
            R"("private":true,"value":1},{"id":"field_statuses_0","name":"MP","private":true}]})");

  // The entry admits the owner alone. Privacy marks cannot express that directly, so the folded
  // character keeps its owner and hides its name from the others.
  state["resource_acl"]["character:c9"] = Json{{"scope", "participants"}, {"participant_ids", {player}}};
  state["characters"]["c9"] = Json{{"id", "c9"}, {"owner", player}, {"name", "秘"}};
  const Json folded = fold_character_acl_into_privacy(state, state["characters"]["c9"]);
  EXPECT_EQ(folded["owner"], "player-1");  // the participant id became its identity
  // The speaker record holds just what later decides whether the name may be shown, and not the
  // name itself.
  EXPECT_EQ(compact(character_speaker_record(folded)), R"({"owner":"player-1","private_fields":["name"]})");
  EXPECT_TRUE(fold_character_acl_into_privacy(state, Json()).is_null());
}

// An entry's text, written from the stored message, is the entry built and then written, for
// every viewer and whether or not the owner is then hidden: lines named by the display names or
// sanitized, characters hiding their names, stale used values, sealed posts, secret rolls,
// status lines and messages whose personal data the scrub cuts out; and so is a text one viewer's
// entry shares with another's.
TEST_F(ChatVisibilityTest, AnEntrysTextIsTheEntryWritten) {
  // A character that hides its name, so messages spoken as it have to come out differently for its
  // owner and for others.
  state["characters"]["c2"] = parse(R"({"id":"c2","name":"秘","owner":"player-1","private_fields":["name"]})");
  // Members common to most of the messages. It ends in a comma, so each message has to add at
  // least one more member before its closing brace.
  const std::string line = R"("audience":{"scope":"all"},"audience_policy":"channel","channel_id":"main",)"
                           R"("created_at":5,"expression_id":null,"id":"m1","operation_id":"op",)"
                           R"("portrait_asset_id":null,"text":"こんばんは",)";
  // Ties a message to the player twice, by identity in "owner" and by participant id.
  const std::string mine = R"("owner":"player-1","participant_id":")" + player + R"(",)";
  // Besides the kinds named above, there are values of the wrong type, such as a numeric owner and
  // speaker name, nested data outside the usual members, and quotes, backslashes and control
  // characters that the direct writer must escape just as the JSON library does.
  const std::vector<std::string> messages = {
      "{" + line + mine + R"("character_id":null,"character_privacy":null,"kind":"text","speaker_name":"old",)"
                          R"("used_values":{"a":1}})",
      "{" + line + R"("kind":"text","owner":"ghost","participant_id":"ghost","speaker_name":"  a@b "})",
      "{" + line + R"("kind":"system","owner":"player-1","speaker_name":"x@y"})",
      "{" + line + mine + R"("kind":"text","edited_at":7,"speaker_name":"s","used_values":{"a":1}})",
      "{" + line + mine + R"("kind":"dice","deleted":true,"speaker_name":"s","used_values":{"a":1}})",
      "{" + line + mine + R"("character_id":"c2","character_privacy":{"owner":"player-1","private_fields":["name"]},)"
                          R"("kind":"text"})",
      "{" + line + mine + R"("character_id":"c2","kind":"text","speaker_name":"秘"})",
      "{" + line + mine + R"("character_id":"c1","character_privacy":{"owner":"player-1","private_fields":[]},)"
                          R"("kind":"text","speaker_name":"アリス"})",
      "{" + line + mine + R"("character_id":"c1","character_privacy":{"status_id":"san","private_status":true},)"
                          R"("kind":"text","speaker_name":"アリス"})",
      "{" + line + mine + R"("character_id":"","character_privacy":{"owner":null},"kind":"text","speaker_name":"e"})",
      "{" + line + mine + R"("kind":"text","speaker_name":"s","visibility":"sealed"})",
      R"({"audience_policy":"channel","dice_result":{"total":7},"id":"m2","kind":"dice","owner":"player-1",)"
      R"("secret":true,"speaker_name":"s","text":"2d6"})",
      "{" + line + mine + R"("display_name":" 名 ","email":"a@b","kind":"text","result":{"email":"z"},)"
                          R"("speaker":{"email":"x","name":"n"},"speaker_name":"s"})",
      "{" + line + R"("extra":{"nested":[1,2]},"kind":"text","owner":5,"speaker_name":7})",
      R"({"audience_policy":"channel","id":"m3","kind":"text","owner":"player-1","speaker_name":"q\"\n\u0001",)"
      R"("text":"a\\b\"\t"})",
      R"({"audience_policy":"channel","id":"m4","kind":"text","owner":"player-1","speaker_name":"s"})",
      R"({"audience_policy":"channel","character_id":"c2","id":"m5","kind":"text","owner":"player-1"})",
  };
  // Made once from the participants and shared by both ways of writing, so a difference in the
  // output cannot come from the names.
  const DisplayNameTable names = participant_display_names(state);
  // One cache for every viewer: what one viewer's entry was written as another's takes only
  // where the bytes are the same.
  EntryTextCache cache;
  // Counts the entries really compared, since a message hidden from a viewer skips the comparison.
  std::size_t written = 0;
  for (std::size_t place = 0; place < messages.size(); ++place) {
    const std::string& text = messages[place];
    const Json message = parse(text);
    for (const std::string& id : {gm, player, spectator})
      for (const bool hide : {false, true}) {
        const Json& viewer = record(id);
        // The caller's last change to an entry before it is written. The same function goes to
        // both ways, called by hand on the built entry and passed in for the direct text.
        const auto finish = [&](Json& entry) {
          if (hide && !support::json_equal(support::member_or_null(entry, "owner"), support::member_or_null(viewer, "identity_id")))
            entry.erase("owner");
        };
        std::optional<Json> entry = visible_message_entry(state, message, viewer, names);
        const std::optional<std::string> entry_text = visible_message_entry_text(state, message, viewer, names, finish);
        // The two ways must first agree on whether the viewer gets the message at all. Stopping
        // here also guards the reads of both values below.
        ASSERT_EQ(entry.has_value(), entry_text.has_value()) << text << " " << id;
        if (!entry) continue;
        finish(*entry);
        EXPECT_EQ(*entry_text, compact(*entry)) << text << " " << id << " " << hide;
        // One place is asked for up to six times, by three viewers with the owner kept or hidden.
        // A text cached for one of these must not come out for another whose entry differs, for
        // example by its owner.
        EXPECT_EQ(visible_message_entry_text(state, message, viewer, names, finish, &cache, place), entry_text)
            << text << " " << id << " " << hide;
        ++written;
      }
  }
  // 17 messages, three viewers and two settings allow 102 entries at most, and more than 51 must
  // have been compared. Otherwise a rule that hides too much would let the loop pass almost
  // unused.
  EXPECT_GT(written, messages.size() * 3);

  // A history handed out for editing empties the cache: the line at a place may then be another.
  Json edited = parse(messages[0]);
  edited["text"] = "書き直した";
  // Called for its effect on the cache. The returned history is not changed, since the edited
  // message is a separate copy.
  ASSERT_NE(messages_for_edit(state), nullptr);
  const auto keep = [](Json&) {};
  // Place 0 was cached for this viewer with the old text, so a leftover entry would show up here
  // as the wrong body.
  EXPECT_EQ(visible_message_entry_text(state, edited, record(gm), names, keep, &cache, 0),
            compact(*visible_message_entry(state, edited, record(gm), names)));
}

}  // namespace
}  // namespace vornakel::domain
