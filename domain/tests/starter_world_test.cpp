/*
 * Builds the starter world document and pins what it holds, from its objects and first scene to
 * its preset and feature declarations, down to how its numbers are written as text.
 */
#include <gtest/gtest.h>

#include "domain/world/starter_world.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

TEST(StarterWorld, FixedContent) {
  const Json document = build_starter_world_document();
  // A second build has to equal the first, so the builder must not let a clock or a random value
  // into the document.
  EXPECT_TRUE(support::json_equal(document, build_starter_world_document()));
  EXPECT_TRUE(support::json_equal(document["initial_scene_id"], Json("scene.start")));
  const Json& objects = document["objects"];
  EXPECT_EQ(objects.size(), 4u);
  // The root stands in no scene and the three others stand in scene.start, which accounts for the
  // four objects counted above.
  EXPECT_FALSE(objects["object.root"].contains("scene_id"));
  for (const char* id : {"object.floor", "object.spawn", "object.light"})
    EXPECT_TRUE(support::json_equal(objects[id]["scene_id"], Json("scene.start"))) << id;
  EXPECT_FALSE(objects["object.spawn"].contains("components"));
  std::vector<std::string> components;
  for (const auto& [name, ignored] : objects["object.floor"]["components"].items()) components.push_back(name);
  // The expected names are in alphabetical order, the order in which items() yields them here, so
  // a new component belongs at its sorted place.
  EXPECT_EQ(components, (std::vector<std::string>{"collision", "geometry", "interaction", "material", "physics", "visibility"}));
  // Floats where the content has fractions, integers elsewhere.
  EXPECT_EQ(support::to_compact_json(objects["object.floor"]["transform"]["position"]), "[0.0,-0.1,0.0]");
  EXPECT_EQ(support::to_compact_json(objects["object.light"]["transform"]),
            R"({"position":[3,6,2],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  EXPECT_EQ(support::to_compact_json(document["feature_declarations"]),
            R"(["material.preset","object.collision","object.physics","object.transform","object.visibility"])");
  EXPECT_EQ(support::to_compact_json(document["scene_presets"]["scene.start"]),
            R"({"audience":{"scope":"all"},"id":"scene.start","mask":["objects"],"object_overrides":{},)"
            R"("spawn_object_id":"object.spawn","title":"はじまり"})");
}

}  // namespace
}  // namespace vornakel::domain
