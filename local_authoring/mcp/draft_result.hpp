#pragma once
// Draft results that stay within one reply: the whole draft when its compact JSON fits 5 MiB
// and the whole result fits 10 MiB less 4 KiB, else a summary of its ids and revision.
#include "local_authoring/mcp/tool_result.hpp"

namespace vornakel::local_authoring::mcp {

inline constexpr std::uint64_t mcp_document_budget = 5 * 1024 * 1024;
inline constexpr std::uint64_t mcp_result_budget = 10 * 1024 * 1024 - 4 * 1024;

// The summary carries `extra`, "document_omitted": true and the draft's scalar id, world_id,
// name, draft_revision, mode, source_draft_id, source_revision and created_at (texts cut to 200
// characters).
Result<McpToolResult, CodeMessageError> summarize_draft_for_mcp(const Json& draft, Json extra);
// The same for a draft already written as compact text: the text itself when it fits, read back
// only to be summarised when it does not.
Result<McpToolReply, CodeMessageError> summarize_draft_text_for_mcp(std::string draft_text, Json extra);

}  // namespace vornakel::local_authoring::mcp
