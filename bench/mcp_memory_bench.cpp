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
// Run: xvfb-run -a build/bench/bench_mcp_memory_bench [objects] [versions]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.hpp"
#include "bench_project.hpp"
#include "support/json_text.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace la = vornakel::local_authoring;
using vornakel::Json;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

// The server as a child process; one request line out, one reply line back.
class Server {
 public:
  Server(const fs::path& scratch, const fs::path& workspace) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own home and data folders: never the real user's.
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + (scratch / "home").string(),
                                 "XDG_DATA_HOME=" + (scratch / "data").string(),
                                 "XDG_CONFIG_HOME=" + (scratch / "config").string()};
    // The capture child draws on the display the benchmark was given.
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    fs::create_directories(scratch / "home");
    std::vector<std::string> args{VORNAKEL_PROGRAM, "--mcp", "--workspace", workspace.string()};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, VORNAKEL_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Server() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  Json request(std::string_view method, const Json& params) {
    send(Json{{"jsonrpc", "2.0"}, {"id", ++next_id_}, {"method", method}, {"params", params}});
    std::string line;
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        break;
      }
      char chunk[1 << 16];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) fail("the server closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    auto reply = vornakel::support::parse_json_text(line);
    if (!reply) fail("unreadable reply");
    return std::move(*reply);
  }
  void notify(std::string_view method) { send(Json{{"jsonrpc", "2.0"}, {"method", method}}); }

  // A tool's result; a refusal ends the run.
  Json tool(std::string_view name, const Json& arguments) {
    Json reply = request("tools/call", Json{{"name", name}, {"arguments", arguments}});
    Json& content = reply["result"]["structuredContent"];
    if (vornakel::support::json_bool_member(content, "ok") != true)
      fail(std::string(name) + " answered " + vornakel::support::to_compact_json(content));
    return std::move(content["result"]);
  }

  // A line of /proc/<pid>/status in bytes ("VmRSS", "VmHWM").
  std::uint64_t status_bytes(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
        return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
    fail("no " + std::string(key) + " in the server's status");
  }

 private:
  void send(const Json& message) {
    const std::string line = vornakel::support::to_compact_json(message) + "\n";
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t put = ::write(to_, line.data() + at, line.size() - at);
      if (put <= 0) fail("the server closed its input");
      at += static_cast<std::size_t>(put);
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::uint64_t next_id_ = 0;
};

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void initialize(Server& server) {
  server.request("initialize", Json{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
  server.notify("notifications/initialized");
}

// The resting size, the size after open_project and the peak of a fresh server that opens the
// project and draws the draft once.
struct RenderSizes {
  std::uint64_t resting = 0, opened = 0, peak = 0;
};

RenderSizes render_sizes(const fs::path& scratch, const fs::path& workspace, const std::string& draft_id,
                         const Json& revision) {
  RenderSizes sizes;
  Server server(scratch, workspace);
  initialize(server);
  sizes.resting = server.status_bytes("VmRSS");
  server.tool("open_project", {{"relative_path", "world"}});
  sizes.opened = server.status_bytes("VmHWM");
  const Json drawn = server.tool("render_scene", {{"draft_id", draft_id}, {"draft_revision", revision}});
  if (vornakel::support::json_member(drawn, "render") == nullptr) fail("render_scene answered no render");
  sizes.peak = server.status_bytes("VmHWM");
  return sizes;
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
  if (!can_draw) {
    std::printf("render_scene: no DISPLAY, not measured\n");
    return 0;
  }
  const double render_goal = 2.0 * static_cast<double>(state_bytes) + static_cast<double>(render.resting);
  std::printf("render_scene on a fresh server:\n");
  std::printf("  resting (VmRSS)        %8.1f MiB\n", mib(render.resting));
  std::printf("  after open (VmHWM)     %8.1f MiB\n", mib(render.opened));
  std::printf("  peak (VmHWM)           %8.1f MiB\n", mib(render.peak));
  std::printf("  goal 2*json+rest       %8.1f MiB\n", render_goal / (1024.0 * 1024.0));
  std::printf("  ratio peak/goal        %8.2f   (goal <= 1.00)\n", static_cast<double>(render.peak) / render_goal);
  return 0;
}
