// The rules' own answers to payloads that the protocol's record reading judges otherwise: a
// required field left out that the rule defaults, null where the rule tells it from absence, a
// kind the rule refuses with its own code. Each runs the whole road (admitted, then routed).
#include <gtest/gtest.h>

#include <optional>

#include "chat_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// Starts each test with a voice group without members and a handout with default contents, both
// made by the GM through the same commands the tests examine.
class CommandPayloadRulesTest : public testing::ChatFixture {
 protected:
  // The base set-up has to come first, because routing needs its state and participants. A failed
  // assertion here keeps the test body from running with empty ids.
  void SetUp() override {
    ChatFixture::SetUp();
    // An empty member list is accepted. Leaving the list out is refused, as the table of refusals
    // shows.
    auto group = route(gm, "voice.channel.create", Json{{"name", "卓"}, {"participant_ids", Json::array()}});
    ASSERT_TRUE(group.has_value()) << group.error().message;
    voice_group = *support::json_string((*group)["channel_id"]);
    // An empty payload is enough, since a handout's fields all have defaults.
    auto made = route(gm, "handout.create", Json::object());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    handout = *support::json_string((*made)["handout_id"]);
  }
  // Uses the same operation id and time for each call, even for several commands in one test. The
  // participant is looked up anew, so changes made by earlier commands count.
  DomainResult<Json> route(const std::string& who, std::string_view type, const Json& payload) {
    return testing::route_command(state, record(who), type, payload, "op", t0);
  }
  // Routes the payload and expects the refusal `error` with the state left as it was, or, with no
  // error, acceptance: then the command's answer is given.
  std::optional<Json> expect_outcome(const std::string& who, std::string_view type, const char* payload,
                                     const std::optional<DomainError>& error, const char* name) {
    // Taken before routing, so that a refusal which had already written something is noticed.
    const std::string before = dump(state);
    auto result = route(who, type, parse(payload));
    if (error) {
      // An unexpected acceptance is reported without ending the test, so the remaining rows of the
      // table still run. The state comparison below then normally fails as well.
      if (result) {
        ADD_FAILURE() << name << " gave " << compact(*result);
      } else {
        EXPECT_EQ(result.error(), *error) << name;
      }
      EXPECT_EQ(dump(state), before) << name;
      // Nothing is returned both for the expected refusal and for a failure already reported, so a
      // caller looks further only after a real acceptance.
      return std::nullopt;
    }
    if (!result) {
      ADD_FAILURE() << name << ": " << result.error().message;
      return std::nullopt;
    }
    return *result;
  }
  std::string voice_group, handout;
};

