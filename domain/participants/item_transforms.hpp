#pragma once
// An item's transforms, kept typed until they are written into the state: the value written is
// the one transform_to_json gives, built straight from the numbers.
#include "protocol/world/transform.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// transform_to_json's value: {"position", "rotation", "scale"}, each a list of the numbers, a
// component that is NaN or infinite written null.
Json item_transform_json(const protocol::Transform& transform);
// Makes `out` hold item_transform_json(transform), writing the numbers into its lists where it
// holds that shape already (the three members and nothing else, each a list of the length).
void write_item_transform(Json& out, const protocol::Transform& transform);

}  // namespace vornakel::domain
