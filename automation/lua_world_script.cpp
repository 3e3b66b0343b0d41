/*
 * Runs a script in a fresh sandbox and gathers what it asks for, without carrying any of it out.
 * The output rules are worked out first from the script and the capabilities and kept in one
 * RunOutputs, which the `emit` and `policy` closures share by reference during the run. An
 * accepted emit call appends to its lists, and these move into the result once the protected body
 * has ended without error; a failure returns early, so partial output is dropped. A predicate goes
 * through the same setup but loses `emit` and must leave a boolean.
 */
#include "automation/lua_world_script.hpp"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>

#include "automation/action_capabilities.hpp"
#include "automation/secret_audience.hpp"
#include "automation/lua_sandbox.hpp"
#include "automation/lua_views.hpp"
#include "validation/timeline_rules.hpp"

namespace vornakel::automation {
namespace {

using support::json_member;
using support::member_or_null;

// What a script with a secret audience may emit. Types such as "state.set" and "timeline.start"
// are absent, so emit_action refuses them for such a script even when they are permitted.
constexpr std::string_view secret_output_types[] = {"audio.play",  "audio.stop",        "effect.play",
                                                    "effect.stop", "presentation.show", "presentation.hide"};

// One run's rules and collected output. `count` covers actions, events and logs together: 30
// actions and 2 logs use up the limit of 32, and the next emit call of any kind fails.
struct RunOutputs {
  std::vector<std::string> permitted;
  bool secret = false;
  // Null when the script has no audience; it is compared only for secret scripts, which have one.
  Json output_audience;
  Json log_audience;
  Json script_id;
  Json owner;
  std::size_t count = 0;
  std::vector<Json> actions;
  std::vector<Json> logs;

