/*
 * Checks the Lua sandbox from C++: compiling a source without running it, the libraries a fresh
 * state offers, and the ends put to runs that take too much time or memory. Chunks are started in
 * two ways: load_text followed by lua_pcall on the raw state, which gives the bare error text, or
 * execute and evaluate inside protect, which hands a failure back as a value. Many error texts are
 * compared whole, so chunk names, line numbers and wording are part of the contract. Several tests
 * use more than one sandbox, because globals, library changes and random state must not pass from
 * one to another.
 */
#include "automation/lua_sandbox.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace vornakel::automation {
namespace {

// source is a std::string so that it can be built to an exact size and can hold NUL bytes, as the
// 12 bytes of the binary chunk do.
struct Case {
  const char* name;
  std::string source;
  std::string error;  // "" compiles
  std::uint32_t line = 0;  // the line the error text names, 0 for none
};

TEST(LuaCompileCheck, SourcesAndTheirTexts) {
  // The sizes sit on both sides of the limit of 65536 bytes. "return " takes 7 bytes, so 65536 - 7
  // digits fill it exactly. In the byte-count case 65535 spaces and one three-byte character are
  // 65536 characters but 65538 bytes, and the source is refused.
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
      // A text that names no line becomes 0, so the cases without a line also check that none is
      // read out of their text.
      EXPECT_EQ(lua_error_line(result.error(), world_script_chunk_name).value_or(0), c.line);
    }
  }
}

// Only a compile failure of the chunk asked about names a line.
TEST(LuaCompileCheck, LinesOfOtherTexts) {
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-predicate"]:4: x)", world_script_chunk_name), std::nullopt);
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-predicate"]:4: x)", world_predicate_chunk_name), 4u);
  // A runtime error gives no line even though chunk name and number are both present.
  EXPECT_EQ(lua_error_line(R"(runtime error: [string "world-script"]:3: x)", world_script_chunk_name), std::nullopt);
  // The number must exist and be followed by a colon: here there are no digits, and in the next
  // text nothing follows 12.
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-script"]:: x)", world_script_chunk_name), std::nullopt);
  EXPECT_EQ(lua_error_line(R"(syntax error: [string "world-script"]:12)", world_script_chunk_name), std::nullopt);
}

// Runs a chunk in a fresh sandbox; the error text, or "" when it ran.
std::string run(const std::string& source) {
  auto sandbox = LuaSandbox::create();
  if (!sandbox) return "create: " + sandbox.error();
  // load_text leaves the compiled chunk on the stack, where lua_pcall below takes it as the
  // function to call.
  if (auto loaded = sandbox->load_text(source, world_script_chunk_name); !loaded) return loaded.error();
  lua_State* state = sandbox->state();
  // There is no message handler, so the text has no traceback and callers can compare it exactly.
  if (lua_pcall(state, 0, 0, 0) != LUA_OK) {
    // lua_tostring gives null for an error value that is neither string nor number. The text is
    // copied before the pop, since Lua owns the characters and may free them afterwards.
    std::string text = lua_tostring(state, -1) ? lua_tostring(state, -1) : "?";
    lua_pop(state, 1);
    return text;
  }
  return "";
}

