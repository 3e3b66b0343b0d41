/*
 * Walks a JSON tree and replaces asset ids, with the name of a member deciding whether its strings
 * or keys are ids. The two main functions call each other: one visits the children of a container,
 * the other handles a named member and then hands its value back for the levels below.
 */
#include "local_authoring/assets/asset_id_remap.hpp"

#include <string_view>

#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::local_authoring {
namespace {

// Looks up once and does not follow chains: with a->b and b->c, "a" becomes "b" and stays so.
void remap_string(Json& value, const AssetIdMapping& mapping) {
  if (const std::string* id = support::json_string(value))
    if (const auto found = mapping.find(*id); found != mapping.end()) value = found->second;
}

void remap_member(std::string_view name, Json& value, const AssetIdMapping& mapping) {
  if (name == "asset" || name == "asset_id" || name == "asset_ref" || name.ends_with("_asset_id")) {
    remap_string(value, mapping);
  } else if ((name == "asset_refs" || name == "model_lod_sets") && value.is_object()) {
    // Re-inserted in the order of the old names: of two names that become equal, the one that
    // sorted last wins.
    Json rebuilt = Json::object();
    for (auto& [key, member] : value.items()) {
      const auto found = mapping.find(key);
      rebuilt[found != mapping.end() ? found->second : key] = std::move(member);
    }
    value = std::move(rebuilt);
  } else if ((name == "assets" || name == "asset_ids" || name == "dependency_asset_ids") && value.is_array()) {
    for (Json& element : value) remap_string(element, mapping);
  } else if (name == "body" && value.is_string()) {
    value = validation::rewrite_handout_markdown_assets(*support::json_string(value), mapping);
  }
  // Runs after the renaming so that ids nested deeper are reached as well; a plain string passes
  // through unchanged.
  remap_asset_ids_in_json(value, mapping);
}

}  // namespace

void remap_asset_ids_in_json(Json& value, const AssetIdMapping& mapping) {
  if (mapping.empty()) return;
  if (value.is_array()) {
    for (Json& element : value) remap_asset_ids_in_json(element, mapping);
  } else if (value.is_object()) {
    // The member's value may be replaced during the loop, but no key of this object is added or
    // removed, which keeps the iteration valid.
    for (auto& [key, member] : value.items()) remap_member(key, member, mapping);
  }
}

}  // namespace vornakel::local_authoring
