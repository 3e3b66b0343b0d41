/*
 * Shapes stored asset records for display through the local API. The view of one record leaves out
 * storage details, and the view of the whole table passes each record through it before adding
 * whether the asset is usable and where its content is served. The stored records are read, not
 * changed.
 */
#include "local_authoring/assets/asset_views.hpp"

#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

Json public_asset_record_view(const Json& record) {
  const Json::object_t* members = record.get_ptr<const Json::object_t*>();
  // A record that is not an object has no members to filter, so it is returned as it stands.
  if (members == nullptr) return record;
  // Copied member by member: a model's collision shape, most of its record, never shows.
  Json view = Json::object();
  for (const auto& [key, value] : *members) {
    if (key == "path" || key == "upload_size" || key == "included") continue;
    const Json::object_t* metadata = key == "metadata" ? value.get_ptr<const Json::object_t*>() : nullptr;
    if (metadata == nullptr || !metadata->contains("collision")) {
      view[key] = value;
      continue;
    }
    Json shown = Json::object();
    for (const auto& [name, member] : *metadata)
      if (name != "collision") shown[name] = member;
    shown["collision_available"] = true;
    view[key] = std::move(shown);
  }
  return view;
}

Json project_asset_views_with_urls(const Json& assets) {
  Json views = Json::object();
  if (!assets.is_object()) return views;
  for (const auto& [id, record] : assets.items()) {
    Json view = public_asset_record_view(record);
    // Members cannot be set on such a view, so it goes out without `can_use` or `url`.
    if (!view.is_object()) {
      views[id] = std::move(view);
      continue;
    }
    const bool usable = asset_record_usable(record);
    view["can_use"] = usable;
    if (usable) view["url"] = "/api/assets/" + percent_encode_url_component(id) + "/content";
    views[id] = std::move(view);
  }
  return views;
}

}  // namespace vornakel::local_authoring
