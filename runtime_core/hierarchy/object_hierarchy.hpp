#pragma once
// Parents-first listing of a document's objects. The participant projection walks the list
// once and hands each object's state down to its children, so every parent must come first.
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::runtime_core {

// `objects`: the document's `objects` map (id → object). Reads only `parent_id` and `order`
// of each object. Objects are taken by ascending `order` (IEEE total order; ties and missing
// orders, which count as +0, by id bytes), each pulling its unplaced ancestors in front of it,
// topmost first. A parent chain that never reaches a root fails with one Japanese text.
// A value that is not an object is an empty map.
Result<std::vector<std::string>, std::string> check_object_hierarchy_cycles(const Json& objects);

}  // namespace vornakel::runtime_core
