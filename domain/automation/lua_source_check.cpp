/*
 * Compiles script text with Lua's loader in a throwaway state and never runs it, so that a syntax
 * error comes back as Lua's own message.
 */
#include "domain/automation/lua_source_check.hpp"

#include <lua.hpp>

namespace vornakel::domain {

Result<void, std::string> compile_check_lua_source(std::string_view source) {
  if (source.size() > max_lua_source_bytes) return std::unexpected(std::string("Lua source上限超過"));
  lua_State* lua = luaL_newstate();
  if (lua == nullptr) return std::unexpected(std::string("not enough memory"));
  // Mode "t": a precompiled chunk is never accepted from a document.
  const int status = luaL_loadbufferx(lua, source.data(), source.size(), "=script", "t");
  Result<void, std::string> result;
  if (status != LUA_OK) {
    // The text is copied by length while the state lives, because lua_close frees the string that
    // message points to.
    std::size_t length = 0;
    const char* message = lua_tolstring(lua, -1, &length);
    result = std::unexpected(message ? std::string(message, length) : std::string("syntax error"));
  }
  lua_close(lua);
  return result;
}

}  // namespace vornakel::domain
