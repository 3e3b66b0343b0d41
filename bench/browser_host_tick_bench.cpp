// The host tick on a hosted 10,000-object scene with 100 trigger areas and a participant whose
// pose is current, as the presence route runs it: time per tick, printed beside the floor of one
// copy of the scene's object map measured in the same run.
// Run: build/bench/bench_browser_host_tick_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_world.hpp"
#include "bench/host_scene.hpp"
#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/participants/joining.hpp"
#include "domain/session/session_state.hpp"
#include "domain/browser_host/world_selections.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

constexpr int scene_objects = 10'000;
constexpr int areas = 100;
constexpr int ticks = 200;
constexpr std::int64_t start = 1'800'000'000'000;

// The starter world grown to 10,000 objects, the first 100 added groups made trigger volumes.
Json scene_document() {
  Json document = vornakel::bench::world_document(scene_objects);
  int made = 0;
  for (auto& [id, object] : document["objects"].items()) {
    if (made == areas || !id.starts_with("object.g")) continue;
    object["kind"] = "volume";
    object["components"] = {{"collision", {{"shape", made % 2 == 0 ? "box" : "sphere"}, {"is_trigger", true}}}};
    ++made;
  }
  return document;
}

domain::BrowserHost hosted_scene() {
  domain::BrowserHost host = vornakel::bench::hosted_author_scene(scene_document(), true);
  const Json report = {{"body", {{"position", {1, 0, 1}}, {"rotation", {0, 0, 0, 1}}}},
                       {"head", {{"position", {1, 1.6, 1}}, {"rotation", {0, 0, 0, 1}}}},
                       {"state_epoch", host.read_state()["state_epoch"]},
                       {"presence_generation", "presence_bench"}};
  if (auto pose = domain::update_participant_presence(host, "local-author", report, start); !pose || pose->is_null()) {
    std::fprintf(stderr, "presence report not accepted\n");
    std::exit(1);
  }
  return host;
}

volatile std::size_t sink = 0;

}  // namespace

int main() {
  using vornakel::bench::best_ms;
  domain::BrowserHost host = hosted_scene();
  const Json& objects = host.read_state()["document"]["objects"];
  const double floor = best_ms([&] {
    const Json copy = objects;
    sink = sink + copy.size();
  });
  std::int64_t now = start;
  std::size_t changed = 0;
  // Ticks 50 ms apart: receipts fall due once a minute among them.
  const double run = best_ms([&] {
    for (int i = 0; i < ticks; ++i) {
      now += 50;
      auto result = domain::browser_host_tick(host, now, false);
      changed += result && *result;
    }
  });
  const double per_tick = run / ticks;
  // What a tick adds once its area or scheduler step changed the state.
  const double snapshot = best_ms([&] {
    host.access_snapshot = Json();
    domain::refresh_access_snapshot(host);
    sink = sink + host.access_snapshot.size();
  });
  std::printf("objects %d, areas %d, ticks per round %d, ticks that changed %zu\n", scene_objects, areas, ticks,
              changed);
  std::printf("copy of the object map (floor): %.3f ms\n", floor);
  std::printf("host tick: %.3f ms per tick, %.2f x the floor\n", per_tick, per_tick / floor);
  std::printf("access snapshot of a changing tick: %.3f ms, %.2f x the floor\n", snapshot, snapshot / floor);
  return 0;
}
