#include "local_authoring/mcp/draft_result.hpp"

#include <array>

#include "local_authoring/core/api_error.hpp"
#include "support/response_budget.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count)
    if (!support::utf8_decode_next(text, pos)) ++pos;
  return text.substr(0, pos);
}

bool fits(const Json& value, std::uint64_t budget) {
  support::McpResponseBudget counter{budget, false};
  return serialize_json_within_response_budget(value, counter).has_value();
}

}  // namespace

Result<McpToolResult, CodeMessageError> summarize_draft_for_mcp(const Json& draft, Json extra) {
  if (!extra.is_object()) extra = Json::object();
  extra["document_omitted"] = true;
  static constexpr std::array<std::string_view, 8> members{"id",   "world_id",        "name",            "draft_revision",
                                                           "mode", "source_draft_id", "source_revision", "created_at"};
  for (const std::string_view name : members) {
    const Json* value = support::json_member(draft, name);
    if (value == nullptr) continue;
    if (value->is_boolean() || value->is_number()) extra[std::string(name)] = *value;
    if (const std::string* text = support::json_string(*value)) extra[std::string(name)] = first_characters(*text, 200);
  }
  // The measurement only counts; a tree holds no value the writer could refuse, so a failure
  // here always means "too large".
  if (fits(draft, mcp_document_budget)) {
    McpToolResult full = TRY(mcp_tool_success_result(draft));
    if (fits(full, mcp_result_budget)) return full;
  }
  return mcp_tool_success_result(extra);
}

Result<McpToolReply, CodeMessageError> summarize_draft_text_for_mcp(std::string draft_text, Json extra) {
  if (draft_text.size() <= mcp_document_budget && mcp_tool_success_text_size(draft_text) <= mcp_result_budget)
    return McpToolValueText{std::move(draft_text)};
  auto draft = support::parse_json_text(draft_text);
  if (!draft) return std::unexpected(internal_error());
  return TRY(summarize_draft_for_mcp(*draft, std::move(extra)));
}

}  // namespace vornakel::local_authoring::mcp
