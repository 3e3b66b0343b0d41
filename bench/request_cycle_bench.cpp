// What one local API request costs on worlds of 1,000 and 10,000 objects whose draft carries 0
// or 1,000 earlier edits in its history and whose project holds 0, 30 or 100 saved versions,
// each next to a floor measured in the same run by the same program:
//   GetDraft     the GET of the draft answered as text (`local_api_request_text`); floor:
//                serialising the answer's value. `value_ratio` is the same GET answered as a
//                value and then serialised, over the same floor.
//   GetWorld, GetVersion, ListDrafts, ListVersions  the world summary, one version, and the
//                draft and version lists, answered as text; same kind of floor.
//   RenameObject one-object rename (a committed edit batch); floor: writing, fsyncing and
//                renaming the bytes the commit must write (the state file twice, for the state
//                and its journal, the world file and the manifest).
//   RenameObjectWholeCheck  the same rename with the session knowing nothing of the draft (as
//                after its files changed outside the program): the whole document is checked,
//                walked for the manifest and written without kept entry texts; same floor. Its
//                ratio next to RenameObject's is what looking only at the edited entities saves.
//   SaveVersion  a version of the draft, answered as text as the front end takes it; same floor.
// Every timed part (and each floor) starts on a settled heap (see settle_heap).
// Each project is made through the local API and then opened as the program opens it. The
// counter `ratio` is the request's time over the floor's. An untimed undo after each rename
// and an untimed deletion after each version keep the project as it was, so every round
// measures the same project. Run: build/bench/bench_request_cycle_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/scratch_folder.hpp"
#include "bench_project.hpp"
#include "bench_timing.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = vornakel::local_authoring;
using vornakel::Json;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using vornakel::bench::rename_batch;

using vornakel::bench::settle_heap;

class Project {
 public:
  Project(std::size_t objects, std::size_t history, std::size_t versions) {
    folder_ = vornakel::bench::scratch_folder(nullptr, "vornakel-request-bench-");
    session_ = la::create_project_session(folder_ / "world", "bench").value();
    world_ = "/api/worlds/" + la::open_project_world_id(session_).value();
    draft_ = world_ + "/drafts/" + session_.state.active_draft_id;
    const std::string version = vornakel::bench::fill_bench_project(session_, objects, history, versions, [this] { return next_id(); });
    if (versions > 0) first_version_ = version;
    // Then the project is opened as the program opens it (which checks every draft whole).
    session_ = la::open_project_session(session_.root).value();
    if (!fs::create_directory(folder_ / "floor")) std::abort();
    // The first commit after opening writes the draft's document afresh (the session holds no
    // entry texts of it yet); one rename and its undo before the rounds leave the session as it
    // is after any commit, so no round measures that first one.
    const std::string id = next_id();
    must("POST", draft_ + "/commands", rename_batch(id, "floor " + id));
    must("POST", draft_ + "/commands", Json{{"operation_id", next_id()}, {"type", "edit.undo"}, {"payload", Json::object()}});
  }
  ~Project() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  Json must(std::string_view method, const std::string& path, const Json& body) {
    auto reply = la::local_api_request(session_, method, path, body, std::nullopt);
    if (!reply) {
      std::fprintf(stderr, "%.*s %s: %s\n", static_cast<int>(method.size()), method.data(), path.c_str(),
                   reply.error().to_string().c_str());
      std::abort();
    }
    return std::move(*reply);
  }
  std::string must_text(std::string_view method, const std::string& path, const Json& body = nullptr) {
    auto reply = la::local_api_request_text(session_, method, path, body, std::nullopt);
    if (!reply) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), reply.error().to_string().c_str());
      std::abort();
    }
    return std::move(*reply);
  }
  std::string next_id() { return "bench-" + std::to_string(++next_); }
  const std::string& world() const { return world_; }
  const std::string& draft() const { return draft_; }
  const std::string& first_version() const { return first_version_; }
  std::string draft_id() const { return session_.state.active_draft_id; }
  void forget_checked_draft() { session_.draft_memory.fail(); }

  // Writes, fsyncs and renames into place the bytes a commit of the project writes now.
  double write_floor_seconds() {
    const std::string state = vornakel::support::read_file_no_follow(session_.root / ".vornakel/project.json").value();
    const std::string world = vornakel::support::read_file_no_follow(session_.root / "world.json").value();
    const std::string manifest = vornakel::support::read_file_no_follow(session_.root / "manifest.json").value();
    settle_heap();
    const auto start = Clock::now();
    for (const auto& [name, bytes] : {std::pair{"state", &state}, {"journal", &state}, {"world", &world}, {"manifest", &manifest}})
      if (!vornakel::support::atomic_replace_file(folder_ / "floor" / name, *bytes)) std::abort();
    return seconds_since(start);
  }

 private:
  fs::path folder_;
  la::ProjectSession session_;
  std::string world_;
  std::string draft_;
  std::string first_version_;
  std::uint64_t next_ = 0;
};

Project& project(const benchmark::State& state) {
  static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::unique_ptr<Project>> projects;
  const std::tuple key{state.range(0), state.range(1), state.range(2)};
  if (!projects.contains(key)) {
    projects.clear();  // one project at a time: the largest hold hundreds of megabytes
    projects[key] = std::make_unique<Project>(static_cast<std::size_t>(state.range(0)),
                                              static_cast<std::size_t>(state.range(1)),
                                              static_cast<std::size_t>(state.range(2)));
  }
  return *projects[key];
}

