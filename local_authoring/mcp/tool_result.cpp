#include "local_authoring/mcp/tool_result.hpp"

#include <string>

#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

constexpr std::size_t message_limit = 2000;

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

McpToolResult mcp_tool_error_result(const CodeMessageError& error) {
  Json inner = Json::object();
  inner["code"] = error.code;
  inner["message"] = error.code == "io_error"
                         ? std::string("ローカルファイルを読み書きできませんでした。指定パスとアクセス権を確認してください。")
                         : std::string(support::utf8_first_scalars(error.message, message_limit));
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
