// The host tick on a hosted 10,000-object scene with 100 trigger areas and a participant whose
// pose is current, as the presence route runs it: time per tick, printed beside the floor of one
// copy of the scene's object map measured in the same run. Then, on the starter world grown to
// 100 objects, the tick of a session playing 300 entries (100 animations, 100 effects and 100
// presentations, the presentations due an hour on), none due during the ticks, beside the tick
// of the same session playing none: a tick that reads only what is due costs the same.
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

// The starter world grown to 100 objects, hosted with the author's pose current; with `plays`,
// playing 300 entries, none due within the ticks measured.
domain::BrowserHost small_scene(bool plays) {
  domain::BrowserHost host = vornakel::bench::hosted_author_scene(vornakel::bench::world_document(100), true);
  if (!plays) return host;
  Json state = host.read_state();
  for (const char* kind : {"animations", "effects", "presentations"}) {
    Json& entries = state[kind];
    if (!entries.is_object()) entries = Json::object();
    for (int i = 0; i < 100; ++i) {
      const std::string id = std::string(kind) + ".bench" + std::to_string(i);
      entries[id] = {{"id", id}, {"type", "pulse"}, {"started_at", start}};
      if (std::string_view(kind) == "presentations") entries[id]["due_at"] = start + 3'600'000 + i;
    }
  }
  if (auto replaced = domain::replace_browser_host_state(host, std::move(state)); !replaced) {
    std::fprintf(stderr, "playback entries not accepted: %s\n", replaced.error().message.c_str());
    std::exit(1);
  }
  return host;
}

// Time per tick of `count` ticks 50 ms apart from `now` on, best of five rounds; `changed`
// counts the ticks that changed the state.
double tick_ms(domain::BrowserHost& host, int count, std::int64_t& now, std::size_t& changed) {
  const double run = vornakel::bench::best_ms([&] {
    for (int i = 0; i < count; ++i) {
      now += 50;
      auto result = domain::browser_host_tick(host, now, false);
      changed += result && *result;
    }
  });
  return run / count;
}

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
  const double per_tick = tick_ms(host, ticks, now, changed);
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
  // The small scene with and without playback entries, each ticked from the same time on.
  constexpr int small_ticks = 2'000;
  domain::BrowserHost idle = small_scene(false);
  domain::BrowserHost playing = small_scene(true);
  std::int64_t idle_now = start;
  std::int64_t playing_now = start;
  std::size_t idle_changed = 0;
  std::size_t playing_changed = 0;
  const double idle_tick = tick_ms(idle, small_ticks, idle_now, idle_changed);
  const double playing_tick = tick_ms(playing, small_ticks, playing_now, playing_changed);
  std::printf("100 objects, host tick playing nothing: %.4f ms per tick (ticks that changed %zu)\n", idle_tick,
              idle_changed);
  std::printf("100 objects, host tick playing 300 entries: %.4f ms per tick, %.2f x playing nothing (ticks that changed %zu)\n",
              playing_tick, playing_tick / idle_tick, playing_changed);
  return 0;
}
