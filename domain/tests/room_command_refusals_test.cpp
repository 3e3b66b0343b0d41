// Every way the payload of a character, avatar, motion, voice group, handout, presentation or
// audio command can be wrong, sent the way a member sends it: through admission, and through the
// hosted session's operation entry. Each refusal carries the code and message of the rule that
// judges it, in the rules' order, and leaves the state as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/admission/admission.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/characters/avatar_motions.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// The identities the operations are sent under. They are not the participant ids that "@gm" and
// "@player" stand for: the owners of c2 and h1 are written as identities, the owner of voice_a as
// a participant id.
constexpr const char* as_gm = "local-author";
constexpr const char* as_player = "player-1";
// A spectator is answered differently by command: character commands refuse the role itself,
// handout.publish asks for a game master, and a faulty avatar body is reported before the role
// matters.
constexpr const char* as_spectator = "watcher-1";

// The role is judged before any id is looked up. A player closing voice_none gets this and not
// not_found, so the answer does not tell whether the group exists, and handout.create gets it even
// with an empty payload.
const DomainError gm_only{"not_authorized", "GM権限が必要です"};
// Expected of a spectator's character commands, even for character.create with an empty payload.
// The release and place rows with a faulty body are the exception, since the body is judged before
// the rights.
const DomainError spectators_refused{"not_authorized", "観戦者は状態変更できません"};
// The rows that expect this have the player act on c2, which belongs to local-author. The
// character must exist first: an unknown c9 gives not_found for update and delete, while placing
// it answers that the character cannot be viewed.
const DomainError no_control{"not_authorized", "このキャラクターを操作できません"};
// One answer for a body that is null, a number, without a rotation, or with a coordinate of
// 100000. It comes before the role and the character id: a placement with a faulty body and no
// character_id reports the body.
const DomainError bad_body{"not_authorized", "身体の座標が不正です"};
// A target that is missing, null, a number or out of date gets the same answer. It is judged
// before the sequence, so "old:gen" with the sequence 0, wrong in both, reports the target.
const DomainError stale_target{"stale_motion_target", "操作するアバターが変わりました。もう一度選択してください"};
// The sequence must be a whole number above 0 and below 2^53, which is 9007199254740992; up to
// there a double holds every integer exactly. 2.0 is refused although its value is whole, because
// it is written as a real.
const DomainError bad_intent{"invalid_motion_intent", "モーション操作の順序が不正です"};
// A null name counts as a name that was given, so an update with it gets this error, while an
// update with neither name nor members is asked to give one of them. A name of spaces is refused
// as well, the full-width space included.
const DomainError bad_group_name{"invalid_value", "通話グループ名は制御文字を含まない1〜80文字で指定してください"};
// Members that are missing, null or not a list are answered by the size rule. A list is then
// judged by its items: [5] gives an error about the id, and an unknown or repeated id gives
// bad_member.
const DomainError bad_group_size{"invalid_participants", "通話グループの参加者は64人以内で指定してください"};
// Covers both an id that nobody has and a participant named twice. The second row needs "@gm" to
// be a usable member, so that the repetition is what is wrong.
const DomainError bad_member{"invalid_participants", "参加者が重複しているか通話を利用できない状態です"};
// Publishing has no default audience, so leaving it out is refused, as is "owner". That scope is
// one the reader knows, so its row has no reader text and both entries give this error; "everyone"
// is stopped by the reader at the hosted entry.
const DomainError no_publish_scope{"not_authorized", "資料の公開先を選択してください"};
// Expected for an id that nobody has, also when it is listed under everyone_except, and for the
// same participant twice. The repeated player is in the session, yet the answer is the same.
const DomainError not_in_session{"not_authorized", "公開先に参加していない人が含まれています"};
// 24 hours are 86400000 ms, so 86400001 is one too many and 0 one too few. Both can be read as
// unsigned integers and reach the rule at either entry, while 1.5 and "3000" are stopped by the
// reader when hosted.
const DomainError bad_duration{"invalid_presentation", "演出時間は1msから24時間です"};
// Used by the audio commands; a presentation's fade of 60001 has an error of its own. 100.0 is
// refused although its value is whole. The reader lets it pass for audio.set_loop, so the hosted
// entry answers with this rule too.
const DomainError bad_fade{"invalid_duration", "フェード時間は0〜60000msの整数です"};
// A volume that is left out, null or text gets the same answer as -0.1 or 2. For audio.play the
// asset is judged first: an empty asset_id with the volume 2 reports the asset.
const DomainError bad_volume{"invalid_volume", "音量は0から1です"};
// Channel names are matched exactly, so "BGM1" is refused where "bgm1" is known. The channel comes
// before the fade and the loop: "bgm" with a fade of -1 reports the channel.
const DomainError bad_channel{"invalid_channel", "不正な音楽チャンネルです"};

