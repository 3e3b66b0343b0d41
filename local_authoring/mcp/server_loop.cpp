#include "local_authoring/mcp/server_loop.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/mcp/guide_text.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/mcp/tools/tool_catalog.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

constexpr std::size_t read_chunk = 64 * 1024;

// One line of standard input: whole, or the first bytes of a line longer than the cap, whose
// rest the reader passes over without keeping it.
struct InputLine {
  std::string_view bytes;
  bool oversized = false;
};

// Lines of standard input; bytes after a line feed stay for the next line.
class LineReader {
 public:
  explicit LineReader(int fd) : source_(fd) {}

  // The next line (with its line feed when it had one), none at the end of input. The line is a
  // view of the reader's buffer, good until the next call.
  Result<std::optional<InputLine>, CodeMessageError> next() {
    if (skipping_) TRY(skip_rest_of_line());
    for (;;) {
      const std::size_t pending = buffer_.size() - start_;
      if (const void* found = std::memchr(buffer_.data() + start_ + scanned_, '\n', pending - scanned_)) {
        const std::size_t length = static_cast<const char*>(found) - (buffer_.data() + start_) + 1;
        const std::string_view line = std::string_view(buffer_).substr(start_, length);
        start_ += length;
        scanned_ = 0;
        return InputLine{line, length > mcp_request_line_limit};
      }
      scanned_ = pending;
      if (pending > mcp_request_line_limit) {
        // The cap's worth of the line is kept for its id; the rest is read past on the next call.
        const std::string_view head = std::string_view(buffer_).substr(start_);
        start_ = buffer_.size();
        scanned_ = 0;
        skipping_ = true;
        return InputLine{head, true};
      }
      if (ended_) {
        if (pending == 0) return std::nullopt;
        const std::string_view line = std::string_view(buffer_).substr(start_);
        start_ = buffer_.size();
        scanned_ = 0;
        return InputLine{line, false};
      }
      compact();
      // Never take more than one byte past the cap for the current line.
      TRY(read_more(std::min(read_chunk, mcp_request_line_limit + 1 - pending)));
    }
  }

 private:
  // Keeps the buffer from growing with lines already handed out.
  void compact() {
    if (start_ == 0) return;
    buffer_.erase(0, start_);
    start_ = 0;
  }

  Result<void, CodeMessageError> read_more(std::size_t room) {
    const std::size_t old = buffer_.size();
    buffer_.resize(old + room);
    auto got = source_.read(std::span<char>(buffer_.data() + old, room));
    if (!got) {
      buffer_.resize(old);
      return std::unexpected(api_error_from_io(got.error()));
    }
    buffer_.resize(old + *got);
    if (*got == 0) ended_ = true;
    return {};
  }

  // Reads past the rest of an oversized line, one chunk at a time, up to and including its line
  // feed; what follows it stays for the next line.
  Result<void, CodeMessageError> skip_rest_of_line() {
    skipping_ = false;
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    while (!ended_) {
      TRY(read_more(read_chunk));
      if (const void* found = std::memchr(buffer_.data(), '\n', buffer_.size())) {
        start_ = static_cast<const char*>(found) - buffer_.data() + 1;
        return {};
      }
      buffer_.clear();
    }
    return {};
  }

  support::FdByteSource source_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool ended_ = false;
  bool skipping_ = false;  // the rest of an oversized line is still to be read past
};

// Refuses every append that would bring the text to the reply cap.
class CappedSink final : public support::ByteSink {
 public:
  explicit CappedSink(std::string& out) : out_(out) {}
  Result<void, support::OsError> write(std::string_view bytes) override {
    if (out_.size() + bytes.size() >= mcp_reply_limit) {
      refused = true;
      return std::unexpected(support::OsError::from_text("reply too large"));
    }
    out_.append(bytes);
    return {};
  }
  bool refused = false;

 private:
  std::string& out_;
};

bool valid_id(const Json& id) {
  if (id.is_number()) return true;
  const std::string* text = support::json_string(id);
  return text != nullptr && text->size() <= mcp_text_id_limit;
}

Json result_response(const Json& id, Json result) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

Json initialize_result(const Json& params) {
  const std::string* asked = support::json_string_member(params, "protocolVersion");
  std::string version = "2025-06-18";
  if (*asked == "2025-06-18" || *asked == "2025-03-26" || *asked == "2024-11-05") version = *asked;
  Json capabilities = Json::object();
  capabilities["tools"] = Json::object();
  capabilities["resources"] = Json::object();
  Json result = Json::object();
  result["protocolVersion"] = std::move(version);
  result["capabilities"] = std::move(capabilities);
  result["serverInfo"] = Json{{"name", "vornakel-local"}, {"version", "0.1.0"}};
  result["instructions"] = mcp_connection_instructions();
  return result;
}

