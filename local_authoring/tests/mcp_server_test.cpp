// The request loop's answers to single lines, and the reply cap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "local_authoring/mcp/guide_text.hpp"
#include "local_authoring/mcp/server_loop.hpp"
#include "local_authoring/mcp/tool_result.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

// The folder does not have to exist for these tests: get_project simply reports "/nowhere" as its
// scope, with a null project. The connection comes back uninitialized, so a test that needs more
// than ping has to send init first.
McpConnection workspace_connection() { return new_workspace_mode_connection("/nowhere", DraftEditMode::overwrite); }

std::string answer(McpConnection& connection, std::string_view line) {
  auto reply = handle_mcp_line(connection, line);
  return reply ? support::to_compact_json(*reply) : "<none>";
}

// Its id 0 and its version matter to the tests: a second initialize is refused under id 0, and the
// version asked for here must come back unchanged.
constexpr std::string_view init = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})";

// What is settled before a method is looked up. Text that is not one JSON value gives -32700 and a
// malformed request -32600, both with a null id. After that, an uninitialized connection answers
// ping but refuses the rest with -32002, so even the unknown method "Ping" gets that instead of
// "Method not found".
TEST(McpServer, Envelope) {
  const std::string invalid = R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})";
  const std::string bad_json = R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})";
  const std::string id_201(201, 'i');
  // Edges worth keeping: a blank line is bad JSON and not skipped, and text after the object
  // spoils the line, while a tab before it or CRLF after it does not. A null id is an invalid
  // request, not a notification. A line without an id is still answered when its envelope is
  // wrong, and gets silence when it is sound. A fractional id and a text id of 200 characters are
  // accepted.
  struct Case {
    std::string line;
    std::string want;
  } cases[] = {
      {"\n", bad_json},
      {"  \r\n", bad_json},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} x\n", bad_json},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", invalid},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", invalid},
      {R"({"jsonrpc":"2.0","id":"i)" + id_201 + R"(","method":"ping"})", invalid},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalid},
      {R"({"jsonrpc":"1.0","method":"ping"})", invalid},
      {R"({"jsonrpc":"2.0","method":7})", invalid},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "<none>"},
      {"\t{\"jsonrpc\":\"2.0\",\"id\":3.5,\"method\":\"ping\"}\r\n", R"({"id":3.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":")" + std::string(200, 'i') + R"(","method":"ping"})",
       R"({"id":")" + std::string(200, 'i') + R"(","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
       R"({"error":{"code":-32002,"message":"Initialize the MCP connection first"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
       R"({"error":{"code":-32002,"message":"Initialize the MCP connection first"},"id":2,"jsonrpc":"2.0"})"},
  };
  // One connection serves all the cases, which works because none of them changes its state; the
  // check after the loop confirms that it is still uninitialized.
  McpConnection connection = workspace_connection();
  for (const Case& c : cases) EXPECT_EQ(answer(connection, c.line), c.want) << c.line;
  EXPECT_FALSE(connection.initialized);
}

