/*
 * Recursive walks over JSON records that gather ids, asset ids, event types and session keys into
 * sets, or rename them in place. What a string means is decided by the key it sits under or by the
 * `type` of its object, and an entity reference counts only when the index built from the document
 * knows it. Lua sources go through one scanner, used both to collect literals and to rewrite them,
 * so the two agree on what a literal is. Collectors only add to the set they are given, so a
 * caller can gather several trees into one.
 */
#include "domain/world/scene_library_walks.hpp"

#include <cmath>

#include "validation/references/asset_references.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;
using support::json_string_member;

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// The pointer may be null, as it is for an object without a string type; that gives false.
bool is_state_action(const std::string* type) {
  return type && (*type == "state.increment" || *type == "state.compare" || *type == "state.set");
}

// A missing or non-string scope, or "session", means the session variables.
bool targets_session_scope(const Json& object) {
  const Json* scope = json_member(object, "scope");
  const std::string* text = scope ? json_string(*scope) : nullptr;
  return !text || *text == "session";
}

// Looks at the text stored under "path", not at a key: a path ending in "_id" or "_ids" says that
// the compared value is an id.
bool is_id_path(const Json& object) {
  const std::string* path = json_string_member(object, "path");
  return path && ((path->size() >= 3 && ends_with(*path, "_id")) || (path->size() >= 4 && ends_with(*path, "_ids")));
}

// Such a condition keeps its id under the plain key "value", which the key rules alone would not
// recognise.
bool is_event_match_with_id_path(const Json& object) {
  const std::string* type = json_string_member(object, "type");
  return type && *type == "event.match" && is_id_path(object);
}

