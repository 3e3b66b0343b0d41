// Every way a command's payload can be wrong, sent the way a member sends it: through admission,
// and through the hosted session's operation entry. Each refusal carries the code and message of
// the rule that judges it, in the rules' order, and leaves the state as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/browser_host/hosting/hosted_session.hpp"
#include "domain/admission/admission.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

struct PayloadRefusal {
  const char* name;
  const char* identity;
  const char* type;
  const char* payload;
  DomainError error;
};

constexpr const char* as_gm = "local-author";
constexpr const char* as_player = "player-1";
constexpr const char* as_spectator = "watcher-1";

const DomainError gm_only{"not_authorized", "GM権限が必要です"};
const DomainError spectators_refused{"not_authorized", "観戦者は状態変更できません"};

// The payloads below that the command's record reads as sent, so that the host hands them on to
// admission and the rules answer there too.
const std::vector<PayloadRefusal>& payload_refusals() {
  static const std::vector<PayloadRefusal> cases = {
      // lease.acquire: mode, rights, targets, count.
      {"lease mode left out", as_gm, "lease.acquire", R"({"object_ids": ["object.floor"]})",
       {"invalid_command", "modeが必要です"}},
      {"lease mode null", as_gm, "lease.acquire", R"({"mode": null, "object_ids": ["object.floor"]})",
       {"invalid_command", "modeが必要です"}},
      {"lease edit by a player", as_player, "lease.acquire", R"({"mode": "edit", "object_ids": ["object.floor"]})",
       {"not_authorized", "制作編集権限が必要です"}},
      {"lease grab by a spectator", as_spectator, "lease.acquire", R"({"mode": "grab", "object_ids": ["object.floor"]})",
       spectators_refused},
      {"lease empty object id", as_gm, "lease.acquire", R"({"mode": "edit", "object_ids": [""]})",
       {"invalid_command", "Object IDが不正です"}},
      {"lease without targets", as_gm, "lease.acquire", R"({"mode": "edit"})",
       {"invalid_command", "操作対象は1件から128件です"}},
      {"lease empty target lists", as_gm, "lease.acquire", R"({"mode": "edit", "object_ids": [], "resource_ids": []})",
       {"invalid_command", "操作対象は1件から128件です"}},
      {"lease renew empty token", as_gm, "lease.renew", R"({"token": "", "generation": 1})",
       {"invalid_command", "tokenが必要です"}},
      {"lease renew unknown token", as_gm, "lease.renew", R"({"token": "lease_none", "generation": 1})",
       {"not_authorized", "この操作は終了しています。もう一度選択してください"}},
      // timers: rights before the payload, then scene, then duration.
      {"timer by a player", as_player, "timer.start", R"({"duration_ms": 1000})", gm_only},
      {"timer of zero", as_gm, "timer.start", R"({"duration_ms": 0})", {"invalid_duration", "timerは1msから24時間です"}},
      {"timer below zero", as_gm, "timer.start", R"({"duration_ms": -5})",
       {"invalid_duration", "timerは1msから24時間です"}},
      {"timer over a day", as_gm, "timer.start", R"({"duration_ms": 86400001})",
       {"invalid_duration", "timerは1msから24時間です"}},
      {"timer scene unknown before duration", as_gm, "timer.start", R"({"duration_ms": 0, "scene_id": "scene_none"})",
       {"not_found", "timerのシーンがありません"}},
      {"timer id empty", as_gm, "timer.pause", R"({"timer_id": ""})", {"invalid_command", "timer_idが必要です"}},
      {"timer pause unknown", as_gm, "timer.pause", R"({"timer_id": "timer_none"})",
       {"not_found", "タイマーがありません"}},
      {"timer cancel by a player", as_player, "timer.cancel", R"({"timer_id": "timer_none"})", gm_only},
      // session.settings: rights, then voice mode apart from game settings, then the mode.
      {"settings by a spectator", as_spectator, "session.settings", R"({})", gm_only},
      {"voice mode beside game settings", as_gm, "session.settings", R"({"voice_mode": "group", "dice_system": "x"})",
       {"invalid_command", "通話設定とゲーム設定は別々に変更してください"}},
      {"voice mode null", as_gm, "session.settings", R"({"voice_mode": null})",
       {"invalid_value", "通話はOFF・距離通話・グループ通話から選択してください"}},
      // automation.run: rights, then the payload's shape, then the id.
      {"manual run by a player", as_player, "automation.run", R"({"automation_id": "auto"})", gm_only},
      {"manual run empty id", as_gm, "automation.run", R"({"automation_id": ""})",
       {"invalid_command", "automation_idが必要です"}},
      {"manual run unknown", as_gm, "automation.run", R"({"automation_id": "auto_none"})",
       {"not_authorized", "この手動の仕掛けを実行できません"}},
      // members: a role change is read after its personal keys are scrubbed.
      {"role null", as_gm, "member.set_role", R"({"participant_id": "@player", "role": null})",
       {"invalid_role", "不正な役割です"}},
      {"block of oneself", as_gm, "participant.block", R"({"participant_id": "@gm", "blocked": true})",
       {"not_authorized", "自分自身はブロックできません"}},
      // voice.mute.
      {"mute by a player", as_player, "voice.mute", R"({"participant_id": "x"})", gm_only},
      {"mute flag null", as_gm, "voice.mute", R"({"participant_id": "@gm", "muted": null})",
       {"invalid_value", "音声停止はtrue/falseで指定してください"}},
      {"mute unknown member", as_gm, "voice.mute", R"({"participant_id": "nobody"})",
       {"not_found", "参加者がありません"}},
      // scene.reorder: revision before the list.
      {"reorder missing scenes", as_gm, "scene.reorder", R"({"expected_revision": 0, "scene_ids": []})",
       {"invalid_scenes", "表示中のすべてのシーンを重複なく指定してください"}},
      // participants: the target first, then the flags.
      {"update empty participant id", as_gm, "participant.update", R"({"participant_id": ""})",
       {"invalid_command", "participant_idが必要です"}},
      {"block empty participant id", as_gm, "participant.block", R"({"participant_id": "", "blocked": true})",
       {"invalid_command", "participant_idが必要です"}},
      {"mute empty participant id", as_gm, "voice.mute", R"({"participant_id": ""})",
       {"invalid_command", "participant_idが必要です"}},
      // world commands: the object, then the lease.
      {"use empty object id", as_player, "interaction.use", R"({"object_id": ""})",
       {"invalid_command", "object_idが必要です"}},
      {"place empty object id", as_player, "interaction.place", R"({"object_id": "", "token": "t", "generation": 1})",
       {"invalid_command", "object_idが必要です"}},
      {"store empty object id", as_player, "item.store", R"({"object_id": ""})", {"invalid_command", "object_idが必要です"}},
      {"retrieve empty object id", as_player, "item.retrieve", R"({"object_id": "", "position": [0, 0, 0]})",
       {"invalid_command", "object_idが必要です"}},
      // avatar.set refuses nothing by itself; the choice does.
      {"avatar none with an asset", as_player, "avatar.set", R"({"preset": "none", "asset_id": "a"})",
       {"invalid_avatar", "アバターなしの場合は素材を指定できません"}},
      {"avatar set beside an asset", as_player, "avatar.set", R"({"set_id": "s", "asset_id": "a"})",
       {"not_authorized", "アバター単体とセットは同時に選択できません"}},
      // scene.activate: rights, the scene, the spawn point, then the participants one by one.
      {"activate by a player", as_player, "scene.activate", R"({"scene_id": "scene.yard"})", gm_only},
      {"activate scene id empty", as_gm, "scene.activate", R"({"scene_id": ""})",
       {"invalid_command", "scene_idが必要です"}},
      {"activate unknown scene", as_gm, "scene.activate", R"({"scene_id": "scene.none", "spawn_object_id": ""})",
       {"not_found", "シーンがありません"}},
      {"activate spawn empty", as_gm, "scene.activate",
       R"({"scene_id": "scene.yard", "spawn_object_id": "", "participant_ids": []})",
       {"invalid_target", "出現地点には空でないIDを指定してください"}},
      {"activate spawn of another scene", as_gm, "scene.activate",
       R"({"scene_id": "scene.yard", "spawn_object_id": "object.spawn"})",
       {"not_authorized", "移動先のシーンにある出現地点を指定してください"}},
      {"activate participants null", as_gm, "scene.activate", R"({"scene_id": "scene.yard", "participant_ids": null})",
       {"invalid_target", "移動する参加者を選択してください"}},
      {"activate no participants", as_gm, "scene.activate", R"({"scene_id": "scene.yard", "participant_ids": []})",
       {"invalid_target", "移動する参加者を選択してください"}},
      {"activate unknown participant", as_gm, "scene.activate",
       R"({"scene_id": "scene.yard", "participant_ids": ["@player", "nobody"]})",
       {"not_authorized", "移動対象の参加者が不正です"}},
      // audio.
      {"audio volume above one", as_gm, "audio.set_volume", R"({"volume": 1.5})", {"invalid_volume", "音量は0から1です"}},
      {"audio fade above a minute", as_gm, "audio.stop", R"({"fade_ms": 60001})",
       {"invalid_duration", "フェード時間は0〜60000msの整数です"}},
  };
  return cases;
}

