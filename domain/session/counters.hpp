#pragma once
// Record ids, revision counters and the shared default values of the session domain.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// prefix + "_" + 32 lower-case hex digits of a random version-4 UUID.
using support::new_prefixed_id;

// object[key] + 1 when it is a non-negative integer, else 1; stored and returned. The largest
// counter stays where it is instead of wrapping to 0. A null object becomes an object first; any
// other non-object is left alone (and 1 is returned).
std::uint64_t bump_json_counter(Json& object, std::string_view key);
// The state's own counter state[key] raised the same way, kept first by the works under way.
std::uint64_t bump_state_counter(Json& state, std::string_view key);
// state.entity_revisions[type + ":" + id] raised the same way.
void bump_entity_revision(Json& state, std::string_view entity_type, std::string_view entity_id);
// How many keys of `receipts` (a state's "operations", 0 unless a map) begin with the participant
// id and ":": what a participant's operation counter is counted from when it has none. Keys are
// held in order, so only that participant's are visited.
std::uint64_t count_participant_receipts(const Json& receipts, std::string_view participant_id);

// {"include_gm": false, "scope": "all"}
Json default_audience_all();
// Identity transform written with integers.
Json default_transform_value();
// A copy of the elements of an array; an empty list for anything else.
std::vector<Json> clone_json_array_or_empty(const Json& value);

// Floats widened to double; a non-finite component is written as null.
Json vec3_to_json(float x, float y, float z);
Json quat_to_json(float x, float y, float z, float w);

}  // namespace vornakel::domain
