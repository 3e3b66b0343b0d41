/*
 * Checks how objects hang together: world matrices multiplied down a parent chain, local matrices
 * against the transform rule, subtrees over stored and effective parents, and the release of what
 * is tied to an object. Effective parents are the stored ones after runtime entries and spawned
 * objects have been applied. Where it can, a test compares two independent routes to the same
 * answer, such as the parent walk and a collection over the effective document built whole. The
 * remaining expectations are written out as literals.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/objects/transform_matrix.hpp"
#include "validation/value_rules.hpp"
#include "domain/world/world_queries.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

// A state whose document holds a chain of `length` objects below "o0".
Json chain_state(std::size_t length) {
  // The count includes o0, which has no parent. Each object sits one unit along x from its parent
  // with no rotation or scaling, so object i ends up at x = i + 1 in the world.
  Json objects = Json::object();
  for (std::size_t i = 0; i < length; ++i) {
    Json object = parse(R"({"transform":{"position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
    if (i > 0) object["parent_id"] = "o" + std::to_string(i - 1);
    objects["o" + std::to_string(i)] = std::move(object);
  }
  return Json{{"document", Json{{"objects", std::move(objects)}}}};
}

TEST(WorldMatrix, ChainLimitCyclesAndTransforms) {
  // The longest chain accepted is an object with 128 ancestors. Here o128 is asked for and lands
  // at x = 129; one more link, asked for from o129, is refused.
  const std::size_t at_limit = 129;
  auto deep = object_world_matrix(chain_state(at_limit), "o" + std::to_string(at_limit - 1));
  ASSERT_TRUE(deep.has_value()) << deep.error().message;
  EXPECT_EQ(mat4_translation(*deep)[0], 129.0);
  auto too_deep = object_world_matrix(chain_state(at_limit + 1), "o" + std::to_string(at_limit));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().code, "invalid_hierarchy");
  EXPECT_EQ(too_deep.error().message, "物体の階層が深すぎます");

  struct Case {
    const char* objects;
    const char* code;
    const char* message;
  };
  // The object asked for is "a" in each row, but faults in its parents count too: a parent with a
  // zero scale or a parent that does not exist fails the whole chain. A cycle gets the same error
  // as a chain that is too deep.
  const Case cases[] = {
      {R"({"a":{"parent_id":"b","transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
           "b":{"parent_id":"a","transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}})",
       "invalid_hierarchy", "物体の階層が深すぎます"},
      {R"({"a":{}})", "invalid_transform", "transform.positionが必要です"},
      {R"({"a":{"parent_id":"b","transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
           "b":{"transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[0,1,1]}}})",
       "invalid_transform", "不正なtransform.scale"},
      {R"({"a":{"parent_id":"gone","transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}})",
       "not_found", "物体がありません"},
  };
  for (const Case& c : cases) {
    const Json state{{"document", Json{{"objects", parse(c.objects)}}}};
    auto matrix = object_world_matrix(state, "a");
    ASSERT_FALSE(matrix.has_value()) << c.objects;
    EXPECT_EQ(matrix.error().code, c.code) << c.objects;
    EXPECT_EQ(matrix.error().message, c.message) << c.objects;
  }

  // The stored parent of "a" is root, while its runtime entry puts it under "moved", which exists
  // only among the spawned objects.
  const Json state = parse(R"({"document":{"objects":{
      "root":{"transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}},
      "a":{"parent_id":"root","transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]}}}},
      "runtime_objects":{"a":{"parent_id":"moved"}},
      "runtime_spawned":{"moved":{"transform":{"position":[10,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}}}})");
  // Without the runtime entries nothing refers to "moved", so "a" falls back to root and stays at
  // 1, 2, 3. With them the spawned parent's x of 10 is added, giving 11.
  Json stored = state;
  stored.erase("runtime_objects");
  auto matrix = object_world_matrix(stored, "a");
  ASSERT_TRUE(matrix.has_value());
  EXPECT_EQ(mat4_translation(*matrix), (std::array<double, 3>{1, 2, 3}));
  // The upper 3x3 part must be the identity, as neither object rotates or scales.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) EXPECT_EQ(matrix->at(row, column), row == column ? 1.0 : 0.0);
  // A runtime parent moves the object with it.
  EXPECT_EQ(mat4_translation(*object_world_matrix(state, "a")), (std::array<double, 3>{11, 2, 3}));
}

// A transform's matrix is taken exactly when the transform rule accepts it, refused with the
// rule's own message, and built from its numbers whatever their kind.
TEST(WorldMatrix, LocalMatricesFollowTheTransformRule) {
  const std::string unit = R"("rotation":[0,0,0,1])";
  // Left without braces so that a row can append a further key to a complete transform.
  const std::string rest = R"("position":[1,-2,3.5],)" + unit + R"(,"scale":[2,1,0.5])";
  // The rows do not state which transforms are acceptable; the rule decides that in the loop
  // below, and the matrix must agree. The position 18446744073709551615 is the largest unsigned
  // 64-bit integer, which a double can only hold rounded, to 2^64.
  const std::vector<std::string> texts = {
      "{" + rest + "}",
      "{" + rest + R"(,"extra":true})",
      R"({"position":[1,2,3],"rotation":[0.6,0,0,0.8],"scale":[1,1,1]})",
      R"({"position":[18446744073709551615,-9,0],"rotation":[0,0,0,1.0009],"scale":[3,3,3]})",
      R"({"position":[0,0,0],"rotation":[0,0,0,1.0011],"scale":[1,1,1]})",
      R"({"position":[0,0,0],"rotation":[0,0,0,0],"scale":[1,1,1]})",
      R"({"position":[0,0],)" + unit + R"(,"scale":[1,1,1]})",
      R"({"position":[0,0,"0"],)" + unit + R"(,"scale":[1,1,1]})",
      R"({"position":{"x":0},)" + unit + R"(,"scale":[1,1,1]})",
      R"({"position":[0,0,0],"rotation":[0,0,1],"scale":[1,1,1]})",
      R"({"position":[0,0,0],)" + unit + R"(,"scale":[1,0,1]})",
      R"({"position":[0,0,0],)" + unit + R"(,"scale":[1,-1,1]})",
      R"({"position":[0,0,0],)" + unit + "}",
      R"({"rotation":[0,0,0,1],"scale":[0,1,1]})",
      "{}", "null", "[1,2,3]",
  };
  std::vector<Json> transforms;
  for (const std::string& text : texts) transforms.push_back(parse(text));
  // JSON text cannot spell infinity or NaN, so these are set after parsing. Each copy is parsed
  // anew and has exactly one bad number, in either the position or the scale.
  for (const double odd : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    transforms.push_back(parse("{" + rest + "}"));
    transforms.back()["position"][1] = odd;
    transforms.push_back(parse("{" + rest + "}"));
    transforms.back()["scale"][0] = odd;
  }
  for (const Json& transform : transforms) {
    const auto rule = validation::validate_transform_value(transform);
    const auto matrix = transform_local_matrix(transform);
    // Agreement is required both ways: a matrix from a transform the rule refuses fails as surely
    // as a refusal of one it accepts.
    ASSERT_EQ(matrix.has_value(), rule.has_value()) << transform.dump();
    if (!matrix) {
      EXPECT_EQ(matrix.error().code, "invalid_transform") << transform.dump();
      EXPECT_EQ(matrix.error().message, rule.error()) << transform.dump();
      continue;
    }
    // Reached only for accepted transforms, so the keys and elements exist. Reading as double
    // covers integers and fractions alike, and the comparison of matrices is exact.
    const auto numbers = [&](const char* key, std::size_t i) { return transform[key][i].get<double>(); };
    EXPECT_EQ(*matrix, runtime_core::mat4_from_scale_rotation_translation<double>(
                           {numbers("scale", 0), numbers("scale", 1), numbers("scale", 2)},
                           {numbers("rotation", 0), numbers("rotation", 1), numbers("rotation", 2),
                            numbers("rotation", 3)},
                           {numbers("position", 0), numbers("position", 1), numbers("position", 2)}))
        << transform.dump();
  }
}

TEST(ObjectTree, SubtreesAndContainment) {
  const Json document = parse(R"({"objects":{"a":{},"b":{"parent_id":"a"},"c":{"parent_id":"b"},
      "d":{"parent_id":"ghost"},"x":{"parent_id":"y"},"y":{"parent_id":"x"}}})");
  const ObjectParentIndex tree(document);
  EXPECT_EQ(tree.subtree("a"), (IdSet{"a", "b", "c"}));
  // A parent id that belongs to no object still has a subtree: itself and whatever names it as
  // parent. In the cycle of x and y each id appears once.
  EXPECT_EQ(tree.subtree("ghost"), (IdSet{"d", "ghost"}));
  EXPECT_EQ(tree.subtree("x"), (IdSet{"x", "y"}));
  // The first argument is the ancestor, the second the object looked for; an object is within
  // itself.
  EXPECT_TRUE(tree.within("a", "c"));
  EXPECT_TRUE(tree.within("c", "c"));
  EXPECT_FALSE(tree.within("c", "a"));
  EXPECT_FALSE(tree.within("a", "x"));  // the cycle ends the walk
}

// The effective subtrees equal those of the effective document built whole: deep chains whose ids
// run against their depth (one level a pass, more levels than passes) or with it, cycles, deleted
// objects and what hangs below them, spawned objects standing in for stored ones, runtime parents.
TEST(ObjectTree, EffectiveSubtreesMatchTheEffectiveDocument) {
  // The runtime data changes several parents: c moves from b to y, the spawned swap hangs from x
  // instead of a, and gone is deleted. The entry for b sets only a scene, so b keeps its stored
  // parent a.
  Json state = parse(R"({"document":{"objects":{
      "a":{},"b":{"parent_id":"a"},"c":{"parent_id":"b"},"gone":{"parent_id":"a"},"under_gone":{"parent_id":"gone"},
      "x":{"parent_id":"y"},"y":{"parent_id":"x"},"loner":{"parent_id":"ghost"},"swap":{"parent_id":"a"}}},
      "runtime_objects":{"gone":{"deleted":true},"c":{"parent_id":"y"},"b":{"scene_id":"s"}},
      "runtime_spawned":{"swap":{"parent_id":"x"},"new":{"parent_id":"c"}}})");
  Json& objects = state["document"]["objects"];
  // z9 <- z8 <- ... <- z0 hangs from "b": each id sorts before its parent's.
  for (int i = 0; i < 10; ++i) objects["z" + std::to_string(i)] = {{"parent_id", i == 9 ? "b" : "z" + std::to_string(i + 1)}};
  // k0 <- k1 <- ... <- k9 hangs from "c": each id sorts after its parent's.
  for (int i = 0; i < 10; ++i) objects["k" + std::to_string(i)] = {{"parent_id", i == 0 ? "c" : "k" + std::to_string(i - 1)}};
  // Both sides are built only after the two chains have been added, so they describe the same
  // objects.
  const Json effective = effective_world_document(state);
  const EffectiveParentWalk walk(state);
  // Also asks for ids that are not objects: "ghost" is only named as a parent and "nothing"
  // appears nowhere. "new" is added separately because it is spawned and the loop visits stored
  // objects only.
  std::vector<std::string> ids{"ghost", "nothing"};
  for (const auto& [id, object] : objects.items()) ids.push_back(id);
  ids.push_back("new");
  for (const std::string& id : ids) EXPECT_EQ(walk.subtree(id), collect_object_descendants(effective, id)) << id;
  // b itself and z0 to z9 make 11. The k chain is not among them, since c now belongs to y, which
  // the next check confirms through its last link, k9.
  EXPECT_EQ(walk.subtree("b").size(), 11u);
  EXPECT_TRUE(walk.subtree("y").contains("k9"));
  // Several starting ids give the union of their subtrees: z5 down to z0, and k7 up to k9.
  EXPECT_EQ(walk.subtree(std::vector<std::string>{"z5", "k7"}), (IdSet{"k7", "k8", "k9", "z0", "z1", "z2", "z3", "z4", "z5"}));
}

// A state missing the stored objects, the spawned ones or the runtime entries, or holding
// something other than a map there, walks as though that map were empty.
TEST(ObjectTree, EffectiveSubtreesOfAStateMissingItsMaps) {
  // The starting id is part of its own subtree even when no map holds it, which is why the first
  // two rows expect "a". In the last row the deleted s drops out, although its spawned parent
  // remains.
  const struct {
    const char* state;
    IdSet below_a;
  } cases[] = {
      {R"({})", {"a"}},
      {R"({"document":{}})", {"a"}},
      {R"({"document":{"objects":{"a":{},"b":{"parent_id":"a"}}}})", {"a", "b"}},
      {R"({"document":{"objects":{"a":{},"b":{"parent_id":"a"}}},"runtime_spawned":null,"runtime_objects":7})", {"a", "b"}},
      {R"({"runtime_spawned":{"a":{},"s":{"parent_id":"a"}}})", {"a", "s"}},
      {R"({"document":{"objects":[]},"runtime_spawned":{"a":{},"s":{"parent_id":"a"}},"runtime_objects":{"s":{"deleted":true}}})", {"a"}},
  };
  for (const auto& c : cases) {
    const Json state = parse(c.state);
    const EffectiveParentWalk walk(state);
    EXPECT_EQ(walk.subtree("a"), c.below_a) << c.state;
    // The whole document built from the same incomplete state must lead to the same set, so both
    // routes treat the absent maps alike.
    EXPECT_EQ(walk.subtree("a"), collect_object_descendants(effective_world_document(state), "a")) << c.state;
  }
}

}  // namespace
}  // namespace vornakel::domain

namespace vornakel::domain {
namespace {

// A lease covering several objects is removed entirely when one of them is released, not merely
// shortened. Releasing b takes "both" away; releasing a afterwards finds no lease left, but
// removes animation x, which targets it. Entries for c stay, and so does a lease without
// object_ids.
TEST(ObjectTree, ReleasingAnObjectTakesWholeLeasesAndItsAnimations) {
  Json state = testing::parse(R"({"leases":{"both":{"object_ids":["a","b"]},"other":{"object_ids":["c"]},"odd":{}},
      "animations":{"x":{"target_object_id":"a"},"y":{"target_object_id":"c"}}})");
  release_object_leases_and_animations(state, "b");
  release_object_leases_and_animations(state, "a");
  // The text is compared with its keys in sorted order, so "odd" precedes "other" although the
  // state lists them the other way round.
  EXPECT_EQ(testing::compact(state["leases"]), R"({"odd":{},"other":{"object_ids":["c"]}})");
  EXPECT_EQ(testing::compact(state["animations"]), R"({"y":{"target_object_id":"c"}})");
}

}  // namespace
}  // namespace vornakel::domain
