#include "automation/lua_sandbox.hpp"

#include <cstdlib>
#include <cstring>

// Lua is built as C++ here: its headers are included without C linkage.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace vornakel::automation {

struct LuaSandbox::Control {
  std::size_t used = 0;
  std::size_t limit = lua_memory_limit;
  std::uint64_t instructions = 0;
  std::chrono::steady_clock::time_point start{};
  lua_State* state = nullptr;

  ~Control() {
    if (state) lua_close(state);
  }
};

namespace {

using Control = LuaSandbox::Control;

// Growth past the limit is refused (exactly at the limit is allowed); frees and shrinks always
// succeed.
void* counting_allocator(void* user, void* block, std::size_t old_size, std::size_t new_size) {
  auto* control = static_cast<Control*>(user);
  std::size_t held = block ? old_size : 0;
  if (new_size == 0) {
    std::free(block);
    control->used -= held;
    return nullptr;
  }
  if (new_size > held && new_size - held > control->limit - control->used) return nullptr;
  void* moved = std::realloc(block, new_size);
  if (!moved) {
    if (new_size <= held) {
      control->used -= held - new_size;
      return block;
    }
    return nullptr;
  }
  control->used = control->used - held + new_size;
  return moved;
}

Control*& control_of(lua_State* state) { return *static_cast<Control**>(lua_getextraspace(state)); }

void execution_limit_hook(lua_State* state, lua_Debug*) {
  Control* control = control_of(state);
  control->instructions += lua_hook_interval;
  bool over = control->instructions > lua_instruction_budget;
  if (!over) {
    auto now = std::chrono::steady_clock::now();
    auto elapsed = now > control->start ? now - control->start : std::chrono::steady_clock::duration::zero();
    over = elapsed > lua_time_budget;
  }
  if (over) luaL_error(state, "Lua execution limit exceeded");
}

int open_sandbox_libraries(lua_State* state) {
  static constexpr luaL_Reg libraries[] = {
      {LUA_GNAME, luaopen_base},         {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
      {LUA_UTF8LIBNAME, luaopen_utf8},   {LUA_MATHLIBNAME, luaopen_math},
  };
  for (const luaL_Reg& library : libraries) {
    luaL_requiref(state, library.name, library.func, 1);
    lua_pop(state, 1);
  }
  for (const char* name : {"dofile", "loadfile", "load", "require", "collectgarbage", "pcall", "xpcall", "print"}) {
    lua_pushnil(state);
    lua_setglobal(state, name);
  }
  return 0;
}

std::string error_text(lua_State* state, int status) {
  std::size_t length = 0;
  const char* message = lua_tolstring(state, -1, &length);
  std::string text = message ? std::string(message, length) : std::string("(error object is not a string)");
  lua_pop(state, 1);
  switch (status) {
    case LUA_ERRSYNTAX: return "syntax error: " + text;
    case LUA_ERRMEM: return "memory error: " + text;
    default: return "runtime error: " + text;
  }
}

}  // namespace

LuaSandbox::LuaSandbox(std::unique_ptr<Control> control) : control_(std::move(control)) {}
LuaSandbox::LuaSandbox(LuaSandbox&&) noexcept = default;
LuaSandbox& LuaSandbox::operator=(LuaSandbox&&) noexcept = default;
LuaSandbox::~LuaSandbox() = default;

lua_State* LuaSandbox::state() const { return control_->state; }

Result<LuaSandbox, std::string> LuaSandbox::create() {
  auto control = std::make_unique<Control>();
  lua_State* state = lua_newstate(&counting_allocator, control.get());
  if (!state) return std::unexpected("memory error: not enough memory");
  control->state = state;
  control_of(state) = control.get();
  lua_pushcfunction(state, &open_sandbox_libraries);
  if (int status = lua_pcall(state, 0, 0, 0); status != LUA_OK) return std::unexpected(error_text(state, status));
  control->start = std::chrono::steady_clock::now();
  control->instructions = 0;
  lua_sethook(state, &execution_limit_hook, LUA_MASKCOUNT, lua_hook_interval);
  return LuaSandbox(std::move(control));
}

Result<void, std::string> LuaSandbox::load_text(std::string_view source, const char* chunk_name) {
  lua_State* state = control_->state;
  int status = luaL_loadbufferx(state, source.data(), source.size(), chunk_name, "t");
  if (status != LUA_OK) return std::unexpected(error_text(state, status));
  return {};
}

Result<void, std::string> compile_check_lua_source(std::string_view source) {
  if (source.size() > lua_source_limit) return std::unexpected("Lua source上限超過");
  LuaSandbox sandbox = TRY(LuaSandbox::create());
  TRY(sandbox.load_text(source, world_script_chunk_name));
  lua_pop(sandbox.state(), 1);
  return {};
}

}  // namespace vornakel::automation
