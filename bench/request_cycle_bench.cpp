// What one local API request costs on worlds of 1,000 and 10,000 objects whose draft carries 0
// or 1,000 earlier edits in its history and whose project holds 0, 30 or 100 saved versions,
// each next to a floor measured in the same run by the same program:
//   GetDraft     the GET of the draft answered as text (`local_api_request_text`); floor:
//                serialising the answer's value. `value_ratio` is the same GET answered as a
//                value and then serialised, over the same floor.
//   GetWorld, GetVersion, ListDrafts, ListVersions  the world summary, one version, and the
//                draft and version lists, answered as text; same kind of floor.
//                Every read also takes the project's lock and reads its folder watch, which no
//                answer can do without: on the reads `lock_us` is that alone (read_lock_seconds
//                in bench_project.hpp, measured in each round) and `ratio_over_floor_and_lock`
//                the request's time over the floor's and the lock's together.
//   RenameObject one-object rename (a committed edit batch); floor: writing, fsyncing and
//                renaming the bytes the commit must write (the state file twice, for the state
//                and its journal, the world file and the manifest).
//   RenameObjectWholeCheck  the same rename right after a request that failed (untimed): the
//                session then knows of the draft only what reading the files again gave it, so
//                the whole document is checked and walked for the manifest; same floor. Its
//                ratio next to RenameObject's is what looking only at the edited entities saves.
//                `failed_ms` is the failed request's own time (it reads the state file again).
//   SaveDraft, SaveVersion, DeleteVersion, CreateDraft, CopyDraft, DeleteDraft, RenameWorld,
//                RenameDraft  every other kind of commit (the whole document saved back with one
//                object renamed; a version of the draft saved; one deleted; a starter draft made;
//                the draft copied; a draft deleted; the world and the draft renamed), each
//                answered as text as the front end takes it; same floor. On commits `ratio` is
//                the median of the rounds' ratios and `floor_ms` the median floor.
// Every timed part (and each floor) starts on a settled heap (see settle_heap), and a commit's
// floor runs only once the trees the request left to be freed off its thread are freed.
// Each project is made through the local API and then opened as the program opens it. The
// counter `ratio` is the request's time over the floor's. Untimed requests around each commit
// (an undo after a rename, a deletion after a new version or draft, a new one before a deletion)
// and, after them, an untimed commit taking back the operation entries and draft revisions they
// all left (bench_project.hpp's RoundStart) keep the project as it was, so every round measures
// the same project. Run: build/bench/bench_request_cycle_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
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
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"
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
  Project(std::size_t objects, std::size_t history, std::size_t versions, std::size_t assets) {
    folder_ = vornakel::bench::scratch_folder(nullptr, "vornakel-request-bench-");
    session_ = la::create_project_session(folder_ / "world", "bench").value();
    world_ = "/api/worlds/" + la::open_project_world_id(session_).value();
    draft_ = world_ + "/drafts/" + session_.state.active_draft_id;
    const std::string version = vornakel::bench::fill_bench_project(session_, objects, history, versions, [this] { return next_id(); });
    if (versions > 0) first_version_ = version;
    if (assets > 0) add_asset_files(assets);
    // Then the project is opened as the program opens it (which checks every draft whole).
    session_ = la::open_project_session(session_.root).value();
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
  std::string must_text(std::string_view method, const std::string& path, Json body = nullptr) {
    auto reply = la::local_api_request_text(session_, method, path, std::move(body), std::nullopt);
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
  double read_lock_seconds() { return vornakel::bench::read_lock_seconds(session_); }
  la::ProjectSession& session() { return session_; }
  // A rename of an object the draft doesn't hold: refused, so the session drops what it knew of
  // the draft and reads the files again, as after any failed request. Its time.
  double fail_a_request() {
    const std::string id = next_id();
    Json batch = rename_batch(id, "missing " + id);
    batch["payload"]["operations"][0]["target_object_id"] = "object.missing";
    settle_heap();
    const auto start = Clock::now();
    if (la::local_api_request(session_, "POST", draft_ + "/commands", batch, std::nullopt)) std::abort();
    return seconds_since(start);
  }

  // `count` ready asset files in "assets/", each with its record.
  void add_asset_files(std::size_t count) {
    const auto lock = la::lock_project_folder(session_.root).value();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = "asset" + std::to_string(i);
      const std::string bytes = "bytes of " + id;
      if (!la::write_project_file_bytes(session_.root, "assets/" + id + ".bin", bytes)) std::abort();
      session_.state.assets[id] = {{"id", id},         {"kind", "gltf_dependency"},
                                   {"status", "ready"}, {"owner", "local-author"},
                                   {"path", "assets/" + id + ".bin"},
                                   {"size", bytes.size()},
                                   {"content_hash", vornakel::support::sha256_hex(bytes)},
                                   {"created_at", 1}, {"hidden", false}, {"shared", true}, {"upload_size", bytes.size()}};
    }
    if (!la::commit_project_transaction(session_.root, session_.state)) std::abort();
  }

  // Writes, fsyncs and renames into place the bytes a commit of the project writes now, each
  // file in the folder of the one it stands for (the file system's cost of a new file depends
  // on what its folder holds).
  double write_floor_seconds() {
    const std::string state = vornakel::support::read_file_no_follow(session_.root / ".vornakel/project.json").value();
    const std::string world = vornakel::support::read_file_no_follow(session_.root / "world.json").value();
    const std::string manifest = vornakel::support::read_file_no_follow(session_.root / "manifest.json").value();
    settle_heap();
    const auto start = Clock::now();
    for (const auto& [name, bytes] : {std::pair{".vornakel/floor-state", &state}, {".vornakel/floor-journal", &state},
                                      {"floor-world", &world}, {"floor-manifest", &manifest}})
      if (!vornakel::support::atomic_replace_file(session_.root / name, *bytes)) std::abort();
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
  static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, std::unique_ptr<Project>> projects;
  const std::tuple key{state.range(0), state.range(1), state.range(2), state.range(3)};
  if (!projects.contains(key)) {
    projects.clear();  // one project at a time: the largest hold gigabytes
    projects[key] = std::make_unique<Project>(
        static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
        static_cast<std::size_t>(state.range(2)), static_cast<std::size_t>(state.range(3)));
  }
  return *projects[key];
}

void report(benchmark::State& state, double request_seconds, double floor_seconds) {
  state.counters["floor_ms"] = benchmark::Counter(floor_seconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = floor_seconds > 0 ? request_seconds / floor_seconds : 0.0;
}

// A GET answered as text, next to serialising the value of the same answer.
void text_read_rounds(benchmark::State& state, Project& p, const std::string& path) {
  double request = 0, floor = 0, by_value = 0, lock = 0;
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
    settle_heap();
    lock += p.read_lock_seconds();
    if (text != value_text) std::abort();
  }
  report(state, request, floor);
  state.counters["value_ratio"] = floor > 0 ? by_value / floor : 0.0;
  state.counters["lock_us"] = benchmark::Counter(lock * 1e6 / static_cast<double>(state.iterations()));
  state.counters["ratio_over_floor_and_lock"] = floor + lock > 0 ? request / (floor + lock) : 0.0;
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

// One committing request of a round: made untimed by `prepare`, answered as text.
struct CommitRequest {
  std::string method, path;
  Json body;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of a committing request: `prepare` (untimed) readies the project and makes the request,
// which is timed, then the floor of the files its commit left is measured, then `restore`
// (untimed, given the answer) undoes what a request can undo and the round's start is taken
// back, so every round measures the same project.
// The disk's flushes swing from one moment to the next (one fsync can take ten times the next),
// so `ratio` is the median over the rounds of the request's time over the floor measured right
// after it, and `floor_ms` the median floor.
template <class Prepare, class Restore>
void commit_rounds(benchmark::State& state, Project& p, Prepare prepare, Restore restore) {
  std::vector<double> ratios, floors;
  for (auto _ : state) {
    const vornakel::bench::RoundStart start_of_round(p.session());
    CommitRequest request = prepare();
    settle_heap();
    const auto start = Clock::now();
    // The body is handed over as the program's own callers hand over the body they read.
    const std::string answer = p.must_text(request.method, request.path, std::move(request.body));
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    // A tree the request handed to the release thread must not be freed while the floor runs.
    la::wait_for_released_trees();
    const double floor = p.write_floor_seconds();
    floors.push_back(floor);
    ratios.push_back(floor > 0 ? took / floor : 0.0);
    restore(answer);
    start_of_round.take_back(p.session());
  }
  state.counters["floor_ms"] = median(floors) * 1e3;
  state.counters["ratio"] = median(ratios);
}

const std::string& answered_id(const Json& answer, std::string_view member) {
  const std::string* id = vornakel::support::json_string_member(answer, member);
  if (id == nullptr) std::abort();
  return *id;
}

void rename_rounds(benchmark::State& state, bool after_failure) {
  Project& p = project(state);
  std::vector<double> failed;
  commit_rounds(
      state, p,
      [&] {
        if (after_failure) failed.push_back(p.fail_a_request());
        const std::string id = p.next_id();
        return CommitRequest{"POST", p.draft() + "/commands", rename_batch(id, "floor " + id)};
      },
      [&](const std::string&) {
        p.must("POST", p.draft() + "/commands", Json{{"operation_id", p.next_id()}, {"type", "edit.undo"}, {"payload", Json::object()}});
      });
  if (after_failure) state.counters["failed_ms"] = median(failed) * 1e3;
}

void BM_RenameObject(benchmark::State& state) { rename_rounds(state, false); }
void BM_RenameObjectWholeCheck(benchmark::State& state) { rename_rounds(state, true); }

// The whole document saved back with one object renamed.
void BM_SaveDraft(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p,
      [&] {
        Json draft = p.must("GET", p.draft(), nullptr);
        Json document = std::move(draft["document"]);
        const std::string id = p.next_id();
        document["objects"]["object.floor"]["name"] = "floor " + id;
        return CommitRequest{"POST", p.draft() + "/save",
                             Json{{"operation_id", id}, {"mode", "update"}, {"expected_draft_revision", draft["draft_revision"]},
                                  {"document", std::move(document)}}};
      },
      [](const std::string&) {});
}

Json version_body(Project& p) {
  const Json revision = p.must("GET", p.draft(), nullptr)["draft_revision"];
  return Json{{"draft_id", p.draft_id()}, {"draft_revision", revision}, {"name", "v " + p.next_id()}};
}

void BM_SaveVersion(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p, [&] { return CommitRequest{"POST", p.world() + "/versions", version_body(p)}; },
      [&](const std::string& answer) {
        const Json version = vornakel::support::parse_json_text(answer).value();
        p.must("DELETE", p.world() + "/versions/" + answered_id(version, "id"), Json{{"operation_id", p.next_id()}});
      });
}

void BM_DeleteVersion(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p,
      [&] {
        const Json version = p.must("POST", p.world() + "/versions", version_body(p));
        return CommitRequest{"DELETE", p.world() + "/versions/" + answered_id(version, "id"), Json{{"operation_id", p.next_id()}}};
      },
      [](const std::string&) {});
}