// Several payloads are wrong in two ways at once, and the code that comes back shows which check
// runs first. The order is part of what clients see: the role is judged before the payload, and
// the target before the flag.
TEST_F(CommandPayloadRulesTest, RefusalsKeepTheRulesCodesAndOrder) {
  const DomainError bad_name{"invalid_value", "通話グループ名は制御文字を含まない1〜80文字で指定してください"};
  const DomainError bad_members{"invalid_participants", "通話グループの参加者は64人以内で指定してください"};
  struct Case {
    const char* name;
    std::string who;
    const char* type;
    const char* payload;
    DomainError error;
  };
  // In the row with "capabilities" the participant id is of the wrong kind too, but the refusal
  // concerns the capabilities. Blocking oneself with the flag "x" likewise answers about oneself,
  // and an unknown character is reported before its missing value.
  const std::vector<Case> cases = {
      {"group name left out", gm, "voice.channel.create", R"({"participant_ids": []})", bad_name},
      {"group members left out", gm, "voice.channel.create", R"({"name": "x"})", bad_members},
      {"player before payload", player, "voice.channel.create", R"({})", {"not_authorized", "GM権限が必要です"}},
      {"group id of another kind", gm, "voice.channel.close", R"({"channel_id": 5})",
       {"invalid_command", "channel_idが必要です"}},
      {"capabilities before the id", gm, "participant.update", R"({"capabilities": [], "participant_id": 5})",
       {"invalid_command", "追加権限は指定できません。役割から決まります"}},
      {"role null", gm, "member.set_role", R"({"participant_id": "@player", "role": null})",
       {"invalid_role", "不正な役割です"}},
      {"role unknown", gm, "member.set_role", R"({"participant_id": "@player", "role": "boss"})",
       {"invalid_role", "不正な役割です"}},
      {"block without a flag", gm, "participant.block", R"({"participant_id": "@player"})",
       {"invalid_value", "ブロックはtrue/falseで指定してください"}},
      {"self before the flag", gm, "participant.block", R"({"participant_id": "@gm", "blocked": "x"})",
       {"not_authorized", "自分自身はブロックできません"}},
      {"unknown target before the flag", gm, "participant.block", R"({"participant_id": "nobody"})",
       {"not_found", "参加者がありません"}},
      {"handout id left out", gm, "handout.update", R"({"changes": {}})", {"invalid_command", "handout_idが必要です"}},
      {"handout unknown", gm, "handout.publish", R"({"handout_id": "handout_none"})",
       {"not_found", "資料がありません"}},
      {"status value null", player, "character.status", R"({"character_id": "c1", "status_id": "hp", "value": null})",
       {"invalid_value", "数値を指定してください"}},
      {"status mode unknown", player, "character.status",
       R"({"character_id": "c1", "status_id": "hp", "value": 1, "mode": "bogus"})",
       {"invalid_mode", "不正な数値操作です"}},
      {"status character unknown before value", player, "character.status", R"({"character_id": "nobody"})",
       {"not_found", "キャラクターがありません"}},
      {"spectator before payload", spectator, "character.status", R"({})",
       {"not_authorized", "観戦者は状態変更できません"}},
      {"character id null", player, "character.delete", R"({"character_id": null})",
       {"invalid_command", "character_idが必要です"}},
      {"changes left out", player, "character.update", R"({"character_id": "c1"})",
       {"invalid_command", "changesが必要です"}},
      {"change of the id", player, "character.update", R"({"character_id": "c1", "changes": {"id": "c9"}})",
       {"invalid_field", "変更できない項目です"}},
      {"item id before the type", player, "item.polish", R"({})", {"invalid_command", "object_idが必要です"}},
      {"item type unknown", player, "item.polish", R"({"object_id": "object.ball"})",
       {"unknown_command", "未対応のアイテム操作です"}},
      {"item id empty", player, "item.retrieve", R"({"object_id": "", "position": [0, 0, 0]})",
       {"invalid_command", "object_idが必要です"}},
  };
  for (const Case& c : cases) {
    std::string text = c.payload;
    // Participant ids are known only once the fixture has run, so the payloads carry placeholders.
    // The first occurrence of each is replaced, which is enough for these rows.
    for (const auto& [word, id] : {std::pair{"@player", player}, std::pair{"@gm", gm}})
      if (auto at = text.find(word); at != std::string::npos) text.replace(at, std::string_view(word).size(), id);
    // The rows share one state without restoring it, which works because a refused command must
    // leave it unchanged.
    const std::string before = dump(state);
    auto result = route(c.who, c.type, parse(text));
    // Stops the test on an acceptance: there would be no error to read, and the later rows would
    // start from a changed state.
    ASSERT_FALSE(result.has_value()) << c.name << " gave " << compact(*result);
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }
}

// The other side of the refusals: what the rules let through, which defaults they fill in, and
// which values they store untouched.
TEST_F(CommandPayloadRulesTest, AcceptedPayloadsKeepWhatTheRulesStore) {
  // Keys the rule does not read are ignored, even where the record refuses them.
  auto renamed = route(player, "participant.update",
                       Json{{"participant_id", player}, {"display_name", "新しい名前"}, {"colour", "red"}});
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  // The display name took effect although the payload also held the unknown key "colour".
  EXPECT_EQ(state["participants"][player]["display_name"], "新しい名前");

  // A title of another kind takes the default; the asset list is stored as sent.
  auto made = route(gm, "handout.create", parse(R"({"title": 5, "asset_ids": [1, "a"]})"));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const Json& stored = state["handouts"][*support::json_string((*made)["handout_id"])];
  EXPECT_EQ(stored["title"], "新しい資料");
  // The number beside the string shows that the list's elements are neither checked nor converted
  // on the way in.
  EXPECT_EQ(compact(stored["asset_ids"]), R"([1,"a"])");

  // An update without changes still counts a revision.
  ASSERT_TRUE(route(gm, "handout.update", Json{{"handout_id", handout}}).has_value());
  // The handout was created in the set-up, and the count stands at 1 after this single update, so
  // creating it did not count.
  EXPECT_EQ(state["entity_revisions"]["handout:" + handout], 1);

  // A group renamed keeps its members; null members are refused, not read as "unchanged".
  ASSERT_TRUE(route(gm, "voice.channel.update", Json{{"channel_id", voice_group}, {"name", "新卓"}}).has_value());
  // The members were not sent along. An update takes that as no change, where a create without
  // them is refused.
  EXPECT_EQ(state["voice_channels"][voice_group]["name"], "新卓");
  auto nulled = route(gm, "voice.channel.update", Json{{"channel_id", voice_group}, {"name", nullptr}});
  ASSERT_FALSE(nulled.has_value());
  EXPECT_EQ(nulled.error().code, "invalid_value");
}

