#pragma once
// string.find, string.match, string.gmatch and string.gsub for the sandbox. Lua's own matcher
// backtracks without ever reaching the count hook, so one call with a pathological pattern
// could run for minutes; these follow Lua 5.4's pattern rules and charge every step of the
// search to the run's instruction budget.
#include <cstdint>

struct lua_State;

namespace vornakel::automation::detail {

// Adds library work to the run's instruction count; raises the execution limit error once the
// instruction or time budget is spent. Defined by the sandbox.
void charge_library_steps(lua_State* state, std::uint64_t steps);

// Replaces the four pattern functions in the table on top of the stack.
void install_bounded_patterns(lua_State* state);

}  // namespace vornakel::automation::detail
