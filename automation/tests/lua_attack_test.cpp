// Hostile world scripts: each must end within the run's budget with its error, whatever it does.
#include <gtest/gtest.h>

#include <chrono>

#include "automation/lua_sandbox.hpp"
#include "automation/lua_world_script.hpp"
#include "support/utf8.hpp"

namespace vornakel::automation {
namespace {

// The run's own budget is 100 ms; the bound here only tells a script that escaped it (which runs
// for seconds or for ever) from one that was stopped, with room for a loaded test machine.
#ifdef VORNAKEL_ASAN
constexpr auto allowed_time = std::chrono::milliseconds(20000);
#else
// Fifty times the run's budget.
constexpr auto allowed_time = std::chrono::milliseconds(5000);
#endif

// The source is a std::string because one row contains a zero byte, at which a plain C string
// would end. Only a part of the error is compared, since the full text may carry more around it.
struct Attack {
  const char* name;
  std::string source;
  std::string expected;  // contained in the error text
};

// The rows cover different ways to use up time or memory. Many spend it inside a single library
// call, such as one table.move or pattern match, where a check between Lua instructions alone
// would come too late. The shared sub-tables take little memory in Lua, but 60 doublings written
// out as a tree would be 2 to the power of 60 branches. The recursion adds 1 to its result, so it
// is no tail call and its stack keeps growing.
TEST(LuaAttackScripts, EachEndsWithinTheBudget) {
  const std::string limit = "Lua execution limit exceeded";
  const std::string memory = "memory error: not enough memory";
  const Attack attacks[] = {
      {"endless loop", "while true do end", limit},
      {"finalizer loop", "setmetatable({}, {__gc = function() while true do end end})",
       "metatables with __gc are not allowed"},
      {"finalizer flag set first", "local mt = {__gc = true}; setmetatable({}, mt); mt.__gc = function() while true do end end",
       "metatables with __gc are not allowed"},
      {"close handler loop", "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end",
       limit},
      {"close handler loop while unwinding",
       "local x <close> = setmetatable({}, {__close = function() while true do end end}); error('first')", "first"},
      {"huge table.move", "table.move({}, 1, 1 << 40, 1)", limit},
      {"huge table.move into another table", "table.move({}, 1, math.maxinteger - 1, 2, {})", limit},
      {"huge string.rep", "local s = string.rep('a', 1 << 40)", "resulting string too large"},
      {"string.rep past the memory limit", "local s = string.rep('a', 1 << 30)", memory},
      {"string.rep doubling", "local s = 'x' while true do s = s .. s end", memory},
      {"copying large strings in a loop", "local s = string.rep('a', 4000000) while true do local t = s .. 'b' end", limit},
      {"large library calls in a loop", "local s = string.rep('a', 4000000) while true do s:upper() end", limit},
      {"backtracking find", "string.rep('a', 100000):find(string.rep('a-', 40) .. 'b')", limit},
      {"backtracking match", "string.rep('a', 30000):match(string.rep('a*', 30) .. 'b')", limit},
      {"backtracking gsub", "string.rep('a', 30000):gsub(string.rep('.-', 30) .. 'b', '')", limit},
      {"backtracking gmatch", "for m in string.rep('a', 30000):gmatch(string.rep('a?', 40) .. 'b') do end", limit},
      {"long plain find", "string.rep('a', 4000000):find(string.rep('a', 2000000) .. 'b', 1, true)", limit},
      {"sorting a large table again and again",
       "local t = {string.rep('a', 400000):byte(1, -1)} while true do table.sort(t) end", limit},
      {"unpacking a large range again and again", "while true do table.unpack({}, 1, 900000) end", limit},
      {"inserting at the front of a large table",
       "local t = {string.rep('a', 400000):byte(1, -1)} while true do table.insert(t, 1, 0) end", limit},
      {"removing from the front of a large table",
       "local t = {string.rep('a', 400000):byte(1, -1)} while true do table.remove(t, 1) end", limit},
      {"deep recursion", "local function f() return 1 + f() end f()", memory},
      {"coroutine loop", "coroutine.wrap(function() while true do end end)()", "global 'coroutine'"},
      {"load of a binary chunk", "load('\\27Lua\\84\\0')()", "global 'load'"},
      {"binary chunk as source", std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12),
       "syntax error: attempt to load a binary chunk (mode is 't')"},
      {"pcall to catch the limit", "pcall(function() while true do end end)", "global 'pcall'"},
      {"shared sub-tables", "local t = {} for i = 1, 60 do t = {t, t} end emit.event(t)",
       "deserialize error: value too large to convert"},
      {"a wide table past the conversion budget", "local t = {} for i = 1, 300000 do t[i] = i end emit.event(t)",
       "deserialize error: value too large to convert"},
      {"script-level recursion through gsub",
       "local function f(s) return (s:gsub('.', f)) end f(string.rep('a', 100))", "stack overflow"},
  };
  // Event emission is permitted here and in each script, so the emit rows get as far as converting
  // their value and fail on its size.
  const Json capabilities = Json::parse(R"({"actions":["event.emit"]})");
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    Json script = Json::object();
    script["source"] = attack.source;
    script["allowed_actions"] = Json::array({"event.emit"});
    // A steady clock is not affected by changes to the system time during the run.
    auto started = std::chrono::steady_clock::now();
    auto result = run_lua_world_script(script, Json::object(), Json::object(), capabilities, LuaRunMode::world_script);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // This must stop the test: the lines below read the error, which does not exist on success.
    ASSERT_FALSE(result.has_value());
    // Once the run's 100 ms have passed (a slow or loaded machine), the time limit may rightly
    // end it before the attack's own failure is reached.
    const bool limit_first = elapsed > lua_time_budget &&
                             result.error().find("Lua execution limit exceeded") != std::string::npos;
    // A limit error excuses another expected text only after the budget has passed. A memory row
    // stopped by the limit after 40 ms fails, after 130 ms it is accepted. Rows that expect the
    // limit itself pass either way.
    if (!limit_first) {
      EXPECT_NE(result.error().find(attack.expected), std::string::npos) << result.error();
    }
    EXPECT_LT(elapsed, allowed_time);
    // Some sources contain bytes that are not valid UTF-8, and the error text must stay valid even
    // if it repeats part of them.
    EXPECT_TRUE(support::is_valid_utf8(result.error()));
  }
}