// Creation and update treat foreign keys differently: creation drops the ones it does not take,
// while a single one among the changes refuses the whole update.
TEST_F(CommandPayloadRulesTest, CharacterDocumentsAreStoredAsSent) {
  // Each case creates or changes a character; `stored` lists fields of the record afterwards (as
  // compact JSON: numbers keep the digits they were sent with), `error` the refusal instead.
  struct Case {
    const char* name;
    const char* type;
    const char* payload;
    // Serves twice, as the list of fields to pick from the record and as the exact text expected
    // for them. It is null in the rows that expect a refusal, where it must not be parsed.
    const char* stored;
    std::optional<DomainError> error;
  };
  const DomainError no_changes{"invalid_command", "changesが必要です"};
  const DomainError not_changeable{"invalid_field", "変更できない項目です"};
  // A "character" member is the document as soon as it is present: the outer name "外" is ignored
  // even when the member is null, and the defaults apply. A null "listed" counts as given and is
  // refused, while a null "profile" is stored. The values 2 and 2.0 stay distinct.
  const std::vector<Case> cases = {
      {"payload is the document", "character.create", R"({"name": "ボブ", "order": 2, "profile": "p"})",
       R"({"name":"ボブ","order":2,"profile":"p"})", {}},
      {"nested document wins", "character.create", R"({"character": {"name": "ボブ", "order": 2.0}, "name": "外"})",
       R"({"name":"ボブ","order":2.0})", {}},
      {"null document", "character.create", R"({"character": null, "name": "外"})",
       R"({"kind":"pc","name":"新しいキャラクター"})", {}},
      {"name of another kind", "character.create", R"({"name": 5, "kind": "npc"})",
       R"({"kind":"npc","name":"新しいキャラクター"})", {}},
      {"name null", "character.create", R"({"name": null, "profile": null})",
       R"({"name":"新しいキャラクター","profile":null})", {}},
      {"keys outside the document", "character.create", R"({"id": "c9", "gm_note": "x", "owner": "o", "name": "ボブ"})",
       R"({"name":"ボブ","owner":"player-1"})", {}},
      {"listed null is given", "character.create", R"({"listed": null})", nullptr,
       DomainError{"invalid_character", "HUDの表示状態はtrue/falseで指定してください"}},
      {"empty name kept", "character.create", R"({"name": ""})", R"({"name":""})", {}},
      {"integer change", "character.update", R"({"character_id": "c1", "changes": {"order": 3}})",
       R"({"name":"アリス","order":3})", {}},
      {"real change", "character.update", R"({"character_id": "c1", "changes": {"order": 3.0, "profile": null}})",
       R"({"order":3.0,"profile":null})", {}},
      {"empty changes", "character.update", R"({"character_id": "c1", "changes": {}})", R"({"name":"アリス"})", {}},
      {"changes null", "character.update", R"({"character_id": "c1", "changes": null})", nullptr, no_changes},
      {"changes a list", "character.update", R"({"character_id": "c1", "changes": [["name", "x"]]})", nullptr,
       no_changes},
      {"unknown key beside a good one", "character.update",
       R"({"character_id": "c1", "changes": {"name": "x", "owner": "player-2"}})", nullptr, not_changeable},
      {"unknown null key", "character.update", R"({"character_id": "c1", "changes": {"gm_note": null}})", nullptr,
       not_changeable},
      {"character before changes", "character.update", R"({"character_id": "nobody", "changes": {"id": 1}})",
       nullptr, DomainError{"not_found", "キャラクターがありません"}},
      {"bad change after the key check", "character.update",
       R"({"character_id": "c1", "changes": {"listed": "yes", "owner": "o"}})", nullptr, not_changeable},
      {"bad change", "character.update", R"({"character_id": "c1", "changes": {"listed": "yes"}})", nullptr,
       DomainError{"invalid_character", "HUDの表示状態はtrue/falseで指定してください"}},
  };
  for (const Case& c : cases) {
    // Accepted rows create or change characters, so each row starts from this copy and the state
    // is put back at the end of the loop.
    const Json clean = state;
    if (const auto result = expect_outcome(player, c.type, c.payload, c.error, c.name)) {
      const Json& stored = state["characters"][*support::json_string((*result)["character_id"])];
      Json picked = parse(c.stored);
      // Replaces each expected value by the stored one and keeps the keys. The marker string keeps
      // a missing field apart from one stored as null, which the "profile" rows depend on.
      for (auto& [key, value] : picked.items()) value = stored.contains(key) ? stored[key] : Json("(absent)");
      EXPECT_EQ(compact(picked), c.stored) << c.name;
      // The id "c9" sent by one row must not become the new character's id.
      EXPECT_FALSE(state["characters"].contains("c9")) << c.name;
    }
    state = clean;
  }
}

