/*
 * Checks session services that work on a plain Json state: audit records, admission of external
 * events, the document check with its Lua compilation, and the small selections behind timers,
 * cues, effects and pose samples. The external event tests share a fixture with a joined game
 * master, and admitting an event there changes the state that later calls in the same test see.
 * The other tests build their input inline and call one function at a time. Error texts are
 * compared word for word, so rewording a message means changing it here too.
 */
#include <gtest/gtest.h>

#include "domain/session/services/audit_record.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/automation/external_events.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/session/session_state.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

// The actor is copied from the participant's "id" as it stands, so the number 7 stays a number,
// while a null participant or one without an id is recorded as null. The time is stored unchecked,
// even when negative.
TEST(AuditRecordTest, RecordsKeepTheirOrderAndActor) {
  support::SeededRandomSource random(2);
  Json state = parse(R"({"state_epoch":3,"audit":[]})");
  append_audit_record(state, Json(), "automation.event", Json{{"n", 1}}, -5, random);
  append_audit_record(state, parse(R"({"id":7})"), "chat.edit", Json(), t0, random);
  append_audit_record(state, parse(R"({"role":"gm"})"), "item.reset", Json(), t0, random);
  ASSERT_EQ(state["audit"].size(), 3u);
  EXPECT_EQ(compact(state["audit"][0]["actor"]), "null");
  EXPECT_EQ(compact(state["audit"][0]["at"]), "-5");
  EXPECT_EQ(compact(state["audit"][1]["actor"]), "7");
  EXPECT_EQ(compact(state["audit"][2]["actor"]), "null");
  EXPECT_EQ(compact(state["audit"][2]["epoch"]), "3");
  // Both records were made at t0, so the time can't be what tells their ids apart.
  EXPECT_NE(state["audit"][1]["id"], state["audit"][2]["id"]);
  EXPECT_TRUE(state["audit"][0]["id"].get<std::string>().starts_with("audit_"));
}

class ExternalEventTest : public ::testing::Test {
 protected:
  // The sender has to be a member before an event is admitted; an identity that never joined gets
  // not_member.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random));
  }
  // Reads the epoch when called, so a test that changes state_epoch must do so before it builds
  // the event.
  Json event(std::string_view id) {
    return Json{{"id", id}, {"type", "area.entered"}, {"expected_epoch", state["state_epoch"]}, {"area_id", "a"}};
  }
  // Runs on the fixture's state at the fixed time t0; an admitted event leaves its receipt and a
  // raised revision there.
  DomainResult<Json> admit(std::string_view identity, const Json& e) {
    return admit_external_event(state, identity, e, AutomationRunContext{t0}, random);
  }

  support::SeededRandomSource random{4};
  Json state;
};

TEST_F(ExternalEventTest, RedeliveryGetsTheStoredAcknowledgement) {
  // Read before the first admission, because the acknowledgement carries the revision after it has
  // been raised by one.
  const std::uint64_t before = state["state_revision"].get<std::uint64_t>();
  const Json e = event("ev-1");
  auto ack = admit("local-author", e);
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(compact(*ack), R"({"event_id":"ev-1","state_revision":)" + std::to_string(before + 1) + "}");
  const std::string after = dump(state);
  // The second delivery is answered from the stored receipt: the same acknowledgement comes back
  // and the state dump is unchanged, so nothing ran twice and the revision did not rise again.
  EXPECT_EQ(compact(*admit("local-author", e)), compact(*ack));
  EXPECT_EQ(dump(state), after);
  Json changed = e;
  changed["area_id"] = "b";
  // Reusing an id counts as redelivery only if the event is the same; here just the area differs,
  // and that is enough for a refusal.
  EXPECT_EQ(admit("local-author", changed).error(), (DomainError{"operation_mismatch", "イベントIDが再利用されています"}));
}

TEST_F(ExternalEventTest, Refusals) {
  Json no_epoch = event("ev");
  no_epoch.erase("expected_epoch");
  Json wrong_type = event("ev");
  wrong_type["type"] = "area.moved";
  // An event without expected_epoch is handled as one from an old epoch, not as one with a missing
  // field. An empty id counts as missing.
  const std::pair<Json, DomainError> cases[] = {
      {event(std::string(161, 'e')), {"invalid_event", "イベントIDが長すぎます"}},
      {event(""), {"invalid_command", "idが必要です"}},
      {no_epoch, {"stale_epoch", "古いイベントです"}},
      {wrong_type, {"invalid_event", "サーバー空間イベントではありません"}},
  };
  for (const auto& [e, error] : cases) EXPECT_EQ(admit("local-author", e).error(), error) << compact(e);
  // 160 characters is the longest id accepted; the first case above is one longer.
  EXPECT_TRUE(admit("local-author", event(std::string(160, 'e'))).has_value());
  EXPECT_EQ(admit("stranger", event("ev-2")).error().code, "not_member");
  // Set last because a paused session refuses events even from the game master, which would hide
  // the refusals tested before.
  state["status"] = "paused";
  EXPECT_EQ(admit("local-author", event("ev-3")).error().code, "not_authorized");
}