// A new draft (made active, as every new draft is), then deleted untimed: the first draft is
// the active one again.
void delete_new_draft(Project& p, const std::string& answer) {
  const Json draft = vornakel::support::parse_json_text(answer).value();
  p.must("DELETE", p.world() + "/drafts/" + answered_id(draft, "id"),
         Json{{"operation_id", p.next_id()}, {"expected_draft_revision", draft["draft_revision"]}});
}

void BM_CreateDraft(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p, [&] { return CommitRequest{"POST", p.world() + "/drafts", Json{{"name", "d " + p.next_id()}}}; },
      [&](const std::string& answer) { delete_new_draft(p, answer); });
}

void BM_CopyDraft(benchmark::State& state) {
  Project& p = project(state);
  const std::string source = p.draft_id();
  commit_rounds(
      state, p,
      [&] {
        const std::string id = p.next_id();
        return CommitRequest{"POST", p.world() + "/draft-copies",
                             Json{{"operation_id", id}, {"name", "c " + id}, {"source_draft_id", source}}};
      },
      [&](const std::string& answer) { delete_new_draft(p, answer); });
}

void BM_DeleteDraft(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p,
      [&] {
        const Json draft = p.must("POST", p.world() + "/drafts", Json{{"name", "d " + p.next_id()}});
        return CommitRequest{"DELETE", p.world() + "/drafts/" + answered_id(draft, "id"),
                             Json{{"operation_id", p.next_id()}, {"expected_draft_revision", draft["draft_revision"]}}};
      },
      [](const std::string&) {});
}

