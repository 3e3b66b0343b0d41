/*
 * Checks the preview of an automation event: it reports what a run would change and leaves the
 * session state as it was. A run that is refused still yields a report, with ok false and the
 * error inside, while a caller without the needed rights or an unknown gimmick yields an error and
 * no report. To check the reported changes independently, a helper runs the same gimmick on a
 * copy, projects the author's view before and after, and compares the two. Smaller tests cover the
 * removal of internal event keys and the choice of log entries for a viewer.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "domain/automation/automation_preview.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/session_view.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    // A second member without editing rights, needed for the test of who may preview. The random
    // source is a member because joining draws from it too.
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    author = testing::participant_id_of(state, "local-author");
  }
  support::SeededRandomSource random{3};
  Json state;
  std::string author;
};

TEST_F(PreviewTest, EmptyRunChangesNothing) {
  const Json before = state;
  // A custom event no gimmick listens for, and events that aren't objects at all, count as
  // successful runs with nothing in them, not as errors.
  for (const Json& event : {parse(R"({"type":"custom.nothing","_scene_id":"scene.yard"})"), Json(), Json("text"), Json(4)}) {
    auto report = preview_automation_event(state, "local-author", event, t0);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    EXPECT_EQ(compact(*report), R"({"changes":[],"logs":[],"ok":true,"pending_dice_count":0})");
  }
  EXPECT_TRUE(support::json_equal(state, before));
}

// A run that writes, and one refused after it wrote, leave the state as it was to its bytes,
// whichever scene the gimmick is bound to and however often the preview is asked.
TEST_F(PreviewTest, ARunThatWritesLeavesTheStateAsItWas) {
  state["document"]["feature_declarations"].push_back("state.session");
  // "enter" writes its variable first and is then refused at the teleport, so it covers a run that
  // fails halfway. "set" increments a counter, which would show if an earlier preview had leaked
  // into the state.
  state["document"]["automations"] = parse(R"({
      "set":{"id":"set","title":"灯","trigger":{"type":"manual.triggered"},"scene_id":"scene.hall",
             "capabilities":{"actions":["state.set","state.increment"]},
             "actions":[{"type":"state.set","scope":"session","key":"lamp","value":true},
                        {"type":"state.increment","scope":"session","key":"count","value":2}]},
      "yard":{"id":"yard","title":"庭","trigger":{"type":"manual.triggered"},"scene_id":"scene.yard",
              "capabilities":{"actions":["state.set"]},
              "actions":[{"type":"state.set","scope":"session","key":"lamp","value":"yard"}]},
      "ping":{"id":"ping","trigger":{"type":"custom.ping"},"capabilities":{"actions":["state.set"]},
              "actions":[{"type":"state.set","scope":"session","key":"pinged","value":1}]},
      "enter":{"id":"enter","title":"入口","trigger":{"type":"area.entered"},
               "capabilities":{"actions":["state.set","player.teleport"]},
               "actions":[{"type":"state.set","scope":"session","key":"entered","value":true},
                          {"type":"player.teleport","position":[0,0,0]}]}})");
  // The count starts at 1 and the gimmick adds 2, so each preview of "set" must report 3.
  state["variables"] = parse(R"({"session":{"count":1}})");
  const std::string before = compact(state);
  // The last row repeats the first. If the first preview had left its write behind, this one would
  // report 5.
  const struct {
    const char* event;
    bool ok;
    const char* changed;  // a text the report's changes hold, when the run stood
  } cases[] = {
      {R"({"type":"manual.triggered","payload":{"automation_id":"set"}})", true, R"("count":3)"},
      {R"({"type":"manual.triggered","payload":{"automation_id":"yard"}})", true, R"("lamp":"yard")"},
      {R"({"type":"custom.ping","_scene_id":"scene.hall"})", true, R"("pinged":1)"},
      {R"({"type":"area.entered"})", false, ""},
      {R"({"type":"manual.triggered","payload":{"automation_id":"set"}})", true, R"("count":3)"},
  };
  for (const auto& c : cases) {
    auto report = preview_automation_event(state, "local-author", parse(c.event), t0);
    // A refused run has a value as well; the refusal shows only in the report's ok member.
    ASSERT_TRUE(report.has_value()) << c.event << ": " << report.error().message;
    EXPECT_EQ((*report)["ok"], c.ok) << c.event << ": " << compact(*report);
    if (c.ok) {
      EXPECT_NE(compact((*report)["changes"]).find(c.changed), std::string::npos) << compact(*report);
    }
    // The text was taken once, before the loop, so a change left by an earlier case would fail
    // here too.
    EXPECT_EQ(compact(state), before) << c.event;
  }
}

// The changes a preview reports, as found from two whole views of the author, before a run of the
// gimmick on a copy of the state and after it, and from the variables.
Json changes_from_whole_views(const Json& found, const std::string& gimmick) {
  // The run goes to a copy, so found stays usable as the "before" side.
  Json work = found;
  // The actor is copied out of the state, so the run can rewrite the participant without altering
  // the actor it was given.
  const Json actor = *find_member_participant(work, "local-author").value();
  const Json before = project_session_for_participant(found, "local-author").value();
  EXPECT_TRUE(run_manual_automation(work, actor, Json{{"automation_id", gimmick}, {"confirmed", true}}, t0));
  const Json after = project_session_for_participant(work, "local-author").value();
  Json changes = Json::array();
  // Equal values add nothing. An entry that exists on one side only is compared with null, so
  // creations and removals are reported as well.
  const auto add = [&](const char* collection, const std::string& id, const Json& a, const Json& b) {
    if (!support::json_equal(a, b)) changes.push_back(Json{{"collection", collection}, {"id", id}, {"before", a}, {"after", b}});
  };
  // The caller compares the result as text, so the order of these collections is part of the
  // expected outcome, and so is the order of the additions below.
  for (const char* key : {"objects", "items", "characters", "handouts", "audio", "animations", "effects",
                          "presentations", "timelines", "participants"}) {
    const Json& a = support::member_or_null(before, key);
    const Json& b = support::member_or_null(after, key);
    // The union of ids from both sides, since an entry may exist only before or only after the
    // run. The set also lists each id once and in sorted order.
    std::set<std::string> ids;
    for (const Json* side : {&a, &b})
      if (side->is_object())
        for (const auto& [id, value] : side->items()) ids.insert(id);
    for (const std::string& id : ids) add(key, id, support::member_or_null(a, id), support::member_or_null(b, id));
  }
  for (const char* member : {"active_scene_id", "status"})
    add("session", member, support::member_or_null(before, member), support::member_or_null(after, member));
  // Variables are read from the two states themselves and not from the projected views.
  add("state", "variables", support::member_or_null(found, "variables"), support::member_or_null(work, "variables"));
  return changes;
}

// Ids made at random for each run, blanked so that two runs compare.
Json without_random_ids(Json value) {
  // Arrays are walked as well, because items() gives their indexes as keys, so random ids nested
  // in lists are reached. A matching member is replaced whole, whatever its type, and other values
  // are returned as they came.
  if (value.is_object() || value.is_array())
    for (auto& [key, member] : value.items())
      member = key == "event_id" || key.ends_with("_generation") ? Json("-") : without_random_ids(std::move(member));
  return value;
}

// Whatever a gimmick writes, the preview reports what two whole views would show changed, and
// leaves the state as it was.
TEST_F(PreviewTest, ChangesAreThoseOfTwoWholeViews) {
  for (const char* feature : {"state.session", "object.runtime", "dice.request", "scene.activate", "player.teleport"})
    state["document"]["feature_declarations"].push_back(feature);
  // The lamp already holds true, so the "nothing" gimmick writes the value that is there.
  state["variables"]["session"]["lamp"] = true;
  // "nothing" and "roll" name no collection, since writing an equal value or asking for dice must
  // show no change. The others each name a collection that must appear among the changes.
  const struct {
    const char* name;
    const char* action;
    const char* changed;  // the collection a change names, or none
  } cases[] = {
      {"nothing", R"({"type":"state.set","scope":"session","key":"lamp","value":true})", nullptr},
      {"variables", R"({"type":"state.set","scope":"session","key":"lamp","value":"on"})", "state"},
      {"object", R"({"type":"object.set_visible","target_object_id":"object.lamp","visible":false})", "objects"},
      {"participant", R"({"type":"player.teleport","position":[1,2,3]})", "participants"},
      {"roll", R"({"type":"dice.request","text":"2d6"})", nullptr},
      {"scene", R"({"type":"scene.activate","scene_id":"scene.yard"})", "session"},
  };
  for (const auto& c : cases) {
    const Json action = parse(c.action);
    // The gimmick is stored under the case's name, which the second loop uses as its automation
    // id. Its capabilities list the action's own type and the one object that a case touches.
    state["document"]["automations"][c.name] = Json{{"id", c.name},
                                                   {"title", c.name},
                                                   {"trigger", {{"type", "manual.triggered"}}},
                                                   {"scene_id", "scene.hall"},
                                                   {"capabilities", {{"actions", Json::array({action["type"]})},
                                                                     {"objects", Json::array({"object.lamp"})}}},
                                                   {"actions", Json::array({action})}};
  }
  // The hall as its first run leaves it: a run that sets nothing new then writes nothing shown.
  ASSERT_TRUE(run_manual_automation(state, *find_member_participant(state, "local-author").value(),
                                    Json{{"automation_id", "nothing"}, {"confirmed", true}}, t0));
  // A second loop, so that all gimmicks are in the document and the first run is done before any
  // snapshot is taken.
  for (const auto& c : cases) {
    const std::string found = compact(state);
    auto report = preview_automation_event(
        state, "local-author", Json{{"type", "manual.triggered"}, {"payload", {{"automation_id", c.name}}}}, t0);
    ASSERT_TRUE(report.has_value()) << c.name << ": " << report.error().message;
    ASSERT_EQ((*report)["ok"], true) << c.name << ": " << compact(*report);
    // This has to hold before the comparison below means anything, because the helper starts its
    // own run from this same state.
    EXPECT_EQ(compact(state), found) << c.name;
    const Json changes = without_random_ids((*report)["changes"]);
    // The preview and the helper run the gimmick separately and draw different random ids, so both
    // sides are blanked before their texts are compared. The order of the changes has to agree as
    // well.
    EXPECT_EQ(compact(changes), compact(without_random_ids(changes_from_whole_views(state, c.name)))) << c.name;
    bool named = false;
    for (const Json& change : changes) named = named || (c.changed != nullptr && change["collection"] == c.changed);
    // For a case without a collection, named stays false and the expected value is false too, so
    // one check serves both kinds.
    EXPECT_EQ(named, c.changed != nullptr) << c.name << ": " << compact(changes);
    if (c.changed == nullptr) {
      EXPECT_EQ(compact(changes), "[]") << c.name;
    }
  }
}

TEST_F(PreviewTest, RefusedRunsBecomeFailureReports) {
  // The only gimmick listens for an area event, so it can't be started by hand, and its teleport
  // names no target.
  state["document"]["automations"] = parse(R"({"a":{"id":"a","title":"入口","trigger":{"type":"area.entered"},
      "capabilities":{"actions":["player.teleport"]},
      "actions":[{"type":"player.teleport","position":[0,0,0]}]}})");
  // The three refusals come from different stages: the manual event lacks an id, the gimmick isn't
  // a manual one, and the action itself fails during the run. Only the last message is prefixed
  // with the gimmick's title.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"manual.triggered"})",
       R"({"changes":[],"error":{"code":"invalid_command","message":"automation_idが必要です"},"logs":[],"ok":false})"},
      {R"({"type":"manual.triggered","payload":{"automation_id":"a"}})",
       R"({"changes":[],"error":{"code":"not_authorized","message":"この手動の仕掛けを実行できません"},"logs":[],"ok":false})"},
      {R"({"type":"area.entered"})",
       R"({"changes":[],"error":{"code":"invalid_target","message":"ギミック「入口」: 物体の範囲イベントでは移動対象を明示してください"},"logs":[],"ok":false})"},
  };
  for (const auto& [event, report] : cases) {
    auto result = preview_automation_event(state, "local-author", parse(event), t0);
    ASSERT_TRUE(result.has_value()) << event;
    EXPECT_EQ(compact(*result), report) << event;
  }
  // A gimmick the draft doesn't hold is no run at all: the preview names it.
  auto unknown = preview_automation_event(state, "local-author",
                                          parse(R"({"type":"manual.triggered","payload":{"automation_id":"gone"}})"), t0);
  ASSERT_FALSE(unknown.has_value());
  // The missing id is appended to the message, so the whole error is compared and not just its
  // code.
  EXPECT_EQ(unknown.error(), (DomainError{"not_found", "仕掛けが見つかりません: gone"}));
}

TEST_F(PreviewTest, OnlySourceEditingGameMastersMayPreview) {
  struct Case {
    const char* identity;
    const char* code;
    const char* message;
  };
  // The capabilities are cut down on a copy, because the loop below still needs the state as it
  // was set up.
  Json no_source = state;
  no_source["participants"][author]["capabilities"] = parse(R"(["session_editor","moderator"])");
  // An empty message means that only the code is checked for that caller.
  const Case cases[] = {
      {"player-1", "not_authorized", "制作編集権限が必要です"},
      {"stranger", "not_member", ""},
  };
  for (const Case& c : cases) {
    auto result = preview_automation_event(state, c.identity, Json::object(), t0);
    ASSERT_FALSE(result.has_value()) << c.identity;
    EXPECT_EQ(result.error().code, c.code);
    if (*c.message) {
      EXPECT_EQ(result.error().message, c.message);
    }
  }
  auto result = preview_automation_event(no_source, "local-author", Json::object(), t0);
  ASSERT_FALSE(result.has_value());
  // The author may edit the session but not read the source, and gets a different message from the
  // player, who lacks the editing right.
  EXPECT_EQ(result.error().message, "制作ソースの読取権限が必要です");
}

TEST_F(PreviewTest, InternalEventKeysNeverReachTheRun) {
  // Only object keys that begin with an underscore are removed; "a_b" stays. An array or a text is
  // returned unchanged even when its content begins with one, and null stays null.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"x","_scene_id":"s","_":1,"a_b":2})", R"({"a_b":2,"type":"x"})"},
      {R"(["_a"])", R"(["_a"])"},
      {R"("_text")", R"("_text")"},
      {"null", "null"},
  };
  for (const auto& [event, cleaned] : cases) EXPECT_EQ(compact(strip_internal_event_keys(parse(event))), cleaned);
}

TEST_F(PreviewTest, RunLogsAreTheAppendedEntriesTheViewerSees) {
  // One old visible entry, then the run's two entries of which the newer is hidden from everyone.
  const Json hidden_audience = parse(R"({"scope":"participants","participant_ids":[]})");
  // The order counts: entries are picked by their position in the log, and the audience decides
  // among those left.
  state["automation_logs"] = Json::array({Json{{"id", "old"}}, Json{{"id", "new_1"}},
                                          Json{{"id", "new_2"}, {"audience", hidden_audience}}});
  // The 1 is the log's length before the run, so "old" is skipped though the viewer could see it.
  // "new_2" falls away because its audience lists no participants.
  auto logs = collect_run_logs(state, 1, "local-author");
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(compact(*logs), R"([{"id":"new_1"}])");
  // A start equal to the log's length of 3 means the run logged nothing, which gives an empty
  // array and not an error.
  auto none = collect_run_logs(state, 3, "local-author");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(compact(*none), "[]");
}

}  // namespace
}  // namespace vornakel::domain
