#include "local_authoring/mcp/draft_tools.hpp"

#include <array>
#include <optional>
#include <utility>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/draft_result.hpp"
#include "local_authoring/mcp/project_selection.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

using ToolAnswer = Result<McpToolResult, CodeMessageError>;

CodeMessageError draft_not_writable_error() {
  return new_code_message_error("draft_not_writable", "prepare_draftで編集先を取得し、返されたidを指定してください。");
}

using support::member_or_null;

// The id a create or save answered with; without one the write access stays as it was.
Result<std::string, CodeMessageError> answered_draft_id(const Json& answer) {
  const std::string* id = support::json_string_member(answer, "id");
  if (id == nullptr) return std::unexpected(not_found_error());
  return *id;
}

using ToolReply = Result<McpToolReply, CodeMessageError>;

// The string the reader stands before (white space may come first), as it reads it; nothing
// when the next value is no string or a faulty one.
std::optional<std::string> string_at(support::JsonTextReader& reader) {
  const auto next = reader.parse_whitespace();
  if (!next || *next != '"') return std::nullopt;
  reader.discard();
  auto value = reader.parse_string();
  return value ? std::optional<std::string>(std::move(*value)) : std::nullopt;
}

// The text member `key` of the object an answer's text holds, read step by step without
// building the rest of it; nothing when there is none.
std::optional<std::string> read_text_member(std::string_view text, std::string_view key) {
  support::JsonTextReader reader(text);
  const auto open = reader.parse_whitespace();
  if (!open || *open != '{') return std::nullopt;
  reader.discard();
  bool first = true;
  for (;;) {
    auto name = reader.next_key(first);
    if (!name || !*name || !reader.parse_object_colon()) return std::nullopt;
    if (**name == key) return string_at(reader);
    if (!reader.ignore_value()) return std::nullopt;
  }
}

