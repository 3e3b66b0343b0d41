#pragma once
// A running session's live object state following an edit of its document: runtime records take
// the edited keys and components, removed objects lose their records and animations.
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// Once per changed entity, after the document was written. A state without `runtime_objects`
// (a draft) is left as it is.
void sync_runtime_after_edit(Json& state, std::string_view collection, std::string_view id, const Json& before,
                             const Json& after);

}  // namespace vornakel::domain
