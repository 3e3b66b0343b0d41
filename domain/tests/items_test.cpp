/*
 * Follows a storable object through its whole life in the session state: stored by a participant,
 * taken out and dropped, put back or collected by a GM, listed in the views and frozen while
 * stored. Most tests build a small hall, change it, send one command through `route` and compare
 * compact JSON or the refusal's code and message. Three places in the state carry the result:
 * `items` holds the record with its owner, `runtime_objects` overrides the document's objects, and
 * `leases` lists who is manipulating what. The tests of drops, transforms and world matrices call
 * those functions directly, since they work below the command level.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "domain/automation/actions.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "domain/browser_host/item_drops.hpp"
#include "domain/objects/object_world_chain.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/item_recovery.hpp"
#include "domain/participants/item_transforms.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/admission/admission.hpp"
#include "domain/tests/session_fixture.hpp"
#include "protocol/world/transform.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using testing::compact;
using testing::parse;
using testing::t0;

// A hall with the spawn point, a storable lamp with a shade below it and a storable crate; a GM
// and a player stand at the origin of the hall.
Json item_state() {
  // The lamp and the crate each lie 1 from the origin where both participants stand, well inside
  // the 3 m reach, so a test that wants a distance refusal has to move the body. The root has no
  // scene_id, and the shade is not storable itself, so it can only travel as part of the lamp.
  return parse(R"({
    "state_epoch": 1, "active_scene_id": "scene.hall",
    "document": {
      "root_object_id": "object.root",
      "objects": {
        "object.root": {"kind": "group", "name": "ワールド", "parent_id": null,
                        "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}},
        "object.spawn": {"kind": "spawn", "parent_id": "object.root", "scene_id": "scene.hall",
                         "transform": {"position": [0, 0, 2], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}},
        "object.lamp": {"kind": "mesh", "name": "ランプ", "parent_id": "object.root", "scene_id": "scene.hall",
                        "components": {"interaction": {"storable": true}, "description": {"text": "古いランプ"}},
                        "transform": {"position": [1, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}},
        "object.shade": {"kind": "mesh", "parent_id": "object.lamp", "scene_id": "scene.hall",
                         "transform": {"position": [0, 1, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}},
        "object.crate": {"kind": "mesh", "parent_id": "object.root", "scene_id": "scene.hall",
                         "components": {"interaction": {"storable": true}},
                         "transform": {"position": [0, 0, -1], "rotation": [0, 0, 0, 1], "scale": [2, 2, 2]}}},
      "scene_presets": {"scene.hall": {"name": "広間"}, "scene.yard": {"name": "庭"}}},
    "participants": {
      "p-gm": {"id": "p-gm", "identity_id": "gm", "role": "gm", "scene_id": "scene.hall", "body_position": [0, 0, 0]},
      "p-pl": {"id": "p-pl", "identity_id": "pl", "role": "pl", "scene_id": "scene.hall", "body_position": [0, 0, 0]}},
    "items": {}, "leases": {}, "runtime_objects": {}, "runtime_spawned": {}, "audit": []})");
}

// Calls the command on the state itself, without the admission around it, so nothing here undoes a
// refused command's writes. The participant is copied first, so the command sees it as it was at
// the call even while it writes to the state. Every command runs at t0 under the same operation
// id.
DomainResult<Json> route(Json& state, std::string_view who, std::string_view type, const Json& payload) {
  const Json participant = state["participants"][std::string(who)];
  return testing::route_command(state, participant, type, payload, "op-1", t0);
}

Json id_payload(std::string_view id) { return Json{{"object_id", id}}; }

// Code and message joined by one space, so that a single comparison pins both.
std::string error_text(const DomainError& error) { return error.code + " " + error.message; }

// Stores a lamp that is moving and leased, then takes it out again. The whole record and the whole
// runtime entry are compared as text, so a member left behind by mistake fails the test as surely
// as a wrong value does.
TEST(ItemCommands, StoreAndRetrieveMoveTheSubtreeInAndOutOfPossession) {
  Json state = item_state();
  // Both members must be gone or reset after the store: the expected entry below has no holder and
  // a zero velocity.
  state["runtime_objects"]["object.lamp"] = parse(R"({"holder": "p-pl", "velocity": [1, 0, 0]})");
  // The lease names only the shade and belongs to the player who stores, so it does not block the
  // store. A lease of somebody else on the same child would, as the refusal cases show.
  state["leases"]["own"] = parse(R"({"holder": "p-pl", "object_ids": ["object.shade"], "lifetime": "hold", "mode": "edit", "generation": 1})");
  ASSERT_EQ(compact(route(state, "p-pl", "item.store", id_payload("object.lamp")).value()),
            R"({"object_id":"object.lamp"})");
  // A reference into the state, good only until the retrieve below takes the record out of
  // `items`.
  const Json& record = state["items"]["object.lamp"];
  // The subtree is listed with the item itself first. The pose is the world transform worked out
  // by the walk up the parents, hence 1.0 where the document wrote 1.
  EXPECT_EQ(compact(record),
            R"({"description":"古いランプ","name":"ランプ","object_id":"object.lamp","object_ids":["object.lamp","object.shade"],)"
            R"("owner_participant_id":"p-pl","scene_id":"scene.hall","stored_at":)" +
                std::to_string(t0) +
                R"(,"world_transform":{"position":[1.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}})");
  // The stored item's entry is put to rest at its world pose directly below the root, so its place
  // no longer depends on whatever parent it had.
  const Json& lamp = state["runtime_objects"]["object.lamp"];
  EXPECT_EQ(compact(lamp),
            R"({"angular_velocity":[0,0,0],"parent_id":"object.root","scene_id":"scene.hall","sleeping":true,)"
            R"("transform":{"position":[1.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]},"velocity":[0,0,0]})");
  // Storing ends leases on any object of the subtree, here the one on the child alone.
  EXPECT_TRUE(state["leases"].empty());
  EXPECT_EQ(state["audit"].back()["kind"], "item.store");
  // The child gets a new revision too, although the command named only the lamp. The state starts
  // without any revisions, so the first change gives 1.
  EXPECT_EQ(state["entity_revisions"]["object:object.shade"], 1);

  // Another GM cannot take it out; its holder can, 2.0 along +x.
  EXPECT_EQ(error_text(route(state, "p-gm", "item.retrieve", parse(R"({"object_id":"object.lamp","position":[2,0,0]})"))
                           .error()),
            "not_authorized 自分のアイテムだけを取り出せます");
  // The target is 2 to the side of the body and 1 up, about 2.24 away and so within reach. The
  // push is 1.2 along the horizontal direction alone: a direction that counted the height would
  // give about 1.07 along x.
  ASSERT_TRUE(route(state, "p-pl", "item.retrieve", parse(R"({"object_id":"object.lamp","position":[2,1,0]})")));
  EXPECT_FALSE(state["items"].contains("object.lamp"));
  EXPECT_EQ(compact(state["runtime_objects"]["object.lamp"]["velocity"]), "[1.2,0.0,0.0]");
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["item_dropping"], true);
  // The place where the drop starts is kept beside the transform, because an item that later falls
  // out of bounds is returned to it.
  EXPECT_TRUE(json_equal(state["runtime_objects"]["object.lamp"]["item_drop_origin"],
                         state["runtime_objects"]["object.lamp"]["transform"]));
  EXPECT_EQ(compact(state["runtime_objects"]["object.lamp"]["transform"]["position"]), "[2.0,1.0,0.0]");
  // The shade is woken but gets no transform or parent of its own: it still hangs from the lamp at
  // its document placement and moves along with it.
  EXPECT_EQ(compact(state["runtime_objects"]["object.shade"]),
            R"({"angular_velocity":[0,0,0],"scene_id":"scene.hall","sleeping":false,"velocity":[0,0,0]})");
  EXPECT_EQ(state["audit"].back()["kind"], "item.retrieve");
}

// The target is straight above the body, so the horizontal offset has length zero and gives no
// direction to push in. The velocity must then be plain zeros and not the result of a division by
// that length.
TEST(ItemCommands, RetrieveStraightAboveTheBodyDropsWithoutAPush) {
  Json state = item_state();
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.crate")));
  // The holder changes scene while carrying the crate. A retrieve puts the item into the holder's
  // present scene, unlike a reclaim, which uses the scene kept in the record.
  state["participants"]["p-pl"]["scene_id"] = "scene.yard";
  ASSERT_TRUE(route(state, "p-pl", "item.retrieve", parse(R"({"object_id":"object.crate","position":[0,2,0]})")));
  const Json& crate = state["runtime_objects"]["object.crate"];
  EXPECT_EQ(compact(crate["velocity"]), "[0.0,0.0,0.0]");
  EXPECT_EQ(crate["scene_id"], "scene.yard");
  // The position is new but the scale is the stored one, so a crate of scale 2 comes out as large
  // as it went in.
  EXPECT_EQ(compact(crate["transform"]["scale"]), "[2.0,2.0,2.0]");
}

// One refused command: the change made to the fresh hall, who sends which command with which
// payload, and the error text it must end in.
struct RefusalCase {
  const char* name;
  // A plain function pointer, so the setups are lambdas without captures and work only on the
  // state passed to them.
  void (*setup)(Json&);
  const char* who;
  const char* type;
  const char* payload;
  // Null where only the code is checked, which must then be invalid_transform.
  const char* expected;
};

void nothing(Json&) {}

// Covers each guard with a state that breaks it, and several with a state that breaks two at once,
// so the table also fixes which refusal comes first.
TEST(ItemCommands, RefusalsLeaveTheStateUnchanged) {
  // Some of the order shown here: the object id is asked for before the type is looked at, the
  // role is judged before a pending teleport, and a reclaim reads the record's owner before it
  // asks for the GM role. That is why the same player gets invalid_item_state for a record without
  // owner but not_authorized for a whole one.
  const RefusalCase cases[] = {
      {"no object id", nothing, "p-pl", "item.store", R"({})", "invalid_command object_idが必要です"},
      {"unknown type without id", nothing, "p-pl", "item.drop", R"({"x":1})", "invalid_command object_idが必要です"},
      {"unknown type", nothing, "p-pl", "item.drop", R"({"object_id":"object.lamp"})",
       "unknown_command 未対応のアイテム操作です"},
      {"participant without id", +[](Json& s) { s["participants"]["p-pl"]["id"] = ""; }, "p-pl", "item.store",
       R"({"object_id":"object.lamp"})", "invalid_item_state アイテムの参加者IDが不正です"},
      {"spectator", +[](Json& s) { s["participants"]["p-pl"]["role"] = "spectator"; }, "p-pl", "item.store",
       R"({"object_id":"object.lamp"})", "not_authorized 観戦者は状態変更できません"},
      {"guest role, teleport pending",
       +[](Json& s) {
         // A role that is neither GM nor player is refused like a spectator. The teleport is
         // pending as well and the payload has no position, yet the answer is about the role.
         s["participants"]["p-pl"]["role"] = "guest";
         s["participants"]["p-pl"]["pending_teleport"] = Json::object();
       },
       "p-pl", "item.retrieve", R"({"object_id":"object.lamp"})", "not_authorized 観戦者は状態変更できません"},
      {"teleport pending", +[](Json& s) { s["participants"]["p-pl"]["pending_teleport"] = Json::object(); }, "p-pl",
       "item.store", R"({"object_id":"object.lamp"})",
       "not_authorized 移動が完了してからアイテムを操作してください"},
      {"no body position", +[](Json& s) { s["participants"]["p-pl"].erase("body_position"); }, "p-pl",
       "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,0]})", "invalid_position 位置が不正です"},
      {"not storable", nothing, "p-pl", "item.store", R"({"object_id":"object.shade"})",
       "not_authorized このオブジェクトは収納できません"},
      {"a child is stored", +[](Json& s) { s["items"]["object.shade"] = parse(R"({"owner_participant_id":"p-gm"})"); },
       "p-pl", "item.store", R"({"object_id":"object.lamp"})",
       "not_authorized 収納中のアイテムです。先に取り出してください"},
      {"spawn point below",
       +[](Json& s) { s["document"]["objects"]["object.spawn"]["parent_id"] = "object.lamp"; }, "p-pl",
       "item.store", R"({"object_id":"object.lamp"})",
       "not_authorized 開始地点やキャラクターはアイテムとして収納できません"},
      {"another scene", +[](Json& s) { s["participants"]["p-pl"]["scene_id"] = "scene.yard"; }, "p-pl",
       "item.store", R"({"object_id":"object.lamp"})", "not_authorized このオブジェクトを収納する権限がありません"},
      {"deleted descendant", +[](Json& s) { s["runtime_objects"]["object.shade"] = parse(R"({"deleted":true})"); },
       "p-pl", "item.store", R"({"object_id":"object.lamp"})", "not_found 物体がありません"},
      {"3.0001 away", +[](Json& s) { s["participants"]["p-pl"]["body_position"] = parse("[4.0001, 0, 0]"); }, "p-pl",
       "item.store", R"({"object_id":"object.lamp"})", "not_authorized アイテムの近くで操作してください（3m以内）"},
      {"lease of another on the parent",
       +[](Json& s) { s["leases"]["l"] = parse(R"({"holder":"p-gm","object_ids":["object.root"],"lifetime":"hold","mode":"grab","generation":1})"); },
       "p-pl", "item.store", R"({"object_id":"object.lamp"})",
       "not_authorized 他の参加者がこのオブジェクトを操作しています"},
      {"lease of another on the child",
       +[](Json& s) {
         // Together with the case before it this shows that another participant's lease blocks a
         // store both from an ancestor and from inside the subtree.
         s["leases"]["l"] = parse(R"({"holder":"p-gm","object_ids":["object.shade"],"lifetime":"hold","mode":"grab","generation":1})");
       }, "p-pl",
       "item.store", R"({"object_id":"object.lamp"})",
       "not_authorized 他の参加者がこのオブジェクトを操作しています"},
      {"no such item", nothing, "p-pl", "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,0]})",
       "not_authorized 自分のアイテムだけを取り出せます"},
      {"owner not a text", +[](Json& s) { s["items"]["object.lamp"] = parse(R"({"owner_participant_id":5})"); },
       "p-pl", "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,0]})",
       "invalid_item_state アイテムの参加者IDが不正です"},
      {"target not numbers",
       +[](Json& s) { s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl"})"); }, "p-pl",
       "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,"1"]})", "invalid_position 位置が不正です"},
      {"target too far",
       +[](Json& s) { s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl"})"); }, "p-pl",
       "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,3.01]})",
       "not_authorized アイテムの近くで操作してください（3m以内）"},
      {"record without its own id",
       +[](Json& s) {
         // The record is kept under object.lamp but its own list names only the shade. A retrieve
         // refuses such a record instead of dropping a subtree that leaves out the item.
         s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl","object_ids":["object.shade"]})");
       },
       "p-pl", "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,0]})",
       "not_authorized アイテムの収納状態が不正です"},
      {"zero quaternion stored",
       +[](Json& s) {
         // A rotation of length zero cannot be normalised into a direction. The target lies at the
         // body, within reach, and the list names the item, so the stored transform is the one
         // thing left to refuse.
         s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl","object_ids":["object.lamp"],
             "world_transform":{"position":[1,0,0],"rotation":[0,0,0,0],"scale":[1,1,1]}})");
       },
       "p-pl", "item.retrieve", R"({"object_id":"object.lamp","position":[0,0,0]})", nullptr},
      {"reclaim by a player",
       +[](Json& s) { s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl"})"); }, "p-pl",
       "item.reclaim", R"({"object_id":"object.lamp"})", "not_authorized GM権限が必要です"},
      {"reclaim of a record without owner", +[](Json& s) { s["items"]["object.lamp"] = Json::object(); }, "p-pl",
       "item.reclaim", R"({"object_id":"object.lamp"})", "invalid_item_state アイテムの参加者IDが不正です"},
      {"reclaim of a missing object", nothing, "p-gm", "item.reclaim", R"({"object_id":"object.none"})",
       "not_found 物体がありません"},
      {"reset by a player", nothing, "p-pl", "item.reset", R"({"object_id":"object.lamp"})",
       "not_authorized GM権限が必要です"},
      {"collect by a player", nothing, "p-pl", "item.collect", R"({"object_id":"object.lamp"})",
       "not_authorized GM権限が必要です"},
  };
  // Each case starts from a new hall, so no setup leaks into the next one.
  for (const RefusalCase& c : cases) {
    Json state = item_state();
    c.setup(state);
    // Taken after the setup, so the comparison at the end measures what the command wrote and not
    // what the case prepared.
    const std::string before = compact(state);
    const auto result = route(state, c.who, c.type, parse(c.payload));
    ASSERT_FALSE(result.has_value()) << c.name;
    if (c.expected != nullptr) EXPECT_EQ(error_text(result.error()), c.expected) << c.name;
    else EXPECT_EQ(result.error().code, "invalid_transform") << c.name;
    // The admission discards the working copy; the refusals here come before any write.
    EXPECT_EQ(compact(state), before) << c.name;
  }
}

// Both limits at their edge: a distance equal to the reach still counts as near, and a lease whose
// expiry equals the present time no longer counts.
TEST(ItemCommands, ReachOfExactlyThreeAndExpiredLeasesPass) {
  Json state = item_state();
  // The lamp stands at x = 1, so the distance is 4 - 1 = 3 exactly. The refusal table has 4.0001,
  // just beyond it.
  state["participants"]["p-pl"]["body_position"] = parse("[4, 0, 0]");
  // A GM's timed lease on the lamp itself. It ends at t0, the very time the command runs, so it
  // must not block the player.
  state["leases"]["old"] = Json{{"holder", "p-gm"}, {"object_ids", {"object.lamp"}}, {"lifetime", "timed"},
                                {"mode", "grab"}, {"generation", 1}, {"expires_at", t0}};
  EXPECT_TRUE(route(state, "p-pl", "item.store", id_payload("object.lamp")));
}

// A reclaim takes the item from its holder and sets it down where it was stored, and it also
// answers without an error when there is nothing to take.
TEST(ItemReclaim, PutsTheItemBackAtItsStoredPoseAndScene) {
  Json state = item_state();
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.crate")));
  // The holder moved far away and into another scene; the item goes back where it was stored.
  state["participants"]["p-pl"]["scene_id"] = "scene.yard";
  // Counted before a reclaim of the lamp, which nobody has stored. That answers with reclaimed
  // false and must leave no audit entry.
  const std::size_t audits = state["audit"].size();
  EXPECT_EQ(compact(route(state, "p-gm", "item.reclaim", id_payload("object.lamp")).value()),
            R"({"object_id":"object.lamp","reclaimed":false})");
  EXPECT_EQ(state["audit"].size(), audits);
  const Json result = route(state, "p-gm", "item.reclaim", id_payload("object.crate")).value();
  EXPECT_EQ(compact(result),
            R"({"object_id":"object.crate","owner_participant_id":"p-pl","reclaimed":true,"scene_id":"scene.hall"})");
  // The audit carries the same data as the answer, the former owner included, which can no longer
  // be read from the record.
  EXPECT_TRUE(json_equal(state["audit"].back()["data"], result));
  const Json& crate = state["runtime_objects"]["object.crate"];
  // The crate's own stored pose in the hall. Neither the holder's body nor the yard where the
  // holder is now has any part in it.
  EXPECT_EQ(compact(crate["transform"]),
            R"({"position":[0.0,0.0,-1.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[2.0,2.0,2.0]})");
  EXPECT_EQ(crate["sleeping"], true);
  // A reclaimed item is set down at rest. The mark that makes a retrieved item fall must not
  // appear, or the drop handling would treat it as still falling.
  EXPECT_FALSE(crate.contains("item_dropping"));
  EXPECT_TRUE(state["items"].empty());

  // An unstored object that fell out of bounds is reported, even though it is hidden.
  state["runtime_objects"]["object.crate"]["item_out_of_bounds"] = true;
  // Here the two marks stand together, as an item that fell too far has them. An object that does
  // not exist is answered with not_found, while this one gets an ordinary answer with reclaimed
  // false.
  state["runtime_objects"]["object.crate"]["deleted"] = true;
  EXPECT_EQ(compact(route(state, "p-gm", "item.reclaim", id_payload("object.crate")).value()),
            R"({"object_id":"object.crate","reclaimed":false})");
}

// The GM role is asked for by the command, not by the reclaim itself, so an automation can reclaim
// on behalf of a participant with any role. The check of the stored scene holds on the way through
// the command.
TEST(ItemReclaim, GimmicksReclaimWithoutARoleAndDeletedScenesRefuse) {
  Json state = item_state();
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.lamp")));
  // A copy takes the refusal, so that the original still has its scene and its stored lamp for the
  // automation below.
  Json refused = state;
  refused["document"]["scene_presets"].erase("scene.hall");
  EXPECT_EQ(error_text(route(refused, "p-gm", "item.reclaim", id_payload("object.lamp")).error()),
            "not_authorized アイテムの元のシーンがありません");
  // This participant is not in the state at all. The action uses just the value passed in, and its
  // id becomes the audit's actor.
  const Json spectator = parse(R"({"id":"p-x","role":"spectator"})");
  GameSceneEntryRunner runner;
  ASSERT_TRUE(execute_automation_action(state, spectator,
                                        parse(R"({"type":"item.reclaim","target_object_id":"object.lamp"})"), t0, runner));
  EXPECT_TRUE(state["items"].empty());
  EXPECT_EQ(state["audit"].back()["kind"], "item.reclaim");
  EXPECT_EQ(state["audit"].back()["actor"], "p-x");
}

// Runs through the admission instead of `route`, because the return of the item is a consequence
// of the kick and not of an item command.
TEST(ItemReclaim, AKickedPlayersItemGoesBackThroughTheAdmission) {
  support::SeededRandomSource random(3);
  Json state = testing::preview_state(random);
  ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random));
  ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
  // Joining gives the participant an id of its own, so it is looked up by the identity. The fixed
  // seed makes the ids the same on each run.
  const std::string player = testing::participant_id_of(state, "player-1");
  // Scene and body are set by hand: a store needs both the item's scene and a body within 3 m of
  // the item.
  state["participants"][player]["scene_id"] = "scene.hall";
  state["participants"][player]["body_position"] = parse("[0, 0, 0]");
  state["document"]["objects"]["object.lamp"]["components"] = parse(R"({"interaction":{"storable":true}})");
  // Captures the state by reference, so a second command works on what the first one left.
  const auto admit = [&](std::string_view who, const Json& op) {
    return admit_session_operation_with_areas(state, who, op, t0, false, random);
  };
  ASSERT_TRUE(admit("player-1", testing::envelope("s", "item.store", id_payload("object.lamp"), state)));
  EXPECT_EQ(state["items"]["object.lamp"]["owner_participant_id"], player);
  // The kick alone must empty `items`. No reclaim is sent, and the lamp is back in the hall
  // afterwards.
  ASSERT_TRUE(admit("local-author", testing::envelope("k", "participant.kick", Json{{"participant_id", player}}, state)));
  EXPECT_TRUE(state["items"].empty());
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["scene_id"], "scene.hall");
}

// A put-back refused after the item's record was taken out leaves the state as it was, the
// record included.
TEST(ItemRecovery, PutBacksRefusedAfterTheRecordWentLeaveTheStateAsItWas) {
  support::SeededRandomSource random(3);
  Json state = testing::preview_state(random);
  ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random));
  state["document"]["objects"]["object.lamp"]["components"] = parse(R"({"interaction":{"storable":true}})");
  // The command's type doubles as its operation id, so the three commands sent here have three
  // different ids.
  const auto admit = [&](std::string_view type) {
    return admit_session_operation_with_areas(
        state, "local-author", testing::envelope(std::string(type), type, id_payload("object.lamp"), state), t0, false,
        random);
  };
  ASSERT_TRUE(admit("item.collect"));
  ASSERT_TRUE(state["items"]["object.lamp"].is_object());
  // A soundproof object shown to the GM alone: every put-back is refused once it has written.
  state["runtime_objects"]["object.spawn"]["components"] =
      parse(R"({"soundproof": {}, "visibility": {"audience": {"scope": "gm"}}})");
  // Goes through the admission, whose undoing of a refused command is what is checked. As the
  // refused reset leaves the lamp stored, the reclaim after it starts from the same state.
  for (const char* type : {"item.reset", "item.reclaim"}) {
    const std::string before = compact(state);
    const auto refused = admit(type);
    ASSERT_FALSE(refused) << type;
    EXPECT_EQ(error_text(refused.error()), "not_authorized 遮音空間と親の公開範囲は全員にしてください") << type;
    EXPECT_EQ(compact(state), before) << type;
  }
}

// The sweep gives back the items of holders who no longer take part. It looks at the participants
// as they are in the state and needs no command or GM.
TEST(ItemReclaim, DepartingHoldersLoseTheirItems) {
  Json state = item_state();
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.lamp")));
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.crate")));
  // The copy keeps the player in the game, so the sweep succeeds and takes nothing: both items
  // stay.
  Json staying = state;
  ASSERT_TRUE(reclaim_items_of_departing_participant(staying));
  EXPECT_EQ(staying["items"].size(), 2u);

  // Becoming a spectator counts as leaving, since a spectator could not take the items out again.
  // The other way is the removed mark, used on the copy below.
  state["participants"]["p-pl"]["role"] = "spectator";
  ASSERT_TRUE(reclaim_items_of_departing_participant(state));
  EXPECT_TRUE(state["items"].empty());
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["scene_id"], "scene.hall");

  // One item that cannot go back fails the whole sweep.
  staying["participants"]["p-pl"]["removed"] = true;
  // The record names a scene the document does not have. The crate could still go back, but the
  // sweep reports the lamp's refusal instead of passing over it.
  staying["items"]["object.lamp"]["scene_id"] = "scene.gone";
  EXPECT_EQ(error_text(reclaim_items_of_departing_participant(staying).error()),
            "not_authorized アイテムの元のシーンがありません");
}

// A reset goes back to the placement the world was built with, not to the pose an item was stored
// at. It works on an item that nobody holds and that is hidden because it fell out of bounds.
TEST(ItemRecovery, ResetReturnsAnOutOfBoundsItemToItsInitialPlacement) {
  Json state = item_state();
  // The scene's override moves the lamp from x = 1 to z = 5. The reset must end at the override's
  // place, so the document's transform alone is not enough to find the initial one.
  state["document"]["scene_presets"]["scene.hall"]["object_overrides"] =
      parse(R"({"object.lamp": {"transform": {"position": [0, 0, 5], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}})");
  // Each member set here is one the reset has to remove or replace: the two marks, the parent and
  // the transform.
  state["runtime_objects"]["object.lamp"] = parse(R"({"deleted": true, "item_out_of_bounds": true,
      "parent_id": "object.crate", "transform": {"position": [9, 9, 9], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})");
  state["runtime_objects"]["object.shade"] = parse(R"({"transform": {"position": [3, 3, 3]}})");
  // The crate is the lamp's parent only at runtime. The lease on it must go, so the leases to end
  // are found along the parent chain as it is before the reset changes it.
  state["leases"]["on_crate"] = parse(R"({"holder":"p-gm","object_ids":["object.crate"],"lifetime":"hold","mode":"grab","generation":1})");
  const Json result = route(state, "p-gm", "item.reset", id_payload("object.lamp")).value();
  EXPECT_EQ(compact(result), R"({"object_id":"object.lamp","scene_id":"scene.hall"})");
  const Json& lamp = state["runtime_objects"]["object.lamp"];
  EXPECT_FALSE(lamp.contains("deleted"));
  EXPECT_FALSE(lamp.contains("item_out_of_bounds"));
  // The initial parent comes from the document, in place of the crate set at runtime.
  EXPECT_EQ(lamp["parent_id"], "object.root");
  EXPECT_EQ(compact(lamp["transform"]["position"]), "[0.0,0.0,5.0]");
  // The child's initial parent lies inside the item: its initial transform comes back as written.
  EXPECT_EQ(compact(state["runtime_objects"]["object.shade"]["transform"]),
            R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  EXPECT_TRUE(state["leases"].empty());
  EXPECT_EQ(state["audit"].back()["kind"], "item.reset");

  // A ball spawned during play is storable but is not in the document, so there is no placement to
  // return it to.
  state["runtime_spawned"]["object.ball"] = parse(R"({"kind":"mesh","components":{"interaction":{"storable":true}},
      "transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
  EXPECT_EQ(error_text(route(state, "p-gm", "item.reset", id_payload("object.ball")).error()),
            "not_authorized このアイテムには初期配置がありません");
}

// A stored item put back: each object below it that hangs from one of the item's objects in the
// initial placement takes its initial parent and transform (the scene's override winning), one
// that hangs from elsewhere keeps its place, and every one rests in the initial scene.
TEST(ItemRecovery, ResetPutsEachObjectOfAStoredItemBackInPlace) {
  Json state = item_state();
  Json& objects = state["document"]["objects"];
  // The wick hangs from the shade and the tag from the lamp, which gives the item a second level
  // and a second branch.
  objects["object.wick"] = parse(R"({"kind":"mesh","parent_id":"object.shade","scene_id":"scene.hall",
      "transform":{"position":[0,0,1],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
  objects["object.tag"] = parse(R"({"kind":"mesh","parent_id":"object.lamp","scene_id":"scene.hall",
      "transform":{"position":[0,2,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
  // The wick's override changes its transform only, so its initial parent is still the shade,
  // inside the item. The tag's override names the crate as initial parent, which lies outside the
  // item, and so the tag is the one that must not be put back.
  state["document"]["scene_presets"]["scene.hall"]["object_overrides"] = parse(R"({
      "object.wick":{"transform":{"position":[0,0,7],"rotation":[0,0,0,1],"scale":[2,2,2]}},
      "object.tag":{"parent_id":"object.crate"}})");
  // One place for all three children, unlike any initial one, so it shows at the end which of them
  // were put back and which kept where they were.
  const Json moved = parse(R"({"position":[5,5,5],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  for (const char* id : {"object.shade", "object.wick", "object.tag"}) state["runtime_objects"][id]["transform"] = moved;
  // The player stores and the GM resets: a reset takes an item out of anybody's possession, and
  // `items` must be empty after it.
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.lamp")));
  ASSERT_TRUE(state["items"]["object.lamp"].is_object());
  ASSERT_TRUE(route(state, "p-gm", "item.reset", id_payload("object.lamp")));

  EXPECT_TRUE(state["items"].empty());
  // A copy, so that looking up members by name here cannot add any to the state under test.
  Json runtime = state["runtime_objects"];
  EXPECT_EQ(runtime["object.lamp"]["parent_id"], "object.root");
  EXPECT_EQ(compact(runtime["object.lamp"]["transform"]["position"]), "[1.0,0.0,0.0]");
  EXPECT_EQ(runtime["object.shade"]["parent_id"], "object.lamp");
  EXPECT_EQ(compact(runtime["object.shade"]["transform"]), compact(objects["object.shade"]["transform"]));
  EXPECT_EQ(runtime["object.wick"]["parent_id"], "object.shade");
  EXPECT_EQ(compact(runtime["object.wick"]["transform"]),
            R"({"position":[0,0,7],"rotation":[0,0,0,1],"scale":[2,2,2]})");
  // The tag still has the moved transform and no parent written into its entry. Giving it the
  // crate's coordinates while it hangs from the lamp would have put it somewhere else.
  EXPECT_FALSE(runtime["object.tag"].contains("parent_id"));
  EXPECT_EQ(compact(runtime["object.tag"]["transform"]), compact(moved));
  // Coming to rest in the initial scene is separate from being put back, so it holds for the tag
  // as well.
  for (const char* id : {"object.lamp", "object.shade", "object.wick", "object.tag"}) {
    EXPECT_EQ(runtime[id]["scene_id"], "scene.hall") << id;
    EXPECT_EQ(runtime[id]["sleeping"], true) << id;
    EXPECT_EQ(compact(runtime[id]["velocity"]), "[0,0,0]") << id;
  }
  EXPECT_EQ(state["audit"].back()["kind"], "item.reset");
}

// A collect works on an item held by somebody else, on one already in the GM's own storage and on
// one lying in the world, and each has its own outcome.
TEST(ItemRecovery, CollectTakesItemsIntoTheGmsStorage) {
  Json state = item_state();
  ASSERT_TRUE(route(state, "p-pl", "item.store", id_payload("object.lamp")));
  const std::size_t audits = state["audit"].size();
  // The record changes its owner from the player to the GM, with exactly one new audit entry.
  ASSERT_TRUE(route(state, "p-gm", "item.collect", id_payload("object.lamp")));
  EXPECT_EQ(state["items"]["object.lamp"]["owner_participant_id"], "p-gm");
  EXPECT_EQ(state["audit"].size(), audits + 1);
  // The GM already owns it now. The command succeeds again but changes nothing, so the audit does
  // not grow.
  ASSERT_TRUE(route(state, "p-gm", "item.collect", id_payload("object.lamp")));
  EXPECT_EQ(state["audit"].size(), audits + 1);

  // The crate was in nobody's possession, so the collect makes the record itself, with the scene
  // the crate stands in.
  ASSERT_TRUE(route(state, "p-gm", "item.collect", id_payload("object.crate")));
  EXPECT_EQ(state["items"]["object.crate"]["scene_id"], "scene.hall");
  EXPECT_EQ(state["audit"].back()["kind"], "item.collect");

  // The shade lies inside the stored lamp and is answered like an object that does not exist. The
  // spawn point does exist, but it is not storable, and so it gets the other refusal.
  const std::pair<const char*, const char*> refusals[] = {
      {"object.shade", "not_found 回収できるアイテムがありません"},
      {"object.spawn", "not_authorized 収納可能なアイテムを選んでください"},
      {"object.none", "not_found 回収できるアイテムがありません"},
  };
  for (const auto& [id, expected] : refusals)
    EXPECT_EQ(error_text(route(state, "p-gm", "item.collect", id_payload(id)).error()), expected) << id;
  Json guarded = item_state();
  // The crate is storable by itself. It is refused for what hangs below it, so the whole subtree
  // has to be looked through.
  guarded["document"]["objects"]["object.spawn"]["parent_id"] = "object.crate";
  EXPECT_EQ(error_text(route(guarded, "p-gm", "item.collect", id_payload("object.crate")).error()),
            "not_authorized 開始地点やキャラクターは回収できません");
}

// The item's scene, the leases left and the refusal all come from the object's effective parent
// chain: the runtime entry's members before the stored object's, a non-text value hiding the
// stored one, a missing, deleted or looping ancestor refusing.
TEST(ItemRecovery, CollectReadsTheEffectiveParentChain) {
  struct Case {
    const char* name;
    void (*change)(Json&);
    const char* expected;  // the item's scene and the leases left, or the refusal
  };
  // The two leases that matter are those on the root and on the crate. The root is always above
  // the lamp, so its lease is gone in each success, while the crate's goes only where a case puts
  // the crate into the chain.
  const Case cases[] = {
      {"scene from the stored object", [](Json&) {}, R"("scene.hall" on_crate,on_spawn)"},
      {"scene from a runtime parent",
       [](Json& s) {
         // Without a scene of its own the lamp takes the one of its nearest ancestor, here the
         // yard set on the crate at runtime, although the document places the crate in the hall.
         s["document"]["objects"]["object.lamp"].erase("scene_id");
         s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": "object.crate"})");
         s["runtime_objects"]["object.crate"] = parse(R"({"scene_id": "scene.yard"})");
       },
       R"("scene.yard" on_spawn)"},
      {"a null runtime scene hides the stored one",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"scene_id": null})"); }, "null on_crate,on_spawn"},
      {"a spawned object stands in for the stored one",
       [](Json& s) {
         // The spawned copy replaces the stored lamp as a whole. Its parent and scene differ from
         // the stored ones, so reading the stored lamp would give the hall and keep the crate's
         // lease.
         s["runtime_spawned"]["object.lamp"] = s["document"]["objects"]["object.lamp"];
         s["runtime_spawned"]["object.lamp"]["parent_id"] = "object.crate";
         s["runtime_spawned"]["object.lamp"]["scene_id"] = "scene.yard";
       },
       R"("scene.yard" on_spawn)"},
      {"a deleted ancestor",
       [](Json& s) {
         s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": "object.crate"})");
         s["runtime_objects"]["object.crate"] = parse(R"({"deleted": true})");
       },
       "not_found 回収できるアイテムがありません"},
      {"a missing ancestor", [](Json& s) { s["document"]["objects"]["object.lamp"]["parent_id"] = "object.gone"; },
       "not_found 回収できるアイテムがありません"},
      {"a parent loop",
       [](Json& s) {
         // The lamp and the crate are each other's parent. The walk has to notice the repeat,
         // since it would otherwise not end.
         s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": "object.crate"})");
         s["runtime_objects"]["object.crate"] = parse(R"({"parent_id": "object.lamp"})");
       },
       "not_found 回収できるアイテムがありません"},
  };
  for (const Case& c : cases) {
    Json state = item_state();
    // A lease for each of three objects, held by the player for as long as it likes. Skipping the
    // seven characters of "object." gives the keys on_root, on_crate and on_spawn.
    for (const char* target : {"object.root", "object.crate", "object.spawn"})
      state["leases"][std::string("on_") + (target + 7)] =
          Json{{"holder", "p-pl"}, {"object_ids", Json::array({target})}, {"lifetime", "hold"}, {"mode", "grab"},
               {"generation", 1}};
    c.change(state);
    const auto collected = route(state, "p-gm", "item.collect", id_payload("object.lamp"));
    std::string got;
    if (collected) {
      // The scene is written as JSON, so a text keeps its quotes and a null scene reads as null,
      // which tells it apart from a scene with an empty name.
      got = compact(state["items"]["object.lamp"]["scene_id"]) + " ";
      // The first key follows the space directly and the others get a comma: "scene.hall" in
      // quotes, then on_crate,on_spawn.
      for (const auto& [key, lease] : state["leases"].items()) got += (got.back() == ' ' ? "" : ",") + key;
    } else {
      got = error_text(collected.error());
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Where an object stands, its chain walked in place, is where the walk that keeps each link puts
// it: the runtime entry's parent before the stored or spawned object's, a missing, deleted or
// looping ancestor leaving it nowhere.
TEST(ItemViews, LocationsWalkTheEffectiveParentChain) {
  using Location = std::optional<protocol::ItemLocation>;
  const Location world = protocol::ItemLocation::world;
  struct Case {
    const char* name;
    const char* id;
    void (*change)(Json&);
    Location expected;
  };
  // The order of the answers shows here too: a stored item is stored wherever it stands, and an
  // item marked out of bounds is reported so even though it is deleted, while a deleted ancestor
  // leaves the object without a location.
  const Case cases[] = {
      {"below the root", "object.lamp", [](Json&) {}, world},
      {"two below the root", "object.shade", [](Json&) {}, world},
      {"a runtime parent", "object.shade",
       [](Json& s) { s["runtime_objects"]["object.shade"] = parse(R"({"parent_id": "object.crate"})"); }, world},
      {"a null runtime parent hides the stored one", "object.lamp",
       [](Json& s) {
         // The stored parent is missing, so falling back to it would give no location. The null at
         // runtime means no parent, which ends the chain and leaves the lamp in the world.
         s["document"]["objects"]["object.lamp"]["parent_id"] = "object.gone";
         s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": null})");
       },
       world},
      {"a runtime parent of no text hides the stored one", "object.lamp",
       [](Json& s) {
         s["document"]["objects"]["object.lamp"]["parent_id"] = "object.gone";
         s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": 5})");
       },
       world},
      {"a missing ancestor", "object.shade",
       [](Json& s) { s["document"]["objects"]["object.lamp"]["parent_id"] = "object.gone"; }, std::nullopt},
      {"a deleted ancestor", "object.shade",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"deleted": true})"); }, std::nullopt},
      {"a parent loop", "object.shade",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": "object.shade"})"); }, std::nullopt},
      {"a spawned object stands in for the stored one", "object.shade",
       [](Json& s) { s["runtime_spawned"]["object.lamp"] = parse(R"({"parent_id": "object.gone"})"); }, std::nullopt},
      {"a spawned value of no object has no parent", "object.shade",
       [](Json& s) { s["runtime_spawned"]["object.lamp"] = "lamp"; }, world},
      {"stored", "object.lamp", [](Json& s) { s["items"]["object.lamp"] = parse(R"({"owner_participant_id": "p-gm"})"); },
       protocol::ItemLocation::stored},
      {"out of bounds", "object.lamp",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"item_out_of_bounds": true, "deleted": true})"); },
       protocol::ItemLocation::out_of_bounds},
      {"part of an item", "object.shade",
       [](Json& s) {
         // The shade has no record of its own but is listed in the lamp's. It is therefore not an
         // item in the world, though its parent chain is whole.
         s["items"]["object.lamp"] = parse(R"({"owner_participant_id": "p-gm", "object_ids": ["object.lamp", "object.shade"]})");
       },
       std::nullopt},
  };
  // Each case is asked twice, once letting the function find the parent chain and once handing it
  // the chain already walked. A caller that keeps the ancestry must get the same answer.
  for (const Case& c : cases) {
    Json state = item_state();
    c.change(state);
    EXPECT_EQ(item_location(state, c.id), c.expected) << c.name;
    EXPECT_EQ(item_location(state, c.id, item_ancestry(state, c.id)), c.expected) << c.name;
  }
}

// The listing is what a participant carries, the summary is what a GM sees of an item. They differ
// in whom they serve and in how they treat a record with a bad owner.
TEST(ItemViews, ListingsAndSummariesFollowTheOwner) {
  Json state = item_state();
  // Three records with different gaps: the crate's is complete, the lamp's lacks description and
  // time, and the shade's owner is a number.
  state["items"] = parse(R"({
      "object.crate": {"owner_participant_id": "p-gm", "name": "箱", "description": "", "stored_at": 5},
      "object.lamp": {"owner_participant_id": "p-pl", "name": "ランプ"},
      "object.shade": {"owner_participant_id": 7}})");
  const Json player = state["participants"]["p-pl"];
  // The lamp's missing description is filled in from the object, and its missing time becomes
  // null. The crate is the GM's and does not appear for the player.
  EXPECT_EQ(compact(collect_session_items(state, player)),
            R"({"object.lamp":{"description":"古いランプ","name":"ランプ","object_id":"object.lamp",)"
            R"("owner_participant_id":"p-pl","stored_at":null}})");
  // The GM gets the player's item beside its own. The shade makes a third record but is left out,
  // because its owner is not a text.
  const Json gm_view = collect_session_items(state, state["participants"]["p-gm"]);
  EXPECT_EQ(gm_view.size(), 2u);
  EXPECT_EQ(gm_view["object.crate"]["description"], "");
  // The role alone does not open the listing: a GM without an id gets nothing.
  EXPECT_TRUE(collect_session_items(state, parse(R"({"role":"gm","id":""})")).empty());

  const Json& objects = state["document"]["objects"];
  // Reads the state at each call, so the last check below sees the lamp after its record has been
  // erased.
  const auto summary = [&](const char* id) { return item_summary_entry(state, id, objects[id]); };
  ASSERT_TRUE(summary("object.crate"));
  EXPECT_EQ(compact(protocol::codec::write_value(*summary("object.crate"))),
            R"({"can_reset":true,"location":"stored","name":"箱","object_id":"object.crate","owner_participant_id":"p-gm"})");
  // The summary is still made for the record with the bad owner, with the owner left empty, so a
  // GM can see an item that no listing shows.
  EXPECT_FALSE(summary("object.shade")->owner_participant_id);
  EXPECT_FALSE(summary("object.spawn"));
  EXPECT_FALSE(summary("object.root"));

  // The views: a player sees its own item and no summaries; a GM sees every summary.
  const Json player_view = project_session_for_participant(state, "pl").value();
  EXPECT_EQ(compact(player_view["items"]), compact(collect_session_items(state, player)));
  EXPECT_FALSE(player_view.contains("gm_items"));
  // Copied out of the projection, which is a temporary and gone after this statement. All three
  // records count here, against two in the listing.
  const Json gm_summaries = project_session_for_participant(state, "gm").value()["gm_items"];
  EXPECT_EQ(gm_summaries.begin().key(), "object.crate");
  EXPECT_EQ(gm_summaries.size(), 3u);

  // Without a record the lamp is still an item, because its component makes it storable, and its
  // location turns from stored to world.
  state["items"].erase("object.lamp");
  EXPECT_EQ(summary("object.lamp")->location, protocol::ItemLocation::world);
}

// Each summary as the GM's view writes it, the codec's text of the same record beside it; none
// where the object is no item the view lists.
TEST(ItemViews, SummariesReadEachLayerAsTheEffectiveObjectHasIt) {
  struct Case {
    const char* name;
    const char* id;
    void (*change)(Json&);
    const char* expected;  // nullptr: no summary
  };
  // A summary needs either a record or a storable component on the effective object. A member
  // written at runtime hides the stored one entirely, so an empty `components` takes storability
  // away, and a name that is not a text gives the default name and not the document's.
  const Case cases[] = {
      {"in the world", "object.lamp", [](Json&) {},
       R"({"can_reset":true,"location":"world","name":"ランプ","object_id":"object.lamp"})"},
      {"the runtime name wins", "object.lamp", [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"name": "灯"})"); },
       R"({"can_reset":true,"location":"world","name":"灯","object_id":"object.lamp"})"},
      {"a name of no text", "object.lamp", [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"name": 3})"); },
       R"({"can_reset":true,"location":"world","name":"アイテム","object_id":"object.lamp"})"},
      {"not storable", "object.shade", [](Json&) {}, nullptr},
      {"made storable at runtime", "object.shade",
       [](Json& s) { s["runtime_objects"]["object.shade"] = parse(R"({"components": {"interaction": {"storable": true}}})"); },
       R"({"can_reset":true,"location":"world","name":"アイテム","object_id":"object.shade"})"},
      {"storable taken away at runtime", "object.lamp",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"components": {}})"); }, nullptr},
      {"stored, whatever its components", "object.lamp",
       [](Json& s) {
         // The same empty `components` that removes the summary in the case before. With a record
         // the item is listed all the same, under the record's name.
         s["runtime_objects"]["object.lamp"] = parse(R"({"components": {}})");
         s["items"]["object.lamp"] = parse(R"({"owner_participant_id": "p-gm", "name": "宝"})");
       },
       R"({"can_reset":true,"location":"stored","name":"宝","object_id":"object.lamp","owner_participant_id":"p-gm"})"},
      {"a stored record without name or owner", "object.crate", [](Json& s) { s["items"]["object.crate"] = Json::object(); },
       R"({"can_reset":true,"location":"stored","name":"アイテム","object_id":"object.crate"})"},
      {"out of bounds", "object.lamp",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"item_out_of_bounds": true, "deleted": true})"); },
       R"({"can_reset":true,"location":"out_of_bounds","name":"ランプ","object_id":"object.lamp"})"},
      {"part of another item", "object.lamp",
       [](Json& s) { s["items"]["object.crate"] = parse(R"({"owner_participant_id": "p-gm", "object_ids": ["object.lamp"]})"); },
       nullptr},
      {"a record of no object", "object.crate", [](Json& s) { s["items"]["object.crate"] = 5; }, nullptr},
      {"deleted", "object.lamp", [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"deleted": true})"); }, nullptr},
      {"a parent loop", "object.lamp",
       [](Json& s) { s["runtime_objects"]["object.lamp"] = parse(R"({"parent_id": "object.shade"})"); }, nullptr},
      {"a spawned stand-in", "object.lamp",
       [](Json& s) {
         // The document still holds a lamp, yet can_reset is false for the spawned one. A base
         // document that lacks the object gives false as well, while one whose `objects` is no
         // object leaves it true.
         s["runtime_spawned"]["object.lamp"] = parse(R"({"name": "新", "components": {"interaction": {"storable": true}}})");
       },
       R"({"can_reset":false,"location":"world","name":"新","object_id":"object.lamp"})"},
      {"a protected kind", "object.spawn",
       [](Json& s) { s["runtime_objects"]["object.spawn"] = parse(R"({"components": {"interaction": {"storable": true}}})"); },
       nullptr},
      {"a stored protected kind", "object.spawn",
       [](Json& s) { s["items"]["object.spawn"] = parse(R"({"owner_participant_id": "p-pl"})"); },
       R"({"can_reset":true,"location":"stored","name":"アイテム","object_id":"object.spawn","owner_participant_id":"p-pl"})"},
      {"a base document without the object", "object.lamp",
       [](Json& s) { s["base_document"] = parse(R"({"objects": {"object.root": {}}})"); },
       R"({"can_reset":false,"location":"world","name":"ランプ","object_id":"object.lamp"})"},
      {"a base document without objects", "object.lamp", [](Json& s) { s["base_document"] = parse(R"({"objects": 1})"); },
       R"({"can_reset":true,"location":"world","name":"ランプ","object_id":"object.lamp"})"},
  };
  for (const Case& c : cases) {
    Json state = item_state();
    c.change(state);
    // Picks the object the caller would pass: the spawned one if there is one, otherwise the
    // document's. This has to follow the change, which may have spawned it.
    const Json* spawned = support::json_member(state["runtime_spawned"], c.id);
    const Json& object = spawned != nullptr ? *spawned : state["document"]["objects"][c.id];
    const auto summary = item_summary_entry(state, c.id, object);
    // Compares presence first and ends the test on a difference, since the lines below read the
    // summary's value.
    ASSERT_EQ(summary.has_value(), c.expected != nullptr) << c.name;
    if (!summary) continue;
    // The direct writer and the codec are two ways to the same text, and both are held to the
    // expected one so that they cannot drift apart.
    EXPECT_EQ(compact(gm_item_json(*summary)), c.expected) << c.name;
    EXPECT_EQ(compact(protocol::codec::write_value(*summary)), c.expected) << c.name;
  }
}

// The guard compares the state before and after an operation and refuses any difference in an
// object that is stored in both.
TEST(ItemGuard, StoredObjectsAreFrozenForOtherOperations) {
  Json before = item_state();
  before["items"]["object.lamp"] = parse(R"({"owner_participant_id":"p-pl","object_ids":["object.lamp","object.shade"]})");
  before["runtime_objects"]["object.shade"] = parse(R"({"velocity":[0,0,0]})");
  Json after = before;
  // The value is still zero and only its number type changes, from 0 to 0.0. Even that counts as a
  // change, so an operation must leave a stored object's entry exactly as it found it.
  after["runtime_objects"]["object.shade"]["velocity"] = parse("[0.0,0,0]");
  EXPECT_EQ(error_text(forbid_changes_to_stored_items(before, after).error()),
            "not_authorized 収納中のアイテムは変更できません。先に取り出してください");
  // With the record gone from the later state the lamp counts as taken out, and the same changed
  // velocity passes. That is how a retrieve may write to the objects it frees.
  after["items"].erase("object.lamp");
  EXPECT_TRUE(forbid_changes_to_stored_items(before, after));
  // Starts from the earlier state again, so the crate's name is the one difference, and the crate
  // is not stored.
  Json crate_moved = before;
  crate_moved["document"]["objects"]["object.crate"]["name"] = "x";
  EXPECT_TRUE(forbid_changes_to_stored_items(before, crate_moved));
}

TEST(ItemValues, PositionsAndStoredTransforms) {
  // A position is a list of exactly three numbers. A number written as text is refused and not
  // converted.
  const std::pair<const char*, bool> positions[] = {
      {"[1, 2, 3]", true}, {"[1, 2]", false}, {"[1, 2, 3, 4]", false}, {R"([1, 2, "3"])", false}, {"null", false}};
  for (const auto& [text, ok] : positions) EXPECT_EQ(read_item_position(parse(text)).has_value(), ok) << text;
  const auto matrix =
      item_world_transform(parse(R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]})")).value();
  runtime_core::Mat4 expected = runtime_core::Mat4::identity();
  // The matrix keeps its translation in elements 12 to 14. With no rotation and a scale of 1 the
  // rest stays the identity.
  expected.m[12] = 1;
  expected.m[13] = 2;
  expected.m[14] = 3;
  EXPECT_EQ(matrix, expected);
  EXPECT_EQ(item_world_transform(parse(R"({"position":[1,2,3],"rotation":[0,0,0,0],"scale":[1,1,1]})")).error().code,
            "invalid_transform");
  // An unknown role is not an error at this point, it becomes `other` and is refused later. A null
  // teleport counts as none, whereas an empty object counts as pending, as the refusal cases show.
  const auto checked = check_item_participant(parse(R"({"id":"p","role":"guest","pending_teleport":null})")).value();
  EXPECT_EQ(checked.role, ItemActorRole::other);
  EXPECT_FALSE(checked.pending_teleport);
}

// A transform written into a value that has its shape keeps its lists; any other value is
// replaced. Either way the value is the one the transform's own writer gives, byte for byte.
TEST(ItemValues, TransformsWrittenInPlaceEqualTheirFreshValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The default, a transform with a negative zero and a very large number, and one with values
  // that are not finite. The text of each must match the ordinary writer's, whatever that writer
  // makes of them.
  const protocol::Transform transforms[] = {
      {},
      {{1.5, -0.0, 3e300}, {0.0, 0.7071067811865476, 0.0, 0.7071067811865476}, {2.0, 2.0, 2.0}},
      {{nan, inf, -inf}, {0.0, 0.0, nan, 1.0}, {1.0, -inf, 0.001}},
  };
  // `kept` tells whether the first element of the position list is still at the same address after
  // the write, which means the list was reused and not built anew.
  struct Case {
    const char* before;
    bool kept;
  };
  // The shape is an object with exactly the three known members, holding lists of 3, 4 and 3. What
  // the elements are does not matter, since each is overwritten: null, texts and lists are all
  // replaced in place. A fourth member, a wrong length or a wrong name means a new value.
  const Case cases[] = {
      {"null", false},
      {R"({"position":[9,9,9],"rotation":[0,0,0,1],"scale":[1,1,1]})", true},
      {R"({"position":[null,"x",{}],"rotation":[[],0,0,1],"scale":[1,true,1]})", true},
      {R"({"position":[9,9,9],"rotation":[0,0,0,1],"scale":[1,1,1],"extra":1})", false},
      {R"({"position":[9,9,9],"rotation":[0,0,1],"scale":[1,1,1]})", false},
      {R"({"position":[9,9],"rotation":[0,0,0,1],"scale":[1,1,1]})", false},
      {R"({"position":{"x":1},"rotation":[0,0,0,1],"scale":[1,1,1]})", false},
      {R"({"position":[9,9,9],"rotation":[0,0,0,1],"size":[1,1,1]})", false},
      {R"([[9,9,9],[0,0,0,1],[1,1,1]])", false},
  };
  for (const protocol::Transform& transform : transforms) {
    const std::string fresh = compact(protocol::transform_to_json(transform));
    EXPECT_EQ(compact(item_transform_json(transform)), fresh);
    for (const Case& c : cases) {
      Json out = parse(c.before);
      // Stays null where there is no position list with an element in it, and such a case then
      // counts as not kept.
      const Json* lists = out.is_object() && out.contains("position") && out["position"].is_array() &&
                                  !out["position"].empty()
                              ? &out["position"][0]
                              : nullptr;
      write_item_transform(out, transform);
      EXPECT_EQ(compact(out), fresh) << c.before;
      EXPECT_EQ(lists != nullptr && &out["position"][0] == lists, c.kept) << c.before;
    }
  }
}

// One walk gives the object's world matrix and an ancestor's, each as its own walk gives it,
// and the object's refusal when its walk refuses.
TEST(ItemValues, AWalkThroughAnAncestorGivesBothMatricesAsTheirOwnWalks) {
  // The root is turned and scaled, the lamp is turned about another axis, and the shade has an
  // uneven scale. Multiplying in another order would therefore change the result, which plain
  // translations would not show.
  Json state = item_state();
  state["document"]["objects"]["object.root"]["transform"] =
      parse(R"({"position":[0.1,0.2,0.3],"rotation":[0,0.3826834323650898,0,0.9238795325112867],"scale":[1.5,1.5,1.5]})");
  state["document"]["objects"]["object.lamp"]["transform"] =
      parse(R"({"position":[1.1,0,-0.7],"rotation":[0.2,0,0,0.9797958971132712],"scale":[0.3,0.3,0.3]})");
  state["runtime_objects"]["object.shade"] =
      parse(R"({"transform":{"position":[0,1.3,0],"rotation":[0,0,0.6,0.8],"scale":[1,2,1]}})");
  // The object counts as its own ancestor. The crate exists but is not above the shade, and an
  // empty id matches nothing on the way.
  struct Case {
    const char* object;
    const char* ancestor;
    bool passes;
  };
  const Case cases[] = {
      {"object.shade", "object.root", true}, {"object.shade", "object.lamp", true},
      {"object.shade", "object.shade", true}, {"object.root", "object.root", true},
      {"object.shade", "object.crate", false}, {"object.shade", "", false},
  };
  for (const Case& c : cases) {
    const auto through = object_world_matrix_through(state, c.object, c.ancestor);
    ASSERT_TRUE(through) << c.object;
    // Compared exactly and not within a tolerance, so the shared walk has to combine the
    // transforms in the same order as the separate one.
    EXPECT_EQ(through->world, object_world_matrix(state, c.object).value()) << c.object;
    // Not meeting the ancestor is no refusal: the object's own matrix is still given and the
    // ancestor's is left empty.
    EXPECT_EQ(through->ancestor.has_value(), c.passes) << c.object << " " << c.ancestor;
    if (c.passes) {
      EXPECT_EQ(*through->ancestor, object_world_matrix(state, c.ancestor).value()) << c.ancestor;
    }
  }
  // Each breaks the chain at another place: a parent that is not there, a root that hangs from the
  // shade, and a scale of zero on the last ancestor.
  const std::pair<const char*, void (*)(Json&)> refusals[] = {
      {"missing ancestor", [](Json& s) { s["document"]["objects"]["object.lamp"]["parent_id"] = "object.gone"; }},
      {"loop", [](Json& s) { s["document"]["objects"]["object.root"]["parent_id"] = "object.shade"; }},
      {"bad transform", [](Json& s) { s["document"]["objects"]["object.root"]["transform"]["scale"] = parse("[1,0,1]"); }},
  };
  for (const auto& [name, change] : refusals) {
    Json broken = state;
    change(broken);
    const auto through = object_world_matrix_through(broken, "object.shade", "object.root");
    const auto own = object_world_matrix(broken, "object.shade");
    ASSERT_FALSE(through) << name;
    ASSERT_FALSE(own) << name;
    EXPECT_EQ(error_text(through.error()), error_text(own.error())) << name;
  }
}

// A collect writes into the runtime entry a reset left behind: the item and its root object's
// entry come out as a collect from an untouched world writes them (the reset leaves the objects
// below their own placement, which a collect does not write).
TEST(ItemRecovery, ACollectAfterAResetWritesWhatAFirstCollectWrites) {
  Json first = item_state();
  first["document"]["objects"]["object.lamp"]["transform"] =
      parse(R"({"position":[1.25,0.5,-3],"rotation":[0,0.6,0,0.8],"scale":[0.5,0.5,0.5]})");
  Json again = first;
  ASSERT_TRUE(route(first, "p-gm", "item.collect", id_payload("object.lamp")));
  ASSERT_TRUE(route(again, "p-gm", "item.collect", id_payload("object.lamp")));
  ASSERT_TRUE(route(again, "p-gm", "item.reset", id_payload("object.lamp")));
  // Makes sure the second collect finds a transform already in the entry. Without one it would
  // write into an empty place like the first collect, and the comparison below would show nothing.
  ASSERT_TRUE(again["runtime_objects"]["object.lamp"]["transform"].is_object());
  ASSERT_TRUE(route(again, "p-gm", "item.collect", id_payload("object.lamp")));
  EXPECT_EQ(compact(again["items"]), compact(first["items"]));
  EXPECT_EQ(compact(again["runtime_objects"]["object.lamp"]), compact(first["runtime_objects"]["object.lamp"]));
}

// The hall with the lamp in mid-drop at the given height. The spawn point is raised to a height of
// 3, which moves the fall limit with it.
Json dropping_state(double height) {
  Json state = item_state();
  // The item's origin is at height 0 and stays the same for every height passed in, so a return to
  // it can be told from staying where the item fell.
  state["runtime_objects"]["object.lamp"] = parse(R"({"item_dropping": true, "sleeping": true,
      "item_drop_origin": {"position": [1, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}})");
  state["runtime_objects"]["object.lamp"]["transform"] =
      Json{{"position", {1, height, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}};
  state["document"]["objects"]["object.spawn"]["transform"]["position"] = parse("[4, 3, 2]");
  return state;
}

// Goes through the drop in its two steps: first find which items are falling, what they carry and
// the fall limit, then settle a state in which the physics has reported objects. The same findings
// serve states with different heights.
TEST(ItemDrops, TheFallLimitDecidesBetweenLandingAndLeaving) {
  // The second id belongs to no object, and a report of it must do no harm.
  const std::vector<std::string> reported{"object.lamp", "object.none"};
  Json objects = Json::object();
  objects["object.lamp"] = dropping_state(0)["runtime_objects"]["object.lamp"];
  objects["object.shade"] = parse(R"({"parent_id":"object.lamp"})");
  objects["object.tip"] = parse(R"({"parent_id":"object.shade"})");
  const auto drops = resolve_dropping_items(dropping_state(0), SceneId("scene.hall"), objects);
  ASSERT_TRUE(drops);
  // 20 below the spawn point, which is at height 3: 3 - 20 = -17.
  EXPECT_EQ(drops->fall_limit, -17.0);
  // The shade hangs from the falling lamp and the tip from the shade, so carried objects are found
  // through all levels. The lamp itself is not among them.
  EXPECT_EQ(drops->carried_object_ids, (TextSet{"object.shade", "object.tip"}));
  // The falling items are taken from the objects passed in and not from the state, whose lamp is
  // still dropping here. With none falling there is no result at all.
  EXPECT_FALSE(resolve_dropping_items(dropping_state(0), SceneId("scene.hall"), parse(R"({"a":{"sleeping":true}})")));

  // A height equal to the limit still counts as landed: the mark goes, the origin stays, and the
  // physics revision goes up.
  Json landed = dropping_state(-17.0);
  EXPECT_TRUE(settle_item_drop(landed, drops, reported).value());
  EXPECT_FALSE(landed["runtime_objects"]["object.lamp"].contains("item_dropping"));
  EXPECT_TRUE(landed["runtime_objects"]["object.lamp"].contains("item_drop_origin"));
  EXPECT_EQ(landed["_browser_physics_revision"], 1);
  // The lamp is no longer dropping, so a second report of it changes nothing and the answer is
  // false.
  EXPECT_FALSE(settle_item_drop(landed, drops, reported).value());

  // Just 0.001 below the limit. The item is hidden and marked as out of bounds instead of landing.
  Json gone = dropping_state(-17.001);
  EXPECT_TRUE(settle_item_drop(gone, drops, reported).value());
  const Json& lamp = gone["runtime_objects"]["object.lamp"];
  EXPECT_EQ(lamp["deleted"], true);
  EXPECT_EQ(lamp["item_out_of_bounds"], true);
  // The transform goes back to where the drop began, so an item recovered later is not left far
  // below the world.
  EXPECT_EQ(compact(lamp["transform"]), R"({"position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  // What the item carried is put to sleep but not marked as deleted itself.
  EXPECT_EQ(gone["runtime_objects"]["object.shade"]["sleeping"], true);
  EXPECT_FALSE(gone["runtime_objects"]["object.shade"].contains("deleted"));

  // A GM collects it back from out of bounds.
  ASSERT_TRUE(route(gone, "p-gm", "item.collect", id_payload("object.lamp")));
  // Collecting has to remove the mark, or the item would stay hidden in the GM's storage and after
  // being taken out.
  EXPECT_FALSE(gone["runtime_objects"]["object.lamp"].contains("deleted"));
  EXPECT_EQ(gone["items"]["object.lamp"]["owner_participant_id"], "p-gm");
}

// The falling object's parent is also its child. The walk over carried objects must stop at ids it
// already has, and so the falling object ends up among the carried ones, unlike in a proper tree.
TEST(ItemDrops, AParentLoopEndsTheCarriedWalk) {
  const Json objects = parse(R"({"a":{"item_dropping":true,"item_drop_origin":{},"parent_id":"b"},"b":{"parent_id":"a"}})");
  // An empty state and no scene are enough. With no spawn point to measure from, the limit is 20
  // below zero.
  const auto drops = resolve_dropping_items(parse("{}"), std::nullopt, objects);
  ASSERT_TRUE(drops);
  EXPECT_EQ(drops->carried_object_ids, (TextSet{"a", "b"}));
  EXPECT_EQ(drops->fall_limit, -20.0);
}

}  // namespace
}  // namespace vornakel::domain
