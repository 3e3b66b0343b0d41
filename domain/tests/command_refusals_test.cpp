// Every way a command's payload can be wrong, sent the way a member sends it: through admission,
// and through the hosted session's operation entry. Each refusal carries the code and message of
// the rule that judges it, in the rules' order, and leaves the state as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/admission/admission.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// One refusal both tests can replay: who sends which command with what payload, and the error the
// domain's rules give it. The tables fill these members by position, and the first four share one
// type, so swapping two of them would still compile while sending, say, the identity as the
// command type. A new member belongs at the end, or every row must move with it.
struct PayloadRefusal {
  // Only labels the case in failure messages; no command carries it. Both loops run many cases
  // inside a single test, so this label is what tells which row failed, and it should stay
  // distinct from the others.
  const char* name;
  // The sender handed to admission or to the host beside the envelope, not inside it. It decides
  // which rights the rules see, so the same payload can be refused for its role under one identity
  // and for its contents under another.
  const char* identity;
  // Goes into the envelope exactly as written, and picks the record and the rules the payload is
  // read through.
  const char* type;
  // JSON text, not a parsed value, because it may hold the words @player and @gm, which with_ids
  // swaps for real participant ids before parsing. Text that does not parse would fail in the
  // test's own parse, before any command is sent.
  const char* payload;
  // The rule's answer, compared whole, so a changed message fails the case just as a changed code
  // does. For a gated case this is what admission says, and the hosted test expects another error
  // in its place.
  DomainError error;
};

// Sender of the cases that must get past the GM check, so that the payload itself is what gets
// refused. It is an identity, not a participant id: a payload naming this same member writes @gm.
// The case "block of oneself" depends on the two meeting in one member, since it is sent as this
// identity with @gm as its target and must be refused as blocking oneself.
constexpr const char* as_gm = "local-author";
// Sender of two kinds of case: commands a player has no right to, such as timer.start, and
// commands a player may send but filled in wrongly, such as interaction.use with an empty
// object_id. The second kind would prove little if sent by the GM alone.
constexpr const char* as_player = "player-1";
// Sender for the cases about spectators. Which refusal it meets depends on the command: a grab
// lease answers with spectators_refused, while session.settings asks for the GM's rights and
// answers with gm_only, as it would to a player.
constexpr const char* as_spectator = "watcher-1";

// Shared by the cases of several owners (timers, session settings, manual runs, voice mute, scene
// activation), which pins them all to one wording. Several of those payloads are wrong in another
// way too, or name something that does not exist: timer.cancel by a player names timer_none, and
// still gets this answer, so rights are judged before the timer is looked up.
const DomainError gm_only{"not_authorized", "GM権限が必要です"};
// Kept apart from gm_only because it refuses the role of spectator itself, not the lack of the
// GM's rights. A player asking for an edit lease gets a third answer, the one about editing
// rights.
const DomainError spectators_refused{"not_authorized", "観戦者は状態変更できません"};