// Work that ends on its own is not refused.
TEST(LuaAttackScripts, HarmlessLargeWorkStillRuns) {
  // These rows sit close to the refused ones. Repeating an empty string 2 to the power of 62 times
  // still gives length 0, so the size check has to look at the result, not the count. Inserting
  // and removing at the end moves no other elements, unlike at the front. The overlapping
  // table.move must copy from the end: copying forwards would give 1,1,1,1.
  const char* sources[] = {
      "local s = string.rep('', 1 << 62) assert(s == '')",
      "local s = string.rep('', 1 << 62, '') assert(s == '')",
      "local s = string.rep('ab', 3, ',') assert(s == 'ab,ab,ab')",
      "local t = {} for i = 1, 1000 do t[i] = 1001 - i end table.sort(t) assert(t[1] == 1)",
      "local t = {} for i = 1, 10000 do table.insert(t, i) end for i = 1, 10000 do table.remove(t) end assert(#t == 0)",
      "assert(table.concat(table.move({1, 2, 3}, 1, 3, 2), ',') == '1,1,2,3')",
      "assert(('hello world'):find('o w') == 5 and ('x'):rep(3) == 'xxx')",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    // The scripts check themselves with assert, so a wrong library result comes back as an error
    // here. None of them emits anything, so null capabilities are enough.
    auto result = run_lua_world_script(Json{{"source", source}}, Json::object(), Json::object(), Json(nullptr),
                                       LuaRunMode::world_script);
    // The error is read only when the expectation fails, as a successful result has none.
    EXPECT_TRUE(result.has_value()) << result.error();
  }
}

}  // namespace
}  // namespace vornakel::automation