// An id such as the 30-digit one does not fit a 64-bit integer, so its digits have to come from
// the line itself. 18446744073709551615 is the largest unsigned 64-bit value. "1e2" is a number
// but not spelled as an integer, so it is written from its parsed value, as 100.0.
TEST(McpServer, IntegerIdsComeBackAsWritten) {
  const std::string big = "123456789012345678901234567890";
  struct Case {
    std::string id;
    std::string method;
    std::string want;
  } cases[] = {
      {big, "ping", R"({"id":)" + big + R"(,"jsonrpc":"2.0","result":{}})"},
      {"-" + big, "ping", R"({"id":-)" + big + R"(,"jsonrpc":"2.0","result":{}})"},
      {big, "tools/list",
       R"({"error":{"code":-32002,"message":"Initialize the MCP connection first"},"id":)" + big + R"(,"jsonrpc":"2.0"})"},
      {"18446744073709551615", "ping", R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {"1e2", "ping", R"({"id":100.0,"jsonrpc":"2.0","result":{}})"},
      {"3.5", "ping", R"({"id":3.5,"jsonrpc":"2.0","result":{}})"},
  };
  McpConnection connection = workspace_connection();
  for (const Case& c : cases) {
    // A repeated "id": the last one is the request's.
    const std::string line = R"({"jsonrpc":"2.0","id":"first","method":")" + c.method + R"(","id":)" + c.id + "}\n";
    auto reply = handle_mcp_line(connection, line);
    // Stops here without a reply, because the next line dereferences it.
    ASSERT_TRUE(reply);
    // The spelling is looked up in the raw line with the help of the parsed id, then handed to the
    // serializer in place of the id's own text. The lookup must settle on the last "id" too;
    // taking the first would give "first".
    EXPECT_EQ(serialize_mcp_response(*reply, mcp_integer_id_text(line, (*reply)["id"])).value(), c.want) << c.id;
  }
}

// The steps share one connection and depend on their order: two attempts that must leave it
// uninitialized, one that succeeds, then one that is refused because of that success.
TEST(McpServer, Initialize) {
  McpConnection connection = workspace_connection();
  // A notification is never dispatched, "initialize" included.
  EXPECT_EQ(answer(connection, R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18"}})"), "<none>");
  // The version must be a string; the number 20250618 is refused as if it were absent. The failed
  // attempt leaves the connection open to another initialize, which the next request relies on.
  EXPECT_EQ(answer(connection, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":20250618}})"),
            R"({"error":{"code":-32602,"message":"protocolVersion is required"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_FALSE(connection.initialized);
  // An unknown version is not an error: the reply offers 2025-06-18 and the connection counts as
  // initialized.
  auto reply = handle_mcp_line(connection, R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  ASSERT_TRUE(reply);
  // Works on a copy, so that the long instructions can be compared with their source and then
  // taken out, leaving a short text that can be matched exactly.
  Json result = (*reply)["result"];
  EXPECT_EQ(*support::json_string(result["instructions"]), mcp_connection_instructions());
  result.erase("instructions");
  EXPECT_EQ(support::to_compact_json(result),
            R"({"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"vornakel-local","version":"0.1.0"}})");
  EXPECT_TRUE(connection.initialized);
  EXPECT_EQ(answer(connection, init),
            R"({"error":{"code":-32600,"message":"MCP connection is already initialized"},"id":0,"jsonrpc":"2.0"})");

  // Needs a fresh connection, as the first would refuse init. A version the server knows is
  // echoed, not replaced by 2025-06-18.
  McpConnection listed = workspace_connection();
  EXPECT_NE(answer(listed, init).find(R"("protocolVersion":"2025-03-26")"), std::string::npos);
}

// Two kinds of failure are kept apart. A missing tool name, an unknown resource or an unknown
// method is a JSON-RPC error, while wrong tool arguments give a normal result with isError set.
// Absent arguments are fine but null ones are not. On success the text holds the bare value and
// structuredContent wraps it in "ok" and "result"; on failure both hold the same object.
TEST(McpServer, Methods) {
  McpConnection connection = workspace_connection();
  // Checks that a reply came, not that it was a success; a refused initialize would show up in the
  // cases below as -32002.
  ASSERT_TRUE(handle_mcp_line(connection, init));
  // The guide's address is matched exactly: a trailing slash, capital letters or a missing uri all
  // end in this same answer.
  const std::string unknown_resource =
      R"({"error":{"code":-32602,"message":"Unknown local resource"},"id":1,"jsonrpc":"2.0"})";
  struct Case {
    const char* line;
    std::string want;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"resources":[{"mimeType":"text/markdown","name":"ローカル制作ガイド","uri":"vornakel-local://guide"}]}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/templates/list","params":[]})",
       R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"vornakel-local://guide/"}})", unknown_resource},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"VORNAKEL-LOCAL://GUIDE"}})", unknown_resource},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/read"})", unknown_resource},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})",
       R"({"error":{"code":-32602,"message":"Tool name is required"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project","arguments":null}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"error\":{\"code\":\"invalid_request\",\"message\":\"ツールの引数はオブジェクトで指定してください。\"},\"ok\":false}","type":"text"}],"isError":true,"structuredContent":{"error":{"code":"invalid_request","message":"ツールの引数はオブジェクトで指定してください。"},"ok":false}}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"draft_edit_mode\":\"overwrite\",\"local\":true,\"mode\":\"workspace\",\"project\":null,\"scope\":\"/nowhere\",\"writable_drafts\":[]}","type":"text"}],"structuredContent":{"ok":true,"result":{"draft_edit_mode":"overwrite","local":true,"mode":"workspace","project":null,"scope":"/nowhere","writable_drafts":[]}}}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})",
       R"({"error":{"code":-32601,"message":"Method not found"},"id":1,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(connection, c.line), c.want) << c.line;

  auto read = handle_mcp_line(connection, R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"vornakel-local://guide"}})");
  ASSERT_TRUE(read);
  const std::string guide = *support::json_string((*read)["result"]["contents"][0]["text"]);
  const std::string_view instructions = mcp_connection_instructions();
  // Has to hold before the next line, since substr throws when its start lies past the end of the
  // text.
  ASSERT_TRUE(guide.starts_with(instructions));
  EXPECT_EQ(guide.substr(instructions.size(), 2), "\n\n");
  // Pins the layout of the instructions: adding or removing a line there means changing this
  // count.
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 12);
}

