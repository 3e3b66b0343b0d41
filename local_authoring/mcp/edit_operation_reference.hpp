#pragma once
// The edit-operation section of the api topic. It is written from the protocol's own record
// tables (the tagged EditOperation, its payload records, EditBatch and Precondition), so the
// list of operations, their keys, kinds and required keys cannot drift from what edit_draft reads.
#include <string>
#include <string_view>
#include <vector>

namespace vornakel::local_authoring::mcp {

// One operation's example as the reference shows it: JSON text of one element of `operations`.
struct EditOperationExample {
  std::string_view type;
  std::string_view json;
};

// Every example the reference shows, one per operation type, in the protocol's order.
const std::vector<EditOperationExample>& edit_operation_examples();

// The Markdown section, built once from the tables.
const std::string& edit_operation_reference();

}  // namespace vornakel::local_authoring::mcp
