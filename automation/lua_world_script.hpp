#pragma once
// Runs one entry of the world document's `lua_scripts` for a gimmick: as a world script, which
// may propose actions, emit custom events and log; or as a world predicate, which answers true
// or false. Every run has a fresh sandbox; nothing of a failed run survives.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::automation {

enum class LuaRunMode { world_script, world_predicate };

inline constexpr std::size_t lua_output_limit = 32;
inline constexpr std::size_t lua_log_message_limit = 4'096;

struct LuaRunResult {
  // Accepted actions and the "event.emit" actions built from emitted events, in call order.
  std::vector<Json> actions;
  // {script_id, message, audience, owner} entries in call order.
  std::vector<Json> logs;
  // The predicate's answer; absent for a world script.
  std::optional<bool> predicate;
};

// A member of the session's picture a script reads (see install_lua_views), fetched when the
// script first reads it; the same picture for every read of one run.
using LuaContextRead = std::function<Result<const Json*, std::string>(std::string_view member)>;

// The caller has charged the Lua call and checked that a private event may reach the script.
Result<LuaRunResult, std::string> run_lua_world_script(const Json& script, const Json& context, const Json& event,
                                                       const Json& capabilities, LuaRunMode mode);
// The same, the context fetched by `context` when the script first reads it (never, for a script
// that reads none of it). A failed fetch fails the run.
Result<LuaRunResult, std::string> run_lua_world_script(const Json& script, const LuaContextRead& context,
                                                       const Json& event, const Json& capabilities, LuaRunMode mode);

}  // namespace vornakel::automation
