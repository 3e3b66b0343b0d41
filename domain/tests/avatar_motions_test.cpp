/*
 * Sends motion commands into a session state, checks the playback each one starts, stops or is
 * refused, and then how later changes to the shown avatar end it. A play writes the participant's
 * playback, a render reference and the last intent number; a stop, the expiry or the upkeep takes
 * the playback away again. Commands carry the participant's target key and a rising intent number,
 * so payloads are built from the current state. The upkeep compares the state with an earlier
 * copy, or uses what a StateRollback knows of the writes, and renews the target of a participant
 * whose shown avatar changed. The last test keeps motion assets out of other commands.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::dump;
using testing::parse;

// The clock of a command unless a test gives another. Times are in milliseconds, so m_own with its
// duration of 500 is over at 1500.
constexpr std::int64_t start = 1000;

class AvatarMotionTest : public testing::ChatFixture {
 protected:
  // Puts the player in a position to play: an open session, a ready participant and an avatar with
  // an asset. The sources lie around the bounds of what is accepted: m_own belongs to player-1 and
  // m_other to someone else; m_std has the longest duration that still plays, m_long one
  // millisecond more, and m_zero none.
  void SetUp() override {
    ChatFixture::SetUp();
    state["status"] = "open";
    Json& p = state["participants"][player];
    p["ready"] = true;
    p["connected"] = true;
    p["scene_id"] = "scene.hall";
    p["presence_generation"] = "presence_1";
    p["avatar"] = parse(R"({"asset_id": "vrm_p", "preset": "custom"})");
    state["avatar_motion_sources"] = parse(R"({
      "m_own": {"owner_identity_id": "player-1", "duration_ms": 500, "asset_content_hash": "h1"},
      "m_std": {"builtin": true, "duration_ms": 300000, "asset_content_hash": "h2"},
      "m_other": {"owner_identity_id": "someone", "duration_ms": 500, "asset_content_hash": "h3"},
      "m_long": {"builtin": true, "duration_ms": 300001, "asset_content_hash": "h4"},
      "m_zero": {"builtin": true, "duration_ms": 0, "asset_content_hash": "h5"}})");
  }
  // The sender is a copy taken before the command, so the context does not look into the record
  // the command is about to write.
  DomainResult<Json> motion(std::string_view type, Json payload, std::int64_t now = start) {
    const Json sender = record(player);
    return run_motion_command(CommandContext{state, sender, type, "op", now, random},
                              read_admitted_command(type, payload));
  }
  // The target key is read from the state at the moment of the call, so a payload made before a
  // change of target is stale after it. The sequence is Json and not an integer, which lets a test
  // pass -1 or 2.0. Stops are built from this payload too, with the asset members left in.
  Json play(Json seq, const char* asset = "m_own") {
    return Json{{"motion_target_generation", participant_motion_target_key(record(player))},
                {"intent_seq", std::move(seq)},
                {"motion_asset_id", asset},
                {"avatar_asset_id", "vrm_p"}};
  }
  const Json& playbacks() { return state["avatar_motion_playbacks"]; }
};

TEST_F(AvatarMotionTest, PlaysAndExpiresWhenTheDurationHasPassed) {
  auto result = motion("motion.play", play(1));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const Json& playback = playbacks()[player];
  EXPECT_EQ((*result)["playback_id"], playback["playback_id"]);
  EXPECT_EQ(playback["started_at"], start);
  EXPECT_EQ(playback["scene_id"], "scene.hall");
  EXPECT_EQ(playback["avatar_asset_id"], "vrm_p");
  EXPECT_EQ(playback["asset_content_hash"], "h1");
  EXPECT_EQ(state["avatar_motion_render_refs"][player]["m_own"]["permission"], "render_only");
  EXPECT_EQ(record(player)["motion_intent_seq"], 1);

  // Started at 1000 for 500 ms: at 1499 one millisecond is left, at 1500 the playback is due. The
  // expiry erases the entry that playback refers to, so that reference must not be read after it.
  EXPECT_FALSE(any_motion_playback_due(state, 1499));
  EXPECT_FALSE(expire_finished_motion_playbacks(state, 1499));
  EXPECT_TRUE(expire_finished_motion_playbacks(state, 1500));
  EXPECT_FALSE(playbacks().contains(player));
  // The render reference outlives the playback.
  EXPECT_TRUE(state["avatar_motion_render_refs"][player].contains("m_own"));

  // The number has to rise from 1 to 2, or the play would be ignored. A looping playback does not
  // end with its duration: ten million milliseconds later it is still there.
  Json looping = play(2);
  looping["loop"] = true;
  ASSERT_TRUE(motion("motion.play", looping).has_value());
  EXPECT_FALSE(expire_finished_motion_playbacks(state, start + 10'000'000));
  // A clock before the start counts as no time elapsed.
  EXPECT_EQ(read_motion_playback_timing(playbacks()[player]).started_at, start);
}

TEST_F(AvatarMotionTest, RefusesBadCommandsAndLeavesTheStateAsItWas) {
  // The presence part of this key is the current one and the part before the colon is not; one
  // mismatch makes the key stale.
  Json stale = play(1);
  stale["motion_target_generation"] = "old:presence_1";
  Json other_avatar = play(1);
  other_avatar["avatar_asset_id"] = "vrm_x";
  const DomainError intent = domain_error("INVALID_MOTION_INTENT", "モーション操作の順序が不正です");
  const DomainError stale_error =
      domain_error("STALE_MOTION_TARGET", "操作するアバターが変わりました。もう一度選択してください");
  const DomainError not_owned =
      domain_error("MOTION_NOT_OWNED", "自分のモーションまたは標準モーションを選択してください");
  struct Case {
    const char* name;
    const char* type;
    Json payload;
    DomainError error;
  };
  // An intent number is an integer from 1 to 2^53 - 1, a range a double holds exactly: 2.0 is
  // refused as a floating-point value, 2^53 as one too large. Someone else's asset, an unknown one
  // and one with a duration out of range share one error, so the reply does not tell them apart.
  const std::vector<Case> cases = {
      {"unknown type", "motion.pause", play(1), domain_error("UNKNOWN_COMMAND", "不明なモーション操作です")},
      {"seq 0", "motion.play", play(0), intent},
      {"seq -1", "motion.play", play(-1), intent},
      {"seq 2.0", "motion.play", play(2.0), intent},
      {"seq 2^53", "motion.play", play(9007199254740992ULL), intent},
      {"seq missing", "motion.stop", Json{{"motion_target_generation", play(1)["motion_target_generation"]}}, intent},
      {"stale key on stop", "motion.stop", stale, stale_error},
      {"other avatar asset", "motion.play", other_avatar, stale_error},
      {"not owned", "motion.play", play(1, "m_other"), not_owned},
      {"not in catalogue", "motion.play", play(1, "m_none"), not_owned},
      {"zero duration", "motion.play", play(1, "m_zero"), not_owned},
      {"too long", "motion.play", play(1, "m_long"), not_owned},
  };
  for (const Case& c : cases) {
    // The whole state is compared as text, so a refusal that used up the intent number would show
    // as well.
    const std::string before = dump(state);
    auto result = motion(c.type, c.payload);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }

  // None of the three has an avatar asset to move: the preset is none, the avatar is null, or the
  // asset id is absent. play(1) is built after the change, so its target key is read from the
  // changed record.
  for (const char* avatar : {R"({"asset_id": "vrm_p", "preset": "none"})", "null", R"({"preset": "custom"})"}) {
    state["participants"][player]["avatar"] = parse(avatar);
    auto result = motion("motion.play", play(1));
    ASSERT_FALSE(result.has_value()) << avatar;
    EXPECT_EQ(result.error(), domain_error("UNSUPPORTED_MOTION_AVATAR", "VRMアバターを選ぶと利用できます"));
  }
  // The avatar is still the one without an asset, and ready stays false for the last check. The
  // answers therefore show an order as well: session status first, then readiness, then the
  // avatar.
  state["participants"][player]["ready"] = false;
  EXPECT_EQ(motion("motion.play", play(1)).error(),
            domain_error("FORBIDDEN", "セッションに参加してから再生してください"));
  state["status"] = "preparing";
  EXPECT_EQ(motion("motion.play", play(1)).error(),
            domain_error("FORBIDDEN", "入室準備が完了するとモーションを再生できます"));
}

TEST_F(AvatarMotionTest, OrdersCommandsByIntentAndStopsOnlyTheNamedPlayback) {
  // Starts two below the largest number accepted, 2^53 - 1, which leaves room for two more
  // commands, the last of them at the bound itself.
  ASSERT_TRUE(motion("motion.play", play(9007199254740991ULL - 2, "m_std")).has_value());
  const std::string before = dump(state);
  // The same number again, now with another asset: the command succeeds but does nothing, and its
  // reply says so.
  auto repeated = motion("motion.play", play(9007199254740991ULL - 2));
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(*repeated, (Json{{"ignored", true}, {"intent_seq", 9007199254740991ULL - 2}}));
  EXPECT_EQ(dump(state), before);

  Json stop = play(9007199254740991ULL - 1);
  // A stop that names another playback succeeds with stopped false and leaves the playing one
  // alone, yet its intent number is used up.
  stop["playback_id"] = "motion_other";
  auto missed = motion("motion.stop", stop);
  ASSERT_TRUE(missed.has_value());
  EXPECT_EQ((*missed)["stopped"], false);
  EXPECT_TRUE(playbacks().contains(player));
  EXPECT_EQ(record(player)["motion_intent_seq"], 9007199254740991ULL - 1);

  stop = play(9007199254740991ULL);
  stop.erase("playback_id");
  // Without a playback_id the stop ends whatever the participant is playing.
  auto stopped = motion("motion.stop", stop);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ((*stopped)["stopped"], true);
  EXPECT_FALSE(playbacks().contains(player));
}

TEST_F(AvatarMotionTest, ChangingTheShownAvatarDropsThePlaybackAndRenewsTheTarget) {
  for (const char* change : {"scene", "presence", "avatar", "disconnect"}) {
    // The record put back at the end of a round holds the intent number 1, which would make
    // play(1) a repeat and have it ignored.
    state["participants"][player]["motion_intent_seq"] = 0;
    ASSERT_TRUE(motion("motion.play", play(1)).has_value()) << change;
    const Json before = state;
    Json& p = state["participants"][player];
    // A std::string, so that the comparisons below look at the text and not at the pointers.
    const std::string what = change;
    if (what == "scene") p["scene_id"] = "scene.cellar";
    if (what == "presence") p["presence_generation"] = "presence_2";
    if (what == "avatar") p["avatar"]["asset_id"] = "vrm_q";
    if (what == "disconnect") p["connected"] = false;
    // Compares with the copy taken after the play, so the change made above is the only
    // difference. A renewed target counts its intents from 0 again. The render reference stays,
    // except for a participant who disconnected.
    reset_changed_motion_targets(before, state, random);
    EXPECT_FALSE(playbacks().contains(player)) << change;
    EXPECT_NE(record(player)["motion_target_generation"], before["participants"][player]["motion_target_generation"]);
    EXPECT_EQ(record(player)["motion_intent_seq"], 0) << change;
    EXPECT_EQ(state["avatar_motion_render_refs"].contains(player), what != "disconnect") << change;
    // Undo for the next round.
    p = before["participants"][player];
    p["motion_target_generation"] = record(player)["motion_target_generation"];
    if (!state["avatar_motion_render_refs"].is_object()) state["avatar_motion_render_refs"] = Json::object();
  }
}

// Through a work on the state itself, the participants left in place: only a participant whose
// entry the work wrote can have a new target, and a refusal brings the playback back.
TEST_F(AvatarMotionTest, AWorkRenewsTheTargetOfTheParticipantItChanged) {
  using testing::compact;
  ASSERT_TRUE(motion("motion.play", play(1)).has_value());
  const std::string found = compact(state);
  const std::string generation = compact(record(player)["motion_target_generation"]);
  {
    // Not settled, so the end of the block undoes both the move to the other scene and what the
    // upkeep wrote, as the last check shows.
    StateRollback work(state, true, true);
    // The work has written nothing yet, so no participant comes into question and the state stays
    // the same to the last character.
    reset_changed_motion_targets(work, state, random);
    EXPECT_EQ(compact(state), found);
    (*existing_entry_for_write(state, "participants", player))["scene_id"] = "scene.cellar";
    reset_changed_motion_targets(work, state, random);
    EXPECT_FALSE(playbacks().contains(player));
    EXPECT_NE(compact(record(player)["motion_target_generation"]), generation);
  }
  EXPECT_EQ(compact(state), found);
}

// Through a work, what the shown avatar reads besides the participant's own entry: the
// possessed character's record (written entry by entry or replaced whole) and the active scene
// of a participant without a scene of its own. Each renews the target of the possessor alone.
TEST_F(AvatarMotionTest, AWorkRenewsTheTargetWhenWhatTheAvatarReadsChanged) {
  using testing::compact;
  const std::string other = "participant.other";
  // Without a scene of its own the participant is shown in the active scene, so its target depends
  // on active_scene_id.
  const auto possess = [&](Json& p, const char* character) {
    p.erase("scene_id");
    p["possession"] = Json{{"character_id", character}};
  };
  state["active_scene_id"] = "scene.hall";
  state["characters"]["chara.own"] = parse(R"({"avatar_asset_id": "vrm_p",
    "avatar_placement": {"scene_id": "scene.hall", "position": [0, 0, 0], "rotation": [0, 0, 0, 1]}})");
  state["characters"]["chara.else"] = state["characters"]["chara.own"];
  possess(state["participants"][player], "chara.own");
  // The second participant starts as a copy of the first and gets a character of its own. Its
  // scene has to be set after possess, which erases it; with that scene in place, a change of the
  // active scene renews the player's target alone.
  state["participants"][other] = state["participants"][player];
  state["participants"][other]["id"] = other;
  possess(state["participants"][other], "chara.else");
  state["participants"][other]["scene_id"] = "scene.hall";
  Json possessed = play(1);
  possessed["possession_character_id"] = "chara.own";
  ASSERT_TRUE(motion("motion.play", possessed).has_value());
  const std::string found = compact(state);
  const std::string generation = compact(record(player)["motion_target_generation"]);
  const std::string others = compact(record(other)["motion_target_generation"]);
  struct Case {
    const char* what;
    bool renews_own;
    bool renews_other;
  };
  // Each change is made in a work that is not settled, so each round starts from the same state
  // with the playback running, which the check after the block confirms. Replacing the characters
  // whole touches the member that holds both records, yet only chara.own differs, so the other
  // participant keeps its target.
  for (const Case& c : {Case{"character entry", true, false}, Case{"characters whole", true, false},
                        Case{"active scene", true, false}, Case{"another's character", false, true}}) {
    {
      StateRollback work(state, true, true);
      const std::string what = c.what;
      if (what == "character entry")
        (*entry_for_write(state, "characters", "chara.own"))["chara.own"]["avatar_asset_id"] = "vrm_q";
      if (what == "characters whole") (*member_for_replace(state, "characters"))["chara.own"]["stowed"] = true;
      if (what == "active scene") member_for_write(state, "active_scene_id") = "scene.cellar";
      if (what == "another's character")
        (*entry_for_write(state, "characters", "chara.else"))["chara.else"]["avatar_asset_id"] = "vrm_q";
      reset_changed_motion_targets(work, state, random);
      EXPECT_EQ(playbacks().contains(player), !c.renews_own) << c.what;
      EXPECT_EQ(compact(record(player)["motion_target_generation"]) != generation, c.renews_own) << c.what;
      EXPECT_EQ(compact(record(other)["motion_target_generation"]) != others, c.renews_other) << c.what;
    }
    EXPECT_EQ(compact(state), found) << c.what;
  }
}

// The release, motion and voice upkeeps sharing what the work wrote of the participants and
// the characters leave the state as the same upkeeps looking it up each do, also where one step
// writes what the next reads: a release writes the possessor's record after the work stowed its
// character, which the motion upkeep must then see to renew the possessor's target.
TEST_F(AvatarMotionTest, UpkeepsSharingTheWorksWritesActAsThoseLookingThemUp) {
  using testing::compact;
  state["active_scene_id"] = "scene.hall";
  state["characters"]["chara.own"] = parse(R"({"avatar_asset_id": "vrm_p",
    "avatar_placement": {"scene_id": "scene.hall", "position": [0, 0, 0], "rotation": [0, 0, 0, 1]}})");
  Json& p = state["participants"][player];
  p["possession"] = Json{{"character_id", "chara.own"}};
  // The player plays as the possessed character, so the payload has to name it. The avatar asset
  // is vrm_p here too, since the character has the same one.
  Json possessed = play(1);
  possessed["possession_character_id"] = "chara.own";
  ASSERT_TRUE(motion("motion.play", possessed).has_value());
  const std::string generation = compact(record(player)["motion_target_generation"]);
  struct Case {
    const char* what;
    std::function<void(Json&)> write;
    bool renews;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Json&) {}, false},
      {"the possessed character stowed",
       [](Json& s) { (*entry_for_write(s, "characters", "chara.own"))["chara.own"]["stowed"] = true; }, true},
      {"the possessor disconnected",
       [&](Json& s) { (*existing_entry_for_write(s, "participants", player))["connected"] = false; }, true},
      {"the possessor muted",
       [&](Json& s) { (*existing_entry_for_write(s, "participants", player))["server_muted"] = true; }, false},
  };
  for (const Case& c : cases) {
    std::string results[2];
    // The flag chooses the way and then the place in results: 0 for the upkeeps that look the
    // writes up themselves, 1 for those that share them.
    for (const bool shared : {false, true}) {
      Json copy = state;
      // Both ways draw from the same seed on a copy of the same state; otherwise the new
      // generations could differ even where the upkeeps agree.
      support::SeededRandomSource seeded(7);
      {
        StateRollback work(copy, true, true);
        c.write(copy);
        if (shared) {
          // Made after the case has written and handed to the three upkeeps in turn, so that what
          // the release writes can reach the motion upkeep. The order of the three is the same in
          // both branches.
          UpkeepWrites writes = UpkeepWrites::of(work);
          release_stowed_character_possessions(copy, seeded, &work, &writes);
          reset_changed_motion_targets(work, copy, seeded, &writes);
          bump_voice_revision_on_change(work, copy, &writes);
        } else {
          release_stowed_character_possessions(copy, seeded, &work);
          reset_changed_motion_targets(work, copy, seeded);
          bump_voice_revision_on_change(work, copy);
        }
        // Keeps the changes. Without it the end of the block would restore the copy, and the two
        // results would be equal whatever the upkeeps did.
        work.settle();
      }
      // Equal results alone would also come about if neither way renewed the target, so these
      // cases check the renewal itself.
      if (c.renews) {
        EXPECT_NE(compact(copy["participants"][player]["motion_target_generation"]), generation)
            << c.what << (shared ? " (shared)" : "");
      }
      results[shared] = compact(copy);
    }
    EXPECT_EQ(results[1], results[0]) << c.what;
  }
}

TEST_F(AvatarMotionTest, MotionAssetsAreUsedOnlyByTheMotionCommands) {
  const DomainError refused =
      domain_error("INVALID_MOTION_REFERENCE", "モーション素材はモーションの再生から使用してください");
  // The asset is found wherever it is named: in a link inside a text, in a nested component, in a
  // list within a list and among the dependencies. m_own is refused too, although it is the
  // player's own. The first string needs the j delimiter because its link ends in a parenthesis
  // followed by a quote, which would close a plain raw string.
  for (const char* payload : {R"j({"body": "見て ![踊り](asset://m_own)"})j",
                              R"({"object": {"components": [{"model_asset_id": "m_std"}]}})",
                              R"({"deep": [{"asset_ids": ["x", "m_own"]}]})",
                              R"({"dependency_asset_ids": ["m_std"]})"}) {
    auto result = check_motion_asset_reference(state, "edit.apply", parse(payload));
    ASSERT_FALSE(result.has_value()) << payload;
    EXPECT_EQ(result.error(), refused) << payload;
  }
  // An asset that is no motion passes, and so does a motion asset named by motion.play.
  EXPECT_TRUE(check_motion_asset_reference(state, "edit.apply", parse(R"({"asset_id": "vrm_p"})")).has_value());
  EXPECT_TRUE(check_motion_asset_reference(state, "motion.play", play(1)).has_value());
}

}  // namespace
}  // namespace vornakel::domain
