#include <gtest/gtest.h>

#include "domain/editing/runtime_sync.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/editing/socket_removal.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

Json session_like() {
  return parse(R"({
    "document":{"root_object_id":"root","objects":{
      "root":{"transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
      "socket":{"kind":"mesh","parent_id":"root","components":{"socket":{}},
        "transform":{"position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
      "gem":{"parent_id":"socket","scene_id":"s","components":{"description":{"text":"stored"}},
        "transform":{"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}},
      "scene_presets":{},"automations":{}},
    "runtime_objects":{},"runtime_spawned":{},"items":{},"leases":{},
    "animations":{"spin":{"target_object_id":"gem"},"other":{"target_object_id":"root"}},
    "scene_states":{"s":{"runtime_objects":{"gem":{"visible":true}}},"t":{"runtime_objects":{}}},
    "participants":{"p1":{"id":"p1","role":"gm"}}})");
}

TEST(RuntimeAfterEdit, RecordsFollowTheDocument) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    const char* runtime;       // runtime_objects.gem afterwards
    bool animations_stopped;
  };
  const Case cases[] = {
      {"moved", R"({"transform":{"position":[0,1,0]}})", R"({"transform":{"position":[5,1,0]}})",
       R"({"angular_velocity":[0,0,0],"sleeping":true,"transform":{"position":[5,1,0]},"velocity":[0,0,0]})", true},
      {"visible only", R"({"visible":true})", R"({"visible":false})", R"({"visible":false})", false},
      {"description dropped", R"({"components":{"description":{"text":"new"}}})", R"({"components":{}})",
       R"({"angular_velocity":[0,0,0],"components":{"description":{"text":"stored"}},"sleeping":true,"velocity":[0,0,0]})",
       true},
  };
  for (const Case& c : cases) {
    Json state = session_like();
    sync_runtime_after_edit(state, "objects", "gem", parse(c.before), parse(c.after));
    EXPECT_EQ(compact(state["runtime_objects"]["gem"]), c.runtime) << c.name;
    EXPECT_EQ(!state["animations"].contains("spin"), c.animations_stopped) << c.name;
    EXPECT_TRUE(state["animations"].contains("other")) << c.name;
    EXPECT_FALSE(state["scene_states"]["t"]["runtime_objects"].contains("gem")) << c.name;
  }
  // A removed object loses its record and animations; a draft has no runtime to follow.
  Json state = session_like();
  state["document"]["objects"].erase("gem");
  state["runtime_objects"]["gem"] = parse(R"({"visible":true})");
  sync_runtime_after_edit(state, "objects", "gem", parse(R"({"name":"g"})"), nullptr);
  EXPECT_FALSE(state["runtime_objects"].contains("gem"));
  EXPECT_FALSE(state["animations"].contains("spin"));
  Json draft = testing::starter_draft();
  const Json before = draft;
  sync_runtime_after_edit(draft, "objects", "object.floor", nullptr, draft["document"]["objects"]["object.floor"]);
  EXPECT_TRUE(support::json_equal(draft, before));
}

TEST(SocketRemoval, GrabbedObjectMovesUnderTheRootInPlace) {
  Json state = session_like();
  const Json participant = state["participants"]["p1"];
  ASSERT_TRUE(remove_from_socket(state, participant, "gem", t0).has_value());
  const Json& moved = state["runtime_objects"]["gem"];
  EXPECT_EQ(moved["parent_id"], "root");
  EXPECT_EQ(compact(moved["transform"]["position"]), "[1.0,1.0,0.0]");
  EXPECT_EQ(state["entity_revisions"]["object:gem"], 1u);
  EXPECT_EQ(state["document"]["objects"]["gem"]["parent_id"], "socket");
  // The root is no socket: a second removal changes nothing, nor does one of a top-level object.
  const Json after = state;
  ASSERT_TRUE(remove_from_socket(state, participant, "gem", t0).has_value());
  ASSERT_TRUE(remove_from_socket(state, participant, "root", t0).has_value());
  EXPECT_TRUE(support::json_equal(state, after));
  // A null socket component is no socket.
  Json plain = session_like();
  plain["document"]["objects"]["socket"]["components"]["socket"] = nullptr;
  const Json unchanged = plain;
  ASSERT_TRUE(remove_from_socket(plain, participant, "gem", t0).has_value());
  EXPECT_TRUE(support::json_equal(plain, unchanged));
}

}  // namespace
}  // namespace vornakel::domain

namespace vornakel::domain {
namespace {

TEST(SoundproofAudience, SpacesAndTheirParentsAreOpenToAll) {
  struct Case {
    const char* parent_audience;  // components.visibility.audience of the parent
    const char* acl;              // resource_acl entry of the soundproof object
    bool passes;
  };
  const Case cases[] = {
      {"null", "null", true},
      {R"({"scope":"all","include_gm":true})", "null", true},
      {R"({"scope":"gm"})", "null", false},
      {"null", R"("all")", false},
      {"null", R"({"scope":"participants"})", false},
  };
  for (const Case& c : cases) {
    Json state = testing::parse(R"({"document":{"objects":{
        "room":{"components":{}},"quiet":{"parent_id":"room","components":{"soundproof":{}}}}},"resource_acl":{}})");
    state["document"]["objects"]["room"]["components"]["visibility"] = {{"audience", testing::parse(c.parent_audience)}};
    state["resource_acl"]["object:quiet"] = testing::parse(c.acl);
    const DomainResult<void> checked = check_soundproof_audience(state);
    EXPECT_EQ(checked.has_value(), c.passes) << c.parent_audience << " " << c.acl;
    if (!checked) {
      EXPECT_EQ(checked.error().message, "遮音空間と親の公開範囲は全員にしてください");
    }
  }
}