// The payloads below that the command's record reads as sent, so that the host hands them on to
// admission and the rules answer there too.
const std::vector<PayloadRefusal>& payload_refusals() {
  // Built on the first call and shared by both tests. A row belongs here only if its record reads
  // the payload as sent; otherwise admission's test still passes, but the hosted one gets the
  // reader's text and fails. Many rows are wrong twice to pin the order of the rules: duration_ms
  // 0 with scene_none must give the scene's not_found, not invalid_duration. Others sit just past
  // a limit: a day is 24 * 60 * 60 * 1000 = 86400000 ms, so 86400001 is the first length refused,
  // and a fade of 60001 is one above its limit of 60000.
  static const std::vector<PayloadRefusal> cases = {
      // edit.batch: the role, the list, the lease, then each operation where its rules judge it.
      {"edit by a player", as_player, "edit.batch", R"({"operations": []})", {"not_authorized", "制作編集権限が必要です"}},
      {"edit of nothing", as_gm, "edit.batch", R"({"operations": []})", {"limit_exceeded", "編集は1件から128件です"}},
      {"edit lease token empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}], "lease_token": ""})",
       {"invalid_command", "lease_tokenが必要です"}},
      {"edit lease token null", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}], "lease_token": null})",
       {"invalid_command", "lease_tokenが必要です"}},
      {"edit lease generation alone", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}], "lease_generation": 1})",
       {"invalid_command", "lease_tokenが必要です"}},
      {"edit lease unknown", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}],
           "lease_token": "lease_none", "lease_generation": 1})",
       {"not_authorized", "この物体の操作は終了しています。もう一度選択してください"}},
      {"rename target empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "", "name": "x"}]})",
       {"invalid_command", "target_object_idが必要です"}},
      {"rename of no object before its name", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.none", "name": ""}]})",
       {"not_found", "物体が見つかりません"}},
      {"rename name empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": ""}]})",
       {"invalid_command", "nameが必要です"}},
      {"reparent parent empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.reparent", "target_object_id": "object.lamp", "parent_id": ""}]})",
       {"invalid_command", "parent_idが必要です"}},
      {"reparent of the root", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.reparent", "target_object_id": "object.root", "parent_id": "object.lamp"}]})",
       {"root_protected", "rootは移動できません"}},
      {"delete of the root", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.delete", "target_object_id": "object.root"}]})",
       {"root_protected", "rootは削除できません"}},
      {"component name empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.set_component", "target_object_id": "object.lamp", "component": "", "value": 1}]})",
       {"invalid_command", "componentが必要です"}},
      {"component unknown", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.set_component", "target_object_id": "object.lamp", "component": "transform", "value": 1}]})",
       {"invalid_component", "未対応componentです"}},
      {"transform not normalised", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.set_transform", "target_object_id": "object.lamp",
           "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 2], "scale": [1, 1, 1]}}]})",
       {"invalid_transform", "rotationは正規化したクォータニオンにしてください"}},
      {"create of an existing id", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.create", "object": {"id": "object.lamp", "kind": "group"}}]})",
       {"conflict", "Object IDが存在します"}},
      {"set scene target empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.set_scene", "target_object_id": "", "scene_id": "scene.hall"}]})",
       {"invalid_command", "target_object_idが必要です"}},
      {"duplicate of no object", as_gm, "edit.batch",
       R"({"operations": [{"type": "object.duplicate", "target_object_id": "object.none"}]})",
       {"not_found", "物体が見つかりません"}},
      {"undo of nothing", as_gm, "edit.undo", R"({})", {"not_found", "戻せる操作がありません"}},
      {"redo of nothing", as_gm, "edit.redo", R"({})", {"not_found", "やり直す操作がありません"}},
      {"initial scene empty", as_gm, "edit.batch", R"({"operations": [{"type": "document.set_initial_scene", "scene_id": ""}]})",
       {"invalid_command", "scene_idが必要です"}},
      {"initial scene unknown", as_gm, "edit.batch",
       R"({"operations": [{"type": "document.set_initial_scene", "scene_id": "scene.none"}]})",
       {"invalid_scene", "シーンが存在しません"}},
      {"model set base empty", as_gm, "edit.batch",
       R"({"operations": [{"type": "document.set_model_lod", "base_asset_id": "", "levels": []}]})",
       {"invalid_command", "base_asset_idが必要です"}},
      {"handout entry without value", as_gm, "edit.batch", R"({"operations": [{"type": "handout.upsert", "handout_id": "h"}]})",
       {"not_authorized", "valueはオブジェクトです"}},
      {"handout entry value null", as_gm, "edit.batch",
       R"({"operations": [{"type": "handout.upsert", "handout_id": "h", "value": null}]})",
       {"not_authorized", "valueはオブジェクトです"}},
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
      {"lease resource of a collection no lease covers", as_gm, "lease.acquire",
       R"({"mode": "edit", "resource_ids": [{"collection": "handouts", "id": "map"}]})",
       {"not_authorized", "本文leaseの対象ではありません"}},
      {"lease resource missing", as_gm, "lease.acquire",
       R"({"mode": "edit", "resource_ids": [{"collection": "lua_scripts", "id": "lua_none"}]})",
       {"not_found", "編集対象がありません"}},
      {"lease resource id empty", as_gm, "lease.acquire",
       R"({"mode": "edit", "resource_ids": [{"collection": "lua_scripts", "id": ""}]})",
       {"invalid_command", "編集対象が不正です"}},
      {"lease resource in the array form", as_gm, "lease.acquire",
       R"({"mode": "edit", "resource_ids": [["lua_scripts", "lua_none"]]})", {"invalid_command", "編集対象が不正です"}},
      {"lease resource by a player", as_player, "lease.acquire",
       R"({"mode": "grab", "resource_ids": [{"collection": "lua_scripts", "id": "lua_none"}]})",
       {"not_authorized", "制作編集権限が必要です"}},
      {"lease resource grabbed", as_gm, "lease.acquire",
       R"({"mode": "grab", "resource_ids": [{"collection": "lua_scripts", "id": "lua_none"}]})",
       {"not_authorized", "本文編集には制作情報の権限が必要です"}},
      {"lease object ids null", as_gm, "lease.acquire", R"({"mode": "edit", "object_ids": null})",
       {"invalid_command", "操作対象は1件から128件です"}},
      {"lease of no object", as_gm, "lease.acquire", R"({"mode": "edit", "object_ids": ["object.none"]})",
       {"not_found", "物体がありません"}},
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
  // The vector is static, so the reference outlives the call and the loops can walk it without
  // copying the cases. It is const because both tests read the same one: a case changed by the
  // first would reach the second.
  return cases;
}

