/*
 * Runs object and teleport actions through the automation entry point against a preview session
 * and checks the events, the stored state and the exact refusals. The fixture builds a new state
 * for each test, and actions within a test add to it, so later checks rely on earlier ones.
 * Authored objects stay in the document, while changes to them are looked for in "runtime_objects"
 * and new copies in "runtime_spawned". Refusals go through one helper that also requires the state
 * to be unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/actions.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class ObjectActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    // This is a copy of the author's record, so later changes to the participant in the state do
    // not reach it.
    gm = state["participants"][testing::participant_id_of(state, "local-author")];
    // Makes a chain of root, lamp and child, which the cycle checks need: the lamp now has a
    // descendant it must not be attached to.
    state["document"]["objects"]["object.child"] =
        parse(R"({"id":"object.child","kind":"group","parent_id":"object.lamp","scene_id":"scene.hall"})");
  }

  // The action works directly on the fixture's state, so its effects remain for the next call.
  DomainResult<ActionEvents> run(const Json& action) {
    GameSceneEntryRunner runner;
    return execute_automation_action(state, gm, action, t0, runner);
  }

  // A refused action leaves the state as it was.
  void expect_refusal(const char* action, const DomainError& want) {
    const std::string before = dump(state);
    auto result = run(parse(action));
    // A failure here returns only from this helper; the calling test carries on with its next
    // check.
    ASSERT_FALSE(result.has_value()) << action;
    EXPECT_EQ(result.error(), want) << action;
    EXPECT_EQ(dump(state), before) << action;
  }

  support::SeededRandomSource random{9};
  Json state;
  Json gm;
};

// The parent has three cases. Left out, the copy takes the template's own parent, object.root for
// the lamp. Given as null, the key is kept and holds null. Naming an object that does not exist,
// the spawn is refused.
TEST_F(ObjectActionTest, SpawnCopiesTheTemplateUnderItsParent) {
  auto absent = run(parse(R"({"type":"object.spawn","template_object_id":"object.lamp"})"));
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  ASSERT_EQ(absent->size(), 1u);
  const std::string id = (*absent)[0]["object_id"];
  EXPECT_TRUE(id.starts_with("object_"));
  EXPECT_EQ(compact((*absent)[0]), compact(Json{{"type", "custom.object_spawned"},
                                               {"object_id", id},
                                               {"payload", Json{{"object_id", id}}}}));
  EXPECT_EQ(state["runtime_spawned"][id]["parent_id"], "object.root");
  EXPECT_EQ(state["runtime_spawned"][id]["id"], id);
  EXPECT_EQ(state["runtime_spawned"][id]["name"], "ランプ");

  auto null_parent = run(parse(R"({"type":"object.spawn","template_object_id":"object.lamp","parent_id":null,
                                   "transform":{"position":[5,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})"));
  ASSERT_TRUE(null_parent.has_value()) << null_parent.error().message;
  const Json& copy = state["runtime_spawned"][(*null_parent)[0]["object_id"].get<std::string>()];
  EXPECT_TRUE(copy.contains("parent_id") && copy["parent_id"].is_null());
  // The transform in the action replaces the template's, whose position is [1,0,0].
  EXPECT_EQ(compact(copy["transform"]["position"]), "[5,0,0]");

  expect_refusal(R"({"type":"object.spawn"})", {"invalid_command", "template_object_idが必要です"});
  expect_refusal(R"({"type":"object.spawn","template_object_id":"object.none"})", {"not_found", "物体がありません"});
  expect_refusal(R"({"type":"object.spawn","template_object_id":"object.lamp","parent_id":"object.none"})",
                 {"not_found", "物体がありません"});
  // The child is still in the document, but its deleted mark in the runtime layer is enough to
  // make it unusable as a template.
  state["runtime_objects"]["object.child"]["deleted"] = true;
  expect_refusal(R"({"type":"object.spawn","template_object_id":"object.child"})", {"not_found", "物体がありません"});
}

TEST_F(ObjectActionTest, SpawnStopsAtTenThousandObjects) {
  // 4 authored objects and 2 spawned: fill up to 9,999 counted, then one more fits.
  Json& spawned = state["runtime_spawned"];
  // Both sizes are read again on each pass, so the loop ends at 9,999 however many objects the
  // preview starts with. The spawn after it makes 10,000, and the one after that is refused.
  for (int i = 0; spawned.size() + state["document"]["objects"].size() < 9'999; ++i)
    spawned["object.filler" + std::to_string(i)] = parse(R"({"kind":"group","parent_id":"object.root"})");
  ASSERT_TRUE(run(parse(R"({"type":"object.spawn","template_object_id":"object.lamp"})")));
  expect_refusal(R"({"type":"object.spawn","template_object_id":"object.lamp"})", {"limit_exceeded", "Object上限です"});
}

TEST_F(ObjectActionTest, AttachAndDetachKeepTheTreeATree) {
  expect_refusal(R"({"type":"object.attach","target_object_id":"object.lamp","parent_id":"object.lamp"})",
                 {"invalid_hierarchy", "階層が循環します"});
  // Walking up from the proposed parent, object.child leads to object.lamp, the object being
  // moved, so the attach would close a loop.
  expect_refusal(R"({"type":"object.attach","target_object_id":"object.lamp","parent_id":"object.child"})",
                 {"invalid_hierarchy", "階層が循環します"});
  // Attaching the root under the lamp would be a loop too, yet the answer is not_authorized: the
  // rule about the root comes before the one about cycles.
  expect_refusal(R"({"type":"object.attach","target_object_id":"object.root","parent_id":"object.lamp"})",
                 {"not_authorized", "rootは移動できません"});
  expect_refusal(R"({"type":"object.attach","target_object_id":"object.lamp"})", {"invalid_command", "parent_idが必要です"});
  expect_refusal(R"({"type":"object.despawn","target_object_id":"object.root"})", {"not_authorized", "rootは削除できません"});

  ASSERT_TRUE(run(parse(R"({"type":"object.attach","target_object_id":"object.child","parent_id":"object.spawn"})")));
  EXPECT_EQ(state["runtime_objects"]["object.child"]["parent_id"], "object.spawn");
  // The first change to an object sets its revision to 1, under a key made of "object:" and the
  // id.
  EXPECT_EQ(compact(state["entity_revisions"]["object:object.child"]), "1");
  ASSERT_TRUE(run(parse(R"({"type":"object.attach","target_object_id":"object.child","parent_id":"object.root"})")));
  // Detaching puts the object under object.root instead of leaving it without a parent. The lamp
  // was authored there already, so the runtime entry is what shows that the action was carried
  // out.
  ASSERT_TRUE(run(parse(R"({"type":"object.detach","target_object_id":"object.lamp"})")));
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["parent_id"], "object.root");
  EXPECT_EQ(state["document"]["objects"]["object.lamp"]["parent_id"], "object.root");  // the world stays as authored

  // Despawning an authored object only marks it deleted in the runtime layer. A second despawn
  // then finds nothing, although the document still holds the object.
  ASSERT_TRUE(run(parse(R"({"type":"object.despawn","target_object_id":"object.child"})")));
  EXPECT_EQ(state["runtime_objects"]["object.child"]["deleted"], true);
  EXPECT_TRUE(state["document"]["objects"].contains("object.child"));
  expect_refusal(R"({"type":"object.despawn","target_object_id":"object.child"})", {"not_found", "物体がありません"});
}

TEST_F(ObjectActionTest, TransformsAndComponents) {
  // An id that names nothing still takes the override.
  ASSERT_TRUE(run(parse(R"({"type":"object.set_transform","target_object_id":"object.ghost",
                            "transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]}})")));
  EXPECT_EQ(compact(state["runtime_objects"]["object.ghost"]["transform"]["position"]), "[1,2,3]");
  EXPECT_EQ(compact(state["entity_revisions"]["object:object.ghost"]), "1");

  const char* animate = R"({"type":"object.animate_transform","target_object_id":"object.lamp","duration_ms":D,
                            "transform":{"position":[9,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})";
  const auto with = [&](const char* duration) {
    std::string text = animate;
    // Replaces the first capital D in the text, so none may appear ahead of the duration.
    text.replace(text.find('D'), 1, duration);
    return text;
  };
  // The limit is 24 * 60 * 60 * 1000 = 86,400,000 ms, and 86400001 is one past it. 1500.0 lies
  // within the range but is refused because it is not written as an integer.
  for (const char* duration : {"0", "-5", "86400001", "1500.0", "\"10\"", "null"}) {
    auto result = run(parse(with(duration)));
    ASSERT_FALSE(result.has_value()) << duration;
    EXPECT_EQ(result.error(), (DomainError{"invalid_duration", "animation durationは1msから24時間です"})) << duration;
  }
  auto first = run(parse(with("1000")));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(run(parse(with("86400000"))));
  ASSERT_EQ(state["animations"].size(), 1u);  // the later animation ended the earlier one
  const Json& animation = state["animations"].begin().value();
  // Both animations are started at t0, so the second one begins from the lamp's authored position,
  // with no progress of the first mixed in.
  EXPECT_EQ(compact(animation["from"]["position"]), "[1,0,0]");
  // The due time is that of the 24 hour animation, which shows that the second one is the
  // survivor.
  EXPECT_EQ(compact(animation["due_at"]), std::to_string(t0 + 86'400'000));
  EXPECT_EQ(animation["scope"], "session");
  EXPECT_EQ(animation["easing"], "linear");
  // The target is not stored as the object's transform while the animation is pending. The
  // contains check has to come first, as operator[] on a Json that is not const would add the
  // missing key.
  EXPECT_FALSE(state["runtime_objects"].contains("object.lamp") &&
               state["runtime_objects"]["object.lamp"].contains("transform"));

  // With "visible" left out the object is hidden, not shown.
  ASSERT_TRUE(run(parse(R"({"type":"object.set_visible","target_object_id":"object.lamp"})")));
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["components"]["visibility"]["render_enabled"], false);
  ASSERT_TRUE(run(parse(R"({"type":"object.set_visible","target_object_id":"object.lamp","visible":true})")));
  EXPECT_EQ(state["runtime_objects"]["object.lamp"]["components"]["visibility"]["render_enabled"], true);
  // Unlike set_transform, which accepted object.ghost above, this action needs an object that
  // exists.
  expect_refusal(R"({"type":"object.set_visible","target_object_id":"object.none"})", {"not_found", "物体がありません"});
}

TEST_F(ObjectActionTest, TeleportNormalisesWhatItStores) {
  const std::string me = gm["id"];
  // Without a participant_id the actor is the one moved. The rotation [0,0,0,2] has length 2 and
  // is stored as [0,0,0,1], and whole numbers come back as floating point ones.
  ASSERT_TRUE(run(parse(R"({"type":"player.teleport","position":[1,2,3],"rotation":[0,0,0,2]})")));
  const Json& pending = state["participants"][me]["pending_teleport"];
  EXPECT_EQ(compact(pending["position"]), "[1.0,2.0,3.0]");
  EXPECT_EQ(compact(pending["rotation"]), "[0.0,0.0,0.0,1.0]");
  EXPECT_EQ(pending["fade"], true);
  EXPECT_TRUE(pending["event_id"].get<std::string>().starts_with("teleport_"));
  // The length is sqrt(9 + 16) = 5, so 3 and 4 become 0.6 and 0.8.
  ASSERT_TRUE(run(parse(R"({"type":"player.teleport","position":[0,0,0],"rotation":[3,0,0,4],"fade":false})")));
  EXPECT_EQ(compact(state["participants"][me]["pending_teleport"]["rotation"]), "[0.6,0.0,0.0,0.8]");
  EXPECT_EQ(state["participants"][me]["pending_teleport"]["fade"], false);

  const DomainError position{"invalid_transform", "移動先座標が不正です"};
  const DomainError rotation{"invalid_transform", "移動先の向きが不正です"};
  expect_refusal(R"({"type":"player.teleport","position":[1,2]})", position);
  expect_refusal(R"({"type":"player.teleport","position":[1,2,"3"]})", position);
  // A rotation of length zero has no direction and cannot be scaled to length 1; negative zero in
  // the next line counts the same.
  expect_refusal(R"({"type":"player.teleport","position":[1,2,3],"rotation":[0,0,0,0]})", rotation);
  expect_refusal(R"({"type":"player.teleport","position":[1,2,3],"rotation":[0.0,-0.0,0,0]})", rotation);
  expect_refusal(R"({"type":"player.teleport","position":[1,2,3],"rotation":null})", rotation);
  expect_refusal(R"({"type":"player.teleport","position":[1,2,3],"rotation":[0,0,1]})", rotation);
  expect_refusal(R"({"type":"player.teleport","participant_id":"nobody","position":[1,2,3]})",
                 {"not_found", "移動対象がいません"});
  // A record that is no object is answered like a missing participant.
  state["participants"]["odd"] = 5;
  expect_refusal(R"({"type":"player.teleport","participant_id":"odd","position":[1,2,3]})",
                 {"not_found", "移動対象がいません"});
}

}  // namespace
}  // namespace vornakel::domain
