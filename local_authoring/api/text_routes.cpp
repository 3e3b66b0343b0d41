/*
 * Both handlers need one string member of the body and answer from it alone, without touching the
 * session; without that string the request itself fails.
 */
#include "local_authoring/api/text_routes.hpp"

#include "automation/lua_sandbox.hpp"
#include "local_authoring/core/api_error.hpp"
#include "validation/markdown/markdown_view.hpp"

namespace vornakel::local_authoring {

Result<Json, CodeMessageError> check_lua_script_source(const LocalApiRoute& request) {
  const std::string* source = support::json_string_member(request.body, "source");
  if (source == nullptr) return std::unexpected(invalid_request_error("source に確かめるLuaのソースを文字列で指定してください。"));
  auto checked = automation::compile_check_lua_source(*source);
  if (checked) return Json{{"passed", true}};
  // A script that does not compile is still a successful answer, so the caller gets the message as
  // data, not as a request error.
  Json answer{{"passed", false}, {"message", checked.error()}};
  // The line number comes from the error text, looked up under the world script chunk name.
  if (auto line = automation::lua_error_line(checked.error(), automation::world_script_chunk_name))
    answer["line"] = static_cast<std::uint64_t>(*line);
  return answer;
}

Result<Json, CodeMessageError> view_markdown_text(const LocalApiRoute& request) {
  const std::string* text = support::json_string_member(request.body, "text");
  if (text == nullptr) return std::unexpected(invalid_request_error("text に表示するMarkdownを文字列で指定してください。"));
  // Whatever the view returns is passed on unchanged.
  return validation::markdown_view(*text);
}

}  // namespace vornakel::local_authoring
