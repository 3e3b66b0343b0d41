/*
 * Checks which spawn objects a scene offers, in what order, and the placement computed from the
 * chosen one. A hand-built session mixes objects of different scenes, kinds and runtime states;
 * the tests list its spawn points, then resolve one to a position and a level rotation or to a
 * DomainError. The list comes first: a requested id must be in it, and without a request its first
 * entry is used. The last test follows the same path through a real command in the starter world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "domain/world/starter_world.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/admission/operation_application.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// The arguments are JSON text pasted into one object, so integers stay integers until a pose is
// computed.
Json transform(const char* position, const char* rotation = "[0,0,0,1]", const char* scale = "[1,1,1]") {
  return parse(std::string(R"({"position":)") + position + R"(,"rotation":)" + rotation + R"(,"scale":)" + scale + "}");
}

Json object(const char* id, const char* kind, const char* parent, const char* scene, Json placement) {
  Json out{{"id", id}, {"kind", kind}, {"transform", std::move(placement)}};
  // A missing parent is written as an explicit null, while a missing scene leaves scene_id out
  // altogether, which is what makes an object shared between scenes.
  out["parent_id"] = parent ? Json(parent) : Json(nullptr);
  if (scene) out["scene_id"] = scene;
  return out;
}

// Spawn objects of every rank in scene s1, one shared, one elsewhere, one deleted and one spawned.
Json ranked_state() {
  Json state = parse(R"({"document":{"objects":{},"scene_presets":{"s1":{"id":"s1","spawn_object_id":"c_pref"},
                         "s2":{"id":"s2","spawn_object_id":"d_mesh"}}},
                         "runtime_objects":{"f_gone":{"deleted":true}},"runtime_spawned":{}})");
  Json& objects = state["document"]["objects"];
  // The root sits at the origin without turn or scale, so an object's x is also its world x. Each
  // object has its own x from 1 to 7, and a placement's position tells which one was taken.
  objects["root"] = object("root", "group", nullptr, nullptr, transform("[0,0,0]"));
  objects["a_shared"] = object("a_shared", "spawn", "root", nullptr, transform("[1,0,0]"));
  objects["b_own"] = object("b_own", "spawn", "root", "s1", transform("[2,0,0]"));
  objects["c_pref"] = object("c_pref", "spawn", "root", "s1", transform("[3,0,0]"));
  objects["d_mesh"] = object("d_mesh", "mesh", "root", "s2", transform("[4,0,0]"));
  objects["e_other"] = object("e_other", "spawn", "root", "s2", transform("[5,0,0]"));
  objects["f_gone"] = object("f_gone", "spawn", "root", "s1", transform("[6,0,0]"));
  state["runtime_spawned"]["g_spawned"] = object("g_spawned", "spawn", "root", "s1", transform("[7,0,0]"));
  return state;
}

TEST(SceneSpawnPoints, PreferredThenOwnThenShared) {
  const Json state = ranked_state();
  // For s1 the preferred c_pref comes before b_own although it sorts after it. Then come the
  // scene's own objects, document and spawned alike, and the shared one last. f_gone is missing
  // because its runtime entry deletes it. A scene without objects, or no scene, leaves the shared
  // one.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {"s1", {"c_pref", "b_own", "g_spawned", "a_shared"}},
      // A preferred id that is no spawn object changes nothing.
      {"s2", {"e_other", "a_shared"}},
      {"s_none", {"a_shared"}},
      {std::nullopt, {"a_shared"}},
  };
  for (const auto& [scene, ids] : cases) EXPECT_EQ(scene_spawn_points(state, scene), ids) << scene.value_or("none");
}

// The kind is the session's: a runtime entry's wins over the object's, and a spawned object stands
// in for the document object of its id.
TEST(SceneSpawnPoints, KindIsTheEffectiveOne) {
  Json state = ranked_state();
  state["runtime_objects"]["d_mesh"] = Json{{"kind", "spawn"}};
  state["runtime_objects"]["b_own"] = Json{{"kind", "mesh"}};
  // The spawned c_pref is a group and hides the spawn object of the same id in the document, so s1
  // loses its preferred point. b_own is lost to the runtime kind above.
  state["runtime_spawned"]["c_pref"] = object("c_pref", "group", "root", "s1", transform("[3,0,0]"));
  state["runtime_spawned"]["e_other"] = object("e_other", "spawn", "root", "s2", transform("[5,0,0]"));
  state["document"]["objects"]["e_other"]["kind"] = "mesh";
  // e_other appears twice, once for its document entry and once for the spawned one, both judged
  // by the spawned kind. The scene list below names it once.
  EXPECT_EQ(spawn_object_ids(state), (std::vector<std::string>{"a_shared", "d_mesh", "e_other", "e_other", "g_spawned"}));
  EXPECT_EQ(scene_spawn_points(state, "s1"), (std::vector<std::string>{"g_spawned", "a_shared"}));
  // d_mesh is now a spawn object, so the preference of s2 takes effect and puts it first.
  EXPECT_EQ(scene_spawn_points(state, "s2"), (std::vector<std::string>{"d_mesh", "e_other", "a_shared"}));
}

// The kind is found among members sharing its first letter, in a record of many members, and not
// where the record holds none or one that is no text.
TEST(SceneSpawnPoints, KindIsFoundWhereverTheRecordHoldsIt) {
  Json state = parse(R"({"document":{"objects":{}},"runtime_objects":{},"runtime_spawned":{}})");
  Json& objects = state["document"]["objects"];
  // The neighbours sort just before and after "kind" and share its first letters, so a search that
  // stops early or compares a prefix would pick the wrong member.
  objects["a_beside"] = parse(R"({"id":"a_beside","key":1,"kin":2,"kind":"spawn","kinds":3,"king":4})");
  objects["b_close"] = parse(R"({"id":"b_close","kinc":1,"kine":"spawn"})");
  objects["c_none"] = parse(R"({"id":"c_none","name":"spawn"})");
  objects["d_number"] = parse(R"({"id":"d_number","kind":5})");
  objects["e_last"] = parse(R"({"id":"e_last","kind":"spawn"})");
  // The record has no id of its own; the list names it by its key in the objects.
  objects["f_first"] = parse(R"({"kind":"spawn"})");
  Json many = parse(R"({"kind":"spawn"})");
  Json others = parse(R"({"kind":"mesh"})");
  // In many, "kind" lies between twenty members before it and twenty after it. In others, the
  // twenty members before it all share its first letter.
  for (int i = 0; i < 20; ++i) {
    many["a" + std::to_string(i)] = i;
    many["z" + std::to_string(i)] = i;
    others["k" + std::to_string(i)] = i;
  }
  objects["g_many"] = many;
  objects["h_many_other"] = others;
  state["runtime_spawned"]["i_spawned"] = parse(R"({"components":{},"kind":"spawn","visible":true})");
  state["runtime_objects"]["e_last"] = parse(R"({"deleted":true})");
  // The runtime kind wins over the mesh in the document, so the object is listed.
  state["runtime_objects"]["h_many_other"] = parse(R"({"kind":"spawn"})");
  EXPECT_EQ(spawn_object_ids(state),
            (std::vector<std::string>{"a_beside", "f_first", "g_many", "h_many_other", "i_spawned"}));
}

struct PlacementCase {
  const char* name;
  const char* rotation;       // of the spawn object
  const char* parent_scale;   // of its parent
  const char* scale;          // of the spawn object
  const char* requested;      // nullptr: none
  const char* placement;      // compact JSON, or "" when refused
  // Compared only when the placement is "", so the successful rows leave it empty.
  DomainError error;
};

TEST(SceneSpawnPoints, Placements) {
  // The position is the spawn object's world position, and the rotation keeps only the turn about
  // y. The minus zeros are part of the expected text, because compact writes the sign. A request
  // outside the list is refused with the same error whether the object is in another scene or is
  // no spawn object.
  const PlacementCase cases[] = {
      {"first of the list", "[0,0,0,1]", "[1,1,1]", "[1,1,1]", nullptr,
       R"({"position":[3.0,0.0,0.0],"rotation":[0.0,-0.0,0.0,1.0],"spawn_object_id":"c_pref"})", {}},
      {"requested one", "[0,0,0,1]", "[1,1,1]", "[1,1,1]", "b_own",
       R"({"position":[2.0,0.0,0.0],"rotation":[0.0,-0.0,0.0,1.0],"spawn_object_id":"b_own"})", {}},
      {"requested outside the scene", "[0,0,0,1]", "[1,1,1]", "[1,1,1]", "e_other", "",
       {"not_authorized", "移動先のシーンにある出現地点を指定してください"}},
      {"requested object that is not a spawn point", "[0,0,0,1]", "[1,1,1]", "[1,1,1]", "d_mesh", "",
       {"not_authorized", "移動先のシーンにある出現地点を指定してください"}},
      // Facing straight down: the right axis gives the turn.
      {"facing down", "[-0.7071067811865476,0,0,0.7071067811865476]", "[1,1,1]", "[1,1,1]", nullptr,
       R"({"position":[3.0,0.0,0.0],"rotation":[0.0,-0.0,0.0,1.0],"spawn_object_id":"c_pref"})", {}},
      // The axes overflow; the point product meets them and is not finite either.
      {"overflowing scales", "[0,0,0,1]", "[1e300,1e300,1e300]", "[1e300,1e300,1e300]", nullptr, "",
       {"not_authorized", "開始地点の座標が不正です"}},
      // Tilted so both axes climb, then flattened by the parent: no horizontal part is left.
      {"no horizontal axis", "[0.35355339059327373,0.1464466094067262,0.35355339059327373,0.8535533905932737]",
       "[1e-12,1,1e-12]", "[1,1,1]", nullptr, "", {"invalid_transform", "出現地点の向きを水平にできません"}},
  };
  for (const PlacementCase& c : cases) {
    Json state = ranked_state();
    state["document"]["objects"]["c_pref"]["transform"]["rotation"] = parse(c.rotation);
    // The parent's scale enters the world matrix together with the object's own: 1e300 times 1e300
    // is past the range of a double, though each alone is fine.
    state["document"]["objects"]["root"]["transform"]["scale"] = parse(c.parent_scale);
    state["document"]["objects"]["c_pref"]["transform"]["scale"] = parse(c.scale);
    const std::optional<std::string> requested = c.requested ? std::optional<std::string>(c.requested) : std::nullopt;
    // Resolving must leave the session as it was, on refusal as well as on success; the copy is
    // compared at the end of the loop.
    const Json before = state;
    auto placement = resolve_spawn_point(state, "s1", requested);
    // Tests the first character: an empty text means a refusal is expected.
    if (*c.placement) {
      ASSERT_TRUE(placement.has_value()) << c.name << ": " << placement.error().message;
      EXPECT_EQ(compact(*placement), c.placement) << c.name;
    } else {
      ASSERT_FALSE(placement.has_value()) << c.name << ": " << compact(*placement);
      EXPECT_EQ(placement.error(), c.error) << c.name;
    }
    EXPECT_TRUE(support::json_equal(state, before)) << c.name;
  }

  // A quarter turn about y faces along the turned forward axis.
  Json state = ranked_state();
  state["document"]["objects"]["c_pref"]["transform"]["rotation"] = parse("[0,0.7071067811865476,0,0.7071067811865476]");
  const Json turned = resolve_spawn_point(state, "s1", std::nullopt).value_or(Json());
  ASSERT_TRUE(turned["rotation"].is_array()) << compact(turned);
  // The rotation is stored as x, y, z, w. A turn of 90 degrees about y has half angle 45, so y and
  // w are both about 0.7071. The comparison has a tolerance because the angle is worked out in
  // floating point.
  EXPECT_NEAR(turned["rotation"][1].get<double>(), std::sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(turned["rotation"][3].get<double>(), std::cos(M_PI / 4), 1e-12);
}

TEST(SceneSpawnPoints, DefaultPlacementAndPosition) {
  const Json state = ranked_state();
  EXPECT_EQ(compact(resolve_spawn_point(state, "s_none_at_all", std::nullopt).value_or(Json())),
            R"({"position":[1.0,0.0,0.0],"rotation":[0.0,-0.0,0.0,1.0],"spawn_object_id":"a_shared"})");
  Json bare = state;
  bare["document"]["objects"].erase("a_shared");
  // With no spawn point left the fallback is a fixed placement: its integers show that no pose was
  // computed, and it names no spawn object.
  EXPECT_EQ(compact(resolve_spawn_point(bare, "s_none", std::nullopt).value_or(Json())),
            R"({"position":[0,0,0],"rotation":[0,0,0,1]})");
  // A request never falls back to that default. c_pref exists, but in s1, so it is refused here.
  EXPECT_EQ(resolve_spawn_point(bare, "s_none", "c_pref").error(),
            (DomainError{"not_authorized", "移動先のシーンにある出現地点を指定してください"}));
  EXPECT_EQ(compact(spawn_point_position(bare, "s1").value_or(Json())), "[3.0,0.0,0.0]");
  EXPECT_EQ(compact(spawn_point_position(bare, "s_none").value_or(Json())), "[0,0,0]");
  // The spawned object's broken pose is the world matrix's error, passed on.
  Json broken = bare;
  // With a_shared already gone, removing these two leaves g_spawned as the one spawn point of s1,
  // so its missing transform cannot be passed over.
  broken["document"]["objects"].erase("c_pref");
  broken["document"]["objects"].erase("b_own");
  broken["runtime_spawned"]["g_spawned"].erase("transform");
  EXPECT_EQ(spawn_point_position(broken, "s1").error(), (DomainError{"invalid_transform", "transform.positionが必要です"}));
  // The request is held against the list before any pose is computed.
  EXPECT_EQ(resolve_spawn_point(broken, "s1", "e_other").error(),
            (DomainError{"not_authorized", "移動先のシーンにある出現地点を指定してください"}));
}

// A new project's world: a joined player gets ready at the start scene's spawn point.
TEST(SceneSpawnPoints, ReadyInTheStarterWorld) {
  support::SeededRandomSource random(3);
  Json state = session_state_from_draft("s", "w", "", "owner", "n", build_starter_world_document(), random);
  EXPECT_EQ(scene_spawn_points(state, "scene.start"), std::vector<std::string>{"object.spawn"});
  // Getting ready needs a participant in the state, so the join comes first. The participant's id
  // is looked up because it is not the user id given to the join.
  ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
  const std::string player = testing::participant_id_of(state, "player-1");
  auto ready = testing::route_command(state, state["participants"][player], "participant.ready", Json::object(), "op1",
                                     testing::t0);
  ASSERT_TRUE(ready.has_value()) << ready.error().code << " " << ready.error().message;
  // The ready command copies the spawn placement into the participant's body, here two units along
  // z with no turn.
  EXPECT_EQ(compact(state["participants"][player]["body_position"]), "[0.0,0.0,2.0]");
  EXPECT_EQ(compact(state["participants"][player]["body_rotation"]), "[0.0,-0.0,0.0,1.0]");
}

}  // namespace
}  // namespace vornakel::domain