TEST(LuaSandbox, OnlyTheChosenLibrariesAndGlobals) {
  // The seen table catches two names that share one function value, as would happen if several
  // wrapped functions ended up as the same closure. The calls after it check that each name still
  // does its own work, and that methods on strings reach the same functions as the string table.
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

// Each member of the table at `index` by name: its type, and for a string or number its value.
std::map<std::string, std::string> members_of(lua_State* state, int index) {
  // The pushes below would shift a relative index such as -1, so it is made absolute first.
  index = lua_absindex(state, index);
  std::map<std::string, std::string> members;
  lua_pushnil(state);
  while (lua_next(state, index)) {
    std::string value = luaL_typename(state, -1);
    // lua_type is asked because lua_isnumber also accepts strings that look like numbers.
    if (lua_type(state, -1) == LUA_TNUMBER || lua_type(state, -1) == LUA_TSTRING) {
      // Marks the subtype, so 3 and 3.0 differ. math.maxinteger is recorded as "number integer
      // 9223372036854775807", and a function just as "function".
      if (lua_isinteger(state, -1)) value += " integer";
      std::size_t length = 0;
      // lua_tolstring turns a number into a string in place, so it works on a copy and the member
      // keeps its type.
      lua_pushvalue(state, -1);
      // The length is taken along because a value may contain NUL bytes, as utf8.charpattern does.
      const char* text = lua_tolstring(state, -1, &length);
      value += " " + std::string(text, length);
      lua_pop(state, 1);
    }
    // This relies on string keys: lua_tostring would convert a number key in place, and lua_next
    // could then lose its position.
    members[lua_tostring(state, -2)] = value;
    // Removes the value only; the key stays on the stack for the next lua_next.
    lua_pop(state, 1);
  }
  return members;
}

// What a state offers to scripts, held as plain C++ values so that it can still be compared after
// the state is closed.
struct Libraries {
  std::map<std::string, std::map<std::string, std::string>> members;
  std::map<std::string, std::string> string_metatable;
  std::map<std::string, std::string> loaded;
  bool tables_in_place = true;  // _G, the loaded table and the string metatable's __index
};

// Leaves the stack as it found it. The table of opened libraries stays at the bottom while the
// loop runs, and each round pops exactly the two values it pushed.
Libraries libraries_of(lua_State* state) {
  Libraries found;
  // Without such a table an empty one takes its place, so the steps below still index a table and
  // the difference shows in the comparison.
  if (lua_getfield(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE) != LUA_TTABLE) {
    lua_pop(state, 1);
    lua_newtable(state);
  }
  found.loaded = members_of(state, -1);
  for (const char* name : {"_G", "table", "string", "utf8", "math"}) {
    lua_getglobal(state, name);
    found.members[name] = members_of(state, -1);
    lua_getfield(state, -2, name);
    // The global and the entry among the opened libraries must be the same table, not two with
    // equal contents, or a change to one would not be seen through the other.
    found.tables_in_place = found.tables_in_place && lua_rawequal(state, -1, -2);
    lua_pop(state, 2);
  }
  lua_pop(state, 1);
  lua_pushglobaltable(state);
  lua_getfield(state, -1, "_G");
  found.tables_in_place = found.tables_in_place && lua_rawequal(state, -1, -2);
  lua_pop(state, 2);
  // Strings share one metatable in a state, so an empty one is enough to reach it.
  lua_pushliteral(state, "");
  if (lua_getmetatable(state, -1)) {
    found.string_metatable = members_of(state, -1);
    lua_getfield(state, -1, "__index");
    lua_getglobal(state, "string");
    found.tables_in_place = found.tables_in_place && lua_rawequal(state, -1, -2);
    // Drops the metatable, its __index and the string table. lua_getmetatable pushes nothing when
    // there is none, so the string itself is popped outside this branch.
    lua_pop(state, 3);
  }
  lua_pop(state, 1);
  return found;
}

// The sandbox's libraries hold what the engine's own hold, less what the sandbox leaves out: the
// same members with the same values, the string metatable and the table of opened libraries
// (which names library functions in error texts) included.
TEST(LuaSandbox, LibrariesHoldWhatTheEnginesOwnHold) {
  lua_State* plain = luaL_newstate();
  ASSERT_NE(plain, nullptr);
  for (const luaL_Reg& library : {luaL_Reg{LUA_GNAME, luaopen_base}, luaL_Reg{LUA_TABLIBNAME, luaopen_table},
                                  luaL_Reg{LUA_STRLIBNAME, luaopen_string}, luaL_Reg{LUA_UTF8LIBNAME, luaopen_utf8},
                                  luaL_Reg{LUA_MATHLIBNAME, luaopen_math}}) {
    // The last argument also sets the library as a global. The call leaves the library on the
    // stack, hence the pop.
    luaL_requiref(plain, library.name, library.func, 1);
    lua_pop(plain, 1);
  }
  Libraries expected = libraries_of(plain);
  lua_close(plain);
  // Each name must really have been there: erase returns 1 only then, so a misspelt name is
  // noticed.
  for (const char* name : {"dofile", "loadfile", "load", "collectgarbage", "pcall", "xpcall", "print"})
    EXPECT_EQ(expected.members["_G"].erase(name), 1u) << name;
  // The counts are not checked here, because the engine has these older math functions only when
  // it is built with them.
  for (const char* name : {"atan2", "cosh", "sinh", "tanh", "pow", "frexp", "ldexp", "log10"})
    expected.members["math"].erase(name);
  // Makes sure that the reference state itself passes the identity checks before the sandbox is
  // held to them.
  ASSERT_TRUE(expected.tables_in_place);

  auto sandbox = LuaSandbox::create();
  ASSERT_TRUE(sandbox);
  Libraries found = libraries_of(sandbox->state());
  EXPECT_EQ(found.members, expected.members);
  EXPECT_EQ(found.string_metatable, expected.string_metatable);
  EXPECT_EQ(found.loaded, expected.loaded);
  EXPECT_TRUE(found.tables_in_place);
  // The pattern has a NUL near its start, so its length comes from the array, less the terminator.
  constexpr char charpattern[] = "string [\0-\x7F\xC2-\xFD][\x80-\xBF]*";
  EXPECT_EQ(found.members["utf8"]["charpattern"], std::string(charpattern, sizeof charpattern - 1));

  // Tracebacks name library functions by where the opened libraries hold them.
  const std::pair<const char*, const char*> failures[] = {
      {"local s = string.rep()",
       "runtime error: [string \"world-script\"]:1: bad argument #1 to 'rep' (string expected, got no value)\n"
       "stack traceback:\n\t[C]: in function 'string.rep'\n\t[string \"world-script\"]:1: in main chunk\n\t[C]: in ?"},
      {"table.sort({3, 2, 1}, function(a, b) return setmetatable(1, {}) end)",
       "runtime error: [string \"world-script\"]:1: bad argument #1 to 'setmetatable' (table expected, got number)\n"
       "stack traceback:\n\t[C]: in function 'setmetatable'\n\t[string \"world-script\"]:1: in function "
       "<[string \"world-script\"]:1>\n\t[C]: in function 'table.sort'\n\t[string \"world-script\"]:1: in main chunk\n"
       "\t[C]: in ?"},
      {"local x = ('a') + 1",
       "runtime error: [string \"world-script\"]:1: attempt to add a 'string' with a 'number'\nstack traceback:\n"
       "\t[C]: in metamethod 'add'\n\t[string \"world-script\"]:1: in main chunk\n\t[C]: in ?"},
  };
  for (const auto& [source, error] : failures) {
    auto failing = LuaSandbox::create();
    ASSERT_TRUE(failing);
    // execute reports through protect, and its text includes the traceback that run above does not
    // have.
    auto ran = failing->protect([&](lua_State* state) { failing->execute(state, source, world_script_chunk_name); });
    ASSERT_FALSE(ran) << source;
    EXPECT_EQ(ran.error(), error);
  }
}

// Every state has a random state of its own, seeded when it is made and reseeded by the library.
TEST(LuaSandbox, EachStateDrawsItsOwnRandomNumbers) {
  // Four numbers from 0 to 2^40 make an accidental match between two states practically
  // impossible.
  const std::string draws = R"(
    local drawn = {}
    for i = 1, 4 do drawn[i] = math.random(0, 1 << 40) end
    return table.concat(drawn, " ")
  )";
  // evaluate leaves the chunk's value on top of the stack; the value is copied out and popped so
  // that the same sandbox can be used again. A failed run returns its error text in place of the
  // numbers.
  const auto draw = [](LuaSandbox& sandbox, const std::string& source) -> std::string {
    std::string drawn;
    auto ran = sandbox.protect([&](lua_State* state) {
      sandbox.evaluate(state, source, world_script_chunk_name);
      drawn = lua_tostring(state, -1) ? lua_tostring(state, -1) : "?";
      lua_pop(state, 1);
    });
    return ran ? drawn : ran.error();
  };
  auto first = LuaSandbox::create();
  auto second = LuaSandbox::create();
  ASSERT_TRUE(first && second);
  const std::string first_draws = draw(*first, draws), second_draws = draw(*second, draws);
  EXPECT_NE(first_draws, second_draws);
  // The second draw from one sandbox continues its sequence and does not start it again.
  EXPECT_NE(first_draws, draw(*first, draws));
  // With the same seed in both, the sequences must agree, which shows that randomseed acts on each
  // sandbox's own state. The return 0 only gives draw a value to read.
  EXPECT_EQ(draw(*first, "math.randomseed(7) return 0"), "0");
  EXPECT_EQ(draw(*second, "math.randomseed(7) return 0"), "0");
  EXPECT_EQ(draw(*first, draws), draw(*second, draws));
}

