// Placing a library scene into a draft: the plan comes back for the front end to apply; the
// scene's assets join the project, and the request's commit keeps them.
#include "domain/world/scene_library.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_id_remap.hpp"
#include "local_authoring/assets/asset_import.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/library/scene_library_assets.hpp"
#include "local_authoring/library/scene_library_entries.hpp"
#include "local_authoring/project/project_folder.hpp"

namespace vornakel::local_authoring {

// The order matters: everything that can refuse the placement itself runs before the first asset
// is copied, and the project's asset table is filled before the result is checked against it.
Result<Json, CodeMessageError> instantiate_scene_library_entry(ProjectSession& session, const SceneLibraryStore& store,
                                                               std::string_view entry_id, const Json& body) {
  // The id is only validated. No reply is looked up or recorded, so a repeated request works out a
  // new plan.
  TRY(require_scene_library_operation_id(body));
  const Json target = TRY(load_draft_at_expected_revision(session, body));
  const Json file = TRY(read_scene_library_snapshot(store, entry_id));
  const Json* snapshot = support::json_member(file, "snapshot");
  Json saved = snapshot != nullptr ? *snapshot : Json();
  const Json* library_assets = support::json_member(file, "assets");
  if (library_assets == nullptr || !library_assets->is_object()) return std::unexpected(not_found_error());
  const Json* saved_document = support::json_member(saved, "document");
  // Takes the document with its library ids, because `library_assets` is keyed by them.
  const AssetImportPlan plan = TRY(import_assets_for_document(session.root, session.state.assets, *library_assets,
                                                              saved_document != nullptr ? *saved_document : Json()));
  // Must come before the placement, so that the placed document names assets by their project ids.
  remap_asset_ids_in_json(saved, plan.mapping);
  const Json* bindings = support::json_member(body, "scene_bindings");
  auto placed = domain::load_scene_from_library(saved, target, bindings != nullptr ? *bindings : Json::object());
  if (!placed) return std::unexpected(api_error_from_domain(placed.error()));
  Json result = std::move(*placed);
  const Json* document = support::json_member(result, "document");
  TRY(parse_world_document(document != nullptr ? *document : Json()));
  // `target_id` is the id in the project, `source_id` the key in the library's records.
  for (const auto& [target_id, added] : plan.added) {
    const Json* source = support::json_member(*library_assets, added.source_id);
    const auto library_file = TRY(resolve_scene_library_asset_path(store, *source));
    // Unlike a copy into the library, this one gives a destination: the path chosen in the new
    // record.
    TRY(store_scene_library_assets(library_file, session.root, *support::json_string_member(added.record, "path"),
                                   added.record));
    session.state.assets[target_id] = added.record;
  }
  // Can only run after the loop, since the document refers to assets that were just added.
  TRY(check_document_project_refs(session, *support::json_member(result, "document")));
  result["preview_assets"] = project_asset_views_with_urls(session.state.assets);
  return result;
}

}  // namespace vornakel::local_authoring
