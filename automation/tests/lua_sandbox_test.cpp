#include "automation/lua_sandbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

namespace vornakel::automation {
namespace {

struct Case {
  const char* name;
  std::string source;
  std::string error;  // "" compiles
  std::uint32_t line = 0;  // the line the error text names, 0 for none
};

TEST(LuaCompileCheck, SourcesAndTheirTexts) {
  const Case cases[] = {
      {"empty", "", ""},
      {"fails only when run", "undefined_function()", ""},
      {"exactly the limit", "return " + std::string(65536 - 7, '1'), ""},
      {"one byte over", std::string(65537, ' '), "Lua source上限超過"},
      {"limit counts bytes", std::string(65535, ' ') + "\xE3\x81\x82", "Lua source上限超過"},
      {"syntax error", "x = = 1",
       R"(syntax error: [string "world-script"]:1: unexpected symbol near '=')", 1},
      {"error line", "local a = 1\nlocal b = (",
       R"(syntax error: [string "world-script"]:2: unexpected symbol near <eof>)", 2},
      {"unclosed block", "if x then\n  y = 1\n\n",
       R"(syntax error: [string "world-script"]:4: 'end' expected (to close 'if' at line 1) near <eof>)", 4},
      {"binary chunk", std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12),
       "syntax error: attempt to load a binary chunk (mode is 't')"},
      // Declarations of newer Lua versions are not this engine's syntax.
      {"global declaration", "global x = 1",
       R"(syntax error: [string "world-script"]:1: syntax error near 'x')", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = compile_check_lua_source(c.source);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(lua_error_line(result.error(), world_script_chunk_name).value_or(0), c.line);
    }
  }
}

// Only a compile failure of the chunk asked about names a line.
TEST(LuaCompileCheck, LinesOfOtherTexts) {
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-predicate"]:4: x)", world_script_chunk_name), std::nullopt);
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-predicate"]:4: x)", world_predicate_chunk_name), 4u);
  EXPECT_EQ(lua_error_line(R"(runtime error: [string "world-script"]:3: x)", world_script_chunk_name), std::nullopt);
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-script"]:: x)", world_script_chunk_name), std::nullopt);
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-script"]:12)", world_script_chunk_name), std::nullopt);
}

// Runs a chunk in a fresh sandbox; the error text, or "" when it ran.
std::string run(const std::string& source) {
  auto sandbox = LuaSandbox::create();
  if (!sandbox) return "create: " + sandbox.error();
  if (auto loaded = sandbox->load_text(source, world_script_chunk_name); !loaded) return loaded.error();
  lua_State* state = sandbox->state();
  if (lua_pcall(state, 0, 0, 0) != LUA_OK) {
    std::string text = lua_tostring(state, -1) ? lua_tostring(state, -1) : "?";
    lua_pop(state, 1);
    return text;
  }
  return "";
}

TEST(LuaSandbox, OnlyTheChosenLibrariesAndGlobals) {
  EXPECT_EQ(run(R"(
    for _, name in ipairs({"print", "load", "loadfile", "dofile", "require", "collectgarbage", "pcall", "xpcall",
                           "coroutine", "io", "os", "package", "debug"}) do
      assert(_G[name] == nil, name)
    end
    assert(string.rep("a", 3) == "aaa" and math.max(1, 2) == 2 and utf8.char(65) == "A" and table.concat({1}) == "1")
    for _, name in ipairs({"atan2", "cosh", "sinh", "tanh", "pow", "frexp", "ldexp", "log10"}) do
      assert(math[name] == nil, name)
    end
    -- Each guarded function is a value of its own and calls its own original.
    local seen = {}
    for _, library in ipairs({_G, string, table, utf8, math}) do
      for name, value in pairs(library) do
        if type(value) == "function" then
          assert(not seen[value], name)
          seen[value] = true
        end
      end
    end
    assert(math.min(1, 2) == 1 and math.max(1, 2) == 2 and string.upper("a") == "A" and string.lower("A") == "a")
    assert(("x"):len() == 1 and string.len == ("").len and tostring(1) == "1" and tonumber("2") == 2)
  )"),
            "");
  // Guarded library functions keep their names in argument errors.
  EXPECT_EQ(run("math.floor('x')"), R"([string "world-script"]:1: bad argument #1 to 'floor' (number expected, got string))");
}

// Blocks of every size, grown and shrunk through each other's sizes and freed among live ones,
// keep their contents: in one sandbox, and in two alive at once on one thread, one after the
// other's state closed.
TEST(LuaSandbox, ValuesOfEverySizeKeepTheirContents) {
  const std::string churn = R"(
    local kept, lists = {}, {}
    for n = 1, 400 do
      kept[n] = string.rep(string.char(65 + n % 26), n)
      local list = {}
      for i = 1, n % 70 do list[i] = n * 1000 + i end
      lists[n] = list
      local garbage = {} for i = 1, 10 do garbage[i] = tostring(i * n) end
    end
    for n = 400, 1, -3 do kept[n] = nil lists[n] = nil end
    for n = 1, 400 do
      if kept[n] then
        assert(#kept[n] == n and kept[n]:byte(n) == 65 + n % 26, "string " .. n)
        local list = lists[n]
        assert(#list == n % 70, "list " .. n)
        for i = 1, #list do assert(list[i] == n * 1000 + i, "element " .. n) end
      end
    end
  )";
  const auto run_in = [&churn](LuaSandbox& sandbox) -> std::string {
    if (auto loaded = sandbox.load_text(churn, world_script_chunk_name); !loaded) return loaded.error();
    if (lua_pcall(sandbox.state(), 0, 0, 0) == LUA_OK) return "";
    return lua_tostring(sandbox.state(), -1);
  };
  EXPECT_EQ(run(churn), "");
  {
    auto first = LuaSandbox::create();
    ASSERT_TRUE(first);
    EXPECT_EQ(run_in(*first), "");
    auto second = LuaSandbox::create();
    ASSERT_TRUE(second);
    EXPECT_EQ(run_in(*second), "");
  }
  EXPECT_EQ(run(churn), "");
}

// A text run again is loaded as compiled the first time: each run starts from its own globals,
// and its errors name the same chunk, lines and names.
TEST(LuaSandbox, ATextRunAgainRunsAndFailsAsTheFirstTime) {
  const std::string counts = "counted = (counted or 0) + 1\nassert(counted == 1)";
  const std::string fails = "local first = 1\nlocal second = missing.field + first";
  std::vector<std::string> errors;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto sandbox = LuaSandbox::create();
    ASSERT_TRUE(sandbox);
    EXPECT_TRUE(sandbox->protect([&](lua_State* state) { sandbox->execute(state, counts, world_script_chunk_name); }));
    auto failed = sandbox->protect([&](lua_State* state) { sandbox->execute(state, fails, world_script_chunk_name); });
    ASSERT_FALSE(failed);
    errors.push_back(failed.error());
  }
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_TRUE(errors[0].starts_with(
      R"(runtime error: [string "world-script"]:2: attempt to index a nil value (global 'missing'))"))
      << errors[0];
}

TEST(LuaSandbox, LimitsEndRuns) {
  EXPECT_NE(run("while true do end").find("Lua execution limit exceeded"), std::string::npos);
  EXPECT_EQ(run("local s = string.rep('a', 17 * 1024 * 1024)"), "not enough memory");
  EXPECT_EQ(run("local s = string.rep('a', 1024 * 1024)"), "");
}

}  // namespace
}  // namespace vornakel::automation
