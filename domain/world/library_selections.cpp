/*
 * Turns JSON documents and id sets into the sorted sets, rename tables and number lists that scene
 * saving and loading work with. No function keeps state: a result depends on the arguments and,
 * for new ids, on the random source. Input of the wrong JSON kind gives an empty result instead of
 * an error. Because the sets are sorted, ids are drawn from the random source in the order of the
 * old names, so a repeatable source gives a repeatable table.
 */
#include "domain/world/library_selections.hpp"

#include <cmath>

#include "domain/world/scene_library_walks.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Every id on the parent chain names an object; a scene_id on the chain must be the scene; a
// cycle does not lie in any scene.
bool object_lies_in_scene(const Json& document, std::string_view scene_id, std::string_view object_id) {
  const Json& objects = member_or_null(document, "objects");
  IdSet seen;
  std::string current(object_id);
  while (true) {
    // A second visit means a cycle: with a under b and b under a, the third step finds a again and
    // ends the loop.
    if (!seen.insert(current).second) return false;
    const Json& object = member_or_null(objects, current);
    if (!object.is_object()) return false;
    if (const std::string* scene = string_member(object, "scene_id"); scene != nullptr && *scene != scene_id)
      return false;
    const std::string* parent = string_member(object, "parent_id");
    // An object whose chain carries no scene_id at all passes for whichever scene is asked about.
    if (parent == nullptr) return true;
    current = *parent;
  }
}

}  // namespace

IdSet collect_scene_object_id_set(const Json& document, std::string_view scene_id) {
  IdSet ids;
  const Json& objects = member_or_null(document, "objects");
  if (objects.is_object())
    for (const auto& [id, object] : objects.items())
      if (object_lies_in_scene(document, scene_id, id)) ids.insert(id);
  return ids;
}

std::vector<std::string> collect_keys_missing_from_map(const IdSet& wanted, const IdSet& present) {
  std::vector<std::string> missing;
  for (const std::string& id : wanted)
    if (!present.contains(id)) missing.push_back(id);
  return missing;
}

IdSet select_lua_script_ids(IdSet ids, const std::map<std::string, std::string, std::less<>>& collections) {
  IdSet scripts;
  for (const std::string& id : ids)
    if (auto it = collections.find(id); it != collections.end() && it->second == "lua_scripts") scripts.insert(id);
  return scripts;
}

std::vector<Json> collect_scene_preset_titles(const IdSet& ids, const Json& document) {
  std::vector<Json> summaries;
  const Json& presets = member_or_null(document, "scene_presets");
  for (const std::string& id : ids) {
    summaries.push_back(Json{{"id", id}, {"name", entity_display_name(member_or_null(presets, id), id)}});
  }
  return summaries;
}

IdSet collect_entry_id_set(const Json& array) {
  IdSet ids;
  if (array.is_array())
    for (const Json& entry : array)
      if (const std::string* id = entry.is_object() ? string_member(entry, "id") : nullptr) ids.insert(*id);
  return ids;
}

ReferenceSet object_reference_set(const Json& array) {
  ReferenceSet refs;
  if (array.is_array())
    for (const Json& element : array)
      if (const std::string* id = support::json_string(element)) refs.emplace(*id, "objects");
  return refs;
}

void collect_scene_library_entries(const Json& object, IdSet& into) {
  // Adds to what the set already holds, so a caller can gather the keys of several collections
  // with repeated calls.
  if (object.is_object())
    for (const auto& [key, value] : object.items()) into.insert(key);
}

std::string new_library_id(std::string_view prefix, support::RandomSource& random) {
  return std::string(prefix) + "_" + support::uuid_hyphenated(support::new_uuid_v4(random));
}

RenameTable entity_id_renames(IdSet ids, support::RandomSource& random) {
  RenameTable table;
  for (const std::string& id : ids) table.emplace(id, new_library_id("scene_copy", random));
  return table;
}

RenameTable custom_event_renames(IdSet names, std::string_view new_scene_id) {
  constexpr std::string_view prefix = "custom.";
  RenameTable table;
  for (const std::string& name : names) {
    // The first seven characters are cut without a look at them, so names must start with the
    // prefix; min keeps substr from throwing on a shorter name. With scene s2, "custom.door.open"
    // becomes "custom.s2.door.open".
    const std::string_view rest = std::string_view(name).substr(std::min(name.size(), prefix.size()));
    table.emplace(name, std::string(prefix) + std::string(new_scene_id) + "." + std::string(rest));
  }
  return table;
}

RenameTable state_key_renames(IdSet keys, support::RandomSource& random) {
  RenameTable table;
  for (const std::string& key : keys) {
    // The size test comes first because key[4] is read after it. "room.door" gets no table entry,
    // while "room" and "rooms.x" do.
    if (key.size() > 4 && key.starts_with("room") && (key[4] == '.' || key[4] == ':')) continue;
    table.emplace(key, new_library_id("scene_state", random));
  }
  return table;
}

std::vector<double> reciprocal_numbers(const Json& numbers) {
  std::vector<double> out;
  // Zero, and an element that is no number, give infinity, which numbers_to_json_array later turns
  // into null: [2, 4, 0] ends as [0.5, 0.25, null].
  if (numbers.is_array())
    for (const Json& n : numbers) out.push_back(1.0 / support::json_number(n).value_or(0.0));
  return out;
}

std::vector<double> negated_numbers(const Json& numbers) {
  std::vector<double> out;
  // Zero becomes -0.0, which still compares equal to 0.
  if (numbers.is_array())
    for (const Json& n : numbers) out.push_back(-support::json_number(n).value_or(0.0));
  return out;
}

Json numbers_to_json_array(const std::vector<double>& numbers) {
  Json out = Json::array();
  for (double n : numbers) out.push_back(std::isfinite(n) ? Json(n) : Json());
  return out;
}

}  // namespace vornakel::domain
