#pragma once
// The limited Lua state in which world scripts are compiled and run: counted memory under a
// fixed limit, only the basic, table, string, utf8 and math libraries, no way to load code or
// catch errors, and a count hook that ends long runs. One sandbox serves one run or one check.
//
// The engine is Lua 5.4, so scripts written with syntax that only newer Lua versions know
// (`global` declarations, say) do not compile.
//
// World scripts are outside input, so nothing a script does may outlive the budget: library
// calls whose work the count hook cannot see (long table moves, sorts, pattern searches) are
// charged as instructions, every library call looks at the clock first, finalizers are refused,
// and the value bridge has a node and byte budget of its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"
#include "validation/automation_rules.hpp"

struct lua_State;

namespace vornakel::automation {

inline constexpr std::size_t lua_memory_limit = 16'777'216;
using validation::lua_source_limit;
inline constexpr std::uint64_t lua_instruction_budget = 1'000'000;
inline constexpr int lua_hook_interval = 1'000;
inline constexpr std::chrono::milliseconds lua_time_budget{100};
inline constexpr const char* world_script_chunk_name = "world-script";
inline constexpr const char* world_predicate_chunk_name = "world-predicate";
// Library work (elements moved, sorted or scanned, pattern steps) counts one instruction per
// this many steps.
inline constexpr std::uint64_t lua_library_steps_per_instruction = 16;
inline constexpr std::size_t lua_conversion_depth_limit = 128;
// What the Lua-to-JSON conversions of one run may produce together: shared sub-tables are
// expanded once per reference, so the budget counts output, not tables.
inline constexpr std::uint64_t lua_conversion_node_limit = 262'144;
inline constexpr std::uint64_t lua_conversion_byte_limit = 16'777'216;

// A host function's failure, already in its final words ("runtime error: …", "bad argument …",
// "deserialize error: …"); the sandbox adds the stack traceback at the point of the call.
struct HostFailure {
  std::string text;
};
HostFailure host_runtime_error(std::string_view message);
HostFailure host_bad_argument(int position, std::string_view function_name, std::string_view cause);

// A native function callable from Lua: reads its arguments from the stack, pushes its results
// and returns their count, or fails.
using HostFunction = std::function<Result<int, HostFailure>(lua_State*)>;

class LuaSandbox {
 public:
  // The sandbox, or the error text of the step that failed.
  static Result<LuaSandbox, std::string> create();

  LuaSandbox(LuaSandbox&&) noexcept;
  LuaSandbox& operator=(LuaSandbox&&) noexcept;
  ~LuaSandbox();

  lua_State* state() const;
  // Compiles `source` as a text chunk (never a precompiled one) under the chunk name and leaves
  // the function on the stack; on failure nothing is left and the error text is returned.
  Result<void, std::string> load_text(std::string_view source, const char* chunk_name);

  // Runs `body` in protected mode: a Lua error, a limit or a host failure raised inside ends it
  // and comes back as its error text. Every other call below is made inside such a body.
  Result<void, std::string> protect(const std::function<void(lua_State*)>& body);

  // Pushes a host function named `name` (the name shown in bad-argument errors).
  void push_host_function(lua_State* state, std::string name, HostFunction function);
  // Compiles and calls the chunk, ignoring what it returns. A text compiled before in the process
  // (by chunk name and text) is loaded as then compiled, with its names and lines.
  void execute(lua_State* state, std::string_view source, const char* chunk_name);
  // Compiles "return <source>" as an expression, else the source as a block, calls it and
  // leaves its first result (nil when none) on the stack.
  void evaluate(lua_State* state, std::string_view source, const char* chunk_name);

  // The value bridge. `json_to_lua` pushes the value; `lua_to_json` converts the value at
  // `index`. Failures are the conversion's message ("recursion limit exceeded", …).
  Result<void, std::string> json_to_lua(lua_State* state, const Json& value);
  Result<Json, std::string> lua_to_json(lua_State* state, int index);

  struct Control;

 private:
  explicit LuaSandbox(std::unique_ptr<Control> control);
  std::unique_ptr<Control> control_;
};

// Reads argument `position` as text: a string, or a number in its Lua string form.
Result<std::string, HostFailure> host_text_argument(lua_State* state, int position, std::string_view function_name);
// Pushes the null marker (JSON null as a Lua value: the null light userdata).
void push_null_marker(lua_State* state);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, so that error texts can enter
// JSON.
std::string repair_utf8(std::string_view text);

// Compiles a world script's source without running it.
Result<void, std::string> compile_check_lua_source(std::string_view source);
// The line of the source that a compile failure of a chunk of this name was found at, as the
// failure's text names it ("syntax error: [string "world-script"]:3: …"); none for a failure
// that names no line (a source over the limit, memory).
std::optional<std::uint32_t> lua_error_line(std::string_view error_text, std::string_view chunk_name);

}  // namespace vornakel::automation