Json guide_resource_entry() {
  Json entry = Json::object();
  entry["uri"] = guide_resource_uri;
  entry["name"] = guide_resource_name;
  entry["mimeType"] = "text/markdown";
  return entry;
}

McpReply tool_call_reply(const Json& id, Result<McpToolReply, CodeMessageError> answer) {
  if (!answer) return result_response(id, mcp_tool_error_result(answer.error()));
  if (auto* value = std::get_if<McpToolValueText>(&*answer))
    return McpReply(id, std::move(value->text), value->success_size);
  return result_response(id, std::get<McpToolResult>(std::move(*answer)));
}

// A request line read member by member: the envelope's members, and a tool call's name and
// arguments, are taken out as they are read, so no tree of the whole line (nor of a call's
// parameters) is built. Every member is read as the full reader would read it, used or not, so
// a line is refused exactly when reading it whole would refuse it; a repeated key's last value
// wins, as it does there.
struct RequestLine {
  // A member that is mostly a short text (a version, a method, a tool's name) is kept as that
  // text, with no value around it; anything else as the value.
  struct TextOrValue {
    std::optional<std::string> text;
    Json value;  // when there is no text

    const std::string* string() const { return text ? &*text : nullptr; }
    Json tree() && { return text ? Json(std::move(*text)) : std::move(value); }
  };
  struct Params {
    std::optional<Json> whole;  // a "params" that is no object
    std::optional<TextOrValue> name;
    std::optional<Json> arguments;
    Json rest;  // the object's other members; null while there are none
  };
  std::optional<TextOrValue> version;
  std::optional<TextOrValue> method;
  std::optional<Json> id;
  std::optional<Params> params;

  // "params" as the tree a full read gives (null when there is none).
  Json params_tree() && {
    if (!params) return Json();
    if (params->whole) return std::move(*params->whole);
    Json tree = params->rest.is_null() ? Json::object() : std::move(params->rest);
    if (params->name) tree["name"] = std::move(*params->name).tree();
    if (params->arguments) tree["arguments"] = std::move(*params->arguments);
    return tree;
  }
};

// The next value into `slot`, read as the full reader reads it: a string's text as it gives it.
Result<void, support::JsonReadError> read_text_or_value(support::JsonTextReader& reader,
                                                        std::optional<RequestLine::TextOrValue>& slot) {
  RequestLine::TextOrValue& member = slot.emplace();
  if (TRY(reader.parse_whitespace()) != '"') {
    member.value = TRY(reader.parse_value());
    return {};
  }
  reader.discard();
  return reader.parse_string_into(member.text.emplace());
}

// After '{' was peeked: each member's key handed to `member`, which reads its value; the reader
// stands after '}' at the end.
template <class Member>
Result<void, support::JsonReadError> read_object_members(support::JsonTextReader& reader, Member member) {
  TRY(reader.enter_container());
  reader.discard();
  bool first = true;
  std::string scratch;  // a key that is not its own text
  for (;;) {
    const std::optional<std::string_view> key = TRY(reader.next_key_view(first, scratch));
    if (!key) break;
    TRY(reader.parse_object_colon());
    TRY(member(*key));
  }
  reader.leave_container();
  return reader.end_map();
}

Result<void, support::JsonReadError> read_params(support::JsonTextReader& reader, RequestLine& request) {
  RequestLine::Params& params = request.params.emplace();
  if (TRY(reader.parse_whitespace()) != '{') {
    params.whole = TRY(reader.parse_value());
    return {};
  }
  return read_object_members(reader, [&](std::string_view name) -> Result<void, support::JsonReadError> {
    if (name == "name") return read_text_or_value(reader, params.name);
    Json value = TRY(reader.parse_value());
    if (name == "arguments") {
      params.arguments = std::move(value);
    } else {
      if (params.rest.is_null()) params.rest = Json::object();
      params.rest[std::string(name)] = std::move(value);
    }
    return {};
  });
}

enum class LineFault { invalid_json, invalid_request };