// One pass over a Lua source: comments and code copied, each literal handed to `literal`,
// which may give replacement content.
template <class OnLiteral>
std::string scan_lua(std::string_view s, OnLiteral&& literal) {
  // With no replacements the result equals the input, character for character. Content is passed
  // on raw: escapes are not decoded, so a literal written with a backslash matches only text that
  // has it too.
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto emit = [&](std::string_view content) {
    const std::optional<std::string> replacement = literal(content);
    out += replacement ? std::string_view(*replacement) : content;
  };
  while (i < n) {
    // Comments are tested before quotes, so a quote or bracket inside a comment never opens a
    // literal.
    if (s.compare(i, 2, "--") == 0) {
      std::size_t end;
      if (const auto bracket = lua_long_bracket_opener(s.substr(i + 2))) {
        // For `--[=[ a ]=]` the opener has length 3, the search starts at offset 5 and finds the
        // closer at 8, so the comment ends at 11. One that is never closed runs to the end of the
        // source.
        const std::size_t close = s.find(bracket->closing, i + 2 + bracket->length);
        end = close == std::string_view::npos ? n : close + bracket->closing.size();
      } else {
        // The newline stays outside the comment and is copied as ordinary code.
        end = s.find('\n', i + 2);
        if (end == std::string_view::npos) end = n;
      }
      out += s.substr(i, end - i);
      i = end;
      continue;
    }
    if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i];
      // A backslash skips the character after it, so an escaped quote does not end the literal. A
      // backslash at the very end can carry `j` past `n`, which is why the check below uses `>=`.
      std::size_t j = i + 1;
      while (j < n && s[j] != quote) j += s[j] == '\\' ? 2 : 1;
      if (j >= n) {  // unterminated: the rest is copied and holds no literal
        out += s.substr(i);
        break;
      }
      out += quote;
      // For `x = "ab"` the quotes are at 4 and 7, so two characters from offset 5 are handed over
      // and scanning resumes at 8.
      emit(s.substr(i + 1, j - i - 1));
      out += quote;
      i = j + 1;
      continue;
    }
    if (const auto bracket = lua_long_bracket_opener(s.substr(i))) {
      const std::size_t close = s.find(bracket->closing, i + bracket->length);
      // Without a closer the bracket is treated as plain code: one character is copied and
      // scanning goes on behind it.
      if (close != std::string_view::npos) {
        out += s.substr(i, bracket->length);
        emit(s.substr(i + bracket->length, close - i - bracket->length));
        out += bracket->closing;
        i = close + bracket->closing.size();
        continue;
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

}  // namespace

// Collections that are missing or not objects are skipped. Keys are unique within a collection, so
// a failed insert means that two collections share the id, and the whole call fails instead of
// picking one.
DomainResult<EntityIndex> collect_document_entity_ids(const Json& document) {
  EntityIndex index;
  for (std::string_view collection : entity_collections) {
    const Json* entries = json_member(document, collection);
    if (!entries || !entries->is_object()) continue;
    for (const auto& [id, entry] : entries->items()) {
      if (!index.emplace(id, std::string(collection)).second)
        return std::unexpected(
            domain_error("AMBIGUOUS_REFERENCE", "制作情報のIDが重複しているためシーンを複製できません"));
    }
  }
  return index;
}

// Decides by key name alone whether the value below holds entity ids. The plural names cover lists
// or maps of ids that lack the suffix.
bool is_id_reference_key(std::string_view key) {
  if (key == "id") return true;
  if (key == "scenes" || key == "cutins" || key == "objects" || key == "scripts" || key == "characters" ||
      key == "object_overrides")
    return true;
  // Has to precede the suffix test, because "asset_id" also ends in "_id" although assets are not
  // in the entity index.
  if (key == "asset_id" || key == "asset_ids" || ends_with(key, "_asset_id")) return false;
  return ends_with(key, "_id") || ends_with(key, "_ids");
}

// Arrays pass their context on to their elements, while an object's members take theirs from their
// own key. In {"object_overrides": {"o1": {"note": "o2"}}} the key "o1" counts, if known, because
// it sits in an id context; "o2" does not, because "note" is not an id key.
void collect_known_id_references(const Json& value, const EntityIndex& index, bool in_id_context,
                                 std::set<std::string>& out) {
  if (const std::string* text = json_string(value)) {
    if (in_id_context && index.contains(*text)) out.insert(*text);
  } else if (value.is_array()) {
    for (const Json& element : value) collect_known_id_references(element, index, in_id_context, out);
  } else if (value.is_object()) {
    // An extra pass with the context switched on; the loop below visits the same value again under
    // its key, and the set absorbs repeats.
    if (is_event_match_with_id_path(value))
      if (const Json* match = json_member(value, "value")) collect_known_id_references(*match, index, true, out);
    // Free text could equal an id by chance, and "id" would make an entry refer to itself. Leaving
    // out "parent_id" means that naming an object does not count as naming its parent, and Lua in
    // "source" is read through its literals instead.
    static const std::set<std::string_view> skipped = {"id",     "body",    "text",      "name",          "title",
                                                       "source", "profile", "parent_id", "secret_profile"};
    for (const auto& [key, child] : value.items()) {
      // Tested before the skip list, so an entity whose id happens to be "text" or "name" is still
      // found as a map key.
      if (in_id_context && index.contains(key)) out.insert(key);
      if (!skipped.contains(key)) collect_known_id_references(child, index, is_id_reference_key(key), out);
    }
  }
}

std::set<std::string> known_id_references(const Json& value, const EntityIndex& index) {
  std::set<std::string> out;
  collect_known_id_references(value, index, false, out);
  return out;
}

IdSet lua_script_references(const Json& value, const EntityIndex& index) {
  const std::set<std::string> references = known_id_references(value, index);
  return select_lua_script_ids(IdSet(references.begin(), references.end()), index);
}

// Needs both a known script reference anywhere in the automation and the declared right to emit;
// either one alone gives false.
bool automation_raises_dynamic_lua_events(const Json& automation, const EntityIndex& index) {
  return !lua_script_references(automation, index).empty() && automation_may_emit_events(automation);
}

// Judged from the declared capabilities, without reading the script; a missing or malformed list
// means no.
bool automation_may_emit_events(const Json& automation) {
  const Json* capabilities = json_member(automation, "capabilities");
  const Json* actions = capabilities ? json_member(*capabilities, "actions") : nullptr;
  if (!actions || !actions->is_array()) return false;
  for (const Json& action : *actions)
    if (const std::string* name = json_string(action); name && *name == "event.emit") return true;
  return false;
}

// Recursion also enters the values of matched keys, so an object or array found there is searched
// as well.
void collect_asset_ids_in_tree(const Json& value, std::set<std::string>& out) {
  if (value.is_array()) {
    for (const Json& element : value) collect_asset_ids_in_tree(element, out);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, child] : value.items()) {
    // This map lists assets rather than using them; counting it would make every listed asset look
    // used.
    if (key == "asset_refs") continue;
    if (key == "asset" || key == "asset_id" || key == "asset_ref" || ends_with(key, "_asset_id")) {
      if (const std::string* id = json_string(child); id && !id->empty()) out.insert(*id);
    } else if (key == "assets" || key == "asset_ids" || key == "dependency_asset_ids") {
      if (child.is_array())
        for (const Json& element : child)
          if (const std::string* id = json_string(element)) out.insert(*id);
    } else if (key == "body") {
      // Body text is Markdown, and images in it name assets that no key reveals.
      if (const std::string* text = json_string(child))
        for (const std::string& id : validation::collect_markdown_image_asset_ids(*text)) out.insert(id);
    }
    collect_asset_ids_in_tree(child, out);
  }
}

