#pragma once
// Selections with which scenes are saved into and loaded from the scene library.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

using IdSet = std::set<std::string, std::less<>>;
using ReferenceSet = std::set<std::pair<std::string, std::string>>;  // (id, collection)
using RenameTable = std::map<std::string, std::string, std::less<>>;

IdSet collect_scene_object_id_set(const Json& document, std::string_view scene_id);
std::vector<std::string> collect_keys_missing_from_map(const IdSet& wanted, const IdSet& present);
IdSet select_lua_script_ids(IdSet ids, const std::map<std::string, std::string, std::less<>>& collections);
// {"id", "name"} per id: the preset's text "title", else its text "name", else the id.
std::vector<Json> collect_scene_preset_titles(const IdSet& ids, const Json& document);
IdSet collect_entry_id_set(const Json& array);
ReferenceSet object_reference_set(const Json& array);
void collect_scene_library_entries(const Json& object, IdSet& into);
// prefix + "_" + a new v4 UUID in its hyphenated form: the ids that loaded library content gets.
std::string new_library_id(std::string_view prefix, support::RandomSource& random);
RenameTable entity_id_renames(IdSet ids, support::RandomSource& random);
RenameTable custom_event_renames(IdSet names, std::string_view new_scene_id);
// Keys starting "room." or "room:" stay shared.
RenameTable state_key_renames(IdSet keys, support::RandomSource& random);
std::vector<double> reciprocal_numbers(const Json& numbers);
std::vector<double> negated_numbers(const Json& numbers);
// Non-finite values are written as null.
Json numbers_to_json_array(const std::vector<double>& numbers);

}  // namespace vornakel::domain