// Whether the quote at `at` closes or opens a string rather than being one of its bytes: it
// follows an even run of backslashes.
bool unescaped_quote(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (backslashes < at && text[at - backslashes - 1] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

// Where the string whose closing quote is at `close` opens; none when it has no opening quote.
std::optional<std::size_t> string_opening(std::string_view text, std::size_t close) {
  for (std::size_t at = close; at > 0;) {
    at = text.rfind('"', at - 1);
    if (at == std::string_view::npos) return std::nullopt;
    if (unescaped_quote(text, at)) return at;
  }
  return std::nullopt;
}

// Where the value of a compact text that ends just before `end` starts, found by its structure
// alone read backwards (a string to its opening quote, a container to its opening bracket, a
// scalar to the byte before it); none where the text gives no such value.
std::optional<std::size_t> compact_value_start(std::string_view text, std::size_t end) {
  if (end == 0) return std::nullopt;
  const char last = text[end - 1];
  if (last == '"') return string_opening(text, end - 1);
  if (last != '}' && last != ']') {
    const std::size_t before = text.find_last_of(",:[{", end - 1);
    if (before == std::string_view::npos || before + 1 == end) return std::nullopt;
    return before + 1;
  }
  std::size_t depth = 0;
  for (std::size_t at = end; at > 0;) {
    const char c = text[--at];
    if (c == '"') {
      const auto opening = string_opening(text, at);
      if (!opening) return std::nullopt;
      at = *opening;
    } else if (c == '}' || c == ']') {
      ++depth;
    } else if ((c == '{' || c == '[') && --depth == 0) {
      return at;
    }
  }
  return std::nullopt;
}

// The text member `key` of the object an answer's compact text holds; nothing when there is
// none. An answer's text is the writer's compact form with each key once, and the members after
// the id are few and small while the document comes before it: the members are passed over
// from the end, by their structure alone. A text laid out any other way is read step by step
// from the start, which gives what it gives for the text.
std::optional<std::string> answered_text_member(std::string_view text, std::string_view key) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return read_text_member(text, key);
  std::size_t end = text.size() - 1;  // just after the last member
  for (;;) {
    const auto value = compact_value_start(text, end);
    if (!value || *value < 2 || text[*value - 1] != ':' || text[*value - 2] != '"')
      return read_text_member(text, key);
    const auto name = string_opening(text, *value - 2);
    if (!name || *name == 0 || (text[*name - 1] != ',' && text[*name - 1] != '{')) return read_text_member(text, key);
    const std::string_view found = text.substr(*name + 1, *value - 2 - *name - 1);
    if (found.find('\\') != std::string_view::npos) return read_text_member(text, key);
    if (found == key) {
      support::JsonTextReader reader(text.substr(*value, end - *value));
      return string_at(reader);
    }
    if (text[*name - 1] == '{') return read_text_member(text, key);
    end = *name - 1;
  }
}

// The reply of a write that answers a saved record (`kept`: the members the reply carries),
// written once from the state, or its summary with "saved" when it is too large for one reply.
// Gives the record's id beside it; `not_found` without one. The request may take parts of
// `body` (a saved document goes into its draft as it came).
Result<std::pair<McpToolReply, std::string>, CodeMessageError> saved_record_reply(McpConnection& connection,
                                                                                std::string_view path, Json& body,
                                                                                AnswerMembers kept) {
  std::string text = TRY(selected_project_api_text(connection, "POST", path, std::move(body), kept));
  std::optional<std::string> id = answered_text_member(text, "id");
  if (!id) return std::unexpected(not_found_error());
  return std::pair{TRY(summarize_draft_text_for_mcp(std::move(text), Json{{"saved", true}})), std::move(*id)};
}

// `made`: the answer is a draft this connection brought into being (not an update of one). The
// draft's reduced record is written straight from the state.
ToolReply saved_draft_result(McpConnection& connection, std::string_view path, Json& body, bool made) {
  auto [reply, id] = TRY(saved_record_reply(connection, path, body, reduced_draft_members));
  if (made)
    record_made_draft(connection.write_access, id);
  else
    grant_draft_write(connection.write_access, id);
  return std::move(reply);
}

// The sources of a new draft are ids, as their schema says: a member given as null is refused
// by the id reader, not taken for one left out.
bool source_argument_present(const Json& arguments, std::string_view name) {
  return support::json_member(arguments, name) != nullptr;
}

ToolReply create_draft(McpConnection& connection, const Json& arguments) {
  Json body = Json::object();
  body["name"] = TRY(require_text_field(arguments, "name", 120));
  body["operation_id"] = TRY(require_text_field(arguments, "operation_id", 160));
  if (source_argument_present(arguments, "base_version_id"))
    body["version_id"] = TRY(require_id_argument(arguments, "base_version_id"));
  const std::string world = TRY(require_selected_project(connection));
  return saved_draft_result(connection, world + "/drafts", body, true);
}

ToolReply create_working_draft(McpConnection& connection, const Json& arguments) {
  const bool from_draft = source_argument_present(arguments, "source_draft_id");
  if (from_draft == source_argument_present(arguments, "base_version_id"))
    return std::unexpected(invalid_request_error("複製元の下書きかバージョンを一つ指定してください。"));
  Json body = Json::object();
  body["name"] = TRY(require_text_field(arguments, "name", 120));
  body["operation_id"] = TRY(require_text_field(arguments, "operation_id", 160));
  const std::string_view source = from_draft ? "source_draft_id" : "base_version_id";
  body[std::string(source)] = TRY(require_id_argument(arguments, source));
  const std::string world = TRY(require_selected_project(connection));
  return saved_draft_result(connection, world + "/draft-copies", body, true);
}

// The document is handed on as it came and checked by the save itself. The save checks the
// request's other members first, so where it refuses, the document's own verdict is the answer
// when the document fails: a bad document is always told before anything else about the request.
ToolReply save_draft(McpConnection& connection, Json&& arguments) {
  const std::string path = TRY(require_writable_draft(connection, arguments, true)) + "/save";
  const std::string mode = TRY(require_text_field(arguments, "mode", 20));
  if (mode == "update") {
    TRY(require_unsigned_integer_argument(arguments, "expected_draft_revision"));
  } else if (mode == "new") {
    TRY(require_text_field(arguments, "name", 120));
  } else {
    return std::unexpected(invalid_request_error("保存方法はnewまたはupdateです。"));
  }
  Json body = Json::object();
  body["mode"] = mode;
  auto operation_id = require_text_field(arguments, "operation_id", 160);
  if (!operation_id) {
    TRY(parse_world_document(member_or_null(arguments, "document")));
    return std::unexpected(std::move(operation_id.error()));
  }
  body["operation_id"] = std::move(*operation_id);
  Json* document = support::json_member(arguments, "document");
  body["document"] = document != nullptr ? std::move(*document) : Json();
  const bool sent_document = !body["document"].is_null();
  copy_json_members(arguments, {"expected_draft_revision", "name"}, body);
  auto saved = saved_draft_result(connection, path, body, mode == "new");
  // The save takes the document only once its check passed (null is left in its place); a
  // failure after that (the commit's) is the answer as it is.
  const bool taken = sent_document && body["document"].is_null();
  if (!saved && !taken) TRY(parse_world_document(body["document"]));
  // What the save left of the request is freed off the reply's way.
  release_tree_later(std::move(body));
  return saved;
}

Json command_envelope(std::string operation_id, std::string type, Json payload) {
  Json envelope = Json::object();
  envelope["operation_id"] = std::move(operation_id);
  envelope["type"] = std::move(type);
  envelope["payload"] = std::move(payload);
  return envelope;
}

// The operations go to the draft's command route as they came: the batch's own rules (the
// shape of the list, 1 to 128 operations, each operation's fields) give the answer.
ToolAnswer edit_draft(McpConnection& connection, const Json& arguments) {
  const std::string path = TRY(require_writable_draft(connection, arguments, true)) + "/commands";
  const Json& preconditions = member_or_null(arguments, "preconditions");
  if (!preconditions.is_array() || preconditions.size() > 2000)
    return std::unexpected(invalid_request_error("preconditionsを配列で指定してください。"));
  Json payload = Json::object();
  copy_json_members(arguments, {"operations", "lease_token", "lease_generation"}, payload);
  Json envelope = command_envelope(TRY(require_text_field(arguments, "operation_id", 160)), "edit.batch", std::move(payload));
  envelope["preconditions"] = preconditions;
  return mcp_tool_success_result(TRY(selected_project_api_request(connection, "POST", path, envelope)));
}

ToolAnswer draft_history(McpConnection& connection, const Json& arguments) {
  const std::string path = TRY(require_writable_draft(connection, arguments, true)) + "/commands";
  auto action = require_text_field(arguments, "action", 20);
  if (!action) return std::unexpected(std::move(action).error());
  if (*action != "undo" && *action != "redo")
    return std::unexpected(invalid_request_error("undoまたはredoを指定してください。"));
  const Json envelope =
      command_envelope(TRY(require_text_field(arguments, "operation_id", 160)), "edit." + *action, Json::object());
  return mcp_tool_success_result(TRY(selected_project_api_request(connection, "POST", path, envelope)));
}

ToolAnswer draft_lease(McpConnection& connection, const Json& arguments) {
  const std::string path = TRY(require_writable_draft(connection, arguments, true)) + "/commands";
  const std::string action = TRY(require_text_field(arguments, "action", 20));
  Json payload = Json::object();
  if (action == "acquire") {
    payload["mode"] = "edit";
    copy_json_members(arguments, {"object_ids", "resource_ids"}, payload);
  } else if (action == "renew" || action == "release") {
    copy_json_members(arguments, {"token", "generation"}, payload);
  } else {
    return std::unexpected(invalid_request_error("操作権の動作が不正です。"));
  }
  const Json envelope =
      command_envelope(TRY(require_text_field(arguments, "operation_id", 160)), "lease." + action, std::move(payload));
  return mcp_tool_success_result(TRY(selected_project_api_request(connection, "POST", path, envelope)));
}

// The version record whole, written straight from the state.
ToolReply save_version(McpConnection& connection, const Json& arguments) {
  TRY(require_writable_draft(connection, arguments, true));
  const std::string world = TRY(require_selected_project(connection));
  Json body = Json::object();
  body["draft_id"] = TRY(require_id_argument(arguments, "draft_id"));
  body["draft_revision"] = TRY(require_unsigned_integer_argument(arguments, "draft_revision"));
  body["name"] = TRY(require_text_field(arguments, "name", 120));
  std::string text = TRY(selected_project_api_text(connection, "POST", world + "/versions", std::move(body), std::nullopt));
  if (std::optional<std::string> id = answered_text_member(text, "id")) connection.write_access.saved_versions.insert(*id);
  return summarize_draft_text_for_mcp(std::move(text), Json{{"saved", true}});
}

Result<void, CodeMessageError> require_confirmation(const Json& arguments) {
  if (auto confirm = support::json_bool_member(arguments, "confirm"); confirm && *confirm) return {};
  return std::unexpected(
      new_code_message_error("confirmation_required", "利用者の削除依頼を確認し、confirm:trueを指定してください。"));
}

// Deleting asks for no write access. A connection that works on copies deletes only what it
// made itself; the refusal says where the user's own drafts and versions can be deleted, so the
// caller does not go round preparing copies that change nothing.
ToolAnswer delete_draft(McpConnection& connection, const Json& arguments) {
  TRY(require_confirmation(arguments));
  Json body = Json::object();
  body["operation_id"] = TRY(require_text_field(arguments, "operation_id", 160));
  const std::string draft_id = TRY(require_id_argument(arguments, "draft_id"));
  body["expected_draft_revision"] = TRY(require_unsigned_integer_argument(arguments, "expected_draft_revision"));
  if (!draft_is_deletable(connection.write_access, draft_id))
    return std::unexpected(new_code_message_error(
        "draft_not_deletable",
        "既定の編集方法がcopyの接続では、この接続で作成した下書きだけを削除できます。ほかの下書きは利用者に制作画面で削除してもらってください。"));
  const std::string world = TRY(require_selected_project(connection));
  Json answer = TRY(selected_project_api_request(connection, "DELETE", world + "/drafts/" + draft_id, body));
  forget_deleted_draft(connection.write_access, draft_id);
  return mcp_tool_success_result(answer);
}

ToolAnswer delete_version(McpConnection& connection, const Json& arguments) {
  TRY(require_confirmation(arguments));
  Json body = Json::object();
  body["operation_id"] = TRY(require_text_field(arguments, "operation_id", 160));
  const std::string version_id = TRY(require_id_argument(arguments, "version_id"));
  if (!version_is_deletable(connection.write_access, version_id))
    return std::unexpected(new_code_message_error(
        "version_not_deletable",
        "既定の編集方法がcopyの接続では、この接続で保存したバージョンだけを削除できます。ほかのバージョンは利用者に制作画面で削除してもらってください。"));
  const std::string world = TRY(require_selected_project(connection));
  Json answer = TRY(selected_project_api_request(connection, "DELETE", world + "/versions/" + version_id, body));
  connection.write_access.saved_versions.erase(version_id);
  return mcp_tool_success_result(answer);
}

}  // namespace

