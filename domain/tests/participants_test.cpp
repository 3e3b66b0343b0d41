/*
 * Checks how a session held as one JSON state treats its participants: joining, updating, kicking,
 * blocking, dropping personal data, and telling who or what is present in a scene. Tests that need
 * a whole session start from a fixture that builds a preview state and joins identities into it,
 * and later steps often act on what earlier ones left in that state. The others parse small
 * literal records and call the domain functions directly. Commands report refusals as error
 * values, so tests compare codes and, in places, the state left behind. Where an index or a
 * remembering object answers the same question as a plain walk of the state, both are asked and
 * must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "domain/objects/object_layers.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/participant_ids_by_identity.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/admission/admission.hpp"
#include "session_fixture.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::domain {
namespace {

// Reading the payload does not throw on a key that may not be sent: the table below expects
// "invalid_command" for "capabilities" as an ordinary error result of this call. The state is
// changed in place.
DomainResult<Json> update(Json& state, const Json& actor, const Json& payload) {
  return update_participant(state, actor, read_payload<protocol::ParticipantUpdate>(payload));
}

// As with update, a wrongly typed value comes back as a result: "blocked": "yes" is answered with
// "invalid_value".
DomainResult<Json> block(Json& state, const Json& actor, const Json& payload) {
  return block_participant(state, actor, read_payload<protocol::Block>(payload));
}

using testing::compact;
using testing::parse;

class ParticipantsTest : public ::testing::Test {
 protected:
  // JoinRefusals also calls this by hand to start each case afresh. Only the state is replaced
  // then; the random source is not seeded again.
  void SetUp() override { state = testing::preview_state(random); }

  // Role comes before name here, the reverse of the order join_session_participant takes them in,
  // because tests vary the role more freely than the name. An identity joined twice goes through
  // the same call, so this serves for rejoining too.
  DomainResult<Json> join(std::string_view identity, std::string_view role = "pl",
                          std::string_view name = "名前") {
    return join_session_participant(state, identity, name, role, random);
  }
  // Gives a reference into the live state, not a snapshot. Tests that go on changing the state
  // copy the record into their own Json first.
  const Json& record_of(std::string_view identity) {
    return state["participants"][testing::participant_id_of(state, identity)];
  }

  // A kick as the game commands run it: the payload read once, the command in its context.
  DomainResult<Json> kick(Json& work, const Json& actor, const Json& payload, bool ban) {
    // The type and the ban flag must tell the same story: the type decides how the payload is
    // read, the flag is what kick_participant receives. Both types yield a ParticipantRef. The
    // work state is a parameter, so a case can run on a copy instead of the fixture's own state.
    const std::string_view type = ban ? "participant.ban" : "participant.kick";
    const AdmittedCommand command = read_admitted_command(type, payload);
    return kick_participant(CommandContext{work, actor, type, "op", 0, random},
                            payload_record<protocol::ParticipantRef>(command), ban);
  }

  // A fixed seed lets a failing run be repeated with the same generated values.
  support::SeededRandomSource random{3};
  Json state;
};

TEST_F(ParticipantsTest, NinthIdentityIsRefused) {
  for (int i = 1; i < 8; ++i) ASSERT_TRUE(join("player-" + std::to_string(i))) << i;  // with the owner: 8
  // The whole state is dumped, so the comparison after the refusal would also catch a half-made
  // record or a changed counter, not just an added participant.
  const std::string before = testing::dump(state);
  auto ninth = join("player-8");
  ASSERT_FALSE(ninth.has_value());
  EXPECT_EQ(ninth.error(), (DomainError{"quota_exceeded", "セッションの参加枠が満員です"}));
  EXPECT_EQ(testing::dump(state), before);
  EXPECT_TRUE(join("player-3")) << "an active participant may always rejoin";

  state["max_participants"] = 8.0;  // not an integer: the default limit stands
  EXPECT_FALSE(join("player-8"));
  // Eight are active at this point, so an integer limit of 9 leaves exactly one place and the
  // identity refused twice above now gets in.
  state["max_participants"] = 9;
  EXPECT_TRUE(join("player-8"));
}

// A known identity gets its old record back. The role asked for counts only at the first join:
// "gm" is requested the second time, yet "spectator" stays, so nobody gains rights by leaving and
// coming back.
TEST_F(ParticipantsTest, ReturningParticipantKeepsIdAndRole) {
  auto first = join("player-1", "spectator");
  ASSERT_TRUE(first.has_value());
  const std::string id = (*first)["id"].get<std::string>();
  // This is a reference into the state, so the edits below shape the stored record: someone
  // removed but not banned, offline, with an email and an extra avatar key that must not reach the
  // answer.
  Json& record = state["participants"][id];
  record["removed"] = true;
  record["connected"] = false;
  record["email"] = "p@example.com";
  record["avatar"] = Json{{"asset_id", "asset_1"}, {"secret", 1}};
  // Unlike the role, the name is taken from the new request. U+3000 is the ideographic space,
  // three bytes in UTF-8, and is trimmed from both ends.
  auto again = join("player-1", "gm", "\u3000戻り人\u3000");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)["id"], id);
  EXPECT_EQ((*again)["role"], "spectator");
  EXPECT_EQ((*again)["removed"], false);
  EXPECT_EQ((*again)["connected"], true);
  EXPECT_EQ((*again)["display_name"], "戻り人");
  // The stored record was given an email above, so its absence here shows that a join answers with
  // a projection of the record. The nested avatar is cut down in the same way.
  EXPECT_FALSE(again->contains("email"));
  EXPECT_EQ(compact((*again)["avatar"]), R"({"asset_id":"asset_1"})");
}

// A refusal is not always free of side effects. The role is checked before the checkpoints are
// dropped, while a closed session and a ban are found only afterwards, so those two refusals still
// lose the "checkpoints" key. Moving the checks around would change the last column.
TEST_F(ParticipantsTest, JoinRefusals) {
  struct Case {
    const char* role;
    const char* status;
    bool preview_only;
    bool banned;
    DomainError error;
    bool checkpoints_kept;
  };
  const Case cases[] = {
      {"GM", "open", false, false, {"invalid_role", "不正な参加役割です"}, true},
      {"pl", "archived", true, false, {"session_closed", "セッションは閉鎖されています"}, false},
      {"pl", "open", false, true, {"banned", "このセッションには参加できません"}, false},
  };
  for (const Case& c : cases) {
    // The ban, the archived status and preview_only would otherwise carry over into the next case.
    SetUp();
    // The identity joins once beforehand, so there is a record to ban and the join under test is a
    // return. The first case thus shows that "GM" is refused even for someone whose stored role
    // would be kept anyway.
    ASSERT_TRUE(join("player-1"));
    if (c.banned) state["participants"][testing::participant_id_of(state, "player-1")]["banned"] = true;
    state["status"] = c.status;
    if (c.preview_only) state["preview_only"] = true;
    // An empty object is enough, since only the presence of the key is checked after the refusal.
    state["checkpoints"] = Json::object();
    auto result = join("player-1", c.role);
    ASSERT_FALSE(result.has_value()) << c.role;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(state.contains("checkpoints"), c.checkpoints_kept) << c.role;
  }
}

TEST_F(ParticipantsTest, NewcomerRecord) {
  auto joined = join("player-1", "gm", "ゲスト");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(compact((*joined)["capabilities"]), R"(["session_editor","moderator"])");
  EXPECT_EQ((*joined)["scene_id"], "scene.hall");
  EXPECT_EQ((*joined)["ready"], false);
  // Compared as text, so that an integer 0 is required; a floating 0.0 would print differently
  // although the two numbers are equal.
  EXPECT_EQ(compact((*joined)["motion_intent_seq"]), "0");
  const std::string generation = (*joined)["motion_target_generation"].get<std::string>();
  EXPECT_TRUE(generation.starts_with("motion_target_"));
  // The prefix has 14 characters, so the whole value is 46 long.
  EXPECT_EQ(generation.size(), std::string("motion_target_").size() + 32);
}

// Joins whole pieces, so the count is in characters when the piece is one. "旅" takes three bytes
// in UTF-8: 100 copies make 300 bytes, which a limit counted in bytes would cut short.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DisplayNameTest, SanitizedNames) {
  // The input is Json and not a string because a name may arrive as any JSON value; null and 12
  // both end as the placeholder "参加者".
  struct Case {
    Json input;
    std::string stored;
  };
  const std::string long_name(150, 'a');
  // An at sign anywhere, also the full-width U+FF20, replaces the whole name instead of being cut
  // out. The bytes E3 80 are the first two of U+3000 (E3 80 80), so a trim working on single bytes
  // would wrongly eat them, and would also damage the last character whose final byte is 80. In
  // the last case 99 letters and two characters make 101, so one character goes: 102 bytes remain,
  // still ending on a whole character.
  const Case cases[] = {
      {"  太郎  ", "太郎"},
      {"\u3000花子\u3000", "花子"},
      {"mail@example.com", "参加者"},
      {"全角\uFF20記号", "参加者"},
      {"   ", "参加者"},
      {nullptr, "参加者"},
      {12, "参加者"},
      {long_name, std::string(100, 'a')},
      {std::string(101, 'a') + "  ", std::string(100, 'a')},
      {"名前 ", "名前"},
      // White space (one byte or more) at either end only, the name's own characters kept whole.
      {"\u00A0名前", "名前"},
      {"名前\u2003", "名前"},
      {"名 前", "名 前"},
      {"\t名前\n", "名前"},
      {"\u3000", "参加者"},
      // Invalid bytes are no white space, at the end or not: a cut sequence, a stray continuation.
      {"名前\xE3\x80", "名前\xE3\x80"},
      {"\x80名前\x80", "\x80名前\x80"},
      {"名前\xE3\x80 ", "名前\xE3\x80"},
      {"\xBF\xBF\xBF\xBF ", "\xBF\xBF\xBF\xBF"},
      {"名前\xF0\x9F\x98\x80", "名前\xF0\x9F\x98\x80"},
      // The limit counts characters, not bytes.
      {std::string(100, 'a'), std::string(100, 'a')},
      {repeated("旅", 100) + "\u3000", repeated("旅", 100)},
      {repeated("旅", 101), repeated("旅", 100)},
      {std::string(99, 'a') + "旅人", std::string(99, 'a') + "旅"},
  };
  // The index is printed because many of these names differ only in invisible or invalid bytes.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sanitize_display_name(cases[i].input), cases[i].stored) << "case " << i;
}

// Three separate questions are asked of one record, and none stands in for another. A removed or
// banned "pl" still counts as able to act, since that answer follows the role alone, so a caller
// who cares about exclusion has to ask for it as well.
TEST(ParticipantRecordTest, RolesCapabilitiesAndExclusion) {
  struct Case {
    const char* record;
    bool can_act;
    bool export_capability;
    bool source_editor;
    ParticipantExclusion exclusion;
  };
  // Roles match by exact case: "GM" gives nothing. "export" comes with a known role, even when the
  // record lists no capabilities, whereas a listed "source_editor" counts for a gm but not for a
  // pl. When both flags are set, banned wins over removed. The text "true" is not the boolean and
  // excludes nobody, and a record that is no object has no rights and no exclusion.
  const Case cases[] = {
      {R"({"role":"GM"})", false, false, false, ParticipantExclusion::active},
      {R"({"role":"gm","capabilities":["source_editor"]})", true, true, true, ParticipantExclusion::active},
      {R"({"role":"pl","capabilities":["source_editor"]})", true, true, false, ParticipantExclusion::active},
      {R"({"role":"spectator","removed":"true"})", false, true, false, ParticipantExclusion::active},
      {R"({"role":"pl","removed":true,"banned":true})", true, true, false, ParticipantExclusion::banned},
      {R"({"role":"pl","removed":true})", true, true, false, ParticipantExclusion::removed},
      {R"([])", false, false, false, ParticipantExclusion::active},
  };
  for (const Case& c : cases) {
    const Json record = parse(c.record);
    EXPECT_EQ(participant_can_act(record), c.can_act) << c.record;
    EXPECT_EQ(participant_has_capability(record, "export"), c.export_capability) << c.record;
    EXPECT_EQ(participant_has_capability(record, "source_editor"), c.source_editor) << c.record;
    EXPECT_EQ(participant_exclusion(record), c.exclusion) << c.record;
  }
}

TEST(ParticipantRecordTest, MembershipAndCapabilitySync) {
  Json state = parse(R"({
    "participants": {
      "participant_b": {"id": "participant_b", "identity_id": "i", "role": "gm",
                        "capabilities": ["moderator", "session_editor"]},
      "participant_a": {"id": "participant_a", "identity_id": "i", "role": "pl", "removed": "true",
                        "capabilities": []},
      "participant_c": {"id": "participant_c", "identity_id": "gone", "role": "pl", "removed": true}
    },
    "leases": {"l1": {"holder": "participant_b"}, "l2": {"holder": "participant_a"}}
  })");
  // Two records share the identity "i". The one under participant_a is found although it is
  // written second, because the records are walked in key order.
  auto member = find_member_participant(state, "i");
  ASSERT_TRUE(member.has_value());
  EXPECT_EQ((**member)["id"], "participant_a");  // "removed" as text does not exclude
  EXPECT_EQ(find_member_participant(state, "gone").error(),
            (DomainError{"not_member", "このセッションへの参加が必要です"}));
  // The result tells whether anything changed. participant_b already holds the right two
  // capabilities but in another order; that counts as a difference, so the list is rewritten and
  // its lease l1 is dropped with it. The lease of participant_a stays.
  EXPECT_TRUE(sync_participant_capabilities(state));
  EXPECT_EQ(compact(state["participants"]["participant_b"]["capabilities"]), R"(["session_editor","moderator"])");
  EXPECT_EQ(compact(state["leases"]), R"({"l2":{"holder":"participant_a"}})");
  // A second run finds nothing left to do, so the sync can be repeated without dropping leases
  // again.
  EXPECT_FALSE(sync_participant_capabilities(state));
}

TEST_F(ParticipantsTest, UpdatesKicksAndBans) {
  ASSERT_TRUE(join("player-1"));
  ASSERT_TRUE(join("player-2", "gm"));
  // Copies, because the state is changed further down while these records keep serving as the
  // acting participant.
  const Json owner = record_of("local-author");
  const Json p1 = record_of("player-1");
  const Json gm2 = record_of("player-2");
  const std::string p1_id = p1["id"], owner_id = owner["id"];
  struct Case {
    const char* name;
    const Json* actor;
    Json payload;
    bool kick;
    // Only the code is compared here, not the message.
    std::string expected_code;  // empty: success
  };
  // A player may change their own name but not send a role, even the "pl" they already have. A gm
  // may kick a player but not the owner. Capabilities are not accepted from anyone, the owner
  // included: they follow from the role.
  const Case cases[] = {
      {"own name", &p1, {{"participant_id", p1_id}, {"display_name", "新名"}}, false, ""},
      {"own role by a player", &p1, {{"participant_id", p1_id}, {"role", "pl"}}, false, "not_authorized"},
      {"another's name", &p1, {{"participant_id", owner_id}, {"display_name", "x"}}, false, "not_authorized"},
      {"capabilities asked for", &owner, {{"participant_id", p1_id}, {"capabilities", Json::array()}}, false,
       "invalid_command"},
      {"role GM by the owner", &owner, {{"participant_id", p1_id}, {"role", "GM"}}, false, "invalid_role"},
      {"unknown participant", &owner, {{"participant_id", "participant_x"}}, false, "not_found"},
      {"kick by a player", &p1, {{"participant_id", owner_id}}, true, "not_authorized"},
      {"kick of the owner", &gm2, {{"participant_id", owner_id}}, true, "not_authorized"},
      {"kick by a gm", &gm2, {{"participant_id", p1_id}}, true, ""},
  };
  for (const Case& c : cases) {
    // Each case runs on its own copy. Otherwise one that succeeds would leave its change behind,
    // and the outcome would depend on the order of the table.
    Json work = state;
    auto result = c.kick ? kick(work, *c.actor, c.payload, false)
                         : update(work, *c.actor, c.payload);
    if (c.expected_code.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      // A success answers with the participant id and nothing else, for updates and kicks alike.
      EXPECT_EQ(compact(*result), R"({"participant_id":")" + c.payload["participant_id"].get<std::string>() + "\"}");
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().code, c.expected_code) << c.name;
    }
  }
  // A null name is not read as "leave unchanged": it is sanitized like any other value and stored
  // as the placeholder.
  auto renamed = update(state, p1, Json{{"participant_id", p1_id}, {"display_name", nullptr}});
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(state["participants"][p1_id]["display_name"], "参加者");

  // The planted lease shows which update takes it away. Setting "pl" on a pl keeps it; the change
  // to gm drops it and rebuilds the capabilities for the new role.
  state["leases"] = Json{{"l", Json{{"holder", p1_id}}}};
  ASSERT_TRUE(update(state, owner, Json{{"participant_id", p1_id}, {"role", "pl"}}));
  EXPECT_EQ(state["leases"].size(), 1u) << "the same role drops no lease";
  ASSERT_TRUE(update(state, owner, Json{{"participant_id", p1_id}, {"role", "gm"}}));
  EXPECT_TRUE(state["leases"].empty());
  EXPECT_EQ(compact(state["participants"][p1_id]["capabilities"]), R"(["session_editor","moderator"])");

  // This one runs on the fixture's state, so the ban is still there for the join that follows. The
  // target was made a gm just above, so one gm is banning another.
  ASSERT_TRUE(kick(state, gm2, Json{{"participant_id", p1_id}}, true));
  EXPECT_EQ(state["participants"][p1_id]["banned"], true);
  EXPECT_EQ(join("player-1").error().code, "banned");
}

// A block is asked for by participant id but stored as an identity, in the preferences of the
// blocker's own identity. The view turns stored identities back into participant ids.
TEST_F(ParticipantsTest, BlockingByIdentity) {
  ASSERT_TRUE(join("player-1"));
  const Json owner = record_of("local-author");
  const std::string p1_id = record_of("player-1")["id"];
  EXPECT_EQ(block(state, owner, Json{{"participant_id", owner["id"]}, {"blocked", true}}).error(),
            (DomainError{"not_authorized", "自分自身はブロックできません"}));
  EXPECT_EQ(block(state, owner, Json{{"participant_id", p1_id}, {"blocked", "yes"}}).error().code,
            "invalid_value");
  auto blocked = block(state, owner, Json{{"participant_id", p1_id}, {"blocked", true}});
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(compact(*blocked), R"({"blocked":true,"participant_id":")" + p1_id + "\"}");
  // The blocker comes first and the blocked participant second; a block is looked up in the
  // blocker's preferences.
  EXPECT_TRUE(is_blocked_by(state, owner["id"].get<std::string>(), p1_id));
  // The view lets through only known chat keys: "order" stays, "font" is left out. The stored
  // preferences are not what the viewer receives.
  state["preferences"]["local-author"]["chat"] = Json{{"order", 1}, {"font", "big"}};
  EXPECT_EQ(compact(participant_preferences_view(state, "local-author")),
            R"({"chat":{"order":1},"safety":{"blocked_participant_ids":[")" + p1_id + "\"]}}");

  // The list is replaced, so player-1 is no longer in it. With 256 other identities stored, the
  // next block would be the 257th entry and is refused.
  Json list = Json::array();
  for (int i = 0; i < 256; ++i) list.push_back("identity-" + std::to_string(i));
  state["preferences"]["local-author"]["safety"]["blocked_identity_ids"] = list;
  EXPECT_EQ(block(state, owner, Json{{"participant_id", p1_id}, {"blocked", true}}).error(),
            (DomainError{"limit_exceeded", "ブロック数の上限です"}));
}

TEST(PersonalDataTest, EnvelopesAndRecordsLosePersonalKeys) {
  // Both levels are cut: "email" and "profile" go from the envelope, "user" from the payload. The
  // name with an at sign becomes the placeholder instead of being dropped.
  const Json op = parse(R"({"operation_id":"o","type":"participant.update","email":"a@b","profile":{},
      "payload":{"participant_id":"p","display_name":"x@y","user":"u"}})");
  EXPECT_EQ(compact(scrub_operation_payload(op)),
            R"({"operation_id":"o","payload":{"display_name":"参加者","participant_id":"p"},"type":"participant.update"})");
  const Json prefs = parse(R"({"type":"preferences.update","payload":{"chat":{"order":1,"x":2}}})");
  EXPECT_EQ(compact(scrub_operation_payload(prefs)), R"({"payload":{"chat":{"order":1}},"type":"preferences.update"})");
  // A record that is no object still projects to an object with a display name, so a reader finds
  // a name in any case.
  EXPECT_EQ(compact(project_participant_record(Json::array())), R"({"display_name":"参加者"})");

  // The first message belongs to a participant, so its old speaker name gives way to that
  // participant's current one, in both places. The second has a character and no participant; its
  // name stays as written, at sign included, and only the extra speaker key is lost.
  Json session = parse(R"({
    "participants": {"participant_a": {"id": "participant_a", "identity_id": "i", "display_name": "新しい名前",
                                       "account": {}}},
    "messages": [{"participant_id": "participant_a", "speaker_name": "old@mail", "speaker": {"name": "x", "email": "e"}},
                 {"character_id": "c", "speaker_name": "勇者@", "speaker": {"name": "勇者@", "extra": 1}}],
    "audit": [{"data": {"email": "e", "deeper": {"email": "kept"}}}]
  })");
  scrub_personal_data(session);
  EXPECT_EQ(compact(session["participants"]["participant_a"]),
            R"({"display_name":"新しい名前","id":"participant_a","identity_id":"i"})");
  EXPECT_EQ(compact(session["messages"][0]),
            R"({"participant_id":"participant_a","speaker":{"name":"新しい名前"},"speaker_name":"新しい名前"})");
  EXPECT_EQ(compact(session["messages"][1]), R"({"character_id":"c","speaker":{"name":"勇者@"},"speaker_name":"勇者@"})");
  // In an audit entry the email directly under "data" goes, while one nested deeper stays: the
  // scrub does not search the whole tree.
  EXPECT_EQ(compact(session["audit"][0]), R"({"data":{"deeper":{"email":"kept"}}})");
}

// A record given up to the projection is projected as a copy of it would be: every kept key and
// no other, the name sanitized, the nested records cut to their own kept keys.
TEST(PersonalDataTest, ARecordGivenUpProjectsAsItsCopy) {
  // The first record has unwanted keys at the top level and inside each nested record; "aaa" and
  // "zzz" sort before and after the keys that are kept. The others cover a name to replace, a
  // missing name, and values that are no object.
  const Json records[] = {
      parse(R"({"id":"p","identity_id":"i","display_name":"  旅人  ","role":"pl","email":"a@b","account":{},
          "avatar":{"asset_id":"a","preset":"x","secret":1},"effective_avatar":{"height":1.5,"other":2},
          "pending_teleport":{"position":[1,2,3],"token":"t"},"possession":{"character_id":"c","note":"n"},
          "voice_grouped":false,"blocked_by_me":true,"zzz":0,"aaa":0,"connection_id":"k","removed":false})"),
      parse(R"({"id":"p","display_name":"x@y"})"),
      parse(R"({"id":"p"})"),
      Json::array(),
      Json(nullptr)};
  // Json(record) is a temporary the projection may take apart, whereas record is const and has to
  // be left whole.
  for (const Json& record : records)
    EXPECT_EQ(compact(project_participant_record(Json(record))), compact(project_participant_record(record)))
        << compact(record);
  // Agreement alone would not show that both ways are right, so the expected text is spelled out
  // once. The false values stay: a key is kept because it is listed, whatever it holds.
  EXPECT_EQ(compact(project_participant_record(Json(records[0]))),
            R"({"avatar":{"asset_id":"a","preset":"x"},"blocked_by_me":true,"connection_id":"k",)"
            R"("display_name":"旅人","effective_avatar":{"height":1.5},"id":"p","identity_id":"i",)"
            R"("pending_teleport":{"position":[1,2,3]},"possession":{"character_id":"c"},"removed":false,"role":"pl",)"
            R"("voice_grouped":false})");
}

// The index of participants by identity answers each owner as the walk of the records does: the
// first active record of the identity in participant id order, its "id" as it stands (null when
// it has none), and nothing for an identity no active record holds.
TEST(PersonalDataTest, TheIdentityIndexFindsWhatTheWalkFinds) {
  const char* const participants[] = {
      // removed and banned records before the active one of the same identity; two active ones
      R"({"p1":{"id":"p1","identity_id":"a","removed":true},"p2":{"id":"p2","identity_id":"a","banned":true},
          "p3":{"id":"p3","identity_id":"a"},"p4":{"id":"p4","identity_id":"a"},"p5":{"id":"p5","identity_id":"b"}})",
      // an active record without an id, one of no object, one with no identity, one with a number
      R"({"p1":{"identity_id":"a"},"p2":[],"p3":{"id":"p3"},"p4":{"id":"p4","identity_id":7},
          "p5":{"id":"p5","identity_id":"c","removed":false,"banned":false}})",
      // the only records of an identity given up
      R"({"p1":{"id":"p1","identity_id":"a","removed":true},"p2":{"id":"p2","identity_id":"b","banned":true}})",
      R"({})",
      R"([])",
  };
  // Besides texts there are owners no identity should match by accident: null, an object, and 7
  // next to 7.0, which compare equal as JSON numbers and so have to find the same record.
  const Json owners[] = {"a", "b", "c", "z", Json(nullptr), 7, 7.0, Json::object()};
  for (const char* text : participants) {
    const Json state{{"participants", parse(text)}};
    // One index answers all owners of a state, as opposed to the walk, which starts over for each.
    const ParticipantIdsByIdentity index(state);
    for (const Json& owner : owners) {
      const std::optional<Json> walked = find_participant_id_by_identity(state, owner);
      const std::optional<Json> found = index.find(owner);
      // This has to be an ASSERT: the lines below dereference both optionals, and only the walked
      // one is tested.
      ASSERT_EQ(found.has_value(), walked.has_value()) << text << " " << compact(owner);
      if (walked) {
        EXPECT_EQ(compact(*found), compact(*walked)) << text << " " << compact(owner);
      }
    }
  }
  // For "a" in the first set, p1 is removed and p2 banned, so p3 is the answer, ahead of p4.
  const Json first{{"participants", parse(participants[0])}};
  EXPECT_EQ(ParticipantIdsByIdentity(first).find("a"), Json("p3"));
  EXPECT_EQ(ParticipantIdsByIdentity(first).find("z"), std::nullopt);
  const Json second{{"participants", parse(participants[1])}};
  // An optional holding null means an active record was found without an "id"; an empty optional
  // means no record was found. Callers have to keep the two apart.
  EXPECT_EQ(ParticipantIdsByIdentity(second).find("a"), Json(nullptr));
  // No identity is null's: the record of no object comes first.
  EXPECT_EQ(ParticipantIdsByIdentity(second).find(Json(nullptr)), Json(nullptr));

  // An identity held as a kept text equals the text it holds: such a record is still found.
  Json kept = parse(participants[0]);
  // "p0" sorts before "p5", the other active record of "b". If the kept text did not compare equal
  // to the plain one, the answer would be p5 instead.
  kept["p0"] = Json{{"id", "p0"}, {"identity_id", support::json_kept_text_of(Json("b"), 0)}};
  const Json kept_state{{"participants", kept}};
  EXPECT_EQ(find_participant_id_by_identity(kept_state, "b"), Json("p0"));
  EXPECT_EQ(ParticipantIdsByIdentity(kept_state).find("b"), Json("p0"));
}

// An envelope said to be left as it is by the scrub is one the scrub gives back unchanged; those
// it would change are never said to be.
TEST(PersonalDataTest, EnvelopesTheScrubLeavesAlone) {
  // What matters is the envelope's own keys and, for a few types, the payload. An email inside a
  // chat payload does not count, but one beside "type" does. An envelope that is no object, or
  // whose type is no text, is left alone.
  const struct {
    const char* envelope;
    bool left;
  } cases[] = {
      {R"({"operation_id":"o","type":"chat.send","payload":{"text":"hi","email":"kept in a chat payload"},
           "expected_epoch":0})", true},
      {R"({"operation_id":"o","type":"item.collect","payload":{"object_id":"x"}})", true},
      {R"("not an envelope")", true},
      {R"({"operation_id":"o","type":7,"payload":{}})", true},
      {R"({"operation_id":"o","type":"chat.send","payload":{},"email":"a@b"})", false},
      {R"({"operation_id":"o","type":"chat.send","payload":{},"profile":{}})", false},
      {R"({"operation_id":"o","type":"chat.send","payload":{},"display_name":"x@y"})", false},
      {R"({"operation_id":"o","type":"chat.send","payload":{},"sender_name":"x@y"})", false},
      {R"({"operation_id":"o","type":"chat.send","payload":{},"speaker_name":"x@y"})", false},
      {R"({"operation_id":"o","type":"participant.update","payload":{"participant_id":"p","user":"u"}})", false},
      {R"({"operation_id":"o","type":"member.set_role","payload":{"participant_id":"p","email":"e"}})", false},
      {R"({"operation_id":"o","type":"preferences.update","payload":{"chat":{"order":1,"x":2}}})", false},
  };
  for (const auto& c : cases) {
    const Json envelope = parse(c.envelope);
    EXPECT_EQ(scrub_leaves_operation(envelope), c.left) << c.envelope;
    // A claim that nothing would change is checked against the scrub itself, by comparing the text
    // before and after.
    if (c.left) {
      EXPECT_EQ(compact(scrub_operation_payload(envelope)), compact(envelope)) << c.envelope;
    }
  }
}

// Someone active stands in the scene: their own scene where they name one (a value that is no
// text names none), else the active scene.
TEST(ScenePresenceTest, PresentInASceneByTheirOwnSceneOrTheActiveOne) {
  // The scene asked about is always "s2". A missing scene_id falls back to the active scene, but
  // one that is present as null or 2 does not: that participant is in no scene. One present
  // participant is enough, as the case with "b" shows.
  const struct {
    const char* state;
    bool present;
  } cases[] = {
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a"}}})", true},
      {R"({"participants": {"a": {"id": "a"}}})", false},
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a", "scene_id": null}}})", false},
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a", "scene_id": 2}}})", false},
      {R"({"active_scene_id": "s1", "participants": {"a": {"id": "a", "scene_id": "s2"}}})", true},
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a", "scene_id": "s1"}}})", false},
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a", "removed": true}}})", false},
      {R"({"active_scene_id": "s2", "participants": {"a": {"id": "a", "scene_id": "s1"}, "b": {"id": "b"}}})", true},
      {R"({"active_scene_id": "s2", "participants": []})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(participant_is_present_in_scene(parse(c.state), "s2"), c.present) << c.state;
}

TEST(ScenePresenceTest, ParticipantsAndObjects) {
  const Json state = parse(R"({
    "active_scene_id": "s1",
    "participants": {
      "a": {"id": "a"},
      "b": {"id": "b", "scene_id": null},
      "c": {"id": "c", "scene_id": "s2", "removed": true}
    },
    "document": {"objects": {
      "root": {"id": "root"},
      "child": {"id": "child", "parent_id": "root", "scene_id": "s1"},
      "loop1": {"id": "loop1", "parent_id": "loop2"},
      "loop2": {"id": "loop2", "parent_id": "loop1"},
      "bag": {"id": "bag"},
      "hero": {"id": "hero", "components": {"character_entity": {"character_id": "h"}}}
    }},
    "items": {"bag": {"owner_participant_id": "a"}},
    "characters": {"h": {"stowed": true}}
  })");
  EXPECT_EQ(participant_scene_id(state, state["participants"]["a"]), SceneId("s1"));
  // For "b" the null scene_id means no scene, not the active one, so "b" is what makes the empty
  // scene occupied two checks below.
  EXPECT_EQ(participant_scene_id(state, state["participants"]["b"]), std::nullopt);
  EXPECT_FALSE(participants_in_same_scene(state, state["participants"]["a"], state["participants"]["b"]));
  EXPECT_TRUE(participant_is_present_in_scene(state, std::nullopt));
  EXPECT_TRUE(participant_is_present_in_scene(state, "s1"));
  // Only "c" names s2, and a removed participant does not count.
  EXPECT_FALSE(participant_is_present_in_scene(state, "s2"));
  // An object without a scene_id belongs to no scene; the active scene is no fallback for objects
  // as it is for participants. A child's own scene_id decides for the child even when its parent
  // has none.
  EXPECT_TRUE(object_belongs_to_scene(state, "root", std::nullopt));
  EXPECT_TRUE(object_belongs_to_scene(state, "child", "s1"));
  EXPECT_FALSE(object_belongs_to_scene(state, "child", std::nullopt));
  // The two loops are each other's parent, so this also checks that the climb through the parents
  // ends.
  EXPECT_FALSE(object_belongs_to_scene(state, "loop1", "s1"));
  EXPECT_TRUE(object_is_present_in_scene(state, "child", "s1"));
  EXPECT_FALSE(object_is_present_in_scene(state, "bag", "s1"));
  EXPECT_FALSE(object_is_present_in_scene(state, "hero", "s1"));
  EXPECT_FALSE(object_is_present_in_scene(state, "loop2", "s1"));
}

// The kept answers match the walk for every object and scene, whichever object is asked first,
// with the state's maps looked up for each object or once: chains through items (stored under
// the object's id or listing it), stowed bodies, parent cycles (short, and past a long chain),
// long chains, missing parents, other scenes, and a spawned entry that is no object.
TEST(ScenePresenceTest, KeptAnswersMatchTheWalk) {
  // Runtime entries overlay the document. "cape" hangs from the stowed hero in the document but is
  // moved under "child", which puts it in s1. The spawned value 5 for "child" must not hide the
  // document's object, and the 7 in object_ids must be passed over.
  Json state = parse(R"({
    "document": {"objects": {
      "root": {"id": "root"},
      "child": {"id": "child", "parent_id": "root", "scene_id": "s1"},
      "grandchild": {"id": "grandchild", "parent_id": "child"},
      "elsewhere": {"id": "elsewhere", "parent_id": "child", "scene_id": "s2"},
      "loop1": {"id": "loop1", "parent_id": "loop2"},
      "loop2": {"id": "loop2", "parent_id": "loop1"},
      "tail": {"id": "tail", "parent_id": "loop1"},
      "bag": {"id": "bag"},
      "in_bag": {"id": "in_bag", "parent_id": "bag"},
      "lost": {"id": "lost", "parent_id": "nowhere"},
      "hero": {"id": "hero", "components": {"character_entity": {"character_id": "h"}}},
      "cape": {"id": "cape", "parent_id": "hero"},
      "gone": {"id": "gone", "parent_id": "root"}
    }},
    "runtime_spawned": {"spark": {"id": "spark", "parent_id": "grandchild"}, "child": 5},
    "runtime_objects": {"gone": {"deleted": true}, "root": {"scene_id": null}, "cape": {"parent_id": "child"}},
    "items": {"bag": {"owner_participant_id": "a", "object_ids": ["strap", 7]}},
    "characters": {"h": {"stowed": true}}
  })");
  Json& objects = state["document"]["objects"];
  // Nothing in the object itself points to the bag; the link exists only in the bag's object_ids.
  objects["strap"] = parse(R"({"id": "strap"})");
  // A chain of 40 below the root, and a ring of 30 closed past the first 20 of its links.
  for (int i = 0; i < 40; ++i)
    objects["deep" + std::to_string(i)] = {{"id", "deep"}, {"parent_id", i == 0 ? "child" : "deep" + std::to_string(i - 1)}};
  // The last link goes from ring29 back to ring20, so ring20 to ring29 form the cycle and ring0 to
  // ring19 lead into it. The entries share one "id" value, so it is the map key that identifies an
  // object here.
  for (int i = 0; i < 30; ++i)
    objects["ring" + std::to_string(i)] = {{"id", "ring"}, {"parent_id", "ring" + std::to_string(i == 29 ? 20 : i + 1)}};
  std::vector<std::string> ids;
  for (const auto& [id, object] : objects.items()) ids.push_back(id);
  // "spark" exists only among the spawned objects and "nowhere" in no map at all, so neither comes
  // from the loop above.
  ids.push_back("spark");
  ids.push_back("nowhere");
  // The presence object is taken by value and asked about all ids in turn, so later answers may
  // rest on ones kept earlier. A new one for each pass keeps the two orders apart: an answer
  // stored wrongly halfway up a chain or cycle could show in one order and not in the other.
  const auto expect_walked = [&](auto presence, const SceneId& scene, bool reversed) {
    std::vector<std::string> order = ids;
    if (reversed) std::reverse(order.begin(), order.end());
    for (const std::string& id : order)
      EXPECT_EQ(presence.present(id), object_is_present_in_scene(state, id, scene))
          << id << " in " << scene.value_or("(none)") << (reversed ? " reversed" : "");
  };
  // SceneId() is the empty scene, which objects without any scene belong to. Three scenes, two
  // orders and two classes make 12 passes over 86 ids.
  for (const SceneId& scene : {SceneId(), SceneId("s1"), SceneId("s2")})
    for (bool reversed : {false, true}) {
      expect_walked(ScenePresence(state, scene), scene, reversed);
      expect_walked(LayeredScenePresence(state, scene), scene, reversed);
    }
  // Fixed expectations, so that a mistake shared with the walk would still show. Each question
  // goes to a new object with no kept answers; deep39 has to climb 40 links to reach "child" and
  // its scene.
  for (const char* present : {"spark", "deep39", "child", "cape"}) {
    EXPECT_TRUE(ScenePresence(state, "s1").present(present)) << present;
    EXPECT_TRUE(LayeredScenePresence(state, "s1").present(present)) << present;
  }
  // ring0 starts outside the cycle and ring25 on it; both climbs have to end with no scene found.
  for (const char* absent : {"ring0", "ring25", "strap", "in_bag"}) {
    EXPECT_FALSE(ScenePresence(state, "s1").present(absent)) << absent;
    EXPECT_FALSE(LayeredScenePresence(state, "s1").present(absent)) << absent;
  }
}

}  // namespace
}  // namespace vornakel::domain