// The reader's text for a scope it does not know, shared by handout.publish and presentation.show.
// The names and their order are part of the compared text, so a new scope changes it. For
// character.create the same scope passes the reader and is refused by the audience rule.
constexpr const char* unknown_scope =
    "unknown variant `everyone`, expected one of `all`, `gm`, `owner`, `participants`, `everyone_except`";

// Builds the answer for a key that is missing, null, empty or of another kind, so
// required("character_id") gives invalid_command with "character_idが必要です". The reader's refusals
// use the same code, and only the message tells the two apart. An empty string is still a string
// to the reader, so both entries give this answer for it.
DomainError required(const char* key) { return {"invalid_command", std::string(key) + "が必要です"}; }

// One operation and the answers expected for it. Both tests below run every row, so a new row is
// checked at admission and at the hosted entry alike.
struct RoomRefusal {
  const char* name;
  const char* identity;
  const char* type;
  const char* payload;  // "@gm", "@player" and "@target" stand for the ids of the session
  // Expected from admission for every row, and from the hosted entry when read_failure is null.
  DomainError error;
  // The hosted entry's gate reads the payload through the command's record first and answers a
  // payload that record refuses with the reader's text.
  const char* read_failure = nullptr;
};

// The table is built on the first call, when a test is already running, so the error constants it
// copies are ready by then. Both tests then share the one table and number its rows in the same
// order.
const std::vector<RoomRefusal>& refusals() {
  // Rows with two faults fix the order of the rules. {"asset_id": "", "volume": 2} must report the
  // asset, and changes holding both an unknown key and wrong private_fields must report the
  // privacy rule. Changing the order of checks in a command breaks such rows even if each check
  // still works. Text given as the last value of a row is what the reader says; a row without it
  // holds a payload the reader accepts and the rules refuse.
  static const std::vector<RoomRefusal> cases = {
      // character.create: the input is judged by the privacy rules, then its audience.
      {"create by a spectator", as_spectator, "character.create", R"({})", spectators_refused},
      {"create with private fields of another kind", as_gm, "character.create", R"({"private_fields": "name"})",
       {"invalid_character", "非公開項目は項目名の配列にしてください"}, "invalid type: string \"name\", expected a sequence"},
      {"create nested private field of another kind", as_gm, "character.create",
       R"({"character": {"private_fields": [5]}})", {"invalid_character", "非公開項目名が不正です"},
       "invalid type: integer `5`, expected string or map"},
      {"create secret profile null", as_gm, "character.create", R"({"secret_profile": null})",
       {"invalid_character", "非公開プロフィールは65536バイト以内の文字列にしてください"}},
      {"create with a colour", as_gm, "character.create", R"({"color": "#fff"})",
       {"invalid_character", "表示色・担当者・編集可能項目の指定には対応していません"}},
      {"create status private as text", as_gm, "character.create",
       R"({"statuses": [{"id": "hp", "name": "HP", "value": 1, "private": "yes"}]})",
       {"invalid_character", "項目の非公開設定は真偽値にしてください"},
       "invalid type: string \"yes\", expected a boolean"},
      {"create audience unknown scope", as_gm, "character.create", R"({"audience": {"scope": "everyone"}})",
       {"invalid_audience", "不正な公開範囲"}},
      {"create audience without its members", as_gm, "character.create", R"({"audience": {"scope": "participants"}})",
       {"invalid_audience", "participant_idsが必要です"}},
      {"create audience hiding the creator", as_player, "character.create", R"({"audience": {"scope": "gm"}})",
       {"not_authorized", "作成者が閲覧できる公開範囲にしてください"}},
      {"create nested audience hiding the creator", as_player, "character.create",
       R"({"character": {"audience": {"scope": "gm"}}, "audience": {"scope": "all"}})",
       {"not_authorized", "作成者が閲覧できる公開範囲にしてください"}},
      {"create audience as text", as_gm, "character.create", R"({"audience": "gm"})",
       {"invalid_audience", "不正な公開範囲"}},
      // Each field is stored as sent and judged by the record's rules.
      {"create listed as text", as_gm, "character.create", R"({"listed": "yes"})",
       {"invalid_character", "HUDの表示状態はtrue/falseで指定してください"},
       "invalid type: string \"yes\", expected a boolean"},
      {"create order as text", as_gm, "character.create", R"({"character": {"order": "1"}})",
       {"invalid_character", "並び順は有限の数値です"}, "invalid type: string \"1\", expected f64"},
      {"create hud ids of another kind", as_gm, "character.create", R"({"hud_status_ids": "hp"})",
       {"invalid_character", "HUDの項目はステータスIDの配列で指定してください"},
       "invalid type: string \"hp\", expected a sequence"},
      // character.update: rights, the id, the character, the privacy rules, then the changes.
      {"update by a spectator", as_spectator, "character.update", R"({"character_id": "c1", "changes": {}})",
       spectators_refused},
      {"update without id", as_gm, "character.update", R"({"changes": {}})", required("character_id"),
       "missing field `character_id`"},
      {"update id null", as_gm, "character.update", R"({"character_id": null, "changes": {}})", required("character_id"),
       "invalid type: null, expected a string"},
      {"update id empty", as_gm, "character.update", R"({"character_id": "", "changes": {}})", required("character_id")},
      {"update id a number", as_gm, "character.update", R"({"character_id": 5, "changes": {}})",
       required("character_id"), "invalid type: integer `5`, expected a string"},
      {"update unknown character", as_gm, "character.update", R"({"character_id": "c9", "changes": {}})",
       {"not_found", "キャラクターがありません"}},
      {"update another's character", as_player, "character.update", R"({"character_id": "c2", "changes": {}})",
       no_control},
      {"update without changes", as_gm, "character.update", R"({"character_id": "c1"})",
       {"invalid_command", "changesが必要です"}, "missing field `changes`"},
      {"update changes null", as_gm, "character.update", R"({"character_id": "c1", "changes": null})",
       {"invalid_command", "changesが必要です"}, "invalid type: null, expected struct CharacterInput"},
      {"update changes a list", as_gm, "character.update", R"({"character_id": "c1", "changes": []})",
       {"invalid_command", "changesが必要です"}, "invalid type: sequence, expected struct CharacterInput"},
      {"update changes private fields wrong", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"private_fields": "name"}})",
       {"invalid_character", "非公開項目は項目名の配列にしてください"}, "invalid type: string \"name\", expected a sequence"},
      {"update changes the id", as_gm, "character.update", R"({"character_id": "c1", "changes": {"id": "c3"}})",
       {"invalid_field", "変更できない項目です"}},
      {"update changes an unknown key", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"name": "B", "zzz": 1}})", {"invalid_field", "変更できない項目です"}},
      {"update changes as text", as_gm, "character.update", R"({"character_id": "c1", "changes": "x"})",
       {"invalid_command", "changesが必要です"}, "invalid type: string \"x\", expected struct CharacterInput"},
      {"update privacy before the keys", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"zzz": 1, "private_fields": "name"}})",
       {"invalid_character", "非公開項目は項目名の配列にしてください"}, "invalid type: string \"name\", expected a sequence"},
      {"update changes the template", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"source_template_id": "t"}})", {"invalid_field", "変更できない項目です"}},
      {"update changes the template revision", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"source_revision": -1}})", {"invalid_field", "変更できない項目です"},
       "invalid value: integer `-1`, expected u64"},
      {"update changes the avatar configuration", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"avatar_config": {}}})", {"invalid_field", "変更できない項目です"}},
      {"update changes the audience", as_gm, "character.update",
       R"({"character_id": "c1", "changes": {"audience": {"scope": "gm"}}})", {"invalid_field", "変更できない項目です"}},
      {"update stowed as text", as_gm, "character.update", R"({"character_id": "c1", "changes": {"stowed": "no"}})",
       {"invalid_character", "仕舞う状態はtrue/falseで指定してください"}, "invalid type: string \"no\", expected a boolean"},
      // character.delete and character.duplicate name one character.
      {"delete by a spectator", as_spectator, "character.delete", R"({"character_id": "c1"})", spectators_refused},
      {"delete without id", as_gm, "character.delete", R"({})", required("character_id"),
       "missing field `character_id`"},
      {"delete id a number", as_gm, "character.delete", R"({"character_id": 5})", required("character_id"),
       "invalid type: integer `5`, expected a string"},
      {"delete unknown", as_gm, "character.delete", R"({"character_id": "c9"})", {"not_found", "キャラクターがありません"}},
      {"duplicate id empty", as_gm, "character.duplicate", R"({"character_id": ""})", required("character_id")},
      {"duplicate another's", as_player, "character.duplicate", R"({"character_id": "c2"})", no_control},
      // character.status: the character, then the status, the value and the mode.
      {"status by a spectator", as_spectator, "character.status",
       R"({"character_id": "c1", "status_id": "hp", "value": 1})", spectators_refused},
      {"status without character", as_gm, "character.status", R"({"status_id": "hp", "value": 1})",
       required("character_id"), "missing field `character_id`"},
      {"status unknown character", as_gm, "character.status", R"({"character_id": "c9", "status_id": "hp", "value": 1})",
       {"not_found", "キャラクターがありません"}},
      {"status without status", as_gm, "character.status", R"({"character_id": "c1", "value": 1})",
       required("status_id"), "missing field `status_id`"},
      {"status id empty", as_gm, "character.status", R"({"character_id": "c1", "status_id": "", "value": 1})",
       required("status_id")},
      {"status unknown", as_gm, "character.status", R"({"character_id": "c1", "status_id": "mp", "value": 1})",
       {"not_found", "ステータスがありません"}},
      {"status without value", as_gm, "character.status", R"({"character_id": "c1", "status_id": "hp"})",
       {"invalid_value", "数値を指定してください"}, "missing field `value`"},
      {"status value as text", as_gm, "character.status", R"({"character_id": "c1", "status_id": "hp", "value": "3"})",
       {"invalid_value", "数値を指定してください"}, "invalid type: string \"3\", expected f64"},
      {"status mode in capitals", as_gm, "character.status",
       R"({"character_id": "c1", "status_id": "hp", "value": 1, "mode": "ADD"})",
       {"invalid_mode", "不正な数値操作です"}, "unknown variant `ADD`, expected one of `set`, `add`, `max`"},
      {"status set by another player", as_player, "character.status",
       R"({"character_id": "c2", "status_id": "hp", "value": 1, "mode": "set"})", no_control},
      {"status add beyond the bounds", as_gm, "character.status",
       R"({"character_id": "c1", "status_id": "hp", "value": -11, "mode": "add"})",
       {"value_range", "設定された値域を超えています"}},
      // Avatar commands: the body first (release too), then the id, rights and the placement.
      {"release body without rotation", as_spectator, "character.release", R"({"body": {"position": [0, 0, 0]}})",
       bad_body, "missing field `rotation`"},
      {"release body null", as_gm, "character.release", R"({"body": null})", bad_body},
      {"possess body out of range", as_gm, "character.possess",
       R"({"character_id": "c2", "body": {"position": [100000, 0, 0], "rotation": [0, 0, 0, 1]}})", bad_body},
      {"possess without character", as_gm, "character.possess", R"({})", required("character_id"),
       "missing field `character_id`"},
      {"stow id a number", as_gm, "character.avatar.stow", R"({"character_id": 5})", required("character_id"),
       "invalid type: integer `5`, expected a string"},
      {"place by a spectator", as_spectator, "character.avatar.place", R"({"character_id": "c2"})",
       spectators_refused},
      {"place unknown character", as_gm, "character.avatar.place", R"({"character_id": "c9"})",
       {"not_authorized", "このキャラクターを閲覧できません"}},
      {"place another's character", as_player, "character.avatar.place", R"({"character_id": "c2"})", no_control},
      {"place body without rotation", as_gm, "character.avatar.place",
       R"({"character_id": "c2", "body": {"position": [0, 0, 0]}})", bad_body},
      {"place rotation null", as_gm, "character.avatar.place", R"({"character_id": "c2", "rotation": null})",
       {"not_authorized", "向きが不正です"}},
      {"place short position", as_gm, "character.avatar.place", R"({"character_id": "c2", "position": [0, 0]})",
       {"not_authorized", "配置先の座標が不正です"}, "invalid length 2, expected an array of length 3"},
      // A placement's record holds no body: its gate lets any body through to the rules.
      {"place body null", as_gm, "character.avatar.place", R"({"character_id": "c2", "body": null})", bad_body},
      {"place body a number by a spectator", as_spectator, "character.avatar.place",
       R"({"character_id": "c2", "body": 5})", bad_body},
      {"place body before the character", as_gm, "character.avatar.place", R"({"body": {"position": [0, 0, 0]}})",
       bad_body, "missing field `character_id`"},
      // Motions: the target, then the sequence, then what play names.
      {"motion without target", as_gm, "motion.stop", R"({"intent_seq": 1})", stale_target,
       "missing field `motion_target_generation`"},
      {"motion target null", as_gm, "motion.stop", R"({"motion_target_generation": null, "intent_seq": 1})",
       stale_target, "invalid type: null, expected a string"},
      {"motion target a number", as_gm, "motion.stop", R"({"motion_target_generation": 5, "intent_seq": 1})",
       stale_target, "invalid type: integer `5`, expected a string"},
      {"motion target stale before the sequence", as_gm, "motion.stop",
       R"({"motion_target_generation": "old:gen", "intent_seq": 0})", stale_target},
      {"motion without sequence", as_gm, "motion.stop", R"({"motion_target_generation": "@target"})", bad_intent,
       "missing field `intent_seq`"},
      {"motion sequence zero", as_gm, "motion.stop", R"({"motion_target_generation": "@target", "intent_seq": 0})",
       bad_intent},
      {"motion sequence below zero", as_gm, "motion.stop",
       R"({"motion_target_generation": "@target", "intent_seq": -1})", bad_intent,
       "invalid value: integer `-1`, expected u64"},
      {"motion sequence a real", as_gm, "motion.stop", R"({"motion_target_generation": "@target", "intent_seq": 2.0})",
       bad_intent, "invalid type: floating point `2.0`, expected u64"},
      {"motion sequence beyond 2^53", as_gm, "motion.stop",
       R"({"motion_target_generation": "@target", "intent_seq": 9007199254740992})", bad_intent},
      {"motion sequence as text", as_gm, "motion.play",
       R"({"motion_target_generation": "@target", "intent_seq": "1", "motion_asset_id": "m", "loop": false})",
       bad_intent, "invalid type: string \"1\", expected u64"},
      // Voice groups: rights first, then the group, then the name and the members.
      {"group close by a player", as_player, "voice.channel.close", R"({"channel_id": "voice_none"})", gm_only},
      {"group close without id", as_gm, "voice.channel.close", R"({})", required("channel_id"),
       "missing field `channel_id`"},
      {"group close id a number", as_gm, "voice.channel.close", R"({"channel_id": 5})", required("channel_id"),
       "invalid type: integer `5`, expected a string"},
      {"group close unknown", as_gm, "voice.channel.close", R"({"channel_id": "voice_none"})",
       {"not_found", "通話グループがありません"}},
      {"group update without id", as_gm, "voice.channel.update", R"({"name": "B"})", required("channel_id"),
       "missing field `channel_id`"},
      {"group update of nothing", as_gm, "voice.channel.update", R"({"channel_id": "voice_a"})",
       {"invalid_value", "名前または参加者を指定してください"}},
      {"group update name null", as_gm, "voice.channel.update", R"({"channel_id": "voice_a", "name": null})",
       bad_group_name},
      {"group update members null", as_gm, "voice.channel.update",
       R"({"channel_id": "voice_a", "participant_ids": null})", bad_group_size},
      {"group create without name", as_gm, "voice.channel.create", R"({"participant_ids": []})", bad_group_name,
       "missing field `name`"},
      {"group create name a number", as_gm, "voice.channel.create", R"({"name": 5, "participant_ids": []})",
       bad_group_name, "invalid type: integer `5`, expected a string"},
      {"group create name of spaces", as_gm, "voice.channel.create", R"({"name": " 　 ", "participant_ids": []})",
       bad_group_name},
      {"group create name with a tab", as_gm, "voice.channel.create", R"({"name": "a\tb", "participant_ids": []})",
       bad_group_name},
      {"group create without members", as_gm, "voice.channel.create", R"({"name": "B"})", bad_group_size,
       "missing field `participant_ids`"},
      {"group create members as text", as_gm, "voice.channel.create", R"({"name": "B", "participant_ids": "x"})",
       bad_group_size, "invalid type: string \"x\", expected a sequence"},
      {"group create member a number", as_gm, "voice.channel.create", R"({"name": "B", "participant_ids": [5]})",
       {"invalid_participants", "参加者IDが不正です"}, "invalid type: integer `5`, expected a string"},
      {"group create member unknown", as_gm, "voice.channel.create", R"({"name": "B", "participant_ids": ["nobody"]})",
       bad_member},
      {"group create member twice", as_gm, "voice.channel.create",
       R"({"name": "B", "participant_ids": ["@gm", "@gm"]})", bad_member},
      // Handouts: rights first, then the handout, then the audience published.
      {"handout create by a player", as_player, "handout.create", R"({})", gm_only},
      {"handout update without id", as_gm, "handout.update", R"({"changes": {}})", required("handout_id"),
       "missing field `handout_id`"},
      {"handout update id a number", as_gm, "handout.update", R"({"handout_id": 5, "changes": {}})",
       required("handout_id"), "invalid type: integer `5`, expected a string"},
      {"handout update unknown", as_gm, "handout.update", R"({"handout_id": "h9", "changes": {}})",
       {"not_found", "資料がありません"}},
      {"handout publish by a spectator", as_spectator, "handout.publish", R"({"handout_id": "h1"})", gm_only},
      {"handout publish id empty", as_gm, "handout.publish", R"({"handout_id": ""})", required("handout_id")},
      {"handout publish unknown", as_gm, "handout.publish", R"({"handout_id": "h9", "audience": {"scope": "all"}})",
       {"not_found", "資料がありません"}},
      {"handout publish without audience", as_gm, "handout.publish", R"({"handout_id": "h1"})", no_publish_scope},
      {"handout publish to the owner", as_gm, "handout.publish", R"({"handout_id": "h1", "audience": {"scope": "owner"}})",
       no_publish_scope},
      {"handout publish unknown scope", as_gm, "handout.publish",
       R"({"handout_id": "h1", "audience": {"scope": "everyone"}})", no_publish_scope, unknown_scope},
      {"handout publish audience as text", as_gm, "handout.publish", R"({"handout_id": "h1", "audience": "all"})",
       no_publish_scope, "invalid type: string \"all\", expected internally tagged enum Audience"},
      {"handout publish members left out", as_gm, "handout.publish",
       R"({"handout_id": "h1", "audience": {"scope": "participants"}})",
       {"invalid_audience", "公開先の参加者を選択してください"}, "missing field `participant_ids`"},
      {"handout publish member a number", as_gm, "handout.publish",
       R"({"handout_id": "h1", "audience": {"scope": "participants", "participant_ids": [5]}})",
       {"invalid_audience", "参加者IDが不正です"}, "invalid type: integer `5`, expected a string"},
      {"handout publish member unknown", as_gm, "handout.publish",
       R"({"handout_id": "h1", "audience": {"scope": "everyone_except", "participant_ids": ["nobody"]}})",
       not_in_session},
      {"handout publish member twice", as_gm, "handout.publish",
       R"({"handout_id": "h1", "audience": {"scope": "participants", "participant_ids": ["@player", "@player"]}})",
       not_in_session},
      // Presentations: rights, the cut-in, the value rules, the audience.
      {"show by a player", as_player, "presentation.show", R"({"text": "x"})", gm_only},
      {"hide by a player", as_player, "presentation.hide", R"({"id": "main"})", gm_only},
      {"show unknown cut-in", as_gm, "presentation.show", R"({"cutin_id": "cutin_none"})",
       {"not_found", "カットインがありません"}},
      {"show duration zero", as_gm, "presentation.show", R"({"text": "x", "duration_ms": 0})", bad_duration},
      {"show duration over a day", as_gm, "presentation.show", R"({"text": "x", "duration_ms": 86400001})",
       bad_duration},
      {"show duration a fraction", as_gm, "presentation.show", R"({"text": "x", "duration_ms": 1.5})", bad_duration,
       "invalid type: floating point `1.5`, expected u64"},
      {"show duration as text", as_gm, "presentation.show", R"({"text": "x", "duration_ms": "3000"})", bad_duration,
       "invalid type: string \"3000\", expected u64"},
      {"show opacity above one", as_gm, "presentation.show", R"({"text": "x", "opacity": 2})",
       {"invalid_presentation", "濃さは0から1にしてください"}},
      {"show opacity null", as_gm, "presentation.show", R"({"text": "x", "opacity": null})",
       {"invalid_presentation", "濃さは0から1にしてください"}},
      {"show fade in too long", as_gm, "presentation.show", R"({"text": "x", "fade_in_ms": 60001})",
       {"invalid_presentation", "フェード時間は0から60000の整数ミリ秒にしてください"}},
      {"show audience unknown scope", as_gm, "presentation.show", R"({"text": "x", "audience": {"scope": "everyone"}})",
       {"invalid_audience", "不正な公開範囲"}, unknown_scope},
      {"show audience without members", as_gm, "presentation.show",
       R"({"text": "x", "audience": {"scope": "participants"}})", {"invalid_audience", "participant_idsが必要です"},
       "missing field `participant_ids`"},
      // Audio: the channel, the fade, then the command's own fields.
      {"audio channel before the fade", as_gm, "audio.stop", R"({"channel": "bgm", "fade_ms": -1})", bad_channel,
       "unknown variant `bgm`, expected one of `bgm1`, `bgm2`, `environment`, `se`"},
      {"audio fade null", as_gm, "audio.stop", R"({"fade_ms": null})", bad_fade},
      {"audio fade below zero", as_gm, "audio.stop", R"({"fade_ms": -1})", bad_fade,
       "invalid value: integer `-1`, expected u64"},
      {"audio fade as text", as_gm, "audio.set_volume", R"({"volume": 0.5, "fade_ms": "100"})", bad_fade,
       "invalid type: string \"100\", expected u64"},
      {"audio volume left out", as_gm, "audio.set_volume", R"({})", bad_volume, "missing field `volume`"},
      {"audio volume as text", as_gm, "audio.set_volume", R"({"volume": "0.5"})", bad_volume,
       "invalid type: string \"0.5\", expected f64"},
      {"audio volume below zero", as_gm, "audio.set_volume", R"({"volume": -0.1})", bad_volume},
      {"audio play asset empty", as_gm, "audio.play", R"({"asset_id": ""})", required("asset_id")},
      {"audio play asset a number", as_gm, "audio.play", R"({"asset_id": 5})", required("asset_id"),
       "invalid type: integer `5`, expected a string"},
      {"audio play asset before volume", as_gm, "audio.play", R"({"asset_id": "", "volume": 2})",
       required("asset_id")},
      {"audio play volume null", as_gm, "audio.play", R"({"asset_id": "asset_bgm", "volume": null})", bad_volume},
      {"audio play volume above one", as_gm, "audio.play", R"({"asset_id": "asset_bgm", "volume": 2})", bad_volume},
      {"audio loop as text", as_gm, "audio.set_loop", R"({"loop": "true"})",
       {"invalid_value", "ループはtrue/falseで指定してください"}, "invalid type: string \"true\", expected a boolean"},
      {"audio loop fade too long", as_gm, "audio.set_loop", R"({"loop": true, "fade_ms": 60001})", bad_fade},
      {"audio loop fade written as a real", as_gm, "audio.set_loop", R"({"loop": false, "fade_ms": 100.0})", bad_fade},
      {"audio loop fade null", as_gm, "audio.set_loop", R"({"loop": true, "fade_ms": null})", bad_fade},
      {"audio loop fade before the loop", as_gm, "audio.set_loop", R"({"fade_ms": "5"})", bad_fade,
       "missing field `loop`"},
      {"audio loop channel before the loop", as_gm, "audio.set_loop", R"({"channel": "BGM1", "loop": "x"})",
       bad_channel, "unknown variant `BGM1`, expected one of `bgm1`, `bgm2`, `environment`, `se`"},
      {"audio loop null", as_gm, "audio.set_loop", R"({"loop": null})",
       {"invalid_value", "ループはtrue/falseで指定してください"}, "invalid type: null, expected a boolean"},
  };
  return cases;
}

