#include "local_authoring/mcp/tool_result.hpp"

#include <string>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_compact_texts.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

constexpr std::size_t message_limit = 2000;

// The project lock is held for the length of one request; the local preview takes it on every
// step, so a tool call meets it now and then and only has to try again.
std::string tool_error_message(const CodeMessageError& error) {
  if (error.code == "io_error" && !is_missing_asset_file_error(error))
    return "ローカルファイルを読み書きできませんでした。指定パスとアクセス権を確認してください。";
  if (error.code == "conflict" && error.message == kProjectLockBusyMessage)
    return "ローカル試遊または別のウィンドウがこのプロジェクトを使用中です。少し待ってから同じ呼び出しを再試行してください。";
  return std::string(support::utf8_first_scalars(error.message, message_limit));
}

Json text_content(std::string text) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return Json::array({std::move(item)});
}

}  // namespace

Result<McpToolResult, CodeMessageError> mcp_tool_success_result(const Json& value) {
  Json structured = Json::object();
  structured["ok"] = true;
  structured["result"] = value;
  McpToolResult result = Json::object();
  result["content"] = text_content(support::to_compact_json(value));
  result["structuredContent"] = std::move(structured);
  return result;
}

namespace {

// The success text around the value: before its quoted form, between that and the value, after.
constexpr std::string_view success_head = R"({"content":[{"text":")";
constexpr std::string_view success_middle = R"(","type":"text"}],"structuredContent":{"ok":true,"result":)";
constexpr std::string_view success_tail = "}}";

}  // namespace

void append_mcp_tool_success_text(std::string& out, std::string_view value_text, std::uint64_t success_size) {
  const std::size_t inside = success_size - success_head.size() - success_middle.size() - value_text.size() - success_tail.size();
  out += success_head;
  // The quoting may write over 7 bytes past its end, where the middle goes next.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + inside + 7, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(support::write_json_string_inside(value_text, data + start) - data);
  });
  out += success_middle;
  out += value_text;
  out += success_tail;
}

Result<void, support::OsError> put_mcp_tool_success_text(
    std::string_view value_text, const std::function<Result<void, support::OsError>(std::string_view)>& put) {
  // A byte quotes to at most six (a control byte as \u00xx); the quoting may write over 7 bytes
  // past its end.
  constexpr std::size_t piece = 16384;
  TRY(put(success_head));
  std::string quoted;
  for (std::size_t at = 0; at < value_text.size(); at += piece) {
    const std::string_view part = value_text.substr(at, piece);
    quoted.resize_and_overwrite(6 * part.size() + 7, [&](char* data, std::size_t) {
      return static_cast<std::size_t>(support::write_json_string_inside(part, data) - data);
    });
    TRY(put(quoted));
  }
  TRY(put(success_middle));
  TRY(put(value_text));
  return put(success_tail);
}

std::uint64_t mcp_tool_success_text_size(std::string_view value_text) {
  // The quoted form without its two quotes.
  return success_head.size() + (support::json_quoted_size(value_text) - 2) + success_middle.size() + value_text.size() +
         success_tail.size();
}

McpToolResult mcp_tool_error_result(const CodeMessageError& error) {
  Json inner = Json::object();
  inner["code"] = error.code;
  inner["message"] = tool_error_message(error);
  Json body = Json::object();
  body["ok"] = false;
  body["error"] = std::move(inner);
  McpToolResult result = Json::object();
  result["content"] = text_content(support::to_compact_json(body));
  result["structuredContent"] = std::move(body);
  result["isError"] = true;
  return result;
}

}  // namespace vornakel::local_authoring::mcp