// Takes matching types at any depth, so the caller picks the subtree: passing an automation's
// actions keeps the event it listens for out of the events it raises.
void collect_custom_event_types(const Json& value, std::set<std::string>& out) {
  if (value.is_object())
    if (const std::string* type = json_string_member(value, "type"); type && type->size() >= 7 && type->starts_with("custom."))
      out.insert(*type);
  if (value.is_array() || value.is_object())
    for (const Json& child : value) collect_custom_event_types(child, out);
}

// {"type": "state.set", "key": "hp"} adds "hp", since a missing scope means session; with scope
// "scene" it adds nothing.
void collect_session_variable_keys(const Json& value, std::set<std::string>& out) {
  if (value.is_object() && is_state_action(json_string_member(value, "type")) && targets_session_scope(value))
    if (const std::string* key = json_string_member(value, "key")) out.insert(*key);
  if (value.is_array() || value.is_object())
    for (const Json& child : value) collect_session_variable_keys(child, out);
}

// Takes the strings as they are, without checking them against an index.
void collect_id_strings(const Json& value, std::set<std::string>& out) {
  if (value.is_object())
    if (const std::string* id = json_string_member(value, "id")) out.insert(*id);
  if (value.is_array() || value.is_object())
    for (const Json& child : value) collect_id_strings(child, out);
}

// For "[==[" the count stops at 3, giving level 2, length 4 and closer "]==]"; "[[" gives level 0
// and length 2. The text must start with the bracket, and anything else between the two brackets
// means no opener.
std::optional<LuaLongBracket> lua_long_bracket_opener(std::string_view text) {
  if (text.empty() || text[0] != '[') return std::nullopt;
  std::size_t equals = 1;
  while (equals < text.size() && text[equals] == '=') ++equals;
  if (equals >= text.size() || text[equals] != '[') return std::nullopt;
  const std::size_t level = equals - 1;
  return LuaLongBracket{level + 2, "]" + std::string(level, '=') + "]"};
}

std::set<std::string> collect_lua_string_literals(std::string_view source) {
  std::set<std::string> literals;
  // Returning no replacement turns the scan into a plain read; its copied text is discarded.
  scan_lua(source, [&](std::string_view content) -> std::optional<std::string> {
    literals.emplace(content);
    return std::nullopt;
  });
  return literals;
}

// Only a whole literal matches: a map entry for "custom.a" leaves "custom.a.b" alone. The mapped
// text goes in unescaped, so it must be valid between the delimiters already there.
std::string rewrite_lua_string_literals(std::string_view source, const RenameMap& map) {
  return scan_lua(source, [&](std::string_view content) -> std::optional<std::string> {
    if (auto found = map.find(std::string(content)); found != map.end()) return found->second;
    return std::nullopt;
  });
}

