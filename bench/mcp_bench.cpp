// MCP tool-call round trips in process: a tools/call line handed to the server's line handler
// and its reply serialized as it would be written. edit_draft renames one object on the starter
// world (4 objects) and on one of 10,000 objects (each call commits the project, and an untimed
// undo follows it); save_draft writes the whole document back with one object renamed. After
// every commit round an untimed commit takes back the operation entries and draft revisions the
// round's calls left (bench_project.hpp's RoundStart), so every round measures the same project.
// Both are commits, timed from a request line built before the timer, next to the same commit
// floor as SaveVersion below (median of the rounds' ratios). EditDraftRenameUnwatched is the
// same edit in a session without a folder watch, next to the same floor.
// The reads (GetDraft, GetWorld, GetVersion, PrepareDraft, GetProject) run on worlds of 1,000
// and 10,000 objects with 0, 30 or 100 saved versions (GetDraft on the starter world too). Each
// floor is serialising the reply's value once (the reply line read back into a tree before the
// rounds); the counter `ratio` is the call's time over the floor's. Every read also takes the
// project's lock and reads its folder watch, which no answer can do without: `lock_us` is that
// alone (bench_project.hpp's read_lock_seconds, measured in each round), and
// `ratio_over_floor_and_lock` the call's time over the floor's and the lock's together, how far
// a read is from what the store must do. GetDraft's `value_ratio` is
// that of the same reply made from a copy of the draft's value (the local API's value, reduced
// and wrapped, then serialised) over the same floor.
// Every timed part and each floor starts on a settled heap (bench_timing.hpp).
// ValidateDocument checks the world's document against the selected project; its floor is
// parsing the request line the document came in.
// SaveVersion saves a version of the draft (a commit); its floor is writing, fsyncing and
// renaming the bytes the commit left (the state file, whose journal is a link to it, the world
// file and the manifest), each in the folder of the file it stands for. An untimed
// delete_version after each round, and the round's end, keep the project as it was. Fsyncs
// swing from one moment to the next, so `ratio` is the median of the rounds' ratios and
// `floor_ms` the median floor.
// SaveVersionFirst is the same save in a session that has just opened the project.
// OpenProject opens the world's folder as the tool does (which commits it); its floor is reading
// the state file once with the program's own reader, every value built as a tree (the open holds
// the saved versions' documents as texts, which costs more than building their trees). The
// project the open replaces is freed, and its folder watch closed, on a thread of its own after
// the reply; each round waits for that before its floor (counter `freed_after_ms`).
// Run: build/bench/bench_mcp_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "local_authoring/tests/mcp_calls.hpp"
#include "support/tests/temp_folder.hpp"
#include "domain/world/starter_world.hpp"
#include "bench_project.hpp"
#include "bench_timing.hpp"
#include "bench_world.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/mcp/server_loop.hpp"
#include "local_authoring/mcp/tool_result.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/project_state.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace mcp = vornakel::local_authoring::mcp;
namespace la = vornakel::local_authoring;
using vornakel::Json;

using vornakel::bench::world_document;
using vornakel::bench::settle_heap;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool answered_ok(const Json& answer) { return vornakel::support::json_bool_member(answer, "ok") == true; }

const Json& member(const Json& value, std::string_view key) {
  static const Json null_value;
  const Json* found = vornakel::support::json_member(value, key);
  return found != nullptr ? *found : null_value;
}