// Payloads the command's record refuses as sent, where the rules give their own answer: admission
// answers with the rule; the host's gate answers first with the record reader's text (which judges
// the keys in the payload's order, not the rules').
struct GatedRefusal {
  // The command and the answer admission gives when handed it directly, with no gate in front. The
  // hosted test sends the same command but leaves this member's error alone, because there the
  // rules are never reached.
  PayloadRefusal admitted;
  // Only the text is kept, since the code is invalid_command for each of these cases on the hosted
  // road, whatever code the rule would give. The match is exact, down to the backquotes and the
  // list of expected names, so a field or variant added to a record can change the text wanted
  // here.
  const char* read_failure;  // the reader's text the host's gate gives
};

// Here each case has two right answers, one for each road. They often blame different parts of one
// payload: with spawn_object_id 3 written before scene_id "scene.none", the reader stops at the
// first key and reports integer `3`, while the rules look for the scene first and answer that
// there is none.
const std::vector<GatedRefusal>& gated_refusals() {
  // A row belongs here when its record cannot read the payload. An empty token is still a string,
  // so the grab move with token "" fails in the reader on its missing transform, but in the rules
  // on the token. Numbers follow the record's type: 18446744073709551615 is 2^64 - 1, past the i64
  // limit of 9223372036854775807, and 100.0 is refused as a fade although 100 lies in range,
  // because it is written as a real. The long variant lists are neighbouring literals the language
  // joins, so each piece needs its own trailing space.
  static const std::vector<GatedRefusal> cases = {
      {{"edit without operations", as_gm, "edit.batch", R"({})", {"invalid_command", "operationsが必要です"}},
       "missing field `operations`"},
      {{"edit operations null", as_gm, "edit.batch", R"({"operations": null})", {"invalid_command", "operationsが必要です"}},
       "invalid type: null, expected a sequence"},
      {{"edit operations an object", as_gm, "edit.batch", R"({"operations": {}})",
        {"invalid_command", "operationsが必要です"}},
       "invalid type: map, expected a sequence"},
      {{"edit lease token a number", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}], "lease_token": 5})",
        {"invalid_command", "lease_tokenが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"edit lease generation below zero", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": "x"}],
            "lease_token": "lease_none", "lease_generation": -1})",
        {"not_authorized", "この物体の操作は終了しています。もう一度選択してください"}},
       "invalid value: integer `-1`, expected u64"},
      {{"operation without type", as_gm, "edit.batch", R"({"operations": [{"target_object_id": "object.lamp"}]})",
        {"invalid_command", "typeが必要です"}},
       "missing field `type`"},
      {{"operation of no object", as_gm, "edit.batch", R"({"operations": [5]})", {"invalid_command", "typeが必要です"}},
       "invalid type: integer `5`, expected internally tagged enum EditOperation"},
      {{"operation of an unknown kind", as_gm, "edit.batch", R"({"operations": [{"type": "scene.rename"}]})",
        {"unknown_command", "未対応制作種別です"}},
       "unknown variant `scene.rename`, expected one of `document.set_initial_scene`, `document.set_model_lod`, "
       "`object.create`, `object.set_transform`, `object.set_component`, `object.rename`, `object.reparent`, "
       "`object.set_scene`, `object.delete`, `object.duplicate`, `collection.upsert`, `collection.delete`, "
       "`scene.upsert`, `scene.delete`, `handout.upsert`, `handout.delete`, `automation.upsert`, "
       "`automation.delete`, `lua.upsert`, `lua.delete`, `cutin.upsert`, `cutin.delete`, "
       "`character_template.upsert`, `character_template.delete`"},
      {{"rename without target", as_gm, "edit.batch", R"({"operations": [{"type": "object.rename", "name": "x"}]})",
        {"invalid_command", "target_object_idが必要です"}},
       "missing field `target_object_id`"},
      {{"rename target a number", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.rename", "target_object_id": 5, "name": "x"}]})",
        {"invalid_command", "target_object_idが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"rename name null", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": null}]})",
        {"invalid_command", "nameが必要です"}},
       "invalid type: null, expected a string"},
      {{"rename name a number", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.rename", "target_object_id": "object.lamp", "name": 5}]})",
        {"invalid_command", "nameが必要です"}},
       "invalid type: integer `5`, expected a string"},
      {{"reparent without parent", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.reparent", "target_object_id": "object.lamp"}]})",
        {"invalid_command", "parent_idが必要です"}},
       "missing field `parent_id`"},
      {{"component left out", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.set_component", "target_object_id": "object.lamp", "value": 1}]})",
        {"invalid_command", "componentが必要です"}},
       "missing field `component`"},
      {{"transform left out", as_gm, "edit.batch",
        R"({"operations": [{"type": "object.set_transform", "target_object_id": "object.lamp"}]})",
        {"invalid_transform", "transform.positionが必要です"}},
       "missing field `transform`"},
      {{"create of a text", as_gm, "edit.batch", R"({"operations": [{"type": "object.create", "object": "x"}]})",
        {"invalid_command", "objectが必要です"}},
       "invalid type: string \"x\", expected struct InputObject"},
      {{"initial scene left out", as_gm, "edit.batch", R"({"operations": [{"type": "document.set_initial_scene"}]})",
        {"invalid_command", "scene_idが必要です"}},
       "missing field `scene_id`"},
      {{"model set levels of another kind", as_gm, "edit.batch",
        R"({"operations": [{"type": "document.set_model_lod", "base_asset_id": "a", "levels": {}}]})",
        {"invalid_command", "段階の配列が必要です"}},
       "invalid type: map, expected a sequence"},
      {{"model set base left out", as_gm, "edit.batch", R"({"operations": [{"type": "document.set_model_lod", "levels": []}]})",
        {"invalid_command", "base_asset_idが必要です"}},
       "missing field `base_asset_id`"},
      {{"collection left out", as_gm, "edit.batch", R"({"operations": [{"type": "collection.upsert", "entity": {}}]})",
        {"invalid_command", "collectionが必要です"}},
       "missing field `collection`"},
      {{"collection null", as_gm, "edit.batch",
        R"({"operations": [{"type": "collection.upsert", "collection": null, "entity": {}}]})",
        {"invalid_command", "collectionが必要です"}},
       "invalid type: null, expected string or map"},
      {{"collection a number", as_gm, "edit.batch",
        R"({"operations": [{"type": "collection.delete", "collection": 5, "id": "map"}]})",
        {"invalid_command", "collectionが必要です"}},
       "invalid type: integer `5`, expected string or map"},
      {{"collection empty", as_gm, "edit.batch",
        R"({"operations": [{"type": "collection.delete", "collection": "", "id": "map"}]})",
        {"invalid_command", "collectionが必要です"}},
       "unknown variant ``, expected one of `scene_presets`, `handouts`, `automations`, `lua_scripts`, "
       "`cutins`, `character_templates`"},
      {{"collection not editable", as_gm, "edit.batch",
        R"({"operations": [{"type": "collection.upsert", "collection": "objects", "entity": {}}]})",
        {"invalid_collection", "このcollectionは編集できません"}},
       "unknown variant `objects`, expected one of `scene_presets`, `handouts`, `automations`, `lua_scripts`, "
       "`cutins`, `character_templates`"},
      {{"collection entity of another kind", as_gm, "edit.batch",
        R"({"operations": [{"type": "collection.upsert", "collection": "handouts", "entity": "x"}]})",
        {"not_authorized", "valueはオブジェクトです"}},
       "invalid type: string \"x\", expected struct AuthoringResource"},
      {{"lease mode a number", as_gm, "lease.acquire", R"({"mode": 5, "object_ids": ["object.lamp"]})",
        {"invalid_command", "modeが必要です"}},
       "invalid type: integer `5`, expected string or map"},
      {{"lease mode empty", as_gm, "lease.acquire", R"({"mode": "", "object_ids": ["object.lamp"]})",
        {"invalid_command", "modeが必要です"}},
       "unknown variant ``, expected `edit` or `grab`"},
      {{"lease resource collection unknown", as_gm, "lease.acquire",
        R"({"mode": "edit", "resource_ids": [{"collection": "objects", "id": "object.lamp"}]})",
        {"not_authorized", "本文leaseの対象ではありません"}},
       "unknown variant `objects`, expected one of `scene_presets`, `handouts`, `automations`, `lua_scripts`, "
       "`cutins`, `character_templates`"},
      {{"lease resource without id", as_gm, "lease.acquire", R"({"mode": "edit", "resource_ids": [{"collection": "lua_scripts"}]})",
        {"invalid_command", "編集対象が不正です"}},
       "missing field `id`"},
      {{"lease resource collection a number", as_gm, "lease.acquire",
        R"({"mode": "edit", "resource_ids": [{"collection": 5, "id": "x"}]})", {"invalid_command", "編集対象が不正です"}},
       "invalid type: integer `5`, expected string or map"},
      {{"lease resource a text", as_gm, "lease.acquire", R"({"mode": "edit", "resource_ids": ["lua_scripts"]})",
        {"invalid_command", "編集対象が不正です"}},
       "invalid type: string \"lua_scripts\", expected struct LeaseResource"},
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
  // As with the other table, the reference points at the one static vector, so both tests judge
  // the same cases and neither may alter them.
  return cases;
}

