// One edit batch of 128 operations on a draft of a 10,000-object world: the operations, the
// whole-document check at the end, revisions and the history entry. With an edit lease every
// operation also walks the tree to find whether the lease holds its object, so the time shows
// whether those walks stay linear. The reading alone of the same batch, on the draft road and
// the host's gate, is timed beside the floor of one deep copy of the command, measured in the same
// run (x_floor: the reading's time over the copy's). Run: build/bench/bench_editing_bench
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_timing.hpp"
#include "domain/admission/draft_operation.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/world/starter_world.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace {

using vornakel::Json;

constexpr std::size_t world_objects = 10'000;
constexpr std::size_t batch_operations = 128;

std::string object_id(std::size_t i) {
  std::string digits = std::to_string(i);
  return "object.g" + std::string(5 - digits.size(), '0') + digits;
}

// The starter world with groups of ten objects under the root, each group's members below it.
Json world_draft() {
  Json document = vornakel::domain::build_starter_world_document();
  Json& objects = document["objects"];
  const std::size_t end = 10 + (world_objects - objects.size());
  for (std::size_t i = 10; i < end; ++i) {
    Json object = objects["object.spawn"];
    object["id"] = object_id(i);
    object["kind"] = "group";
    object["parent_id"] = i % 10 == 0 ? "object.root" : object_id(i - i % 10);
    objects[object_id(i)] = std::move(object);
  }
  Json draft = Json::object();
  draft["owner"] = "local-author";
  draft["document"] = std::move(document);
  draft["draft_revision"] = 0u;
  draft["history"] = Json::array();
  draft["redo"] = Json::object();
  draft["leases"] = Json::object();
  draft["operations"] = Json::object();
  draft["entity_revisions"] = Json::object();
  return draft;
}

Json move_batch(std::size_t round) {
  Json operations = Json::array();
  for (std::size_t i = 0; i < batch_operations; ++i) {
    Json op = Json::object();
    op["type"] = "object.set_transform";
    op["target_object_id"] = object_id(10 + i * 70);
    op["transform"] = {{"position", Json::array({static_cast<double>(round), 1.0, 2.0})},
                       {"rotation", Json::array({0, 0, 0, 1})},
                       {"scale", Json::array({1, 1, 1})}};
    operations.push_back(std::move(op));
  }
  Json command = Json::object();
  command["operation_id"] = "bench_" + std::to_string(round);
  command["type"] = "edit.batch";
  command["payload"] = {{"operations", std::move(operations)}};
  return command;
}

void run_batches(benchmark::State& state, bool with_lease) {
  vornakel::support::SeededRandomSource random(1);
  Json draft = world_draft();
  const std::int64_t now = 1'800'000'000'000;
  Json lease_fields = Json::object();
  if (with_lease) {
    Json acquire = Json::object();
    acquire["operation_id"] = "lease";
    acquire["type"] = "lease.acquire";
    acquire["payload"] = {{"mode", "edit"}, {"object_ids", Json::array({"object.root"})}};
    auto ack = vornakel::domain::apply_draft_operation(draft, "local-author", acquire,
                                                       vornakel::domain::read_draft_command(acquire).value(), now,
                                                       random);
    if (!ack) {
      state.SkipWithError(ack.error().message.c_str());
      return;
    }
    lease_fields = {{"lease_token", (*ack)["result"]["token"]}, {"lease_generation", (*ack)["result"]["generation"]}};
  }
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json command = move_batch(round++);
    for (const auto& [key, value] : lease_fields.items()) command["payload"][key] = value;
    Json work = draft;
    state.ResumeTiming();
    // The draft road reads the command once and applies that reading.
    auto read = vornakel::domain::read_draft_command(command);
    if (!read) {
      state.SkipWithError(read.error().to_string().c_str());
      return;
    }
    auto ack = vornakel::domain::apply_draft_operation(work, "local-author", command, *read, now, random);
    if (!ack) {
      state.SkipWithError(ack.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(work);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_operations));
}

// The batch's reading on one road, with its operations read as the batch's first check reads them.
void read_on_road(const Json& command, bool hosted) {
  if (!hosted) {
    auto read = vornakel::domain::read_draft_command(command);
    benchmark::DoNotOptimize(read);
    return;
  }
  auto gate = vornakel::protocol::read_session_command_json(command);
  if (!gate) return;
  const Json& payload = command["payload"];
  const vornakel::domain::AdmittedCommand admitted =
      vornakel::domain::judged_admitted_command("edit.batch", payload, std::move(gate->command), nullptr);
  benchmark::DoNotOptimize(vornakel::domain::edit_batch_operations(admitted).size());
}

void run_readings(benchmark::State& state, bool hosted) {
  Json command = move_batch(0);
  command["expected_epoch"] = 0;
  constexpr int rounds = 20;
  vornakel::bench::settle_heap();
  const double floor = vornakel::bench::best_ms([&] {
    for (int i = 0; i < rounds; ++i) {
      Json copy = command;
      benchmark::DoNotOptimize(copy);
    }
  });
  vornakel::bench::settle_heap();
  const double reading = vornakel::bench::best_ms([&] {
    for (int i = 0; i < rounds; ++i) read_on_road(command, hosted);
  });
  for (auto _ : state) read_on_road(command, hosted);
  state.counters["copy_us"] = floor * 1000.0 / rounds;
  state.counters["read_us"] = reading * 1000.0 / rounds;
  state.counters["x_floor"] = reading / floor;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_operations));
}

void BM_ReadEditBatch128Draft(benchmark::State& state) { run_readings(state, false); }
void BM_ReadEditBatch128Hosted(benchmark::State& state) { run_readings(state, true); }

void BM_EditBatch128On10000Objects(benchmark::State& state) { run_batches(state, false); }
void BM_EditBatch128On10000ObjectsWithLease(benchmark::State& state) { run_batches(state, true); }

BENCHMARK(BM_EditBatch128On10000Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditBatch128On10000ObjectsWithLease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEditBatch128Draft)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEditBatch128Hosted)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
