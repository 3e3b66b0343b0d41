/*
 * Sends game commands as a game master, a player or a spectator to one session held in memory,
 * then checks the stored state, the result and the exact wording of refusals. A command goes
 * through run, which reads the payload by its type and hands it to handle_game_command with the
 * sender's record; expect_refusal builds on run. State carries over from one command to the next
 * within a test, so several tables copy it beforehand and restore it between rows. Leases are
 * mostly written straight into the state, because the tests need holders, ages and generations of
 * their choosing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/admission/game_commands.hpp"
#include "domain/leases/leases.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

// What a refused command must answer; both parts are compared exactly.
struct Refusal {
  std::string code;
  std::string message;
};

// One session with three roles and a handful of objects. The objects are chosen so that each is
// refused or accepted for a reason of its own, and changing one of them affects several tests.
class GameCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    ASSERT_TRUE(join_session_participant(state, "watcher", "観戦", "spectator", random));
    // Participants are stored under ids of their own, not under the identity they joined with.
    // Tests that look into participants or name a lease holder need these ids, while preferences
    // are filed under the identity.
    gm = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
    spectator = testing::participant_id_of(state, "watcher");
    // The object that allows everything: it can be used, thrown and grabbed, and it starts at the
    // origin, so the position sent in a move is also the distance moved.
    state["document"]["objects"]["object.ball"] = parse(R"({"id":"object.ball","scene_id":"scene.hall",
      "transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]},
      "components":{"interaction":{"usable":true,"throwable":true,"grabbable":true}}})");
    state["document"]["objects"]["object.box"] = parse(R"({"id":"object.box","scene_id":"scene.hall",
      "components":{"interaction":{"usable":false}}})");
    // A socket by its kind, without a socket component; placement accepts either form.
    state["document"]["objects"]["object.socket"] = parse(R"({"id":"object.socket","kind":"socket","scene_id":"scene.hall"})");
    // A socket that hangs from the ball, so placing the ball into it would make the ball its own
    // descendant.
    state["document"]["objects"]["object.plug"] = parse(R"({"id":"object.plug","kind":"socket","parent_id":"object.ball"})");
    // Usable but in the other scene, so a refusal for it can only be about where it is.
    state["document"]["objects"]["object.far"] = parse(R"({"id":"object.far","scene_id":"scene.yard",
      "components":{"interaction":{"usable":true}}})");
  }

  // Returns a reference into the live state, so what it shows changes with the next command.
  const Json& record(const std::string& id) { return state["participants"][id]; }

  DomainResult<Json> run(const std::string& sender, std::string_view type, const Json& payload, std::int64_t now = t0) {
    // A copy on purpose: the command may rewrite the participant's record in the state while it
    // still reads the sender from here.
    const Json actor = record(sender);
    return handle_game_command(CommandContext{state, actor, type, "op", now, random}, read_admitted_command(type, payload));
  }

  // Runs the command and compares code and message; a command that wrongly succeeds is reported
  // along with its result. The ASSERT ends only this helper, so the calling test goes on with its
  // next check.
  void expect_refusal(const std::string& sender, std::string_view type, const Json& payload, const Refusal& want) {
    const Json before = state;
    auto result = run(sender, type, payload);
    ASSERT_FALSE(result.has_value()) << type << " " << compact(payload) << " gave " << compact(*result);
    EXPECT_EQ(result.error().code, want.code) << type << " " << compact(payload);
    EXPECT_EQ(result.error().message, want.message) << type << " " << compact(payload);
  }

  // Writes a grab lease directly, without a command. It carries generation 1 and runs for 5000 ms
  // from the given time, so passing an earlier time yields one that has already expired. The token
  // is built from holder and object, which makes it predictable.
  std::string grab_lease(const std::string& holder, const std::string& object, std::int64_t now = t0) {
    LeaseTerms terms;
    terms.lifetime = LeaseLifetime::timed;
    terms.expires_at = now + 5000;
    terms.holder = holder;
    terms.generation = 1;
    terms.mode = "grab";
    const std::string token = "lease_" + holder + "_" + object;
    // The time given here becomes the lease's last update, from which a grab move works out how
    // far the object may have travelled.
    insert_lease(state, token, terms, {Json(object)}, {}, now);
    return token;
  }

  support::SeededRandomSource random{11};
  Json state;
  std::string gm, player, spectator;
};

TEST_F(GameCommandTest, TypesOutsideTheTableAreRefusedVerbatim) {
  // Near misses of real types: wrong case, a trailing space, a bare prefix, an added suffix. The
  // match has to be exact, and the message repeats the type unchanged, trailing space included.
  for (const char* type : {"Participant.ready", "participant.ready ", "audio", "participant.teleport_ready2",
                           "character.avatar.placeXY", "a.very.long.command.type.name.x", "", "edit.batch"}) {
    auto result = run(gm, type, Json::object());
    ASSERT_FALSE(result.has_value()) << type;
    EXPECT_EQ(result.error().code, "unknown_command");
    EXPECT_EQ(result.error().message, std::string("未対応コマンド: ") + type);
  }
}

TEST_F(GameCommandTest, GameMasterCommandsRefuseOthers) {
  const Refusal not_gm{"not_authorized", "GM権限が必要です"};
  for (const char* type : {"voice.mute", "session.settings", "scene.reorder", "presentation.show", "presentation.hide",
                           "effect.stop", "action.timeline.stop", "timer.start", "timer.cancel", "handout.create",
                           "handout.publish", "voice.channel.create", "voice.channel.close", "automation.run"}) {
    // The payload is empty, so the refusal over the role must come before any complaint about
    // missing fields. The spectator gets this message too, not the one about spectators changing
    // state.
    expect_refusal(player, type, Json::object(), not_gm);
    expect_refusal(spectator, type, Json::object(), not_gm);
  }
}

TEST_F(GameCommandTest, HandedOnRowsCheckRightsThenRefuseHonestly) {
  struct Case {
    // One letter picks the sender: s for the spectator, p for the player, and g for the game
    // master, who is also the fallback.
    std::string sender;
    const char* type;
    Json payload;
    Refusal want;
  };
  const Refusal watcher{"not_authorized", "観戦者は状態変更できません"};
  // Several rows break two rules at once to pin down which is reported. The spectator is refused
  // before the unknown character is noticed, and a player's handout.update fails on the role
  // before the missing id. An unexpected field in automation.run is refused as such, while
  // "confirmed" is allowed.
  const std::vector<Case> cases = {
      {"s", "character.create", Json::object(), watcher},
      {"s", "character.possess", parse(R"({"character_id":"nobody"})"), watcher},
      {"p", "character.possess", Json::object(), {"invalid_command", "character_idが必要です"}},
      {"p", "character.update", Json::object(), {"invalid_command", "character_idが必要です"}},
      {"p", "handout.update", Json::object(), {"not_authorized", "GM権限が必要です"}},
      {"s", "motion.play", Json::object(),
       {"stale_motion_target", "操作するアバターが変わりました。もう一度選択してください"}},
      {"g", "timer.pause", Json::object(), {"invalid_command", "timer_idが必要です"}},
      {"p", "scene.activate", parse(R"({"scene_id":"scene.yard"})"), {"not_authorized", "GM権限が必要です"}},
      {"g", "automation.run", parse(R"({"automation_id":"a","extra":1})"),
       {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
      {"g", "automation.run", parse(R"({"confirmed":true})"), {"invalid_command", "automation_idが必要です"}},
      {"g", "automation.run", parse(R"({"automation_id":"missing"})"),
       {"not_authorized", "この手動の仕掛けを実行できません"}},
      {"g", "participant.teleport_ready", parse(R"({"event_id":"teleport_x"})"),
       {"not_authorized", "移動要求が失効しています"}},
  };
  for (const Case& c : cases) {
    const std::string& sender = c.sender == "s" ? spectator : c.sender == "p" ? player : gm;
    expect_refusal(sender, c.type, c.payload, c.want);
  }
}

TEST_F(GameCommandTest, AudioActsOnTheSendersScene) {
  struct Case {
    const char* type;
    const char* payload;
    const char* channel;  // the stored channel afterwards, or the refusal message
    bool passes;
  };
  // The rows run in order on the same session: the loop row still expects asset a1 from the row
  // before it. A row without a channel acts on bgm1. An accepted row with empty text skips the
  // comparison and is checked after the loop. 100.0 lies within the fade limits but is refused
  // because it is not an integer.
  const Case cases[] = {
      {"audio.play", R"({"asset_id":"a1","fade_ms":0})", R"({"asset_id":"a1","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":T,"id":"bgm1","kind":"bgm","loop":true,"offset_ms":0,"playing":true,"started_at":T,"volume":1.0})", true},
      {"audio.set_loop", R"({"loop":false})", R"({"audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":T,"id":"bgm1","kind":"bgm","loop":false,"loop_disabled_at":T,"offset_ms":0,"playing":true,"started_at":T,"volume":1.0,"asset_id":"a1"})", true},
      {"audio.set_volume", R"({"volume":0.5,"fade_ms":100})", "", true},
      {"audio.stop", R"({"channel":"se"})", "", true},
      {"audio.play", R"({"channel":"BGM1","asset_id":"a"})", "不正な音楽チャンネルです", false},
      {"audio.play", R"({"fade_ms":100.0,"asset_id":"a"})", "フェード時間は0〜60000msの整数です", false},
      {"audio.play", R"({"fade_ms":60001,"asset_id":"a"})", "フェード時間は0〜60000msの整数です", false},
      {"audio.play", R"({"fade_ms":null,"asset_id":"a"})", "フェード時間は0〜60000msの整数です", false},
      {"audio.play", R"({})", "asset_idが必要です", false},
      {"audio.play", R"({"asset_id":"a","volume":"1"})", "音量は0から1です", false},
      {"audio.set_volume", R"({})", "音量は0から1です", false},
      {"audio.set_loop", R"({"loop":null})", "ループはtrue/falseで指定してください", false},
  };
  for (const Case& c : cases) {
    auto result = run(player, c.type, parse(c.payload));
    if (!c.passes) {
      ASSERT_FALSE(result.has_value()) << c.type << " " << c.payload;
      EXPECT_EQ(result.error().message, c.channel);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.type << " " << c.payload << " " << result.error().message;
    if (*c.channel) {
      Json stored = state["audio"]["bgm1"];
      // The event id can't be known in advance, so it is left out of the comparison.
      stored.erase("event_id");
      std::string want = c.channel;
      // T stands for the test time and is no JSON, so it has to be replaced before the text is
      // parsed. Parsing and printing the expected text also makes its key order irrelevant.
      for (std::size_t at; (at = want.find(":T")) != std::string::npos;) want.replace(at, 2, ":" + std::to_string(t0));
      EXPECT_EQ(compact(stored), compact(parse(want))) << c.type;
    }
  }
  EXPECT_EQ(compact(state["audio"]["bgm1"]["volume"]), "0.5");
  // The fade starts from the volume that was set before, 1.0, and heads for the new 0.5.
  EXPECT_EQ(compact(state["audio"]["bgm1"]["fade_from_volume"]), "1.0");
  // Stopping a channel that never played succeeds without creating it.
  EXPECT_FALSE(state["audio"].contains("se"));
  // Another scene's sender plays into that scene's stored audio.
  state["participants"][player]["scene_id"] = "scene.yard";
  ASSERT_TRUE(run(player, "audio.play", parse(R"({"channel":"environment","asset_id":"wind"})")));
  // The kind follows from the channel: the environment channel stores ambient sound where bgm1
  // stored bgm.
  EXPECT_EQ(state["scene_states"]["scene.yard"]["audio"]["environment"]["kind"], "ambient");
  EXPECT_FALSE(state["audio"].contains("environment"));
}

TEST_F(GameCommandTest, Timers) {
  const Refusal duration{"invalid_duration", "timerは1msから24時間です"};
  // 24 hours are 86,400,000 ms, so the second payload is one too long. The last number is 2^63,
  // one more than a signed 64-bit integer can hold; it must be refused and not wrap around.
  for (const char* payload : {R"({"duration_ms":0})", R"({"duration_ms":86400001})", R"({"duration_ms":1500.5})",
                              R"({"duration_ms":"1000"})", R"({})", R"({"duration_ms":9223372036854775808})"})
    expect_refusal(gm, "timer.start", parse(payload), duration);
  expect_refusal(gm, "timer.start", parse(R"({"duration_ms":5,"scene_id":"scene.none"})"),
                 {"not_found", "timerのシーンがありません"});
  expect_refusal(gm, "timer.pause", parse(R"({"timer_id":"none"})"), {"not_found", "タイマーがありません"});

  // Started at 1000 with 4000 ms to run, so it is due at 5000.
  auto started = run(gm, "timer.start", parse(R"({"duration_ms":4000,"name":"n"})"), 1000);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  const std::string id = (*started)["timer_id"];
  EXPECT_EQ(state["timers"][id]["due_at"], 5000);
  EXPECT_FALSE(state["timers"][id].contains("started_at"));
  // Paused at the moment it started, so the full 4000 ms remain.
  ASSERT_TRUE(run(gm, "timer.pause", Json{{"timer_id", id}}, 1000));
  EXPECT_EQ(compact(state["timers"][id]["remaining_ms"]), "4000");
  EXPECT_TRUE(state["timers"][id]["paused"].get<bool>());
  // Time spent paused does not count: resumed at 9000 with 4000 ms left, the timer is due at
  // 13000.
  ASSERT_TRUE(run(gm, "timer.resume", Json{{"timer_id", id}}, 9000));
  EXPECT_EQ(state["timers"][id]["due_at"], 13000);
  EXPECT_EQ(state["timers"][id]["started_at"], 9000);
  EXPECT_EQ(state["timers"][id]["paused"], false);

  // Nobody is in the yard, so its timer is stored without a due time.
  auto yard = run(gm, "timer.start", parse(R"({"duration_ms":10,"scene_id":"scene.yard"})"));
  ASSERT_TRUE(yard.has_value());
  EXPECT_TRUE(state["timers"][(*yard)["timer_id"].get<std::string>()]["due_at"].is_null());

  // With the two started above this makes 128 timers. Marking one completed frees a place, so the
  // next start brings the running ones back to 128 and the one after it is refused.
  for (int i = 0; i < 126; ++i) state["timers"]["t" + std::to_string(i)] = parse(R"({"remaining_ms":1})");
  state["timers"]["t0"]["completed"] = true;
  ASSERT_TRUE(run(gm, "timer.start", parse(R"({"duration_ms":10})")));
  expect_refusal(gm, "timer.start", parse(R"({"duration_ms":10})"), {"limit_exceeded", "timer数上限です"});
  // Cancelling a timer that does not exist succeeds, unlike pausing one.
  auto cancelled = run(gm, "timer.cancel", parse(R"({"timer_id":"none"})"));
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(compact(*cancelled), R"({"cancelled":true})");
  expect_refusal(gm, "timer.stop", Json::object(), {"unknown_command", "未対応コマンド: timer.stop"});
}

TEST_F(GameCommandTest, LeaveNeedsAnIdentity) {
  Json actor = record(player);
  // Goes around run, which would take the sender from the stored record, identity included.
  actor.erase("identity_id");
  const Json payload = Json::object();
  auto result = handle_game_command(CommandContext{state, actor, "participant.leave", "op", t0, random},
                                    read_admitted_command("participant.leave", payload));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "identity_idが必要です");
}

TEST_F(GameCommandTest, SessionSettings) {
  struct Case {
    const char* payload;
    const char* code;  // empty: accepted
    const char* message;
  };
  // Voice and game settings are told apart by the keys sent, not by the values: in the third row
  // voice_mode holds the name of another setting, and the mix is refused before that value is
  // judged. Any spectator_voice is refused, even null, and before the bad show_nameplates beside
  // it. Unknown keys are dropped without a refusal, and an empty payload is accepted.
  const Case cases[] = {
      {R"({"voice_mode":"group"})", "", ""},
      {R"({"voice_mode":"group","dice_system":"d20"})", "invalid_command", "通話設定とゲーム設定は別々に変更してください"},
      {R"({"voice_mode":"show_nameplates","show_nameplates":true})", "invalid_command",
       "通話設定とゲーム設定は別々に変更してください"},
      {R"({"voice_mode":"GROUP"})", "invalid_value", "通話はOFF・距離通話・グループ通話から選択してください"},
      {R"({"spectator_voice":null,"show_nameplates":3})", "invalid_command", "観戦者のチャット・通話は常に利用できます"},
      {R"({"show_nameplates":null})", "invalid_value", "頭上の名前の表示はON・OFFで指定してください"},
      {R"({"dice_system":12,"show_nameplates":false,"other":1})", "", ""},
      {R"({})", "", ""},
  };
  for (const Case& c : cases) {
    // Kept to show that a refused row leaves the settings as they were.
    const Json before = state["settings"];
    auto result = run(gm, "session.settings", parse(c.payload));
    if (std::string(c.code).empty()) {
      ASSERT_TRUE(result.has_value()) << c.payload << " " << result.error().message;
      // The answer is the whole settings object, not just the part that changed.
      EXPECT_EQ(compact(*result), compact(state["settings"]));
    } else {
      ASSERT_FALSE(result.has_value()) << c.payload;
      EXPECT_EQ(result.error().code, c.code);
      EXPECT_EQ(result.error().message, c.message);
      EXPECT_EQ(compact(state["settings"]), compact(before));
    }
  }
  // Set by the accepted row with several keys; the number is stored as a number and not turned
  // into text.
  EXPECT_EQ(compact(state["settings"]["dice_system"]), "12");
  EXPECT_EQ(state["settings"]["show_nameplates"], false);
  EXPECT_FALSE(state["settings"].contains("other"));
}

TEST_F(GameCommandTest, PreferencesReplaceGroupsWholeAndNeverSafety) {
  // Filed under the identity, so the stored groups belong to the player that sends the second
  // update.
  state["preferences"]["player-1"] = parse(R"({"safety":{"blocked":[]},"ui":{"a":1,"b":2}})");
  // Spectators may store preferences too, although other state changes are closed to them.
  auto result = run(spectator, "preferences.update", parse(R"({"ui":{"a":3}})"));
  ASSERT_TRUE(result.has_value());
  // The group "ui" is replaced as a whole, so b disappears instead of being merged. The safety
  // group in the payload is passed over without refusing the rest.
  ASSERT_TRUE(run(player, "preferences.update", parse(R"({"ui":{"a":3},"safety":{"x":1},"chat":{"order":"new"}})")));
  EXPECT_EQ(compact(state["preferences"]["player-1"]["ui"]), R"({"a":3})");
  EXPECT_EQ(compact(state["preferences"]["player-1"]["safety"]), R"({"blocked":[]})");
  EXPECT_EQ(compact(state["preferences"]["watcher"]), R"({"ui":{"a":3}})");
}

TEST_F(GameCommandTest, ServerMute) {
  // Without a flag the command mutes; unmuting takes an explicit false.
  ASSERT_TRUE(run(gm, "voice.mute", Json{{"participant_id", player}}));
  EXPECT_EQ(record(player)["server_muted"], true);
  auto unmuted = run(gm, "voice.mute", Json{{"participant_id", player}, {"muted", false}});
  ASSERT_TRUE(unmuted.has_value());
  EXPECT_EQ(compact(*unmuted), R"({"participant_id":")" + player + "\"}");
  EXPECT_EQ(record(player)["server_muted"], false);
  // A null flag is not the same as a missing one and is refused.
  expect_refusal(gm, "voice.mute", Json{{"participant_id", player}, {"muted", nullptr}},
                 {"invalid_value", "音声停止はtrue/falseで指定してください"});
  expect_refusal(gm, "voice.mute", Json{{"participant_id", "nobody"}}, {"not_found", "参加者がありません"});
  // the participant is looked up before the flag is judged
  expect_refusal(gm, "voice.mute", Json{{"participant_id", "nobody"}, {"muted", "yes"}},
                 {"not_found", "参加者がありません"});
  expect_refusal(gm, "voice.mute", Json::object(), {"invalid_command", "participant_idが必要です"});
}

TEST_F(GameCommandTest, AvatarChoice) {
  struct Case {
    const char* payload;
    const char* stored;   // accepted: the stored avatar
    const char* message;  // refused
  };
  // Heights are limited to 0.5 through 3.0, so 0.1 becomes 0.5 and 9 becomes 3.0, while a missing
  // height or one sent as text falls back to 1.7. An unknown preset is stored as sent. An empty
  // set_id counts as no set, which is why the motions sent with it are refused.
  const Case cases[] = {
      {R"({})", R"({"asset_id":null,"height":1.7,"preset":"standard"})", ""},
      {R"({"preset":"none"})", R"({"asset_id":null,"height":1.7,"preset":"none"})", ""},
      {R"({"preset":"odd","asset_id":"asset_1","height":0.1})", R"({"asset_id":"asset_1","height":0.5,"preset":"odd"})", ""},
      {R"({"height":9})", R"({"asset_id":null,"height":3.0,"preset":"standard"})", ""},
      {R"({"height":"2"})", R"({"asset_id":null,"height":1.7,"preset":"standard"})", ""},
      {R"({"preset":"none","asset_id":"a"})", "", "アバターなしの場合は素材を指定できません"},
      {R"({"set_id":"","motions":{}})", "", "モーション設定にはアバターセットを使用してください"},
      {R"({"set_id":"set_1","asset_id":"a"})", "", "アバター単体とセットは同時に選択できません"},
      {R"({"set_id":"set_1","asset_id":null})", "", "アバターセットをサーバーで確認してください"},
  };
  for (const Case& c : cases) {
    // Put back for every row, so that each accepted choice has to remove the old field itself.
    state["participants"][player]["avatar_asset_id"] = "old";
    auto result = run(player, "avatar.set", parse(c.payload));
    if (std::string(c.message).empty()) {
      ASSERT_TRUE(result.has_value()) << c.payload;
      EXPECT_EQ(compact(*result), c.stored);
      EXPECT_EQ(compact(record(player)["avatar"]), c.stored);
      EXPECT_FALSE(record(player).contains("avatar_asset_id"));
    } else {
      ASSERT_FALSE(result.has_value()) << c.payload;
      EXPECT_EQ(result.error().message, c.message);
    }
  }
  // A set is looked up among these sources and has to belong to the sender's identity. What is
  // stored and returned is the avatar of the source; the payload contributes just the id.
  state["_avatar_set_sources"] = parse(R"({"mine":{"owner_identity_id":"player-1","avatar":{"set":"mine"}},
                                          "theirs":{"owner_identity_id":"other","avatar":{"set":"theirs"}}})");
  auto own = run(player, "avatar.set", parse(R"({"set_id":"mine"})"));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(compact(*own), R"({"set":"mine"})");
  expect_refusal(player, "avatar.set", parse(R"({"set_id":"theirs"})"), {"not_authorized", "自分のアバターセットを選択してください"});
}

// Replaces the scenes of the shared session with small sets in which order and initial scene are
// easy to follow.
class SceneOrderTest : public GameCommandTest {
 protected:
  // Fixes the authoring revision at 4, the number a payload must send as expected_revision to be
  // accepted, and makes A the initial scene.
  void scenes(const char* presets) {
    state["document"]["scene_presets"] = parse(presets);
    state["document"]["initial_scene_id"] = "A";
    state["authoring_revision"] = 4u;
  }
  // Lists each scene with its order, sorted by id and not by order. Every entry ends in a space,
  // which the expected texts must keep.
  std::string orders() {
    std::string out;
    for (const auto& [id, preset] : state["document"]["scene_presets"].items())
      out += id + "=" + compact(preset["order"]) + " ";
    return out;
  }
};

TEST_F(SceneOrderTest, VisibleScenesTakeTheSentOrder) {
  scenes(R"({"A":{"order":0},"B":{"order":1},"C":{"order":2}})");
  // The position in the list becomes the order: C gets 0, A gets 1 and B gets 2.
  auto result = run(gm, "scene.reorder", parse(R"({"expected_revision":4,"scene_ids":["C","A","B"]})"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(compact(*result), R"({"scene_order_revision":5})");
  EXPECT_EQ(orders(), "A=1 B=2 C=0 ");
  // The scene that now comes first also becomes the initial one, and that change is counted as a
  // revision of the document's own entry.
  EXPECT_EQ(state["document"]["initial_scene_id"], "C");
  EXPECT_EQ(compact(state["entity_revisions"]["document:initial_scene_id"]), "1");
}

TEST_F(SceneOrderTest, HiddenScenesKeepTheirPlaces) {
  scenes(R"({"A":{"order":0},"H":{"order":1,"id":"H","audience":{"scope":"participants","participant_ids":[]}},
            "B":{"order":2},"C":{"order":3}})");
  // H is closed even to the game master, since its list of participants is empty. It keeps place
  // 1, and the sent scenes fill the places left over: C takes 0, B takes 2 and A takes 3. The
  // sender need not know that a hidden scene exists.
  ASSERT_TRUE(run(gm, "scene.reorder", parse(R"({"expected_revision":4,"scene_ids":["C","B","A"]})")));
  EXPECT_EQ(orders(), "A=3 B=2 C=0 H=1 ");
}

TEST_F(SceneOrderTest, KeepingTheFirstSceneLeavesTheInitialScene) {
  scenes(R"({"A":{"order":0},"B":{"order":1},"C":{"order":2}})");
  ASSERT_TRUE(run(gm, "scene.reorder", parse(R"({"expected_revision":4,"scene_ids":["A","C","B"]})")));
  // A stays first, so the initial scene is not written again and gets no revision; B did move and
  // gets one.
  EXPECT_FALSE(state["entity_revisions"].contains("document:initial_scene_id"));
  EXPECT_EQ(compact(state["entity_revisions"]["scene:B"]), "1");
}

TEST_F(SceneOrderTest, Refusals) {
  scenes(R"({"A":{"order":0},"B":{"order":1},"C":{"order":2}})");
  const Refusal conflict{"conflict", "シーンが変更されました。最新の一覧で並べ直してください"};
  const Refusal all{"invalid_scenes", "表示中のすべてのシーンを重複なく指定してください"};
  // The revision has to be the integer 4: text, 4.0 and a missing value are all treated as an
  // outdated list. The row with A twice has the right length, so counting the ids would not be
  // enough to catch it.
  const std::pair<const char*, Refusal> cases[] = {
      {R"({"expected_revision":"4","scene_ids":["A","B","C"]})", conflict},
      {R"({"expected_revision":3,"scene_ids":["A","B","C"]})", conflict},
      {R"({"expected_revision":4.0,"scene_ids":["A","B","C"]})", conflict},
      {R"({"scene_ids":["A","B","C"]})", conflict},
      {R"({"expected_revision":4,"scene_ids":"A"})", {"invalid_scenes", "シーン一覧を指定してください"}},
      {R"({"expected_revision":4,"scene_ids":["A",2,"C"]})", {"invalid_scenes", "シーンIDが不正です"}},
      {R"({"expected_revision":4,"scene_ids":["A","A","B"]})", all},
      {R"({"expected_revision":4,"scene_ids":["A","B"]})", all},
      {R"({"expected_revision":4,"scene_ids":["A","B","Z"]})", all},
  };
  for (const auto& [payload, want] : cases) expect_refusal(gm, "scene.reorder", parse(payload), want);
  // After all the refusals the original order still stands.
  EXPECT_EQ(orders(), "A=0 B=1 C=2 ");
}

TEST_F(SceneOrderTest, EmptySessionStillRaisesTheRevision) {
  scenes("{}");
  // An empty list is complete when there are no scenes, and the accepted command raises the
  // revision even though no scene moves.
  auto result = run(gm, "scene.reorder", parse(R"({"expected_revision":4,"scene_ids":[]})"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(compact(*result), R"({"scene_order_revision":5})");
}

TEST_F(GameCommandTest, ObjectUse) {
  auto used = run(player, "interaction.use", parse(R"({"object_id":"object.ball"})"));
  ASSERT_TRUE(used.has_value());
  EXPECT_EQ(compact(*used), R"({"object_id":"object.ball"})");
  // The object is missing as well, but the role is judged first.
  expect_refusal(spectator, "interaction.use", Json::object(), {"not_authorized", "観戦者は状態変更できません"});
  expect_refusal(player, "interaction.use", Json::object(), {"invalid_command", "object_idが必要です"});
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.none"})"), {"not_found", "物体がありません"});
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.box"})"), {"not_authorized", "使用できない物体です"});
  // The object itself is usable; the refusal comes from its being in another scene.
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.far"})"),
                 {"not_authorized", "この物体を操作できません"});
  // An access entry keyed by the object's id hides it even when the object record has no "id".
  state["document"]["objects"]["object.box"]["components"]["interaction"]["usable"] = true;
  state["document"]["objects"]["object.box"].erase("id");
  state["resource_acl"]["object:object.box"] = parse(R"({"scope":"gm"})");
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.box"})"),
                 {"not_authorized", "この物体を操作できません"});
  // The entry limits the object to game masters, so the same command passes for one.
  ASSERT_TRUE(run(gm, "interaction.use", parse(R"({"object_id":"object.box"})")));
  // Lifted so that the leases below decide alone; the box is about to become the ball's parent.
  state["resource_acl"].erase("object:object.box");
  // A lease of another participant on the parent blocks the child; the sender's own does not.
  state["document"]["objects"]["object.ball"]["parent_id"] = "object.box";
  grab_lease(player, "object.box");
  ASSERT_TRUE(run(player, "interaction.use", parse(R"({"object_id":"object.ball"})")));
  // Being game master does not override a lease that another participant holds.
  expect_refusal(gm, "interaction.use", parse(R"({"object_id":"object.ball"})"),
                 {"conflict", "他の参加者が物体を操作しています"});
}

TEST_F(GameCommandTest, UseRaisesItsGimmickEvent) {
  state["document"]["automations"] = parse(R"({"a":{"id":"a","trigger":{"type":"interaction.used"},
      "capabilities":{"actions":["state.set"]},
      "actions":[{"type":"state.set","scope":"session","key":"used","value":true}]}})");
  // Using the object raises interaction.used, and the gimmick that listens for it runs within the
  // same command.
  ASSERT_TRUE(run(player, "interaction.use", parse(R"({"object_id":"object.ball"})")));
  EXPECT_EQ(state["variables"]["session"]["used"], true);
  // An array makes the action fail. The failure refuses the use itself, with a general message
  // that names neither gimmick nor cause.
  state["document"]["automations"]["a"]["actions"][0]["value"] = Json::array();
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.ball"})"),
                 {"automation_error", "ギミックを安全に実行できませんでした。GMに確認してください"});
}

TEST_F(GameCommandTest, ParentCyclesEndInARefusal) {
  // Neither object leads to a root, so the walk up the parents must notice that it is going round.
  // The use is refused although the second object names the hall as its scene.
  state["document"]["objects"]["object.ring_a"] = parse(R"({"parent_id":"object.ring_b","components":{"interaction":{"usable":true}}})");
  state["document"]["objects"]["object.ring_b"] = parse(R"({"parent_id":"object.ring_a","scene_id":"scene.hall"})");
  expect_refusal(player, "interaction.use", parse(R"({"object_id":"object.ring_a"})"),
                 {"not_authorized", "この物体を操作できません"});
}

TEST_F(GameCommandTest, PlacementThrowsAndInserts) {
  struct Case {
    const char* object;
    // A piece of JSON that is spliced into the payload after the lease fields, so it must be
    // written without braces.
    const char* payload_extra;
    const char* velocity;  // stored velocity, or empty when refused
    Refusal refusal;
  };
  // The cube has no interaction component, so it may be held but not thrown. The far socket is a
  // real one, marked by its component, but stands in the other scene.
  state["document"]["objects"]["object.cube"] = parse(R"({"scene_id":"scene.hall"})");
  state["document"]["objects"]["object.far_socket"] = parse(R"({"scene_id":"scene.yard","components":{"socket":{}}})");
  // Throws are limited to a speed of 15. [30,0,40] has length 50 and is scaled by 15/50 to
  // [9,0,12], keeping its direction, while [1,2,2] has length 3 and stays as it is. The cube is
  // not throwable and is put down without speed instead of being refused. A velocity needs exactly
  // three numbers.
  const Case cases[] = {
      {"object.ball", R"("velocity":[30,0,40])", "[9.0,0.0,12.0]", {}},
      {"object.ball", R"("velocity":[1,2,2])", "[1.0,2.0,2.0]", {}},
      {"object.cube", R"("velocity":[30,0,40])", "[0,0,0]", {}},
      {"object.ball", R"("velocity":[1,2])", "", {"invalid_velocity", "速度が不正です"}},
      {"object.ball", R"("velocity":[1,2,"3"])", "", {"invalid_velocity", "速度が不正です"}},
      {"object.ball", R"("velocity":[1,2,3,4])", "", {"invalid_velocity", "速度が不正です"}},
      {"object.ball", R"("socket_id":"object.box")", "", {"not_authorized", "対象はsocketではありません"}},
      {"object.ball", R"("socket_id":"object.plug")", "", {"not_authorized", "自分自身や子物体のsocketへ配置できません"}},
      {"object.ball", R"("socket_id":"object.none")", "", {"not_found", "物体がありません"}},
      {"object.ball", R"("socket_id":"object.far_socket")", "", {"not_authorized", "socketを使用できません"}},
  };
  for (const Case& c : cases) {
    const std::string token = grab_lease(player, c.object);
    const Json payload = parse(std::string(R"({"object_id":")") + c.object + R"(","token":")" + token +
                               R"(","generation":1,)" + c.payload_extra + "}");
    if (std::string(c.velocity).empty()) {
      expect_refusal(player, "interaction.place", payload, c.refusal);
    } else {
      // Taken after the lease was written and restored below, so the next row starts with nothing
      // placed or thrown.
      Json before = state;
      auto result = run(player, "interaction.place", payload);
      ASSERT_TRUE(result.has_value()) << compact(payload) << " " << result.error().message;
      EXPECT_EQ(compact(state["runtime_objects"][c.object]["velocity"]), c.velocity);
      // A placed object is awake even if it has no speed.
      EXPECT_EQ(state["runtime_objects"][c.object]["sleeping"], false);
      state = before;
    }
  }
}

TEST_F(GameCommandTest, PlacementNeedsTheGrabLease) {
  const std::string token = grab_lease(player, "object.ball");
  const Refusal holder{"not_authorized", "物体を保持している人だけが配置できます"};
  // The refusals share one valid token and differ in a single point each: the sender, then the
  // generation, then the object. All three must match the lease.
  expect_refusal(gm, "interaction.place", Json{{"object_id", "object.ball"}, {"token", token}, {"generation", 1}}, holder);
  expect_refusal(player, "interaction.place", Json{{"object_id", "object.ball"}, {"token", token}, {"generation", 2}}, holder);
  expect_refusal(player, "interaction.place", Json{{"object_id", "object.box"}, {"token", token}, {"generation", 1}}, holder);
  expect_refusal(player, "interaction.place", Json{{"object_id", "object.ball"}}, {"invalid_command", "tokenが必要です"});
}

TEST_F(GameCommandTest, SocketHeldByAnotherRefusesThePlacement) {
  state["document"]["objects"]["object.cube"] = parse(R"({"scene_id":"scene.hall"})");
  // Holding a child of the socket has to block it as much as holding the socket itself.
  state["document"]["objects"]["object.socket_child"] = parse(R"({"parent_id":"object.socket"})");
  const std::string token = grab_lease(player, "object.cube");
  const Json payload = Json{{"object_id", "object.cube"}, {"token", token}, {"generation", 1}, {"socket_id", "object.socket"}};
  // Includes the player's lease on the cube, which every placement below needs.
  const Json clean = state;
  for (const char* held : {"object.socket", "object.socket_child"}) {
    state = clean;
    grab_lease(gm, held);
    expect_refusal(player, "interaction.place", payload, {"not_authorized", "別の参加者がsocketを操作しています"});
  }
  state = clean;
  // A lease runs 5000 ms, so this one ended a second before t0 and no longer blocks the socket.
  grab_lease(gm, "object.socket", t0 - 6000);  // expired
  grab_lease(player, "object.socket");         // the sender's own
  auto placed = run(player, "interaction.place", payload);
  ASSERT_TRUE(placed.has_value()) << placed.error().message;
  // The cube becomes a child of the socket, and its transform is reset so that it sits exactly at
  // the socket's origin, at rest.
  EXPECT_EQ(compact(state["runtime_objects"]["object.cube"]),
            R"({"angular_velocity":[0,0,0],"parent_id":"object.socket","sleeping":false,)"
            R"("transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]},"velocity":[0,0,0]})");
}

TEST_F(GameCommandTest, GrabMovesWithinTheSpeedLimit) {
  struct Case {
    // A negative offset puts the last update after the present moment.
    std::int64_t last_update_offset;  // before now; 0 with "unset" for a lease without a time
    bool unset;
    double x;
    bool passes;
  };
  // The ball starts at the origin, so x is the distance moved. With no time passed, 0.82 is still
  // allowed and 0.9 is not; after one second the limit lies between 20.5 and 20.6. A lease without
  // a time, or with one in the future, gains nothing from it and is held to the small allowance.
  const Case cases[] = {
      {0, true, 0.8, true},     {0, true, 0.9, false},    {0, false, 0.82, true},
      {1000, false, 20.5, true}, {1000, false, 20.6, false}, {-500, false, 0.8, true},
      {-500, false, 0.9, false},
  };
  for (const Case& c : cases) {
    const Json clean = state;
    const std::string token = grab_lease(player, "object.ball", t0 - c.last_update_offset);
    if (c.unset) state["leases"][token].erase("last_update");
    const Json payload = Json{{"object_id", "object.ball"}, {"token", token}, {"generation", 1},
                              {"transform", Json{{"position", Json::array({c.x, 0, 0})},
                                                 {"rotation", Json::array({0, 0, 0, 1})},
                                                 {"scale", Json::array({1, 1, 1})}}}};
    auto result = run(player, "object.grab_move", payload);
    if (c.passes) {
      ASSERT_TRUE(result.has_value()) << c.x << " " << result.error().message;
      EXPECT_EQ(compact(state["runtime_objects"]["object.ball"]["transform"]["position"]), compact(Json::array({c.x, 0, 0})));
      // An accepted move resets the lease's clock, so the time already used can't be spent again
      // on the next move.
      EXPECT_EQ(compact(state["leases"][token]["last_update"]), std::to_string(t0));
      EXPECT_EQ(compact(state["entity_revisions"]["object:object.ball"]), "1");
    } else {
      ASSERT_FALSE(result.has_value()) << c.x;
      EXPECT_EQ(result.error().code, "move_limit");
      EXPECT_EQ(result.error().message, "物体の移動速度が上限を超えています");
    }
    // Without this the ball would start the next row from its new place, and x would no longer be
    // the distance.
    state = clean;
  }
}

TEST_F(GameCommandTest, GrabMoveRefusals) {
  const std::string token = grab_lease(player, "object.ball");
  const Json good_transform = parse(R"({"position":[0.1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  // Uses the ball's token whatever object is named, which is what makes the first refusal below a
  // mismatch.
  const auto move = [&](const std::string& object, const Json& generation, const Json& transform) {
    return Json{{"object_id", object}, {"token", token}, {"generation", generation}, {"transform", transform}};
  };
  const Refusal lost{"not_authorized", "保持権限が失効しています"};
  // A wrong object, a wrong generation and a wrong sender get the same answer, so the message does
  // not tell which of them failed.
  expect_refusal(player, "object.grab_move", move("object.box", 1, good_transform), lost);
  expect_refusal(player, "object.grab_move", move("object.ball", 2, good_transform), lost);
  expect_refusal(spectator, "object.grab_move", move("object.ball", 1, good_transform), lost);
  // The lease is in order here, so the transform is judged: the rotation has length √1.25, about
  // 1.12, instead of 1.
  expect_refusal(player, "object.grab_move", move("object.ball", 1, parse(R"({"position":[0,0,0],"rotation":[0,0,0.5,1],"scale":[1,1,1]})")),
                 {"invalid_transform", "rotationは正規化したクォータニオンにしてください"});
  // Now holder, token, object and generation all match, and the box is still refused, with a
  // different message: the lease alone does not give the right to move it.
  const std::string box = grab_lease(player, "object.box");
  Json on_box = move("object.box", 1, good_transform);
  on_box["token"] = box;
  expect_refusal(player, "object.grab_move", on_box, {"not_authorized", "対象の操作権が失効しています"});
  // None of the refused moves left a position behind for the ball.
  EXPECT_FALSE(state["runtime_objects"].contains("object.ball") &&
               state["runtime_objects"]["object.ball"].contains("transform"));
}

TEST_F(GameCommandTest, ReadyPlacesTheBodyOnce) {
  auto ready = run(player, "participant.ready", Json::object());
  ASSERT_TRUE(ready.has_value()) << ready.error().message;
  EXPECT_EQ(compact(*ready), R"({"ready":true})");
  // The hall's spawn object, facing along -z (the facing angle is -0 there).
  EXPECT_EQ(compact(record(player)["body_position"]), "[0.0,0.0,2.0]");
  EXPECT_EQ(compact(record(player)["body_rotation"]), "[0.0,-0.0,0.0,1.0]");
  // Stands for a player who has walked on since. The second ready must leave the body there and
  // not send it back to the spawn.
  state["participants"][player]["body_position"] = Json::array({5, 0, 5});
  ASSERT_TRUE(run(player, "participant.ready", Json::object()));
  EXPECT_EQ(compact(record(player)["body_position"]), "[5,0,5]");
  EXPECT_EQ(state["status"], "open");
}

TEST_F(GameCommandTest, ReadyResumesOnlyOccupiedScenes) {
  state["status"] = "paused";
  state["game_clock"] = parse(R"({"elapsed_ms":7,"paused_at":5})");
  state["timelines"] = parse(R"({"run_hall":{"scene_id":"scene.hall","remaining_ms":300},
                                  "run_yard":{"scene_id":"scene.yard","remaining_ms":300},
                                  "run_any":{"remaining_ms":1}})");
  // The first participant to get ready reopens the paused session. The clocks of its own scene and
  // those without a scene start again.
  auto ready = run(player, "participant.ready", Json::object());
  ASSERT_TRUE(ready.has_value()) << ready.error().message;
  EXPECT_EQ(state["status"], "open");
  // The 300 ms left over at the pause count from now on.
  EXPECT_EQ(compact(state["timelines"]["run_hall"]["due_at"]), std::to_string(t0 + 300));
  EXPECT_EQ(compact(state["timelines"]["run_any"]["started_at"]), std::to_string(t0));
  // Nobody is in the yard, so its timeline keeps its remaining time untouched until someone is.
  EXPECT_EQ(compact(state["timelines"]["run_yard"]), R"({"remaining_ms":300,"scene_id":"scene.yard"})");
  // The elapsed time is kept, and the mark of the pause gives way to the time of resuming.
  EXPECT_EQ(compact(state["game_clock"]), R"({"elapsed_ms":7,"resumed_at":)" + std::to_string(t0) + "}");
}

TEST_F(GameCommandTest, TeleportsLeaveAPendingRequest) {
  const Refusal bad_position{"invalid_transform", "移動先座標が不正です"};
  // Sent by the spectator on purpose: the answer is about the position, not about the role.
  for (const char* payload : {R"({"position":[1,2]})", R"({})", R"({"position":[1,2,"3"]})"})
    expect_refusal(spectator, "player.teleport", parse(payload), bad_position);
  // A quaternion of zeros describes no direction and can't be normalised.
  expect_refusal(player, "player.teleport", parse(R"({"position":[1,0,2],"rotation":[0,0,0,0]})"),
                 {"invalid_transform", "移動先の向きが不正です"});
  // Leaving the rotation out is fine, as the accepted teleport below shows; sending null is not.
  expect_refusal(player, "player.teleport", parse(R"({"position":[1,0,2],"rotation":null})"),
                 {"invalid_transform", "移動先の向きが不正です"});

  auto sent = run(player, "player.teleport", parse(R"({"position":[1,0,2]})"));
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  // The answer is a request that the client has to confirm. It fades unless told otherwise and
  // leaves the rotation out when none was sent.
  const Json pending = (*sent)["pending_teleport"];
  EXPECT_EQ(pending["fade"], true);
  EXPECT_FALSE(pending.contains("rotation"));
  EXPECT_EQ(compact(pending["position"]), "[1.0,0.0,2.0]");
  EXPECT_TRUE(pending["event_id"].get<std::string>().starts_with("teleport_"));

  // Unlike the plain teleport before it, the return brings the spawn's own rotation along.
  auto back = run(player, "player.return_to_spawn", Json::object());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(compact((*back)["pending_teleport"]["rotation"]), "[0.0,-0.0,0.0,1.0]");
  // The confirmation has to name the event id of the pending request, here that of the return to
  // the spawn.
  const Json confirm{{"event_id", (*back)["pending_teleport"]["event_id"]}};
  auto done = run(player, "participant.teleport_ready", confirm);
  ASSERT_TRUE(done.has_value());
  // The body takes the position of the spawn once the move has been confirmed.
  EXPECT_EQ(compact(record(player)["body_position"]), "[0.0,0.0,2.0]");
  EXPECT_FALSE(record(player).contains("pending_teleport"));
  // The request was removed with the first confirmation, so the same id can't move the body twice.
  expect_refusal(player, "participant.teleport_ready", confirm, {"not_authorized", "移動要求が失効しています"});
}

TEST_F(GameCommandTest, PresentationsEffectsAndTimelines) {
  // An empty participant list hides this cut-in from the game master too. It gets the same answer
  // as one that does not exist, so its presence is not given away.
  state["document"]["cutins"] = parse(R"({"hidden":{"id":"hidden","audience":{"scope":"participants","participant_ids":[]}}})");
  expect_refusal(gm, "presentation.show", parse(R"({"cutin_id":"hidden"})"), {"not_found", "カットインがありません"});
  expect_refusal(gm, "presentation.show", parse(R"({"cutin_id":"none"})"), {"not_found", "カットインがありません"});
  auto shown = run(gm, "presentation.show", parse(R"({"text":"x","_secret_release_authorized":true,"audience":{"scope":"everyone_except","participant_ids":[")" + player + R"("]}})"));
  ASSERT_TRUE(shown.has_value()) << shown.error().message;
  // Without an id the presentation is stored as "main".
  EXPECT_EQ(compact(*shown), R"({"id":"main"})");
  Json stored = state["presentations"]["main"];
  EXPECT_TRUE(stored["event_id"].get<std::string>().starts_with("event_"));
  // Left out of the text comparison: the event id can't be predicted, and the audience gets its
  // own checks below.
  stored.erase("event_id");
  stored.erase("audience");
  stored.erase("epoch");
  // Without a duration it runs for 3000 ms and is due at t0 + 3000. The payload is kept whole
  // under "content", with the audience as it was sent.
  EXPECT_EQ(compact(stored), R"({"actor":"local-author","content":{"_secret_release_authorized":true,"audience":{"participant_ids":[")" +
                                 player + R"("],"scope":"everyone_except"},"text":"x"},"due_at":)" + std::to_string(t0 + 3000) +
                                 R"(,"duration_ms":3000,"elapsed_ms":0,"id":"main","one_shot":true,"owner":"local-author","persistent":false,"remaining_ms":3000,"started_at":)" +
                                 std::to_string(t0) + R"(,"text":"x"})");
  const Json& audience = state["presentations"]["main"]["audience"];
  EXPECT_EQ(audience["scope"], "participants");
  EXPECT_EQ(audience["include_gm"], false);
  // "Everyone except" is resolved when shown, into a fixed list of the present participants
  // without the excluded one. The flag for game masters is off, so the game master sees it through
  // the list.
  Json others = Json::array();
  for (const auto& [id, record] : state["participants"].items())
    if (id != player) others.push_back(id);
  EXPECT_EQ(compact(audience["participant_ids"]), compact(others));
  auto kept = run(gm, "presentation.show", parse(R"({"id":"side","persistent":true})"));
  ASSERT_TRUE(kept.has_value());
  // A persistent presentation has no time at which it ends by itself.
  EXPECT_FALSE(state["presentations"]["side"].contains("due_at"));
  expect_refusal(gm, "presentation.show", parse(R"({"audience":{"scope":"nobody"}})"), {"invalid_audience", "不正な公開範囲"});

  // Replaces what was shown with bare records, since only their scenes matter for the next
  // refusals. The game master is in the hall.
  state["presentations"] = parse(R"({"main":{"scene_id":"scene.hall"},"side":{"scene_id":"scene.yard"}})");
  state["effects"] = parse(R"({"spark":{"scene_id":"scene.yard"},"glow":{}})");
  // A number is not taken as an id, so the command falls back to "main".
  auto hidden = run(gm, "presentation.hide", parse(R"({"id":5})"));
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(compact(*hidden), R"({"id":"main"})");
  EXPECT_FALSE(state["presentations"].contains("main"));
  expect_refusal(gm, "presentation.hide", parse(R"({"id":"side"})"), {"not_authorized", "このシーンの演出ではありません"});
  // Stopping an effect has no such fallback; the id is required.
  expect_refusal(gm, "effect.stop", Json::object(), {"invalid_command", "idが必要です"});
  expect_refusal(gm, "effect.stop", parse(R"({"id":"spark"})"), {"not_authorized", "このシーンの演出ではありません"});
  // An effect without a scene may be stopped from anywhere, and without a fade it is removed at
  // once.
  auto stopped = run(gm, "effect.stop", parse(R"({"id":"glow"})"));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(compact(*stopped), R"({"id":"glow"})");
  EXPECT_FALSE(state["effects"].contains("glow"));

  // A fade-out keeps the effect as stopping; the cues of other runs showing it go.
  state["effects"]["fading"] = parse(R"({"fade_out_ms":500,"started_at":1000,"elapsed_ms":0})");
  state["effects"]["from_content"] = parse(R"({"content":{"fade_out_ms":300}})");
  // The effect's own value comes before the one in its content, even when it is 0, so this one
  // must vanish without fading.
  state["effects"]["zero"] = parse(R"({"fade_out_ms":0,"content":{"fade_out_ms":300}})");
  state["performance_cues"] = parse(R"([{"effect":{"id":"fading"},"run_id":"r"},{"effect":{"id":"fading"}},{"effect":{"id":"other"},"run_id":"r"}])");
  // Stopped at 3000 after starting at 1000: 2000 ms had been played, and the fade of 500 ms ends
  // at 3500.
  ASSERT_TRUE(run(gm, "effect.stop", parse(R"({"id":"fading"})"), 3000));
  EXPECT_EQ(compact(state["effects"]["fading"]),
            R"({"due_at":3500,"elapsed_ms":0,"fade_out_ms":500,"remaining_ms":500,"started_at":1000,"stop_elapsed_ms":2000,"stopping":true})");
  // Of the cues showing this effect, the one that belongs to a run goes and the one without a run
  // stays.
  EXPECT_EQ(compact(state["performance_cues"]), R"([{"effect":{"id":"fading"}},{"effect":{"id":"other"},"run_id":"r"}])");
  const Json stopping = state["effects"]["fading"];
  // A second stop during the fade must not start it again; the due time stays at 3500.
  ASSERT_TRUE(run(gm, "effect.stop", parse(R"({"id":"fading"})"), 4000));
  EXPECT_EQ(compact(state["effects"]["fading"]), compact(stopping));
  state["status"] = "paused";
  // While the session is paused the fade gets no due time, just the 300 ms that remain. The effect
  // never recorded a start, so nothing counts as played.
  ASSERT_TRUE(run(gm, "effect.stop", parse(R"({"id":"from_content"})"), 3000));
  EXPECT_EQ(compact(state["effects"]["from_content"]),
            R"({"content":{"fade_out_ms":300},"due_at":null,"fade_out_ms":300,"remaining_ms":300,"stop_elapsed_ms":0,"stopping":true})");
  ASSERT_TRUE(run(gm, "effect.stop", parse(R"({"id":"zero"})")));
  EXPECT_FALSE(state["effects"].contains("zero"));
  // Opened again so that the pause does not carry over into the timeline checks.
  state["status"] = "open";

  state["timelines"] = parse(R"({"intro":{"run_id":"timeline_run_1","remaining_ms":5}})");
  state["performance_cues"] = parse(R"([{"timeline_id":"intro"},{"timeline_id":"outro"}])");
  // Stopping removes the timeline and its own cues and leaves those of other timelines.
  auto ended = run(gm, "action.timeline.stop", parse(R"({"id":"intro"})"));
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(compact(*ended), R"({"stopped":true})");
  EXPECT_EQ(compact(state["timelines"]), "{}");
  EXPECT_EQ(compact(state["performance_cues"]), R"([{"timeline_id":"outro"}])");
  // The receipt is filed under the run id, not the timeline's name, so a later run of the same
  // timeline is not taken for the terminated one.
  EXPECT_EQ(state["timeline_receipts"]["timeline_run_1"]["terminated"], true);
}

}  // namespace
}  // namespace vornakel::domain