Result<RequestLine, LineFault> read_request_line(std::string_view line) {
  support::JsonTextReader reader(line);
  const auto open = reader.parse_whitespace();
  // Anything but an object (a batch array included) is no request, once it is known to be JSON.
  if (!open || *open != '{')
    return std::unexpected(support::parse_json_text(line) ? LineFault::invalid_request : LineFault::invalid_json);
  RequestLine request;
  auto read = read_object_members(reader, [&](std::string_view name) -> Result<void, support::JsonReadError> {
    if (name == "params") return read_params(reader, request);
    if (name == "jsonrpc") return read_text_or_value(reader, request.version);
    if (name == "method") return read_text_or_value(reader, request.method);
    Json value = TRY(reader.parse_value());
    if (name == "id") request.id = std::move(value);
    return {};
  });
  if (!read || !reader.end()) return std::unexpected(LineFault::invalid_json);
  return request;
}

McpReply dispatch(McpConnection& connection, const std::string& method, const Json& id, RequestLine& request) {
  if (method == "tools/call") {
    RequestLine::Params* params = request.params ? &*request.params : nullptr;
    const std::string* name = params != nullptr && params->name ? params->name->string() : nullptr;
    if (name == nullptr) return jsonrpc_error_response(id, -32602, "Tool name is required");
    // The line is read once: the tool may take what it sends on out of its arguments.
    Json arguments = params->arguments ? std::move(*params->arguments) : Json::object();
    return tool_call_reply(id, answer_without_exceptions([&] {
                             return check_and_call_mcp_tool_reply(connection, *name, std::move(arguments));
                           }));
  }
  const Json params = std::move(request).params_tree();
  if (method == "ping") return result_response(id, Json::object());
  if (method == "initialize") {
    if (connection.initialized) return jsonrpc_error_response(id, -32600, "MCP connection is already initialized");
    if (support::json_string_member(params, "protocolVersion") == nullptr)
      return jsonrpc_error_response(id, -32602, "protocolVersion is required");
    connection.initialized = true;
    return result_response(id, initialize_result(params));
  }
  if (method == "tools/list") return result_response(id, Json{{"tools", mcp_tool_catalog(connection.registered())}});
  if (method == "resources/list") return result_response(id, Json{{"resources", Json::array({guide_resource_entry()})}});
  if (method == "resources/templates/list") return result_response(id, Json{{"resourceTemplates", Json::array()}});
  if (method == "resources/read") {
    const std::string* uri = support::json_string_member(params, "uri");
    if (uri == nullptr || *uri != guide_resource_uri) return jsonrpc_error_response(id, -32602, "Unknown local resource");
    Json content = Json::object();
    content["uri"] = guide_resource_uri;
    content["mimeType"] = "text/markdown";
    content["text"] = mcp_guide_text("guide").value();
    return result_response(id, Json{{"contents", Json::array({std::move(content)})}});
  }
  return jsonrpc_error_response(id, -32601, "Method not found");
}

}  // namespace

namespace {

// The text of the last top-level "id" member of a request line, of those read whole before the
// line's next member or its end: a line cut short gives no id it cut through.
std::optional<std::string_view> top_level_id_text(std::string_view line) {
  support::JsonTextReader reader(line);
  auto open = reader.parse_whitespace();
  if (!open || *open != '{' || !reader.enter_container()) return std::nullopt;
  reader.discard();
  std::optional<std::string_view> found;
  bool first = true;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key || !*key || !reader.parse_object_colon() || !reader.parse_whitespace()) break;
    const std::uint64_t start = reader.byte_offset();
    if (!reader.ignore_value()) break;
    const std::uint64_t end = reader.byte_offset();
    if (const auto after = reader.parse_whitespace(); !after || (*after != ',' && *after != '}')) break;
    if (**key == "id") found = line.substr(start, end - start);
  }
  return found;
}

// The id an oversized line is answered under: the one its head holds whole, when it is one the
// envelope accepts, else null.
Json oversized_line_id(std::string_view head) {
  const std::optional<std::string_view> text = top_level_id_text(head);
  if (!text) return Json();
  auto id = support::parse_json_text(*text);
  return id && valid_id(*id) ? std::move(*id) : Json();
}

}  // namespace

// The value tree holds an integer beyond 64 bits as a float, so the reply carries the text.
std::optional<std::string> mcp_integer_id_text(std::string_view line, const Json& id) {
  if (!id.is_number_float()) return std::nullopt;
  const std::optional<std::string_view> found = top_level_id_text(line);
  if (!found || found->empty()) return std::nullopt;
  const std::string_view digits = (*found)[0] == '-' ? found->substr(1) : *found;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::string(*found);
}

