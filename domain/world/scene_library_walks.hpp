#pragma once
// Walks over JSON trees shared by saving a scene to the library and loading it back: which
// entities a record refers to, which assets and custom events it uses, which session keys its
// state actions touch, the string literals of a Lua source, and the renames done on load.
// Objects are visited in ascending byte order of their keys; result sets are ordered.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "domain/world/library_selections.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Entity id → the collection that holds it, over the seven entity collections.
using EntityIndex = std::map<std::string, std::string, std::less<>>;
using RenameMap = std::map<std::string, std::string>;

// The seven collections of a world document that form one id space, in their fixed order.
inline constexpr std::string_view entity_collections[] = {"objects",           "scene_presets", "automations",
                                                          "lua_scripts",       "character_templates",
                                                          "handouts",          "cutins"};

DomainResult<EntityIndex> collect_document_entity_ids(const Json& document);
bool is_id_reference_key(std::string_view key);
void collect_known_id_references(const Json& value, const EntityIndex& index, bool in_id_context,
                                 std::set<std::string>& out);
// Started outside an id context.
std::set<std::string> known_id_references(const Json& value, const EntityIndex& index);
// Only the references whose collection is `lua_scripts`.
IdSet lua_script_references(const Json& value, const EntityIndex& index);
bool automation_raises_dynamic_lua_events(const Json& automation, const EntityIndex& index);
// Its capabilities list the "event.emit" action.
bool automation_may_emit_events(const Json& automation);

void collect_asset_ids_in_tree(const Json& value, std::set<std::string>& out);
void collect_custom_event_types(const Json& value, std::set<std::string>& out);
void collect_session_variable_keys(const Json& value, std::set<std::string>& out);
void collect_id_strings(const Json& value, std::set<std::string>& out);

struct LuaLongBracket {
  std::size_t length = 0;  // of the opener
  std::string closing;
};
std::optional<LuaLongBracket> lua_long_bracket_opener(std::string_view text);
std::set<std::string> collect_lua_string_literals(std::string_view source);
// Literals whose raw content is a key of the map get the mapped content; quotes, brackets,
// comments and code stay as written.
std::string rewrite_lua_string_literals(std::string_view source, const RenameMap& map);
void rename_event_types_and_session_keys(Json& value, const RenameMap& event_types, const RenameMap& session_keys);

Json disabled_library_automation(const Json& automation, std::string_view scene_id);
Json scene_library_warning(std::string_view code, std::string_view message, std::string_view automation_id);
Json empty_saved_document(std::string_view root_object_id, std::string_view scene_id);
// The largest numeric `order` among the object values of the maps, never below 0.
double max_order_value(std::initializer_list<const Json*> maps);
void retain_keys_in_set(Json& map, const IdSet& keys);

// The `title` when a string, else the `name` when a string, else the fallback.
std::string entity_display_name(const Json& entity, std::string_view fallback);

}  // namespace vornakel::domain
