// World document validation over a parent chain as long as the object limit allows: every
// object's walk up to the root is part of the check, so the time shows whether the walks share
// their work. And the check of the same document held as its text, as a draft's open runs it: on
// the tree read from the text, against on the text read entry by entry, each beside the floor of
// reading the text into a tree alone, measured in the same run (x_floor: a check's time over the
// reading's). Run: build/bench/bench_validation_bench
#include <benchmark/benchmark.h>

#include <string>

#include "bench_timing.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "validation/world_document_rules.hpp"

namespace {

using vornakel::Json;

// root <- o0000001 <- o0000002 ...; the deepest object sorts first, so the first walk is the
// longest one.
Json chain_document(std::size_t objects) {
  Json transform = Json::object();
  transform["position"] = Json::array({0, 0, 0});
  transform["rotation"] = Json::array({0, 0, 0, 1});
  transform["scale"] = Json::array({1, 1, 1});
  Json document = Json::object();
  document["schema_version"] = "1.0.0";
  document["root_object_id"] = "root";
  for (const char* catalog :
       {"scene_presets", "automations", "lua_scripts", "character_templates", "handouts", "cutins", "asset_refs"}) {
    document[catalog] = Json::object();
  }
  document["feature_declarations"] = Json::array({"object.transform"});
  auto name = [objects](std::size_t depth) {
    std::string digits = std::to_string(objects - depth);
    return "o" + std::string(7 - digits.size(), '0') + digits;
  };
  Json& dictionary = document["objects"];
  dictionary["root"] = {{"id", "root"}, {"kind", "group"}, {"transform", transform}};
  for (std::size_t depth = 1; depth < objects; ++depth) {
    dictionary[name(depth)] = {{"id", name(depth)},
                               {"kind", "group"},
                               {"transform", transform},
                               {"parent_id", depth == 1 ? std::string("root") : name(depth - 1)}};
  }
  return document;
}

void BM_ValidateObjectChain(benchmark::State& state) {
  const auto objects = static_cast<std::size_t>(state.range(0));
  const Json document = chain_document(objects);
  for (auto _ : state) {
    auto result = vornakel::validation::validate_world_document(document);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidateObjectChain)->RangeMultiplier(2)->Range(1250, 10'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_CheckDocumentText(benchmark::State& state) {
  namespace validation = vornakel::validation;
  const auto objects = static_cast<std::size_t>(state.range(0));
  const std::string text = vornakel::support::to_pretty_json(chain_document(objects));
  const auto tree_check = [&] {
    auto tree = vornakel::support::parse_json_text(text);
    auto result = validation::validate_world_document_types_first(*tree);
    if (!result || !*result) state.SkipWithError("the tree check refuses the document");
    benchmark::DoNotOptimize(result);
  };
  const auto text_check = [&] {
    auto result = validation::validate_world_document_text_types_first(text);
    if (!result || !*result || !**result) state.SkipWithError("the text check refuses the document");
    benchmark::DoNotOptimize(result);
  };
  vornakel::bench::settle_heap();
  const double floor = vornakel::bench::best_ms([&] {
    auto tree = vornakel::support::parse_json_text(text);
    benchmark::DoNotOptimize(tree);
  });
  vornakel::bench::settle_heap();
  const double tree = vornakel::bench::best_ms(tree_check);
  vornakel::bench::settle_heap();
  const double entries = vornakel::bench::best_ms(text_check);
  for (auto _ : state) text_check();
  state.counters["read_ms"] = floor;
  state.counters["tree_ms"] = tree;
  state.counters["text_ms"] = entries;
  state.counters["tree_x_floor"] = tree / floor;
  state.counters["text_x_floor"] = entries / floor;
}
BENCHMARK(BM_CheckDocumentText)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
