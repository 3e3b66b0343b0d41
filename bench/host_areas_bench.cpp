// The host's per-tick work on the objects of a 10,000-object scene with 100 trigger areas: the
// effective object set, the transform animations, the colliders of every object and the 100
// areas tested against 100 bodies. Printed beside the floor of one deep copy of the same objects,
// measured in the same run. Run: build/bench/bench_host_areas_bench
#include <cstdio>
#include <string>

#include "domain/browser_host/area_objects.hpp"
#include "domain/browser_host/transform_animation.hpp"
#include "bench/host_scene.hpp"
#include "domain/objects/object_tree.hpp"
#include "support/json.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

constexpr int scene_objects = 10'000;
constexpr int areas = 100;

using vornakel::bench::best_ms;
std::string object_id(int i) { return vornakel::bench::host_object_id(i); }

Json scene_state() {
  Json objects = vornakel::bench::host_scene_objects(scene_objects, areas);
  Json animations = Json::object();
  for (int i = 0; i < 100; ++i)
    animations["animation_" + std::to_string(i)] = {
        {"kind", "transform"}, {"target_object_id", object_id(1000 + i * 10)}, {"duration_ms", 2000}, {"started_at", 0},
        {"from", {{"position", {0, 0, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
        {"to", {{"position", {4, 0, 4}}, {"rotation", {0, 0.7071068, 0, 0.7071068}}, {"scale", {1, 1, 1}}}}};
  return {{"document", {{"objects", std::move(objects)}}}, {"animations", std::move(animations)}};
}

const Json& state() {
  static const Json value = scene_state();
  return value;
}

volatile std::size_t sink = 0;

}  // namespace

int main() {
  const double floor = best_ms([] {
    Json copy = state()["document"]["objects"];
    sink = sink + copy.size();
  });
  const double pass = best_ms([] {
    Json objects = domain::effective_runtime_objects(state(), std::string("hall"));
    domain::apply_transform_animations(state(), std::string("hall"), objects, 1000);
    const domain::AreaColliders colliders = domain::build_area_colliders(objects);
    std::size_t hits = 0;
    for (int a = 0; a < areas; ++a)
      for (int b = areas; b < 2 * areas; ++b)
        hits += vornakel::runtime_core::colliders_intersect(colliders.at(object_id(a)), colliders.at(object_id(b)));
    sink = sink + hits + colliders.size();
  });
  std::printf("objects %d, areas %d\n", scene_objects, areas);
  std::printf("copy of the objects (floor): %.2f ms\n", floor);
  std::printf("area pass: %.2f ms, %.1f x the floor\n", pass, pass / floor);
  return 0;
}
