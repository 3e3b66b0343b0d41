// What reading the objects' children index whole costs beside one walk over every object (the
// walk a subtree took before the index was kept), on states of 100, 1,000 and 10,000 stored
// objects: groups of ten under the root, each with its members hanging from it, and a runtime
// entry over every third object (every ninth moved to another group). Each row prints the
// rebuild's time, the walk's time (its floor, measured in the same run) and their ratio. Times
// are the best of five rounds of 20 runs each.
// Run: build/bench/bench_object_children_bench [sizes...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_tree.hpp"

namespace {

using vornakel::Json;
namespace domain = vornakel::domain;

std::string id_of(std::size_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "object.group_%05zu", i);
  return text;
}

Json state_of(std::size_t objects) {
  Json state;
  state["runtime_spawned"] = Json::object();
  Json& stored = state["document"]["objects"];
  stored["object.root"] = Json{{"id", "object.root"}, {"name", "root"}};
  for (std::size_t i = 1; i < objects; ++i) {
    const std::string id = id_of(i);
    const std::string parent = i % 10 == 1 ? std::string("object.root") : id_of(i - (i - 1) % 10);
    stored[id] = Json{{"id", id}, {"name", id}, {"kind", "group"}, {"parent_id", parent}};
    if (i % 3 == 0) {
      Json& entry = state["runtime_objects"][id];
      entry["transform"] = Json::object();
      if (i % 9 == 0 && i > 20) entry["parent_id"] = id_of(1 + (i / 10 % 5) * 10);
    }
  }
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {100, 1'000, 10'000};
  constexpr int kRuns = 20;
  std::printf("%8s %12s %12s %7s\n", "objects", "rebuild_ms", "walk_ms", "ratio");
  for (const std::size_t objects : sizes) {
    const Json state = state_of(objects);
    const std::string root = "object.root";
    domain::ObjectChildrenIndex index;
    std::size_t seen = 0;
    vornakel::bench::settle_heap();
    const double rebuild = vornakel::bench::best_ms([&] {
      for (int run = 0; run < kRuns; ++run) index.rebuild(state);
    });
    vornakel::bench::settle_heap();
    const double walk = vornakel::bench::best_ms([&] {
      for (int run = 0; run < kRuns; ++run) seen += domain::EffectiveParentWalk(state).subtree(id_of(1)).size();
    });
    if (index.subtree(id_of(1)) != domain::EffectiveParentWalk(state).subtree(id_of(1))) {
      std::fprintf(stderr, "the index and the walk differ\n");
      return 1;
    }
    benchmark::DoNotOptimize(seen);
    std::printf("%8zu %12.4f %12.4f %7.2f\n", objects, rebuild / kRuns, walk / kRuns, walk > 0 ? rebuild / walk : 0.0);
  }
  return 0;
}
