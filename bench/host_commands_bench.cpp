// Session commands sent to a hosted 10,000-object scene through the host's operation entry, as the
// local preview's commands route sends them: time per command and commands per second, printed
// beside the floor of one deep copy of the hosted state measured in the same run.
// Run: build/bench/bench_host_commands_bench
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.hpp"
#include "bench/bench_world.hpp"
#include "bench/host_scene.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/session/session_state.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

constexpr int scene_objects = 10'000;
constexpr int commands = 20;
constexpr std::int64_t start = 1'800'000'000'000;

domain::BrowserHost hosted_scene() {
  return vornakel::bench::hosted_author_scene(vornakel::bench::world_document(scene_objects), false);
}

volatile std::size_t sink = 0;

}  // namespace

int main() {
  using vornakel::bench::best_ms;
  domain::BrowserHost host = hosted_scene();
  vornakel::support::SeededRandomSource random(2);
  const double floor = best_ms([&] {
    const Json copy = host.read_state();
    sink = sink + copy.size();
  });
  std::int64_t now = start;
  int sent = 0;
  std::size_t refused = 0;
  // A GM cancelling a timer that is not there: a command whose own work is next to nothing, so
  // what every command pays on its way in shows.
  const double run = best_ms([&] {
    for (int i = 0; i < commands; ++i) {
      now += 10;
      const Json operation = {{"operation_id", "bench-" + std::to_string(sent++)},
                              {"type", "timer.cancel"},
                              {"payload", {{"timer_id", "timer_none"}}},
                              {"expected_epoch", host.read_state()["state_epoch"]}};
      auto ack = domain::submit_browser_host_operation(host, "local-author", operation, now, false, random);
      refused += !ack;
    }
  });
  const double per_command = run / commands;
  std::printf("objects %d, commands per round %d, refused %zu\n", scene_objects, commands, refused);
  std::printf("copy of the state (floor): %.3f ms\n", floor);
  std::printf("command: %.3f ms each (%.0f per second), %.2f x the floor\n", per_command, 1000.0 / per_command,
              per_command / floor);
  return refused == 0 ? 0 : 1;
}