// Payloads the command's record refuses as sent, where the rules give their own answer: admission
// answers with the rule; the host's gate answers first with the record reader's text (which judges
// the keys in the payload's order, not the rules').
struct GatedRefusal {
  PayloadRefusal admitted;
  const char* read_failure;  // the reader's text the host's gate gives
};

const std::vector<GatedRefusal>& gated_refusals() {
  static const std::vector<GatedRefusal> cases = {
      {{"lease mode unknown", as_gm, "lease.acquire", R"({"mode": "fly", "object_ids": ["object.floor"]})",
        {"invalid_mode", "不正なlease modeです"}},
       "unknown variant `fly`, expected `edit` or `grab`"},
      {{"lease object ids of another kind", as_gm, "lease.acquire", R"({"mode": "edit", "object_ids": "object.floor"})",
        {"invalid_command", "Object IDが不正です"}},
       "invalid type: string \"object.floor\", expected a sequence"},
      {{"lease resources of another kind", as_gm, "lease.acquire", R"({"mode": "edit", "resource_ids": 5})",
        {"invalid_command", "編集対象が不正です"}},
       "invalid type: integer `5`, expected a sequence"},
      {{"lease renew without token", as_gm, "lease.renew", R"({"generation": 1})", {"invalid_command", "tokenが必要です"}},
       "missing field `token`"},
      {{"timer without duration", as_gm, "timer.start", R"({})", {"invalid_duration", "timerは1msから24時間です"}},
       "missing field `duration_ms`"},
      {{"timer of a fraction", as_gm, "timer.start", R"({"duration_ms": 1.5})",
        {"invalid_duration", "timerは1msから24時間です"}},
       "invalid type: floating point `1.5`, expected i64"},
      {{"timer as text", as_gm, "timer.start", R"({"duration_ms": "5"})", {"invalid_duration", "timerは1msから24時間です"}},
       "invalid type: string \"5\", expected i64"},
      {{"timer duration null", as_gm, "timer.start", R"({"duration_ms": null})",
        {"invalid_duration", "timerは1msから24時間です"}},
       "invalid type: null, expected i64"},
      {{"timer duration as a flag", as_gm, "timer.start", R"({"duration_ms": true, "name": "t"})",
        {"invalid_duration", "timerは1msから24時間です"}},
       "invalid type: boolean `true`, expected i64"},
      {{"timer duration beyond any clock", as_gm, "timer.start", R"({"duration_ms": 18446744073709551615})",
        {"invalid_duration", "timerは1msから24時間です"}},
       "invalid value: integer `18446744073709551615`, expected i64"},
      {{"timer id left out", as_gm, "timer.resume", R"({})", {"invalid_command", "timer_idが必要です"}},
       "missing field `timer_id`"},
      {{"spectator chat setting", as_gm, "session.settings", R"({"spectator_chat": false, "show_nameplates": 1})",
        {"invalid_command", "観戦者のチャット・通話は常に利用できます"}},
       "invalid type: integer `1`, expected a boolean"},
      {{"name plates null", as_gm, "session.settings", R"({"show_nameplates": null})",
        {"invalid_value", "頭上の名前の表示はON・OFFで指定してください"}},
       "invalid type: null, expected a boolean"},
      {{"manual run extra key", as_gm, "automation.run", R"({"automation_id": "auto", "scene_id": "s"})",
        {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
       "unknown field `scene_id`, expected `automation_id` or `confirmed`"},
      {{"manual run confirmed as text", as_gm, "automation.run", R"({"automation_id": "auto", "confirmed": "true"})",
        {"invalid_command", "仕掛けの実行パラメーターが不正です"}},
       "invalid type: string \"true\", expected a boolean"},
      {{"reorder list of another kind", as_gm, "scene.reorder", R"({"expected_revision": 0, "scene_ids": "s"})",
        {"invalid_scenes", "シーン一覧を指定してください"}},
       "invalid type: string \"s\", expected a sequence"},
      {{"audio channel unknown", as_gm, "audio.stop", R"({"channel": "BGM1"})",
        {"invalid_channel", "不正な音楽チャンネルです"}},
       "unknown variant `BGM1`, expected one of `bgm1`, `bgm2`, `environment`, `se`"},
      {{"audio fade written as a real", as_gm, "audio.stop", R"({"fade_ms": 100.0})",
        {"invalid_duration", "フェード時間は0〜60000msの整数です"}},
       "invalid type: floating point `100.0`, expected u64"},
      {{"reorder without revision", as_gm, "scene.reorder", R"({"scene_ids": []})",
        {"conflict", "シーンが変更されました。最新の一覧で並べ直してください"}},
       "missing field `expected_revision`"},
      {{"audio play without asset", as_gm, "audio.play", R"({"volume": 0.5})",
        {"invalid_command", "asset_idが必要です"}},
       "missing field `asset_id`"},
      {{"voice mode in capitals", as_gm, "session.settings", R"({"voice_mode": "GROUP"})",
        {"invalid_value", "通話はOFF・距離通話・グループ通話から選択してください"}},
       "unknown variant `GROUP`, expected one of `off`, `proximity`, `group`"},
      {{"manual run without id", as_gm, "automation.run", R"({})", {"invalid_command", "automation_idが必要です"}},
       "missing field `automation_id`"},
      {{"block without a flag", as_gm, "participant.block", R"({"participant_id": "@player"})",
        {"invalid_value", "ブロックはtrue/falseで指定してください"}},
       "missing field `blocked`"},
      {{"capabilities given", as_gm, "participant.update", R"({"participant_id": "@gm", "capabilities": ["x"]})",
        {"invalid_command", "追加権限は指定できません。役割から決まります"}},
       "unknown field `capabilities`, expected one of `participant_id`, `display_name`, `role`"},
      {{"block flag null", as_gm, "participant.block", R"({"participant_id": "@player", "blocked": null})",
        {"invalid_value", "ブロックはtrue/falseで指定してください"}},
       "invalid type: null, expected a boolean"},
      {{"block flag as text", as_gm, "participant.block", R"({"participant_id": "@player", "blocked": "yes"})",
        {"invalid_value", "ブロックはtrue/falseで指定してください"}},
       "invalid type: string \"yes\", expected a boolean"},
      {{"mute flag as text", as_gm, "voice.mute", R"({"participant_id": "@gm", "muted": "no"})",
        {"invalid_value", "音声停止はtrue/falseで指定してください"}},
       "invalid type: string \"no\", expected a boolean"},
      {{"use without object", as_player, "interaction.use", R"({})", {"invalid_command", "object_idが必要です"}},
       "missing field `object_id`"},
      {{"use object as a number", as_player, "interaction.use", R"({"object_id": 5})",
        {"invalid_command", "object_idが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"grab move empty token", as_player, "object.grab_move", R"({"object_id": "o", "token": "", "generation": 1})",
        {"invalid_command", "tokenが必要です"}},
       "missing field `transform`"},
      {{"teleport ready of another kind", as_player, "participant.teleport_ready", R"({"event_id": 5})",
        {"not_authorized", "移動要求が失効しています"}},
       "invalid type: integer `5`, expected a string"},
      {{"lease renew generation as text", as_gm, "lease.renew", R"({"token": "lease_none", "generation": "1"})",
        {"not_authorized", "この操作は終了しています。もう一度選択してください"}},
       "invalid type: string \"1\", expected u64"},
      {{"manual run id as a number", as_gm, "automation.run", R"({"automation_id": 5})",
        {"invalid_command", "automation_idが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"reorder revision below zero", as_gm, "scene.reorder", R"({"expected_revision": -1, "scene_ids": []})",
        {"conflict", "シーンが変更されました。最新の一覧で並べ直してください"}},
       "invalid value: integer `-1`, expected u64"},
      {{"avatar motions without a set", as_player, "avatar.set", R"({"motions": 5})",
        {"not_authorized", "モーション設定にはアバターセットを使用してください"}},
       "invalid type: integer `5`, expected a map"},
      {{"audio loop left out", as_gm, "audio.set_loop", R"({})", {"invalid_value", "ループはtrue/falseで指定してください"}},
       "missing field `loop`"},
      {{"activate without scene", as_gm, "scene.activate", R"({"reset": true})",
        {"invalid_command", "scene_idが必要です"}},
       "missing field `scene_id`"},
      {{"activate scene id null", as_gm, "scene.activate", R"({"scene_id": null})",
        {"invalid_command", "scene_idが必要です"}},
       "invalid type: null, expected a string"},
      {{"activate scene id a number", as_gm, "scene.activate", R"({"scene_id": 5, "spawn_object_id": 5})",
        {"invalid_command", "scene_idが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"activate scene before spawn", as_gm, "scene.activate", R"({"spawn_object_id": 3, "scene_id": "scene.none"})",
        {"not_found", "シーンがありません"}},
       "invalid type: integer `3`, expected a string"},
      {{"activate spawn a number", as_gm, "scene.activate", R"({"scene_id": "scene.yard", "spawn_object_id": 3})",
        {"invalid_target", "出現地点には空でないIDを指定してください"}},
       "invalid type: integer `3`, expected a string"},
      {{"activate participants as text", as_gm, "scene.activate",
        R"({"scene_id": "scene.yard", "participant_ids": "x"})", {"invalid_target", "移動する参加者を選択してください"}},
       "invalid type: string \"x\", expected a sequence"},
      {{"activate participant id a number", as_gm, "scene.activate",
        R"({"scene_id": "scene.yard", "participant_ids": ["@player", 1]})", {"invalid_target", "参加者IDが不正です"}},
       "invalid type: integer `1`, expected a string"},
      {{"activate flags of another kind before the list", as_gm, "scene.activate",
        R"({"scene_id": "scene.yard", "reset": "yes", "participant_ids": []})",
        {"invalid_target", "移動する参加者を選択してください"}},
       "invalid type: string \"yes\", expected a boolean"},
  };
  return cases;
}

class CommandRefusalsTest : public testing::ChatFixture {
 protected:
  std::string with_ids(std::string text) const {
    for (const auto& [word, id] : {std::pair{"@player", player}, std::pair{"@gm", gm}})
      if (auto at = text.find(word); at != std::string::npos) text.replace(at, std::string_view(word).size(), id);
    return text;
  }
  Json operation(const PayloadRefusal& c, int n) const {
    return testing::envelope("refusal-" + std::to_string(n), c.type, parse(with_ids(c.payload)), state);
  }
  // Admission refuses with the rule's answer and leaves the state as it was.
  void expect_admission_refuses(const PayloadRefusal& c, int n) {
    const std::string before = dump(state);
    auto result = admit_session_operation(state, c.identity, operation(c, n), t0, random);
    if (result) {
      ADD_FAILURE() << c.name << " gave " << compact(*result);
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_EQ(dump(state), before) << c.name;
  }
  BrowserHost host() {
    Json hosted = state;
    for (auto& [id, record] : hosted["participants"].items()) record["connected"] = true;
    auto opened = open_browser_host(std::move(hosted), true);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    return opened ? std::move(*opened) : BrowserHost{};
  }
};

TEST_F(CommandRefusalsTest, AdmissionAnswersWithTheRules) {
  int n = 0;
  for (const PayloadRefusal& c : payload_refusals()) expect_admission_refuses(c, n++);
  for (const GatedRefusal& c : gated_refusals()) expect_admission_refuses(c.admitted, n++);
}

TEST_F(CommandRefusalsTest, HostedEntryGatesOnTheRecordThenAnswersWithTheRules) {
  BrowserHost hosted = host();
  int n = 0;
  const auto submit = [&](const PayloadRefusal& c) {
    const std::string before = dump(hosted.read_state());
    auto result = submit_browser_host_operation(hosted, c.identity, operation(c, n++), t0, true, random);
    EXPECT_EQ(dump(hosted.read_state()), before) << c.name;
    return result;
  };
  for (const PayloadRefusal& c : payload_refusals()) {
    auto result = submit(c);
    ASSERT_FALSE(result.has_value()) << c.name << " gave " << compact(*result);
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  for (const GatedRefusal& c : gated_refusals()) {
    auto result = submit(c.admitted);
    ASSERT_FALSE(result.has_value()) << c.admitted.name << " gave " << compact(*result);
    EXPECT_EQ(result.error(), (DomainError{"invalid_command", c.read_failure})) << c.admitted.name;
  }
}

}  // namespace
}  // namespace vornakel::domain
