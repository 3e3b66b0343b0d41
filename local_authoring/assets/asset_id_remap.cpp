#include "local_authoring/assets/asset_id_remap.hpp"

#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::local_authoring {

namespace {

bool names_one_asset(std::string_view key) {
  return key == "asset" || key == "asset_id" || key == "asset_ref" || key.ends_with("_asset_id");
}

void remap_string(Json& value, const std::map<std::string, std::string>& mapping) {
  if (!value.is_string()) return;
  if (auto found = mapping.find(value.get_ref<const std::string&>()); found != mapping.end()) value = found->second;
}

}  // namespace

void remap_asset_ids_in_json(Json& value, const std::map<std::string, std::string>& mapping) {
  if (value.is_array()) {
    for (Json& element : value) remap_asset_ids_in_json(element, mapping);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [key, member] : value.items()) {
    if (names_one_asset(key)) {
      remap_string(member, mapping);
    } else if ((key == "asset_refs" || key == "model_lod_sets") && member.is_object()) {
      // Old names in byte order: when two land on one new name the last old name wins.
      Json rebuilt = Json::object();
      for (auto& [name, entry] : member.items()) {
        auto found = mapping.find(name);
        rebuilt[found != mapping.end() ? found->second : name] = std::move(entry);
      }
      member = std::move(rebuilt);
    } else if ((key == "assets" || key == "asset_ids" || key == "dependency_asset_ids") && member.is_array()) {
      for (Json& element : member) remap_string(element, mapping);
    } else if (key == "body" && member.is_string()) {
      member = validation::rewrite_handout_markdown_assets(member.get_ref<const std::string&>(), mapping);
    }
    remap_asset_ids_in_json(member, mapping);
  }
}

}  // namespace vornakel::local_authoring