TEST_F(ExternalEventTest, AFailingGimmickRefusesTheEventAndLeavesNoTrace) {
  // A teleport on an area event that names nobody has no one to move.
  state["document"]["automations"]["door"] = parse(R"({"id":"door","title":"扉","trigger":{"type":"area.entered"},
      "capabilities":{"actions":["player.teleport"]},"actions":[{"type":"player.teleport","position":[0,0,0]}]})");
  const std::string before = dump(state);
  // The gimmick's own error comes back with its title in front, so the reader learns which gimmick
  // refused the event.
  EXPECT_EQ(admit("local-author", event("ev-1")).error(),
            (DomainError{"invalid_target", "ギミック「扉」: 物体の範囲イベントでは移動対象を明示してください"}));
  EXPECT_EQ(dump(state), before);
  // With the gimmick switched off, the very same event id is admitted. Had the refused attempt
  // left a receipt, this would not be a first delivery.
  state["document"]["automations"]["door"]["enabled"] = false;
  EXPECT_TRUE(admit("local-author", event("ev-1")).has_value());
}

TEST_F(ExternalEventTest, TriggeredGimmicksRunWithTheEvent) {
  // A gimmick with a trigger and no actions, which leaves the audit record as the thing to look
  // at; the event itself is stored as the record's data.
  state["document"]["automations"]["door"] = parse(R"({"trigger":{"type":"area.entered"}})");
  ASSERT_TRUE(admit("local-author", event("ev-1")).has_value());
  ASSERT_EQ(state["audit"].size(), 1u);
  EXPECT_EQ(state["audit"][0]["kind"], "automation.event");
  EXPECT_EQ(state["audit"][0]["data"]["type"], "area.entered");
}

TEST_F(ExternalEventTest, ReceiptsOfEarlierEpochsAndTheOldestAreDropped) {
  ASSERT_TRUE(admit("local-author", event("old")));
  // Moves the session to another epoch. The receipt of "old" still names the earlier one and is
  // dropped when the next event is admitted.
  state["state_epoch"] = 2;
  ASSERT_TRUE(admit("local-author", event("new")));
  EXPECT_FALSE(state["external_events"].contains("old"));
  // Together with "new" these make 4096 receipts, the most that are kept, so admitting one more
  // pushes one out.
  for (int i = 0; i < 4095; ++i)
    state["external_events"]["r" + std::to_string(i)] =
        Json{{"ack", Json{{"state_revision", 100 + i}}}, {"event", Json{{"expected_epoch", 2}}}};
  // Age is judged by the revision in the acknowledgement. With 50 this receipt lies below the
  // others, which run from 100 to 4194, so it is the one to go.
  state["external_events"]["new"]["ack"]["state_revision"] = 50;
  // The next receipt gets a revision above 10000 and so can't be taken for the oldest itself.
  state["state_revision"] = 10000;
  ASSERT_TRUE(admit("local-author", event("latest")));
  EXPECT_EQ(state["external_events"].size(), 4096u);
  EXPECT_FALSE(state["external_events"].contains("new"));
  EXPECT_TRUE(state["external_events"].contains("latest"));
}

