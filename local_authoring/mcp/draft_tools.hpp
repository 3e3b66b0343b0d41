#pragma once
// The tools that prepare, create, change, save and delete drafts and versions of the selected
// project. Each checks its arguments, sends its requests to the local API and keeps the
// connection's draft write access up to date.
#include <string>
#include <string_view>

#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/mcp/tool_result.hpp"

namespace vornakel::local_authoring::mcp {

// "/worlds/{world}/drafts/{draft_id}" for the argument "draft_id"; with `writes` the draft must
// be writable for this connection.
Result<std::string, CodeMessageError> require_writable_draft(McpConnection& connection, const Json& arguments,
                                                             bool writes);

// prepare_draft: the draft itself or this connection's working copy of it.
Result<McpToolReply, CodeMessageError> prepare_mcp_draft(McpConnection& connection, const Json& arguments);

// create_draft, create_working_draft, save_draft, edit_draft, draft_history, draft_lease,
// save_version, delete_draft and delete_version; none for any other name. A tool may take the
// values it sends on out of `arguments`.
std::optional<Result<McpToolReply, CodeMessageError>> call_draft_tool(McpConnection& connection,
                                                                       std::string_view name, Json&& arguments);

}  // namespace vornakel::local_authoring::mcp
