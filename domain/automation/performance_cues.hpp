#pragma once
// When a performance cue no longer applies.
#include <cstdint>

#include "support/json.hpp"

namespace vornakel::domain {

// Its "epoch" is another than the current one, its integer "expires_at" has come, or it has no
// recipient left.
bool performance_cue_expired(const Json& cue, const Json& epoch, std::int64_t now);

}  // namespace vornakel::domain