// Adds what the rows refer to: a second character c2, a handout h1 and a voice group voice_a, next
// to the character c1 of the chat fixture. The ids c9, h9, voice_none and "nobody" must stay
// unused, because their rows expect to find nothing.
class RoomCommandRefusalsTest : public testing::ChatFixture {
 protected:
  void SetUp() override {
    // This has to come first, since the state and the ids gm and player used below belong to the
    // base fixture.
    testing::ChatFixture::SetUp();
    for (const std::string& id : {gm, player}) {
      Json& member = state["participants"][id];
      // With both members connected, ready and placed, the payload is what is left to be at fault.
      member["connected"] = true;
      member["ready"] = true;
      member["body_position"] = Json::array({0.0, 0.0, 0.0});
      member["body_rotation"] = Json::array({0.0, 0.0, 0.0, 1.0});
    }
    // The row that adds -11 to hp relies on this floor of 0: from any value under 11 the sum falls
    // below it and gives value_range. The first status of c1 has to be the one with the id hp.
    state["characters"]["c1"]["statuses"][0]["constraints"] = parse(R"({"min": 0})");
    // Owned by the game master's identity, so the player is refused control of it while the game
    // master passes that check and goes on to the later ones. It has an avatar asset, as the
    // possess and place rows send it into the scene.
    state["characters"]["c2"] = parse(R"({
      "id": "c2", "name": "ボブ", "owner": "local-author", "avatar_asset_id": "asset_avatar",
      "private_fields": [], "listed": true, "secret_profile": "", "hud_status_ids": ["hp"],
      "statuses": [{"id": "hp", "name": "HP", "value": 10, "private": false}], "parameters": []
    })");
    // The publish rows need a handout that exists, otherwise they would stop at not_found before
    // the audience is judged.
    state["handouts"]["h1"] = parse(R"({"id": "h1", "title": "資料", "body": "", "asset_ids": [],
      "audience": {"include_gm": false, "scope": "gm"}, "owner": "local-author"})");
    // The update rows name this group so that they get past the lookup and fail on the name or the
    // members. It has no members, so no row depends on who is in it.
    state["voice_channels"]["voice_a"] =
        Json{{"id", "voice_a"}, {"name", "A"}, {"kind", "group"}, {"participant_ids", Json::array()}, {"owner", gm}};
  }
  // Fills in the ids on the JSON text before it is parsed. The words stand inside quoted strings,
  // so an id must not hold characters that JSON would need escaped.
  std::string with_ids(std::string text, const Json& session) const {
    // The key comes from the session the operation is sent to, which must hold the game master's
    // record. With any other key the sequence rows would report a stale target and never reach the
    // sequence.
    const std::string target = participant_motion_target_key(session["participants"][gm]);
    // Each search starts again from the front until the word is gone, so ["@gm", "@gm"] has both
    // places filled. This ends only because no id contains the word it replaces.
    for (const auto& [word, id] : {std::pair{"@player", player}, std::pair{"@gm", gm}, std::pair{"@target", target}})
      for (auto at = text.find(word); at != std::string::npos; at = text.find(word))
        text.replace(at, std::string_view(word).size(), id);
    return text;
  }
  // The number gives each row an operation id of its own, room-refusal-0, room-refusal-1 and so
  // on, so no row repeats the operation of an earlier one. The envelope and the ids are taken from
  // the same session.
  Json operation(const RoomRefusal& c, int n, const Json& session) const {
    return testing::envelope("room-refusal-" + std::to_string(n), c.type, parse(with_ids(c.payload, session)), session);
  }
  BrowserHost host() {
    auto opened = open_browser_host(state, true);
    // An ASSERT cannot be used in a function that returns a value, so a failed opening is recorded
    // here and an empty host is returned.
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    return opened ? std::move(*opened) : BrowserHost{};
  }
};

