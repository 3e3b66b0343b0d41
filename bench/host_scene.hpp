#pragma once
// The hosted scene of the browser host benchmarks, and their timing rule (bench_timing.hpp).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/lifecycle/session_start.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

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

// A local preview's host opened on `document`, the local author joined as game master and
// connected; with `presence` also ready for presence reports of the generation "presence_bench".
inline domain::BrowserHost hosted_author_scene(Json document, bool presence) {
  support::SeededRandomSource random(1);
  Json state = domain::session_state_from_draft("local_preview_bench", "world_bench", "", "local-author", "bench",
                                                document, random);
  (void)domain::join_session_participant(state, "local-author", "author", "gm", random);
  for (auto& [id, record] : state["participants"].items()) {
    record["connected"] = true;
    if (!presence) continue;
    record["ready"] = true;
    record["presence_generation"] = "presence_bench";
  }
  auto host = domain::open_browser_host(std::move(state), true);
  if (!host) {
    std::fprintf(stderr, "open failed: %s\n", host.error().message.c_str());
    std::exit(1);
  }
  return std::move(*host);
}

}  // namespace vornakel::bench