// Holds what the two tests share: turning a table row into an envelope, judging one refusal at
// admission, and opening a host over the same session. ChatFixture supplies the state, the random
// source and the participant ids. GoogleTest builds a new fixture object for each test, so nothing
// one test does to the state reaches the other; within a test, however, all cases run on one
// state, which is why each of them must leave it untouched.
class CommandRefusalsTest : public testing::ChatFixture {
 protected:
  // Puts the fixture's participant ids into a payload's text. The tables are static and cannot
  // reach a fixture's members, so they write a word in the id's place. The text is taken by value,
  // so the table's literal stays as it is for the other test. Only the first occurrence of each
  // word is replaced, so a payload may name each member once. A payload with neither word comes
  // back unchanged.
  std::string with_ids(std::string text) const {
    // Deduction makes each word a const char*, so its length is counted up to the terminator: 7
    // for @player, 3 for @gm. In {"participant_id": "@player", "role": null} the word is found at
    // offset 20, and the 7 characters from there give way to the id. The quotes around them stay,
    // so the id must be text that JSON needs no escapes for. Both pairs must deduce to the same
    // type, or the braced list will not compile.
    for (const auto& [word, id] : {std::pair{"@player", player}, std::pair{"@gm", gm}})
      if (auto at = text.find(word); at != std::string::npos) text.replace(at, std::string_view(word).size(), id);
    // Still text at this point; operation parses it, so a broken substitution shows up there and
    // not as a refusal by the rules.
    return text;
  }
  // Makes the envelope for one case. The number n becomes part of the operation id (case 0 is sent
  // as refusal-0), and callers must pass a new one each time: a command that stood is answered
  // from its receipt when given again, so a reused id could bring back an earlier answer in place
  // of a judgement of this payload.
  Json operation(const PayloadRefusal& c, int n) const {
    // The ids go in before parsing because the words are looked for in the text, not in a JSON
    // tree. The envelope is made against the fixture's state on both roads, also when the host
    // will judge it, which works because the host starts from a copy of that state and refused
    // commands leave both as they were.
    return testing::envelope("refusal-" + std::to_string(n), c.type, parse(with_ids(c.payload)), state);
  }
  // Admission refuses with the rule's answer and leaves the state as it was.
  void expect_admission_refuses(const PayloadRefusal& c, int n) {
    // Admission is given the state itself and changes it in place when a command stands, so the
    // text to compare with has to be taken before the call.
    const std::string before = dump(state);
    // Each case runs at the same time t0, so no answer here depends on time having passed between
    // cases. The random source is the fixture's and is shared by all cases of the test.
    auto result = admit_session_operation(state, c.identity, operation(c, n), t0, random);
    // The error may be read only when there is no value, so the two outcomes are split here in
    // place of an assertion that would stop the run. The remaining cases are still tried after one
    // fails.
    if (result) {
      // A command that was let through is reported with what it returned, as that is the quickest
      // hint at which rule did not fire. The failure is recorded without leaving the function, so
      // the state check below runs as well and shows whether the command also changed something.
      ADD_FAILURE() << c.name << " gave " << compact(*result);
    } else {
      // Compares code and message together. Several rules share a code, such as not_found for
      // objects, timers, scenes and members, so the code alone would not show that the intended
      // rule answered.
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // Checked whichever way the command went. A rule that fails halfway must not leave earlier
    // steps behind: an edit.batch refused at one of its operations may not keep any part of the
    // batch. It also protects the cases that follow, which are judged on this same state.
    EXPECT_EQ(dump(state), before) << c.name;
  }
  // Opens a hosted session over the fixture's session, with each participant marked as connected.
  // It returns a value, so it can record a failure but cannot use the ASSERT macros, which need a
  // void function to return from.
  BrowserHost host() {
    // Works on a copy, because opening the host takes the state over while operation still reads
    // the fixture's own to build envelopes.
    Json hosted = state;
    // The record is a reference into the copy, so the flag lands in the state the host opens with
    // and the fixture's own is not touched. Everyone is marked, since the cases are sent by the
    // GM, a player and a spectator in turn.
    for (auto& [id, record] : hosted["participants"].items()) record["connected"] = true;
    // The copy is moved in and not used again below; from here on the host's state is reached
    // through read_state.
    auto opened = open_browser_host(std::move(hosted), true);
    // The message asks for the error only when opening failed, as an opened host has none to read.
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    // On failure an empty host is returned so that the function has something to give back. The
    // failure is already recorded above, so the test counts as failed even though its cases go on
    // to run against that empty host, and the first message is the one to look at.
    return opened ? std::move(*opened) : BrowserHost{};
  }
};

// Sends both tables straight to admission. The gated cases belong here too: with no record reader
// in front, the rules meet payloads such as operations given as null or a timer of 1.5 ms and must
// refuse them by themselves, in their own words.
TEST_F(CommandRefusalsTest, AdmissionAnswersWithTheRules) {
  // Runs on across both loops instead of starting again, so no two cases of this test share an
  // operation id.
  int n = 0;
  // The number depends only on a case's place in the table. Adding a row shifts the ids after it,
  // which changes nothing, as no expected answer mentions one.
  for (const PayloadRefusal& c : payload_refusals()) expect_admission_refuses(c, n++);
  // Only the inner case is passed on; the reader's text beside it plays no part on this road.
  for (const GatedRefusal& c : gated_refusals()) expect_admission_refuses(c.admitted, n++);
}

// The same commands through the host's entry, which reads the payload by its record first. What
// the record can read must come back with the very error admission gives; what it cannot read is
// answered by the reader before any rule is asked. Moving a check from the rules into a record, or
// the other way, therefore moves its case from one table to the other.
TEST_F(CommandRefusalsTest, HostedEntryGatesOnTheRecordThenAnswersWithTheRules) {
  // One host serves all the cases, so a command that got through and changed it would affect those
  // after it.
  BrowserHost hosted = host();
  int n = 0;
  // Sends one case and checks that the host's state held, but leaves the answer to the caller,
  // because the two tables expect different errors. It counts n up itself, so both loops below
  // draw from one run of operation ids.
  const auto submit = [&](const PayloadRefusal& c) {
    // Kept as text, since the host goes on living through the call and its state could change
    // under a reference.
    const std::string before = dump(hosted.read_state());
    auto result = submit_browser_host_operation(hosted, c.identity, operation(c, n++), t0, true, random);
    // An EXPECT and not an ASSERT, because the lambda returns the result and a fatal assertion can
    // only leave a void function. It compares the host's state, not the fixture's, which this road
    // never touches.
    EXPECT_EQ(dump(hosted.read_state()), before) << c.name;
    return result;
  };
  for (const PayloadRefusal& c : payload_refusals()) {
    auto result = submit(c);
    // Fatal, since the next line reads the error and an admitted command has none. The returned
    // value is printed only when the check fails, which is exactly when there is one. Unlike the
    // admission test, this one therefore stops at the first command let through.
    ASSERT_FALSE(result.has_value()) << c.name << " gave " << compact(*result);
    // The same error as at admission shows that the gate passed the payload on and added nothing
    // of its own. If the reader's text turns up here, the record does not read this payload and
    // the case belongs with the gated ones.
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // From here the gate is expected to answer, so the rule's error in c.admitted goes unused and
  // read_failure takes its place.
  for (const GatedRefusal& c : gated_refusals()) {
    auto result = submit(c.admitted);
    ASSERT_FALSE(result.has_value()) << c.admitted.name << " gave " << compact(*result);
    // The timer of 1.5 ms shows the difference: admission says invalid_duration, while here the
    // code is invalid_command with "invalid type: floating point `1.5`, expected i64". The
    // parentheses around DomainError are needed because the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(result.error(), (DomainError{"invalid_command", c.read_failure})) << c.admitted.name;
  }
}

}  // namespace
}  // namespace vornakel::domain
