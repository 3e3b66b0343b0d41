#pragma once
// The real MCP server (`vornakel --mcp --workspace`) as a child process of a benchmark, with its
// own home and data folders: one request line out, one reply line back.
//
// A heap profile of each server: with VORNAKEL_BENCH_HEAPTRACK naming a folder, every server runs
// with heaptrack's preload library (/usr/lib/heaptrack/libheaptrack_preload.so), which records
// into server-N.raw there (N counts the servers from 1; the server's standard output stays the
// protocol's alone, and its capture child is not recorded). Read one with
//   /usr/lib/heaptrack/libexec/heaptrack_interpret < server-1.raw | zstd > server-1.zst
//   heaptrack_print -f server-1.zst
// Or with VORNAKEL_BENCH_MASSIF naming a folder, every server runs under valgrind's massif
// (heap blocks only, not pages), which writes server-N.massif there; read one with
//   ms_print server-1.massif
// The benchmark's own figures then include the recording's cost, so they are not figures to quote.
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
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"

extern char** environ;

namespace vornakel::bench {

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

class McpServerChild {
 public:
  McpServerChild(const std::filesystem::path& scratch, const std::filesystem::path& workspace) {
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
    // A capture child draws on the display the benchmark was given.
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    if (const char* folder = std::getenv("VORNAKEL_BENCH_HEAPTRACK"); folder != nullptr && *folder != '\0') {
      static int servers = 0;
      env.push_back("LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so");
      env.push_back("DUMP_HEAPTRACK_OUTPUT=" +
                    (std::filesystem::path(folder) / ("server-" + std::to_string(++servers) + ".raw")).string());
    }
    std::filesystem::create_directories(scratch / "home");
    std::vector<std::string> args{VORNAKEL_PROGRAM, "--mcp", "--workspace", workspace.string()};
    std::string program = VORNAKEL_PROGRAM;
    if (const char* folder = std::getenv("VORNAKEL_BENCH_MASSIF"); folder != nullptr && *folder != '\0') {
      static int servers = 0;
      program = "/usr/bin/valgrind";
      const std::string out = (std::filesystem::path(folder) / ("server-" + std::to_string(++servers) + ".massif")).string();
      // The program allocates through jemalloc: massif is told to stand in for its functions.
      args.insert(args.begin(), {program, "--tool=massif", "--pages-as-heap=no", "--soname-synonyms=somalloc=libjemalloc.so*",
                                 "--massif-out-file=" + out});
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~McpServerChild() {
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

  // Starts the server's peak resident size (VmHWM) again from its resident size now.
  void reset_peak() const {
    std::ofstream clear("/proc/" + std::to_string(pid_) + "/clear_refs");
    clear << "5\n";
    clear.flush();
    if (!clear) fail("the server's peak size can't be reset");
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

}  // namespace vornakel::bench