namespace {

// Each string is looked up once by its old value, so with a to b and b to c in the map, a becomes
// b and not c.
void rename_walk(Json& value, const RenameMap& event_types, const RenameMap& session_keys, const RenameMap& merged) {
  if (value.is_object()) {
    if (Json* type = json_member(value, "type"); type && type->is_string())
      if (auto found = event_types.find(type->get_ref<const std::string&>()); found != event_types.end())
        *type = found->second;
    if (is_state_action(json_string_member(value, "type")) && targets_session_scope(value))
      if (Json* key = json_member(value, "key"); key && key->is_string())
        if (auto found = session_keys.find(key->get_ref<const std::string&>()); found != session_keys.end())
          *key = found->second;
    // A script does not show whether a literal is an event type or a session key, so both maps
    // apply to it.
    if (Json* source = json_member(value, "source"); source && source->is_string())
      *source = rewrite_lua_string_literals(source->get_ref<const std::string&>(), merged);
  }
  if (value.is_array() || value.is_object())
    for (Json& child : value) rename_walk(child, event_types, session_keys, merged);
}

}  // namespace

void rename_event_types_and_session_keys(Json& value, const RenameMap& event_types, const RenameMap& session_keys) {
  RenameMap merged = event_types;
  // If a name is in both maps, the session key's new name wins inside Lua, while the JSON fields
  // each use their own map.
  for (const auto& [from, to] : session_keys) merged[from] = to;
  rename_walk(value, event_types, session_keys, merged);
}

// Works on a copy. Everything that could start the automation or act for it is removed or emptied,
// and other members such as its title stay. A value that is not an object becomes a fresh one
// holding just the members set here.
Json disabled_library_automation(const Json& automation, std::string_view scene_id) {
  Json disabled = automation;
  if (!disabled.is_object()) disabled = Json::object();
  disabled.erase("condition");
  disabled.erase("script_id");
  disabled["trigger"] = Json{{"type", "manual.triggered"}};
  disabled["scene_id"] = std::string(scene_id);
  disabled["enabled"] = false;
  disabled["actions"] = Json::array();
  disabled["capabilities"] = Json{{"actions", Json::array()}, {"objects", Json::array()}};
  return disabled;
}

Json scene_library_warning(std::string_view code, std::string_view message, std::string_view automation_id) {
  return Json{{"code", std::string(code)}, {"message", std::string(message)}, {"automation_id", std::string(automation_id)}};
}

// The root and the initial scene are named but not created, so the caller must add both entries
// before the document is consistent.
Json empty_saved_document(std::string_view root_object_id, std::string_view scene_id) {
  Json document = Json::object();
  document["schema_version"] = "1.0.0";
  document["root_object_id"] = std::string(root_object_id);
  document["initial_scene_id"] = std::string(scene_id);
  for (std::string_view collection : entity_collections) document[std::string(collection)] = Json::object();
  document["asset_refs"] = Json::object();
  document["feature_declarations"] = Json::array();
  return document;
}

// Null pointers and non-object maps are passed over, as are entries without a number. Orders 3 and
// -1 give 3; -1 alone gives 0.
double max_order_value(std::initializer_list<const Json*> maps) {
  double best = 0;
  for (const Json* map : maps) {
    if (!map || !map->is_object()) continue;
    for (const Json& entry : *map) {
      const Json* order = json_member(entry, "order");
      const auto number = order ? support::json_number(*order) : std::nullopt;
      if (number && *number > best) best = *number;  // NaN never wins a comparison
    }
  }
  return best;
}

void retain_keys_in_set(Json& map, const IdSet& keys) {
  if (!map.is_object()) return;
  // Erasing hands back the next position, so the iterator is advanced by hand only when the key is
  // kept.
  for (auto it = map.begin(); it != map.end();) {
    if (keys.contains(it.key())) ++it;
    else it = map.erase(it);
  }
}

// An empty title is still a string and is returned; the fallback is for entities with neither
// member.
std::string entity_display_name(const Json& entity, std::string_view fallback) {
  if (const std::string* title = json_string_member(entity, "title")) return *title;
  if (const std::string* name = json_string_member(entity, "name")) return *name;
  return std::string(fallback);
}

}  // namespace vornakel::domain