// The document rules run first, with their own messages; the scripts are compiled afterwards,
// in key order, and only the first broken one is reported.
TEST(DocumentCheckTest, RulesThenScriptsInKeyOrder) {
  const Json fixture = testing::read_fixture("draft_world.json");
  const auto with_scripts = [&](const char* scripts) {
    Json document = fixture;
    document["lua_scripts"] = parse(scripts);
    document["feature_declarations"] = Json::array({"lua.execute", "object.transform"});
    return document;
  };
  const auto with_lamp_parent = [&](const char* parent) {
    Json document = fixture;
    document["objects"]["object.lamp"]["parent_id"] = parent;
    return document;
  };
  // Lamp and spawn point at each other, and both parents exist, so the refusal has to come from
  // the cycle check and not from the one for dangling parents.
  Json ring = fixture;
  ring["objects"]["object.root"]["parent_id"] = nullptr;
  ring["objects"]["object.lamp"]["parent_id"] = "object.spawn";
  ring["objects"]["object.spawn"]["parent_id"] = "object.lamp";
  // Copies of the lamp under ids of their own, with key and "id" kept equal, so the number of
  // objects is what breaks the rules.
  Json crowded = fixture;
  for (int i = 0; i < 12'000; ++i) {
    const std::string id = "object.box" + std::to_string(i);
    Json box = fixture["objects"]["object.lamp"];
    box["id"] = id;
    crowded["objects"][id] = std::move(box);
  }
  Json scripts_as_list = fixture;
  scripts_as_list["lua_scripts"] = Json::array();
  Json oversized = with_scripts("{}");
  // A source of nothing but spaces is valid Lua, so only its length can get it refused.
  oversized["lua_scripts"] = Json{{"a", Json{{"id", "a"}, {"source", std::string(65537, ' ')}}}};

  struct Case {
    const char* name;
    Json document;
    DomainError error;  // empty code: passes
  };
  const Case cases[] = {
      {"the fixture draft", fixture, {}},
      {"first broken script by key", with_scripts(R"({"b":{"source":"return ("},"a":{"source":"x ="},"c":{"source":"return 1"}})"),
       {"invalid_lua", R"(syntax error: [string "world-script"]:1: unexpected symbol near <eof>)"}},
      {"entry without a source is the empty text", with_scripts(R"({"a":{"name":"no source"}})"), {}},
      {"precompiled chunk", with_scripts(R"({"a":{"source":"\u001bLua"}})"),
       {"invalid_lua", "syntax error: attempt to load a binary chunk (mode is 't')"}},
      {"oversized source is a document rule", oversized, {"invalid_document", "Lua source上限超過"}},
      {"scripts as a list", scripts_as_list, {"invalid_document", "lua_scriptsはID辞書です"}},
      {"not a document", Json::array(), {"invalid_document", "未対応のWorld schemaです"}},
      {"dangling parent", with_lamp_parent("object.gone"), {"invalid_document", "親が存在しません: object.gone"}},
      {"parent cycle", ring, {"invalid_document", "階層が循環しています"}},
      {"more than 10,000 objects", crowded, {"invalid_document", "Object上限を超えています"}},
  };
  for (const Case& c : cases) {
    auto checked = validate_document_with_lua(c.document);
    if (c.error.code.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().message;
    } else {
      // A document that passes is turned into an empty error, so a wrong acceptance shows up as a
      // plain mismatch instead of reading an error that is not there.
      EXPECT_EQ(checked ? DomainError{} : checked.error(), c.error) << c.name;
    }
  }
}

TEST(AutomationSelectionTest, DueTimersAndEntries) {
  const Json state = parse(R"({
    "participants": {"p": {"id": "p", "scene_id": "s1"}, "q": {"id": "q", "scene_id": "s2", "banned": true}},
    "timers": {
      "a": {"due_at": 1000},
      "b": {"due_at": 1001},
      "c": {"due_at": 1.5e12},
      "d": {"due_at": 10, "paused": true},
      "e": {"due_at": 10, "scene_id": "s2"},
      "f": {"due_at": 10, "scene_id": "s1"},
      "g": {"due_at": 10, "completed": true}
    }
  })");
  std::vector<std::string> due;
  // At time 1000 timer a is due exactly on the limit, while b is 1 ms early and c far in the
  // future. d is paused and g completed. e belongs to s2, whose one participant is banned; f
  // belongs to s1, where p is present. A timer without a scene, like a, is not held back by
  // presence.
  for (const auto& [id, timer] : collect_due_timers(state, 1000)) due.push_back(id);
  EXPECT_EQ(due, (std::vector<std::string>{"a", "f"}));
  // The entry check alone ignores the pause: these are the values of timer d, which the collection
  // above leaves out.
  EXPECT_TRUE(scheduled_entry_is_due(state, parse(R"({"due_at":10,"paused":true})"), 1000));
  EXPECT_FALSE(scheduled_entry_is_due(state, parse(R"({"due_at":null})"), 1000));
  // A completed entry still needs a tick, even without a due time.
  EXPECT_TRUE(scheduled_entry_needs_tick(state, parse(R"({"completed":true})"), 0));
}

