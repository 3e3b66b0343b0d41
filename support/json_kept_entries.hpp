#pragma once
// An object held as its kept text (support/json_kept_text.hpp) read member by member and entry by
// entry, so that what is asked of it costs one entry's tree at a time.
#include <functional>
#include <string_view>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::support {

// The members of a kept text of an object, one at a time, with no tree of the whole made: each
// member that is an object with members entry by entry (`entry`, with the entry's value), any
// other member whole (`member`). An error for any other value.
Result<void, JsonReadError> visit_kept_object_entries(
    const Json& value, const std::function<void(std::string_view member, const Json& value)>& member,
    const std::function<void(std::string_view collection, std::string_view key, const Json& entry)>& entry);

}  // namespace vornakel::support