// The line is read member by member; what it answers is what reading it whole gives: a repeated
// key's last value wins, and a member nothing uses is still refused where a whole read refuses it.
TEST(McpServer, LinesAnswerAsTheirWholeValue) {
  McpConnection connection = workspace_connection();
  ASSERT_TRUE(handle_mcp_line(connection, init));
  const std::string bad_json = R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})";
  const std::string no_name = R"({"error":{"code":-32602,"message":"Tool name is required"},"id":1,"jsonrpc":"2.0"})";
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  // The opening of a successful get_project result, enough to show that the tool ran without
  // repeating its whole reply.
  const std::string project = R"("structuredContent":{"ok":true,"result":{"draft_edit_mode")";
  const std::string unknown_tool = R"("structuredContent":{"error":{"code":"unknown_tool")";
  const std::string unsupported = "このツールで対応していない引数があります。";
  // The text is pasted in unchecked, so a case can close the params object and add a second one.
  // Passing {"name":"get_project"},"params":{"arguments":{}} yields two "params" members; the
  // second replaces the first instead of merging with it, so the name is gone and the answer is
  // no_name.
  const auto call = [](std::string_view params) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + std::string(params) + "}";
  };
  // Besides repeated keys, the cases cover keys spelled with escapes, which must match their plain
  // names, and params of the wrong type, which count as having no name. Invalid UTF-8 in an unused
  // key or value, a trailing comma and a missing brace each spoil the whole line.
  struct Case {
    std::string line;
    std::string want;  // the whole reply, or a part of a tool's result
  } cases[] = {
      {call(R"({"name":"get_project"},"params":{"arguments":{}})"), no_name},
      {call(R"({"arguments":{}},"params":{"name":"get_project"})"), project},
      {call(R"({"name":"get_project","name":"nope"})"), unknown_tool},
      {call(R"({"name":"nope","name":"get_project"})"), project},
      {call(R"({"name":"get_project","arguments":{"x":1},"arguments":{}})"), project},
      {call(R"({"name":"get_project","arguments":{},"arguments":{"x":1}})"), unsupported},
      {call(R"({"n\u0061me":"get_project","other":[1,{"a":null}]})"), project},
      {call(R"({"name":5})"), no_name},
      {call(R"(["get_project"])"), no_name},
      {call(R"("get_project")"), no_name},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", no_name},
      {R"({"jsonrpc":"2.0","id":1,"method":"nope","method":"ping"})", pong},
      {R"({"jsonrpc":"2.0","id":1,"m\u0065thod":"ping","params":{"name":"x","arguments":7}})", pong},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"name":"x","uri":"vornakel-local://guide","arguments":{}}})",
       R"("mimeType":"text/markdown")"},
      {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"vornakel-local://guide"},"params":{}})",
       R"("message":"Unknown local resource")"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"unused\":\"\xff\"}", bad_json},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"\xff\":1}", bad_json},
      {call("{\"name\":\"get_project\",\"unused\":\"\xff\"}"), bad_json},
      {call(R"({"name":"get_project"})") + ",", bad_json},
      {call(R"({"name":"get_project",})"), bad_json},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping",})", bad_json},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", bad_json},
  };
  for (const Case& c : cases) {
    const std::string got = answer(connection, c.line);
    // A want that opens with {" is a complete reply and must match exactly; the fragments start
    // differently and are searched for. A new fragment must therefore not begin with an object.
    if (c.want.starts_with("{\"")) {
      EXPECT_EQ(got, c.want) << c.line;
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << c.line << "\n" << got;
    }
  }

  // Nesting in a member nothing reads is held to the whole read's depth limit.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The array sits inside one object in the ping line and inside two in the tool call, so the two
  // forms can cross the limit at different depths.
  for (const bool in_call : {false, true}) {
    bool accepted = false, refused = false;
    for (std::size_t depth = 120; depth <= 135; ++depth) {
      const std::string line = in_call ? call(R"({"name":"get_project","unused":)" + nested(depth) + "}")
                                       : R"({"jsonrpc":"2.0","id":1,"method":"ping","unused":)" + nested(depth) + "}";
      const std::string got = answer(connection, line);
      // The whole-line parser decides which answer is due, so the limit itself is not written down
      // here.
      if (support::parse_json_text(line)) {
        accepted = true;
        EXPECT_NE(got.find(in_call ? project : pong), std::string::npos) << depth;
      } else {
        refused = true;
        EXPECT_EQ(got, bad_json) << depth;
      }
    }
    // Both outcomes must have been seen. If the limit moved outside 120 to 135, the loop would
    // test one side alone, and this check is what would notice.
    EXPECT_TRUE(accepted && refused);
  }
}