void report(benchmark::State& state, double request_seconds, double floor_seconds) {
  state.counters["floor_ms"] = benchmark::Counter(floor_seconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = floor_seconds > 0 ? request_seconds / floor_seconds : 0.0;
}

// A GET answered as text, next to serialising the value of the same answer.
void text_read_rounds(benchmark::State& state, Project& p, const std::string& path) {
  double request = 0, floor = 0, by_value = 0;
  for (auto _ : state) {
    settle_heap();
    auto start = Clock::now();
    std::string text = p.must_text("GET", path);
    const double took = seconds_since(start);
    request += took;
    state.SetIterationTime(took);
    settle_heap();
    start = Clock::now();
    Json answer = p.must("GET", path, nullptr);
    std::string value_text = vornakel::support::to_compact_json(answer);
    by_value += seconds_since(start);
    settle_heap();
    start = Clock::now();
    benchmark::DoNotOptimize(vornakel::support::to_compact_json(answer));
    floor += seconds_since(start);
    if (text != value_text) std::abort();
  }
  report(state, request, floor);
  state.counters["value_ratio"] = floor > 0 ? by_value / floor : 0.0;
}

void BM_GetWorld(benchmark::State& state) {
  Project& p = project(state);
  text_read_rounds(state, p, p.world());
}
void BM_GetVersion(benchmark::State& state) {
  Project& p = project(state);
  text_read_rounds(state, p, p.world() + "/versions/" + p.first_version());
}
void BM_ListDrafts(benchmark::State& state) {
  Project& p = project(state);
  text_read_rounds(state, p, p.world() + "/drafts");
}
void BM_ListVersions(benchmark::State& state) {
  Project& p = project(state);
  text_read_rounds(state, p, p.world() + "/versions");
}

void BM_GetDraft(benchmark::State& state) {
  Project& p = project(state);
  text_read_rounds(state, p, p.draft());
}

void rename_rounds(benchmark::State& state, bool whole_check) {
  Project& p = project(state);
  double request = 0, floor = 0;
  for (auto _ : state) {
    if (whole_check) p.forget_checked_draft();
    const std::string id = p.next_id();
    const Json command = rename_batch(id, "floor " + id);
    settle_heap();
    const auto start = Clock::now();
    p.must("POST", p.draft() + "/commands", command);
    const double took = seconds_since(start);
    request += took;
    state.SetIterationTime(took);
    floor += p.write_floor_seconds();
    p.must("POST", p.draft() + "/commands", Json{{"operation_id", p.next_id()}, {"type", "edit.undo"}, {"payload", Json::object()}});
  }
  report(state, request, floor);
}

void BM_RenameObject(benchmark::State& state) { rename_rounds(state, false); }
void BM_RenameObjectWholeCheck(benchmark::State& state) { rename_rounds(state, true); }

void BM_SaveVersion(benchmark::State& state) {
  Project& p = project(state);
  double request = 0, floor = 0;
  for (auto _ : state) {
    const Json revision = p.must("GET", p.draft(), nullptr)["draft_revision"];
    const Json body{{"draft_id", p.draft_id()}, {"draft_revision", revision}, {"name", "v " + p.next_id()}};
    settle_heap();
    const auto start = Clock::now();
    const std::string answer = p.must_text("POST", p.world() + "/versions", body);
    const double took = seconds_since(start);
    request += took;
    state.SetIterationTime(took);
    floor += p.write_floor_seconds();
    const Json version = vornakel::support::parse_json_text(answer).value();
    const std::string* id = vornakel::support::json_string_member(version, "id");
    if (id == nullptr) std::abort();
    p.must("DELETE", p.world() + "/versions/" + *id, Json{{"operation_id", p.next_id()}});
  }
  report(state, request, floor);
}

// Registered project by project, so that each project is made once and only one is held at a
// time. The 10,000-object world stops at 30 versions: with 100 the project's value trees alone
// would take gigabytes of a shared machine.
const bool registered = [] {
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> reads[] = {{"BM_GetDraft", BM_GetDraft},     {"BM_GetWorld", BM_GetWorld},
                                               {"BM_ListDrafts", BM_ListDrafts}, {"BM_ListVersions", BM_ListVersions},
                                               {"BM_GetVersion", BM_GetVersion}};
  const std::pair<const char*, Run> commits[] = {{"BM_RenameObject", BM_RenameObject},
                                                 {"BM_RenameObjectWholeCheck", BM_RenameObjectWholeCheck},
                                                 {"BM_SaveVersion", BM_SaveVersion}};
  for (std::int64_t objects : {1'000, 10'000}) {
    std::vector<std::vector<std::int64_t>> projects{{objects, 1'000, 0}};
    for (std::int64_t versions : {0, 30, 100})
      if (objects < 10'000 || versions <= 30) projects.push_back({objects, 0, versions});
    for (const std::vector<std::int64_t>& args : projects) {
      using List = std::span<const std::pair<const char*, Run>>;
      for (const List list : {List(reads), List(commits)})
        for (const auto& [name, run] : list) {
          if (run == BM_GetVersion && args[2] == 0) continue;
          benchmark::RegisterBenchmark(name, run)
              ->Args(args)
              ->ArgNames({"objects", "history", "versions"})
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
