#pragma once
// The routes of assets, uploads and library folders. Each takes the request as the router
// matched it; the asset id, when the path has one, is its second segment.
#include <set>
#include <string>
#include <string_view>

#include "local_authoring/api/route_table.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// True keeps the record in the asset list: the query holds "include_hidden=true" anywhere, or
// the record's `hidden` is not the boolean true.
bool object_listed_unless_hidden(std::string_view query, const Json& record);

Result<Json, CodeMessageError> list_assets(const LocalApiRoute& request);
Result<Json, CodeMessageError> read_asset(const LocalApiRoute& request);
Result<Json, CodeMessageError> read_asset_collision(const LocalApiRoute& request);

// A usable asset's file (only the record's own path under assets/ is read) as
// {`mime_type`, `size`, `data` (Base64)}.
Result<Json, CodeMessageError> read_asset_content_json(const LocalApiRoute& request);
Result<Json, CodeMessageError> create_upload_intent(const LocalApiRoute& request);
Result<Json, CodeMessageError> store_upload(const LocalApiRoute& request);
Result<Json, CodeMessageError> complete_upload(const LocalApiRoute& request);
Result<Json, CodeMessageError> change_asset(const LocalApiRoute& request);
Result<Json, CodeMessageError> delete_asset(const LocalApiRoute& request);

// The asset ids in use: every draft, version and prefab document, every avatar set, and the
// running preview session.
Result<std::set<std::string>, CodeMessageError> asset_ids_in_use(const ProjectSession& session);
// What the running local preview refers to, its own copy of the world and everything the
// session made of it, beyond its draft.
void add_preview_session_asset_ids(const ProjectSession& session, std::set<std::string>& ids);

Result<Json, CodeMessageError> list_asset_folders(const LocalApiRoute& request);
Result<Json, CodeMessageError> change_asset_folders(const LocalApiRoute& request);
Result<Json, CodeMessageError> move_assets_to_folder(const LocalApiRoute& request);

}  // namespace vornakel::local_authoring
