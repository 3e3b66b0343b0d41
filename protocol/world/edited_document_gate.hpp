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

// The declared members of one entry of a document's objects, found in one pass over it; none
// of an entry that is no map.
struct DocumentObjectMembers {
  const Json* id = nullptr;
  const Json* kind = nullptr;
  const Json* transform = nullptr;
  const Json* name = nullptr;
  const Json* parent_id = nullptr;
  const Json* order = nullptr;
  const Json* scene_id = nullptr;
  const Json* components = nullptr;
};
DocumentObjectMembers document_object_members(const Json& object);

// The typed reading of one entry of a document's objects, given its members: what the gate says
// of that entry.
Result<void, std::string> read_document_object(const Json& object, const DocumentObjectMembers& members);
// The gate for a caller that has read every entry of the objects map itself, in key order, with
// read_document_object: `objects_read` is the first failure among them, or success. Passes and
// fails exactly as the whole gate would.
Result<void, std::string> parse_world_document_json(const Json& document, const Result<void, std::string>& objects_read);

}  // namespace vornakel::protocol