Result<std::string, CodeMessageError> require_writable_draft(McpConnection& connection, const Json& arguments,
                                                             bool writes) {
  const std::string draft_id = TRY(require_id_argument(arguments, "draft_id"));
  if (writes && !draft_is_writable(connection.write_access, draft_id)) return std::unexpected(draft_not_writable_error());
  return TRY(require_selected_project(connection)) + "/drafts/" + draft_id;
}

Result<McpToolReply, CodeMessageError> prepare_mcp_draft(McpConnection& connection, const Json& arguments) {
  const std::string draft_id = TRY(require_id_argument(arguments, "draft_id"));
  const std::string operation_id = TRY(require_text_field(arguments, "operation_id", 160));
  std::optional<std::string> name;
  if (support::json_member(arguments, "name") != nullptr) name = TRY(require_text_field(arguments, "name", 120));
  std::optional<DraftEditMode> requested;
  if (const Json* mode = support::json_member(arguments, "mode")) {
    requested = read_draft_edit_mode_json(*mode);
    if (!requested) return std::unexpected(invalid_request_error("modeはoverwriteまたはcopyを指定してください。"));
  }
  const std::string world = TRY(require_selected_project(connection));
  // The reduced record is written once with its mode and source among its members, straight
  // from the state for a draft that exists, from the copy's answer for one made here.
  std::array<AddedMember, 2> added{AddedMember{"mode", "copy"}, AddedMember{"source_draft_id", draft_id}};
  AnswerMembers kept(reduced_draft_members);
  kept.added = added;
  std::string text;
  if (std::optional<std::string> target = choose_edit_target(connection.write_access, draft_id, requested)) {
    if (*target == draft_id) added[0].value = "overwrite";
    text = TRY(selected_project_api_text(connection, "GET", world + "/drafts/" + *target, Json::object(), kept));
    if (requested == DraftEditMode::overwrite) claim_draft_for_overwrite(connection.write_access, *target);
  } else {
    Json body = Json::object();
    body["source_draft_id"] = draft_id;
    body["name"] = name.value_or("AI作業用");
    body["operation_id"] = operation_id;
    const Json record = TRY(selected_project_api_request(connection, "POST", world + "/draft-copies", body));
    record_working_copy(connection.write_access, draft_id, TRY(answered_draft_id(record)));
    support::StringByteSink sink(text);
    TRY(write_compact_answer(record, sink, kept));
  }
  return summarize_draft_text_for_mcp(std::move(text), Json{{"prepared", true}});
}

std::optional<Result<McpToolReply, CodeMessageError>> call_draft_tool(McpConnection& connection,
                                                                       std::string_view name, Json&& arguments) {
  if (name == "create_draft") return create_draft(connection, arguments);
  if (name == "create_working_draft") return create_working_draft(connection, arguments);
  if (name == "save_draft") return save_draft(connection, std::move(arguments));
  if (name == "edit_draft") return edit_draft(connection, arguments);
  if (name == "draft_history") return draft_history(connection, arguments);
  if (name == "draft_lease") return draft_lease(connection, arguments);
  if (name == "save_version") return save_version(connection, arguments);
  if (name == "delete_draft") return delete_draft(connection, arguments);
  if (name == "delete_version") return delete_version(connection, arguments);
  return std::nullopt;
}

}  // namespace vornakel::local_authoring::mcp