  bool permits(std::string_view type) const {
    return std::find(permitted.begin(), permitted.end(), type) != permitted.end();
  }
};

// A timeline counts as one output however many steps it has, though each action that
// validate_timeline hands back must be permitted.
Result<int, HostFailure> emit_action(LuaSandbox& sandbox, lua_State* state, RunOutputs& run) {
  auto converted = sandbox.lua_to_json(state, 1);
  if (!converted) return std::unexpected(HostFailure{"deserialize error: " + converted.error()});
  Json& action = *converted;
  auto expanded = validation::validate_timeline(action);
  if (!expanded) return std::unexpected(host_runtime_error(expanded.error()));
  // The expansion holds pointers, so `action` stays in place until these checks are done and is
  // moved only at the end.
  for (const Json* each : *expanded) {
    const std::string* type = support::json_string_member(*each, "type");
    if (!type || !run.permits(*type)) return std::unexpected(host_runtime_error("Action denied"));
  }
  if (run.secret) {
    const std::string* type = support::json_string_member(action, "type");
    bool output = type && std::find(std::begin(secret_output_types), std::end(secret_output_types), *type) !=
                              std::end(secret_output_types);
    // The audience must equal the script's own; an action without one compares as null and is
    // refused.
    if (!output || !support::json_equal(member_or_null(action, "audience"), run.output_audience))
      return std::unexpected(host_runtime_error("Secret output audience expansion denied"));
  }
  if (run.count >= lua_output_limit) return std::unexpected(host_runtime_error("emit limit exceeded"));
  ++run.count;
  run.actions.push_back(std::move(action));
  return 0;
}

Result<int, HostFailure> emit_event(LuaSandbox& sandbox, lua_State* state, RunOutputs& run) {
  // A secret script is refused here even with "event.emit" permitted. The limit is checked before
  // the conversion, so a run that is already full does no further conversion work.
  if (!run.permits("event.emit") || run.secret) return std::unexpected(host_runtime_error("Event denied"));
  if (run.count >= lua_output_limit) return std::unexpected(host_runtime_error("emit limit exceeded"));
  ++run.count;
  auto converted = sandbox.lua_to_json(state, 1);
  if (!converted) return std::unexpected(HostFailure{"deserialize error: " + converted.error()});
  Json action = Json::object();
  action["type"] = "event.emit";
  action["event"] = std::move(*converted);
  run.actions.push_back(std::move(action));
  return 0;
}

Result<int, HostFailure> emit_log(lua_State* state, RunOutputs& run) {
  std::string message = TRY(host_text_argument(state, 1, "log"));
  // The size is counted in bytes as the script passed the text, before any repair: 4096 passes,
  // 4097 fails. Logging needs no entry in `permitted`.
  if (run.count >= lua_output_limit || message.size() > lua_log_message_limit)
    return std::unexpected(host_runtime_error("log limit exceeded"));
  ++run.count;
  Json entry = Json::object();
  entry["script_id"] = run.script_id;
  // Logs enter the session state as JSON text, so bytes that are not UTF-8 are replaced.
  entry["message"] = repair_utf8(message);
  entry["audience"] = run.log_audience;
  entry["owner"] = run.owner;
  run.logs.push_back(std::move(entry));
  return 0;
}

// The closures keep `run` and `sandbox` by reference, so both must stay at the same address while
// Lua code can call them.
void install_outputs(LuaSandbox& sandbox, lua_State* state, RunOutputs& run) {
  lua_createtable(state, 0, 3);
  sandbox.push_host_function(state, "action", [&sandbox, &run](lua_State* L) { return emit_action(sandbox, L, run); });
  lua_setfield(state, -2, "action");
  sandbox.push_host_function(state, "event", [&sandbox, &run](lua_State* L) { return emit_event(sandbox, L, run); });
  lua_setfield(state, -2, "event");
  sandbox.push_host_function(state, "log", [&run](lua_State* L) { return emit_log(L, run); });
  lua_setfield(state, -2, "log");
  lua_setglobal(state, "emit");

  lua_createtable(state, 0, 1);
  sandbox.push_host_function(state, "can_emit", [&run](lua_State* L) -> Result<int, HostFailure> {
    std::string type = TRY(host_text_argument(L, 1, "can_emit"));
    // Answers from the permitted list alone; the emit functions apply their further rules when
    // called.
    lua_pushboolean(L, run.permits(type));
    return 1;
  });
  lua_setfield(state, -2, "can_emit");
  lua_setglobal(state, "policy");
}

RunOutputs prepare_outputs(const Json& script, const Json& capabilities, LuaRunMode mode) {
  RunOutputs run;
  // For a predicate `permitted` stays empty, so `policy.can_emit` answers false for every type.
  if (mode == LuaRunMode::world_script) {
    const Json& allowed = member_or_null(script, "allowed_actions");
    run.permitted = filter_script_allowed_actions(allowed.is_array() ? allowed : Json::array(), capabilities);
  }
  run.secret = has_secret_audience(script);
  run.output_audience = member_or_null(script, "audience");
  const Json* audience = json_member(script, "audience");
  // A script without an audience logs publicly, while its `output_audience` stays null.
  run.log_audience = audience ? *audience : Json{{"scope", "all"}};
  run.script_id = member_or_null(script, "id");
  run.owner = member_or_null(script, "owner");
  return run;
}

}  // namespace

// Adapts a ready context to the fetching form. A missing member reads as null, so this reader has
// no failure of its own. The lambda borrows `context`, which outlives the call made with it.
Result<LuaRunResult, std::string> run_lua_world_script(const Json& script, const Json& context, const Json& event,
                                                       const Json& capabilities, LuaRunMode mode) {
  const LuaContextRead held = [&context](std::string_view member) -> Result<const Json*, std::string> {
    return &member_or_null(context, member);
  };
  return run_lua_world_script(script, held, event, capabilities, mode);
}

Result<LuaRunResult, std::string> run_lua_world_script(const Json& script, const LuaContextRead& context,
                                                       const Json& event, const Json& capabilities, LuaRunMode mode) {
  const std::string* source = support::json_string_member(script, "source");
  if (!source) return std::unexpected("Lua sourceが必要です");
  // Both checks on the source come before the sandbox is created, so a refused script costs no Lua
  // state.
  if (source->size() > lua_source_limit) return std::unexpected("Lua source上限超過");
  LuaSandbox sandbox = TRY(LuaSandbox::create());
  RunOutputs run = prepare_outputs(script, capabilities, mode);
  std::optional<bool> predicate;
  // Tells a predicate that gave something other than a boolean from a world script, since
  // `predicate` is empty in both cases.
  bool answered = false;
  TRY(sandbox.protect([&](lua_State* state) {
    install_outputs(sandbox, state, run);
    install_lua_views(sandbox, state, context, event, capabilities);
    if (mode == LuaRunMode::world_predicate) {
      // Takes away the `emit` table installed above, so a predicate that tries to use it fails
      // with a Lua error. `policy` remains.
      lua_pushnil(state);
      lua_setglobal(state, "emit");
      sandbox.evaluate(state, *source, world_predicate_chunk_name);
      // The type is tested first because lua_toboolean takes anything but nil and false as true,
      // so `return 0` would count as a yes. Here it leaves `predicate` empty and the run fails
      // below.
      if (lua_type(state, -1) == LUA_TBOOLEAN) predicate = lua_toboolean(state, -1) != 0;
      answered = true;
      lua_pop(state, 1);
    } else {
      sandbox.execute(state, *source, world_script_chunk_name);
    }
  }));
  if (answered && !predicate) return std::unexpected("Lua predicateはbooleanを返してください");
  LuaRunResult result;
  result.actions = std::move(run.actions);
  result.logs = std::move(run.logs);
  result.predicate = predicate;
  return result;
}

}  // namespace vornakel::automation
