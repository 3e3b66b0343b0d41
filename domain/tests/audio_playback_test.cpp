/*
 * Drives the audio commands, their access check, the scene switch and the scene audio clock
 * against small JSON session states, and compares what is left in the state. Channel records live
 * under the state's audio object, keyed by channel name; apply_audio_command edits them in place
 * and returns only the channel it touched, so the tests read the state again to see the effect.
 * The last two tests follow that same object as a scene switch parks it under scene_states and the
 * clock freezes or restarts it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/automation/playback.hpp"
#include "domain/admission/game_commands.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// A session state whose active scene "scene.hall" holds `audio`.
Json with_audio(const char* audio) {
  return Json{{"active_scene_id", "scene.hall"}, {"audio", parse(audio)}};
}

// The channel as stored, without its random event id.
std::string stored(const Json& state, const char* channel) {
  // Works on a copy, so dropping the id leaves the state untouched. The const lookup cannot create
  // a missing channel, so the command must have stored it first.
  Json entry = state["audio"][channel];
  entry.erase("event_id");
  return compact(entry);
}

const SceneId hall{"scene.hall"};

TEST(AudioCommand, WritesTheChannelRecord) {
  struct Case {
    const char* name;
    const char* audio;
    const char* type;
    const char* payload;
    // A play writes this time to both started_at and fade_started_at; a stop writes it only to
    // fade_started_at.
    std::int64_t now;
    // Must be named in the result and hold the record. It is bgm1 when the payload omits the
    // channel or sends null or a number.
    const char* channel;
    const char* want;
  };
  // A play builds the record anew: the old source_message_id is gone, and a stored loop carries
  // over unless the payload sends its own. Stopping mid-fade traces as follows: a fade from 0.0 to
  // 1.0 over 1000 ms began at 0, so at 500 half of it has passed and the heard volume is 0.5,
  // which becomes fade_from_volume while volume drops to 0.0. Turning the loop off sets
  // loop_disabled_at on a playing channel but not on a stopped one.
  const Case cases[] = {
      {"defaults", "{}", "audio.play", R"({"asset_id":"a"})", 10, "bgm1",
       R"({"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":50,"fade_started_at":10,"id":"bgm1","kind":"bgm","loop":true,"offset_ms":0,"playing":true,"started_at":10,"volume":1.0})"},
      {"se does not loop", "{}", "audio.play", R"({"asset_id":"a","channel":"se","volume":0})", 10, "se",
       R"({"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":50,"fade_started_at":10,"id":"se","kind":"se","loop":false,"offset_ms":0,"playing":true,"started_at":10,"volume":0.0})"},
      {"environment is ambient", "{}", "audio.play", R"({"asset_id":"a","channel":"environment","fade_ms":60000})", 1,
       "environment",
       R"({"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":60000,"fade_started_at":1,"id":"environment","kind":"ambient","loop":true,"offset_ms":0,"playing":true,"started_at":1,"volume":1.0})"},
      {"looping off survives a new play", R"({"bgm1":{"loop":false,"asset_id":"old","source_message_id":"m"}})",
       "audio.play", R"({"asset_id":"a","fade_ms":0,"channel":null})", 5, "bgm1",
       R"({"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":5,"id":"bgm1","kind":"bgm","loop":false,"offset_ms":0,"playing":true,"started_at":5,"volume":1.0})"},
      {"a sent loop wins", R"({"bgm1":{"loop":false}})", "audio.play", R"({"asset_id":"a","loop":true,"channel":5})", 5,
       "bgm1",
       R"({"asset_id":"a","audience":{"include_gm":false,"scope":"all"},"fade_from_volume":0.0,"fade_ms":50,"fade_started_at":5,"id":"bgm1","kind":"bgm","loop":true,"offset_ms":0,"playing":true,"started_at":5,"volume":1.0})"},
      {"stop mid-fade starts from the heard volume",
       R"({"bgm1":{"asset_id":"a","playing":true,"loop":true,"started_at":0,"offset_ms":0,"volume":1.0,"fade_ms":1000,"fade_from_volume":0.0,"fade_started_at":0}})",
       "audio.stop", R"({"fade_ms":200})", 500, "bgm1",
       R"({"asset_id":"a","fade_from_volume":0.5,"fade_ms":200,"fade_started_at":500,"loop":true,"offset_ms":0,"playing":false,"started_at":0,"volume":0.0})"},
      {"volume of a silent channel", "{}", "audio.set_volume", R"({"volume":1,"fade_ms":0,"channel":"bgm2"})", 7, "bgm2",
       R"({"fade_from_volume":0.0,"fade_ms":0,"fade_started_at":7,"volume":1.0})"},
      {"loop off while playing", R"({"bgm2":{"playing":true}})", "audio.set_loop", R"({"loop":false,"channel":"bgm2"})",
       9, "bgm2", R"({"loop":false,"loop_disabled_at":9,"playing":true})"},
      {"loop off while stopped", R"({"bgm2":{"playing":false,"loop":true}})", "audio.set_loop",
       R"({"loop":false,"channel":"bgm2"})", 9, "bgm2", R"({"loop":false,"playing":false})"},
      {"loop on clears the mark", R"({"bgm2":{"playing":true,"loop":false,"loop_disabled_at":3}})", "audio.set_loop",
       R"({"loop":true,"channel":"bgm2"})", 9, "bgm2", R"({"loop":true,"playing":true})"},
      {"loop of an empty channel", "{}", "audio.set_loop", R"({"loop":false,"channel":"se"})", 9, "se",
       R"({"audience":{"include_gm":false,"scope":"all"},"id":"se","loop":false,"playing":false})"},
  };
  for (const Case& c : cases) {
    Json state = with_audio(c.audio);
    auto result = apply_audio_command(state, c.type, parse(c.payload), c.now, hall);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    EXPECT_EQ(compact(*result), compact(Json{{"channel", c.channel}})) << c.name;
    EXPECT_EQ(stored(state, c.channel), c.want) << c.name;
  }
  // Played twice, a channel gets a new event each time.
  Json state = with_audio("{}");
  ASSERT_TRUE(apply_audio_command(state, "audio.play", parse(R"({"asset_id":"a"})"), 1, hall));
  // Copied before the second play overwrites the record. The ids are random, so only their
  // difference and prefix can be checked.
  const Json first = state["audio"]["bgm1"]["event_id"];
  ASSERT_TRUE(apply_audio_command(state, "audio.play", parse(R"({"asset_id":"a"})"), 2, hall));
  EXPECT_NE(first, state["audio"]["bgm1"]["event_id"]);
  EXPECT_EQ(first.get<std::string>().rfind("audio_", 0), 0u);
}

// A stop on an absent channel succeeds and names it as usual, but must not leave an se record
// behind; bgm1 shows that other channels stay as they were.
TEST(AudioCommand, StoppingAChannelThatNeverPlayedStoresNothing) {
  Json state = with_audio(R"({"bgm1":{"volume":1}})");
  const Json before = state;
  auto result = apply_audio_command(state, "audio.stop", parse(R"({"channel":"se"})"), 10, hall);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(compact(*result), R"({"channel":"se"})");
  EXPECT_EQ(state, before);
}

// Pins the order of the checks as well as the errors: channel, fade, then asset id and volume for
// a play, or the loop for a loop change. Reordering them changes the error that a payload with two
// faults gets.
TEST(AudioCommand, RefusalsLeaveTheAudioAsItWas) {
  const DomainError channel{"invalid_channel", "不正な音楽チャンネルです"};
  const DomainError duration{"invalid_duration", "フェード時間は0〜60000msの整数です"};
  const DomainError volume{"invalid_volume", "音量は0から1です"};
  const DomainError loop{"invalid_value", "ループはtrue/falseで指定してください"};
  const DomainError asset{"invalid_command", "asset_idが必要です"};
  // The fade must be a JSON integer from 0 to 60000, so 100.0 and 1e3 are refused although their
  // values are whole. A null fade is refused too, unlike a null channel, which means the default.
  // An array payload has no named fields, so audio.set_volume fails on the volume.
  const struct {
    const char* type;
    const char* payload;
    DomainError want;
  } cases[] = {
      {"audio.play", R"({"asset_id":"a","channel":"Bgm1"})", channel},
      {"audio.stop", R"({"channel":"bgm"})", channel},
      {"audio.play", R"({"channel":"BGM2","fade_ms":-1})", channel},  // the channel is judged first
      {"audio.play", R"({"asset_id":"a","fade_ms":60001})", duration},
      {"audio.play", R"({"asset_id":"a","fade_ms":-1})", duration},
      {"audio.play", R"({"asset_id":"a","fade_ms":100.0})", duration},
      {"audio.stop", R"({"fade_ms":"100"})", duration},
      {"audio.stop", R"({"fade_ms":null})", duration},
      {"audio.set_volume", R"({"fade_ms":1e3,"volume":1})", duration},
      {"audio.play", R"({"fade_ms":null})", duration},  // before the asset id
      {"audio.play", R"({"asset_id":""})", asset},
      {"audio.play", R"({"asset_id":7,"volume":2})", asset},  // the asset id before the volume
      {"audio.play", R"({"asset_id":"a","volume":null})", volume},
      {"audio.play", R"({"asset_id":"a","volume":1.01})", volume},
      {"audio.set_volume", R"({})", volume},
      {"audio.set_volume", R"({"volume":-0.1})", volume},
      {"audio.set_volume", R"({"volume":true})", volume},
      {"audio.set_volume", R"(["bgm1"])", volume},
      {"audio.set_loop", R"({})", loop},
      {"audio.set_loop", R"({"loop":"true"})", loop},
      // a loop change fades nothing, yet its fade is judged between the channel and the loop
      {"audio.set_loop", R"({"loop":true,"fade_ms":100.0})", duration},
      {"audio.set_loop", R"({"loop":true,"fade_ms":60001})", duration},
      {"audio.set_loop", R"({"fade_ms":null,"loop":"x"})", duration},
      {"audio.set_loop", R"({"channel":"BGM1","fade_ms":-1,"loop":true})", channel},
  };
  for (const auto& c : cases) {
    // Starts with a playing channel, so a command that wrote anything before refusing would show
    // in the comparison below.
    Json state = with_audio(R"({"bgm1":{"asset_id":"x","playing":true,"volume":0.5,"fade_ms":0}})");
    const std::string before = compact(state);
    auto result = apply_audio_command(state, c.type, parse(c.payload), 10, hall);
    ASSERT_FALSE(result.has_value()) << c.type << " " << c.payload;
    EXPECT_EQ(result.error(), c.want) << c.type << " " << c.payload;
    EXPECT_EQ(compact(state), before) << c.type << " " << c.payload;
  }
}

// Goes through route_command because apply_audio_command is given no participant and so has no
// role to judge.
TEST(AudioCommand, SpectatorsMayNotChangeTheMusic) {
  support::SeededRandomSource random{3};
  Json state = testing::preview_state(random);
  ASSERT_TRUE(join_session_participant(state, "watcher", "観戦", "spectator", random));
  const Json watcher = state["participants"][testing::participant_id_of(state, "watcher")];
  const Json before = state;
  for (const char* type : {"audio.play", "audio.stop", "audio.set_volume", "audio.set_loop"}) {
    // One payload carries the asset id, volume and loop that the four commands need, so a refusal
    // cannot be blamed on a missing field.
    auto result = testing::route_command(state, watcher, type, parse(R"({"asset_id":"a","volume":1,"loop":true})"),
                                         "op", testing::t0);
    ASSERT_FALSE(result.has_value()) << type;
    EXPECT_EQ(result.error(), (DomainError{"not_authorized", "観戦者は状態変更できません"})) << type;
  }
  EXPECT_EQ(state, before);
}

TEST(ActiveSceneSwitch, KeepsEachScenesAudioAndVariables) {
  Json state = parse(R"({"active_scene_id":"a","audio":{"bgm1":{"asset_id":"x","started_at":null}},
    "variables":{"scene":{"lamp":true},"global":{"g":1}},"scene_states":{"a":{"running":true}}})");
  // Leaving a adds its audio and variables beside the existing running flag instead of replacing
  // the entry. Nothing is stored for b, so both live values become null rather than keeping those
  // of a.
  stash_active_scene_state(state, "b");
  EXPECT_EQ(state["active_scene_id"], "b");
  EXPECT_TRUE(state["audio"].is_null());
  EXPECT_TRUE(state["variables"]["scene"].is_null());
  EXPECT_EQ(compact(state["variables"]["global"]), R"({"g":1})");
  EXPECT_EQ(compact(state["scene_states"]["a"]),
            R"({"audio":{"bgm1":{"asset_id":"x","started_at":null}},"running":true,"variables":{"lamp":true}})");
  // Coming back restores both, including the null started_at, and b is stored with the nulls that
  // were live.
  stash_active_scene_state(state, "a");
  EXPECT_EQ(compact(state["audio"]), R"({"bgm1":{"asset_id":"x","started_at":null}})");
  EXPECT_EQ(compact(state["variables"]["scene"]), R"({"lamp":true})");
  EXPECT_EQ(compact(state["scene_states"]["b"]), R"({"audio":null,"variables":null})");

  // With no active scene the live audio is kept under the empty scene id.
  Json unscoped = parse(R"({"audio":{"se":{"loop":true}}})");
  stash_active_scene_state(unscoped, "a");
  EXPECT_EQ(compact(unscoped["scene_states"][""]), R"({"audio":{"se":{"loop":true}},"variables":null})");
  EXPECT_EQ(unscoped["active_scene_id"], "a");
}

TEST(ActiveSceneSwitch, TheSceneClockFreezesAndRestartsWhereTheAudioIsKept) {
  Json state = parse(R"({"active_scene_id":"a",
    "audio":{"bgm1":{"playing":true,"started_at":1000,"offset_ms":0,"volume":1.0}},
    "scene_states":{"b":{"audio":{"bgm2":{"playing":true,"started_at":null,"offset_ms":4000,"volume":1.0}}},
                    "c":{}}})");
  // Freezes bgm1 while it is still live, so the stash stores the frozen record. By 3000 it has
  // played 3000 - 1000 = 2000 ms, which becomes offset_ms. started_at turns null while playing
  // stays true, the same form from which bgm2 is resumed below, and the fade is settled at volume
  // 1.0 with length 0.
  ASSERT_TRUE(run_scene_audio_clock(state, SceneId("a"), false, 3000));
  stash_active_scene_state(state, "b");
  ASSERT_TRUE(run_scene_audio_clock(state, SceneId("b"), true, 3000));
  // A second restart in the same operation changes nothing.
  ASSERT_TRUE(run_scene_audio_clock(state, SceneId("b"), true, 3000));
  // A scene without audio is accepted, and must not be given an audio object by the call.
  ASSERT_TRUE(run_scene_audio_clock(state, SceneId("c"), true, 3000));
  EXPECT_EQ(compact(state["scene_states"]["a"]["audio"]["bgm1"]),
            R"({"fade_from_volume":1.0,"fade_ms":0,"fade_started_at":null,"offset_ms":2000,"playing":true,"started_at":null,"volume":1.0})");
  // The restart sets both start times to 3000 and keeps the offset, so the track goes on from 4000
  // ms instead of the beginning.
  EXPECT_EQ(compact(state["audio"]["bgm2"]),
            R"({"fade_started_at":3000,"offset_ms":4000,"playing":true,"started_at":3000,"volume":1.0})");
  EXPECT_FALSE(state["scene_states"]["c"].contains("audio"));
}

}  // namespace
}  // namespace vornakel::domain
