#pragma once
// The avatar sets a JSON tree refers to. Two walks with different purposes: the reference walk
// leaves out edit history and a session's avatar-set attachment (ids that occur only there are
// not references), while the source walk, which decides whether data may leave the project
// through an archive, leaves nothing out.
#include <set>
#include <string>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::validation {

// Non-empty strings of `set_id` and `avatar_set_id`, skipping `history`, `operations`,
// `checkpoints` and `_avatar_set_sources`.
void collect_referenced_avatar_set_ids(const Json& value, std::set<std::string>& ids);
// Whether the tree carries any avatar-set data: a non-empty `set_id` or `avatar_set_id` string
// at any depth; inside `avatar_set_sources` and `_avatar_set_sources` a key, a string or an id;
// or such a sources member that is not null or empty even when it names no id.
bool carries_avatar_set_data(const Json& value);
// avatar_set_export_unsupported when the document carries avatar-set data.
Result<void, CodeMessageError> ensure_no_avatar_set_for_transfer(const Json& document);

}  // namespace vornakel::validation
