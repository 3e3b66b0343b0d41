/*
 * Runs scene activation end to end on an in-memory JSON state: refusals, moves between two scenes,
 * teleport confirmation and a reset. session() builds the starting state, and activate() chains
 * the domain calls, ending early on an error or on an "unchanged" answer. The tests compare exact
 * error pairs, compact result text and the state that the calls changed in place. MovesAndResults
 * carries one state through its steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/world/world_queries.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/tests/scene_request.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

// gm is the id looked up for "local-author" and also that participant's key under participants;
// payloads and expected texts are built from it.
struct Session {
  Json state;
  std::string gm;
};

Session session() {
  support::SeededRandomSource random(6);
  Session s{testing::preview_state(random), ""};
  s.gm = testing::participant_id_of(s.state, "local-author");
  // Already in the yard but flagged as removed: naming it in participant_ids is refused, and
  // results must not list it.
  s.state["participants"]["p_removed"] = parse(R"({"id":"p_removed","role":"player","removed":true,"scene_id":"scene.yard"})");
  return s;
}

// Runs one whole activation the way the scene transition does.
DomainResult<Json> activate(Json& state, const char* payload, std::uint64_t seed = 1) {
  support::SeededRandomSource random(seed);
  // TRY passes an activation error straight to the caller. A Json outcome is the finished answer
  // when nothing changes, so it skips the presence and stash steps as well.
  auto outcome = TRY(activate_scene(state, testing::SceneRequest(payload), t0, random));
  if (auto* unchanged = std::get_if<Json>(&outcome)) return *unchanged;
  auto& activation = std::get<SceneActivation>(outcome);
  // Presence has to come first: it still reads activation, which the next line moves from.
  // activation refers into outcome, so outcome must outlive both steps.
  for (const std::string& id : activation.moved) enter_scene_presence(state, id, activation, random);
  return stash_scene_on_activation(state, std::move(activation));
}

TEST(SceneActivation, Refusals) {
  // A null or empty participant_ids is refused, while leaving the key out is accepted in the tests
  // below. object.spawn is a valid spawn point for the hall, as MovesAndResults shows, so it is
  // refused here for being in another scene.
  const std::vector<std::pair<const char*, DomainError>> cases = {
      {R"({})", {"invalid_command", "scene_idが必要です"}},
      {R"({"scene_id":""})", {"invalid_command", "scene_idが必要です"}},
      {R"({"scene_id":"scene.none"})", {"not_found", "シーンがありません"}},
      {R"({"scene_id":"scene.yard","spawn_object_id":""})", {"invalid_target", "出現地点には空でないIDを指定してください"}},
      {R"({"scene_id":"scene.yard","spawn_object_id":3})", {"invalid_target", "出現地点には空でないIDを指定してください"}},
      {R"({"scene_id":"scene.yard","spawn_object_id":"object.spawn"})",
       {"not_authorized", "移動先のシーンにある出現地点を指定してください"}},
      {R"({"scene_id":"scene.yard","participant_ids":null})", {"invalid_target", "移動する参加者を選択してください"}},
      {R"({"scene_id":"scene.yard","participant_ids":[]})", {"invalid_target", "移動する参加者を選択してください"}},
      {R"({"scene_id":"scene.yard","participant_ids":[1]})", {"invalid_target", "参加者IDが不正です"}},
      {R"({"scene_id":"scene.yard","participant_ids":["p_removed"]})", {"not_authorized", "移動対象の参加者が不正です"}},
      {R"({"scene_id":"scene.yard","participant_ids":["nobody"]})", {"not_authorized", "移動対象の参加者が不正です"}},
  };
  for (const auto& [payload, error] : cases) {
    Session s = session();
    const auto result = activate(s.state, payload);
    ASSERT_FALSE(result.has_value()) << payload;
    EXPECT_EQ(result.error(), error) << payload;
  }
  Session s = session();
  // An id listed twice gets the same error as an ineligible participant, although MovesAndResults
  // can move this id when it is listed once.
  const std::string twice = R"({"scene_id":"scene.yard","participant_ids":[")" + s.gm + R"(",")" + s.gm + R"("]})";
  EXPECT_EQ(activate(s.state, twice.c_str()).error(), (DomainError{"not_authorized", "移動対象の参加者が不正です"}));
}

TEST(SceneActivation, MovesAndResults) {
  Session s = session();
  // Already there: nothing to do.
  const auto first = activate(s.state, R"({"scene_id":"scene.hall"})");
  ASSERT_TRUE(first.has_value()) << first.error().code << " " << first.error().message;
  EXPECT_EQ(compact(activate(s.state, R"({"scene_id":"scene.hall"})").value()),
            R"({"changed":false,"scene_entry":false,"scene_id":"scene.hall"})");

  // To the other scene with a teleport request: the active scene follows.
  s.state["audio"] = parse(R"({"bgm1":{"volume":1}})");
  const auto moved = activate(s.state, R"({"scene_id":"scene.yard","move_participants":true})", 2);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  // No participant_ids were sent, so the activation chose who moves: gm is listed and p_removed is
  // not.
  EXPECT_EQ(compact(*moved), R"({"changed":true,"participant_ids":[")" + s.gm + R"("],"scene_entry":true,"scene_id":"scene.yard"})");
  EXPECT_EQ(s.state["active_scene_id"], "scene.yard");
  EXPECT_EQ(s.state["scene_states"]["scene.yard"]["initialized"], true);
  EXPECT_EQ(s.state["participants"]["p_removed"]["scene_id"], "scene.yard") << "removed participants are not moved";
  const Json& gm = s.state["participants"][s.gm];
  EXPECT_EQ(gm["scene_id"], "scene.yard");
  EXPECT_TRUE(gm["presence_generation"].get<std::string>().starts_with("presence_"));
  const Json& teleport = gm["pending_teleport"];
  EXPECT_EQ(teleport["reason"], "scene_switch");
  EXPECT_EQ(teleport["scene_id"], "scene.yard");
  EXPECT_EQ(teleport["require_ready"], true);
  EXPECT_EQ(compact(teleport["position"]), "[0,0,0]") << "the yard has no spawn point";
  EXPECT_TRUE(teleport["event_id"].get<std::string>().starts_with("teleport_"));
  // The old scene's channels came along, paused at the time of the switch.
  EXPECT_TRUE(s.state["audio"].contains("bgm1")) << compact(s.state["audio"]);

  // The teleport is confirmed once, with the current event id only.
  const Json current = {{"event_id", teleport["event_id"]}};
  const DomainError stale{"not_authorized", "移動要求が失効しています"};
  Json participant = s.state["participants"][s.gm];
  const Json old = parse(R"({"event_id":"teleport_old"})");
  const auto ready = [&](const Json& payload) {
    return check_teleport_ready(s.state, participant, read_payload<protocol::TeleportReady>(payload));
  };
  // The old id goes first to show that a refusal leaves the request pending: the current id still
  // succeeds, then fails when repeated because the request is used up.
  EXPECT_EQ(ready(old).error(), stale);
  EXPECT_EQ(compact(ready(current).value()), R"({"ready":true})");
  EXPECT_FALSE(s.state["participants"][s.gm].contains("pending_teleport"));
  EXPECT_EQ(ready(current).error(), stale);

  // A listed move without teleport keeps the active scene and drops a pending request.
  s.state["participants"][s.gm]["pending_teleport"] = parse(R"({"event_id":"teleport_x"})");
  const std::string listed = R"({"scene_id":"scene.hall","participant_ids":[")" + s.gm + R"("]})";
  ASSERT_TRUE(activate(s.state, listed.c_str(), 3).has_value());
  EXPECT_EQ(s.state["active_scene_id"], "scene.yard");
  EXPECT_EQ(s.state["participants"][s.gm]["scene_id"], "scene.hall");
  EXPECT_FALSE(s.state["participants"][s.gm].contains("pending_teleport"));

  // Back into the hall at its spawn object.
  ASSERT_TRUE(activate(s.state, R"({"scene_id":"scene.hall","spawn_object_id":"object.spawn","move_participants":true})", 4));
  // The comparison is textual, so number types count: this position has floats, while the yard's
  // fallback has integer zeros.
  EXPECT_EQ(compact(s.state["participants"][s.gm]["pending_teleport"]["position"]), "[0.0,0.0,2.0]");
}

TEST(SceneActivation, ResetClearsTheSceneRuntime) {
  Session s = session();
  Json& state = s.state;
  // Entries to clear stand beside entries to keep, such as t1 and t2. The leases and the animation
  // carry no scene_id; lease_1 and a1 are reached through object.lamp.
  state["runtime_spawned"]["spawned_lamp"] = parse(R"({"id":"spawned_lamp","scene_id":"scene.hall"})");
  state["runtime_objects"]["object.lamp"] = parse(R"({"visible":false})");
  state["runtime_objects"]["object.root"] = parse(R"({"kept":true})");
  state["leases"]["lease_1"] = parse(R"({"object_ids":["object.lamp"],"holder":"nobody"})");
  state["leases"]["lease_2"] = parse(R"({"object_ids":["object.root"],"holder":"nobody"})");
  state["timers"]["t1"] = parse(R"({"scene_id":"scene.hall"})");
  state["timers"]["t2"] = parse(R"({"scene_id":"scene.yard"})");
  state["animations"]["a1"] = parse(R"({"target_object_id":"object.lamp"})");
  const auto result = activate(state, R"({"scene_id":"scene.hall","reset":true})");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // With reset the answer has changed true and the participant list, unlike the short answer to a
  // repeated plain request for the hall.
  EXPECT_EQ(compact(*result), R"({"changed":true,"participant_ids":[")" + s.gm + R"("],"scene_entry":true,"scene_id":"scene.hall"})");
  EXPECT_FALSE(state["runtime_spawned"].contains("spawned_lamp"));
  EXPECT_TRUE(state["runtime_objects"].contains("object.root"));
  EXPECT_FALSE(state["leases"].contains("lease_1"));
  EXPECT_TRUE(state["leases"].contains("lease_2"));
  EXPECT_EQ(compact(state["timers"]), R"({"t2":{"scene_id":"scene.yard"}})");
  EXPECT_EQ(compact(state["animations"]), "{}");
}

}  // namespace
}  // namespace vornakel::domain
