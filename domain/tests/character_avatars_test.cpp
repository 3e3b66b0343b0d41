/*
 * Checks how character avatars are placed in a scene, possessed by a participant, left again and
 * stowed. Commands run straight on the fixture's session state through the game command table, and
 * the tests read the result from the characters, participants and entity revisions. Possession
 * moves the participant's body by a pending teleport, which the tests complete by hand with
 * arrive() before the next move. The return place recorded at the first possession stays in force
 * through a switch until the release.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/admission/game_command_table.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/session_upkeep.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// Puts the game master and the player in one scene at one spot, ready and connected, with two
// characters that have avatars. Possession asks for all of this, so a test takes away just the
// part it is about.
class CharacterAvatarTest : public testing::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    for (const std::string& id : {gm, player}) {
      Json& p = state["participants"][id];
      p["ready"] = true;
      p["connected"] = true;
      p["scene_id"] = "scene.hall";
      p["body_position"] = parse("[10, 0, 5]");
      p["body_rotation"] = parse("[0, 0, 0, 1]");
    }
    state["characters"]["c1"]["avatar_asset_id"] = "vrm_a";
    state["characters"]["c2"] = parse(R"({"id": "c2", "name": "ボブ", "owner": "player-1", "avatar_asset_id": "vrm_b",
        "private_fields": [], "listed": true, "secret_profile": "", "statuses": [], "parameters": []})");
  }
  // The sender's record is copied before the command runs, so the context keeps the participant as
  // it was while the handler writes to the state. The dereference needs a type that the command
  // table answers.
  DomainResult<Json> command(const std::string& who, std::string_view type, const Json& payload) {
    const Json sender = record(who);
    return *run_game_command(CommandContext{state, sender, type, "op", t0, random},
                             read_admitted_command(type, payload));
  }
  void ok(const std::string& who, std::string_view type, const Json& payload) {
    auto result = command(who, type, payload);
    ASSERT_TRUE(result.has_value()) << type << ": " << result.error().message;
  }
  // The client reports the teleport done: the body takes its target.
  void arrive(const std::string& who) {
    // Needs a pending teleport to copy from. Erasing it afterwards matters, because possession is
    // refused while one is still there.
    Json& p = state["participants"][who];
    p["body_position"] = p["pending_teleport"]["position"];
    p["body_rotation"] = p["pending_teleport"]["rotation"];
    p.erase("pending_teleport");
  }
  Json placement(const char* id) { return state["characters"][id]["avatar_placement"]; }
};

TEST_F(CharacterAvatarTest, PlacesTheAvatarInFrontOfTheBody) {
  struct Case {
    const char* rotation;
    const char* position;
  };
  // With no position given, the avatar stands 1.5 in front of the body at [10, 0, 5]. Unturned,
  // front is -z, which gives z = 5 - 1.5 = 3.5; a quarter turn about y makes front -x, which gives
  // x = 10 - 1.5 = 8.5. The computed axes become doubles, while the height stays the integer sent.
  for (const Case& c : {Case{"[0, 0, 0, 1]", "[10.0,0,3.5]"},
                        Case{"[0, 0.7071067811865476, 0, 0.7071067811865476]", "[8.5,0,5.0]"}}) {
    state["participants"][player]["body_rotation"] = parse(c.rotation);
    // Stowed anew for each case, so that placing the avatar has to clear the mark every time.
    state["characters"]["c1"]["stowed"] = true;
    ok(player, "character.avatar.place", parse(R"({"character_id": "c1"})"));
    EXPECT_EQ(compact(placement("c1")["position"]), c.position);
    EXPECT_EQ(compact(placement("c1")["rotation"]), compact(parse(c.rotation)));
    EXPECT_EQ(placement("c1")["scene_id"], "scene.hall");
    EXPECT_EQ(state["characters"]["c1"]["stowed"], false);
  }
  // The loop placed c1 twice, and each placement raised the revision by one.
  EXPECT_EQ(state["entity_revisions"]["character:c1"], 2);
}

TEST_F(CharacterAvatarTest, PossessSwitchReleaseAndStow) {
  ok(player, "character.avatar.place", parse(R"({"character_id": "c1", "position": [1, 0, 1]})"));
  ok(player, "character.avatar.place", parse(R"({"character_id": "c2", "position": [2, 0, 2]})"));
  auto possessed = command(player, "character.possess", parse(R"({"character_id": "c1"})"));
  ASSERT_TRUE(possessed.has_value()) << possessed.error().message;
  const Json& teleport = (*possessed)["pending_teleport"];
  // The command answers with the teleport that takes the body to the avatar's place at [1, 0, 1];
  // the client has yet to carry it out.
  EXPECT_EQ(teleport["reason"], "character_possess");
  EXPECT_EQ(compact(teleport["position"]), "[1,0,1]");
  EXPECT_TRUE(support::json_string(teleport["event_id"])->starts_with("teleport_"));
  // The place of the body before the possession is kept in full, scene and rotation included,
  // because the release has to restore it.
  EXPECT_EQ(compact(state["participants"][player]["possession"]),
            R"({"character_id":"c1","return_position":[10,0,5],"return_rotation":[0,0,0,1],"return_scene_id":"scene.hall"})");
  // Moves are ignored until the client is ready; then the avatar follows the body.
  EXPECT_FALSE(move_participant_body(state, player, parse(R"({"position": [3, 0, 3]})")));
  arrive(player);
  // The body sent along is where the player stands at the moment of the switch. The avatar being
  // left, c1, is put down there, at [4, 0, 4].
  ok(player, "character.possess", parse(R"({"body": {"position": [4, 0, 4], "rotation": [0, 0, 0, 1]},
                                           "character_id": "c2"})"));
  EXPECT_EQ(compact(placement("c1")["position"]), "[4,0,4]");
  EXPECT_EQ(state["participants"][player]["possession"]["character_id"], "c2");
  // Still the spot from before the first possession, not the place where c1 was left, so any
  // number of switches leads back to one origin.
  EXPECT_EQ(compact(state["participants"][player]["possession"]["return_position"]), "[10,0,5]");
  arrive(player);

  // The gm stows c2: its possessor goes back to where it left first.
  const Json revision = state["entity_revisions"]["character:c2"];
  // Stowing by someone else ends the possession too. The body is set to the return place at once,
  // and a teleport is issued as well so that the client follows.
  ok(gm, "character.avatar.stow", parse(R"({"character_id": "c2"})"));
  const Json& back = state["participants"][player];
  EXPECT_TRUE(back["possession"].is_null());
  EXPECT_EQ(compact(back["body_position"]), "[10,0,5]");
  EXPECT_EQ(back["pending_teleport"]["reason"], "character_release");
  EXPECT_TRUE(placement("c2").is_null());
  // Releasing the possessor and dropping the placement together count as one change of the
  // character.
  EXPECT_EQ(state["entity_revisions"]["character:c2"], *support::json_u64(revision) + 1);

  const std::string before = dump(state);
  // A release with nothing to release succeeds and writes nothing, even for a spectator, who is
  // refused the commands that change a character.
  auto again = command(spectator, "character.release", Json::object());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(compact(*again), R"({"pending_teleport":null,"released":false})");
  EXPECT_EQ(dump(state), before);
}

TEST_F(CharacterAvatarTest, ReleaseToADeletedSceneGoesToTheActiveScene) {
  // The recorded return scene does not exist in the session, so neither it nor the position that
  // belonged to it may be used.
  state["participants"][player]["possession"] =
      parse(R"({"character_id": "c1", "return_position": [7, 0, 7], "return_rotation": [0, 0, 0, 1],
                "return_scene_id": "scene.gone"})");
  state["participants"][player]["ready"] = false;
  ASSERT_TRUE(release_possession_and_return(state, player, random));
  const Json& p = state["participants"][player];
  EXPECT_EQ(p["scene_id"], state["active_scene_id"]);
  EXPECT_NE(compact(p["body_position"]), "[7,0,7]");
  EXPECT_FALSE(p.contains("pending_teleport"));  // not ready: moved at once
}

TEST_F(CharacterAvatarTest, RefusalsLeaveTheStateAlone) {
  state["characters"]["c1"]["avatar_placement"] =
      parse(R"({"scene_id": "scene.hall", "position": [1, 0, 2], "rotation": [0, 0, 0, 1]})");
  state["characters"]["c2"]["avatar_placement"] =
      parse(R"({"scene_id": "scene.yard", "position": [1, 0, 2], "rotation": [0, 0, 0, 1]})");
  // The game master holds c1, which makes it both impossible to place again and in use for the
  // player; c2 stands in another scene and so cannot be possessed from the hall.
  state["participants"][gm]["possession"] = parse(R"({"character_id": "c1", "return_position": [0, 0, 0],
      "return_rotation": [0, 0, 0, 1], "return_scene_id": "scene.hall"})");
  struct Case {
    std::string who;
    const char* type;
    const char* payload;
    DomainError error;
  };
  const DomainError bad_body{"not_authorized", "身体の座標が不正です"};
  // A body coordinate of exactly 100000 is already too far here, and a rotation of length 1.01 has
  // the squared length 1.0201. A bad body is refused on release although the player possesses
  // nothing, so it is checked before the empty release is answered. An explicit null rotation is
  // an error and not the same as leaving it out.
  const std::vector<Case> cases = {
      {player, "character.release", R"({"body": {"position": [100000, 0, 0], "rotation": [0, 0, 0, 1]}})", bad_body},
      {player, "character.release", R"({"body": {"position": [1, 0, 0]}})", bad_body},
      {player, "character.possess", R"({"body": null, "character_id": "c1"})", bad_body},
      {player, "character.avatar.place", R"({"character_id": "c2", "rotation": [0, 0, 0, 1.01]})",
       {"not_authorized", "向きが不正です"}},
      {player, "character.avatar.place", R"({"character_id": "c2", "rotation": null})",
       {"not_authorized", "向きが不正です"}},
      {player, "character.avatar.place", R"({"character_id": "c2", "position": [0, 0]})",
       {"not_authorized", "配置先の座標が不正です"}},
      {player, "character.avatar.place", R"({"character_id": "c1"})",
       {"not_authorized", "操作中のキャラクターは配置し直せません"}},
      {player, "character.possess", R"({"character_id": "c1"})",
       {"character_in_use", "このキャラクターは他の参加者が操作しています"}},
      {player, "character.possess", R"({"character_id": "c2"})",
       {"not_authorized", "同じシーンのキャラクターだけに乗り移れます"}},
      {player, "character.possess", R"({"character_id": "npc"})", {"not_authorized", "このキャラクターを閲覧できません"}},
      {player, "character.possess", R"({})", {"invalid_command", "character_idが必要です"}},
      {spectator, "character.possess", R"({"character_id": "c1"})", {"not_authorized", "観戦者は状態変更できません"}},
  };
  for (const Case& c : cases) {
    // The whole state is compared as text, so a revision, message or audit entry written before
    // the refusal would show up.
    const std::string before = dump(state);
    auto result = command(c.who, c.type, parse(c.payload));
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error(), c.error) << c.payload;
    EXPECT_EQ(dump(state), before) << c.payload;
  }
  // Possession's own gates, in order.
  Json& p = state["participants"][player];
  // c2 is in another scene and would be refused for that anyway. Getting this message instead
  // shows that readiness is checked before the scene.
  p["ready"] = false;
  EXPECT_EQ(command(player, "character.possess", parse(R"({"character_id": "c2"})")).error().message,
            "入室してから操作してください");
  p["ready"] = true;
  // An empty object is enough to count as a teleport under way.
  p["pending_teleport"] = Json::object();
  EXPECT_EQ(command(player, "character.possess", parse(R"({"character_id": "c2"})")).error().message,
            "移動が完了してから操作してください");
}

}  // namespace
}  // namespace vornakel::domain
