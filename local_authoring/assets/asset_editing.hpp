#pragma once
// Changing the editable members of one asset record.
#include <set>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Every member of the body is checked before anything changes (a bad body is reported before
// an unknown id); the values are then stored as sent and the record's folder, with its
// ancestors, joins the folder set. Replies the record's public view.
Result<Json, CodeMessageError> update_asset_record(Json& assets, std::set<std::string>& folders, std::string_view id,
                                                   const Json& body);

}  // namespace vornakel::local_authoring
