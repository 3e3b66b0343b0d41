/*
 * Sends voice channel commands through the game command table and checks the groups they leave in
 * the state, the channel each participant then talks in and the voice revision. A group stores its
 * member list, and a participant's channel has to agree with it; proximity is the channel of those
 * in no group. Requests go through the fixture's voice method, while changes that no request
 * makes, such as a ban, are written straight into the state before the upkeep functions or the
 * views read it.
 */
#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "domain/admission/game_command_table.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::dump;
using testing::parse;
using testing::t0;

// Adds shortcuts for voice commands to the chat fixture, whose state, participant ids and random
// source they use.
class VoiceGroupTest : public testing::ChatFixture {
 protected:
  DomainResult<Json> voice(const std::string& who, std::string_view type, const Json& payload) {
    // A copy, because the command may rewrite the sender's own record in the state while the
    // context still refers to it.
    const Json sender = record(who);
    // The outer result is dereferenced unchecked, so type has to be a command for which the table
    // returns one.
    return *run_game_command(CommandContext{state, sender, type, "op", t0, random},
                             read_admitted_command(type, payload));
  }
  std::string create(const Json& members, const char* name = "作戦会議") {
    auto result = voice(gm, "voice.channel.create", Json{{"name", name}, {"participant_ids", members}});
    // The message is streamed on failure alone, so error() is not touched for a successful result.
    // A failed create returns an empty id.
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return result ? (*result)["channel_id"].get<std::string>() : std::string();
  }
  // Meant for groups that exist: operator[] would insert a null entry for an unknown id, which is
  // why absence is tested with contains.
  const Json& group(const std::string& id) { return state["voice_channels"][id]; }
};

// Follows one player through two groups. The rule behind it is that a participant is in one group
// at a time, so joining b takes the player out of a.
TEST_F(VoiceGroupTest, CreatesMovesAndClosesGroups) {
  const std::string a = create(Json::array({player, spectator}));
  EXPECT_EQ(group(a)["owner"], gm);
  EXPECT_EQ(record(player)["voice_channel"], a);
  // Owning a group does not make its creator a member.
  EXPECT_EQ(record(gm)["voice_channel"], "proximity");

  const std::string b = create(Json::array());
  ASSERT_TRUE(voice(gm, "voice.channel.update", Json{{"channel_id", b}, {"participant_ids", {player}}}).has_value());
  EXPECT_EQ(group(a)["participant_ids"], Json::array({spectator}));
  EXPECT_EQ(group(b)["participant_ids"], Json::array({player}));
  EXPECT_EQ(record(player)["voice_channel"], b);
  // A rename keeps the stored members.
  ASSERT_TRUE(voice(gm, "voice.channel.update", Json{{"channel_id", b}, {"name", "　裏口　"}}).has_value());
  // The full-width spaces around the name are trimmed as well.
  EXPECT_EQ(group(b)["name"], "裏口");
  EXPECT_EQ(group(b)["participant_ids"], Json::array({player}));

  auto closed = voice(gm, "voice.channel.close", Json{{"channel_id", b}});
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, (Json{{"closed", true}}));
  EXPECT_FALSE(state["voice_channels"].contains(b));
  // Closing b sends the player back to proximity, not to the earlier group a.
  EXPECT_EQ(record(player)["voice_channel"], "proximity");

  // A banned member leaves every group at the next refresh.
  state["participants"][spectator]["banned"] = true;
  refresh_voice_state(state);
  // The group itself stays, even with no members left.
  EXPECT_EQ(group(a)["participant_ids"], Json::array());
}

// The channel a participant talks in as the views read it, of groups as stored (a group may still
// list someone who was removed or banned since the last refresh).
TEST_F(VoiceGroupTest, AParticipantTalksInItsGroupOnlyWhileActive) {
  EXPECT_EQ(participant_voice_channel_or_proximity(state, player), "proximity");
  const std::string a = create(Json::array({player, spectator}));
  // This id has no participant record at all, which must give proximity and not an error.
  state["voice_channels"][a]["participant_ids"].push_back("participant_gone");
  state["participants"][spectator]["removed"] = true;
  const struct {
    std::string id;
    std::string channel;
  } cases[] = {{player, a}, {spectator, "proximity"}, {gm, "proximity"}, {"participant_gone", "proximity"}};
  for (const auto& c : cases) EXPECT_EQ(participant_voice_channel_or_proximity(state, c.id), c.channel) << c.id;
  // The group still lists the player, so the record's banned mark alone decides.
  state["participants"][player]["banned"] = true;
  EXPECT_EQ(participant_voice_channel_or_proximity(state, player), "proximity");
}

