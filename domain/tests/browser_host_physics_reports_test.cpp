/*
 * Exercises the physics side of a browser host: which objects of a scene are simulated, who is
 * elected to simulate them, which batches of body values enter the state, and when an election
 * lapses. The tests share one small JSON world; Host loads it into a BrowserHost, and Authority
 * then has alice report ready so that she holds the hall. The calls build on one another: a
 * participant reports ready under the current revision, an authority gets a generation, and its
 * batches name both with rising sequence numbers. Time is passed in as a number, so expiry is
 * tested at the exact millisecond.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/physics_reports.hpp"
#include "domain/browser_host/physics_selections.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;

// Entries of extra replace whole top-level members and are not merged, so passing a transform
// would have to give position, rotation and scale together.
Json body_object(Json extra) {
  Json object = {{"kind", "prop"},
                 {"transform", {{"position", {0, 1, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}}};
  for (const auto& [key, value] : extra.items()) object[key] = value;
  return object;
}

// Overwrites any components given in extra, so an object that needs a collision entry as well
// cannot be built through here.
Json dynamic(Json extra = Json::object()) {
  extra["components"] = {{"physics", {{"body_type", "dynamic"}}}};
  return body_object(extra);
}

// A hall with a shelf holding a ball, a crate (with a lid) carried by an animation, a box under a
// timed lease, colliders in three states, and a GM and a player present.
Json world() {
  // The tests rely on these numbers: the first accepted batch takes state_revision from 10 to 11,
  // and the lease ends at 5000, well after the usual test times of 1000 and 1500.
  Json state = Json::parse(R"({
    "status": "open", "state_epoch": 3, "state_revision": 10, "active_scene_id": "hall",
    "document": {"objects": {}},
    "animations": {"spin": {"kind": "transform", "target_object_id": "crate"}},
    "leases": {"grab_1": {"lifetime": "timed", "expires_at": 5000, "mode": "grab", "holder": "p2",
                          "generation": 1, "object_ids": ["box"], "resource_ids": []}},
    "participants": {
      "p1": {"id": "p1", "identity_id": "alice", "role": "gm", "ready": true, "connected": true,
             "presence_generation": 1},
      "p2": {"id": "p2", "identity_id": "bob", "role": "player", "ready": true, "connected": true,
             "presence_generation": 1}}})");
  // A reference into state, so the additions below land in the document that is returned.
  Json& objects = state["document"]["objects"];
  // The shelf has no components of its own; it matters as the parent through which the ball and
  // the crate, which name no scene, belong to the hall.
  objects["shelf"] = body_object({{"scene_id", "hall"}});
  objects["ball"] = dynamic({{"parent_id", "shelf"}});
  objects["crate"] = dynamic({{"parent_id", "shelf"}});
  objects["lid"] = dynamic({{"parent_id", "crate"}});
  objects["box"] = dynamic({{"scene_id", "hall"}});
  // Three ways to write a collider: an empty entry and a null enabled both count as switched on,
  // and only the explicit false of the ghost switches it off.
  objects["floor"] = body_object({{"scene_id", "hall"}, {"components", {{"collision", Json::object()}}}});
  objects["mat"] = body_object({{"scene_id", "hall"}, {"components", {{"collision", {{"enabled", nullptr}}}}}});
  objects["ghost"] = body_object({{"scene_id", "hall"}, {"components", {{"collision", {{"enabled", false}}}}}});
  objects["cellar_ball"] = dynamic({{"scene_id", "cellar"}});
  return state;
}

TextSet ids(std::initializer_list<const char*> list) { return TextSet(list.begin(), list.end()); }

// Covers the two id sets of a scene: the objects that physics has to know about, and the smaller
// set that is really simulated because nothing else is moving them.
TEST(PhysicsObjects, BodiesCollidersAndHeldObjects) {
  Json state = world();
  BrowserPhysics physics;
  const auto set = physics_objects_of_scene(physics, state, "hall", 1000);
  // The crate is animated, the lid hangs below it, the box is leased: candidates, not simulated.
  EXPECT_EQ(set->simulated_object_ids, ids({"ball"}));
  // The ghost is missing because its collider is off, and cellar_ball because it lies in another
  // scene. The shelf is listed without any physics or collision entry, as the parent of dynamic
  // bodies.
  EXPECT_EQ(set->physics_object_ids, ids({"ball", "box", "crate", "floor", "lid", "mat", "shelf"}));
  EXPECT_TRUE(json_equal(set->objects.at("ball"),
                         Json::parse(R"({"parent_id": "shelf", "audience": null, "owner": null,
                                         "transform": {"position": [0, 1, 0], "rotation": [0, 0, 0, 1],
                                                       "scale": [1, 1, 1]}})")));
  EXPECT_EQ(physics_objects_of_scene(physics, state, "hall", 1000), set);  // same revision, same set

  // The lease is due at 5000; a stopped animation holds nothing.
  EXPECT_EQ(physics_objects_of_scene(physics, state, "hall", 5000)->simulated_object_ids, ids({"ball", "box"}));
  // With the animation stopped the crate is free, and so is the lid that was held only through its
  // parent.
  state["animations"]["spin"]["playing"] = false;
  state["_browser_physics_revision"] = 1;  // as the host tick raises it after such a change
  EXPECT_EQ(physics_objects_of_scene(physics, state, "hall", 5000)->simulated_object_ids,
            ids({"ball", "box", "crate", "lid"}));
  // A hold lease holds until it is removed.
  state["leases"]["grab_1"] = {{"lifetime", "hold"}, {"mode", "grab"}, {"holder", "p2"}, {"generation", 1},
                                {"object_ids", {"box"}}, {"resource_ids", Json::array()}};
  // Neither revision was raised for the new lease, yet the box must leave the set that held it a
  // moment ago. A cached set may therefore not outlive a change of the leases.
  EXPECT_FALSE(physics_objects_of_scene(physics, state, "hall", 900000)->simulated_object_ids.contains("box"));
}

// An object with neither a scene nor a parent goes to the default scene: the active one while
// there are no presets, otherwise the preset with the lowest order.
TEST(PhysicsObjects, SceneLessBodiesBelongToTheFirstPresetByOrder) {
  Json state = world();
  state["document"]["objects"]["stray"] = dynamic();
  BrowserPhysics physics;
  EXPECT_TRUE(physics_objects_of_scene(physics, state, "hall", 1000)->simulated_object_ids.contains("stray"));
  // With presets the first by order is the default, whatever the active scene.
  state["document"]["scene_presets"] = {{"cellar", {{"order", 0}}}, {"hall", {{"order", 1}}}};
  // The document edit comes with a new authoring_revision. The next request for the hall must give
  // a set without the stray, not the one cached by the call above.
  state["authoring_revision"] = 2;
  EXPECT_FALSE(physics_objects_of_scene(physics, state, "hall", 1000)->simulated_object_ids.contains("stray"));
  EXPECT_TRUE(physics_objects_of_scene(physics, state, "cellar", 1000)->simulated_object_ids.contains("stray"));
}

// The cache is bounded by clearing it rather than by dropping single entries: scene_0 to scene_7
// fill it, and the ninth scene leaves only itself behind. Scene names that own no objects take up
// entries too.
TEST(PhysicsObjects, TheCacheIsEmptiedAtEightSets) {
  const Json state = world();
  BrowserPhysics physics;
  for (int i = 0; i < 8; ++i) physics_objects_of_scene(physics, state, "scene_" + std::to_string(i), 1000);
  EXPECT_EQ(physics.set_cache.size(), 8u);
  physics_objects_of_scene(physics, state, "hall", 1000);
  ASSERT_EQ(physics.set_cache.size(), 1u);
  EXPECT_TRUE(physics.set_cache.contains("hall"));
}

// A host loaded with the world, plus helpers that fix the scene to the hall and the time to 1000
// unless told otherwise.
struct Host {
  BrowserHost host;
  Host() { *host.state = world(); }
  // The revision depends on the time as well as on the state, since a lease that runs out changes
  // what is simulated.
  std::string revision(std::int64_t now = 1000) { return scene_physics_revision(host.read_state(), "hall", now); }
  // Builds a report that qualifies at time 1000; tests spoil one member of it to see that member
  // checked.
  Json ready(bool value = true) {
    return {{"ready", value}, {"scene_id", "hall"}, {"state_epoch", 3}, {"revision", revision()}};
  }
  // The member of the whole view; a view only ever written as text holds its compact text.
  Json view(std::string_view identity = "bob") {
    // Must outlive the call below, because the view parts hold only a pointer to it.
    ViewTextMembers members;
    const ViewParts as_text{.asset_list = false, .objects_as_text = true, .text = &members};
    // Asks for the text form first and then for the plain one, and compares them as compact text,
    // so each use of this helper also checks that a kept text is not out of date.
    const Json text = (*physics_view_for_participant(host, identity, 1000, as_text))["physics"];
    Json physics = (*physics_view_for_participant(host, identity, 1000))["physics"];
    EXPECT_EQ(support::to_compact_json(text), support::to_compact_json(physics)) << identity;
    return physics;
  }
};

// Bob is elected while he is the only one ready, and loses the role to alice as soon as she
// reports, because she is the GM.
TEST(PhysicsView, ReadinessElectsTheGmAndTheViewTellsIt) {
  Host h;
  // The objects to simulate are listed before anyone is ready; only the authority and its
  // generation are null.
  EXPECT_TRUE(json_equal(h.view(), Json{{"authority_participant_id", nullptr}, {"generation", nullptr},
                                        {"object_ids", {"ball"}}, {"revision", h.revision()}, {"scene_id", "hall"}}));
  EXPECT_EQ(*report_physics_ready(h.host, "bob", h.ready(), 1000), true);
  EXPECT_EQ(h.view()["authority_participant_id"], "p2");
  EXPECT_EQ(*report_physics_ready(h.host, "alice", h.ready(), 1000), true);
  const Json view = h.view();
  EXPECT_EQ(view["authority_participant_id"], "p1");
  EXPECT_EQ(h.view()["generation"], view["generation"]);  // unchanged under one revision

  // A player who cannot see one of the physics objects is told nothing but the set's scene.
  h.host.writable_state()["resource_acl"] = {{"object:floor", {{"scope", "gm"}}}};
  // The floor is a mere collider and not simulated, yet hiding it is enough to withhold the
  // authority and the object ids from bob.
  const Json hidden = h.view("bob");
  EXPECT_TRUE(hidden["authority_participant_id"].is_null() && hidden["generation"].is_null());
  EXPECT_TRUE(hidden["object_ids"].empty());
  EXPECT_EQ(hidden["scene_id"], "hall");

  EXPECT_EQ(physics_view_for_participant(h.host, "nobody", 1000).error(),
            domain_error_with_code("not_member", "このセッションへの参加が必要です"));
}

// A view written as text takes the member it wrote last while the set, the viewer's sight of its
// objects and the authority stand; each step below asks bob's view (or alice's) once, which must
// write the member afresh or take it as kept, and match the member built afresh either way.
TEST(PhysicsView, TheMemberWrittenAsTextIsKeptWhileItsInputsStand) {
  Host h;
  // One step changes the host, then asks one viewer's member; written tells whether that request
  // must produce a new text.
  struct Step {
    const char* name;
    void (*write)(Host& h);
    const char* viewer;
    bool written;
  };
  // The steps run in order on one host, so moving one changes what the later ones expect. More
  // than one text is kept per set: hiding the floor writes a second one for bob, alice still gets
  // the first, and bob gets it back once the entry is dropped. Withdrawing the authority likewise
  // returns to a text already written, while a new physics revision starts afresh.
  const Step steps[] = {
      {"asked first", [](Host&) {}, "bob", true},
      {"asked again", [](Host&) {}, "bob", false},
      {"a member of the state the physics does not read written",
       [](Host& h) { h.host.writable_state()["variables"] = {{"lamp", true}}; }, "bob", false},
      {"another viewer shown the same member", [](Host&) {}, "alice", false},
      {"an object hidden from the viewer by its access entry",
       [](Host& h) { h.host.writable_state()["resource_acl"] = {{"object:floor", {{"scope", "gm"}}}}; }, "bob", true},
      {"the GM, who still sees it", [](Host&) {}, "alice", false},
      {"the access entry dropped", [](Host& h) { h.host.writable_state().erase("resource_acl"); }, "bob", false},
      {"an authority elected",
       [](Host& h) { EXPECT_TRUE(*report_physics_ready(h.host, "alice", h.ready(), 1000)); }, "bob", true},
      {"the authority withdrawn",
       [](Host& h) { EXPECT_TRUE(*report_physics_ready(h.host, "alice", h.ready(false), 1000)); }, "bob", false},
      {"the physics revision raised",
       [](Host& h) { h.host.writable_state()["_browser_physics_revision"] = 4; }, "bob", true},
      {"a dynamic object added under the new revision",
       [](Host& h) {
         h.host.writable_state()["document"]["objects"]["marble"] = dynamic({{"scene_id", "hall"}});
         h.host.writable_state()["_browser_physics_revision"] = 5;
       },
       "bob", true},
  };
  for (const Step& step : steps) {
    step.write(h);
    // Read after the step's change and compared as a difference, so only the view request is
    // counted, whatever earlier steps or tests have written.
    const std::uint64_t before = physics_member_texts_written();
    h.view(step.viewer);
    EXPECT_EQ(physics_member_texts_written() - before, step.written ? 1u : 0u) << step.name;
  }
}

// Separates malformed reports, which are errors, from well-formed ones that do not qualify, which
// succeed and take back what the identity had reported before.
TEST(PhysicsReports, ReadinessIsCheckedAndWithdrawn) {
  Host h;
  for (const Json& bad : {Json{{"ready", "true"}}, Json::object(), Json("ready")})
    EXPECT_EQ(report_physics_ready(h.host, "bob", bad, 1000).error(),
              domain_error("INVALID_PHYSICS", "物理準備状態が不正です"));
  EXPECT_EQ(report_physics_ready(h.host, "nobody", h.ready(), 1000).error().code, "not_member");
  EXPECT_TRUE(h.host.physics.readiness_reports.empty());

  ASSERT_TRUE(*report_physics_ready(h.host, "bob", h.ready(), 1000));
  const ReadinessReport stored = h.host.physics.readiness_reports.at("bob");
  // A report lasts 6000 ms: taken at 1000, it expires at 7000.
  EXPECT_EQ(stored.expires_at, 7000);
  EXPECT_EQ(stored.state_epoch, 3u);
  // Reports that do not qualify remove the identity's report; no error.
  for (auto spoil : {+[](Json& r) { r["revision"] = "old"; }, +[](Json& r) { r["state_epoch"] = 3.0; },
                     +[](Json& r) { r["scene_id"] = "cellar"; }, +[](Json& r) { r["ready"] = false; }}) {
    // Each round starts from a good report and spoils one member. An epoch of 3.0 fails although
    // it equals 3 in value, since the epoch has to be an integer.
    Json report = h.ready();
    spoil(report);
    EXPECT_EQ(*report_physics_ready(h.host, "bob", report, 1000), true) << report.dump();
    EXPECT_FALSE(h.host.physics.readiness_reports.contains("bob"));
    // Puts a valid report back, so that the next round, and the teleport check after the loop,
    // have something to remove.
    ASSERT_TRUE(*report_physics_ready(h.host, "bob", h.ready(), 1000));
  }
  // A participant waiting for a teleport does not count as ready, even with a report that is
  // otherwise right.
  h.host.writable_state()["participants"]["p2"]["pending_teleport"] = {{"to", "x"}};
  EXPECT_EQ(*report_physics_ready(h.host, "bob", h.ready(), 1000), true);  // its authority goes
  EXPECT_TRUE(h.host.physics.readiness_reports.empty());
  EXPECT_TRUE(h.host.physics.authorities.empty());
}

// A host whose hall is already held by alice. The base constructor loads the world first, which
// her report needs in order to match the revision.
struct Authority : Host {
  std::string generation;
  Authority() {
    EXPECT_TRUE(*report_physics_ready(host, "alice", ready(), 1000));
    generation = host.physics.authorities.at("hall").generation;
  }
  // Names the current scene, epoch, revision and generation, so a test needs to change only the
  // member it is about.
  Json batch(std::uint64_t sequence, Json objects) {
    return {{"objects", std::move(objects)}, {"sequence", sequence}, {"scene_id", "hall"},
            {"state_epoch", 3}, {"revision", revision()}, {"generation", generation}};
  }
  // The change is applied as a JSON merge patch: nested objects are merged, arrays are replaced
  // whole, and a null removes the member. A patch of transform to null therefore gives a body
  // without a transform.
  static Json body(Json change = Json::object()) {
    Json body = {{"transform", {{"position", {0, 2, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
                 {"velocity", {0, -1, 0}},
                 {"angular_velocity", {0, 0, 0}},
                 {"sleeping", false}};
    body.merge_patch(change);
    return body;
  }
  // Sends at 1500, while alice's report (until 7000) and the box's lease (until 5000) both still
  // stand.
  DomainResult<bool> send(const Json& b, std::string_view identity = "alice") {
    return apply_physics_update_batch(host, identity, b, 1500);
  }
};

// Bob is not the authority, and his batches are otherwise ignored without an error; getting the
// size error shows that the count is checked before the sender.
TEST(PhysicsReports, BatchFormatIsCheckedBeforeTheSender) {
  Authority a;
  const Json before = a.host.read_state();
  Json many = Json::object();
  // Makes the ids b1000 to b1256, one more than the 256 bodies a batch may hold.
  for (int i = 0; i < 257; ++i) many["b" + std::to_string(1000 + i)] = Authority::body();
  const DomainError size_error = domain_error("INVALID_PHYSICS", "物理更新の個数が不正です");
  EXPECT_EQ(a.send(a.batch(1, many), "bob").error(), size_error);
  EXPECT_EQ(a.send(Json{{"generation", a.generation}}).error(), size_error);
  EXPECT_EQ(a.send(Json{{"objects", Json::array()}, {"sequence", 1}}).error(), size_error);
  // 256 bodies pass the count; they are then refused as not simulated.
  many.erase("b1000");
  EXPECT_EQ(a.send(a.batch(1, many)).error(), domain_error("FORBIDDEN", "物理更新の対象外です"));
  // The sequence must be a positive integer in type as well as value, so 1.0 is refused like 1.5.
  for (const Json& sequence : {Json(0), Json(-1), Json(1.5), Json(1.0), Json("1"), Json()}) {
    Json b = a.batch(1, Json::object());
    b["sequence"] = sequence;
    EXPECT_EQ(a.send(b).error(), domain_error("INVALID_PHYSICS", "物理更新の番号が不正です")) << sequence.dump();
  }
  EXPECT_TRUE(json_equal(a.host.read_state(), before));
  // Refused batches do not use up their number: the sequence is still 0 after several attempts
  // with 1.
  EXPECT_EQ(a.host.physics.authorities.at("hall").sequence, 0u);
}

// Late or foreign batches are normal traffic when authorities change, so they are answered with
// false and leave the state alone.
TEST(PhysicsReports, OnlyTheAuthoritysNextBatchCounts) {
  Authority a;
  const Json objects = {{"ball", Authority::body()}};
  std::vector<Json> ignored;
  for (const char* key : {"generation", "revision"}) {
    Json b = a.batch(1, objects);
    b[key] = "other";
    ignored.push_back(b);
  }
  Json epoch = a.batch(1, objects);
  epoch["state_epoch"] = 4;
  ignored.push_back(epoch);
  for (const Json& b : ignored) EXPECT_EQ(*a.send(b), false) << b.dump();
  EXPECT_EQ(*a.send(a.batch(1, objects), "bob"), false);
  EXPECT_FALSE(a.host.read_state().contains("runtime_objects"));

  // Numbers may skip: 2 is taken although no batch 1 ever counted. It only has to be higher than
  // the last one recorded.
  ASSERT_EQ(*a.send(a.batch(2, objects)), true);
  const Json& state = a.host.read_state();
  EXPECT_TRUE(json_equal(state["runtime_objects"]["ball"], Authority::body()));
  EXPECT_EQ(state["state_revision"], 11);
  EXPECT_EQ(*a.send(a.batch(2, objects)), false);  // the same batch again
  EXPECT_EQ(*a.send(a.batch(3, objects)), false);  // the same values: nothing to write
  EXPECT_EQ(a.host.read_state()["state_revision"], 11);
  EXPECT_EQ(*a.send(a.batch(4, Json::object())), false);
  // An empty batch writes nothing but still moves the sequence on, so 4 could not be used again.
  EXPECT_EQ(a.host.physics.authorities.at("hall").sequence, 4u);
  EXPECT_EQ(*a.send(a.batch(5, {{"ball", Authority::body({{"sleeping", true}})}})), true);
}

TEST(PhysicsReports, BodyValuesAtAndBeyondTheirLimits) {
  // The patch is merged into a valid body, so a refusal can come only from the value it changes.
  struct Case {
    const char* patch;
    bool accepted;
  };
  // The limits hold per component, not for the vector's length: a velocity of [100, -100, 0] is
  // about 141 long and passes. The rotations 0.995 and 1.005 are equally far from unit length, but
  // their squares, 0.990025 and 1.010025, fall on either side of a tolerance of 0.01. The scale is
  // compared with the object's own, here 1, so 0.000005 off passes and 0.0001 off does not.
  const Case cases[] = {
      {R"({"transform": {"position": [100000, 0, -100000]}})", true},
      {R"({"transform": {"position": [100000.5, 0, 0]}})", false},
      {R"({"velocity": [100, -100, 0]})", true},
      {R"({"velocity": [100.01, 0, 0]})", false},
      {R"({"angular_velocity": [50, 0, -50]})", true},
      {R"({"angular_velocity": [0, 50.5, 0]})", false},
      {R"({"transform": {"rotation": [0, 0, 0, 0.995]}})", true},
      {R"({"transform": {"rotation": [0, 0, 0, 1.005]}})", false},
      {R"({"transform": {"rotation": [0, 0, 0, 0]}})", false},
      {R"({"transform": {"rotation": [0, 0, 1]}})", false},
      {R"({"transform": {"scale": [1.000005, 1, 1]}})", true},
      {R"({"transform": {"scale": [1.0001, 1, 1]}})", false},
      {R"({"transform": {"scale": [0, 1, 1]}})", false},
      {R"({"velocity": [0, "1", 0]})", false},
      {R"({"velocity": [0, 0]})", false},
      {R"({"sleeping": 0})", false},
      {R"({"transform": null})", false},
  };
  for (const Case& c : cases) {
    // A fresh authority per case keeps sequence 1 usable and stops an accepted body from affecting
    // the next case.
    Authority a;
    const Json before = a.host.read_state();
    auto result = a.send(a.batch(1, {{"ball", Authority::body(Json::parse(c.patch))}}));
    if (c.accepted) {
      EXPECT_TRUE(result.has_value()) << c.patch;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.patch;
    EXPECT_EQ(result.error(), domain_error("INVALID_PHYSICS", "物理更新の値が不正です")) << c.patch;
    EXPECT_TRUE(json_equal(a.host.read_state(), before)) << c.patch;
  }
  // Non-finite numbers cannot be written in JSON text; built in memory they are refused the same way.
  Authority a;
  EXPECT_EQ(a.send(a.batch(1, {{"ball", Authority::body({{"velocity", {0, std::nan(""), 0}}})}})).error(),
            domain_error("INVALID_PHYSICS", "物理更新の値が不正です"));
  EXPECT_EQ(a.send(a.batch(1, {{"ball", 5}})).error(), domain_error("INVALID_PHYSICS", "物理更新の値が不正です"));
}

// What is stored is a cleaned form of the report: the document's scale, the rotation divided by
// its length (0.995 / 0.995 = 1), and only the known members at the top level of the body.
TEST(PhysicsReports, StoredBodiesKeepTheStoredScaleAndAUnitRotation) {
  Authority a;
  const Json body = Authority::body(Json::parse(
      R"({"transform": {"scale": [1.000005, 1, 1], "rotation": [0, 0, 0, 0.995], "tag": "kept"}, "extra": 1})"));
  ASSERT_TRUE(*a.send(a.batch(1, {{"ball", body}})));
  const Json& entry = a.host.read_state()["runtime_objects"]["ball"];
  EXPECT_EQ(entry["transform"]["scale"], Json::parse("[1, 1, 1]"));
  EXPECT_EQ(entry["transform"]["rotation"], Json::parse("[0.0, 0.0, 0.0, 1.0]"));
  EXPECT_EQ(entry["transform"]["tag"], "kept");
  EXPECT_FALSE(entry.contains("extra"));
  // The same report again changes nothing.
  EXPECT_FALSE(*a.send(a.batch(2, {{"ball", body}})));

  // A body of an object that is not simulated spoils the whole batch.
  const Json before = a.host.read_state();
  // The ball's change is valid by itself, but the animated crate is not simulated, so the ball
  // must not be written either.
  EXPECT_EQ(a.send(a.batch(3, {{"ball", Authority::body({{"sleeping", true}})}, {"crate", Authority::body()}})).error(),
            domain_error("FORBIDDEN", "物理更新の対象外です"));
  EXPECT_TRUE(json_equal(a.host.read_state(), before));
}

// Works on a hand-made BrowserPhysics without a host, so expiry times and generations can be set
// directly.
TEST(PhysicsSelections, ScenesStaleReportsAndGenerations) {
  Json state = world();
  // Carol has no ready flag, which makes her report stale below despite its late expiry, and her
  // scene is an explicit null.
  state["participants"]["p3"] = {{"id", "p3"}, {"identity_id", "carol"}, {"scene_id", nullptr}};
  BrowserPhysics physics;
  physics.authorities["cellar"] = PhysicsAuthority{"alice", "p1", "r", "d", "physics_1", 0};
  // Participants without a scene are represented by nullopt, which sorts before the named scenes.
  EXPECT_EQ(physics_scene_ids(state, physics), (SceneIdSet{std::nullopt, "cellar", "hall"}));
  EXPECT_EQ(physics_authority_generations(physics), (AuthorityGenerations{{"cellar", "physics_1"}}));

  physics.readiness_reports["alice"] = ReadinessReport{"r", "hall", 3, 2000};
  physics.readiness_reports["bob"] = ReadinessReport{"r", "hall", 3, 2001};
  physics.readiness_reports["carol"] = ReadinessReport{"r", "hall", 3, 9000};  // not ready
  // Stale reports are moved out of the map and returned ordered by identity. Expiry is inclusive:
  // at 2000 the report due at 2000 goes and the one due at 2001 stays.
  const auto stale = extract_stale_physics_readiness(physics, state, 2000);
  ASSERT_EQ(stale.size(), 2u);
  EXPECT_EQ(stale[0].first, "alice");
  EXPECT_EQ(stale[1].first, "carol");
  EXPECT_EQ(physics.readiness_reports.size(), 1u);
  EXPECT_TRUE(physics.readiness_reports.contains("bob"));
}

// An authority can end in two ways, by a revision its report does not name and by the expiry of
// that report; the test reaches them one after the other.
TEST(HostTick, AuthoritiesFollowTheRevisionAndLapseWithTheirReadiness) {
  Authority a;
  EXPECT_EQ(*browser_host_tick(a.host, 4999, false), false);
  EXPECT_EQ(a.host.physics.authorities.at("hall").generation, a.generation);
  // The box's lease runs out at 5000: a new revision that the GM's report does not name.
  EXPECT_EQ(*browser_host_tick(a.host, 5000, false), true);
  // Alice's first report would have lasted until 7000, so it is the changed revision and not its
  // age that ends her authority here.
  EXPECT_TRUE(a.host.physics.authorities.empty());

  Json ready = a.ready();
  // The helper fills in the revision for time 1000, which would not qualify once the lease has run
  // out.
  ready["revision"] = a.revision(5000);
  ASSERT_TRUE(*report_physics_ready(a.host, "alice", ready, 5000));
  EXPECT_EQ(*browser_host_tick(a.host, 10999, false), false);
  EXPECT_EQ(*browser_host_tick(a.host, 11000, false), true);  // the report is 6000 ms old
  EXPECT_TRUE(a.host.physics.authorities.empty() && a.host.physics.readiness_reports.empty());
}

}  // namespace
}  // namespace vornakel::domain
