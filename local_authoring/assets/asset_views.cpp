#include "local_authoring/assets/asset_views.hpp"

#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

Json public_asset_record_view(const Json& record) {
  Json view = record;
  if (!view.is_object()) return view;
  for (const char* internal : {"path", "upload_size", "included"}) view.erase(internal);
  if (Json* metadata = support::json_member(view, "metadata"); metadata != nullptr && metadata->contains("collision")) {
    metadata->erase("collision");
    (*metadata)["collision_available"] = true;
  }
  return view;
}

Json project_asset_views_with_urls(const Json& assets) {
  Json views = Json::object();
  if (!assets.is_object()) return views;
  for (const auto& [id, record] : assets.items()) {
    Json view = public_asset_record_view(record);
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
