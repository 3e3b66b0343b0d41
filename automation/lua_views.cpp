/*
 * Gives a script its view of the session through native functions stored in the global tables
 * `world`, `state`, `session` and `event`. A call that reads the session checks its arguments,
 * fetches the member it needs through the shared context reader, applies the access and secrecy
 * rules and pushes a converted copy, so editing what a script gets does not change the session.
 * The closures hold references to the sandbox, the context reader and the event's payload, which
 * must therefore outlive the run. Refusals and failed fetches go back as host failures, which end
 * the protected run.
 */
#include "automation/lua_views.hpp"

#include <lauxlib.h>
#include <lua.h>

#include "automation/secret_audience.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::automation {
namespace {

using support::json_member;
using support::member_or_null;

// Leaves exactly one value on the stack for Lua; a failed conversion keeps the bridge's own text
// behind the prefix.
Result<int, HostFailure> push_result(LuaSandbox& sandbox, lua_State* state, const Json& value) {
  if (auto pushed = sandbox.json_to_lua(state, value); !pushed)
    return std::unexpected(HostFailure{"serialize error: " + pushed.error()});
  return 1;
}

// Anything but an array yields an empty one, so a script can loop over the list even when the
// character has none.
Json visible_entries(const Json& list) {
  Json kept = Json::array();
  if (!list.is_array()) return kept;
  for (const Json& entry : list)
    if (!has_secret_audience(entry)) kept.push_back(entry);
  return kept;
}

// Takes the first status with the wanted id that is not marked private, else 0. With
// `sort_status_id` "ini" and two "ini" statuses, a private 18 and then a plain 12, the result is
// 12. A value that is not a number gives 0 and ends the search.
double initiative_of(const Json& character, const Json& statuses) {
  const std::string* sort_id = support::json_string_member(character, "sort_status_id");
  if (!sort_id || statuses.empty()) return 0;
  for (const Json& status : statuses) {
    const std::string* id = support::json_string_member(status, "id");
    if (!id || *id != *sort_id || support::json_bool_member(status, "private") == true) continue;
    return support::json_number(member_or_null(status, "value")).value_or(0);
  }
  return 0;
}

void set_function(LuaSandbox& sandbox, lua_State* state, const char* name, HostFunction function) {
  sandbox.push_host_function(state, name, std::move(function));
  // The function is on top now, so its table sits at -2; lua_setfield pops the function and leaves
  // the table ready for the next entry.
  lua_setfield(state, -2, name);
}

Result<const Json*, HostFailure> read_context(const LuaContextRead& context, std::string_view member) {
  auto read = context(member);
  if (!read) return std::unexpected(host_runtime_error(read.error()));
  return *read;
}

}  // namespace

Json script_character_record(const Json& character) {
  Json statuses = visible_entries(member_or_null(character, "statuses"));
  Json record = Json::object();
  record["id"] = member_or_null(character, "id");
  record["name"] = member_or_null(character, "name");
  // Computed from the filtered list, so a secret status cannot show through in the number. This
  // has to happen before `statuses` is moved away below.
  record["initiative"] = initiative_of(character, statuses);
  record["parameters"] = visible_entries(member_or_null(character, "parameters"));
  record["statuses"] = std::move(statuses);
  return record;
}

void install_lua_views(LuaSandbox& sandbox, lua_State* state, const LuaContextRead& context, const Json& event,
                       const Json& capabilities) {
  const Json* declared = json_member(capabilities, "objects");
  // Without an array of declared objects the list is empty and every `world.get_object` call is
  // denied.
  Json declared_objects = declared && declared->is_array() ? *declared : Json::array();
  const std::string* event_type = support::json_string_member(event, "type");
  std::string type = event_type ? *event_type : std::string();
  const Json& payload = member_or_null(event, "payload");

  lua_createtable(state, 0, 1);
  set_function(
      sandbox, state, "get_object",
      [&sandbox, &context, declared_objects = std::move(declared_objects)](lua_State* L) -> Result<int, HostFailure> {
        std::string id = TRY(host_text_argument(L, 1, "get_object"));
        // Checked before the fetch, so an undeclared id does not cause the document to be fetched.
        // An id that is declared but absent gets the same text below.
        if (!validation::list_contains_string(declared_objects, id))
          return std::unexpected(host_runtime_error("Object access denied"));
        const Json& document = *TRY(read_context(context, "document"));
        const Json* object = support::json_present_member(member_or_null(document, "objects"), id);
        if (!object) return std::unexpected(host_runtime_error("Object access denied"));
        if (is_secret_audience(
                json_member(member_or_null(member_or_null(*object, "components"), "visibility"), "audience")))
          return std::unexpected(host_runtime_error("Secret Object denied"));
        // The components are erased from a copy, as the object itself belongs to the borrowed
        // document.
        Json copy = *object;
        if (Json* components = json_member(copy, "components"); components && components->is_object())
          for (const char* hidden : {"script", "lua", "private", "secret"}) components->erase(hidden);
        return push_result(sandbox, L, copy);
      });
  lua_setglobal(state, "world");

  lua_createtable(state, 0, 1);
  set_function(sandbox, state, "get", [&sandbox, &context](lua_State* L) -> Result<int, HostFailure> {
    std::string scope = TRY(host_text_argument(L, 1, "get"));
    std::string key = TRY(host_text_argument(L, 2, "get"));
    // The scope becomes a member name of the variables, so other names are refused before anything
    // is fetched.
    if (scope != "session" && scope != "scene") return std::unexpected(host_runtime_error("Invalid scope"));
    const Json& variables = *TRY(read_context(context, "variables"));
    const Json* value = support::json_present_member(member_or_null(variables, scope), key);
    if (!value) return std::unexpected(host_runtime_error("State variable is undefined"));
    return push_result(sandbox, L, *value);
  });
  lua_setglobal(state, "state");

  lua_createtable(state, 0, 1);
  set_function(sandbox, state, "get_character", [&sandbox, &context](lua_State* L) -> Result<int, HostFailure> {
    std::string id = TRY(host_text_argument(L, 1, "get_character"));
    const Json& characters = *TRY(read_context(context, "characters"));
    const Json* character = support::json_present_member(characters, id);
    if (!character) return std::unexpected(host_runtime_error("Character unavailable"));
    if (has_secret_audience(*character)) return std::unexpected(host_runtime_error("Secret Character denied"));
    return push_result(sandbox, L, script_character_record(*character));
  });
  lua_setglobal(state, "session");

  lua_createtable(state, 0, 2);
  // The type is moved into the closure because the local string is gone by the time the script
  // calls the function.
  set_function(sandbox, state, "type", [type = std::move(type)](lua_State* L) -> Result<int, HostFailure> {
    lua_pushlstring(L, type.data(), type.size());
    return 1;
  });
  set_function(sandbox, state, "payload", [&sandbox, &payload](lua_State* L) -> Result<int, HostFailure> {
    return push_result(sandbox, L, payload);
  });
  lua_setglobal(state, "event");
}

}  // namespace vornakel::automation