// A reply whose compact text is exactly `size` bytes.
Json reply_of_size(std::size_t size) {
  Json reply = Json{{"jsonrpc", "2.0"}, {"id", 9}, {"result", Json{{"pad", ""}}}};
  // Measured with an empty pad. An "x" needs no escaping and adds exactly one byte, so size - base
  // of them reach the target. The size must be at least base, or the unsigned subtraction wraps.
  const std::size_t base = support::to_compact_json(reply).size();
  reply["result"]["pad"] = std::string(size - base, 'x');
  return reply;
}

// The cap is exclusive: a reply one byte below it passes unchanged and one of exactly
// mcp_reply_limit bytes is replaced. The replacement keeps the id and is a tool result with
// isError, not a JSON-RPC error, and the serializer still returns it as a success.
TEST(McpServer, ReplyCap) {
  const Json below = reply_of_size(mcp_reply_limit - 1);
  EXPECT_EQ(serialize_mcp_response(below).value(), support::to_compact_json(below));
  EXPECT_EQ(serialize_mcp_response(reply_of_size(mcp_reply_limit)).value(),
            R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"error\":{\"code\":\"response_too_large\",\"message\":\"応答が大きすぎます。画像サイズや取得する内容を小さくしてください。\"},\"ok\":false}","type":"text"}],"isError":true,"structuredContent":{"error":{"code":"response_too_large","message":"応答が大きすぎます。画像サイズや取得する内容を小さくしてください。"},"ok":false}}})");
}

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// A tool's value text answered around it is the reply written whole from its tree, byte for
// byte, under every form of id: escapes at every place of the text's words and tail, control
// bytes, UTF-8, a text id with escapes, an integer id beyond 64 bits spelled as sent; and at the
// cap, where one byte more turns the reply into the refusal.
TEST(McpServer, ValueTextReplyIsTheWholeReplysText) {
  std::vector<std::string> texts = {"{}", R"({"a":"x \"q\" \\ \n \b\f\r\t \u0001 \u001f é / \u007f ファイル 😀"})",
                                    R"([1,2.5,null,true,"",{"b":[]}])"};
  // Moves each escape through all 19 places of the pad. With six bytes in front of the pad, the
  // escape starts at bytes 6 to 24 of the text. Quoting the text again lengthens it: \" becomes
  // \\\", four bytes instead of two.
  for (std::size_t at = 0; at < 19; ++at)
    for (const std::string_view escaped : {R"(\")", R"(\\)", R"(\n)", R"(\u0002)", "\xc3\xa9"}) {
      std::string pad(19, 'p');
      pad.replace(at, 1, escaped);
      texts.push_back(R"({"p":")" + pad + R"("})");
    }
  // The text is set just for the integer that a 64-bit value cannot hold; without it the id is
  // written from its JSON value.
  struct Id {
    Json id;
    std::optional<std::string_view> text;
  };
  const Id ids[] = {{Json(7), std::nullopt},
                    {Json("id \"x\" \\ \x01 é"), std::nullopt},
                    {support::parse_json_text("123456789012345678901234567890").value(), "123456789012345678901234567890"}};
  // The reference answer: it builds the complete tree from the parsed value and serializes that,
  // sharing no ready-made value text with the reply under test.
  const auto whole = [](const Id& id, const std::string& text) {
    const Json reply{{"jsonrpc", "2.0"}, {"id", id.id}, {"result", mcp_tool_success_result(parse(text)).value()}};
    return serialize_mcp_response(reply, id.text).value();
  };
  for (const Id& id : ids) {
    for (const std::string& text : texts) {
      // Brought to compact form first, because the whole reply writes its tree that way; a text
      // with another spelling of the same value could not match byte for byte.
      const std::string value_text = support::to_compact_json(parse(text));
      EXPECT_EQ(serialize_mcp_reply(McpReply(id.id, value_text), id.text).value(), whole(id, value_text)) << text;
    }
    // A pad of "x" grows the reply by two bytes, a control byte by 6 + 7: the sizes below the
    // cap, at it and past it.
    const auto padded = [](std::size_t xs, bool control) {
      return support::to_compact_json(Json{{"pad", std::string(xs, 'x') + (control ? "\x01" : "")}});
    };
    // Measured anew for each id, since the ids differ in length.
    const std::size_t base = whole(id, padded(0, false)).size();
    for (const std::size_t size : {mcp_reply_limit - 2, mcp_reply_limit - 1, mcp_reply_limit, mcp_reply_limit + 1}) {
      const std::size_t more = size - base;
      // Pairs of bytes alone cannot make up an odd difference, so one control byte supplies 13.
      // For 101 more bytes that is (101 - 13) / 2 = 44 "x" and the control byte, 88 + 13 = 101;
      // for 100 it is 50 "x".
      const bool control = more % 2 == 1;
      const std::string value_text = padded((more - (control ? 13 : 0)) / 2, control);
      const std::string want = whole(id, value_text);
      // Below the cap this proves the size arithmetic above. From the cap on, the reference is
      // already the refusal, so its length says nothing about the size asked for.
      if (size < mcp_reply_limit)
        ASSERT_EQ(want.size(), size);
      else
        ASSERT_NE(want.find("response_too_large"), std::string::npos) << size;
      EXPECT_EQ(serialize_mcp_reply(McpReply(id.id, value_text), id.text).value(), want) << size;
    }
  }
}