Json jsonrpc_error_response(const Json& id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["error"] = std::move(error);
  return reply;
}

std::optional<McpReply> handle_mcp_request_line(McpConnection& connection, std::string_view line) {
  auto read = read_request_line(line);
  if (!read) {
    if (read.error() == LineFault::invalid_json) return jsonrpc_error_response(nullptr, -32700, "Invalid JSON");
    return jsonrpc_error_response(nullptr, -32600, "Invalid request");
  }
  RequestLine& request = *read;
  // The envelope comes before the notification rule.
  const std::string* version = request.version ? request.version->string() : nullptr;
  const std::string* method = request.method ? request.method->string() : nullptr;
  const Json* id = request.id ? &*request.id : nullptr;
  if (version == nullptr || *version != "2.0" || method == nullptr || (id != nullptr && !valid_id(*id)))
    return jsonrpc_error_response(nullptr, -32600, "Invalid request");
  if (id == nullptr) return std::nullopt;
  if (!connection.initialized && *method != "ping" && *method != "initialize")
    return jsonrpc_error_response(*id, -32002, "Initialize the MCP connection first");
  // The parameters are read where the line was read: a document in them is not copied.
  return dispatch(connection, *method, *id, request);
}

namespace {

// A string sink fails only by refusing; anything else would be a writer fault.
CodeMessageError reply_writer_fault() {
  return new_code_message_error("invalid_json", "MCP応答をJSONにできませんでした。");
}

CodeMessageError response_too_large_error() {
  return new_code_message_error("response_too_large",
                                "応答が大きすぎます。画像サイズや取得する内容を小さくしてください。");
}

// A reply held whole as a value.
Result<std::string, CodeMessageError> serialize_message(const Json& reply, std::optional<std::string_view> id_text) {
  // The id travels as a marker text that no reply can hold otherwise (a control character is
  // written escaped), and its serialized form is then swapped for the id's own text.
  static constexpr std::string_view marker = "\x01id\x01";
  const Json* id_member = support::json_member(reply, "id");
  Json marked;
  if (id_text && id_member != nullptr) {
    marked = reply;
    marked["id"] = marker;
  }
  const Json& written = marked.is_null() ? reply : marked;
  const auto with_id_text = [&](std::string text) {
    if (marked.is_null()) return text;
    const std::string placeholder = "\"id\":" + support::to_compact_json(Json(marker));
    if (const std::size_t at = text.find(placeholder); at != std::string::npos)
      text.replace(at, placeholder.size(), "\"id\":" + std::string(*id_text));
    return text;
  };
  std::string text;
  CappedSink sink(text);
  if (auto ok = support::write_compact_json(written, sink); ok) {
    std::string full = with_id_text(std::move(text));
    if (full.size() < mcp_reply_limit) return full;
  } else if (!sink.refused) {
    return std::unexpected(reply_writer_fault());
  }
  const Json replacement = result_response(id_member != nullptr ? (marked.is_null() ? *id_member : Json(marker)) : Json(),
                                           mcp_tool_error_result(response_too_large_error()));
  return with_id_text(support::to_compact_json(replacement));
}

// A tool's success value text under `id`: the envelope's members in key order ("id",
// "jsonrpc", "result") written around the tool's success result, as writing the whole reply's
// tree gives them. Its size is counted first: a reply that reaches the cap is refused without
// being written, and any other is written into room reserved for it once, with the line feed
// that ends it on the wire.
constexpr std::string_view tool_value_head = R"({"id":)";
constexpr std::string_view tool_value_middle = R"(,"jsonrpc":"2.0","result":)";
constexpr std::string_view tool_value_tail = "}";

// The id's text in a tool value's reply, and the reply's size (counted, not written).
struct ToolValueReplySize {
  std::string id_json;
  std::uint64_t success_size = 0;
  std::uint64_t size = 0;
};

ToolValueReplySize tool_value_reply_size(const Json& id, std::string_view value_text,
                                         std::optional<std::uint64_t> counted, std::optional<std::string_view> id_text) {
  ToolValueReplySize sized;
  sized.id_json = id_text ? std::string(*id_text) : support::to_compact_json(id);
  sized.success_size = counted ? *counted : mcp_tool_success_text_size(value_text);
  sized.size = tool_value_head.size() + sized.id_json.size() + tool_value_middle.size() + sized.success_size +
               tool_value_tail.size();
  return sized;
}

Result<std::string, CodeMessageError> tool_value_too_large(const Json& id, std::optional<std::string_view> id_text) {
  return serialize_message(result_response(id, mcp_tool_error_result(response_too_large_error())), id_text);
}

Result<std::string, CodeMessageError> serialize_tool_value(const Json& id, const std::string& value_text,
                                                           std::optional<std::uint64_t> counted,
                                                           std::optional<std::string_view> id_text) {
  const ToolValueReplySize sized = tool_value_reply_size(id, value_text, counted, id_text);
  if (sized.size >= mcp_reply_limit) return tool_value_too_large(id, id_text);
  std::string text;
  text.reserve(static_cast<std::size_t>(sized.size) + 1);
  text += tool_value_head;
  text += sized.id_json;
  text += tool_value_middle;
  append_mcp_tool_success_text(text, value_text, sized.success_size);
  text += tool_value_tail;
  return text;
}

// Bytes on their way to the output, gathered in a buffer of bounded size; a piece as large as
// the buffer goes out as it is.
class ReplyOutput {
 public:
  static constexpr std::size_t buffer_size = 65536;
  explicit ReplyOutput(int fd) : fd_(fd) { buffer_.reserve(buffer_size); }
  Result<void, support::OsError> put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > buffer_size) TRY(flush());
    if (bytes.size() >= buffer_size) return support::write_all(fd_, bytes);
    buffer_ += bytes;
    return {};
  }
  Result<void, support::OsError> flush() {
    if (buffer_.empty()) return {};
    auto written = support::write_all(fd_, buffer_);
    buffer_.clear();
    return written;
  }

 private:
  int fd_;
  std::string buffer_;
};

