/*
 * Checks how session commands are admitted: an envelope sent under an identity yields an ack, or
 * an error that leaves the state as it was. The fixture tests share one joined state and one
 * seeded random source; they build an envelope from that state, admit it and compare dumps or
 * single fields. Epochs, counters, leases and areas are probed by editing the state by hand before
 * a command is sent. Two further tests call the command reading and the status gate directly,
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "domain/admission/admission.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/participants/personal_data.hpp"
#include "protocol/commands/session_command.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::envelope;
using testing::parse;
using testing::t0;

// The fixture's preview with the local author joined and a player "player-1".
class AdmissionTest : public ::testing::Test {
 protected:
  // The joins come first because the participant ids are looked up in the state by identity, and
  // the tests need those ids for payloads and receipt keys.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random).has_value());
    author = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
  }

  // Time defaults to t0, so the ages of chat ids and leases are fixed numbers. The false argument
  // means that server work is not allowed, which the area test depends on.
  DomainResult<Json> admit(std::string_view identity, const Json& op, std::int64_t now = t0) {
    return admit_session_operation_with_areas(state, identity, op, now, false, random);
  }

  // The envelope is built against the state as it stands at the call. An operation kept in a
  // variable goes on naming the old epoch after the state moves on, which the retry test relies
  // on.
  Json rename(std::string_view operation_id, std::string_view name) {
    return envelope(operation_id, "participant.update", Json{{"participant_id", player}, {"display_name", name}},
                    state);
  }

  // One seeded source serves the joins and the admissions, so a run repeats the same draws in the
  // same order.
  support::SeededRandomSource random{11};
  Json state;
  std::string author;
  std::string player;
};

// The receipt stored by the first sending is what turns the second into a retry: the ack comes
// back again and nothing is written.
TEST_F(AdmissionTest, OperationIsRoutedAndRetryGetsTheSameAck) {
  // Taken before the first admission, so the comparison at the end shows one step for the two
  // sendings, not two.
  const std::uint64_t revision_before = state["state_revision"].get<std::uint64_t>();
  const Json op = rename("op-1", "勇者");
  auto ack = admit("player-1", op);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(compact(*ack), R"({"operation_id":"op-1","operation_revision":1,"result":{"participant_id":")" + player +
                               R"("},"state_epoch":1})");
  EXPECT_EQ(state["participants"][player]["display_name"], "勇者");
  // The key joins the sender's participant id, not the identity "player-1", with the operation id.
  const Json& receipt = state["operations"][player + ":op-1"];
  EXPECT_EQ(compact(receipt["command"]), compact(op));
  EXPECT_EQ(compact(receipt["at"]), std::to_string(t0));

  // A retry that moved the receipt's time on to t0 + 50 would show up as a difference from this
  // dump.
  const std::string after_first = dump(state);
  // The same operation again, sent with an e-mail the scrub removes: a retry.
  Json again = op;
  again["email"] = "someone@example.com";
  auto retry = admit("player-1", again, t0 + 50);
  ASSERT_TRUE(retry.has_value()) << retry.error().message;
  EXPECT_EQ(compact(*retry), compact(*ack));
  EXPECT_EQ(dump(state), after_first);
  EXPECT_EQ(state["state_revision"].get<std::uint64_t>(), revision_before + 1);
  // The participant's own counter stays at 1 as well: a retry uses up no number.
  EXPECT_EQ(compact(state["participant_operation_revisions"][player]), "1");
}

// While the epoch is current, a changed payload under an applied id is told from a retry by the
// command kept in the receipt. The first name stays and the receipt is not replaced.
TEST_F(AdmissionTest, ChangedPayloadUnderTheSameIdIsAMismatch) {
  ASSERT_TRUE(admit("player-1", rename("op-1", "勇者")).has_value());
  const std::string before = dump(state);
  auto changed = admit("player-1", rename("op-1", "魔王"));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), (DomainError{"operation_mismatch", "同じ操作IDで内容を変更できません"}));
  EXPECT_EQ(dump(state), before);
  // Operation ids are the participant's own: the author may use the same id.
  Json authors = envelope("op-1", "participant.update", Json{{"participant_id", author}, {"display_name", "作者"}}, state);
  EXPECT_TRUE(admit("local-author", authors).has_value());
}

TEST_F(AdmissionTest, RefusalsLeaveTheStateByteIdentical) {
  // A player's bare object transform, a rename of someone else, an edit batch from a player and a
  // precondition that does not hold. The envelopes can be built up front because no refusal
  // changes the epoch they name.
  const Json refused[] = {
      envelope("op-1", "object.set_transform", Json{{"object_id", "object.lamp"}}, state),
      envelope("op-2", "participant.update", Json{{"participant_id", author}, {"display_name", "x"}}, state),
      envelope("op-3", "edit.batch", Json{{"operations", Json::array()}}, state),
      [&] {
        // This rename would pass by itself, so the refusal comes from the precondition, which
        // claims revision 1 for the lamp.
        Json op = rename("op-4", "勇者");
        op["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"object.lamp","revision":1}])");
        return op;
      }(),
  };
  for (const Json& op : refused) {
    // Taken anew for each operation, so a change is pinned on the one that made it.
    const std::string before = dump(state);
    EXPECT_FALSE(admit("player-1", op).has_value()) << compact(op);
    EXPECT_EQ(dump(state), before) << compact(op);
  }
  // A refused id stays free for a corrected operation.
  EXPECT_TRUE(admit("player-1", rename("op-1", "勇者")).has_value());
}

TEST_F(AdmissionTest, BadInputGetsItsCodeAndMessage) {
  struct Case {
    const char* name;
    Json op;
    DomainError error;
  };
  // The session is at epoch 1 and 1.0 equals it as a number, yet a float is not accepted as an
  // epoch.
  Json epoch_float = rename("op-e", "a");
  epoch_float["expected_epoch"] = 1.0;
  // The id is one byte over the limit and epoch 9 is wrong as well; the expected message is about
  // the id, so the length is judged first.
  Json long_id_and_stale = rename(std::string(161, 'x'), "a");
  long_id_and_stale["expected_epoch"] = 9;
  // The number 0 would match an entity without a recorded revision. The text "0" does not, and is
  // answered as a conflict rather than as a malformed command.
  Json revision_text = rename("op-r", "a");
  revision_text["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"o","revision":"0"}])");
  Json precondition_without_type = rename("op-p", "a");
  precondition_without_type["preconditions"] = parse(R"([{"entity_id":"o","revision":0}])");
  Json no_id = rename("", "a");
  // The id carries t0, so the age checks on chat ids have nothing to refuse and the bad form is
  // what gets reported.
  Json chat_bad_precondition = envelope("chat.c." + std::to_string(t0), "chat.send", nullptr, state);
  chat_bad_precondition["preconditions"] = parse(R"([{"entity_type":1}])");
  Json no_type = rename("op-t", "a");
  no_type.erase("type");

  // The expected errors also fix who answers. A bare "lease." or "dice." gets the message of the
  // group that owns the prefix, while "item" or "edit" without the dot is an unknown command. A
  // player's "edit." command is refused for lack of rights whether or not its type exists. A chat
  // id can be wrong on both sides of now: too old means expired, and 120001 past t0 means that the
  // sender's clock is wrong.
  const Case cases[] = {
      {"id over 160 bytes, before the epoch", long_id_and_stale, {"invalid_command", "操作IDが長すぎます"}},
      {"empty id", no_id, {"invalid_command", "operation_idが必要です"}},
      {"epoch as float", epoch_float, {"stale_epoch", "復元後の状態を読み直してください"}},
      {"revision as text", revision_text, {"conflict", "対象が別の操作で変更されています"}},
      {"precondition without type", precondition_without_type, {"invalid_command", "entity_typeが必要です"}},
      {"no type", no_type, {"invalid_command", "typeが必要です"}},
      {"lease. alone", envelope("op-l", "lease.", nullptr, state), {"unknown_command", "未対応lease操作です"}},
      {"dice. alone", envelope("op-d", "dice.", nullptr, state), {"unknown_command", "未対応チャット操作です"}},
      {"item without dot", envelope("op-i", "item", nullptr, state), {"unknown_command", "未対応コマンド: item"}},
      {"edit without dot", envelope("op-x", "edit", nullptr, state), {"unknown_command", "未対応コマンド: edit"}},
      {"edit. from a player", envelope("op-b", "edit.batch", nullptr, state), {"not_authorized", "制作編集権限が必要です"}},
      // Types the protocol does not know still reach the owner of their prefix.
      {"unknown item.", envelope("op-ui", "item.drop", Json{{"object_id", "o"}}, state),
       {"unknown_command", "未対応のアイテム操作です"}},
      {"unknown edit. from a player", envelope("op-ue", "edit.paste", nullptr, state),
       {"not_authorized", "制作編集権限が必要です"}},
      {"unknown channel.", envelope("op-uc", "channel.close", nullptr, state), {"unknown_command", "未対応チャット操作です"}},
      {"item. command without its object", envelope("op-s", "item.store", nullptr, state), {"invalid_command", "object_idが必要です"}},
      {"chat id on another type", rename("chat.abc.1", "a"), {"invalid_command", "この操作IDはチャット用です。"}},
      {"chat id from long ago", envelope("chat.c.1", "chat.send", nullptr, state),
       {"operation_expired",
        "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"}},
      {"chat id without time", envelope("c-1", "chat.send", nullptr, state),
       {"operation_expired",
        "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"}},
      {"chat id from the future", envelope("chat.c." + std::to_string(t0 + 120001), "chat.send", nullptr, state),
       {"invalid_command", "端末の時刻を確認してから操作してください。"}},
      {"chat without its typed form", chat_bad_precondition, {"invalid_command", "チャット操作の形式が不正です。"}},
      {"chat send without its record", envelope("chat.c." + std::to_string(t0), "chat.send", nullptr, state),
       {"invalid_command", "チャット操作の形式が不正です。"}},
      {"chat send without a body", envelope("chat.c." + std::to_string(t0), "chat.send", Json::object(), state),
       {"invalid_command", "本文が必要です"}},
      {"role from a player", envelope("op-g", "member.set_role", Json{{"participant_id", player}, {"role", "gm"}}, state),
       {"not_authorized", "セッションの所有者だけが役割を管理できます"}},
  };
  // Since each case is refused and leaves the state alone, the cases do not affect one another and
  // their order does not matter.
  for (const Case& c : cases) {
    const std::string before = dump(state);
    auto result = admit("player-1", c.op);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(dump(state), before) << c.name;
  }
  // The envelope is well formed, so it is the identity that is refused: it has no participant in
  // the session.
  EXPECT_EQ(admit("stranger", rename("op-1", "a")).error(),
            (DomainError{"not_member", "このセッションへの参加が必要です"}));
}

// Meets the table of bad input at its limit: an id of 160 bytes passes where 161 fail.
TEST_F(AdmissionTest, AcceptedEdgesOfTheEnvelope) {
  Json longest = rename(std::string(160, 'x'), "a");
  EXPECT_TRUE(admit("player-1", longest).has_value());
  // Revision 5 would conflict if it were compared, but preconditions given as an object instead of
  // a list are not checked, and the rename goes through.
  Json preconditions_object = rename("op-o", "b");
  preconditions_object["preconditions"] = parse(R"({"entity_type":"object","entity_id":"o","revision":5})");
  EXPECT_TRUE(admit("player-1", preconditions_object).has_value());
  // An entity without an entry in entity_revisions counts as revision 0.
  Json never_changed = rename("op-z", "c");
  never_changed["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"o","revision":0}])");
  EXPECT_TRUE(admit("player-1", never_changed).has_value());
  // The key is the entity type and id joined by a colon. From here on a precondition on o has to
  // name 2.
  state["entity_revisions"]["object:o"] = 2;
  Json current = rename("op-c", "d");
  current["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"o","revision":2}])");
  EXPECT_TRUE(admit("player-1", current).has_value());
}

// The reading the host's gate hands on: the record its reader read, judged by the record's
// rules on the envelope as the personal data scrub left it, is the reading those rules make of
// the scrubbed payload by themselves, whether the scrub rewrote the payload or not.
TEST(JudgedAdmittedCommand, IsTheReadingTheRulesMakeOfTheScrubbedPayload) {
  // The samples mix a name the scrub cleans, a null name, a stray e-mail, doubtful values such as
  // a duration of -1 and an envelope whose payload comes first. Epoch 0 does not matter, because
  // nothing here is admitted to a session.
  const char* envelopes[] = {
      R"({"operation_id":"o","expected_epoch":0,"type":"participant.update","payload":{"participant_id":"p1","display_name":"  A\u0007b  ","role":"pl"}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"participant.update","payload":{"participant_id":"p1","display_name":null}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"member.set_role","payload":{"participant_id":"p1","role":"gm"},"email":"a@b"})",
      R"({"operation_id":"o","expected_epoch":0,"type":"preferences.update","payload":{"chat":{"order":"new","hidden":[1]},"audio":{"bgm":0.5}}})",
      R"({"operation_id":"o","expected_epoch":0,"type":"preferences.update","payload":{"chat":null,"ui":{}}})",
      R"({"payload":{"duration_ms":5000,"name":"t"},"operation_id":"o","expected_epoch":0,"type":"timer.start"})",
      R"({"operation_id":"o","expected_epoch":0,"type":"timer.start","payload":{"duration_ms":-1,"scene_id":null}})",
  };
  for (const char* text : envelopes) {
    const Json envelope = parse(text);
    // Read before the scrub, as the host does, so the record can still hold text that the scrub
    // takes out of the payload.
    auto read = protocol::read_session_command_json(envelope);
    ASSERT_TRUE(read) << text << ": " << read.error().to_string();
    const Json scrubbed = scrub_operation_payload(envelope);
    const Json& payload = support::member_or_null(scrubbed, "payload");
    const Json& sent = support::member_or_null(envelope, "payload");
    const std::string type = envelope["type"];
    // The sent payload is passed along only when the scrub changed it. A null pointer says that
    // the record was read from this very payload.
    const AdmittedCommand judged =
        judged_admitted_command(type, payload, read->command, support::json_equal(payload, sent) ? nullptr : &sent);
    // The reading sits in a std::any, so its record type must be named to take it out; the tag
    // argument lets the lambda deduce it. A wrong type gives a null pointer, not an exception. The
    // assertion then leaves the lambda only, and the loop goes on to the next envelope.
    const auto same = [&]<class R>(protocol::codec::Tag<R>) {
      const auto* reading = std::any_cast<PayloadReading<R>>(&judged.reading);
      ASSERT_NE(reading, nullptr) << text;
      const PayloadReading<R> own = read_payload<R>(payload);
      EXPECT_EQ(protocol::codec::write_value(reading->record), protocol::codec::write_value(own.record)) << text;
      EXPECT_EQ(reading->error.has_value(), own.error.has_value()) << text;
      // Guarded because a difference in presence is already reported above, and reading an empty
      // optional is undefined.
      if (reading->error && own.error) {
        EXPECT_EQ(*reading->error, *own.error) << text;
      }
      EXPECT_EQ(reading->held_keys, own.held_keys) << text;
      EXPECT_EQ(reading->held_fields(), own.held_fields()) << text;
    };
    // member.set_role has no branch of its own: it is read with the same record as
    // participant.update.
    if (type == "preferences.update") same(protocol::codec::Tag<protocol::PreferencesUpdate>{});
    else if (type == "timer.start") same(protocol::codec::Tag<protocol::TimerStart>{});
    else same(protocol::codec::Tag<protocol::ParticipantUpdate>{});
  }
}

// The gate judges a status value and a type alone, so the table needs no session state.
TEST(StatusGateTest, TypesAllowedPerStatus) {
  struct Case {
    const char* status;
    const char* type;
    const char* refused_code;  // nullptr: allowed
  };
  // These are refusal codes, not statuses. A closed session also refuses with session_paused, and
  // so does "Open", because statuses are compared by case.
  const char* paused = "session_paused";
  const char* archived = "session_archived";
  // By these samples a paused session still takes chat, editing, leases, voice and settings, but
  // no dice and no handling of objects. An archived one lets people leave and stop a motion. A
  // closed one lets them be kicked, get ready and release a character.
  const Case cases[] = {
      {"open", "dice.request", nullptr},
      {"paused", "chat.send", nullptr},
      {"paused", "edit.batch", nullptr},
      {"paused", "lease.acquire", nullptr},
      {"paused", "voice.mute", nullptr},
      {"paused", "session.settings", nullptr},
      {"paused", "character.avatar.place", nullptr},
      {"paused", "participant.ready", nullptr},
      {"paused", "dice.request", paused},
      {"paused", "object.set_transform", paused},
      {"paused", "item.store", paused},
      {"archived", "participant.leave", nullptr},
      {"archived", "motion.stop", nullptr},
      {"archived", "chat.send", archived},
      {"archived", "participant.kick", archived},
      {"closed", "participant.kick", nullptr},
      {"closed", "participant.ready", nullptr},
      {"closed", "character.release", nullptr},
      {"closed", "chat.send", paused},
      {"closed", "session.settings", paused},
      {"Open", "chat.send", paused},
  };
  for (const Case& c : cases) {
    auto result = operation_allowed_in_status(Json(c.status), c.type);
    if (c.refused_code == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.status << " " << c.type;
    } else {
      ASSERT_FALSE(result.has_value()) << c.status << " " << c.type;
      EXPECT_EQ(result.error().code, c.refused_code) << c.status << " " << c.type;
    }
  }
  // The table compares codes only, so the texts are checked here. A null status tells the sender
  // to enter the session again.
  EXPECT_EQ(operation_allowed_in_status(Json(), "chat.send").error().message,
            "入室準備が完了していません。セッションに入り直してください。");
  EXPECT_EQ(operation_allowed_in_status(Json("archived"), "chat.send").error().message,
            "この試遊は終了しています。下書きから試遊を開き直してください。");
}

TEST_F(AdmissionTest, RetryAfterTheAutomaticPauseGetsItsStoredAck) {
  // Built while the session is at epoch 1 and sent again unchanged once the epoch is 2.
  const Json op = rename("op-1", "勇者");
  auto first = admit("player-1", op);
  ASSERT_TRUE(first.has_value());
  // Both leave: the last leave pauses the session and raises the epoch.
  ASSERT_TRUE(admit("local-author", envelope("bye-a", "participant.leave", nullptr, state)).has_value());
  ASSERT_TRUE(admit("player-1", envelope("bye-p", "participant.leave", nullptr, state)).has_value());
  ASSERT_EQ(state["status"], "paused");
  ASSERT_EQ(compact(state["state_epoch"]), "2");
  const std::string paused = dump(state);
  // The matching receipt answers before the epoch is compared, and the sender's having left does
  // not stand in the way. A client that missed the first ack can still get it.
  auto retry = admit("player-1", op);  // still names epoch 1
  ASSERT_TRUE(retry.has_value()) << retry.error().message;
  EXPECT_EQ(compact(*retry), compact(*first));
  EXPECT_EQ(dump(state), paused);
  // A different operation prepared against the old epoch is stale, and so is a changed one under
  // the applied id.
  Json stale = op;
  stale["operation_id"] = "op-9";
  EXPECT_EQ(admit("player-1", stale).error().code, "stale_epoch");
  Json changed = op;
  // In the mismatch test such a change gets operation_mismatch, because the epoch there is
  // current. Here the old epoch is found first, so the order is matching receipt, epoch, then
  // mismatch.
  changed["payload"]["display_name"] = "魔王";
  EXPECT_EQ(admit("player-1", changed).error().code, "stale_epoch");
}

TEST_F(AdmissionTest, OperationCounterFollowsReceiptsAndStopsAtItsLimit) {
  // With no number given out yet, the counter starts from the receipts: three under the player's
  // prefix make the new operation the fourth. If the bare id counted too, it would be the fifth.
  for (const char* id : {"a", "b", "c"}) state["operations"][player + ":" + id] = Json::object();
  state["operations"][player] = Json::object();  // the bare id is no receipt key
  auto ack = admit("player-1", rename("op-1", "x"));
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(compact((*ack)["operation_revision"]), "4");

  // No number follows the largest 64-bit value, so the command is refused. Wrapping to 0 would
  // give out numbers a second time.
  state["participant_operation_revisions"][player] = std::numeric_limits<std::uint64_t>::max();
  const std::string before = dump(state);
  auto refused = admit("player-1", rename("op-2", "y"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (DomainError{"limit_exceeded", "操作カウンタの上限です"}));
  EXPECT_EQ(dump(state), before);
}

// Ids and operation ids may hold the colon that joins them in a receipt's key: the counter and
// the receipt stay under the sender's whole id.
TEST_F(AdmissionTest, ColonsInIdsKeepTheCounterUnderTheWholeSenderId) {
  // Cutting the key pl:x:y:op:1:2 at its first or last colon would make pl or pl:x:y:op:1 the
  // sender; the counter has to land on pl:x:y.
  const std::string id = "pl:x:y";
  // A copy, not a reference, because the entry it comes from is erased before the record is stored
  // under its new id.
  Json record = state["participants"][player];
  record["id"] = id;
  state["participants"].erase(player);
  state["participants"][id] = record;
  // The rename helper takes its participant id from this member, so it must follow the change. The
  // identity in the record is still player-1, and that is how the sender is found.
  player = id;
  for (const char* operation : {"op:1", "op:1:2"}) {
    auto ack = admit("player-1", rename(operation, operation));
    ASSERT_TRUE(ack.has_value()) << ack.error().message;
    EXPECT_TRUE(state["operations"].contains(id + ":" + operation)) << operation;
  }
  // One counter at 2, not two counters at 1.
  EXPECT_EQ(compact(state["participant_operation_revisions"]), R"({")" + id + R"(":2})");
  EXPECT_EQ(state["participants"][id]["display_name"], "op:1:2");
}

TEST_F(AdmissionTest, RevisionCountersSaturate) {
  // Unlike the participant's counter, which refuses at its limit, the state revision stays at the
  // largest value and the command goes through.
  state["state_revision"] = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(admit("player-1", rename("op-1", "x")).has_value());
  EXPECT_EQ(state["state_revision"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(AdmissionTest, DeadAndMalformedLeasesAreSweptBeforeTheCommand) {
  // A hold lease has a null expiry, so the sweep has no time to compare and leaves it.
  const Json hold = parse(R"({"token":"lease_h","holder":"someone","generation":1,"object_ids":["object.lamp"],
      "resource_ids":[],"mode":"edit","lifetime":"hold","expires_at":null,"last_update":0})");
  Json timed = hold;
  timed["lifetime"] = "timed";
  // An expiry counts as reached at the very moment: with now at t0, a lease ending at t0 goes and
  // one ending at t0 + 1 stays.
  timed["expires_at"] = t0;
  Json later = timed;
  later["expires_at"] = t0 + 1;
  Json malformed = timed;  // a far expiry, but no holder
  malformed["expires_at"] = std::numeric_limits<std::int64_t>::max();
  malformed.erase("holder");
  state["leases"] = Json{{"lease_h", hold}, {"lease_t", timed}, {"lease_l", later}, {"lease_m", malformed}};
  // The rename has nothing to do with leases; it only sets off the sweep.
  ASSERT_TRUE(admit("player-1", rename("op-1", "x")).has_value());
  std::vector<std::string> kept;
  for (const auto& [id, lease] : state["leases"].items()) kept.push_back(id);
  EXPECT_EQ(kept, (std::vector<std::string>{"lease_h", "lease_l"}));
}

TEST_F(AdmissionTest, PeerHostAdministrativeOperationsKeepTheRevision) {
  // With this entry in the state a kick is accepted without raising state_revision, where the
  // rename in the first test raised it by one.
  state["_peer_host"] = Json{{"mode", "peer"}};
  const std::uint64_t before = state["state_revision"].get<std::uint64_t>();
  ASSERT_TRUE(admit("local-author", envelope("k", "participant.kick", Json{{"participant_id", player}}, state)));
  EXPECT_EQ(state["state_revision"].get<std::uint64_t>(), before);
  // Settings count when they name the voice mode at all, whatever the rules say of it or of the others.
  const std::pair<const char*, bool> settings[] = {
      {R"({"voice_mode":null})", true},
      {R"({"voice_mode":3})", true},
      {R"({"spectator_chat":true,"voice_mode":"group"})", true},
      {R"({"dice_system":"d20","voice_mode":"GROUP"})", true},
      {"{}", false},
      {R"({"show_nameplates":true})", false},
      {R"(["voice_mode"])", false},
  };
  // The kind is judged from the reading alone, without a state. A list holding the text
  // "voice_mode" has no such key, so it does not count.
  for (const auto& [payload, admin] : settings) {
    const Json sent = parse(payload);
    EXPECT_EQ(admin_operation_kind(read_admitted_command("session.settings", sent)), admin) << payload;
  }
}

TEST_F(AdmissionTest, AreaContentNeedsTheServerWhenServerWorkIsNotAllowed) {
  // The renames below do not touch the lamp: what the scene holds decides whether the host may
  // carry out a command.
  state["document"]["objects"]["object.lamp"]["kind"] = "volume";
  // An area whose shape the host can test stays in the browser; a mesh area does not.
  Json testable = state;
  // Run on a copy, so the state used below holds no receipt or counter from it.
  EXPECT_TRUE(admit_session_operation_with_areas(testable, "player-1", rename("op-0", "x"), t0, false, random));
  state["document"]["objects"]["object.lamp"]["components"]["collision"] = Json{{"shape", "mesh"}};
  auto refused = admit("player-1", rename("op-1", "x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            (DomainError{"server_required", "複雑な領域判定を含む操作はサーバーで実行してください"}));
  // The same id and name again, now with server work allowed. The refusal above left no receipt,
  // so this counts as a first sending.
  EXPECT_TRUE(admit_session_operation_with_areas(state, "player-1", rename("op-1", "x"), t0, true, random));
}

}  // namespace
}  // namespace vornakel::domain
