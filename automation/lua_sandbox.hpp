#pragma once
// The limited Lua state in which world scripts are compiled and run: counted memory under a
// fixed limit, only the basic, table, string, utf8 and math libraries, no way to load code or
// catch errors, and a count hook that ends long runs. One sandbox serves one run or one check.
//
// The engine is Lua 5.4, so scripts written with syntax that only newer Lua versions know
// (`global` declarations, say) do not compile.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

struct lua_State;

namespace vornakel::automation {

inline constexpr std::size_t lua_memory_limit = 16'777'216;
inline constexpr std::size_t lua_source_limit = 65'536;
inline constexpr std::uint64_t lua_instruction_budget = 1'000'000;
inline constexpr int lua_hook_interval = 1'000;
inline constexpr std::chrono::milliseconds lua_time_budget{100};
inline constexpr const char* world_script_chunk_name = "world-script";
inline constexpr const char* world_predicate_chunk_name = "world-predicate";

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

  struct Control;

 private:
  explicit LuaSandbox(std::unique_ptr<Control> control);
  std::unique_ptr<Control> control_;
};

// Compiles a world script's source without running it.
Result<void, std::string> compile_check_lua_source(std::string_view source);

}  // namespace vornakel::automation
