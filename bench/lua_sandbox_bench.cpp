// Per-call cost of a world-script run (fresh sandbox, host API, compile, run, teardown) against
// Debian's plain `lua5.4` interpreter compiling and running the same script text, with stand-in
// host tables, in one process. The interpreter's start-up is measured with zero calls and taken
// off. Run: build/bench/bench_lua_sandbox_bench [calls]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "automation/lua_world_script.hpp"
#include "support/json.hpp"

namespace {

using vornakel::Json;
using Clock = std::chrono::steady_clock;

struct Script {
  const char* name;
  const char* source;
};

constexpr Script scripts[] = {
    {"gimmick", R"(local p = event.payload()
if p.count > 2 and policy.can_emit("state.set") then
  emit.action({type = "state.set", scope = "session", key = "door", value = p.count + 1})
end
emit.log("door " .. tostring(p.count)))"},
    {"work", R"(local s = 0
for i = 1, 20000 do s = s + i % 7 end
local t = {}
for i = 1, 300 do t[#t + 1] = tostring(i) end
local joined = table.concat(t, ","):gsub("1", "x")
local words = 0
for w in joined:gmatch("[^,]+") do words = words + 1 end
table.sort(t)
emit.log(words .. " " .. s))"},
};

// The same globals the runner installs, as plain Lua tables.
constexpr const char* peer_prelude = R"(
emit = {action = function(a) end, event = function(e) end, log = function(m) end}
policy = {can_emit = function(t) return t == "state.set" end}
event = {type = function() return "custom.bench" end, payload = function() return {count = 3} end}
)";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double sandbox_seconds_per_call(const char* source, int calls) {
  Json script = Json::object();
  script["source"] = source;
  script["allowed_actions"] = Json::array({"state.set"});
  const Json capabilities = Json{{"actions", Json::array({"state.set"})}};
  const Json event = Json{{"type", "custom.bench"}, {"payload", Json{{"count", 3}}}};
  const Json context = Json::object();
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto result = vornakel::automation::run_lua_world_script(script, context, event, capabilities,
                                                             vornakel::automation::LuaRunMode::world_script);
    if (!result) {
      std::fprintf(stderr, "sandbox run failed: %s\n", result.error().c_str());
      std::exit(1);
    }
  }
  return seconds_since(start) / calls;
}

std::string lua_long_string(const char* text) { return "[==[" + std::string(text) + "]==]"; }

double interpreter_seconds(const char* source, int calls) {
  char path[] = "/tmp/vornakel-lua-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::exit(1);
  close(fd);
  {
    std::ofstream driver(path);
    driver << "local source = " << lua_long_string(source) << "\n"
           << "local prelude = " << lua_long_string(peer_prelude) << "\n"
           << "for i = 1, " << calls << " do\n"
           << "  load(prelude)()\n"
           << "  assert(load(source, 'world-script', 't'))()\n"
           << "end\n";
  }
  std::string command = std::string("lua5.4 ") + path;
  auto start = Clock::now();
  int status = std::system(command.c_str());
  double elapsed = seconds_since(start);
  unlink(path);
  if (status != 0) {
    std::fprintf(stderr, "lua5.4 failed (is the lua5.4 package installed?)\n");
    std::exit(1);
  }
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (calls <= 0) calls = 2000;
  std::printf("%-8s %14s %14s %8s\n", "script", "sandbox us", "lua5.4 us", "ratio");
  for (const Script& script : scripts) {
    double startup = interpreter_seconds(script.source, 0);
    double peer = (interpreter_seconds(script.source, calls) - startup) / calls;
    double ours = sandbox_seconds_per_call(script.source, calls);
    std::printf("%-8s %14.2f %14.2f %8.2f\n", script.name, ours * 1e6, peer * 1e6, ours / peer);
  }
  std::printf("sandbox: fresh state, libraries, host API, compile and run per call; lua5.4: compile and run in one state\n");
  return 0;
}
