#include "local_authoring/mcp/draft_result.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "local_authoring/core/api_error.hpp"
#include "support/json_text.hpp"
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

constexpr std::array<std::string_view, 8> summary_members{"id",   "world_id",        "name",            "draft_revision",
                                                          "mode", "source_draft_id", "source_revision", "created_at"};

Json draft_summary(const Json& draft, Json extra) {
  if (!extra.is_object()) extra = Json::object();
  extra["document_omitted"] = true;
  for (const std::string_view name : summary_members) {
    const Json* value = support::json_member(draft, name);
    if (value == nullptr) continue;
    if (value->is_boolean() || value->is_number()) extra[std::string(name)] = *value;
    if (const std::string* text = support::json_string(*value)) extra[std::string(name)] = first_characters(*text, 200);
  }
  return extra;
}

// The members of the object `text` holds that a summary shows, read past everything else (the
// document above all) without building it; a repeated key's last value counts, as when read
// whole. None when the text holds no object.
std::optional<Json> summary_members_of_text(std::string_view text) {
  support::JsonTextReader reader(text);
  const auto open = reader.parse_whitespace();
  if (!open || *open != '{') return std::nullopt;
  reader.discard();
  Json members = Json::object();
  bool first = true;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key) return std::nullopt;
    if (!*key) break;
    if (!reader.parse_object_colon()) return std::nullopt;
    if (std::find(summary_members.begin(), summary_members.end(), **key) == summary_members.end()) {
      if (!reader.ignore_value()) return std::nullopt;
      continue;
    }
    auto value = reader.parse_value();
    if (!value) return std::nullopt;
    members[std::move(**key)] = std::move(*value);
  }
  return members;
}

}  // namespace

Result<McpToolResult, CodeMessageError> summarize_draft_for_mcp(const Json& draft, Json extra) {
  // The measurement only counts; a tree holds no value the writer could refuse, so a failure
  // here always means "too large".
  if (fits(draft, mcp_document_budget)) {
    McpToolResult full = TRY(mcp_tool_success_result(draft));
    if (fits(full, mcp_result_budget)) return full;
  }
  return mcp_tool_success_result(draft_summary(draft, std::move(extra)));
}

Result<McpToolReply, CodeMessageError> summarize_draft_text_for_mcp(std::string draft_text, Json extra) {
  if (draft_text.size() <= mcp_document_budget) {
    const std::uint64_t success_size = mcp_tool_success_text_size(draft_text);
    if (success_size <= mcp_result_budget) return McpToolValueText{std::move(draft_text), success_size};
  }
  // The text is the value's compact form, so the value measures the same and gets the summary.
  if (std::optional<Json> members = summary_members_of_text(draft_text))
    return TRY(mcp_tool_success_result(draft_summary(*members, std::move(extra))));
  auto draft = support::parse_json_text(draft_text);
  if (!draft) return std::unexpected(internal_error());
  return TRY(summarize_draft_for_mcp(*draft, std::move(extra)));
}

}  // namespace vornakel::local_authoring::mcp