void BM_RenameWorld(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p, [&] { return CommitRequest{"PATCH", p.world(), Json{{"name", "w " + p.next_id()}}}; }, [](const std::string&) {});
}

void BM_RenameDraft(benchmark::State& state) {
  Project& p = project(state);
  commit_rounds(
      state, p, [&] { return CommitRequest{"PATCH", p.draft(), Json{{"name", "d " + p.next_id()}}}; }, [](const std::string&) {});
}

// Registered project by project, so that each project is made once and only one is held at a
// time. The 10,000-object world with 100 versions (gigabytes of value trees) is measured for
// the commits alone; the rename among 1,000 asset files shows whether a commit's cost follows
// the number of files the project holds. Each commit case runs a fixed number of rounds so
// that its medians are taken over enough of them.
const bool registered = [] {
  using Run = void (*)(benchmark::State&);
  using List = std::span<const std::pair<const char*, Run>>;
  const std::pair<const char*, Run> reads[] = {{"BM_GetDraft", BM_GetDraft},     {"BM_GetWorld", BM_GetWorld},
                                               {"BM_ListDrafts", BM_ListDrafts}, {"BM_ListVersions", BM_ListVersions},
                                               {"BM_GetVersion", BM_GetVersion}};
  const std::pair<const char*, Run> commits[] = {
      {"BM_RenameObject", BM_RenameObject}, {"BM_RenameObjectWholeCheck", BM_RenameObjectWholeCheck},
      {"BM_SaveDraft", BM_SaveDraft},       {"BM_SaveVersion", BM_SaveVersion},
      {"BM_DeleteVersion", BM_DeleteVersion}, {"BM_CreateDraft", BM_CreateDraft},
      {"BM_CopyDraft", BM_CopyDraft},       {"BM_DeleteDraft", BM_DeleteDraft},
      {"BM_RenameWorld", BM_RenameWorld},   {"BM_RenameDraft", BM_RenameDraft}};
  const std::pair<const char*, Run> among_assets[] = {{"BM_RenameObject", BM_RenameObject}};
  const auto add = [](List list, const std::vector<std::int64_t>& args, bool commit) {
    for (const auto& [name, run] : list) {
      if (run == BM_GetVersion && args[2] == 0) continue;
      auto* registered_case = benchmark::RegisterBenchmark(name, run)
                        ->Args(args)
                        ->ArgNames({"objects", "history", "versions", "assets"})
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
      if (commit) registered_case->Iterations(args[0] < 10'000 ? 9 : 7);
    }
  };
  for (std::int64_t objects : {1'000, 10'000}) {
    add(List(reads), {objects, 1'000, 0, 0}, false);
    add(List(commits), {objects, 1'000, 0, 0}, true);
    for (std::int64_t versions : {0, 30, 100}) {
      if (objects < 10'000 || versions <= 30) add(List(reads), {objects, 0, versions, 0}, false);
      add(List(commits), {objects, 0, versions, 0}, true);
    }
    if (objects == 1'000) add(List(among_assets), {objects, 0, 0, 1'000}, true);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
