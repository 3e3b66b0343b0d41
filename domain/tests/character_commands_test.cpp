/*
 * Checks the character commands, the views made of characters and the upkeeps that run around
 * commands. The earlier tests call the command handler directly on the fixture's state; the later
 * ones send operations through a browser host, where admission, upkeeps and rollback take part.
 * The last two tests run a pair of hosts from the same state and the same random seed, one that
 * follows which records were written and one made to walk all of them. Their states must stay
 * identical as text after each command, whether it stood or was refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/characters/character_projection.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/characters/character_upkeep_scope.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/admission/admission.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// A write to a host's state between its commands: none, one a step's watch hears, or one no
// watch hears.
enum class Write { none, heard, unheard };
// With Write::none the change is not called, so a step may pass an empty function. For the heard
// case the watch has to be alive before the change and until it is finished; the braces of the
// branch see to that.
void write_between_commands(BrowserHost& host, Write write, const std::function<void(Json&)>& change) {
  if (write == Write::heard) {
    HostWriteWatch watch(host);
    change(host.writable_state());
  } else if (write == Write::unheard) {
    change(host.writable_state());
  }
}

// Wraps the handler so that a test names only the sender, the command and its payload. The time is
// fixed at t0, and the fixture's random source supplies the ids.
class CharacterCommandTest : public testing::ChatFixture {
 protected:
  // Goes straight to the handler, with no admission and no rollback around it. A refusal that
  // leaves the state unchanged therefore means that the handler checks everything before it
  // writes.
  DomainResult<Json> command(const std::string& who, std::string_view type, const Json& payload) {
    const Json sender = record(who);
    return handle_character_command(CommandContext{state, sender, type, "op", t0, random},
                                    read_admitted_command(type, payload));
  }
  // Gives an empty id when the command is refused; the failed expectation is reported but does not
  // stop the test.
  std::string create(const std::string& who, const Json& payload) {
    auto made = command(who, "character.create", payload);
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return made ? *support::json_string((*made)["character_id"]) : std::string();
  }
  // Revisions are kept apart from the characters under the key "character:" and the id, so they
  // can be asked for after a character is deleted.
  Json revision(const std::string& id) { return state["entity_revisions"]["character:" + id]; }
  // Take the message count before a command and pass it here to get only the lines that command
  // logged, in order.
  std::vector<std::string> texts_since(std::size_t first) {
    std::vector<std::string> texts;
    for (std::size_t i = first; i < state["messages"].size(); ++i)
      texts.push_back(*support::json_string(state["messages"][i]["text"]));
    return texts;
  }
};

TEST_F(CharacterCommandTest, CreateUpdateStatusDuplicateDelete) {
  // The nested document is the one that counts, so the name beside it is ignored. An owner named
  // by the sender is ignored as well, and the creator becomes the owner.
  const std::string id = create(player, parse(R"({"character": {"name": "ボブ", "kind": null,
      "statuses": [{"id": "hp", "name": "HP", "value": 10}, {"id": "mp", "name": "MP", "value": 2.5}],
      "hud_status_ids": ["hp"], "owner": "someone-else", "gm_note": "x"}, "name": "外"})"));
  const Json& stored = state["characters"][id];
  // The prefix "character_" has 10 characters, and 32 more follow it.
  EXPECT_TRUE(id.starts_with("character_") && id.size() == 10 + 32) << id;
  EXPECT_EQ(stored["name"], "ボブ");
  EXPECT_TRUE(stored["kind"].is_null());
  EXPECT_EQ(stored["owner"], "player-1");
  EXPECT_EQ(stored["listed"], true);
  EXPECT_EQ(compact(stored["private_fields"]), "[]");
  EXPECT_EQ(stored["secret_profile"], "");
  // The document did not say whether the status is private, so the stored record says it outright:
  // public.
  EXPECT_EQ(stored["statuses"][0]["private"], false);
  for (const char* gone : {"audience", "gm_note"}) EXPECT_FALSE(stored.contains(gone)) << gone;
  EXPECT_EQ(revision(id), 1);

  std::size_t first = state["messages"].size();
  ASSERT_TRUE(command(player, "character.update",
                      parse(R"({"character_id": ")" + id + R"(", "changes": {"statuses": [
                          {"id": "hp", "name": "HP", "value": 7, "max": 12},
                          {"id": "mp", "name": "MP", "value": 3},
                          {"id": "new", "name": "NEW", "value": 1}]}})")));
  // The hp entry gives two lines, one for the value and one for the maximum. The step from 2.5 to
  // 3 is logged without a difference in brackets, and a status that is new to the character logs
  // nothing.
  EXPECT_EQ(texts_since(first), (std::vector<std::string>{"HP 10 → 7（-3）", "HPの最大値 未設定 → 12", "MP 2.5 → 3"}));
  const Json& logged = state["messages"][first];
  EXPECT_EQ(logged["kind"], "system");
  EXPECT_EQ(logged["channel_id"], "main");
  EXPECT_EQ(logged["speaker_name"], "ボブ");
  // The message carries the character's privacy settings as they were when it was logged, together
  // with the status it is about.
  EXPECT_EQ(compact(logged["character_privacy"]),
            R"({"owner":"player-1","private_fields":[],"private_status":false,"status_id":"hp"})");
  // One update raises the revision once, however many statuses it changes and lines it logs.
  EXPECT_EQ(revision(id), 2);

  // The owner may use any mode but only the three words; a sum past the largest double is refused.
  const std::vector<std::pair<Json, DomainError>> refused = {
      {parse(R"({"status_id": "hp", "mode": "ADD", "value": 1})"), {"invalid_mode", "不正な数値操作です"}},
      {parse(R"({"status_id": "hp", "value": 1e308})"), {}},
      {parse(R"({"status_id": "hp", "mode": "add", "value": 1e308})"),
       {"invalid_value", "計算結果が数値の上限を超えています"}},
  };
  // The requests build on one another: the second sets hp to 1e308, and the third then adds the
  // same amount. The sum of 2e308 is beyond the largest double, about 1.8e308, and must be refused
  // instead of stored as infinity.
  for (const auto& [request, error] : refused) {
    Json payload = request;
    payload["character_id"] = id;
    auto result = command(player, "character.status", payload);
    // An empty error code marks a request that has to succeed.
    if (error.code.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << compact(request);
    EXPECT_EQ(result.error(), error);
  }
  first = state["messages"].size();
  const std::size_t audits = state["audit"].size();
  ASSERT_TRUE(command(player, "character.status", Json{{"character_id", id}, {"status_id", "hp"}, {"value", 8}}));
  // 1e308 is written out as a 1 and 308 zeros. The difference reads the same, because 8 - 1e308
  // rounds to -1e308 in a double.
  const std::string huge = "1" + std::string(308, '0');
  EXPECT_EQ(texts_since(first), std::vector<std::string>{"HP " + huge + " → 8（-" + huge + "）"});
  EXPECT_EQ(state["audit"].size(), audits + 1);
  EXPECT_EQ(state["audit"].back()["kind"], "character.status");
  // Creation, the update and the two accepted status commands make four; the two refused ones did
  // not count.
  EXPECT_EQ(revision(id), 4);

  // The copy gets its own id and a revision that starts at 1. The original's revision is not
  // raised, as the count after its deletion shows.
  auto copy = command(player, "character.duplicate", Json{{"character_id", id}});
  ASSERT_TRUE(copy.has_value()) << copy.error().message;
  const std::string copy_id = *support::json_string((*copy)["character_id"]);
  const Json& duplicate = state["characters"][copy_id];
  EXPECT_EQ(duplicate["name"], "ボブ のコピー");
  EXPECT_EQ(duplicate["id"], copy_id);
  EXPECT_EQ(duplicate["owner"], "player-1");
  // can_edit belongs to the view made for a viewer and must not end up in a stored record.
  EXPECT_FALSE(duplicate.contains("can_edit"));
  EXPECT_EQ(revision(copy_id), 1);

  const std::size_t kept = state["messages"].size();
  auto deleted = command(player, "character.delete", Json{{"character_id", id}});
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(compact(*deleted), compact(Json{{"deleted", id}}));
  EXPECT_FALSE(state["characters"].contains(id));
  // Deleting the character keeps the messages it logged.
  EXPECT_EQ(state["messages"].size(), kept);
  // The revision goes from 4 to 5 and outlives the record.
  EXPECT_EQ(revision(id), 5);
  auto again = command(player, "character.delete", Json{{"character_id", id}});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), (DomainError{"not_found", "キャラクターがありません"}));
}

TEST_F(CharacterCommandTest, BadInputIsRefusedWithItsRuleAndNothingChanges) {
  // One byte over the limit of 65536.
  const std::string big(65'537, 'a');
  const DomainError hud_dup{"invalid_character", "HUDのステータスIDが重複しています"};
  struct Case {
    std::string who;
    const char* type;
    Json payload;
    DomainError error;
  };
  // Values are refused by kind and not converted: a status value of "1", a parameter value of 3
  // and an order of "1" all fail. An update that names id or owner is refused as a whole, so the
  // valid name sent with it is not applied either, while creation passes over a foreign owner in
  // silence.
  const std::vector<Case> cases = {
      {spectator, "character.create", Json::object(), {"not_authorized", "観戦者は状態変更できません"}},
      {player, "character.create", Json{{"secret_profile", big}},
       {"invalid_character", "非公開プロフィールは65536バイト以内の文字列にしてください"}},
      {player, "character.create", parse(R"({"private_fields": ["name", "hp"]})"),
       {"invalid_character", "非公開項目が未対応か重複しています"}},
      {player, "character.create", parse(R"({"listed": null})"),
       {"invalid_character", "HUDの表示状態はtrue/falseで指定してください"}},
      {player, "character.create", parse(R"({"statuses": [{"id": "a", "name": "HP", "value": 1},
                                                          {"id": "b", "name": "HP", "value": 2}]})"),
       {"duplicate_name", "同じ分類の項目名は重複できません"}},
      {player, "character.create", parse(R"({"statuses": [{"id": "a", "name": "HP", "value": 1},
                                                          {"id": "a", "name": "MP", "value": 2}]})"),
       {"invalid_character", "ステータスIDが重複しています"}},
      {player, "character.create", parse(R"({"statuses": [{"id": "a", "name": "HP", "value": "1"}]})"),
       {"invalid_character", "ステータスは数値です"}},
      {player, "character.create", parse(R"({"parameters": [{"name": "STR", "value": 3}]})"),
       {"invalid_character", "パラメータは文字列です"}},
      {player, "character.create", parse(R"({"order": "1"})"), {"invalid_character", "並び順は有限の数値です"}},
      {player, "character.create", parse(R"({"hud_status_ids": ["a", "a"]})"), hud_dup},
      {player, "character.create", parse(R"({"hud_status_ids": ["zz"]})"),
       {"invalid_character", "HUDには既存のステータスを選んでください"}},
      {player, "character.create", parse(R"({"avatar_set_id": 5})"), {"invalid_avatar", "アバターセットIDは文字列です"}},
      {player, "character.create", parse(R"({"avatar_set_id": "set_unknown"})"),
       {"server_required", "アバターセットをサーバーで確認してください"}},
      {player, "character.create", parse(R"({"audience": {"scope": 7}})"), {"invalid_audience", "不正な公開範囲"}},
      {player, "character.create", parse(R"({"audience": {"scope": "participants"}})"),
       {"invalid_audience", "participant_idsが必要です"}},
      {player, "character.create", parse(R"({"audience": {"scope": "gm", "include_gm": "true"}})"),
       {"not_authorized", "作成者が閲覧できる公開範囲にしてください"}},
      {player, "character.update", parse(R"({"character_id": "c1", "changes": {"name": "新", "id": "x"}})"),
       {"invalid_field", "変更できない項目です"}},
      {player, "character.update", parse(R"({"character_id": "c1", "changes": {"owner": "player-1"}})"),
       {"invalid_field", "変更できない項目です"}},
      {player, "character.update", parse(R"({"character_id": "c1", "changes": []})"),
       {"invalid_command", "changesが必要です"}},
      {player, "character.update", parse(R"({"character_id": "c1"})"), {"invalid_command", "changesが必要です"}},
      {player, "character.update", parse(R"({"character_id": "c1", "changes": {"secret_profile": 1}})"),
       {"invalid_character", "非公開プロフィールは65536バイト以内の文字列にしてください"}},
      {player, "character.update", parse(R"({"character_id": "", "changes": {}})"),
       {"invalid_command", "character_idが必要です"}},
      {player, "character.update", parse(R"({"character_id": "nobody", "changes": {}})"),
       {"not_found", "キャラクターがありません"}},
      {spectator, "character.delete", parse(R"({"character_id": "c1"})"), {"not_authorized", "観戦者は状態変更できません"}},
      {player, "character.duplicate", parse(R"({"character_id": "npc"})"),
       {"not_authorized", "このキャラクターを操作できません"}},
      {player, "character.place", parse(R"({"character_id": "c1"})"),
       {"unknown_command", "未対応コマンド: character.place"}},
  };
  // A character of the game master's, added before the loop, so that duplicating it fails for lack
  // of rights and not because it is missing.
  state["characters"]["npc"] = parse(R"({"id": "npc", "name": "村人", "owner": "local-author", "listed": true,
                                          "private_fields": [], "secret_profile": "", "statuses": [], "parameters": []})");
  for (const Case& c : cases) {
    // Taken anew for each case, so a change is pinned on the command that made it.
    const std::string before = dump(state);
    auto result = command(c.who, c.type, c.payload);
    ASSERT_FALSE(result.has_value()) << c.type << " " << compact(c.payload).substr(0, 120);
    EXPECT_EQ(result.error(), c.error) << c.type << " " << compact(c.payload).substr(0, 120);
    EXPECT_EQ(dump(state), before) << c.type;
  }
}

TEST_F(CharacterCommandTest, StatusNumbersAreWrittenInTheirShortestDigits) {
  const Json status{{"id", "hp"}, {"name", "HP"}};
  const Json& c1 = state["characters"]["c1"];
  // An empty optional stands for a value that is not set; it is logged as 未設定, and no difference
  // is given.
  struct Case {
    std::optional<double> previous, next;
    const char* text;
  };
  // Large and small values are written without an exponent, and negative zero reads as 0. From 1
  // to 1e20 the difference is logged as the full 1e20, because the 1 is lost in rounding. Where
  // either value has a fraction, as in 1e23 to 0.1, no difference is shown.
  const std::vector<Case> cases = {
      {10, 7, "HP 10 → 7（-3）"},
      {1, 1e20, "HP 1 → 100000000000000000000（+100000000000000000000）"},
      {1e23, 0.1, "HP 100000000000000000000000 → 0.1"},
      {std::nullopt, 1e-7, "HP 未設定 → 0.0000001"},
      {-0.0, -1.5e-3, "HP 0 → -0.0015"},
      {123.456, std::nullopt, "HP 123.456 → 未設定"},
  };
  for (const Case& c : cases) {
    std::optional<Json> message = build_status_log_message(c1, status, false, c.previous, c.next, t0, random);
    ASSERT_TRUE(message.has_value()) << c.text;
    EXPECT_EQ((*message)["text"], c.text);
  }
  // An unchanged value makes no message at all, so callers have to deal with an empty optional.
  EXPECT_FALSE(build_status_log_message(c1, status, false, 3.0, 3.0, t0, random).has_value());
}

TEST_F(CharacterCommandTest, AvatarSetsAreCheckedForTheChoosingUser) {
  // The sets the session knows, with their owners. An entry without "available" counts as usable,
  // while one without "avatar" is treated like a set that is not known.
  state["_avatar_set_sources"] = parse(R"({
    "mine": {"owner_identity_id": "player-1", "avatar": {"asset_id": "vrm_m", "height": 1.6}},
    "preset": {"owner_identity_id": "player-1", "available": true, "avatar": {"preset": "standard"}},
    "theirs": {"owner_identity_id": "player-2", "avatar": {"asset_id": "vrm_t"}},
    "locked": {"owner_identity_id": "player-2", "available": false, "avatar": {"asset_id": "vrm_l"}},
    "bare": {"owner_identity_id": "player-1"}})");
  const DomainError server{"server_required", "アバターセットをサーバーで確認してください"};
  struct Case {
    const char* set;
    std::optional<DomainError> error;
    // The asset the stored character should end up with; it is read only in the cases that
    // succeed.
    Json asset;
  };
  // "locked" belongs to another player and is also unavailable; its message shows that
  // availability is checked before ownership. "preset" has no asset of its own, so the character's
  // asset becomes null.
  const std::vector<Case> cases = {
      {"mine", std::nullopt, "vrm_m"},
      {"preset", std::nullopt, Json()},
      {"theirs", DomainError{"not_authorized", "自分のアバターセットを選択してください"}, {}},
      {"locked", DomainError{"not_authorized", "アバターセットのモデルを利用できません"}, {}},
      {"bare", server, {}},
      {"unknown", server, {}},
  };
  for (const Case& c : cases) {
    // Sends an asset id along with the set, to show that the set decides: vrm_x must not be found
    // in any stored record.
    auto made = command(player, "character.create", Json{{"avatar_set_id", c.set}, {"avatar_asset_id", "vrm_x"}});
    if (c.error) {
      ASSERT_FALSE(made.has_value()) << c.set;
      EXPECT_EQ(made.error(), *c.error) << c.set;
      continue;
    }
    ASSERT_TRUE(made.has_value()) << c.set << " " << made.error().message;
    const Json& stored = state["characters"][*support::json_string((*made)["character_id"])];
    EXPECT_EQ(stored["avatar_asset_id"], c.asset) << c.set;
    // The set's avatar is copied whole into the character's configuration, with members such as
    // the height.
    EXPECT_EQ(compact(stored["avatar_config"]), compact(state["_avatar_set_sources"][c.set]["avatar"])) << c.set;
  }
  // Without a choosing user any set the session knows may be used; only a changed set is checked.
  EXPECT_TRUE(check_avatar_set_use(state, "locked", std::nullopt).has_value());
  // Writes the locked set straight into the record, which the player could not do by command.
  // Renaming the character must still work, and the update brings the asset id in line with the
  // set, giving vrm_l.
  state["characters"]["c1"]["avatar_set_id"] = "locked";
  ASSERT_TRUE(command(player, "character.update", parse(R"({"character_id": "c1", "changes": {"name": "新"}})")));
  EXPECT_EQ(state["characters"]["c1"]["avatar_asset_id"], "vrm_l");
  // Here the set itself changes, so the ownership check applies again.
  auto changed = command(player, "character.update", parse(R"({"character_id": "c1", "changes": {"avatar_set_id": "theirs"}})"));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().message, "自分のアバターセットを選択してください");
}

TEST_F(CharacterCommandTest, FieldsAreStoredAsSent) {
  // A new character takes its document's fields as written, but for its id, its avatar
  // configuration, unknown keys and a name that is no text; the flat keys beside a nested
  // document are not read.
  const std::string id = create(gm, parse(R"({"character": {"id": "mine", "name": 5, "order": 1, "kind": null,
      "sheet_url": 7, "source_revision": 2, "source_template_id": "t", "avatar_config": {"scale": 1},
      "statuses": [{"id": "hp", "name": "HP", "value": 3, "extra": "x"}], "unknown": 1}, "profile": "flat"})"));
  // A copy, so that the comparisons below do not depend on the live record; it is read again after
  // the update.
  Json stored = state["characters"][id];
  EXPECT_EQ(stored["id"], id);
  // A name that is not text is replaced by the default name and not refused.
  EXPECT_EQ(stored["name"], "新しいキャラクター");
  // The unknown member "extra" inside a status survives, and the missing "private" is filled in.
  // Unknown keys are dropped only at the top level of the document.
  EXPECT_EQ(compact(stored["statuses"]), R"([{"extra":"x","id":"hp","name":"HP","private":false,"value":3}])");
  Json kept = Json::object();
  for (const char* key : {"order", "kind", "sheet_url", "source_revision", "source_template_id", "profile"})
    kept[key] = stored[key];
  // An odd kind of value such as the number 7 for sheet_url is stored untouched. The profile is
  // empty because the text stood beside the nested document and not in it.
  EXPECT_EQ(compact(kept),
            R"({"kind":null,"order":1,"profile":"","sheet_url":7,"source_revision":2,"source_template_id":"t"})");
  for (const char* gone : {"avatar_config", "unknown"}) EXPECT_FALSE(stored.contains(gone)) << gone;

  // A change replaces each key with the value as written, null included.
  const Json changes = parse(R"({"order": 2, "profile": null, "name": "B", "palette": [{"label": "x", "extra": 1}]})");
  ASSERT_TRUE(command(gm, "character.update", Json{{"character_id", id}, {"changes", changes}}));
  stored = state["characters"][id];
  EXPECT_EQ(compact(stored["order"]), "2");
  // Null is stored as a value and does not remove the key.
  EXPECT_TRUE(stored["profile"].is_null());
  EXPECT_EQ(stored["name"], "B");
  EXPECT_EQ(compact(stored["palette"]), R"([{"extra":1,"label":"x"}])");
}

TEST_F(CharacterCommandTest, UpdatesKeepTheRecordRules) {
  // A record that already sorts by hp and shows it in the HUD, with an avatar set chosen. The
  // update then takes the hp status away.
  state["characters"]["c1"]["sort_status_id"] = "hp";
  state["characters"]["c1"]["hud_status_ids"] = Json::array({"hp", "san"});
  state["characters"]["c1"]["avatar_set_id"] = "set_a";
  state["characters"]["c1"]["avatar_config"] = Json{{"asset_id", "vrm_a"}};
  // Removing the sort status with the sort id unchanged drops the id; a HUD id that was already
  // shown stays accepted though its status is gone.
  ASSERT_TRUE(command(player, "character.update",
                      parse(R"({"character_id": "c1", "changes": {"statuses": [{"id": "san", "name": "SAN", "value": 50}],
                                                                   "hud_status_ids": ["hp", "san"],
                                                                   "avatar_asset_id": "vrm_b"}})")));
  const Json& c1 = state["characters"]["c1"];
  // A sort id that points to no status is removed by the update itself, although the sender did
  // not mention it.
  EXPECT_FALSE(c1.contains("sort_status_id"));
  EXPECT_EQ(compact(c1["hud_status_ids"]), R"(["hp","san"])");
  // Choosing an asset directly gives up the set: its id becomes null and the configuration copied
  // from it is erased, so the two cannot contradict the new asset.
  EXPECT_TRUE(c1["avatar_set_id"].is_null());
  EXPECT_FALSE(c1.contains("avatar_config"));
  EXPECT_EQ(c1["avatar_asset_id"], "vrm_b");
  // A status given without "private" is stored public.
  EXPECT_EQ(c1["statuses"][0]["private"], false);

  // The character is now stowed and unlisted, which the message logged next has to take into
  // account.
  state["characters"]["c1"]["stowed"] = true;
  state["characters"]["c1"]["listed"] = false;
  const std::size_t first = state["messages"].size();
  ASSERT_TRUE(command(player, "character.update",
                      parse(R"({"character_id": "c1", "changes": {"statuses": [
                          {"id": "san", "name": "SAN", "value": 40, "private": false}]}})")));
  ASSERT_EQ(texts_since(first), std::vector<std::string>{"SAN 50 → 40（-10）"});
  // The status was sent with "private" false, yet the message is marked private, as the character
  // itself is hidden.
  EXPECT_EQ(state["messages"].back()["character_privacy"]["private_status"], true);
}

TEST_F(CharacterCommandTest, ViewsFollowTheViewersRights) {
  // The five characters share this owner, these statuses and this secret text, so the views differ
  // only by the listed, stowed and private_fields settings. The hp status and the parameter are
  // private, and mp is public.
  const std::string base = R"("owner": "player-1", "private_fields": [], "secret_profile": "秘密",
      "statuses": [{"id": "hp", "name": "HP", "value": 8, "max": 10, "private": true},
                   {"id": "mp", "name": "MP", "value": 3, "private": false}],
      "parameters": [{"id": "str", "name": "STR", "value": "12", "private": true}], "order": 4)";
  state["characters"] = Json::object();
  state["characters"]["listed"] = parse(R"({"id": "listed", "name": "表", "listed": true, )" + base + "}");
  state["characters"]["stowed"] = parse(R"({"id": "stowed", "name": "隠", "listed": false, "stowed": true, )" + base + "}");
  state["characters"]["stowed_listed"] =
      parse(R"({"id": "stowed_listed", "name": "留", "listed": true, "stowed": true, )" + base + "}");
  state["characters"]["unlisted"] = parse(R"({"id": "unlisted", "name": "裏", "listed": false, )" + base + "}");
  state["characters"]["secret"] = parse(R"({"id": "secret", "name": "謎", "listed": true, )" + base + "}");
  // Only this character hides its name, to tell a masked name from a masked status.
  state["characters"]["secret"]["private_fields"] = Json::array({"name"});
  // A player who is neither the owner nor the game master, and so should see no more than the
  // spectator does.
  ASSERT_TRUE(join_session_participant(state, "player-2", "二人目", "pl", random).has_value());

  // For each viewer: which characters and HUD entries it gets, and whether it sees the private parts.
  struct Case {
    const char* identity;
    std::vector<std::string> characters;
    std::vector<std::string> hud;
    // Marks the viewers who see private parts, here the game master and the owner.
    bool privileged;
    bool can_edit;
  };
  // The keys are compared in the order the view gives them, which is alphabetical here.
  const std::vector<std::string> all = {"listed", "secret", "stowed", "stowed_listed", "unlisted"};
  // Only the character that is stowed and also unlisted is withheld from other viewers. Being just
  // one of the two still leaves it in their view.
  const std::vector<std::string> shown = {"listed", "secret", "stowed_listed", "unlisted"};
  // The HUD asks for listed, whoever is looking: even the owner gets no entry for the unlisted
  // characters.
  const std::vector<std::string> hud = {"listed", "secret", "stowed_listed"};
  const std::vector<Case> cases = {
      {"local-author", all, hud, true, true},
      {"player-1", all, hud, true, true},
      {"player-2", shown, hud, false, false},
      {"watcher-1", shown, hud, false, false},
  };
  for (const Case& c : cases) {
    auto view = project_session_for_participant(state, c.identity);
    ASSERT_TRUE(view.has_value()) << c.identity;
    std::vector<std::string> characters, entries;
    for (const auto& [key, value] : (*view)["characters"].items()) characters.push_back(key);
    for (const auto& [key, value] : (*view)["character_hud"].items()) entries.push_back(key);
    EXPECT_EQ(characters, c.characters) << c.identity;
    EXPECT_EQ(entries, c.hud) << c.identity;
    for (const auto& [key, character] : (*view)["characters"].items()) {
      EXPECT_EQ(character.contains("secret_profile"), c.privileged) << c.identity << " " << key;
      EXPECT_EQ(character["can_edit"], c.can_edit) << c.identity << " " << key;
      EXPECT_FALSE(character.contains("order"));
      // The view names the owner by participant id, while the stored record holds the identity
      // "player-1".
      EXPECT_EQ(character["owner_participant_id"], player) << c.identity;
      // A masked status keeps its id and its private mark, but the name and value become "?", and
      // the maximum is left out, since it would give something away.
      const Json hp = c.privileged ? state["characters"][key]["statuses"][0]
                                   : parse(R"({"id": "hp", "name": "?", "private": true, "value": "?"})");
      EXPECT_EQ(compact(character["statuses"][0]), compact(hp)) << c.identity << " " << key;
      EXPECT_EQ(character["parameters"][0]["value"], c.privileged ? Json("12") : Json("?")) << c.identity;
      // A public status looks the same to all four viewers, even on a character with private
      // parts.
      EXPECT_EQ(compact(character["statuses"][1]), compact(state["characters"][key]["statuses"][1]));
    }
    EXPECT_EQ((*view)["characters"]["secret"]["name"], c.privileged ? Json("謎") : Json("?")) << c.identity;
    EXPECT_EQ((*view)["character_hud"]["secret"]["name"], c.privileged ? Json("謎") : Json("?")) << c.identity;
    const Json hud_hp = c.privileged ? parse(R"({"id": "hp", "max": 10, "name": "HP", "private": true, "value": 8})")
                                     : parse(R"({"id": "hp", "name": "?", "private": true, "value": "?"})");
    EXPECT_EQ(compact((*view)["character_hud"]["listed"]["statuses"][0]), compact(hud_hp)) << c.identity;
    // Nothing hidden is carried anywhere in the view.
    if (!c.privileged) {
      // Searches the text of the whole view, so a leak outside the characters, for example in a
      // log or an index, would be caught as well.
      const std::string text = compact(*view);
      for (const char* hidden : {"秘密", "謎", "隠"}) EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    }
  }
}

TEST_F(CharacterCommandTest, PossessionsThatMayNoLongerBeKept) {
  // Sets up a possession that may be kept: same scene, an avatar, a valid placement, and a
  // possessor who is connected and owns the character.
  Json& c1 = state["characters"]["c1"];
  c1["avatar_asset_id"] = "vrm_a";
  c1["avatar_placement"] = parse(R"({"scene_id": "scene.hall", "position": [1, 0, 2], "rotation": [0, 0, 0, 1]})");
  state["participants"][player]["connected"] = true;
  state["participants"][player]["scene_id"] = "scene.hall";
  state["participants"][player]["possession"] = Json{{"character_id", "c1"}};
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // True when the changed state no longer allows the possession.
    bool must_end;
  };
  // Each case breaks one condition. Losing readiness is the exception and does not end a
  // possession, while losing the connection does. A coordinate of 100000 is out of range, and a
  // rotation whose last part is 0.9 has the squared length 0.81 and not 1.
  const std::vector<Case> cases = {
      {"kept", [](Json&) {}, false},
      {"not ready", [&](Json& s) { s["participants"][player]["ready"] = false; }, false},
      {"disconnected", [&](Json& s) { s["participants"][player]["connected"] = false; }, true},
      {"banned", [&](Json& s) { s["participants"][player]["banned"] = true; }, true},
      {"spectator", [&](Json& s) { s["participants"][player]["role"] = "spectator"; }, true},
      {"another owner", [](Json& s) { s["characters"]["c1"]["owner"] = "someone"; }, true},
      {"closed", [](Json& s) { s["status"] = "closed"; }, true},
      {"stowed", [](Json& s) { s["characters"]["c1"]["stowed"] = true; }, true},
      {"no avatar", [](Json& s) { s["characters"]["c1"]["avatar_asset_id"] = ""; }, true},
      {"far away", [](Json& s) { s["characters"]["c1"]["avatar_placement"]["position"][0] = 100000; }, true},
      {"bent rotation", [](Json& s) { s["characters"]["c1"]["avatar_placement"]["rotation"][3] = 0.9; }, true},
      {"other scene", [](Json& s) { s["characters"]["c1"]["avatar_placement"]["scene_id"] = "scene.yard"; }, true},
      {"deleted scene", [](Json& s) { s["document"]["scene_presets"].erase("scene.hall"); }, true},
      {"character gone", [](Json& s) { s["characters"].erase("c1"); }, true},
  };
  for (const Case& c : cases) {
    // Works on a copy, so the possession is intact again for the next case.
    Json copy = state;
    c.change(copy);
    EXPECT_EQ(collect_possessions_to_release(copy), c.must_end ? std::vector<std::string>{player}
                                                               : std::vector<std::string>{})
        << c.name;
  }
  // A kept possession lets the upkeep run; a stowed character without possessor loses its placement.
  state["characters"]["npc"] = parse(R"({"id": "npc", "stowed": true, "avatar_asset_id": "vrm_b",
                                          "avatar_placement": null})");
  // The placement is removed even when its value is null: for a stowed character the key itself
  // has to go.
  release_stowed_character_possessions(state, random);
  EXPECT_TRUE(state["characters"]["c1"].contains("avatar_placement"));
  EXPECT_FALSE(state["characters"]["npc"].contains("avatar_placement"));
}

// Where the host names what was written since the upkeep last ran, the placement upkeep ends the
// possessions of the participants the command wrote and drops the placements their releases left
// on stowed characters, as a walk of every record does.
TEST_F(CharacterCommandTest, ANamedReleaseDropsTheStowedPlacementAsTheWalkDoes) {
  // A stowed character that is still placed and possessed. The upkeep has to end the possession
  // first and can then drop the placement.
  Json& c1 = state["characters"]["c1"];
  c1["avatar_asset_id"] = "vrm_a";
  c1["stowed"] = true;
  c1["avatar_placement"] = parse(R"({"scene_id": "scene.hall", "position": [1, 0, 2], "rotation": [0, 0, 0, 1]})");
  Json& p = state["participants"][player];
  p["connected"] = true;
  p["scene_id"] = "scene.hall";
  p["body_position"] = Json::array({1, 0, 2});
  p["possession"] = Json{{"character_id", "c1"}};
  // The state the full walk produces, used as the expected result for the run that is given names.
  Json walked = state;
  support::SeededRandomSource walk_random(5);
  release_stowed_character_possessions(walked, walk_random);
  ASSERT_TRUE(member_or_null(walked["participants"][player], "possession").is_null());
  EXPECT_FALSE(walked["characters"]["c1"].contains("avatar_placement"));
  Json named = state;
  // The same seed as for the walk, so that random ids drawn during the release come out equal and
  // the two states can be compared as text.
  support::SeededRandomSource named_random(5);
  {
    // The connected flag is written below with the value it already has. That changes nothing, but
    // it goes through the announced write, so the rollback knows the participant was written and
    // the upkeep can learn of it from there.
    StateRollback work(named, true, true);
    (*existing_entry_for_write(named, "participants", player))["connected"] = true;
    // Both sets are present but empty, which says that nothing was written before this work began.
    // The participant therefore has to come from the work's own record of writes, and the
    // character from the release.
    CharacterUpkeepScope::Names names;
    names.characters.emplace();
    names.participants.emplace();
    names.possessions_read_written = false;
    // The names apply to the upkeep while this object lives, so it has to be made before the call
    // and outlast it.
    const CharacterUpkeepScope scope(named, std::move(names));
    release_stowed_character_possessions(named, named_random, &work);
    // Without this the rollback would undo the release at the end of the block, and the comparison
    // would fail.
    work.settle();
  }
  EXPECT_EQ(compact(named), compact(walked));
}

TEST_F(CharacterCommandTest, LegacyPrivacyMigratesOnce) {
  // A record in the old form: a separate game master's note, a status without an id, an audience
  // on a single status, and a HUD entry that names its status by name.
  state["characters"]["old"] = parse(R"({"id": "old", "name": "古", "owner": ")" + player + R"(",
      "gm_note": "GMの覚え書き", "color": "red",
      "statuses": [{"name": "HP", "value": 3}, {"id": "field_statuses_0", "name": "MP", "value": 1,
                   "audience": {"scope": "all"}}],
      "parameters": [{"id": "p", "name": "STR", "value": "1"}],
      "hud_status_ids": ["HP"]})");
  state["resource_acl"]["character:old"] = parse(R"({"scope": "participants", "participant_ids": []})");
  // No character has this id. Only entries that belong to an existing character are folded, so
  // this one stays.
  state["resource_acl"]["character:gone"] = parse(R"({"scope": "gm"})");
  state["personal_notes"]["old"]["player-1"] = "自分用のメモ";
  const std::string c1_before = compact(state["characters"]["c1"]);
  ASSERT_TRUE(join_session_participant(state, "player-2", "二人目", "pl", random).has_value());

  // Unmigrated, every view reads the record folded: private to its owner's identity.
  const std::string stored = dump(state);
  auto other = project_session_for_participant(state, "player-2");
  auto owner = project_session_for_participant(state, "player-1");
  ASSERT_TRUE(other && owner);
  EXPECT_EQ((*other)["characters"]["old"]["name"], "?");
  EXPECT_FALSE((*other)["characters"]["old"].contains("secret_profile"));
  // Folding leaves the character unlisted, so it has no HUD entry.
  EXPECT_FALSE((*other)["character_hud"].contains("old"));
  EXPECT_EQ((*owner)["characters"]["old"]["name"], "古");
  EXPECT_EQ((*owner)["characters"]["old"]["can_edit"], true);
  EXPECT_EQ(dump(state), stored);

  migrate_character_acl_entries(state);
  // The status without an id would get "field_statuses_0" from its position, but the second status
  // already has that id, so an underscore is added. The HUD entry "HP" is turned into the new id.
  // The note and the owner's personal note are joined by a blank line, and MP becomes private
  // although its old audience was everyone.
  const Json expected = parse(R"({"hud_status_ids": ["field_statuses_0_"], "id": "old", "listed": false,
      "name": "古", "owner": "player-1",
      "parameters": [{"id": "p", "name": "STR", "private": true, "value": "1"}], "private_fields": ["name"],
      "secret_profile": "GMの覚え書き\n\n自分用のメモ",
      "statuses": [{"id": "field_statuses_0_", "name": "HP", "private": true, "value": 3},
                   {"id": "field_statuses_0", "name": "MP", "private": true, "value": 1}]})");
  EXPECT_EQ(dump(state["characters"]["old"]), dump(expected));
  EXPECT_FALSE(state["resource_acl"].contains("character:old"));
  EXPECT_TRUE(state["resource_acl"].contains("character:gone"));
  // A character already in the new form passes through unchanged.
  EXPECT_EQ(compact(state["characters"]["c1"]), c1_before);

  // Running the migration on its own result must change nothing, so it can be repeated freely.
  const std::string migrated = dump(state);
  migrate_character_acl_entries(state);
  EXPECT_EQ(dump(state), migrated);
}

// The handout sharing model is upgraded where the state is loaded, the character privacy folded
// by the operation that meets it.
TEST_F(CharacterCommandTest, AnOlderStateIsBroughtUpToDateWhenLoadedAndByItsFirstOperation) {
  // Makes the state old in two ways at once: no version for handout sharing, and a character with
  // a note and an access entry in the old form.
  state.erase("handout_sharing_version");
  state["handouts"] = parse(R"({"h1": {"id": "h1", "title": "古い資料", "audience": {"scope": "all"}}})");
  state["characters"]["c1"]["gm_note"] = "覚え書き";
  state["characters"]["c1"].erase("secret_profile");
  state["resource_acl"]["character:c1"] = parse(R"({"scope": "gm"})");
  auto host = open_browser_host(state, true);
  ASSERT_TRUE(host.has_value()) << host.error().message;
  // Opening the host has already set the version, before any operation is sent.
  EXPECT_EQ(host->read_state()["handout_sharing_version"], 1);
  // The command creates a handout and has nothing to do with characters; the folding of c1 comes
  // from the upkeep that runs with it.
  auto created = submit_browser_host_operation(
      *host, "local-author", testing::envelope("op.1", "handout.create", Json::object(), host->read_state()), t0,
      true, random);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const Json& after = host->read_state();
  EXPECT_EQ(after["handout_sharing_version"], 1);
  // The upgrade leaves a handout that was shared with everyone shared as before.
  EXPECT_EQ(compact(after["handouts"]["h1"]["audience"]), R"({"scope":"all"})");
  EXPECT_FALSE(after["resource_acl"].contains("character:c1"));
  EXPECT_EQ(after["characters"]["c1"]["secret_profile"], "覚え書き");
  EXPECT_FALSE(after["characters"]["c1"].contains("gm_note"));

  // A refused operation keeps nothing, the folding included.
  state = after;
  state["characters"]["c1"]["gm_note"] = "覚え書き";
  state["resource_acl"]["character:c1"] = parse(R"({"scope": "gm"})");
  const std::string before = dump(state);
  // The player lacks the game master's rights, so the refusal comes from the command itself.
  auto refused = admit_session_operation(
      state, "player-1", testing::envelope("op.2", "handout.create", Json::object(), state), t0, random);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "GM権限が必要です");
  EXPECT_EQ(dump(state), before);
}

// The host hands a command's privacy and placement upkeeps only the characters written since they
// last ran, and its capabilities upkeep only the participants written; after every command its
// state is the one a host whose upkeeps walk every record holds. The writes between commands are a
// host step's (heard), one no step heard, or the map replaced whole.
TEST_F(CharacterCommandTest, AHostedCommandFoldsWhatTheWalkOverEveryCharacterFolds) {
  // Two equal characters, so that a write to one can show whether the other is left alone.
  state["characters"]["c2"] = state["characters"]["c1"];
  state["characters"]["c2"]["id"] = "c2";
  // Both hosts start from copies of one state. `followed` keeps its record of writes, while
  // `walked` has that record reset before each command.
  auto followed = open_browser_host(state, true);
  auto walked = open_browser_host(state, true);
  ASSERT_TRUE(followed.has_value() && walked.has_value());
  // Equal seeds keep the ids created by the two hosts the same, without which their states could
  // not be compared as text.
  support::SeededRandomSource followed_random(11);
  support::SeededRandomSource walked_random(11);
  const auto old_form = [](std::string_view id) {
    // The status has no id and the record lacks the newer keys, so the folding has to fill them
    // in.
    return Json{{"id", id}, {"name", "古"}, {"owner", "player-1"}, {"gm_note", "覚え書き"},
                {"statuses", parse(R"([{"name": "HP", "value": 3}])")}};
  };
  const auto gm_note_on = [](const char* id) {
    // entry_for_write announces the one character that is about to change and gives the map that
    // holds it, hence the second use of the id.
    return [id](Json& s) { (*entry_for_write(s, "characters", id))[id]["gm_note"] = "覚え書き"; };
  };
  // A lease the sweep of dead leases keeps: only a change of its holder's capabilities ends it.
  const auto held_lease = [](std::string_view token, std::string_view holder) {
    // A lease without an expiry time, held for both cases below: by a game master whose
    // capabilities change, and by a record that is no object.
    return Json{{"token", token},
                {"generation", 1},
                {"holder", holder},
                {"object_ids", Json::array({"object.crate"})},
                {"resource_ids", Json::array()},
                {"mode", "edit"},
                {"lifetime", "hold"},
                {"expires_at", nullptr},
                {"last_update", t0}};
  };
  // First the write between commands, then the command with its sender. The write's function may
  // be null where the kind of write is none.
  struct Step {
    const char* name;
    Write write;
    std::function<void(Json&)> change;
    const char* who;
    const char* type;
    Json payload;
    bool stale = false;  // refused before it is applied
  };
  const Json none = Json::object();
  const Json c1 = Json{{"character_id", "c1"}};
  // The order matters. A step that is refused leaves its old form, placement or capability list in
  // the state, and the step after it, which makes no write of its own, must still deal with it. A
  // host that forgot a name after a refusal would differ from the walk there.
  const Step steps[] = {
      {"a character created", Write::none, nullptr, "player-1", "character.create",
       parse(R"({"character": {"name": "ボブ", "statuses": [{"id": "hp", "name": "HP", "value": 1}]}})")},
      {"a record put in the old form", Write::heard, gm_note_on("c1"), "local-author", "handout.create", none},
      {"an access entry written alone", Write::heard,
       [](Json& s) { (*entry_for_write(s, "resource_acl", "character:c2"))["character:c2"] = parse(R"({"scope": "gm"})"); },
       "local-author", "handout.create", none},
      {"the old form met by a command refused before it runs", Write::heard, gm_note_on("c1"), "local-author",
       "handout.create", none, true},
      {"what it did not fold, by the next", Write::none, nullptr, "local-author", "handout.create", none},
      {"the old form met by a refused command", Write::heard, gm_note_on("c1"), "player-1", "handout.create", none},
      {"what it put back, by the next", Write::none, nullptr, "player-1", "character.update",
       Json{{"character_id", "c1"}, {"changes", Json{{"name", "アリス2"}}}}},
      {"a placement left on a character without an avatar, met by a command refused after the privacy upkeep",
       Write::heard, [](Json& s) { (*entry_for_write(s, "characters", "c2"))["c2"]["avatar_placement"] = nullptr; },
       "player-1", "handout.create", none},
      {"the placement it left, dropped by the next", Write::none, nullptr, "local-author", "handout.create", none},
      {"a character stowed: the placement the command left is dropped", Write::none, nullptr, "player-1",
       "character.avatar.stow", c1},
      {"a game master's list out of step and a lease it holds, met by a command refused before it is applied",
       Write::heard,
       [&](Json& s) {
         (*entry_for_write(s, "participants", gm))[gm]["capabilities"] = Json::array({"moderator", "session_editor"});
         (*entry_for_write(s, "leases", "lease.held"))["lease.held"] = held_lease("lease.held", gm);
       },
       "player-1", "handout.create", none, true},
      {"the list it left, put in step by the next, which drops the lease", Write::none, nullptr, "player-1",
       "handout.create", none},
      {"a record that is no object", Write::heard,
       [](Json& s) { (*entry_for_write(s, "participants", "participant_odd"))["participant_odd"] = 7; }, "player-1",
       "handout.create", none},
      {"a lease held under its id, written alone", Write::heard,
       [&](Json& s) {
         (*entry_for_write(s, "leases", "lease.odd"))["lease.odd"] = held_lease("lease.odd", "participant_odd");
       },
       "local-author", "handout.create", none},
      {"a status changed", Write::none, nullptr, "player-1", "character.status",
       Json{{"character_id", "c1"}, {"status_id", "hp"}, {"value", 8}}},
      {"a character duplicated", Write::none, nullptr, "player-1", "character.duplicate", c1},
      {"the map replaced whole", Write::heard,
       [&](Json& s) {
         // Announces the whole map and no single id, so the host can no longer tell which
         // characters were written and has to consider them all.
         Json& map = *member_for_replace(s, "characters");
         map["c8"] = old_form("c8");
       },
       "local-author", "handout.create", none},
      {"a write no step heard", Write::unheard,
       [&](Json& s) {
         // Plain assignments with no watch alive: neither the new character nor the access entry
         // for c1 is announced to the host.
         s["characters"]["c9"] = old_form("c9");
         s["resource_acl"]["character:c1"] = parse(R"({"scope": "gm"})");
       },
       "local-author", "handout.create", none},
      {"a character deleted", Write::none, nullptr, "player-1", "character.delete", c1},
  };
  // Numbers the operations and moves the clock, so that each operation has an id and a time of its
  // own.
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (BrowserHost* host : {&*followed, &*walked}) write_between_commands(*host, step.write, step.change);
    // Emptying the record of heard writes takes away the names, so this host's upkeeps have to
    // walk every record. It must happen before each command, since the host collects names again
    // while it runs.
    walked->character_writes = HeardWrites{};
    // Built once from the followed host and sent to both; the envelope suits the other as well,
    // because the two states were equal after the step before.
    Json operation = testing::envelope("op.upkeep." + std::to_string(++n), step.type, step.payload,
                                       followed->read_state());
    // An epoch the session does not have, so the operation is turned away before it is applied.
    if (step.stale) operation["expected_epoch"] = 999;
    const auto answer = submit_browser_host_operation(*followed, step.who, operation, t0 + n, true, followed_random);
    const auto oracle = submit_browser_host_operation(*walked, step.who, operation, t0 + n, true, walked_random);
    EXPECT_EQ(answer.has_value(), oracle.has_value());
    // Two hosts refusing alike would also agree, so this step is required to succeed; otherwise it
    // would not test the dropped placement.
    if (std::string_view(step.type) == "character.avatar.stow") {
      EXPECT_TRUE(answer.has_value());
    }
    // Compared after refusals too, since what a refused command leaves behind has to match as
    // well.
    EXPECT_EQ(dump(followed->read_state()), dump(walked->read_state()));
    if (answer.has_value()) {
      const Json& after = followed->read_state();
      // Agreement alone would not notice a mistake that both hosts share, so the rules themselves
      // are checked once a command has stood: a character without an avatar has no placement.
      for (const auto& [id, character] : after["characters"].items())
        if (string_member(character, "avatar_asset_id") == nullptr) {
          EXPECT_FALSE(character.contains("avatar_placement")) << id;
        }
      for (const auto& [id, record] : after["participants"].items()) {
        const RoleReading role = participant_role(record, true);
        if (record.is_object()) {
          // A null result means that the stored capabilities already fit the role and need no
          // rewriting. The record that is the number 7 is passed over, as it has no such list.
          EXPECT_TRUE(derive_participant_capabilities(record, role.source_editor, role.role).is_null()) << id;
        }
      }
      // The first lease must go with its holder's change of capabilities, the second because its
      // holder is no proper participant. Neither may be left after a command that stood.
      EXPECT_FALSE(after["leases"].contains("lease.held"));
      EXPECT_FALSE(after["leases"].contains("lease.odd"));
    }
    if (!step.stale && answer.has_value()) {
      // No character may still be in the old form or have an access entry of its own.
      for (const auto& [id, character] : followed->read_state()["characters"].items())
        EXPECT_FALSE(has_character_acl_entry(followed->read_state(), id, character)) << id;
    }
  }
}

// The host hands a command's placement upkeep, which ends the possessions that may no longer be
// kept, only the participants written since it last ran, while no character, no status, no
// active scene and no document was: after every command its state is the one a host whose
// upkeep walks every participant holds, and no possession it keeps is one to end. The writes
// between commands are a host step's (heard) or one no step heard, made to a member no command
// writes, and the commands are refused
// before they are applied, after their upkeeps, or stand.
TEST_F(CharacterCommandTest, AHostedCommandEndsThePossessionsTheWalkOverEveryParticipantEnds) {
  // A second player, whom no command writes, possesses c3.
  ASSERT_TRUE(join_session_participant(state, "player-2", "二人目", "pl", random).has_value());
  const std::string second = testing::participant_id_of(state, "player-2");
  // Without a scene of its own the participant is taken to be in the active scene, so a change of
  // that scene alone can end this possession.
  state["participants"][second].erase("scene_id");
  state["active_scene_id"] = "scene.hall";
  // Copies of c1 under new ids, so the three possessions differ only in owner and possessor.
  for (const char* id : {"c2", "c3"}) {
    state["characters"][id] = state["characters"]["c1"];
    state["characters"][id]["id"] = id;
  }
  state["characters"]["c3"]["owner"] = "player-2";
  for (const char* id : {"c1", "c2", "c3"}) {
    state["characters"][id]["avatar_asset_id"] = "vrm_a";
    state["characters"][id]["avatar_placement"] =
        parse(R"({"scene_id": "scene.hall", "position": [1, 0, 2], "rotation": [0, 0, 0, 1]})");
  }
  // The second player follows the active scene; the others stand in the hall.
  state["participants"][gm]["scene_id"] = "scene.hall";
  state["participants"][player]["scene_id"] = "scene.hall";
  // Three possessions that may be kept. The game master may hold c2 although player-1 owns it.
  for (const auto& [id, character] : {std::pair{player, "c1"}, std::pair{gm, "c2"}, std::pair{second, "c3"}}) {
    state["participants"][id]["connected"] = true;
    state["participants"][id]["possession"] = Json{{"character_id", character}};
  }
  auto followed = open_browser_host(state, true);
  auto walked = open_browser_host(state, true);
  ASSERT_TRUE(followed.has_value() && walked.has_value());
  support::SeededRandomSource followed_random(13);
  support::SeededRandomSource walked_random(13);
  // Announces a write to one participant and gives the record itself, unlike entry_for_write,
  // which gives the map around it.
  const auto record_of = [](Json& s, const std::string& id) -> Json& {
    return *existing_entry_for_write(s, "participants", id);
  };
  const auto away = [&](Json& s) { record_of(s, second)["connected"] = false; };
  // Reconnecting is not enough: the upkeep has cleared the possession by then, so it has to be
  // written again.
  const auto back = [&](Json& s) {
    record_of(s, second)["connected"] = true;
    record_of(s, second)["possession"] = Json{{"character_id", "c3"}};
  };
  // How the step's command should end: turned away before it is applied, refused after the upkeeps
  // have run, or accepted.
  enum class Ends { refused_first, refused_after, stands };
  struct Step {
    const char* name;
    Write write;
    std::function<void(Json&)> change;
    Ends ends = Ends::stands;
    // The game master's command.
    const char* type = "handout.create";
    Json payload = Json::object();
  };
  // Undoes the kick first, because a removed participant could not keep the possession given back
  // to it.
  const auto back_in = [&](Json& s) {
    record_of(s, second)["removed"] = false;
    back(s);
  };
  // The steps alternate between breaking the second player's possession and restoring it. After
  // each of the two refusals comes a step that does not touch the possession, so the ending left
  // undone must be made up by the next accepted command. Later steps break it through the
  // character, the active scene and the document, where the list of written participants alone is
  // not enough.
  const Step steps[] = {
      {"possessions kept", Write::none, nullptr},
      {"a possessor gone away", Write::heard, away},
      {"the possession taken again", Write::heard, back},
      {"a possessor gone away, met by a command refused before it is applied", Write::heard, away,
       Ends::refused_first},
      {"what it left, ended by the next", Write::none, nullptr},
      {"the possession taken again, once more", Write::heard, back},
      {"a possessor gone away, met by a command refused after its upkeeps", Write::heard,
       [&](Json& s) {
         away(s);
         // Sets the game master's operation count to the largest 64-bit value, so the next
         // operation cannot be counted and is refused with limit_exceeded. By then the upkeeps
         // have run, and their work has to be put back.
         object_entry_for_write(s, "participant_operation_revisions", gm) = std::numeric_limits<std::uint64_t>::max();
       },
       Ends::refused_after},
      {"what it put back, ended by the next", Write::heard,
       [&](Json& s) { erase_entry_for_write(s, "participant_operation_revisions", gm); }},
      {"the possession taken yet again", Write::heard, back},
      {"the possessed character stowed", Write::heard,
       [](Json& s) { (*existing_entry_for_write(s, "characters", "c3"))["stowed"] = true; }},
      {"put back out and taken again", Write::heard,
       [&](Json& s) {
         (*existing_entry_for_write(s, "characters", "c3")).erase("stowed");
         // The stowed character's possession was ended in the step before, so it has to be given
         // back along with the cleared mark.
         back(s);
       }},
      {"the active scene moved away from the placement", Write::heard,
       [](Json& s) { member_for_write(s, "active_scene_id") = "scene.yard"; }},
      {"the active scene back, the possession taken again", Write::heard,
       [&](Json& s) {
         member_for_write(s, "active_scene_id") = "scene.hall";
         back(s);
       }},
      {"a possessor removed by the command", Write::none, nullptr, Ends::stands, "participant.kick",
       Json{{"participant_id", second}}},
      {"back, and the possession taken again", Write::heard, back_in},
      {"a possessor gone away unheard", Write::unheard,
       [](Json& s) { s["participants"][s["participants"].begin().key()]["connected"] = false; }},
      {"the placement's scene gone from the document", Write::heard,
       [](Json& s) { (*member_for_replace(s, "document"))["scene_presets"].erase("scene.hall"); }},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (BrowserHost* host : {&*followed, &*walked}) write_between_commands(*host, step.write, step.change);
    // As in the test before, this host loses its names and so serves as the full walk.
    walked->character_writes = HeardWrites{};
    Json operation = testing::envelope("op.possession." + std::to_string(++n), step.type, step.payload,
                                       followed->read_state());
    if (step.ends == Ends::refused_first) operation["expected_epoch"] = 999;
    const auto answer = submit_browser_host_operation(*followed, "local-author", operation, t0 + n, true, followed_random);
    const auto oracle = submit_browser_host_operation(*walked, "local-author", operation, t0 + n, true, walked_random);
    // The outcome is checked on both hosts against the plan, so a step that is refused at another
    // point than intended does not pass unnoticed.
    EXPECT_EQ(answer.has_value(), step.ends == Ends::stands);
    EXPECT_EQ(oracle.has_value(), step.ends == Ends::stands);
    if (step.ends == Ends::refused_after && !answer.has_value()) {
      // Confirms that the refusal is the one caused by the full operation count and not an earlier
      // one.
      EXPECT_EQ(answer.error().code, "limit_exceeded");
    }
    EXPECT_EQ(dump(followed->read_state()), dump(walked->read_state()));
    if (answer.has_value()) {
      // Checks the rule itself and not only the agreement of the hosts: after an accepted command
      // no possession is left that should have ended.
      EXPECT_EQ(collect_possessions_to_release(followed->read_state()), std::vector<std::string>{});
    }
  }
  // The first player's and the game master's possessions stood until their scene went.
  for (const std::string& id : {player, gm})
    EXPECT_TRUE(member_or_null(followed->read_state()["participants"][id], "possession").is_null()) << id;
}

}  // namespace
}  // namespace vornakel::domain