// What a run changes in its libraries, globals and the string metatable is gone in the next.
TEST(LuaSandbox, ChangedLibrariesDoNotReachTheNextRun) {
  EXPECT_EQ(run(R"(
    string.upper = function() return "changed" end
    getmetatable("").__index.lower = nil
    getmetatable("").__add = nil
    math.pi, table.insert, utf8.charpattern = 3, nil, "."
    _G.marker, _VERSION = true, "changed"
    assert(("a"):upper() == "changed" and ("A").lower == nil)
  )"),
            "");
  // Has to come after the run above, whose changes it looks for. ("1") + 1 needs the __add entry
  // that was removed there.
  EXPECT_EQ(run(R"(
    assert(("a"):upper() == "A" and string.lower("A") == "a" and ("1") + 1 == 2)
    assert(math.pi > 3.14 and table.insert and #utf8.charpattern > 1)
    assert(marker == nil and _VERSION == "Lua 5.4")
  )"),
            "");
}

// Blocks of every size, grown and shrunk through each other's sizes and freed among live ones,
// keep their contents: in one sandbox, and in two alive at once on one thread, one after the
// other's state closed.
TEST(LuaSandbox, ValuesOfEverySizeKeepTheirContents) {
  // Contents follow from n, so a block overwritten by another shows as a wrong value. For n = 399
  // the string is 399 times byte 74, as 399 % 26 is 9, and the list holds 49 numbers from 399001
  // to 399049. The loop that steps down by 3 from 400 frees every third entry and leaves gaps
  // between live ones.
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
  // Takes the sandbox from the caller, unlike run, so that a test decides which states are alive
  // together.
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
    // Created while the first still holds its state, so the two have live blocks at the same time.
    auto second = LuaSandbox::create();
    ASSERT_TRUE(second);
    EXPECT_EQ(run_in(*second), "");
  }
  // Runs again after both states are closed, to see that a new one starts well on whatever they
  // left.
  EXPECT_EQ(run(churn), "");
}

