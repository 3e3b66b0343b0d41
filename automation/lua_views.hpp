#pragma once
// The read-only views a world script or predicate has of the session: `world.get_object`,
// `state.get`, `session.get_character`, `event.type` and `event.payload`. Each hands out a
// copy converted to Lua and hides what an ordinary viewer may not see.
#include "automation/lua_sandbox.hpp"
#include "automation/lua_world_script.hpp"
#include "support/json.hpp"

namespace vornakel::automation {

// Installs the five functions as globals. Called inside a protected body of `sandbox`; the
// context, event and capabilities are borrowed for the run (they stay unchanged while it runs).
// Each function fetches the member of the context it reads when it is first called:
// `world.get_object` its "document" (and of that the "objects"), `state.get` its "variables",
// `session.get_character` its "characters".
void install_lua_views(LuaSandbox& sandbox, lua_State* state, const LuaContextRead& context, const Json& event,
                       const Json& capabilities);

// The character record a script sees: visible statuses and parameters and the initiative.
Json script_character_record(const Json& character);

}  // namespace vornakel::automation