// What a reply line puts on the wire: a tool value's reply is sent as it is made, a bounded piece
// at a time, and must be the reply's whole text and its line feed, byte for byte. The texts run
// over several pieces of the quoting and of the output's buffer, with escapes, control bytes (six
// bytes each once quoted) and UTF-8 sequences on either side of every border; a reply at the cap
// is the refusal, and a reply held as a value is written as before.
TEST(McpServer, AReplyLineIsItsWholeTextWrittenOut) {
  const auto around = [](std::size_t size, std::string_view at_borders) {
    std::string text(size, 'a');
    // Overwrites as many bytes as it inserts, so the length stays at size. A size of 65536 gets
    // the sequence around 16384, 32768 and 49152, while 16383 is too short for any and stays a
    // plain run.
    for (std::size_t border = 16384; border + at_borders.size() < size; border += 16384)
      text.replace(border - at_borders.size() / 2, at_borders.size(), at_borders);
    return text;
  };
  std::vector<std::string> values;
  for (const std::string_view at_borders : {"\"", "\x01\x02\x1f", "\xe3\x83\x95\xf0\x9f\x98\x80", "\\\n\t"}) {
    for (const std::size_t size : {std::size_t{16383}, std::size_t{65536}, std::size_t{200'001}})
      values.push_back(support::to_compact_json(Json{{"pad", around(size, at_borders)}}));
  }
  // Control bytes only: each piece of the quoting is six times its source.
  values.push_back(support::to_compact_json(Json{{"pad", std::string(100'000, '\x01')}}));
  // At 13 reply bytes for each control byte this comes to about six and a half times the cap, so
  // it must end as the refusal.
  values.push_back(support::to_compact_json(Json{{"pad", std::string(mcp_reply_limit / 2, '\x01')}}));
  values.push_back("{}");

  // Sends the reply through a real file descriptor and reads back what arrived. The length comes
  // from seeking to the end, and pread starts at offset 0 regardless of that position. The checks
  // are EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  const auto written = [](const McpReply& reply, std::optional<std::string_view> id_text) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(write_mcp_response(::fileno(file), reply, id_text).has_value());
    std::string text(static_cast<std::size_t>(::lseek(::fileno(file), 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(::fileno(file), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    std::fclose(file);
    return text;
  };
  for (const std::string& value : values) {
    // The long id text need not agree with the id 12, because the expected and the written reply
    // are given the same pair.
    for (const std::optional<std::string_view> id_text : {std::optional<std::string_view>(), std::optional<std::string_view>("12345678901234567890123")}) {
      const McpReply reply(Json(12), value);
      const std::string want = serialize_mcp_reply(reply, id_text).value() + "\n";
      const std::string got = written(reply, id_text);
      // Sizes are compared first and the texts as a plain bool, so a mismatch reports lengths
      // instead of printing very long texts.
      EXPECT_EQ(got.size(), want.size()) << value.size();
      EXPECT_TRUE(got == want) << value.size();
      // The same reply with the size of its success text worked out beforehand; supplying it must
      // not change a byte.
      const McpReply counted(Json(12), value, mcp_tool_success_text_size(value));
      EXPECT_TRUE(written(counted, id_text) == want) << value.size();
    }
  }
  // Picks the oversized value by its place, second from the end, so "{}" has to remain the last
  // one added.
  EXPECT_NE(written(McpReply(Json(3), values[values.size() - 2]), std::nullopt).find("response_too_large"), std::string::npos);
  // The other form of McpReply: a finished message that carries its own id, with no separate value
  // text.
  const McpReply message(Json{{"id", 4}, {"jsonrpc", "2.0"}, {"result", Json::object()}});
  EXPECT_EQ(written(message, std::nullopt), serialize_mcp_reply(message).value() + "\n");
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