TEST(AutomationSelectionTest, ListsAndSteps) {
  JsonList steps;
  for (int at : {100, 100, 100, 250}) steps.push_back(Json{{"at_ms", at}});
  EXPECT_EQ(count_leading_steps_at(steps, 100), 3u);
  // Step 250 is in the list but not at its head; counting stops at the first step with another
  // time.
  EXPECT_EQ(count_leading_steps_at(steps, 250), 0u);
  EXPECT_EQ(count_leading_steps_at({}, 1), 0u);

  JsonList effects = {parse(R"({"effect":{"id":"e"},"run_id":"r1"})"), parse(R"({"effect":{"id":"e"}})"),
                      parse(R"({"effect":{"id":"x"},"run_id":"r1"})")};
  // Without a run to spare, the entry that shows "e" for a run goes. The one without a run_id
  // stays, as does the one showing another effect.
  retain_effects_except_run(effects, "e", std::nullopt);
  EXPECT_EQ(compact(Json(effects)), R"([{"effect":{"id":"e"}},{"effect":{"id":"x"},"run_id":"r1"}])");

  JsonList cues = {parse(R"({"epoch":2,"recipients":{"p":1}})"), parse(R"({"epoch":2.0,"recipients":{"p":1}})"),
                   parse(R"({"epoch":2,"recipients":{}})"), parse(R"({"epoch":2,"recipients":{"p":1},"expires_at":5})")};
  // The later cues differ from the first in one point each: an epoch written as 2.0, no
  // recipients, and an expiry equal to the time passed in. One cue is left.
  retain_entries_not_matching(cues, Json(2), 5);
  EXPECT_EQ(cues.size(), 1u);

  EXPECT_TRUE(collect_automation_participant_refs(parse(R"({"a":{"id":"a"}})"), Json()).empty());
  // Presence is lost by an explicit false; an entry that says nothing about its connection counts
  // as present.
  EXPECT_FALSE(is_present_participant_entry(parse(R"({"connected":false})")));
  EXPECT_TRUE(is_present_participant_entry(parse(R"({})")));

  Json timers = parse(R"({"a":{"completed":true},"b":{},"c":{"completed":true}})");
  // Takes the completed entries out of the object it is given and returns them, so the timers
  // passed in shrink to b.
  EXPECT_EQ(extract_completed_entries(timers).size(), 2u);
  EXPECT_EQ(compact(timers), R"({"b":{}})");

  EvaluationTiming timing;
  // The times are in nanoseconds and come out as milliseconds with three decimals: 2,000,499,900
  // ns is 2000.4999 ms, rounded to 2000.5, and 12,345,600 ns becomes 12.346.
  record_evaluation_step(timing, "context", 0, 2'000'499'900);
  record_evaluation_step(timing, "lua", 0, 12'345'600);
  EXPECT_EQ(compact(evaluation_timing_rows(timing)),
            R"({"context":{"count":1,"elapsed_ms":2000.5},"lua":{"count":1,"elapsed_ms":12.346}})");
}

TEST(OperationServicesTest, EffectDurationsAndPoseSamples) {
  // A looping effect has no default end. Only the boolean true makes a loop, so "yes" below gets
  // the usual 3000 ms, and an effect without an asset gets no duration.
  EXPECT_EQ(default_effect_duration_ms(std::nullopt, "effect.play", parse(R"({"asset_id":"a","loop":true})")),
            std::nullopt);
  EXPECT_EQ(default_effect_duration_ms(std::nullopt, "effect.play", parse(R"({"asset_id":"a","loop":"yes"})")), 3000);
  EXPECT_EQ(default_effect_duration_ms(std::nullopt, "effect.play", parse(R"({})")), std::nullopt);
  // A duration that was given is passed through as it is, even a negative one.
  EXPECT_EQ(default_effect_duration_ms(-5, "effect.play", parse(R"({})")), -5);

  const Json state = parse(R"({"state_epoch":2,"active_scene_id":"s2",
      "participants":{"a":{"presence_generation":"g"},"b":{"presence_generation":"g","removed":true}}})");
  PoseSamples samples{
      {"a", parse(R"({"_state_epoch":2,"_presence_generation":"g","_scene_id":"s2"})")},
      {"b", parse(R"({"_state_epoch":2,"_presence_generation":"g","_scene_id":"s2"})")},
      {"c", parse(R"({"_state_epoch":2,"_scene_id":"s2"})")},
      {"d", parse(R"({"_state_epoch":2,"_presence_generation":"g","_scene_id":"s1"})")},
  };
  // Sample a stays: its epoch and presence generation match, and its participant has no scene of
  // its own, so the active scene s2 counts. b was removed, c is no participant, and d was taken in
  // another scene.
  retain_current_pose_samples(samples, state);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples.begin()->first, "a");
}

}  // namespace
}  // namespace vornakel::domain
