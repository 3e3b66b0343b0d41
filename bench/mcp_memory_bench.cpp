// Peak memory of the real MCP server (`vornakel --mcp --workspace`, a child process over its
// standard input and output) on a project of 10,000 objects with 30 saved versions. The resting
// size is the server's resident size once it has answered `initialize` (no project open yet);
// then it opens the project and runs get_world, get_version, prepare_draft, one edit_draft and
// save_version, and its peak resident size (VmHWM) is read. The goal is a peak of at most twice
// the size of ".vornakel/project.json" above the resting size:
//   ratio = peak / (2 × project.json + resting), at most 1.
// Run: build/bench/bench_mcp_memory_bench [objects] [versions]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.hpp"
#include "bench_project.hpp"
#include "mcp_server_child.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = vornakel::local_authoring;
using vornakel::Json;
using vornakel::bench::fail;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t objects = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  const std::size_t versions = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 30;
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path scratch = vornakel::bench::scratch_folder(nullptr, "vornakel-mcp-memory-");
  const fs::path workspace = scratch / "ws";
  fs::create_directories(workspace);

  std::string draft_id, version_id;
  {
    std::uint64_t next = 0;
    la::ProjectSession session = la::create_project_session(workspace / "world", "bench").value();
    draft_id = session.state.active_draft_id;
    version_id = vornakel::bench::fill_bench_project(session, objects, 0, versions,
                                                     [&] { return "bench-" + std::to_string(++next); });
  }
  const std::uint64_t state_bytes = fs::file_size(workspace / "world/.vornakel/project.json");

  std::uint64_t resting = 0, resting_peak = 0, peak = 0;
  {
    vornakel::bench::McpServerChild server(scratch, workspace);
    server.request("initialize", Json{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                      {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    server.notify("notifications/initialized");
    resting = server.status_bytes("VmRSS");
    resting_peak = server.status_bytes("VmHWM");

    // Each step's resident and peak sizes, to tell where the peak is reached.
    const auto step = [&](const char* name) {
      std::printf("  after %-14s VmRSS %8.1f MiB   VmHWM %8.1f MiB\n", name, mib(server.status_bytes("VmRSS")),
                  mib(server.status_bytes("VmHWM")));
    };
    server.tool("open_project", {{"relative_path", "world"}});
    step("open_project");
    server.tool("get_world", Json::object());
    step("get_world");
    if (!version_id.empty()) server.tool("get_version", {{"version_id", version_id}});
    step("get_version");
    server.tool("prepare_draft", {{"draft_id", draft_id}, {"operation_id", "prepare-1"}, {"mode", "overwrite"}});
    step("prepare_draft");
    const Json edited = server.tool(
        "edit_draft", {{"draft_id", draft_id},
                       {"operation_id", "edit-1"},
                       {"operations", Json::array({{{"type", "object.rename"},
                                                    {"target_object_id", "object.floor"},
                                                    {"name", "floor renamed"}}})},
                       {"preconditions", Json::array()}});
    const Json* revision = vornakel::support::json_member(edited, "draft_revision");
    if (revision == nullptr) fail("edit_draft answered no draft_revision");
    step("edit_draft");
    server.tool("save_version", {{"draft_id", draft_id}, {"draft_revision", *revision}, {"name", "after the edit"}});
    step("save_version");
    peak = server.status_bytes("VmHWM");
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  const double goal = 2.0 * static_cast<double>(state_bytes) + static_cast<double>(resting);
  std::printf("objects %zu, versions %zu\n", objects, versions);
  std::printf("project.json      %10.1f MiB\n", mib(state_bytes));
  std::printf("resting (VmRSS)   %10.1f MiB   (VmHWM %.1f MiB)\n", mib(resting), mib(resting_peak));
  std::printf("peak (VmHWM)      %10.1f MiB\n", mib(peak));
  std::printf("goal 2*json+rest  %10.1f MiB\n", goal / (1024.0 * 1024.0));
  std::printf("ratio peak/goal   %10.2f   (goal <= 1.00)\n", static_cast<double>(peak) / goal);
  return 0;
}
