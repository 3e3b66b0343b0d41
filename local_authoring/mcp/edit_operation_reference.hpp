#pragma once
// The edit-operation section of the api topic. It is written from the protocol's own record
// tables (the tagged EditOperation, its payload records, EditBatch and Precondition), so the
// list of operations, their keys, kinds and required keys cannot drift from what edit_draft reads.
// The words around the tables, each operation's note and its example are guide/edit_operations.md.
#include <string>

namespace vornakel::local_authoring::mcp {

// The Markdown section, built once; it ends at its last line, without the line
// feed, for api.md to lay out what follows.
const std::string& edit_operation_reference();

}  // namespace vornakel::local_authoring::mcp
