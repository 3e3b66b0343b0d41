#pragma once
// How asset records show through the local API.
#include "support/json.hpp"

namespace vornakel::local_authoring {

// The record without `path`, `upload_size` and `included`; a `collision` member of `metadata`
// is announced only as `collision_available` true.
Json public_asset_record_view(const Json& record);

// Every asset's public view by id, with `can_use` (ready and not revoked) and, when usable,
// `url` "/api/assets/<encoded id>/content".
Json project_asset_views_with_urls(const Json& assets);

}  // namespace vornakel::local_authoring
