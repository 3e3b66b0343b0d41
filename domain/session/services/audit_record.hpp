#pragma once
// Audit records: the trace some changes leave in the state's "audit" list.
#include <cstdint>
#include <string_view>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Appends {"actor", "at", "data", "epoch", "id", "kind"}; "actor" is the actor record's "id"
// (null for a system action). A state whose "audit" is missing or null gets a new list; any other
// kind of value is left alone and nothing is appended.
void append_audit_record(Json& state, const Json& actor, std::string_view kind, Json data, std::int64_t at,
                         support::RandomSource& random);

}  // namespace vornakel::domain
