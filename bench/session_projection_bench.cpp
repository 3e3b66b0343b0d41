// One participant's view of a session with 10,000 objects and 1,000 chat messages, printed
// beside the floor of one deep copy of the same state, measured in the same run.
// Run: build/bench/bench_session_projection_bench
#include <cstdio>
#include <string>

#include "domain/projection/session_view.hpp"
#include "support/json.hpp"
#include "bench/bench_timing.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

// The root is added on top of this count, so the objects map ends up with 10,001 entries.
constexpr int object_count = 10'000;
constexpr int message_count = 1'000;

std::string object_id(int i) { return "object_" + std::to_string(i); }

// Groups of ten below the root, half of the groups in the player's scene, every seventh object
// for game masters only, every tenth message sealed and every ninth in the game masters' channel.
Json session_state() {
  Json objects = Json::object();
  objects["root"] = {{"id", "root"}, {"kind", "group"}, {"parent_id", nullptr}};
  for (int i = 0; i < object_count; ++i) {
    // Positions fill a grid a hundred wide: object 1234 lands at x 34, z 12. The fifty model ids
    // repeat, so two hundred objects share each one.
    Json object = {{"id", object_id(i)},
                   {"kind", "prop"},
                   {"name", "物体"},
                   {"lua", "return 1"},
                   {"transform", {{"position", {i % 100, 0, i / 100}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
                   {"components", {{"model", {{"asset_id", "model_" + std::to_string(i % 50)}}}}}};
    // An index divisible by ten heads a group and is the only kind that carries a scene_id.
    // object_20 goes to hall since 20 / 10 is even, object_30 to yard, and object_27 just names
    // object_20 as its parent, so its scene has to be found through that parent.
    if (i % 10 == 0) {
      object["parent_id"] = "root";
      object["scene_id"] = (i / 10) % 2 == 0 ? "hall" : "yard";
    } else {
      object["parent_id"] = object_id(i - i % 10);
    }
    // The sevenths cut across the groups: object_70 is restricted and also heads a group, while
    // object_77 is a plain member. This has to precede the move below, which empties the local
    // object.
    if (i % 7 == 0) object["components"]["visibility"] = {{"audience", {{"scope", "gm"}}}};
    objects[object_id(i)] = std::move(object);
  }
  Json messages = Json::array();
  for (int i = 0; i < message_count; ++i) {
    // Channel and owner vary independently, so message_18 sits in the gm channel although the
    // player owns it.
    Json message = {{"id", "message_" + std::to_string(i)},
                    {"channel_id", i % 9 == 0 ? "gm" : "main"},
                    {"kind", "text"},
                    {"owner", i % 2 == 0 ? "player" : "master"},
                    {"participant_id", i % 2 == 0 ? "p_player" : "p_master"},
                    {"speaker_name", "名前"},
                    {"text", "こんにちは、世界"},
                    {"created_at", 1'800'000'000'000 + i}};
    // Multiples of ten are even, so every sealed message belongs to the player; message_90 is
    // sealed and in the gm channel as well.
    if (i % 10 == 0) message["visibility"] = "sealed";
    messages.push_back(std::move(message));
  }
  // The identity_id values are what main passes to the projection, while the map keys are what the
  // messages' participant_id refers to. Both participants stand in hall, so role is what sets them
  // apart.
  Json participants = {
      {"p_master", {{"id", "p_master"}, {"identity_id", "master"}, {"role", "gm"}, {"scene_id", "hall"}}},
      {"p_player", {{"id", "p_player"}, {"identity_id", "player"}, {"role", "pl"}, {"scene_id", "hall"}}}};
  return {{"id", "session"},
          {"owner", "master"},
          {"state_epoch", 1},
          {"state_revision", 1},
          {"status", "open"},
          {"document",
           {{"root_object_id", "root"},
            {"objects", std::move(objects)},
            {"scene_presets", {{"hall", {{"id", "hall"}, {"order", 1}}}, {"yard", {{"id", "yard"}, {"order", 2}}}}}}},
          {"participants", std::move(participants)},
          {"channels", {{"main", {{"id", "main"}, {"audience", {{"scope", "all"}}}}},
                        {"gm", {{"id", "gm"}, {"audience", {{"scope", "gm"}}}}}}},
          {"messages", std::move(messages)},
          {"handouts", Json::object()},
          {"leases", Json::object()}};
}

// Accesses to a volatile count as observable, so the results added here have to be computed and
// stored.
volatile std::size_t sink = 0;

using vornakel::bench::best_ms;

}  // namespace

int main() {
  const Json state = session_state();
  const double floor = best_ms([&] {
    Json copy = state;
    sink = sink + copy.size();
  });
  std::printf("objects %d, messages %d\n", object_count, message_count);
  std::printf("copy of the state (floor): %.2f ms\n", floor);
  for (const char* identity : {"player", "master"}) {
    std::size_t listed = 0;
    const double view = best_ms([&] {
      auto made = domain::project_session_for_participant(state, identity);
      // An empty result counts as 0 objects, so its row still prints and the zero shows it.
      listed = made ? (*made)["objects"].size() : 0;
      sink = sink + listed;
    });
    std::printf("view of %s (%zu objects): %.2f ms, %.1f x the floor\n", identity, listed, view, view / floor);
  }
  return 0;
}