// A waiting move is confirmed by naming its event. Any other payload gets one and the same
// refusal, whether the id is different, of another kind, null or missing, or the payload is no
// object.
TEST_F(CommandPayloadRulesTest, TeleportReadyTakesOnlyTheCurrentEventId) {
  const DomainError stale{"not_authorized", "移動要求が失効しています"};
  const std::pair<const char*, bool> cases[] = {
      {R"({"event_id": "teleport_1"})", true},
      {R"({"event_id": "teleport_1", "loaded_asset_ids": 5})", true},  // the rest of the payload is not judged
      {R"({"event_id": "teleport_2"})", false},
      {R"({"event_id": 1})", false},
      {R"({"event_id": null})", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const auto& [payload, ready] : cases) {
    const Json clean = state;
    // Placed directly in the participant's record after the copy was taken, so that restoring the
    // state removes it again.
    state["participants"][player]["pending_teleport"] = parse(R"({"event_id": "teleport_1", "position": [1, 0, 2]})");
    // Taken with the request already in place: a refused confirmation must leave it waiting for
    // the right one.
    const std::string before = dump(state);
    auto result = route(player, "participant.teleport_ready", parse(payload));
    if (ready) {
      ASSERT_TRUE(result.has_value()) << payload << ": " << result.error().message;
      // The position comes from the stored request. The payload does not carry one, so the client
      // cannot choose where it lands.
      EXPECT_EQ(compact(state["participants"][player]["body_position"]), "[1,0,2]") << payload;
      // Confirming uses the request up, so the same event id cannot be confirmed a second time.
      EXPECT_FALSE(state["participants"][player].contains("pending_teleport")) << payload;
    } else {
      ASSERT_FALSE(result.has_value()) << payload;
      EXPECT_EQ(result.error(), stale) << payload;
      EXPECT_EQ(dump(state), before) << payload;
    }
    state = clean;
  }
}

// The role is checked first, then the scene id, and after that whether the scene exists. The other
// members do not get in the way of that order.
TEST_F(CommandPayloadRulesTest, SceneActivationNamesItsSceneFirst) {
  struct Case {
    const char* name;
    std::string who;
    const char* payload;
    std::optional<DomainError> error;
  };
  const DomainError no_scene{"invalid_command", "scene_idが必要です"};
  // In the second row the spawn object's id is wrong as well, but the refusal names the scene id.
  // In the last row "yes" and 1 stand where flags belong, and the activation still goes through.
  const std::vector<Case> cases = {
      {"player before payload", player, R"({"scene_id": 5})", DomainError{"not_authorized", "GM権限が必要です"}},
      {"scene id of another kind", gm, R"({"scene_id": 5, "spawn_object_id": 5})", no_scene},
      {"scene id empty", gm, R"({"scene_id": ""})", no_scene},
      {"no payload object", gm, R"([])", no_scene},
      {"scene unknown", gm, R"({"scene_id": "scene.none"})", DomainError{"not_found", "シーンがありません"}},
      {"flags of another kind", gm, R"({"scene_id": "scene.yard", "skip_audio": "yes", "reset": 1})", {}},
  };
  for (const Case& c : cases) {
    const Json clean = state;
    // Entered for the accepted row alone, which is why the scene compared below can be a fixed
    // one.
    if (expect_outcome(c.who, "scene.activate", c.payload, c.error, c.name)) {
      EXPECT_EQ(state["active_scene_id"], "scene.yard") << c.name;
    }
    // A successful activation changes the active scene, so the state is put back before another
    // row runs.
    state = clean;
  }
}

}  // namespace
}  // namespace vornakel::domain
