#pragma once
// Equality of values as the writers write them, for callers that keep written texts and must
// know whether a text still stands for a value.
#include "support/json.hpp"

namespace vornakel::support {

// Equal and written alike: as json_equal, but 0.0 and -0.0 differ.
bool json_same_text(const Json& a, const Json& b);

}  // namespace vornakel::support