// A text run again is loaded as compiled the first time: each run starts from its own globals,
// and its errors name the same chunk, lines and names.
TEST(LuaSandbox, ATextRunAgainRunsAndFailsAsTheFirstTime) {
  // If the global lived on into the second round, counted would be 2 and the assert would fail.
  const std::string counts = "counted = (counted or 0) + 1\nassert(counted == 1)";
  const std::string fails = "local first = 1\nlocal second = missing.field + first";
  std::vector<std::string> errors;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto sandbox = LuaSandbox::create();
    ASSERT_TRUE(sandbox);
    EXPECT_TRUE(sandbox->protect([&](lua_State* state) { sandbox->execute(state, counts, world_script_chunk_name); }));
    // Runs in the sandbox that already ran counts, so the two rounds meet both texts in the same
    // order.
    auto failed = sandbox->protect([&](lua_State* state) { sandbox->execute(state, fails, world_script_chunk_name); });
    ASSERT_FALSE(failed);
    errors.push_back(failed.error());
  }
  EXPECT_EQ(errors[0], errors[1]);
  // Equality alone would also hold for two equally wrong texts, so the beginning is pinned as
  // well. It needs the line and the name of the global to survive.
  EXPECT_TRUE(errors[0].starts_with(
      R"(runtime error: [string "world-script"]:2: attempt to index a nil value (global 'missing'))"))
      << errors[0];
}

TEST(LuaSandbox, LimitsEndRuns) {
  EXPECT_NE(run("while true do end").find("Lua execution limit exceeded"), std::string::npos);
  // The text has no chunk name or line because Lua raises its memory error with a fixed message.
  // 17 MiB is refused, while the 1 MiB string below still fits.
  EXPECT_EQ(run("local s = string.rep('a', 17 * 1024 * 1024)"), "not enough memory");
  EXPECT_EQ(run("local s = string.rep('a', 1024 * 1024)"), "");
}

}  // namespace
}  // namespace vornakel::automation
