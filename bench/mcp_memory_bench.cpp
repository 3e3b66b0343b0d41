// Peak memory of the real MCP server (`vornakel --mcp --workspace`, a child process over its
// standard input and output) on a project of 10,000 objects with 30 saved versions. The resting
// size is the server's resident size once it has answered `initialize` (no project open yet);
// then it opens the project and runs get_world, get_version, prepare_draft, one edit_draft and
// save_version, and its peak resident size (VmHWM) is read. The goal is a peak of at most twice
// the size of ".vornakel/project.json" above the resting size:
//   ratio = peak / (2 × project.json + resting), at most 1.
// A second server, started afresh on the same project, opens it and runs render_scene on the
// draft (its capture child is another process, not counted); its peak is held to the same goal.
// render_scene needs a display for the capture child; without DISPLAY that row is left out.
// Beside the goal stands a floor that any server holding the project's state as the open reads
// it stays above: the resting size plus the heap that state takes (read here, in this process,
// as the open reads it: the drafts as value trees, the saved versions' documents as their
// texts; malloc's own count of the bytes in use, its block headers included). A ratio of that
// floor to the goal above 1 says the goal can't be met while the open holds the draft's
// document as a tree.
// Run: xvfb-run -a build/bench/bench_mcp_memory_bench [objects] [versions]
#include <malloc.h>
#include <signal.h>

#include <algorithm>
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
using Server = vornakel::bench::McpServerChild;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void initialize(Server& server) {
  server.request("initialize", Json{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
  server.notify("notifications/initialized");
}

// The resting size, the sizes after open_project (peak and resident), the peak while it draws
// the draft once (counted afresh from the resident size after open, so that what drawing adds
// shows) and the peak of the whole run, of a fresh server that opens the project and draws.
struct RenderSizes {
  std::uint64_t resting = 0, opened = 0, opened_resident = 0, drawing = 0, peak = 0;
};

RenderSizes render_sizes(const fs::path& scratch, const fs::path& workspace, const std::string& draft_id,
                         const Json& revision) {
  RenderSizes sizes;
  Server server(scratch, workspace);
  initialize(server);
  sizes.resting = server.status_bytes("VmRSS");
  server.tool("open_project", {{"relative_path", "world"}});
  sizes.opened = server.status_bytes("VmHWM");
  sizes.opened_resident = server.status_bytes("VmRSS");
  server.reset_peak();
  const Json drawn = server.tool("render_scene", {{"draft_id", draft_id}, {"draft_revision", revision}});
  if (vornakel::support::json_member(drawn, "render") == nullptr) fail("render_scene answered no render");
  sizes.drawing = server.status_bytes("VmHWM");
  sizes.peak = std::max(sizes.opened, sizes.drawing);
  return sizes;
}

// The heap the state of the project at `root` takes once read as the open reads it.
std::uint64_t read_state_bytes(const fs::path& root) {
  const auto in_use = [] {
    const struct mallinfo2 heap = ::mallinfo2();
    return static_cast<std::uint64_t>(heap.uordblks + heap.hblkhd);
  };
  const std::uint64_t before = in_use();
  auto state = la::read_project_state_file(root);
  if (!state) fail("the state file can't be read: " + state.error().to_string());
  return in_use() - before;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t objects = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  const std::size_t versions = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 30;
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path scratch = vornakel::bench::scratch_folder(nullptr, "vornakel-mcp-memory-");
  const fs::path workspace = scratch / "ws";
  fs::create_directories(workspace);

  std::string draft_id, version_id;
  Json revision;
  {
    std::uint64_t next = 0;
    la::ProjectSession session = la::create_project_session(workspace / "world", "bench").value();
    draft_id = session.state.active_draft_id;
    version_id = vornakel::bench::fill_bench_project(session, objects, 0, versions,
                                                     [&] { return "bench-" + std::to_string(++next); });
    revision = session.state.drafts[draft_id]["draft_revision"];
  }
  const std::uint64_t state_bytes = fs::file_size(workspace / "world/.vornakel/project.json");
  const std::uint64_t state_read_bytes = read_state_bytes(workspace / "world");

  // Drawn first, while the draft is at the revision the fill left.
  const bool can_draw = std::getenv("DISPLAY") != nullptr;
  const RenderSizes render = can_draw ? render_sizes(scratch, workspace, draft_id, revision) : RenderSizes{};

  std::uint64_t resting = 0, resting_peak = 0, peak = 0;
  {
    Server server(scratch, workspace);
    initialize(server);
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
  std::printf("state as read     %10.1f MiB   (floor rest+state %.1f MiB, floor/goal %.2f)\n", mib(state_read_bytes),
              mib(resting + state_read_bytes), static_cast<double>(resting + state_read_bytes) / goal);
  if (!can_draw) {
    std::printf("render_scene: no DISPLAY, not measured\n");
    return 0;
  }
  const double render_goal = 2.0 * static_cast<double>(state_bytes) + static_cast<double>(render.resting);
  std::printf("render_scene on a fresh server:\n");
  std::printf("  resting (VmRSS)        %8.1f MiB\n", mib(render.resting));
  std::printf("  after open (VmHWM)     %8.1f MiB   (VmRSS %.1f MiB)\n", mib(render.opened), mib(render.opened_resident));
  std::printf("  peak while drawing     %8.1f MiB   (%.1f MiB over the resident size after open)\n", mib(render.drawing),
              mib(render.drawing) - mib(render.opened_resident));
  std::printf("  peak (VmHWM)           %8.1f MiB\n", mib(render.peak));
  std::printf("  goal 2*json+rest       %8.1f MiB\n", render_goal / (1024.0 * 1024.0));
  std::printf("  ratio peak/goal        %8.2f   (goal <= 1.00)\n", static_cast<double>(render.peak) / render_goal);
  std::printf("  floor rest+state       %8.1f MiB   (floor/goal %.2f)\n", mib(render.resting + state_read_bytes),
              static_cast<double>(render.resting + state_read_bytes) / render_goal);
  return 0;
}
