/*
 * Collects asset ids by walking a JSON tree, with two functions calling each other: one visits
 * arrays and objects, the other applies the name rules to a member and then sends its value back
 * to the walk. Results gather in the caller's set, so duplicates collapse.
 */
#include "validation/references/asset_references.hpp"

namespace vornakel::validation {

namespace {

bool ends_with_asset_id(std::string_view name) {
  constexpr std::string_view suffix = "_asset_id";
  // The length test keeps the subtraction from wrapping. "normal_asset_id" matches, but "asset_id"
  // lacks the leading underscore and is compared by name elsewhere.
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

void add_string_elements(const Json& array, std::set<std::string>& ids, AssetReferenceMode mode) {
  for (const Json& element : array) {
    const std::string* text = support::json_string(element);
    if (text == nullptr) continue;
    if (text->empty() && mode == AssetReferenceMode::document) continue;
    ids.insert(*text);
  }
}

}  // namespace

void collect_asset_ids_from_entry(std::string_view name, const Json& value, std::set<std::string>& ids,
                                  AssetReferenceMode mode) {
  if (collect_asset_ids_of_entry_itself(name, value, ids, mode)) collect_referenced_asset_ids(value, ids, mode);
}

bool collect_asset_ids_of_entry_itself(std::string_view name, const Json& value, std::set<std::string>& ids,
                                       AssetReferenceMode mode) {
  // Returning false tells the caller not to descend, so nothing below these members is collected.
  if (name == "_asset_use_sources" || name == "avatar_motion_sources") return false;
  if (name == "_avatar_set_sources" && mode == AssetReferenceMode::document) return false;
  if (name == "asset" || name == "asset_id" || name == "asset_ref" || ends_with_asset_id(name)) {
    // Empty strings are dropped here in both modes, unlike in id arrays.
    if (const std::string* text = support::json_string(value); text != nullptr && !text->empty()) ids.insert(*text);
  }
  if (name == "body") {
    if (const std::string* text = support::json_string(value)) ids.merge(collect_markdown_image_asset_ids(*text));
  } else if (name == "assets" || name == "asset_ids" || name == "dependency_asset_ids") {
    if (value.is_array()) add_string_elements(value, ids, mode);
  } else if (name == "asset_refs" || name == "model_lod_sets") {
    // The keys are ids themselves. For {"near": [{"asset_id": "far"}]} under model_lod_sets, this
    // adds near, and the later walk of the value adds far.
    if (value.is_object())
      for (const auto& [key, ignored] : value.items()) ids.insert(key);
  }
  return true;
}

bool asset_entry_has_non_image_kind(const Json* entry) {
  if (entry == nullptr) return false;
  const std::string* kind = support::json_string_member(*entry, "kind");
  // An entry without a string kind counts as not an image.
  return kind == nullptr || (*kind != "image" && *kind != "texture" && *kind != "character_image");
}

// Array elements carry no name, so a bare string in an array is collected only through the name
// rules of the member holding it.
void collect_referenced_asset_ids(const Json& value, std::set<std::string>& ids, AssetReferenceMode mode) {
  if (value.is_array()) {
    for (const Json& element : value) collect_referenced_asset_ids(element, ids, mode);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) collect_asset_ids_from_entry(key, member, ids, mode);
  }
}

}  // namespace vornakel::validation
