#pragma once
// The hosted scene of the browser host benchmarks, and their timing rule (bench_timing.hpp).
#include <string>

#include "bench/bench_timing.hpp"

#include "support/json.hpp"

namespace vornakel::bench {

inline std::string host_object_id(int i) { return "object_" + std::to_string(i); }

// Groups of ten: a group object at the root of the scene "hall", its nine members below it. The
// first `areas` objects are trigger volumes; shapes cycle through box, sphere and capsule.
inline Json host_scene_objects(int count, int areas) {
  Json objects = Json::object();
  for (int i = 0; i < count; ++i) {
    Json object = {{"id", host_object_id(i)},
                   {"kind", i < areas ? "volume" : "prop"},
                   {"transform", {{"position", {i % 100, 0, i / 100}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
                   {"components", {{"collision", {{"shape", i % 3 == 0 ? "box" : i % 3 == 1 ? "sphere" : "capsule"}}}}}};
    if (i % 10 == 0)
      object["scene_id"] = "hall";
    else
      object["parent_id"] = host_object_id(i - i % 10);
    objects[host_object_id(i)] = std::move(object);
  }
  return objects;
}

}  // namespace vornakel::bench
