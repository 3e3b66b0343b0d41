#pragma once
// A copy of a large tree made on a few threads at once: copying a world document of ten
// thousand entities on one thread takes tens of milliseconds, nearly all of it spent making
// the nodes of its entity tables one after the other.
#include "support/json.hpp"

namespace vornakel::support {

// The same value as `Json(value)`. The entries of the large object-valued members of an object
// are copied in slices, each slice on a thread of its own (or on this one when no thread can be
// started); a smaller value is copied here as it is.
Json copy_json_in_slices(const Json& value);
// Whether copy_json_in_slices copies the value on more than one thread.
bool copies_in_slices(const Json& value);

}  // namespace vornakel::support
