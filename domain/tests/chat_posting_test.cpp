/*
 * Runs chat, dice and channel commands as a player, a GM or a spectator and compares the reply,
 * the stored message and the session state with exact values. Most tests go through the fixture's
 * run; a few call the expression, audience and router functions directly. They share the fixture's
 * state, which a test may edit to set up a case, and hooked, which collects the steps that posting
 * hands to the automation hook. Steps inside one test build on each other, so last_message,
 * revision counts and portraits depend on the order of the calls. JSON is mostly compared as
 * compact text, so key order matters in the expected strings.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/chat_expressions.hpp"
#include "domain/admission/operation_application.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::route_command;
using testing::t0;

// Gives these tests their own suite name. GoogleTest builds a new fixture object for each TEST_F,
// so edits to members such as state and hook do not carry over to the next test.
class ChatPostingTest : public testing::ChatFixture {};

TEST_F(ChatPostingTest, PlainPostRecordsTheMessage) {
  auto posted = run(player, "chat.send", Json{{"text", "こんにちは"}});
  ASSERT_TRUE(posted.has_value()) << posted.error().message;
  const Json& message = last_message();
  EXPECT_EQ(compact(*posted), R"({"message_id":")" + message["id"].get<std::string>() + "\"}");
  EXPECT_TRUE(message["id"].get<std::string>().starts_with("message_"));
  // 8 is the length of "message_"; the generated part after it must be 32 characters long.
  EXPECT_EQ(message["id"].get<std::string>().size(), 8u + 32u);
  EXPECT_EQ(compact(message["audience"]), R"({"include_gm":false,"scope":"all"})");
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Json>>{
           {"kind", "text"}, {"text", "こんにちは"}, {"channel_id", "main"}, {"owner", "player-1"},
           {"participant_id", player}, {"speaker_name", "プレイヤー"}, {"audience_policy", "channel"},
           {"created_at", t0}, {"character_id", nullptr}, {"expression_id", nullptr},
           {"used_values", Json::object()}, {"portrait_asset_id", nullptr}})
    EXPECT_TRUE(support::json_equal(message[key], value)) << key << " " << compact(message[key]);
  // A post with neither a label nor a scene command gives the automation hook nothing to do.
  EXPECT_TRUE(hooked.empty());
}

TEST_F(ChatPostingTest, RefusalsComeInCheckOrderAndChangeNothing) {
  // Open to everyone, so only the archived flag can cause the refusal below. The next channel is
  // the reverse: not archived, but with an audience that leaves the player out.
  state["channels"]["closed"] = parse(R"({"id":"closed","name":"c","audience":{"scope":"all"},"archived":true})");
  state["channels"]["gm_only"] = parse(R"({"id":"gm_only","name":"g","audience":{"scope":"gm"},"archived":false})");
  // The player can post here but no GM can read it, which is what the secret roll cases need.
  state["channels"]["players"] = Json{{"id", "players"}, {"name", "p"}, {"archived", false},
                                      {"audience", Json{{"scope", "participants"}, {"participant_ids", {player}}}}};
  // One byte over the limit of 8192. The string after it reaches the same size with 2731
  // characters of three bytes (2731 * 3 = 8193), so a limit that counted characters would wrongly
  // let it pass.
  const std::string over(8193, 'a');
  std::string wide;
  for (int i = 0; i < 2731; ++i) wide += "あ";  // 8193 bytes
  const DomainError spectating{"not_authorized", "観戦者は状態変更できません"};
  // Unknown, archived and hidden channels all give this same error, so the reply does not tell a
  // player that a hidden channel exists.
  const DomainError no_channel{"not_found", "送信先チャンネルがありません"};
  // Several cases break more than one rule, and the expected error shows which check runs first. A
  // spectator naming an unknown channel gets not_found, so the channel is looked up before the
  // spectator's rights are judged. Secrecy is found behind a wide space, inside a repeat such as
  // "x2 S2d6", and from either the "s:" prefix or the secret flag. "s::HP+1" is the prefix "s:"
  // followed by the status line ":HP+1", hence secret_command. "/scenes x" and a bare "/scene" are
  // both unknown, because the command needs the space right after "/scene".
  expect_refusals({
      {"spectator roll", spectator, "dice.request", Json{{"text", "2d6"}}, spectating},
      {"spectator dice kind", spectator, "chat.send", Json{{"text", "2d6"}, {"kind", "dice"}}, spectating},
      {"spectator label", spectator, "chat.send", Json{{"text", "x"}, {"label", "l"}}, spectating},
      {"spectator in another channel first", spectator, "chat.send", Json{{"text", "x"}, {"channel_id", "nowhere"}},
       no_channel},
      {"spectator as a character", spectator, "chat.send", Json{{"text", "x"}, {"character_id", "c1"}}, spectating},
      {"archived channel", player, "chat.send", Json{{"text", "x"}, {"channel_id", "closed"}}, no_channel},
      {"channel hidden by its audience", player, "chat.send", Json{{"text", "x"}, {"channel_id", "gm_only"}},
       no_channel},
      {"another's character", player, "chat.send", Json{{"text", "x"}, {"character_id", "c2"}},
       {"not_authorized", "この名義で発言できません"}},
      {"no body", player, "chat.send", Json{{"kind", "text"}}, {"invalid_command", "本文が必要です"}},
      {"8193 bytes", player, "chat.send", Json{{"text", over}}, {"limit_exceeded", "本文は8KiBまでです"}},
      {"2731 three-byte characters", player, "chat.send", Json{{"text", wide}}, {"limit_exceeded", "本文は8KiBまでです"}},
      {"secret roll with no GM in the tab", player, "dice.request", Json{{"text", "S2d6"}, {"channel_id", "players"}},
       {"no_secret_recipient", "このタブを閲覧できるGMがいないため、秘密判定を実行できません"}},
      {"secret roll after white space, no GM", player, "dice.request", Json{{"text", "\u3000S2d6"}, {"channel_id", "players"}},
       {"no_secret_recipient", "このタブを閲覧できるGMがいないため、秘密判定を実行できません"}},
      {"secret roll in a repeat, no GM", player, "chat.send", Json{{"text", "x2 S2d6"}, {"kind", "dice"}, {"channel_id", "players"}},
       {"no_secret_recipient", "このタブを閲覧できるGMがいないため、秘密判定を実行できません"}},
      {"secret roll of a slash command", player, "dice.request", Json{{"text", "s: /scene x"}},
       {"secret_command", "操作コマンドは秘密投稿にできません"}},
      {"sealed status line", player, "chat.send", Json{{"text", "s::HP+1"}},
       {"secret_command", "操作コマンドは秘密投稿にできません"}},
      {"sealed spaces then colon", player, "chat.send", Json{{"text", "   :x"}, {"secret", true}},
       {"secret_command", "操作コマンドは秘密投稿にできません"}},
      {"sealed empty body", player, "chat.send", Json{{"text", "s:"}},
       {"invalid_command", "本文は1文字以上・8KiBまでです"}},
      {"unknown expression", player, "chat.send", Json{{"text", "x"}, {"character_id", "c1"}, {"expression_id", "e_x"}},
       {"not_found", "表情がありません"}},
      {"expression without a character", gm, "chat.send", Json{{"text", "x"}, {"expression_id", "e_smile"}},
       {"not_found", "表情がありません"}},
      {"reference without a character", player, "chat.send", Json{{"text", "HP {HP}"}},
       {"undefined_variable", "参照できる変数がありません"}},
      {"slash command", player, "chat.send", Json{{"text", "/scenes x"}},
       {"unknown_command", "未対応のチャットコマンドです"}},
      {"slash without space", player, "chat.send", Json{{"text", "/scene"}},
       {"unknown_command", "未対応のチャットコマンドです"}},
      {"bad status line", player, "chat.send", Json{{"text", ":HP+"}},
       {"invalid_command", "ステータス操作の書式が不正です"}},
      {"status line reaches the status change", spectator, "chat.send", Json{{"text", ":HP+1"}}, spectating},
  });
  // No refused command may have reached the hook, not even those that look like scene commands or
  // carry a label.
  EXPECT_TRUE(hooked.empty());
}

TEST_F(ChatPostingTest, BodyLimitsCountBytes) {
  // Exactly 8192 bytes is still accepted; the refusal test covers 8193.
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", std::string(8192, 'a')}}).has_value());
  EXPECT_EQ(last_message()["text"].get<std::string>().size(), 8192u);
  // When both fields are present, command supplies the body and text is ignored.
  ASSERT_TRUE(run(player, "chat.send", Json{{"command", "コマンド"}, {"text", "テキスト"}}).has_value());
  EXPECT_EQ(last_message()["text"], "コマンド");
  // A first character that is a space makes neither a status line nor a slash command.
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", " :HP+1"}}).has_value());
  EXPECT_EQ(last_message()["text"], " :HP+1");
}

TEST_F(ChatPostingTest, SlashSceneAndLabelsGoThroughTheHook) {
  // With the space present the command is recognised even though no id follows, and the empty id
  // is passed to the hook as it is.
  ASSERT_TRUE(run(gm, "chat.send", Json{{"text", "/scene "}}).has_value());
  ASSERT_TRUE(run(gm, "chat.send", Json{{"text", "/scene scene_b"}}).has_value());
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", "扉を開ける"}, {"label", "door"}}).has_value());
  // A label of 129 characters does not make the post fail; the message is stored but no label
  // event is raised.
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", "長いラベル"}, {"label", std::string(129, 'l')}}).has_value());
  // Four commands ran but only three steps arrive: two scene activations and the event for "door".
  ASSERT_EQ(hooked.size(), 3u);
  EXPECT_EQ(std::get<SceneActivationStep>(hooked[0]).scene_id, "");
  EXPECT_EQ(std::get<SceneActivationStep>(hooked[1]).scene_id, "scene_b");
  const Json& event = std::get<Json>(hooked[2]);
  // The last message is the one with the overlong label, so the "door" message is second from the
  // end.
  const Json& labelled = state["messages"][state["messages"].size() - 2];
  EXPECT_EQ(compact(event), R"({"audience":{"include_gm":false,"scope":"all"},"owner":"player-1","payload":)"
                            R"({"character_id":null,"label":"door","message_id":")" +
                                labelled["id"].get<std::string>() + R"(","participant_id":")" + player +
                                R"("},"type":"chat.label_matched"})");

  const DomainError failure{"automation_failed", "仕掛けが失敗しました"};
  // An error from the hook becomes the error of the whole command, unchanged. The lambda holds
  // failure by reference, so it may only be called while this test body runs.
  hook = [&](Json&, const ChatAutomationStep&) -> DomainResult<Json> { return std::unexpected(failure); };
  EXPECT_EQ(run(player, "chat.send", Json{{"text", "x"}, {"label", "door"}}).error(), failure);
}

TEST_F(ChatPostingTest, PausedSessionsRefuseGameCommandsOnly) {
  state["status"] = "paused";
  const DomainError paused{"session_paused", "入室準備が完了するとゲームコマンドを実行できます"};
  // A dice.request is refused for its type, so a leading space makes no difference. For chat.send
  // the first character decides: "/scene s" is a game command, while " /scene s" below is ordinary
  // text and is posted during the pause.
  for (const auto& [type, text] : std::initializer_list<std::pair<const char*, const char*>>{
           {"chat.send", ":HP+1"}, {"chat.send", "/scene s"}, {"dice.request", "2d6"}, {"dice.request", " 2d6"}})
    EXPECT_EQ(run(player, type, Json{{"text", text}}).error(), paused) << type << " " << text;
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", "休憩中"}}).has_value());
  ASSERT_TRUE(run(player, "chat.send", Json{{"text", " /scene s"}}).has_value());
}

TEST_F(ChatPostingTest, SpeakingAsACharacterUsesItsExpressions) {
  const Json as_alice{{"character_id", "c1"}};
  const auto say = [&](const char* text) {
    // Copies the base payload on each call, so one text does not leak into the next.
    Json payload = as_alice;
    payload["text"] = text;
    return run(player, "chat.send", payload);
  };
  // No expression_id is sent; the end of the text picks the expression. The choice is written both
  // to the message and to the character's own portrait, and the portrait change raises the
  // character's revision.
  ASSERT_TRUE(say("やった満面の笑顔").has_value());
  EXPECT_EQ(last_message()["expression_id"], "e_big");
  EXPECT_EQ(last_message()["portrait_asset_id"], "asset_big");
  EXPECT_EQ(last_message()["speaker_name"], "アリス");
  EXPECT_EQ(compact(last_message()["character_privacy"]), R"({"owner":"player-1","private_fields":[]})");
  EXPECT_EQ(state["characters"]["c1"]["portrait_asset_id"], "asset_big");
  EXPECT_EQ(compact(state["entity_revisions"]["character:c1"]), "1");

  // The marker and what follows it are cut from the stored text, and the trailing wide space does
  // not stop the name from matching.
  ASSERT_TRUE(say("こんにちは@笑顔　").has_value());
  EXPECT_EQ(last_message()["text"], "こんにちは");
  EXPECT_EQ(last_message()["expression_id"], "e_smile");
  EXPECT_EQ(state["characters"]["c1"]["portrait_asset_id"], "asset_smile");
  // The text after "@" is dropped even when no expression is named there.
  ASSERT_TRUE(say("連絡先 a@b.com").has_value());
  EXPECT_EQ(last_message()["text"], "連絡先 a");
  EXPECT_TRUE(last_message()["expression_id"].is_null());
  // Without a matching expression the message takes the portrait the character already has, here
  // the one set by the previous post.
  EXPECT_EQ(last_message()["portrait_asset_id"], "asset_smile");

  // An expression alone changes the portrait and posts nothing; the same portrait raises nothing.
  const std::size_t count = state["messages"].size();
  auto only = say("@満面の笑顔");
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(compact(*only), R"({"expression_only":true})");
  EXPECT_EQ(state["messages"].size(), count);
  // The first post set asset_big (1), "@笑顔" set asset_smile (2), the address-like text changed
  // nothing, and this call goes back to asset_big (3). Repeating it leaves the count at 3.
  EXPECT_EQ(compact(state["entity_revisions"]["character:c1"]), "3");
  ASSERT_TRUE(say("@満面の笑顔").has_value());
  EXPECT_EQ(compact(state["entity_revisions"]["character:c1"]), "3");
  // A body of nothing but spaces gets the same reply, even with no character or expression
  // involved.
  EXPECT_EQ(compact(*run(player, "chat.send", Json{{"text", "  "}})), R"({"expression_only":true})");

  // A secret roll keeps the portrait as it is and records the expression in its job.
  auto rolled = run(player, "dice.request", Json{{"text", "S2d6 笑顔"}, {"character_id", "c1"}});
  ASSERT_TRUE(rolled.has_value()) << rolled.error().message;
  EXPECT_EQ((*rolled)["dice_job"]["expression_id"], "e_smile");
  EXPECT_EQ(state["characters"]["c1"]["portrait_asset_id"], "asset_big");
}

TEST_F(ChatPostingTest, ExpressionChoice) {
  // The list holds the awkward entries on purpose: a number instead of an object, two entries with
  // the same name, and an empty name, which would match the end of any text if it were not
  // skipped.
  const Json character = parse(R"({"expressions": [3, {"id": "a", "name": "笑顔"}, {"id": "b", "name": "満面の笑顔"},
                                   {"id": "c", "name": "笑顔"}, {"id": "d", "name": ""}]})");
  const auto chosen = [&](std::string_view text) {
    std::optional<Json> found = match_expression_suffix(character, text);
    return found ? (*found)["id"].get<std::string>() : std::string("none");
  };
  // The text ends with the names of a, b and c alike; the longest name wins, so the result is b.
  EXPECT_EQ(chosen("満面の笑顔"), "b");
  // Trailing ASCII and wide spaces are ignored, and of the two entries with an equal name the
  // later one, c, is taken over a.
  EXPECT_EQ(chosen("ただの笑顔 \u3000"), "c");
  EXPECT_EQ(chosen("笑顔です"), "none");
  // An expression found at the end of the text beats the id that was passed in. The id counts only
  // when the text matches nothing, and with neither the result is a JSON null, not an error.
  EXPECT_EQ(resolve_chat_expression(character, "満面の笑顔", std::string("a"))->at("id"), "b");
  EXPECT_EQ(resolve_chat_expression(character, "x", std::string("a"))->at("id"), "a");
  EXPECT_TRUE(resolve_chat_expression(character, "x", std::nullopt)->is_null());
  // The cut is made at the first "@", not the last.
  EXPECT_EQ(strip_expression_marker("a@b@c"), "a");
}

TEST_F(ChatPostingTest, RestrictedChannelsGiveParticipantLists) {
  auto created = run(gm, "channel.create", Json{{"name", "GM卓"}, {"audience", Json{{"scope", "gm"}}}});
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const std::string id = (*created)["channel_id"].get<std::string>();
  EXPECT_TRUE(id.starts_with("channel_"));
  EXPECT_EQ(compact(state["channels"][id]), R"({"archived":false,"audience":{"scope":"gm"},"id":")" + id +
                                                R"(","name":"GM卓","owner":"local-author"})");
  ASSERT_TRUE(run(gm, "chat.send", Json{{"text", "秘密の相談"}, {"channel_id", id}}).has_value());
  // The channel stores the scope "gm", but the message stores the ids it resolves to, here the one
  // GM.
  EXPECT_EQ(compact(last_message()["audience"]), R"({"participant_ids":[")" + gm + R"("],"scope":"participants"})");
  EXPECT_EQ(compact(channel_message_audience(state, "main")), R"({"include_gm":false,"scope":"all"})");

  // An open channel narrowed by its access entry is restricted too.
  state["resource_acl"]["channel:main"] = Json{{"scope", "participants"}, {"participant_ids", {player}}};
  EXPECT_EQ(compact(channel_message_audience(state, "main")),
            R"({"participant_ids":[")" + player + R"("],"scope":"participants"})");
  // The channel's own audience is still open; the access entry alone leaves no GM able to read it,
  // so a secret roll has no recipient.
  EXPECT_EQ(require_secret_recipient(state, state["channels"]["main"]).error().code, "no_secret_recipient");
  // Removed so that the ban set next is the only possible reason for the second refusal: a banned
  // GM does not count as a recipient.
  state["resource_acl"].erase("channel:main");
  state["participants"][gm]["banned"] = true;
  EXPECT_EQ(require_secret_recipient(state, state["channels"]["main"]).error().code, "no_secret_recipient");
}

TEST_F(ChatPostingTest, ChannelCommands) {
  // The first case breaks two rules, role and empty name, and must report the role, so rights are
  // checked before the payload.
  expect_refusals({
      {"player creates", player, "channel.create", Json{{"name", ""}},
       {"not_authorized", "GM権限が必要です"}},
      {"empty name", gm, "channel.create", Json{{"name", ""}}, {"invalid_command", "nameが必要です"}},
      {"main archived", gm, "channel.update", Json{{"channel_id", "main"}, {"archived", true}},
       {"main_channel", "メインチャンネルは閉じられません"}},
      {"unknown channel", gm, "channel.update", Json{{"channel_id", "channel_x"}},
       {"not_found", "チャンネルがありません"}},
      {"empty id", gm, "channel.update", Json{{"channel_id", ""}}, {"invalid_command", "channel_idが必要です"}},
  });
  // Only archiving the main channel is refused. Sending archived as false is accepted, and the
  // rename in the same command takes effect.
  ASSERT_TRUE(run(gm, "channel.update", Json{{"channel_id", "main"}, {"archived", false}, {"name", "全体"}}));
  EXPECT_EQ(state["channels"]["main"]["name"], "全体");
  const std::string id = (*run(gm, "channel.create", Json{{"name", "雑談"}}))["channel_id"].get<std::string>();
  ASSERT_TRUE(run(gm, "channel.update", Json{{"channel_id", id}, {"archived", true}}));
  EXPECT_EQ(run(player, "chat.send", Json{{"text", "x"}, {"channel_id", id}}).error().message, "送信先チャンネルがありません");
  // Archiving can be undone: the same player and channel that were just refused work again after
  // this.
  ASSERT_TRUE(run(gm, "channel.update", Json{{"channel_id", id}, {"archived", false}}));
  EXPECT_TRUE(run(player, "chat.send", Json{{"text", "x"}, {"channel_id", id}}).has_value());
}

TEST_F(ChatPostingTest, UnknownChatTypesThroughTheRouter) {
  const Json participant = record(spectator);
  // Each type begins with a chat, dice or channel prefix but names no known operation; "dice." is
  // the bare prefix with nothing after it.
  for (const char* type : {"chat.pin", "dice.", "channel.remove"}) {
    auto result = route_command(state, participant, type, Json::object(), "op", t0);
    ASSERT_FALSE(result.has_value()) << type;
    EXPECT_EQ(result.error(), (DomainError{"unknown_command", "未対応チャット操作です"})) << type;
  }
  // A value of the wrong JSON type comes back as an ordinary error result. The call below differs
  // only in giving a string name and succeeds, so the number is what was refused.
  auto malformed = route_command(state, record(gm), "channel.create", Json{{"name", 5}}, "op", t0);
  EXPECT_EQ(malformed.error(), (DomainError{"invalid_command", "チャット操作の形式が不正です。"}));
  auto created = route_command(state, record(gm), "channel.create", Json{{"name", "卓"}}, "op", t0);
  ASSERT_TRUE(created.has_value()) << created.error().message;
}

}  // namespace
}  // namespace vornakel::domain