// All cases run on the same state, which works because each refusal must leave it unchanged. Where
// a payload breaks several rules, the expected error shows which check comes first; a player
// closing an unknown group, for instance, hears about the missing role and not the missing group.
TEST_F(VoiceGroupTest, RefusesBadRequestsAndLeavesTheStateAsItWas) {
  const std::string a = create(Json::array({player}));
  // Control characters are looked for before trimming, since a trailing newline is refused and not
  // cut off. Spaces are trimmed, so a name made of nothing else is too short.
  const DomainError bad_name =
      domain_error("INVALID_VALUE", "通話グループ名は制御文字を含まない1〜80文字で指定してください");
  // Also the answer when a create has no participant list.
  const DomainError too_many =
      domain_error("INVALID_PARTICIPANTS", "通話グループの参加者は64人以内で指定してください");
  const DomainError unusable =
      domain_error("INVALID_PARTICIPANTS", "参加者が重複しているか通話を利用できない状態です");
  Json sixty_five = Json::array();
  // The same player 65 times breaks the duplicate rule too; the size is checked first.
  for (int i = 0; i < 65; ++i) sixty_five.push_back(player);
  std::string eighty, eighty_one;
  // The limit counts characters: 80 of these take 240 bytes in UTF-8 and still pass in the update
  // further down.
  for (int i = 0; i < 80; ++i) eighty += "あ";
  eighty_one = eighty + "あ";
  struct Case {
    const char* name;
    std::string who;
    const char* type;
    Json payload;
    DomainError error;
  };
  const std::vector<Case> cases = {
      {"player closes", player, "voice.channel.close", Json{{"channel_id", "none"}},
       domain_error("FORBIDDEN", "GM権限が必要です")},
      {"81 characters", gm, "voice.channel.create", Json{{"name", eighty_one}, {"participant_ids", Json::array()}},
       bad_name},
      {"inner tab", gm, "voice.channel.create", Json{{"name", "a\tb"}, {"participant_ids", Json::array()}}, bad_name},
      {"trailing newline", gm, "voice.channel.create", Json{{"name", "ab\n"}, {"participant_ids", Json::array()}},
       bad_name},
      {"only spaces", gm, "voice.channel.create", Json{{"name", " 　 "}, {"participant_ids", Json::array()}}, bad_name},
      {"no members", gm, "voice.channel.create", Json{{"name", "x"}}, too_many},
      {"65 members", gm, "voice.channel.create", Json{{"name", "x"}, {"participant_ids", sixty_five}}, too_many},
      {"number member", gm, "voice.channel.create", Json{{"name", "x"}, {"participant_ids", {1}}},
       domain_error("INVALID_PARTICIPANTS", "参加者IDが不正です")},
      {"repeated member", gm, "voice.channel.create", Json{{"name", "x"}, {"participant_ids", {player, player}}},
       unusable},
      {"unknown member", gm, "voice.channel.create", Json{{"name", "x"}, {"participant_ids", {"nobody"}}}, unusable},
      {"update nothing", gm, "voice.channel.update", Json{{"channel_id", a}},
       domain_error("INVALID_VALUE", "名前または参加者を指定してください")},
      {"update missing group", gm, "voice.channel.update", Json{{"channel_id", "voice_x"}, {"name", "x"}},
       domain_error("NOT_FOUND", "通話グループがありません")},
  };
  for (const Case& c : cases) {
    const std::string before = dump(state);
    auto result = voice(c.who, c.type, c.payload);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }
  EXPECT_TRUE(voice(gm, "voice.channel.update", Json{{"channel_id", a}, {"name", eighty}}).has_value());

  // With the group made at the start this gives 64, the most allowed. They all share one name, so
  // names need not be unique.
  for (int i = 1; i < 64; ++i) create(Json::array());
  ASSERT_EQ(state["voice_channels"].size(), 64u);
  // The name is a number and the members are missing, yet the limit is reported: it is checked
  // before the payload.
  auto refused = voice(gm, "voice.channel.create", Json{{"name", 1}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), domain_error("LIMIT_EXCEEDED", "通話グループ数の上限です"));
}

// The revision follows the voice layout only: members, the mode and the voice-relevant fields of
// participants, not a group's name or a participant's connection.
TEST(VoiceRevision, RisesWhenTheLayoutChanges) {
  const Json before = parse(R"({"settings":{"voice_mode":"group"},
    "voice_channels":{"g1":{"kind":"group","name":"卓","participant_ids":["p1"]}},
    "participants":{"p1":{"identity_id":"i1","role":"player","connected":true}},
    "preferences":{"i1":{"safety":{"hide_voice":false}}},"voice_revision":3})");
  struct Case {
    const char* name;
    // The JSON pointer to the value being changed; it may name something new, as in the last case,
    // where writing through it adds p2.
    const char* pointer;
    const char* value;
    std::uint64_t revision;
  };
  const Case cases[] = {
      {"group renamed", "/voice_channels/g1/name", R"("別卓")", 3},
      {"connection changed", "/participants/p1/connected", "false", 3},
      {"members changed", "/voice_channels/g1/participant_ids", "[]", 4},
      {"mode changed", "/settings/voice_mode", R"("proximity")", 4},
      {"role changed", "/participants/p1/role", R"("gm")", 4},
      {"safety changed", "/preferences/i1/safety/hide_voice", "true", 4},
      {"participant joined", "/participants/p2", R"({"role":"player"})", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json after = before;
    after[Json::json_pointer(c.pointer)] = parse(c.value);
    bump_voice_revision_on_change(before, after);
    EXPECT_EQ(dump(after["voice_revision"]), std::to_string(c.revision));
    // The same through a work on the state itself, which leaves every member here in place: the
    // writer names the entry it writes, and the groups are written whole.
    Json state = before;
    // Has to begin before the change, as this form gets no earlier copy of the state: the rollback
    // is its source for what was there.
    StateRollback work(state, true, true);
    const std::string pointer = c.pointer;
    // Splits the pointer into member and entry: /participants/p1/role gives participants and p1.
    // For /participants/p2 no further slash is found, and the oversized length makes substr take
    // the rest.
    const std::size_t key_end = pointer.find('/', 1);
    const std::string key = pointer.substr(1, key_end - 1);
    if (key == "voice_channels")
      member_for_replace(state, key);
    else
      entry_for_write(state, key, pointer.substr(key_end + 1, pointer.find('/', key_end + 1) - key_end - 1));
    // Comes after the entry has been named, otherwise the rollback would have nothing to compare
    // this value with.
    state[Json::json_pointer(c.pointer)] = parse(c.value);
    bump_voice_revision_on_change(work, state);
    EXPECT_EQ(dump(state["voice_revision"]), std::to_string(c.revision));
  }
}

}  // namespace
}  // namespace vornakel::domain
