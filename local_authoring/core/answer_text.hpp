#pragma once
// Pieces of an answer's compact text gathered in memory, so that a small answer reaches its sink
// in a few whole runs rather than a write per member.
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// Appends the compact text of `value`, the bytes `write_compact_answer` gives for it.
void append_compact_value(std::string& out, const Json& value);

}  // namespace vornakel::local_authoring