// One workspace with one project holding a world of the given size, made once per size.
class World {
 public:
  explicit World(std::size_t objects, std::size_t versions = 0) {
    connection_ = std::make_unique<mcp::McpConnection>(
        mcp::new_workspace_mode_connection(fs::canonical(folder_), mcp::DraftEditMode::overwrite));
    call_raw("initialize", Json{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    mcp::handle_mcp_line(*connection_, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    const Json created = tool("create_project", {{"relative_path", "world"}, {"name", "bench"}});
    const Json& writable = member(created, "writable_drafts");
    const std::string* draft_id = writable.is_array() && !writable.empty() ? vornakel::support::json_string(writable.front()) : nullptr;
    if (draft_id == nullptr) std::abort();
    draft_id_ = *draft_id;
    const Json draft = tool("get_draft", {{"draft_id", draft_id_}});
    tool("save_draft", {{"draft_id", draft_id_},
                        {"operation_id", "bench-setup"},
                        {"mode", "update"},
                        {"expected_draft_revision", member(draft, "draft_revision")},
                        {"document", world_document(objects)}});
    for (std::size_t i = 0; i < versions; ++i) {
      const Json revision = member(tool("get_draft", {{"draft_id", draft_id_}}), "draft_revision");
      const Json saved = tool("save_version", {{"draft_id", draft_id_}, {"draft_revision", revision}, {"name", "v" + std::to_string(i)}});
      if (i == 0) {
        const std::string* id = vornakel::support::json_string_member(saved, "id");
        if (id == nullptr) std::abort();
        first_version_ = *id;
      }
    }
  }
  const std::string& first_version() const { return first_version_; }
  ~World() { connection_.reset(); }

  const std::string& draft_id() const { return draft_id_; }
  const fs::path& root() const { return connection_->selected->root; }
  vornakel::local_authoring::ProjectSession& session() { return *connection_->selected; }
  double read_lock_seconds() { return vornakel::bench::read_lock_seconds(*connection_->selected); }
  // Operation ids never repeat within a world, also across the benchmark's repeated runs: a
  // repeated id would be answered from the stored result.
  std::string operation_id() { return "op-" + std::to_string(++next_operation_); }

  // The reply's text, as the loop would write it.
  std::string call_raw(std::string_view method, const Json& params) { return reply_text(request_line(method, params, ++next_id_)); }
  static std::string request_line(std::string_view method, const Json& params, std::uint64_t id) {
    return vornakel::support::to_compact_json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  std::string reply_text(const std::string& line) {
    std::optional<mcp::McpReply> reply = mcp::handle_mcp_request_line(*connection_, line);
    auto text = mcp::serialize_mcp_reply(reply.value());
    if (!text) std::abort();
    return std::move(*text);
  }

  // get_draft's reply made from a copy of the draft's value: the local API's value, reduced,
  // wrapped as the tool result and serialised.
  std::string draft_reply_by_value(std::uint64_t id) {
    vornakel::local_authoring::ProjectSession& session = *connection_->selected;
    const std::string path = "/worlds/" + vornakel::local_authoring::open_project_world_id(session).value() + "/drafts/" + draft_id_;
    auto answer = connection_->local_api(session, "GET", path, Json::object(), std::nullopt);
    if (!answer) std::abort();
    Json reply{{"jsonrpc", "2.0"}, {"id", id}, {"result", mcp::mcp_tool_success_result(mcp::reduce_draft_record(std::move(*answer))).value()}};
    return mcp::serialize_mcp_response(reply).value();
  }

  // A tool's structured content; an error answer is handed back as it is.
  Json call(std::string_view name, const Json& arguments) {
    const std::string text = call_raw("tools/call", Json{{"name", name}, {"arguments", arguments}});
    auto reply = vornakel::support::parse_json_text(text);
    if (!reply) std::abort();
    return member(member(*reply, "result"), "structuredContent");
  }

  Json tool(std::string_view name, const Json& arguments) {
    Json answer = call(name, arguments);
    if (!answered_ok(answer)) std::abort();
    return member(answer, "result");
  }

 private:
  vornakel::test_folders::TempFolder temp_{"vornakel-mcp-bench"};
  fs::path folder_ = temp_.path();
  std::unique_ptr<mcp::McpConnection> connection_;
  std::string draft_id_;
  std::string first_version_;
  std::uint64_t next_id_ = 0;
  std::uint64_t next_operation_ = 0;
};

World& world(std::size_t objects) {
  static std::map<std::size_t, std::unique_ptr<World>> worlds;
  auto& slot = worlds[objects];
  if (!slot) slot = std::make_unique<World>(objects);
  return *slot;
}

World& world_with_versions(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<World>> worlds;
  auto& slot = worlds[{state.range(0), state.range(1)}];
  if (!slot) {
    worlds.clear();  // one at a time: the largest hold hundreds of megabytes
    worlds[{state.range(0), state.range(1)}] =
        std::make_unique<World>(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  }
  return *worlds[{state.range(0), state.range(1)}];
}

// The counters of a read: its floor, its ratio to the floor, the read lock's own time and the
// ratio to the floor and the lock together (all sums over the rounds).
void read_counters(benchmark::State& state, double call, double floor, double lock) {
  const double rounds = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3 / rounds);
  state.counters["ratio"] = floor > 0 ? call / floor : 0.0;
  state.counters["lock_us"] = benchmark::Counter(lock * 1e6 / rounds);
  state.counters["ratio_over_floor_and_lock"] = floor + lock > 0 ? call / (floor + lock) : 0.0;
}

void BM_GetDraft(benchmark::State& state) {
  World& w = world_with_versions(state);
  const std::string line =
      World::request_line("tools/call", Json{{"name", "get_draft"}, {"arguments", {{"draft_id", w.draft_id()}}}}, 1);
  const Json reply = vornakel::support::parse_json_text(w.reply_text(line)).value();
  double call = 0, floor = 0, by_value = 0, lock = 0;
  for (auto _ : state) {
    settle_heap();
    auto start = Clock::now();
    const std::string text = w.reply_text(line);
    const double took = seconds_since(start);
    call += took;
    state.SetIterationTime(took);
    settle_heap();
    start = Clock::now();
    const std::string value_text = w.draft_reply_by_value(1);
    by_value += seconds_since(start);
    settle_heap();
    start = Clock::now();
    benchmark::DoNotOptimize(vornakel::support::to_compact_json(reply));
    floor += seconds_since(start);
    settle_heap();
    lock += w.read_lock_seconds();
    if (text != value_text) std::abort();
  }
  read_counters(state, call, floor, lock);
  state.counters["value_ratio"] = floor > 0 ? by_value / floor : 0.0;
}
BENCHMARK(BM_GetDraft)->Args({4, 0})->ArgNames({"objects", "versions"})->UseManualTime()->Unit(benchmark::kMillisecond);

// A reading tool's call next to serialising its reply's value.
void tool_read_rounds(benchmark::State& state, World& w, const std::string& name, const Json& arguments) {
  const std::string line = World::request_line("tools/call", Json{{"name", name}, {"arguments", arguments}}, 1);
  const Json reply = vornakel::support::parse_json_text(w.reply_text(line)).value();
  if (!answered_ok(member(member(reply, "result"), "structuredContent"))) return state.SkipWithError("refused");
  double call = 0, floor = 0, lock = 0;
  for (auto _ : state) {
    settle_heap();
    auto start = Clock::now();
    benchmark::DoNotOptimize(w.reply_text(line));
    const double took = seconds_since(start);
    call += took;
    state.SetIterationTime(took);
    settle_heap();
    start = Clock::now();
    benchmark::DoNotOptimize(vornakel::support::to_compact_json(reply));
    floor += seconds_since(start);
    settle_heap();
    lock += w.read_lock_seconds();
  }
  read_counters(state, call, floor, lock);
}

void BM_GetWorld(benchmark::State& state) { tool_read_rounds(state, world_with_versions(state), "get_world", Json::object()); }
void BM_GetVersion(benchmark::State& state) {
  World& w = world_with_versions(state);
  tool_read_rounds(state, w, "get_version", {{"version_id", w.first_version()}});
}
void BM_GetProject(benchmark::State& state) { tool_read_rounds(state, world_with_versions(state), "get_project", Json::object()); }

// Rounds of one tool call whose reply must hold `expected`, each next to one run of `floor`.
// Trees the call handed to be freed off its thread (the project an open replaces) are freed
// before the floor runs, untimed, so that the floor never shares the allocator with that work;
// the counter `freed_after_ms` is the wait for it.
template <class Floor>
void call_rounds(benchmark::State& state, World& w, const std::string& line, std::string_view expected, Floor floor_run) {
  double call = 0, floor = 0, freed = 0;
  for (auto _ : state) {
    settle_heap();
    auto start = Clock::now();
    const std::string reply = w.reply_text(line);
    const double took = seconds_since(start);
    call += took;
    state.SetIterationTime(took);
    if (reply.find(expected) == std::string::npos) return state.SkipWithError("refused");
    start = Clock::now();
    vornakel::local_authoring::wait_for_released_trees();
    freed += seconds_since(start);
    settle_heap();
    start = Clock::now();
    floor_run();
    floor += seconds_since(start);
  }
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3 / static_cast<double>(state.iterations()));
  state.counters["freed_after_ms"] = benchmark::Counter(freed * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = floor > 0 ? call / floor : 0.0;
}

// open_project of the world's folder, next to reading its state file once as the program reads
// it (the text read and parsed, its tables taken into the state record), with no value kept as text.
void BM_OpenProject(benchmark::State& state) {
  namespace la = vornakel::local_authoring;
  World& w = world_with_versions(state);
  const std::string line =
      World::request_line("tools/call", Json{{"name", "open_project"}, {"arguments", {{"relative_path", "world"}}}}, 1);
  call_rounds(state, w, line, R"("ok":true)", [&] {
    benchmark::DoNotOptimize(
        la::read_project_state_json(la::read_project_json_file(w.root(), la::kProjectStateFile).value()).value());
  });
}

// prepare_draft in overwrite mode answers the draft itself, its mode and its source.
void BM_PrepareDraft(benchmark::State& state) {
  World& w = world_with_versions(state);
  tool_read_rounds(state, w, "prepare_draft", {{"draft_id", w.draft_id()}, {"operation_id", "p"}, {"mode", "overwrite"}});
}

// validate_document of the world's own document, next to parsing the request line it came in.
void BM_ValidateDocument(benchmark::State& state) {
  World& w = world(static_cast<std::size_t>(state.range(0)));
  const std::string line = World::request_line(
      "tools/call", Json{{"name", "validate_document"}, {"arguments", {{"document", world_document(static_cast<std::size_t>(state.range(0)))}}}}, 1);
  call_rounds(state, w, line, R"("valid":true)", [&] { benchmark::DoNotOptimize(vornakel::support::parse_json_text(line)); });
}
BENCHMARK(BM_ValidateDocument)->Arg(4)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool registered = [] {
  for (std::int64_t objects : {1'000, 10'000})
    for (std::int64_t versions : {0, 30, 100}) {
      using Run = void (*)(benchmark::State&);
      const std::pair<const char*, Run> runs[] = {{"BM_GetWorld", BM_GetWorld},       {"BM_GetVersion", BM_GetVersion},
                                                  {"BM_GetDraft", BM_GetDraft},       {"BM_PrepareDraft", BM_PrepareDraft},
                                                  {"BM_GetProject", BM_GetProject},   {"BM_OpenProject", BM_OpenProject}};
      for (const auto& [name, run] : runs) {
        if (run == BM_GetVersion && versions == 0) continue;
        benchmark::RegisterBenchmark(name, run)
            ->Args({objects, versions})
            ->ArgNames({"objects", "versions"})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  return true;
}();

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Writes, fsyncs and renames into place the three files as the last commit left them (the
// commit's journal is a link to its state file, not a second copy).
double commit_floor_seconds(const fs::path& root) {
  const std::string state = vornakel::support::read_file_no_follow(root / ".vornakel/project.json").value();
  const std::string world = vornakel::support::read_file_no_follow(root / "world.json").value();
  const std::string manifest = vornakel::support::read_file_no_follow(root / "manifest.json").value();
  settle_heap();
  const auto start = Clock::now();
  for (const auto& [name, bytes] :
       {std::pair{".vornakel/floor-state", &state}, {"floor-world", &world}, {"floor-manifest", &manifest}})
    if (!vornakel::support::atomic_replace_file(root / name, *bytes)) std::abort();
  return seconds_since(start);
}

// Rounds of one committing tool call, each next to the commit floor over the files it left.
// `prepare` builds the round's request line (untimed); `restore` takes the reply and undoes what
// a call can undo (untimed), giving false when the call was refused; then what no call takes back
// is taken back, so each round starts from the project the one before started from.
template <class Prepare, class Restore>
void commit_rounds(benchmark::State& state, World& w, Prepare prepare, Restore restore) {
  std::vector<double> ratios, floors;
  for (auto _ : state) {
    const vornakel::bench::RoundStart start_of_round(w.session());
    const std::string line = prepare();
    settle_heap();
    const auto start = Clock::now();
    const std::string reply = w.reply_text(line);
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    // Trees the call handed to be freed off its thread are freed before the floor runs.
    vornakel::local_authoring::wait_for_released_trees();
    const double floor = commit_floor_seconds(w.root());
    floors.push_back(floor);
    ratios.push_back(floor > 0 ? took / floor : 0.0);
    const Json answer = member(member(vornakel::support::parse_json_text(reply).value(), "result"), "structuredContent");
    if (!restore(answer)) {
      const std::string why = "refused: " + vornakel::support::to_compact_json(member(answer, "error"));
      return state.SkipWithError(why.c_str());
    }
    start_of_round.take_back(w.session());
  }
  state.counters["floor_ms"] = median(floors) * 1e3;
  state.counters["ratio"] = median(ratios);
}

std::string tool_line(std::string_view name, const Json& arguments) {
  return World::request_line("tools/call", Json{{"name", name}, {"arguments", arguments}}, 1);
}

// `fresh`: each round opens the project afresh first, so the session remembers nothing of the
// draft but what the open and the read before the save give it.
void save_version_rounds(benchmark::State& state, bool fresh) {
  World& w = world_with_versions(state);
  commit_rounds(
      state, w,
      [&] {
        if (fresh) {
          w.tool("open_project", {{"relative_path", "world"}});
          vornakel::local_authoring::wait_for_released_trees();
        }
        const Json revision = member(w.tool("get_draft", {{"draft_id", w.draft_id()}}), "draft_revision");
        return tool_line("save_version",
                         {{"draft_id", w.draft_id()}, {"draft_revision", revision}, {"name", w.operation_id()}});
      },
      [&](const Json& answer) {
        const std::string* id = vornakel::support::json_string_member(member(answer, "result"), "id");
        if (!answered_ok(answer) || id == nullptr) return false;
        w.tool("delete_version", {{"version_id", *id}, {"operation_id", w.operation_id()}, {"confirm", true}});
        return true;
      });
}

void BM_SaveVersion(benchmark::State& state) { save_version_rounds(state, false); }
BENCHMARK(BM_SaveVersion)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->ArgNames({"objects", "versions"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first save_version of a draft in a session: each round opens the project afresh and reads
// the draft's revision, as a client does before its first save; the same floor as SaveVersion.
void BM_SaveVersionFirst(benchmark::State& state) { save_version_rounds(state, true); }
BENCHMARK(BM_SaveVersionFirst)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->ArgNames({"objects", "versions"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void edit_rename_rounds(benchmark::State& state, World& w) {
  commit_rounds(
      state, w,
      [&] {
        const std::string operation = w.operation_id();
        return tool_line("edit_draft", {{"draft_id", w.draft_id()},
                                        {"operation_id", operation},
                                        {"operations", Json::array({{{"type", "object.rename"},
                                                                     {"target_object_id", "object.floor"},
                                                                     {"name", "floor " + operation}}})},
                                        {"preconditions", Json::array()}});
      },
      [&](const Json& answer) {
        if (!answered_ok(answer)) return false;
        return answered_ok(
            w.call("draft_history", {{"draft_id", w.draft_id()}, {"operation_id", w.operation_id()}, {"action", "undo"}}));
      });
}

void BM_EditDraftRename(benchmark::State& state) { edit_rename_rounds(state, world(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(BM_EditDraftRename)->Arg(4)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same rename in a session that has no watch of its folders, as on a file system whose
// changes a watch would not all see: every call looks at the files' stamps, and a stamp taken
// within a tick of the file system's clock after the file last changed (as the files are right
// after the round before committed) does not prove them unchanged, so the call reads them again.
// Same floor; its ratio next to EditDraftRename's is what going without the watch costs.
void BM_EditDraftRenameUnwatched(benchmark::State& state) {
  static std::map<std::size_t, std::unique_ptr<World>> worlds;
  auto& slot = worlds[static_cast<std::size_t>(state.range(0))];
  if (!slot) {
    slot = std::make_unique<World>(static_cast<std::size_t>(state.range(0)));
    vornakel::local_authoring::ProjectSession& session = slot->session();
    session.files_watch = vornakel::local_authoring::StateFilesWatch{};
    session.files_watch.refused = true;
    session.known_files.reset();
  }
  edit_rename_rounds(state, *slot);
}
BENCHMARK(BM_EditDraftRenameUnwatched)->Arg(4)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The document is read once; each round renames one object in it and saves it over the draft.
// No request takes back a save's operation entry or revisions: the round's end takes them back
// (see commit_rounds), so every round saves over the same project.
void BM_SaveDraftDocument(benchmark::State& state) {
  World& w = world(static_cast<std::size_t>(state.range(0)));
  Json document = member(w.tool("get_draft", {{"draft_id", w.draft_id()}}), "document");
  commit_rounds(
      state, w,
      [&] {
        const Json draft = w.tool("get_draft", {{"draft_id", w.draft_id()}});
        const std::string operation = w.operation_id();
        document["objects"]["object.floor"]["name"] = "floor " + operation;
        return tool_line("save_draft", {{"draft_id", w.draft_id()},
                                        {"operation_id", operation},
                                        {"mode", "update"},
                                        {"expected_draft_revision", member(draft, "draft_revision")},
                                        {"document", document}});
      },
      [&](const Json& answer) { return answered_ok(answer); });
}
BENCHMARK(BM_SaveDraftDocument)->Arg(4)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reader alone on save_draft's request line: the line read into a tree, next to copying the
// tree it gives (every node and text allocated as the read allocates them, no text looked at).
// The tree copied is itself a copy, so that how the reader laid out its nodes does not speed or
// slow the floor. Both trees are freed untimed.
void BM_ReadSaveDraftLine(benchmark::State& state) {
  const std::string line = tool_line("save_draft", {{"draft_id", "draft.bench"},
                                                    {"operation_id", "op-1"},
                                                    {"mode", "update"},
                                                    {"expected_draft_revision", 1},
                                                    {"document", world_document(static_cast<std::size_t>(state.range(0)))}});
  const Json read_once = [&] {
    const Json read = vornakel::support::parse_json_text(line).value();
    return Json(read);
  }();
  double read = 0, floor = 0;
  for (auto _ : state) {
    settle_heap();
    auto start = Clock::now();
    auto tree = vornakel::support::parse_json_text(line);
    const double took = seconds_since(start);
    read += took;
    state.SetIterationTime(took);
    if (!tree) return state.SkipWithError("refused");
    tree = Json();
    settle_heap();
    start = Clock::now();
    Json copy = read_once;
    floor += seconds_since(start);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3 / static_cast<double>(state.iterations()));
  state.counters["line_mb"] = benchmark::Counter(static_cast<double>(line.size()) / 1e6);
  state.counters["ratio"] = floor > 0 ? read / floor : 0.0;
}
BENCHMARK(BM_ReadSaveDraftLine)->Arg(4)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
