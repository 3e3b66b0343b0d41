// Per-call cost of a world script run on the gimmick road (fresh sandbox, host API, compile,
// run, teardown: what a gimmick's run does) against the same script in plain Lua 5.4 in the
// same process: a fresh state of the same engine with the same standard libraries (base,
// table, string, utf8, math), stand-in host tables written in Lua, no hook, no limits. A third
// column runs plain Lua with only a count hook every 1,000 instructions that adds to a counter,
// the least an instruction budget costs on this engine. The three run in turns, five rounds;
// each figure is the best round. Run: build/bench/bench_lua_sandbox_bench [calls]
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/lua_world_script.hpp"
#include "support/json.hpp"

namespace {

using vornakel::Json;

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
    // CPU-bound arithmetic on the payload's numbers: integers and a float, a library call in
    // the second loop; about 800,000 VM instructions, within the run's budget.
    {"arith", R"(local p = event.payload()
local n, k, scale = p.n, p.k, p.scale
local s, x = 0, 0.0
for i = 1, n do
  s = (s * k + i) % 1000003
  x = x + (i % 13) * scale
end
local m = 0
for i = 1, n // 10 do m = math.max(m, (i * k) % 97) end
emit.log(s .. " " .. x .. " " .. m))"},
};

constexpr const char* payload_json = R"({"count": 3, "n": 100000, "k": 7, "scale": 0.5})";

// The same globals the runner installs, as plain Lua tables, with the same payload.
constexpr const char* peer_prelude = R"(
emit = {action = function(a) end, event = function(e) end, log = function(m) end}
policy = {can_emit = function(t) return t == "state.set" end}
event = {type = function() return "custom.bench" end,
         payload = function() return {count = 3, n = 100000, k = 7, scale = 0.5} end}
)";

[[noreturn]] void fail(const char* what, const char* text) {
  std::fprintf(stderr, "%s failed: %s\n", what, text);
  std::exit(1);
}

void run_sandbox(const Json& script, const Json& event, const Json& capabilities) {
  auto result = vornakel::automation::run_lua_world_script(script, Json::object(), event, capabilities,
                                                           vornakel::automation::LuaRunMode::world_script);
  if (!result) fail("sandbox run", result.error().c_str());
}

std::uint64_t hooked_instructions = 0;

void counting_hook(lua_State*, lua_Debug*) { hooked_instructions += 1000; }

void run_plain(const char* source, bool hooked) {
  lua_State* state = luaL_newstate();
  if (!state) fail("plain Lua", "no state");
  if (hooked) lua_sethook(state, &counting_hook, LUA_MASKCOUNT, 1000);
  for (const luaL_Reg library : {luaL_Reg{LUA_GNAME, luaopen_base}, luaL_Reg{LUA_TABLIBNAME, luaopen_table},
                                 luaL_Reg{LUA_STRLIBNAME, luaopen_string}, luaL_Reg{LUA_UTF8LIBNAME, luaopen_utf8},
                                 luaL_Reg{LUA_MATHLIBNAME, luaopen_math}}) {
    luaL_requiref(state, library.name, library.func, 1);
    lua_pop(state, 1);
  }
  if (luaL_loadbufferx(state, peer_prelude, std::char_traits<char>::length(peer_prelude), "prelude", "t") != LUA_OK ||
      lua_pcall(state, 0, 0, 0) != LUA_OK ||
      luaL_loadbufferx(state, source, std::char_traits<char>::length(source), "world-script", "t") != LUA_OK ||
      lua_pcall(state, 0, 0, 0) != LUA_OK)
    fail("plain Lua", lua_tostring(state, -1));
  lua_close(state);
}

// Microseconds per call of `run`, over `calls` calls.
template <class Run>
double microseconds_per_call(int calls, Run run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) run();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  if (calls <= 0) calls = 200;
  const Json capabilities = Json{{"actions", Json::array({"state.set"})}};
  const Json event = Json{{"type", "custom.bench"}, {"payload", Json::parse(payload_json)}};
  std::printf("%-8s %12s %12s %7s %14s %7s\n", "script", "sandbox us", "plain us", "ratio", "plain+hook us", "ratio");
  for (const Script& each : scripts) {
    Json script = Json::object();
    script["source"] = each.source;
    script["allowed_actions"] = Json::array({"state.set"});
    double ours = 1e300, plain = 1e300, hooked = 1e300;
    for (int round = 0; round < 5; ++round) {
      ours = std::min(ours, microseconds_per_call(calls, [&] { run_sandbox(script, event, capabilities); }));
      plain = std::min(plain, microseconds_per_call(calls, [&] { run_plain(each.source, false); }));
      hooked = std::min(hooked, microseconds_per_call(calls, [&] { run_plain(each.source, true); }));
    }
    std::printf("%-8s %12.2f %12.2f %7.2f %14.2f %7.2f\n", each.name, ours, plain, ours / plain, hooked, ours / hooked);
  }
  std::printf("sandbox: the gimmick road's run; plain: a fresh plain state per call; best of five rounds of %d calls\n",
              calls);
  return 0;
}
