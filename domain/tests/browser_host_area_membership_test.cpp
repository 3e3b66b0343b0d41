/*
 * Builds small JSON session states, runs area membership over them and checks the members, poses,
 * events and diagnostics written back into the same state. Most tests call pass, which evaluates
 * the hall once, and read the outcome through members and events. The AreaTick tests go through
 * tick_browser_areas, where a stored signature per space decides whether it is evaluated, and the
 * HostTick tests through a whole host tick with pose samples and a cached area flag. Membership
 * carries over between evaluations, so the order of edits and passes within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/browser_host/area_membership.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using support::member_or_null;

Json placed(Json position, Json components, Json extra = Json::object()) {
  Json object = {{"kind", "prop"},
                 {"scene_id", "hall"},
                 {"transform", {{"position", position}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
                 {"components", components}};
  // A merge patch replaces plain values and arrays, merges nested objects and removes a key whose
  // value in extra is null.
  object.merge_patch(extra);
  return object;
}

// A box-shaped trigger volume of the given size centred at the position.
Json zone(Json position, Json size) {
  // The size is the full edge length, so zone({0, 1, 0}, {2, 2, 2}) covers y from 0 to 2 and x and
  // z from -1 to 1, which encloses a player standing at the origin.
  return placed(position, {{"collision", {{"shape", "box"}, {"size", size}, {"is_trigger", true}}}});
}

// The defaults describe a player who is counted in an area: connected, ready and standing at the
// origin of the active scene. Tests spoil or extend this through extra, where a null removes the
// key altogether.
Json player(const std::string& identity, Json extra = Json::object()) {
  Json record = {{"id", identity}, {"identity_id", identity}, {"role", "player"}, {"connected", true},
                 {"ready", true}, {"presence_generation", 1}, {"body_position", {0, 0, 0}}};
  record.merge_patch(extra);
  return record;
}

Json session(Json objects, Json participants) {
  return {{"status", "open"}, {"state_epoch", 1}, {"state_revision", 1}, {"active_scene_id", "hall"},
          {"document", {{"objects", std::move(objects)}}}, {"participants", std::move(participants)}};
}

struct Pass {
  bool changed;
  Json diagnostics;
};

// Runs one evaluation with a fresh diagnostics object, so what it returns concerns this call
// alone, while membership stays in state for the next call. Objects and colliders are derived anew
// each time, so edits to the document between calls take effect.
Pass pass(Json& state, std::int64_t now = 1000) {
  const Json objects = effective_runtime_objects(state, "hall");
  Json diagnostics = Json::object();
  const bool changed = update_area_membership(state, "hall", objects, build_area_colliders(objects), now, diagnostics);
  return {changed, diagnostics};
}

// The raised events as "type area member", in the order of their receipts' revisions.
std::vector<std::string> events(const Json& state) {
  // Receipts sit in an object keyed by id, whose iteration order need not be the order in which
  // they were raised, hence the pairs with the revision first.
  std::vector<std::pair<std::uint64_t, std::string>> listed;
  const Json& receipts = member_or_null(state, "external_events");
  if (receipts.is_object())
    for (const auto& [id, receipt] : receipts.items()) {
      const Json& event = receipt["event"];
      const Json& payload = event["payload"];
      // A participant's event names participant_id. An object's event lacks it and must carry
      // object_id, because a const JSON object may not be indexed with a missing key.
      const std::string who = payload.contains("participant_id") ? payload["participant_id"].get<std::string>()
                                                                 : payload["object_id"].get<std::string>();
      listed.emplace_back(receipt["ack"]["state_revision"].get<std::uint64_t>(),
                          event["type"].get<std::string>() + " " + event["object_id"].get<std::string>() + " " + who);
    }
  // Pairs compare by revision and then by text, so a tie still gives a fixed order.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> out;
  for (auto& [revision, text] : listed) out.push_back(text);
  return out;
}

// Const lookup creates no keys, so the hall's record and the area's entry must already exist.
// Where the area itself may be gone, test with contains instead, as the disabled trigger check
// below does.
const Json& members(const Json& state, const char* area) { return state["area_membership"]["scene:hall"]["members"][area]; }

TEST(AreaMembership, BodyCapsulesFollowTheStance) {
  struct Case {
    Json stance;
    double top;  // the capsule's highest point above the feet
  };
  // Each thin box is 0.02 high, so it pins the capsule's end closely. For a top of 1.78, reach
  // spans 1.765 to 1.785 and is touched, while above spans 1.79 to 1.81 and is missed. At the
  // feet, floor ends at 0.025 and ground at 0.01. A null stance removes the key, and both that and
  // the unknown "flying" are measured as standing.
  for (const Case& c : {Case{nullptr, 1.78}, Case{"crouching", 1.12}, Case{"prone", 0.52}, Case{"flying", 1.78}}) {
    Json state = session({{"reach", zone({0, c.top - 0.005, 0}, {0.3, 0.02, 0.3})},
                          {"above", zone({0, c.top + 0.02, 0}, {0.3, 0.02, 0.3})},
                          {"floor", zone({0, 0.015, 0}, {0.3, 0.02, 0.3})},
                          {"ground", zone({0, 0.0, 0}, {0.3, 0.02, 0.3})}},
                         {{"p1", player("p1", {{"_stance", c.stance}})}});
    pass(state);
    EXPECT_TRUE(members(state, "reach").contains("participant:p1")) << c.stance;
    EXPECT_TRUE(members(state, "above").empty()) << c.stance;
    EXPECT_TRUE(members(state, "floor").contains("participant:p1")) << c.stance;  // reaches down to 0.02
    EXPECT_TRUE(members(state, "ground").empty()) << c.stance;
  }
  // A prone body lies along its own Z axis and turns with the body about Y.
  const Json ahead = zone({0, 0.27, 0.72}, {0.04, 0.04, 0.04}), beside = zone({0.72, 0.27, 0}, {0.04, 0.04, 0.04});
  // A quarter turn about Y carries the body's Z axis onto X, so the capsule leaves ahead and
  // reaches beside. The quaternions of length 2 and 1.04 have no turning part, and both must leave
  // the body along Z.
  for (auto [rotation, in_front] : {std::pair{Json{0, 0, 0, 2}, true}, std::pair{Json{0, 0.70710678, 0, 0.70710678}, false},
                                    std::pair{Json{0, 0, 0, 1.04}, true}}) {
    Json state = session({{"ahead", ahead}, {"beside", beside}},
                         {{"p1", player("p1", {{"_stance", "prone"}, {"body_rotation", rotation}})}});
    pass(state);
    EXPECT_EQ(members(state, "ahead").contains("participant:p1"), in_front) << rotation;
    EXPECT_EQ(members(state, "beside").contains("participant:p1"), !in_front) << rotation;
  }
}

TEST(AreaMembership, OnlyReadyPlayersInTheSpaceAreTested) {
  const char* spoilers[] = {R"({"ready": false})",      R"({"connected": null})", R"({"role": "spectator"})",
                            R"({"pending_teleport": {}})", R"({"removed": true})", R"({"body_position": [0, 0]})",
                            R"({"scene_id": "cellar"})"};
  // Each entry alters one thing about a player standing inside the box, so an empty membership can
  // be put down to that change. The null removes connected, a pending_teleport counts even as an
  // empty object, and a position of two numbers is not usable.
  for (const char* spoiler : spoilers) {
    Json state = session({{"zone", zone({0, 1, 0}, {2, 2, 2})}}, {{"p1", player("p1", Json::parse(spoiler))}});
    pass(state);
    // This lookup needs the zone's entry to exist: an evaluated area gets one even when nobody
    // qualifies to be in it.
    EXPECT_TRUE(members(state, "zone").empty()) << spoiler;
    EXPECT_TRUE(events(state).empty()) << spoiler;
  }
  // No area and no record: nothing is written.
  Json empty = session({{"rock", placed({0, 0, 0}, Json::object())}}, {{"p1", player("p1")}});
  EXPECT_FALSE(pass(empty).changed);
  EXPECT_FALSE(empty.contains("area_membership"));
}

TEST(AreaMembership, ChangesRaiseEventsOnceAndFollowPresenceAndEpoch) {
  Json state = session({{"zone", zone({0, 1, 0}, {2, 2, 2})}}, {{"p1", player("p1")}, {"p2", player("p2")}});
  EXPECT_TRUE(pass(state).changed);
  EXPECT_EQ(events(state), (std::vector<std::string>{"area.entered zone p1", "area.entered zone p2"}));
  EXPECT_FALSE(pass(state).changed);  // nothing moved

  state["participants"]["p2"]["body_position"] = {9, 0, 0};
  // A rejoin with a new presence enters anew, without leaving first.
  state["participants"]["p1"]["presence_generation"] = 2;
  // Both changes are handled in one pass. p1 has not moved, but its new presence generation makes
  // it a new arrival, while p2 at x = 9 is beyond the box's edge at x = 1 and raises an exit.
  pass(state);
  EXPECT_EQ(events(state), (std::vector<std::string>{"area.entered zone p1", "area.entered zone p2",
                                                     "area.entered zone p1", "area.exited zone p2"}));
  // After a new epoch everyone inside enters again and nobody leaves.
  state["participants"]["p2"]["body_position"] = {0, 0, 0};
  // This pass makes p2 a recorded member again, so that there is someone whose exit could be
  // raised when the epoch changes.
  pass(state);
  state["state_epoch"] = 2;
  state["participants"]["p2"]["body_position"] = {9, 0, 0};
  // Dropping the old receipts limits the next events call to what the following pass raises.
  state.erase("external_events");
  pass(state);
  EXPECT_EQ(events(state), (std::vector<std::string>{"area.entered zone p1"}));
  EXPECT_EQ(state["area_membership"]["scene:hall"]["epoch"], 2);

  // Disabling the trigger drops its members silently; enabling it again lets them enter.
  state.erase("external_events");
  state["document"]["objects"]["zone"]["components"]["trigger"] = {{"enabled", false}};
  pass(state);
  // The area's whole entry disappears, unlike that of an enabled area without occupants, which
  // stays as an empty one. With no member remembered, p1 counts as entering once the trigger is
  // back.
  EXPECT_FALSE(state["area_membership"]["scene:hall"]["members"].contains("zone"));
  state["document"]["objects"]["zone"]["components"]["trigger"]["enabled"] = true;
  pass(state);
  EXPECT_EQ(events(state), (std::vector<std::string>{"area.entered zone p1"}));
}

TEST(AreaMembership, AtMost128EventsPerPass) {
  Json participants = Json::object();
  for (int i = 0; i < 130; ++i) {
    // Counting from 1000 keeps the ids at four digits, so their text order equals their numeric
    // order and p1128 and p1129 are the last two.
    const std::string id = "p" + std::to_string(1000 + i);
    participants[id] = player(id);
  }
  Json state = session({{"zone", zone({0, 1, 0}, {2, 2, 2})}}, participants);
  pass(state);
  EXPECT_EQ(events(state).size(), 128u);
  EXPECT_EQ(members(state, "zone").size(), 128u);
  // A player whose event did not fit into the pass must not be recorded as a member. Otherwise the
  // next pass would see no change and the entry would never be raised.
  EXPECT_FALSE(members(state, "zone").contains("participant:p1128"));
  pass(state);
  // The receipts of both passes are still present, so the list holds the first 128 events followed
  // by the 2 that were held over.
  const std::vector<std::string> all = events(state);
  ASSERT_EQ(all.size(), 130u);
  EXPECT_EQ(all[128], "area.entered zone p1128");
  EXPECT_EQ(all[129], "area.entered zone p1129");
}

TEST(AreaMembership, AFastObjectIsSweptAcrossAThinArea) {
  // The gm stands 50 units away, so the ball alone can touch the pane, but its identity is needed
  // for the ball's record below.
  Json gm = player("gm", {{"role", "gm"}, {"body_position", {50, 0, 0}}});
  Json state = session({{"pane", zone({0, 1, 0}, {4, 4, 0.05})},
                        {"ball", placed({0, 1, -3}, {{"collision", {{"shape", "sphere"}, {"radius", 0.1}}},
                                                     {"interaction", {{"grabbable", true}}}})},
                        {"pebble", placed({1, 1, 0.2}, {{"collision", {{"shape", "sphere"}, {"radius", 0.1}}}})}},
                       {{"gm", gm}});
  pass(state);
  EXPECT_TRUE(members(state, "pane").empty());
  // The grabbable ball has its pose remembered as the starting point for the next sweep. The
  // pebble has a collider but is neither grabbable nor given a physics body.
  EXPECT_TRUE(state["area_membership"]["scene:hall"]["poses"].contains("object:ball"));
  EXPECT_FALSE(state["area_membership"]["scene:hall"]["poses"].contains("object:pebble"));  // it never moves

  // The pane is 0.05 thick around z = 0 and the ball's radius is 0.1, so neither z = -3 nor z = 3
  // touches it. Only the path between the remembered and the new pose crosses it.
  state["document"]["objects"]["ball"]["transform"]["position"] = {0, 1, 3};
  pass(state);
  EXPECT_TRUE(members(state, "pane").contains("object:ball"));
  Json record = state["area_membership"]["scene:hall"]["members"]["pane"]["object:ball"];
  // An object has no identity of its own to raise events with, so its record carries that of the
  // gm and names the object in the payload.
  EXPECT_EQ(record, Json::parse(R"({"identity": "gm", "payload": {"object_id": "ball"}})"));
  // The ball has stayed at z = 3, so this time there is no path through the pane and the
  // membership gained by the sweep ends with an exit.
  pass(state);
  EXPECT_EQ(events(state), (std::vector<std::string>{"area.entered pane ball", "area.exited pane ball"}));

}

TEST(AreaMembership, RefusedEventsLeaveDiagnosticsAndStand) {
  Json state = session({{"zone", zone({0, 1, 0}, {2, 2, 2})}}, {{"p1", player("p1")}});
  state["status"] = "paused";
  const Pass first = pass(state);
  EXPECT_TRUE(first.changed);
  // The key joins "area", the area's id and the member's key, so refusals for different members of
  // one area do not overwrite each other.
  EXPECT_EQ(first.diagnostics, Json::parse(R"({"area:zone:participant:p1":
      {"code": "not_authorized", "message": "入室準備が完了するまで操作できません"}})"));
  EXPECT_TRUE(members(state, "zone").contains("participant:p1"));
  // p1 was recorded as a member despite the refusal, so this pass finds no change and makes no
  // second attempt. This differs from the event limit, where the unraised entry is held over.
  const Pass second = pass(state);
  EXPECT_TRUE(second.diagnostics.empty());  // not raised again
}

// Spreads three players over three spaces: p1 in the hall, p2 with scene_id false in the shared
// space and p3 in the attic. The zone without a scene_id belongs to each of them, while the hall
// has its own zone as well.
Json ticked_session() {
  Json state = session({{"zone", zone({0, 1, 0}, {2, 2, 2})}}, {{"p1", player("p1")}});
  state["participants"]["p2"] = player("p2", {{"scene_id", false}});
  state["participants"]["p3"] = player("p3", {{"scene_id", "attic"}});
  state["document"]["objects"]["shared_zone"] = zone({0, 1, 0}, {2, 2, 2});
  state["document"]["objects"]["shared_zone"].erase("scene_id");
  return state;
}

TEST(AreaTick, SignaturesSkipQuietScenesAndRetryMovedOnes) {
  Json state = ticked_session();
  EXPECT_TRUE(tick_browser_areas(state, 1000));
  const Json& signatures = state["_physics_area_signatures"];
  // Each space moved: evaluated again on the next tick.
  EXPECT_TRUE(signatures["scene:hall"].is_null() && signatures["shared"].is_null() &&
              signatures["scene:attic"].is_null());
  EXPECT_EQ(events(state).size(), 4u);  // p1 in the hall (both zones), p2 and p3 in their own
  // The null signatures force another evaluation. It finds nothing to change, so the signatures
  // are now stored, yet the result is false: it reports membership changes and not this
  // bookkeeping.
  EXPECT_FALSE(tick_browser_areas(state, 1100));
  const std::string hall = state["_physics_area_signatures"]["scene:hall"].get<std::string>();
  EXPECT_EQ(hall.size(), 64u);
  const Json settled = state;
  // With matching signatures the tick must leave the state exactly as it was.
  EXPECT_FALSE(tick_browser_areas(state, 1200));
  EXPECT_TRUE(json_equal(state, settled));

  // A prone body reaches from 0.02 to 0.52 and so stays in the zones. Membership does not change,
  // but the stance is part of the signature, which therefore must.
  state["participants"]["p1"]["_stance"] = "prone";
  EXPECT_FALSE(tick_browser_areas(state, 1300));
  EXPECT_NE(state["_physics_area_signatures"]["scene:hall"], hall);
}

TEST(AreaTick, ClosedOrEmptySessionsAreLeftAlone) {
  Json paused = ticked_session();
  paused["status"] = "paused";
  // A tick passes over a paused session entirely, whereas a direct call to pass still evaluates it
  // and records members.
  EXPECT_FALSE(tick_browser_areas(paused, 1000));
  EXPECT_FALSE(paused.contains("_physics_area_signatures") || paused.contains("area_membership"));

  Json no_areas = session({{"rock", placed({0, 0, 0}, Json::object())}}, {{"p1", player("p1")}});
  EXPECT_FALSE(tick_browser_areas(no_areas, 1000));
  EXPECT_FALSE(no_areas.contains("_physics_area_signatures"));

  Json away = ticked_session();
  // Either mark takes a player out of consideration, and with nobody left the areas need no
  // signatures.
  for (auto& [id, record] : away["participants"].items()) record[id == "p1" ? "removed" : "banned"] = true;
  EXPECT_FALSE(tick_browser_areas(away, 1000));
  EXPECT_FALSE(away.contains("_physics_area_signatures"));
}

TEST(HostTick, TheAreaStepSeesTheCurrentStance) {
  // A thin area from 1.5 to 1.6 above the feet: a standing body reaches it, a crouching one not.
  BrowserHost host;
  *host.state = session({{"lintel", zone({0, 1.55, 0}, {2, 0.1, 2})}}, {{"p1", player("p1")}});
  // The sample carries the same scene, epoch and presence generation as p1's own record, so it
  // describes the current body. Its crouching top of 1.12 stays below the area, while the standing
  // 1.78 passes through it.
  host.pose_samples["p1"] = {{"stance", "crouching"}, {"_scene_id", "hall"}, {"_state_epoch", 1},
                             {"_presence_generation", 1}};
  EXPECT_EQ(browser_host_tick(host, 1000, false), true);
  EXPECT_TRUE(members(host.read_state(), "lintel").empty());
  // Without a sample the body is measured as standing again, so p1 enters without having moved.
  host.pose_samples.clear();
  EXPECT_EQ(browser_host_tick(host, 1100, false), true);
  EXPECT_TRUE(members(host.read_state(), "lintel").contains("participant:p1"));
  EXPECT_EQ(events(host.read_state()), (std::vector<std::string>{"area.entered lintel p1"}));
  // The sampled stance serves the area step but must not remain in the participant's stored
  // record.
  EXPECT_FALSE(host.read_state()["participants"]["p1"].contains("_stance"));
}

// A document found without areas is looked through again only after an edit whose entries may
// bring one in; one found with areas, after any edit.
TEST(HostTick, AnEditBringingAnAreaIsLookedThrough) {
  BrowserHost host;
  *host.state = session({{"floor", placed({0, 0, 0}, Json::object())}}, {{"p1", player("p1")}});
  std::int64_t now = 1000;
  // An edit as the editor makes one: each entry named before it is written (none: removed).
  const auto edit = [&](const char* collection, const char* id, std::optional<Json> value) {
    {
      // The watch is in place before the state is taken for writing. Both it and the rollback end
      // with this block, so the tick below runs on a finished edit.
      HostWriteWatch watch(host);
      Json& state = host.writable_state();
      StateRollback work(state, false, true);
      Json& document = state["document"];
      document_entry_for_write(document, collection, id);
      if (value) document[collection][id] = std::move(*value);
      else document[collection].erase(id);
      work.settle();
    }
    // now is captured by reference, so each edit is followed by a tick 100 later than the last. A
    // failing ASSERT here leaves the lambda only, and the test goes on.
    ASSERT_TRUE(browser_host_tick(host, now += 100, false).has_value());
    ASSERT_TRUE(host.document_has_areas.has_value());
    // Comparing the cached flag with a full look through the document catches an edit that should
    // have renewed it but did not.
    EXPECT_EQ(*host.document_has_areas, document_holds_areas(host.read_state())) << collection << " " << id;
  };
  ASSERT_TRUE(browser_host_tick(host, now, false).has_value());
  EXPECT_EQ(host.document_has_areas, std::optional<bool>(false));
  edit("objects", "floor", placed({0, 0, 0}, Json::object(), {{"name", "床"}}));
  // An automation waiting for an area event counts as bringing in an area, even though no object
  // in the document is one.
  edit("automations", "auto.enter", Json{{"trigger", {{"type", "area.entered"}}}});
  EXPECT_EQ(host.document_has_areas, std::optional<bool>(true));
  edit("automations", "auto.enter", std::nullopt);
  EXPECT_EQ(host.document_has_areas, std::optional<bool>(false));
  edit("objects", "gate", zone({0, 1, 0}, {2, 2, 2}));
  ASSERT_EQ(host.document_has_areas, std::optional<bool>(true));
  // The tick that follows the edit must both renew the flag and evaluate the new area, so p1 is
  // already inside.
  EXPECT_TRUE(members(host.read_state(), "gate").contains("participant:p1"));
  EXPECT_EQ(events(host.read_state()), (std::vector<std::string>{"area.entered gate p1"}));
}

}  // namespace
}  // namespace vornakel::domain