// Sends every row straight to admission, where no reader stands in front, so each must end in the
// error of its rule. The rows share one state, which works because a refusal changes nothing.
TEST_F(RoomCommandRefusalsTest, AdmissionAnswersWithTheRules) {
  int n = 0;
  for (const RoomRefusal& c : refusals()) {
    const std::string before = dump(state);
    auto result = admit_session_operation(state, c.identity, operation(c, n++, state), t0, random);
    // An accepted operation has no error to compare, so it is reported with its result and the
    // loop goes on; one wrong row does not hide those after it.
    if (result) {
      ADD_FAILURE() << c.name << " gave " << compact(*result);
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // The whole state is compared as text, and also when the operation was accepted, so a stray
    // change is reported under the row that made it.
    EXPECT_EQ(dump(state), before) << c.name;
  }
}

// Sends the same rows through a hosted session, which first reads the payload into the command's
// record. What the reader refuses never reaches the rules, so the expected error depends on the
// row.
TEST_F(RoomCommandRefusalsTest, HostedEntryGatesOnTheRecordThenAnswersWithTheRules) {
  // One host serves all rows, opened from the fixture's state once SetUp has filled it.
  BrowserHost hosted = host();
  int n = 0;
  for (const RoomRefusal& c : refusals()) {
    const std::string before = dump(hosted.read_state());
    // The operation is built from the host's present state and not from the fixture's, so the
    // motion target matches the session that judges it.
    auto result =
        submit_browser_host_operation(hosted, c.identity, operation(c, n++, hosted.read_state()), t0, true, random);
    // Checked before the result is looked at, so it holds for both outcomes.
    EXPECT_EQ(dump(hosted.read_state()), before) << c.name;
    if (result) {
      ADD_FAILURE() << c.name << " gave " << compact(*result);
    } else {
      // The reader's text replaces the rule's error, and the two may name different faults. A
      // placement with a faulty body and no character_id gives bad_body at admission, but here
      // "missing field `character_id`", since the record holds no body and the reader notices only
      // the missing id.
      const DomainError expected = c.read_failure != nullptr ? DomainError{"invalid_command", c.read_failure} : c.error;
      EXPECT_EQ(result.error(), expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