// The spaces and parents as the session shows them: spawned objects and runtime entries count.
TEST(SoundproofAudience, SpawnedObjectsAndRuntimeEntriesAreHeldToItToo) {
  struct Case {
    const char* runtime_objects;
    const char* runtime_spawned;
    bool passes;
  };
  const Case cases[] = {
      {"{}", "{}", true},
      {R"({"room":{"components":{"visibility":{"audience":{"scope":"gm"}}}}})", "{}", false},
      {"{}", R"({"booth":{"parent_id":"hall","components":{"soundproof":{}}}})", true},
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}}})",
       R"({"booth":{"parent_id":"hall","components":{"soundproof":{}}}})", false},
      // Moved under the hidden hall at run time, or made soundproof there.
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"booth":{"parent_id":"hall"}})",
       R"({"booth":{"parent_id":"room","components":{"soundproof":{}}}})", false},
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"nook":{"components":{"soundproof":{}}}})",
       "{}", false},
      // A hidden parent taken away at run time is no longer shown.
      {R"({"hall":{"deleted":true,"components":{"visibility":{"audience":{"scope":"gm"}}}}})",
       R"({"booth":{"parent_id":"hall","components":{"soundproof":{}}}})", true},
      // Entries of objects the document lacks on either side of its own, the space made at run time
      // among them.
      {R"({"aaa":{},"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},
           "nook":{"components":{"soundproof":{}}},"zzz":{"components":{"soundproof":{}}}})",
       "{}", false},
      // A space made at run time in the hidden hall and taken away again is no longer shown.
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},
           "nook":{"deleted":true,"components":{"soundproof":{}}}})",
       "{}", true},
      // A stored space moved under the hidden hall at run time: the session's parents count beside
      // the document's.
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"quiet":{"parent_id":"hall"}})", "{}",
       false},
      // A stored space taken away at run time or stripped of its soundproofing still stands in the
      // document, under the room hidden at run time.
      {R"({"room":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"quiet":{"deleted":true}})", "{}", false},
      {R"({"room":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"quiet":{"components":{}}})", "{}", false},
      // Stripped of its soundproofing and moved under the hidden hall: the session shows no space
      // there, and the stored one hangs from the open room.
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}},"quiet":{"parent_id":"hall","components":{}}})",
       "{}", true},
      // A spawned object shadows the stored space: what the session shows of it is the spawned
      // one, which is no space, and the hidden hall it hangs from is no space's parent.
      {R"({"hall":{"components":{"visibility":{"audience":{"scope":"gm"}}}}})",
       R"({"quiet":{"parent_id":"hall","components":{}}})", true},
  };
  for (const Case& c : cases) {
    Json state = testing::parse(R"({"document":{"objects":{
        "room":{"components":{}},"quiet":{"parent_id":"room","components":{"soundproof":{}}},
        "hall":{"components":{}},"nook":{"parent_id":"hall"}}},"resource_acl":{}})");
    state["runtime_objects"] = testing::parse(c.runtime_objects);
    state["runtime_spawned"] = testing::parse(c.runtime_spawned);
    const DomainResult<void> checked = check_soundproof_audience(state);
    EXPECT_EQ(checked.has_value(), c.passes) << c.runtime_objects << " " << c.runtime_spawned;
  }
}

// A scene's override makes a space of an object in the stored document and in the session alike,
// each walked up its own parents.
TEST(SoundproofAudience, SceneOverridesMakeSpacesInBothWalks) {
  const std::string hidden = R"({"components":{"visibility":{"audience":{"scope":"gm"}}}})";
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {R"({"hall":)" + hidden + "}", false},
      {R"({"nook":{"parent_id":"room"},"room":)" + hidden + "}", false},
      // The stored nook still hangs from the hall.
      {R"({"nook":{"parent_id":"room"},"hall":)" + hidden + "}", false},
  };
  for (const auto& [runtime_objects, passes] : cases) {
    Json state = testing::parse(R"({"document":{"objects":{
        "room":{"components":{}},"hall":{"components":{}},"nook":{"parent_id":"hall"}},
        "scene_presets":{"s1":{"object_overrides":{"nook":{"components":{"soundproof":{}}}}}}},"resource_acl":{}})");
    state["runtime_objects"] = testing::parse(runtime_objects);
    EXPECT_EQ(check_soundproof_audience(state).has_value(), passes) << runtime_objects;
  }
}

}  // namespace
}  // namespace vornakel::domain
