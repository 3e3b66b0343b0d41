/*
 * Drives a hosted session through its entry points (open, replace, submit, join, tick) and checks
 * both the answer and the state left behind. One helper builds a state with a game master already
 * joined, and a fixture opens it and submits operations as that participant. Many tests copy or
 * dump the state before a call and compare it afterwards, because a refusal must leave the hosted
 * state as it was. Records the host derives from the state, such as the access snapshot and the
 * chat receipts' index, are compared with ones built anew. Random sources take fixed seeds, so a
 * run can be repeated.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using testing::compact;
using testing::envelope;
using testing::parse;
using testing::t0;

// Each call starts its own generator from the same seed, so the state a test gets does not depend
// on which tests ran before it.
Json joined_preview_state() {
  support::SeededRandomSource random(5);
  Json state = testing::preview_state(random);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and only compiles
  // in a function returning void.
  EXPECT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
  return state;
}

// Each case breaks one member of a fresh copy of a state known to pass, so the message can only
// come from that member.
TEST(HostedSession, ValidationNamesTheBrokenPart) {
  const Json good = joined_preview_state();
  // The unbroken state has to pass first; if it were refused itself, the refusals below would
  // prove nothing about the changes.
  ASSERT_TRUE(validate_state_for_browser_host(good, false).has_value());
  const char* shape = "セッション情報が不正です";
  const char* parts = "セッションの状態が不正です";
  const char* history = "セッションの履歴が不正です";
  // Several breaks share one message: a missing member and one of the wrong kind both read as a
  // broken state. A revision of 3.0 is refused although it equals a whole number, since it is
  // stored as a floating-point value, and an epoch of -1 is refused for its sign.
  const std::pair<std::function<void(Json&)>, const char*> cases[] = {
      {[](Json& s) { s = Json::array(); }, shape},
      {[](Json& s) { s["world_version_id"] = nullptr; }, shape},
      {[](Json& s) { s.erase("voice_channels"); }, parts},
      {[](Json& s) { s["runtime_spawned"] = Json::array(); }, parts},
      {[](Json& s) { s["audit"] = Json::object(); }, history},
      {[](Json& s) { s["state_revision"] = 3.0; }, history},
      {[](Json& s) { s["state_epoch"] = -1; }, history},
      {[](Json& s) { s["timers"] = Json::array(); }, "タイマーの一覧が不正です"},
  };
  for (const auto& [change, message] : cases) {
    Json state = good;
    change(state);
    // Checked with server features on, so that Lua cannot be the reason for a refusal here.
    auto checked = validate_state_for_browser_host(state, true);
    ASSERT_FALSE(checked.has_value()) << message;
    EXPECT_EQ(checked.error().message, message);
  }

  // Lua anywhere but under "checkpoints" needs the server unless server features are on.
  Json with_lua = good;
  // The Lua shows only in the type of an automation's condition. No script is stored, and
  // validation still asks for the server.
  with_lua["document"]["automations"]["a"] = {{"condition", {{"type", "lua.predicate"}}}};
  EXPECT_EQ(validate_state_for_browser_host(with_lua, false).error().code, "server_required");
  EXPECT_EQ(validate_state_for_browser_host(with_lua, false).error().message,
            "Lua を含むワールドはサーバーで実行してください");
  // A lua_scripts member counts once it holds an entry, so the empty one gives false. A script_id
  // counts when it is a string, at any depth and inside arrays, while the number 5 does not. The
  // name lua_scripts also counts as the value of collection.
  const std::pair<const char*, bool> lua_cases[] = {
      {R"({"lua_scripts": {}})", false},
      {R"({"lua_scripts": {"s": {}}})", true},
      {R"([{"nested": {"script_id": "s"}}])", true},
      {R"({"script_id": 5})", false},
      {R"({"op": {"collection": "lua_scripts"}})", true},
      {R"({"checkpoints": {"c": {"lua_scripts": {"s": {}}, "script_id": "s"}}})", false},
  };
  for (const auto& [text, expected] : lua_cases) EXPECT_EQ(value_holds_lua(parse(text)), expected) << text;
}

// The host reads the command from the envelope as the personal data scrub leaves it: what is
// applied and what the receipt keeps are the same scrubbed payload.
TEST(HostedSession, TheCommandIsReadFromTheScrubbedEnvelope) {
  auto opened = open_browser_host(joined_preview_state(), false);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  BrowserHost host = std::move(*opened);
  support::SeededRandomSource random(3);
  // The draft inside the payload is there to be dropped: it must be missing both from the stored
  // preferences and from the receipt's payload.
  Json sent = envelope("op-prefs", "preferences.update",
                       parse(R"({"chat": {"order": ["a"], "collapsed": true, "draft": "kept by nobody"}})"),
                       host.read_state());
  // This personal key sits at the top of the envelope, beside the payload, so the scrub has to
  // reach both levels.
  sent["email"] = "someone@example.com";
  auto ack = submit_browser_host_operation(host, "local-author", sent, t0, false, random);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  const Json& state = host.read_state();
  // The expected text has collapsed before order although the payload was sent the other way
  // round, because it follows the sorted order of the keys.
  EXPECT_EQ(compact(state["preferences"]["local-author"]["chat"]), R"({"collapsed":true,"order":["a"]})");
  const Json* receipt = nullptr;
  // Receipts are stored under the participant id, a colon and the operation id. The participant id
  // is not at hand here, so the receipt is found by the end of its key.
  for (const auto& [key, entry] : state["operations"].items())
    if (key.ends_with(":op-prefs")) receipt = &entry;
  // Fatal, because the next lines dereference the pointer.
  ASSERT_NE(receipt, nullptr);
  EXPECT_FALSE((*receipt)["command"].contains("email"));
  EXPECT_EQ(compact((*receipt)["command"]["payload"]), R"({"chat":{"collapsed":true,"order":["a"]}})");
}

// Each derived record is given a value that a fresh host would not have, so a reset can be told
// from a record left alone. A refused replacement and then an accepted one run against the same
// marks.
TEST(HostedSession, OpenAndReplaceStartTheDerivedRecordsAfresh) {
  auto opened = open_browser_host(joined_preview_state(), false);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  BrowserHost host = std::move(*opened);
  // After opening, the host is the only owner of its state. A second owner matters: a join must
  // then leave the shared copy untouched.
  EXPECT_EQ(host.state.use_count(), 1);
  EXPECT_TRUE(json_equal(host.access_snapshot, access_snapshot_of_state(host.read_state())));
  // The lowest possible time means that no clock reading comes before it, so the first tick has
  // receipts to look at.
  EXPECT_EQ(host.next_receipt_expiry, std::numeric_limits<std::int64_t>::min());

  host.pose_samples["p"] = Json::object();
  host.physics.readiness_reports["x"] = ReadinessReport{};
  host.access_revision = 7;
  host.next_receipt_expiry = 5;
  host.lighting_key_cache["hall"] = "key";
  const Json hosted = host.read_state();

  Json other_owner = hosted;
  // A different owner is what makes this the state of another session, which is the ground for the
  // refusal.
  other_owner["owner"] = "someone-else";
  auto refused = replace_browser_host_state(host, other_owner);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "別のセッションの状態では置き換えられません");
  EXPECT_TRUE(json_equal(host.read_state(), hosted));
  EXPECT_EQ(host.pose_samples.size(), 1u);
  EXPECT_EQ(host.physics.readiness_reports.size(), 1u);
  // The lighting cache is emptied even though the replacement was refused, while the pose samples
  // and readiness reports above survive it. Losing a cache entry does not alter the session's
  // state.
  EXPECT_TRUE(host.lighting_key_cache.empty());

  Json newer = hosted;
  // The new access entry is looked for twice below, in the state and in the snapshot, since a
  // snapshot left from the old state would lack it.
  newer["resource_acl"] = {{"handout:h", "gm"}};
  ASSERT_TRUE(replace_browser_host_state(host, newer).has_value());
  EXPECT_EQ(host.read_state()["resource_acl"]["handout:h"], "gm");
  EXPECT_EQ(host.access_snapshot["resource_acl"]["handout:h"], "gm");
  // Down from the 7 set above: the revision counts from zero again for the new state, just as the
  // expiry time goes from 5 back to the lowest value.
  EXPECT_EQ(host.access_revision, 0u);
  EXPECT_EQ(host.next_receipt_expiry, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(host.pose_samples.empty() && host.physics.readiness_reports.empty());
}

// Opens a host with a single game master. SetUp builds everything but the generator anew, so a
// test may call it again in its body to get a fresh host for each case.
struct SubmitFixture : ::testing::Test {
  BrowserHost host;
  // The participant id under which the state keeps the record; submit passes the identity
  // "local-author" instead, and the two must not be mixed up.
  std::string id;
  // SetUp does not restart this, so a test that calls SetUp again goes on drawing from where the
  // sequence stood.
  support::SeededRandomSource random{9};

  void SetUp() override {
    Json state = joined_preview_state();
    // Read before the state is moved into the host on the next line; afterwards the local state
    // can no longer be relied on.
    id = testing::participant_id_of(state, "local-author");
    auto opened = open_browser_host(std::move(state), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    host = std::move(*opened);
  }
  // Returns the result unjudged, so the same helper serves accepted and refused operations.
  // Without a time, operations are sent at the same moment, t0.
  DomainResult<Json> submit(const Json& operation, std::int64_t now = t0) {
    return submit_browser_host_operation(host, "local-author", operation, now, false, random);
  }
};

TEST_F(SubmitFixture, ReadyHandsOutTheGenerationAndARepeatGetsTheSameAck) {
  // Built once and sent twice, so the repeat has the same operation id and the same content even
  // though the state has moved on in between.
  const Json ready = envelope("op-ready", "participant.ready", Json::object(), host.read_state());
  auto ack = submit(ready);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  const Json record = host.read_state()["participants"][id];
  const std::string* stored = support::json_string(record["presence_generation"]);
  ASSERT_NE(stored, nullptr);
  const std::string generation = *stored;
  EXPECT_TRUE(generation.starts_with("presence_"));
  EXPECT_EQ((*ack)["result"]["presence_generation"], generation);
  EXPECT_TRUE(json_equal((*ack)["result"]["body_position"], record["body_position"]));
  EXPECT_EQ(host.read_state()["last_persisted_at"], t0);
  // The receipt holds exactly the ack that was returned, which is what lets a repeat be answered
  // without running the command again.
  EXPECT_TRUE(json_equal(host.read_state()["operations"][id + ":op-ready"]["ack"], *ack));

  // A repeat goes straight to admission: same ack, no new persistence time.
  auto again = submit(ready, t0 + 10);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(compact(*again), compact(*ack));
  // Still t0 and not t0 + 10, which would be the value if the repeat had been applied as a new
  // operation.
  EXPECT_EQ(host.read_state()["last_persisted_at"], t0);

  // Ready again keeps the generation; the ack still carries it.
  auto second = submit(envelope("op-ready-2", "participant.ready", Json::object(), host.read_state()));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["result"]["presence_generation"], generation);
}

// What the receipt keeps of a command is its scrubbed envelope, byte for byte, whether the same
// operation id was refused first or not and whether the scrub changed the envelope or left it as
// sent; a repeat answers from it, and a changed repeat is told apart from it. A refusal keeps no
// receipt.
TEST_F(SubmitFixture, TheReceiptKeepsTheScrubbedEnvelopeAfterARefusalAndAnswersRepeats) {
  struct Case {
    const char* name;
    const char* type;
    Json refused;   // payload the command refuses (none: the first try succeeds)
    Json accepted;  // payload it takes
    Json changed;   // another payload under the same operation id
    bool chat;      // a chat receipt keeps its digest, not the envelope
  };
  // The refused payloads fail on something that does not exist, a participant or a channel, while
  // the rest of the payload is fine. The two commands with a null there go straight to the
  // accepted try.
  const Case cases[] = {
      {"rename", "participant.update", Json{{"participant_id", "nobody"}, {"display_name", "勇者"}},
       Json{{"participant_id", id}, {"display_name", "勇者"}}, Json{{"participant_id", id}, {"display_name", "魔王"}},
       false},
      {"prefs", "preferences.update", nullptr, parse(R"({"chat": {"order": ["a"], "draft": "dropped"}})"),
       parse(R"({"chat": {"order": ["b"]}})"), false},
      {"ready", "participant.ready", nullptr, Json::object(), Json{{"extra", 1}}, false},
      {"chat", "chat.send", Json{{"text", "こんばんは"}, {"channel_id", "nowhere"}}, Json{{"text", "こんばんは"}}, Json{{"text", "さようなら"}}, true},
  };
  // Both passes run on one host, so receipts of the first are still there in the second. The pass
  // letter in the operation id keeps them apart.
  for (const bool personal : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(personal ? "with a personal key" : "as the scrub leaves it");
    // A chat operation id carries the time it was made.
    const std::string pass = personal ? "c" : "d";
    // For the rename case this gives "op-crename" in the first pass and "op-drename" in the
    // second. The chat id leaves out the case name, which works because there is one chat case per
    // pass.
    const std::string op = c.chat ? "chat." + pass + "." + std::to_string(t0) : "op-" + pass + c.name;
    const std::string key = id + ":" + op;
    // Builds the envelope against the state as it stands at the call, which is why each try makes
    // its own.
    const auto sent = [&](const Json& payload) {
      Json operation = envelope(op, c.type, payload, host.read_state());
      if (personal) operation["email"] = "someone@example.com";  // the scrub drops it
      return operation;
    };
    if (!c.refused.is_null()) {
      // The whole state is taken as text, so a receipt, a counter or a time left behind by the
      // refusal would show up as a difference.
      const std::string before = testing::dump(host.read_state());
      auto refused = submit(sent(c.refused));
      ASSERT_FALSE(refused.has_value()) << c.name;
      EXPECT_EQ(testing::dump(host.read_state()), before) << c.name;
    }
    const Json accepted = sent(c.accepted);
    auto ack = submit(accepted);
    ASSERT_TRUE(ack.has_value()) << c.name << ": " << ack.error().message;
    // A reference into the hosted state, read only before the next submit, since a submit may
    // write to that state.
    const Json& receipt = host.read_state()["operations"][key];
    if (c.chat) {
      EXPECT_FALSE(receipt.contains("command")) << c.name;
    } else {
      // The expected text comes from scrubbing the sent envelope directly. In the pass without a
      // personal key this also covers envelopes that the scrub has no email to remove from.
      EXPECT_EQ(compact(receipt["command"]), compact(scrub_operation_payload(accepted))) << c.name;
      EXPECT_FALSE(receipt["command"].contains("email")) << c.name;
    }
    // Taken after the accepted try. The repeat and the changed repeat come 10 and 20 later, so a
    // time written by either of them would differ from this dump.
    const std::string after = testing::dump(host.read_state());
    auto again = submit(accepted, t0 + 10);
    ASSERT_TRUE(again.has_value()) << c.name << ": " << again.error().message;
    EXPECT_EQ(compact(*again), compact(*ack)) << c.name;
    auto changed = submit(sent(c.changed), t0 + 20);
    ASSERT_FALSE(changed.has_value()) << c.name;
    EXPECT_EQ(changed.error().message, "同じ操作IDで内容を変更できません") << c.name;
    EXPECT_EQ(testing::dump(host.read_state()), after) << c.name;
  }
}

// A second participant joins the hosted session on the session's join rules: the physics
// revision and access snapshot follow it; a refused join leaves the hosted state as it was.
TEST_F(SubmitFixture, AJoinFollowsTheSessionsRulesAndARefusalChangesNothing) {
  // The change is made to a fresh host before the join, and the join with the given role must then
  // fail with the code.
  struct Refusal {
    const char* code;
    const char* role;
    std::function<void(Json&)> change;
  };
  const Refusal refusals[] = {
      {"quota_exceeded", "pl", [](Json& s) { s["max_participants"] = 1; }},
      // The join brings the stale capabilities up to date before it counts, and puts them back.
      {"quota_exceeded", "pl",
       [](Json& s) {
         s["max_participants"] = 1;
         for (auto& [id, record] : s["participants"].items()) record["capabilities"] = Json::array();
       }},
      {"invalid_role", "owner", [](Json&) {}},
  };
  for (const auto& [code, role, change] : refusals) {
    // A fresh host for each case, because the changes write limits and stale lists into the state
    // that would carry over.
    SetUp();
    change(host.writable_state());
    // Copied after the change, so the comparison covers what the join did and not the setup. With
    // a limit of 1 and the game master already counted, one more participant is too many.
    const Json before = host.read_state();
    auto refused = join_browser_host_participant(host, "player-1", "プレイヤー", role, random);
    ASSERT_FALSE(refused.has_value()) << code;
    EXPECT_EQ(refused.error().code, code);
    EXPECT_EQ(compact(host.read_state()), compact(before)) << code;
  }

  // Drops the limits set by the refusals, so that the same join is now accepted.
  SetUp();
  // The revision and the snapshot are copied before the join; both must differ afterwards, since a
  // new participant changes what each is drawn from.
  const Json revision = support::member_or_null(host.read_state(), "_browser_physics_revision");
  const Json snapshot = host.access_snapshot;
  auto joined = join_browser_host_participant(host, "player-1", "プレイヤー", "pl", random);
  ASSERT_TRUE(joined.has_value()) << joined.error().message;
  EXPECT_EQ((*joined)["role"], "pl");
  EXPECT_EQ((*joined)["connected"], true);
  EXPECT_FALSE(json_equal(support::member_or_null(host.read_state(), "_browser_physics_revision"), revision));
  EXPECT_FALSE(json_equal(host.access_snapshot, snapshot));
  // Joining again is coming back: the same participant, its role kept.
  auto again = join_browser_host_participant(host, "player-1", "観戦者", "spectator", random);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)["id"], (*joined)["id"]);
  EXPECT_EQ((*again)["role"], "pl");
}

// A hosted join brings in step the capabilities of every participant written since the last
// command's upkeep, however it was written, and leaves every record holding the list its role
// gives, as a join that walks them all would; a refused join hands back what it was to bring in
// step.
TEST_F(SubmitFixture, AHostedJoinLeavesEveryParticipantsCapabilitiesInStep) {
  // A game master's role gives two capabilities, so an empty list is plainly out of step and a
  // join that skipped the record would leave it empty.
  const auto stale_author = [this](Json& state) { state["participants"][id]["capabilities"] = Json::array(); };
  // The same, in a step the host hears; `also` writes more in it.
  const auto stale_author_heard = [&](const std::function<void(Json&)>& also) {
    const HostWriteWatch watch(host);
    Json& state = host.writable_state();
    // Called so that the watch hears of this participant's record; the result is not needed. It
    // has to come before the write below, while the watch is alive.
    entry_for_write(state, "participants", id);
    stale_author(state);
    also(state);
  };
  const auto nothing_more = [](Json&) {};
  struct Case {
    const char* name;
    std::function<void()> before;
    const char* identity;
    const char* role;
  };
  // The cases differ in how the stale list came about and what ran before the join. Each ends in a
  // join that must succeed, whatever was refused or applied earlier.
  const Case cases[] = {
      {"a write no watch heard", [&] { stale_author(host.writable_state()); }, "player-1", "gm"},
      {"a write a step heard", [&] { stale_author_heard(nothing_more); }, "player-1", "pl"},
      {"refused joins first",
       [&] {
         // With the limit at 1, the "pl" join fails on the count and the "owner" join on the role.
         // The final join still succeeds because "local-author" is already a participant and adds
         // nobody.
         stale_author_heard([](Json& state) { member_for_write(state, "max_participants") = 1; });
         // Refused after the records were brought in step, then before.
         const Json before = host.read_state();
         for (const char* role : {"pl", "owner"}) {
           auto refused = join_browser_host_participant(host, "player-1", "プレイヤー", role, random);
           // Fatal, so that a wrongly accepted join does not go on to be compared as if refused.
           ASSERT_FALSE(refused.has_value()) << role;
           EXPECT_EQ(compact(host.read_state()), compact(before)) << role;
         }
       },
       "local-author", "gm"},
      {"a command between",
       [&] {
         // The command's own upkeep now comes between the stale write and the join, so the join
         // may find nothing left to do.
         stale_author_heard(nothing_more);
         ASSERT_TRUE(submit(envelope("op-ready", "participant.ready", Json::object(), host.read_state())));
       },
       "player-1", "gm"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.before();
    auto joined = join_browser_host_participant(host, c.identity, "参加者", c.role, random);
    ASSERT_TRUE(joined.has_value()) << c.name << ": " << joined.error().message;
    const Json& participants = host.read_state()["participants"];
    // The author's list is checked in every case, including those where someone else joins: the
    // join has to mend records other than the one it adds.
    EXPECT_EQ(compact(participants[id]["capabilities"]), R"(["session_editor","moderator"])") << c.name;
    if (std::string_view(c.role) == "gm") {
      EXPECT_EQ(compact((*joined)["capabilities"]), R"(["session_editor","moderator"])") << c.name;
    }
    // Works on a copy because the call may write. A false result means it found no list to change,
    // so every record already matches its role.
    Json walked = host.read_state();
    EXPECT_FALSE(sync_participant_capabilities(walked)) << c.name;
  }
}

TEST_F(SubmitFixture, HostChecksRefuseBeforeAdmissionAndChangeNothing) {
  const Json before = host.read_state();
  Json peer = before;
  struct Case {
    Json operation;
    const char* code;
    const char* message;
  };
  Json lua = envelope("op-lua", "participant.ready", Json::object(), before);
  // The scripts sit at the top of the envelope, outside the payload, and are found there too.
  lua["lua_scripts"] = {{"s", {{"source", "return 1"}}}};
  Json lease = envelope("op-lease", "lease.acquire", {{"object_ids", {"a"}}, {"connection_id", "c"}}, before);
  Json motion = envelope("op-motion", "motion.play", {{"motion_asset_id", "asset_m"}, {"loop", false}, {"motion_target_generation", "g"}, {"intent_seq", 1}}, before);
  Json not_a_command = {{"operation_id", "op-bad"}, {"type", 5}};
  // An empty message means that only the code is compared. The lease is not among the cases
  // because it depends on connection fields that are written further down.
  const Case cases[] = {
      {lua, "server_required", "Lua を含む操作はサーバーで実行してください"},
      {motion, "server_required", "初めて使うモーションはサーバーで確認してください"},
      {not_a_command, "invalid_command", ""},
  };
  for (const Case& c : cases) {
    auto refused = submit(c.operation);
    ASSERT_FALSE(refused.has_value()) << c.message;
    EXPECT_EQ(refused.error().code, c.code);
    if (*c.message != '\0') {
      EXPECT_EQ(refused.error().message, c.message);
    }
    EXPECT_TRUE(json_equal(host.read_state(), before)) << c.message;
  }

  // lease.acquire needs a connection, and the current one when the record names it.
  host.writable_state()["participants"][id].erase("connected");
  EXPECT_EQ(submit(lease).error().message, "接続してから物体を操作してください");
  host.writable_state()["participants"][id]["connected"] = true;
  // The record now names the connection "other" while the lease was sent from "c", so the
  // participant is connected but not through the one that asks.
  host.writable_state()["participants"][id]["connection_id"] = "other";
  EXPECT_EQ(submit(lease).error().message, "接続が切り替わりました。操作をやり直してください");

  // A peer-hosted session leaves participant and voice operations to the server, features or not.
  host.allow_server_features = true;
  host.writable_state()["_peer_host"] = {{"mode", "peer"}};
  auto admin = submit(envelope("op-avatar", "avatar.set", {{"preset", "none"}}, before));
  ASSERT_FALSE(admin.has_value());
  EXPECT_EQ(admin.error().message, "参加者・通話の操作はサーバーで確定してください");
}

TEST_F(SubmitFixture, HostChecksReadTheOperationAsWritten) {
  // The host's checks look at a type written as its name only; a type written as an object
  // passes them and is left to admission. A repeated operation id is answered from its receipt
  // before the operation is judged at all.
  Json& state = host.writable_state();
  // A connected record with a named connection, so the lease cases below, sent from "old", fail on
  // the connection's name and not for want of a connection.
  state["participants"][id]["connected"] = true;
  state["participants"][id]["connection_id"] = "current";
  // Leaves a receipt for "op-once". The case that reuses this id with a motion must be refused as
  // a mismatch, and not by the check for new motions.
  ASSERT_TRUE(submit(envelope("op-once", "participant.ready", Json::object(), state)).has_value());
  const Json motion = {{"motion_asset_id", "asset_m"}, {"loop", false}, {"motion_target_generation", "g"}, {"intent_seq", 1}};
  // Turns a type such as "motion.play" into an object with that name as its key and null as its
  // value. The name is still there to be seen, but no longer as a string.
  const auto written_as_object = [&](std::string_view operation_id, std::string_view type, const Json& payload) {
    Json operation = envelope(operation_id, type, payload, host.read_state());
    operation["type"] = Json{{std::string(type), nullptr}};
    return operation;
  };
  Json numbered = envelope("x", "participant.ready", Json::object(), host.read_state());
  numbered["operation_id"] = 5;
  struct Case {
    const char* name;
    bool peer;
    Json operation;
    const char* code;  // empty: accepted
    const char* message;
  };
  const char* server_only = "参加者・通話の操作はサーバーで確定してください";
  // In peer mode a voice_mode of null still counts as a voice change and is left to the server,
  // the number 3 is refused as malformed, and settings without the key are accepted.
  const Case cases[] = {
      {"motion by name", false, envelope("op-m1", "motion.play", motion, host.read_state()), "server_required",
       "初めて使うモーションはサーバーで確認してください"},
      {"motion as object", false, written_as_object("op-m2", "motion.play", motion), "invalid_command", "typeが必要です"},
      {"lease of another connection", false,
       envelope("op-l1", "lease.acquire", {{"object_ids", {"a"}}, {"connection_id", "old"}}, host.read_state()),
       "connection_replaced", "接続が切り替わりました。操作をやり直してください"},
      {"lease as object", false, written_as_object("op-l2", "lease.acquire", {{"object_ids", {"a"}}, {"connection_id", "old"}}),
       "invalid_command", "typeが必要です"},
      {"repeat with another payload", false, envelope("op-once", "motion.play", Json::object(), host.read_state()),
       "operation_mismatch", ""},
      {"numbered id", false, numbered, "invalid_command", ""},
      {"voice mode null in peer mode", true,
       envelope("op-s1", "session.settings", {{"voice_mode", nullptr}}, host.read_state()), "server_required", server_only},
      {"voice mode of another kind in peer mode", true,
       envelope("op-s2", "session.settings", {{"voice_mode", 3}}, host.read_state()), "invalid_command", ""},
      {"game settings in peer mode", true,
       envelope("op-s3", "session.settings", {{"show_nameplates", false}}, host.read_state()), "", ""},
      {"kick as object in peer mode", true, written_as_object("op-k", "participant.kick", {{"participant_id", id}}),
       "invalid_command", "typeが必要です"},
  };
  for (const Case& c : cases) {
    if (c.peer) host.writable_state()["_peer_host"] = {{"mode", "peer"}};
    // Taken after the peer member is written, so a refusal is compared with the state it actually
    // met. An accepted case moves the state on, hence a new copy each time.
    const Json before = host.read_state();
    auto result = submit(c.operation);
    if (*c.code == '\0') {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name << " gave " << compact(*result);
      EXPECT_EQ(result.error().code, c.code) << c.name << ": " << result.error().message;
      if (*c.message != '\0') {
        EXPECT_EQ(result.error().message, c.message) << c.name;
      }
      EXPECT_TRUE(json_equal(host.read_state(), before)) << c.name;
    }
    // Removed again so that the next case starts outside peer mode.
    host.writable_state().erase("_peer_host");
  }
}

// A state is supported unless an area, or an object that can move into one, has a collision shape
// the browser does not handle. The cases vary one thing at a time: the shape, what moves, and
// where the area is declared.
TEST(AreaSupport, OnlyObjectsThatMeetAreasNeedKnownShapes) {
  // The extra state is parsed first and the objects are put into its document, so the extra part
  // may bring document members of its own, such as scene presets. It must not rely on its own
  // objects, which are overwritten.
  auto with = [](const char* objects, const char* extra = "{}") {
    Json state = parse(extra);
    state["document"]["objects"] = parse(objects);
    return supports_browser_areas(state);
  };
  const char* area_mesh = R"({"zone": {"kind": "volume", "components": {"collision": {"shape": "mesh"}}}})";
  const char* mesh_crate = R"("crate": {"kind": "prop", "components": {"collision": {"shape": "mesh"}}})";
  const std::string area_and_crate =
      std::string(R"({"zone": {"kind": "volume", "components": {"collision": {"shape": "box"}}}, )") + mesh_crate +
      "}";
  const std::string crate_only = std::string("{") + mesh_crate + "}";
  EXPECT_FALSE(with(area_mesh));
  EXPECT_TRUE(with(R"({"zone": {"kind": "volume", "components": {"collision": {"shape": "capsule"}}}})"));
  EXPECT_TRUE(with(R"({"zone": {"kind": "trigger"}})"));
  // Switching the collision off does not help: the shape of an area is judged even when disabled.
  EXPECT_FALSE(with(R"({"zone": {"kind": "volume", "components": {"collision": {"shape": "mesh", "enabled": false}}}})"));
  // A mesh crate matters only when it can move into an area.
  EXPECT_TRUE(with(area_and_crate.c_str()));
  // The number 5 among the leased ids is passed over, and the crate after it is still found.
  EXPECT_FALSE(with(area_and_crate.c_str(), R"({"leases": {"l": {"object_ids": [5, "crate"]}}})"));
  EXPECT_FALSE(with(area_and_crate.c_str(), R"({"animations": {"a": {"target_object_id": "crate"}}})"));
  // The crate is leased and can move, but without an area there is nothing for it to meet, so its
  // shape does not matter.
  EXPECT_TRUE(with(crate_only.c_str(), R"({"leases": {"l": {"object_ids": ["crate"]}}})"));
  // The area only in a scene preset opens the gate; the scene holds the crate, so its shape counts.
  EXPECT_FALSE(with(crate_only.c_str(), R"({"leases": {"l": {"object_ids": ["crate"]}},
      "document": {"scene_presets": {"hall": {"object_overrides": {"crate": {"kind": "trigger"}}}}}})"));
  // A spawned trigger volume counts where a scene holds it, and not without document objects.
  const char* spawned = R"({"runtime_spawned": {"v": {"kind": "volume", "components": {"collision": {"shape": "mesh"}}}}})";
  // The same spawned volume gives opposite answers: refused when the document has an objects
  // member, even an empty one, and accepted when there is no document.
  EXPECT_FALSE(with("{}", spawned));
  EXPECT_TRUE(supports_browser_areas(parse(spawned)));
  // Objects on a parent cycle belong to no scene; the document pass still tests an area among them.
  const char* cycle = R"({"a": {"kind": "volume", "parent_id": "b", "components": {"collision": {"shape": "mesh"}}},
                          "b": {"kind": "prop", "parent_id": "a"},
                          "zone": {"kind": "trigger"},
                          "c": {"parent_id": "d", "components": {"collision": {"shape": "mesh"}}},
                          "d": {"parent_id": "c"}})";
  // Objects a and b are each other's parent, so no scene holds them; the mesh on a is still
  // noticed because it is an area itself.
  EXPECT_FALSE(with(cycle));
  Json leased_cycle = parse(cycle);
  // With a gone, the remaining area is a plain trigger. The leased mesh object c is on a cycle
  // with d and so in no scene, which means it cannot meet that area.
  leased_cycle.erase("a");
  EXPECT_TRUE(with(compact(leased_cycle).c_str(), R"({"leases": {"l": {"object_ids": ["c"]}}})"));
  // An operation envelope carries none of these keys.
  EXPECT_TRUE(supports_browser_areas(parse(R"({"type": "object.move", "payload": {"kind": "volume"}})")));
}

TEST_F(SubmitFixture, TickWithNothingDueKeepsCachesAndSnapshot) {
  ASSERT_TRUE(browser_host_tick(host, t0, false).has_value());  // the first tick expires receipts
  host.lighting_key_cache["hall"] = "key";
  // A value that could not come from the state. If the tick rebuilt the snapshot, the marker would
  // be gone.
  host.access_snapshot = Json{{"marker", true}};
  auto changed = browser_host_tick(host, t0 + 1000, false);
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(host.lighting_key_cache.size(), 1u);
  EXPECT_TRUE(host.access_snapshot["marker"].is_boolean());
}

// A join is heard for what it writes, so the receipts' index is brought up to date from that
// alone, joined or refused, and then still answers as one read afresh.
TEST(HostedChatReceipts, AJoinLeavesTheIndexKept) {
  auto opened = open_browser_host(joined_preview_state(), false);
  ASSERT_TRUE(opened.has_value());
  BrowserHost host = std::move(*opened);
  support::SeededRandomSource random(4);
  // Gives the index some receipts to hold, so that comparing it with a fresh one is more than
  // comparing two empty ones.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(submit_browser_host_operation(host, "local-author",
                                              envelope("chat.j" + std::to_string(i) + "." + std::to_string(t0), "chat.send",
                                                       Json{{"text", "やあ"}}, host.read_state()),
                                              t0, false, random)
                    .has_value());
  const auto answers_afresh = [&](const char* after) {
    SCOPED_TRACE(after);
    // Looked at before asking for the index, which takes in the writes heard so far. If everything
    // were marked as written, a full reread would hide a join that was not followed entry by
    // entry.
    EXPECT_FALSE(host.receipt_writes.all);
    ChatReceiptIndex afresh;
    afresh.rebuild(host.read_state());
    EXPECT_TRUE(hosted_chat_receipts(host) == afresh);
  };
  // Brings the index up to date with the posts first, so that what is heard afterwards belongs to
  // the join alone.
  hosted_chat_receipts(host);
  ASSERT_TRUE(join_browser_host_participant(host, "player-1", "プレイヤー", "pl", random).has_value());
  answers_afresh("a join");
  ASSERT_FALSE(join_browser_host_participant(host, "player-2", "プレイヤー", "owner", random).has_value());
  answers_afresh("a refused join");
  // Joined from a copy another holder still reads.
  const Json held = host.read_state();
  // Shares the host's state, so the join has to write to a copy. The separate deep copy above is
  // what the shared one is compared with to show that it did not change.
  const std::shared_ptr<Json> holder = host.state;
  ASSERT_TRUE(join_browser_host_participant(host, "player-3", "プレイヤー", "pl", random).has_value());
  EXPECT_EQ(compact(*holder), compact(held));
  answers_afresh("a join on a copy");
  ASSERT_TRUE(submit_browser_host_operation(host, "player-1",
                                            envelope("chat.j9." + std::to_string(t0), "chat.send", Json{{"text", "こんにちは"}},
                                                     host.read_state()),
                                            t0, false, random)
                  .has_value());
  answers_afresh("a post after the joins");
}

// Two hosts of one session take the same random commands: one keeps its receipts' index from
// step to step, the other reads it afresh before each. Their answers and states stay byte for
// byte the same, and the kept index stays the one read afresh, through chat posts at the edges of
// the window and of the clock's lead, retries, refusals after the expiry pass (which put the
// dropped receipts back), the quota at its limit, ticks, clock jumps past the window and
// restores of an earlier state.
TEST(HostedChatReceipts, TheKeptIndexAnswersAsOneReadAfresh) {
  constexpr std::int64_t window = 900000;
  Json start = joined_preview_state();
  support::SeededRandomSource joining(6);
  ASSERT_TRUE(join_session_participant(start, "player-1", "プレイヤー", "pl", joining).has_value());
  const std::string gm = testing::participant_id_of(start, "local-author");
  // Both hosts are opened from copies of one state, so their participant ids agree and one
  // operation fits both.
  auto opened_kept = open_browser_host(start, false);
  auto opened_afresh = open_browser_host(start, false);
  ASSERT_TRUE(opened_kept.has_value() && opened_afresh.has_value());
  BrowserHost kept = std::move(*opened_kept), afresh = std::move(*opened_afresh);
  // Equal seeds, one generator per host: each draws the same values as long as both take the same
  // path, so ids and dice agree too.
  support::SeededRandomSource kept_random(3), afresh_random(3);
  std::mt19937_64 pick(13);
  // Gives a number from 0 to n - 1. The argument must be at least 1, since 0 - 1 wraps round in an
  // unsigned type. Choices are drawn once per step and shared by both hosts.
  const auto draw = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(pick); };
  std::int64_t now = t0;
  std::uint64_t sent = 0;
  std::vector<std::pair<std::string, Json>> sent_operations;
  std::vector<Json> saved{start};
  std::map<std::string, int> outcomes;

  // The same step on both hosts, with the same answer.
  const auto both = [&](const std::function<DomainResult<Json>(BrowserHost&, support::RandomSource&)>& run) {
    // Forgets what this host has heard, so its index is read from the whole state at the next use.
    // The other host keeps its record, and that is the only difference between them.
    afresh.receipt_writes = HeardWrites{};
    const DomainResult<Json> a = run(kept, kept_random);
    const DomainResult<Json> b = run(afresh, afresh_random);
    EXPECT_EQ(a.has_value(), b.has_value());
    if (a && b) {
      EXPECT_EQ(compact(*a), compact(*b));
    } else if (!a && !b) {
      EXPECT_EQ(a.error(), b.error());
    }
    // The short text is joined to the step's name and counted, for example as "retry ok" or
    // "chat.edit not_found".
    return a ? std::string("ok") : a.error().code;
  };
  const auto submit = [&](const std::string& who, const Json& operation) {
    // Recorded before the outcome is known, so later retries also resend operations that were
    // refused.
    sent_operations.emplace_back(who, operation);
    return both([&](BrowserHost& host, support::RandomSource& random) {
      return submit_browser_host_operation(host, who, operation, now, false, random);
    });
  };
  const auto replace = [&](const Json& state) {
    return both([&](BrowserHost& host, support::RandomSource&) -> DomainResult<Json> {
      TRY(replace_browser_host_state(host, state));
      return Json();
    });
  };
  // The time up to which receipts count as expired: the later of the window's start and the marker
  // in the state. With now at 1000000 the window starts at 100000, and a marker of 150000 wins. A
  // missing marker stands for the lowest time and so loses.
  const auto threshold = [&](const Json& state) {
    const Json& marker = state.contains("chat_receipts_expired_through") ? state["chat_receipts_expired_through"]
                                                                          : Json(std::numeric_limits<std::int64_t>::min());
    return std::max(now - window, marker.get<std::int64_t>());
  };

  for (int step = 0; step < 1500; ++step) {
    // The clock moves on by 0 to 1999 each step and does not go back, not even when an earlier
    // state is restored.
    now += static_cast<std::int64_t>(draw(2000));
    const std::string who = draw(3) == 0 ? "player-1" : "local-author";
    // Six of the sixteen values send a chat message. The value 15 does nothing, and so does 9
    // while there is no operation to retry yet.
    const std::uint64_t kind = draw(16);
    std::string done;
    if (kind < 6) {
      // The current time appears twice to be drawn more often. The two threshold entries lie on
      // either side of the expiry edge, and the last two on either side of how far ahead a time
      // may be.
      const std::int64_t stamps[] = {now, now, now - 3000, threshold(kept.read_state()), threshold(kept.read_state()) + 1,
                                     now + 120000, now + 120001};
      const std::string id = "chat.r" + std::to_string(++sent) + "." + std::to_string(stamps[draw(std::size(stamps))]);
      // One message in five names a channel that does not exist, so it is refused late, after
      // receipts were dropped that must then be put back.
      const char* channel = draw(5) == 0 ? "missing" : "main";
      done = "chat.send " + submit(who, envelope(id, "chat.send", Json{{"text", "やあ"}, {"channel_id", channel}},
                                                  kept.read_state()));
    } else if (kind == 6) {
      const std::string id = "chat.r" + std::to_string(++sent) + "." + std::to_string(now);
      done = "dice.request " + submit(who, envelope(id, "dice.request", Json{{"text", "2d6"}}, kept.read_state()));
    } else if (kind == 7) {
      const std::string id = "chat.r" + std::to_string(++sent) + "." + std::to_string(now);
      done = "chat.edit " + submit(who, envelope(id, "chat.edit", Json{{"message_id", "message.none"}, {"text", "x"}},
                                                  kept.read_state()));
    } else if (kind == 8) {
      done = "participant.ready " +
             submit(who, envelope("op-" + std::to_string(++sent), "participant.ready", Json::object(), kept.read_state()));
    } else if (kind == 9 && !sent_operations.empty()) {
      // Copied rather than referenced: submit appends to this same list, which may move its
      // elements. It also keeps the changed text on the next line out of the recorded original.
      auto [sender, operation] = sent_operations[draw(sent_operations.size())];
      if (draw(3) == 0) operation["payload"]["text"] = "別の本文";
      done = "retry " + submit(sender, operation);
    } else if (kind == 10) {
      done = "tick " + both([&](BrowserHost& host, support::RandomSource& random) -> DomainResult<Json> {
               return Json(TRY(browser_host_tick(host, now, false, random)));
             });
    } else if (kind == 11) {
      // Moves the threshold to at least the old clock time, so receipts up to then fall out of the
      // window together. No host is called; the next step meets the gap.
      now += window + static_cast<std::int64_t>(draw(60000));
      done = "jump";
    } else if (kind == 12) {
      saved.push_back(kept.read_state());
      done = "save";
    } else if (kind == 13) {
      // The state goes back while the clock stays, so receipts and the expiry marker return to
      // older values that the kept index has to follow.
      done = "restore " + replace(saved[draw(saved.size())]);
    } else if (kind == 14) {
      // Live chat receipts filled up to the quota, or to one below it.
      Json state = kept.read_state();
      ChatReceiptIndex index;
      index.rebuild(state);
      const std::size_t live = index.live(threshold(state));
      const std::size_t target = 1023 + draw(2);
      // Adds only what is missing: with 1000 live receipts and a target of 1024 it adds numbers
      // 1000 to 1023, and none if the target is already met. Their times lie less than half a
      // window back, and the step number in the key keeps fills apart.
      for (std::size_t i = live; i < target; ++i)
        state["operations"][gm + ":chat.fill" + std::to_string(step) + "-" + std::to_string(i) + "." +
                            std::to_string(now - static_cast<std::int64_t>(draw(window / 2)))] =
            Json{{"ack", Json::object()}, {"chat_digest", "d"}};
      done = "fill " + replace(state);
    } else {
      done = "idle";
    }
    ++outcomes[done];
    // Fatal, because once the two states differ every later step would differ as well; the message
    // names the first step that went wrong.
    ASSERT_EQ(compact(kept.read_state()), compact(afresh.read_state())) << "step " << step << " " << done;
    ChatReceiptIndex read_afresh;
    read_afresh.rebuild(kept.read_state());
    // Asking after every step also brings the kept index up to date each time, so it is carried
    // forward in small steps across the whole run.
    ASSERT_TRUE(hosted_chat_receipts(kept) == read_afresh) << "step " << step << " " << done;
  }
  // Makes sure the random run reached each of these outcomes, since an unreached one would pass
  // unnoticed. An outcome that did not occur reads as 0 from the map and fails here. A new seed,
  // step count or set of choices may need this list checked again.
  for (const char* outcome : {"chat.send ok", "chat.send not_found", "chat.send operation_expired",
                              "chat.send invalid_command", "chat.send quota_exceeded", "chat.edit not_found",
                              "dice.request ok", "participant.ready ok", "retry ok", "retry operation_mismatch",
                              "tick ok", "restore ok", "fill ok"})
    EXPECT_GT(outcomes[outcome], 0) << outcome;
}

}  // namespace
}  // namespace vornakel::domain
