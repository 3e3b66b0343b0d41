#pragma once
// The typed-reading gate for a document of which only some objects may have changed since it
// last passed the gate.
#include <functional>
#include <set>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::protocol {

// The gate for a document whose objects other than `objects` are known to read: it passes
// exactly when the whole gate would, reading only the listed objects (absent ones skipped).
Result<void, std::string> parse_world_document_json(const Json& document,
                                                    const std::set<std::string, std::less<>>& objects);

}  // namespace vornakel::protocol
