#pragma once
// The routes of assets, uploads and library folders. Each takes the request as the router
// matched it; the asset id, when the path has one, is its second segment.
#include <cstdint>
#include <optional>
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

// A read of an asset's stored bytes: the status (200, 206 for a range, 416 for a range that
// can't be served), the record's MIME type, the file's size, the Content-Range of a ranged
// answer and the bytes served (none for HEAD and 416).
struct AssetContent {
  int status = 200;
  std::string mime_type;
  std::uint64_t total = 0;
  std::optional<std::string> content_range;
  std::string bytes;
};
// A usable asset's file, whole or the one range `range` (a Range value) asks for; only the
// record's own path under assets/ is read.
Result<AssetContent, CodeMessageError> read_asset_content(const ProjectSession& session, std::string_view id,
                                                          const std::string* range, bool head);
// The same for an answer of JSON only (the window's local API requests): the whole file as
// {`mime_type`, `size`, `data` (Base64)}.
Result<Json, CodeMessageError> read_asset_content_json(const LocalApiRoute& request);
Result<Json, CodeMessageError> create_upload_intent(const LocalApiRoute& request);
Result<Json, CodeMessageError> store_upload(const LocalApiRoute& request);
Result<Json, CodeMessageError> complete_upload(const LocalApiRoute& request);
Result<Json, CodeMessageError> change_asset(const LocalApiRoute& request);
Result<Json, CodeMessageError> delete_asset(const LocalApiRoute& request);

// The asset ids in use: every draft, version and prefab document, every avatar set, and the
// running preview session.
std::set<std::string> asset_ids_in_use(const ProjectSession& session);
// What the running local preview refers to, its own copy of the world and everything the
// session made of it, beyond its draft.
void add_preview_session_asset_ids(const ProjectSession& session, std::set<std::string>& ids);

Result<Json, CodeMessageError> list_asset_folders(const LocalApiRoute& request);
Result<Json, CodeMessageError> change_asset_folders(const LocalApiRoute& request);
Result<Json, CodeMessageError> move_assets_to_folder(const LocalApiRoute& request);

}  // namespace vornakel::local_authoring