// A tool value's reply line (the text serialize_tool_value gives and a line feed) written as it
// is made: the value's text is sent from where the tool left it, never copied into the line.
Result<void, support::OsError> write_tool_value_line(ReplyOutput& out, const ToolValueReplySize& sized,
                                                     std::string_view value_text) {
  TRY(out.put(tool_value_head));
  TRY(out.put(sized.id_json));
  TRY(out.put(tool_value_middle));
  TRY(put_mcp_tool_success_text(value_text, [&](std::string_view bytes) { return out.put(bytes); }));
  TRY(out.put(tool_value_tail));
  TRY(out.put("\n"));
  return out.flush();
}

}  // namespace

Result<std::string, CodeMessageError> serialize_mcp_reply(const McpReply& reply, std::optional<std::string_view> id_text) {
  if (reply.tool_value_text) return serialize_tool_value(reply.id, *reply.tool_value_text, reply.tool_success_size, id_text);
  return serialize_message(reply.message, id_text);
}

Result<void, CodeMessageError> write_mcp_response(int output_fd, const McpReply& reply, std::optional<std::string_view> id_text) {
  if (reply.tool_value_text) {
    const ToolValueReplySize sized = tool_value_reply_size(reply.id, *reply.tool_value_text, reply.tool_success_size, id_text);
    if (sized.size < mcp_reply_limit) {
      ReplyOutput out(output_fd);
      if (auto written = write_tool_value_line(out, sized, *reply.tool_value_text); !written)
        return std::unexpected(api_error_from_io(written.error()));
      return {};
    }
  }
  std::string text = TRY(serialize_mcp_reply(reply, id_text));
  text += '\n';
  if (auto written = support::write_all(output_fd, text); !written)
    return std::unexpected(api_error_from_io(written.error()));
  return {};
}

Result<void, CodeMessageError> run_local_mcp_server(McpConnection& connection, int input_fd, int output_fd) {
  std::signal(SIGPIPE, SIG_IGN);
  LineReader lines(input_fd);
  for (;;) {
    const std::optional<InputLine> line = TRY(lines.next());
    if (!line) return {};
    if (line->oversized) {
      // Answered as a request the envelope refuses, under the id its kept head shows.
      const Json id = oversized_line_id(line->bytes);
      const McpReply reply = jsonrpc_error_response(id, -32600, "MCPリクエストが容量上限を超えています。");
      TRY(write_mcp_response(output_fd, reply, mcp_integer_id_text(line->bytes, id)));
      continue;
    }
    std::optional<McpReply> reply = handle_mcp_request_line(connection, line->bytes);
    if (!reply) continue;
    const Json* id = reply->reply_id();
    TRY(write_mcp_response(output_fd, *reply, id != nullptr ? mcp_integer_id_text(line->bytes, *id) : std::nullopt));
  }
}

}  // namespace vornakel::local_authoring::mcp
