// get_draft's reply lines as the server writes them: those of the local API's value of the
// draft, reduced and wrapped as a tool result, for drafts found (with a history, avatar sets to
// resolve, ids of every form), missing ones, refused arguments and replies at the size cap; and
// those of get_world, get_version, prepare_draft and the write tools that answer a saved record,
// which are written from the state the same way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/draft_result.hpp"
#include "local_authoring/mcp/server_loop.hpp"
#include "local_authoring/mcp/tool_result.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

// The value() call throws when the text is no JSON, so a mistyped literal in a test fails loudly
// instead of comparing as null.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// The handshake request. It is sent once for a new connection before tool calls, so a test that
// replaces connection_ has to send it again.
constexpr std::string_view init = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";

// The fixture compares two routes to one answer: served() runs a request line through the real
// server loop, and by_value() builds the same reply from what the local API returns. Both work on
// connection_, so a write made through one is seen by the other.
class GetDraftReply : public ::testing::Test {
 protected:
  // Builds the project on disk, stores the drafts the tests ask for by name, then hands the
  // session to a connection. The root, the world path and the active draft's id are copied out
  // first, because the session is moved from at the end and state is a reference into it.
  void SetUp() override {
    ProjectSession session = create_project_session(temp_.path() / "project", "読む").value();
    root_ = session.root;
    world_ = "/worlds/" + open_project_world_id(session).value();
    active_ = session.state.active_draft_id;
    ProjectState& state = session.state;
    // The avatar set made below refers to this asset, so the asset has to be in the committed
    // state before the request for the set runs.
    state.assets["vrm"] = parse(R"({"id":"vrm","kind":"avatar_model","status":"ready","path":"assets/vrm.bin",
                                    "metadata":{"vrm_version":"1.0"}})");
    // The name carries quotation marks, which have to be escaped once in the structured result and
    // once more inside the text content.
    state.assets["pic"] = parse(R"({"id":"pic","kind":"image","status":"ready","path":"assets/pic.bin","name":"絵\"1\""})");
    ASSERT_TRUE(commit_project_transaction(root_, state));
    // The set is made through the API and not written into the state by hand, so its id is known
    // only from the answer; the draft "busy" needs that id further down.
    const auto made = local_api_request(session, "POST", "/avatar-sets",
                                        parse(R"({"name":"人","avatar_asset_id":"vrm","motions":{}})"), std::nullopt);
    ASSERT_TRUE(made) << made.error().to_string();
    // A draft carrying all the reply leaves out: a history, a redo stack, times, stored assets.
    Json busy = state.drafts[active_];
    // The record is a copy of the active draft, so its id has to be changed to agree with the key
    // it is stored under.
    busy["id"] = "busy";
    // A line break inside the name checks escaping: a raw one would split the reply, which is one
    // line on the wire.
    busy["name"] = "履歴\n付き";
    // The history mixes an object, a number and a null, so leaving it out must not depend on its
    // entries being well formed.
    busy["history"] = Json::array({Json{{"type", "object.rename"}, {"name", std::string(300, 'h')}}, 7, nullptr});
    busy["redo"] = Json{{"local-author", Json::array({Json::object()})}};
    busy["assets"] = Json::array({"stored"});
    busy["leases"] = Json{{"object.floor", Json{{"token", "t"}}}};
    // A template that names only its avatar set. Reading the draft has to resolve that id, and the
    // first test looks for the resulting avatar_config.
    busy["document"]["character_templates"] = Json{{"c", Json{{"avatar_set_id", *support::json_string_member(*made, "id")}}}};
    state.drafts["busy"] = busy;
    // A record small enough to write its whole reply out by hand. Its text holds a quotation mark,
    // a backslash, an escaped slash, a control character and a non-ASCII letter. It has no
    // schema_version, which is why the later tests expect a copy of it to be refused although
    // reading it works.
    state.drafts["tiny"] = parse(R"({"id":"tiny","name":"小","world_id":"w","draft_revision":3,"created_at":"t",
                                     "document":{"text":"\"\\/\u0001é"},"history":[1]})");
    // A draft that is an array and no object, so reading it gives an error even though the key
    // exists.
    state.drafts["bare"] = Json::array({1});
    ASSERT_TRUE(commit_project_transaction(root_, state));
    // The session belongs to the connection from here on; later code reaches it through
    // connection_.selected. With the copy mode, a prepare_draft that names no mode makes a copy.
    connection_ = new_project_mode_connection(std::move(session), DraftEditMode::copy);
    ASSERT_TRUE(handle_mcp_line(connection_, init));
  }

  // The line the server writes for one request line.
  std::string served(const std::string& line) {
    // Both files are reused by each call in a test, so a reply must be taken from the returned
    // string and not from the file later.
    const std::filesystem::path in = temp_.path() / "in", out = temp_.path() / "out";
    // The newline ends the request, as the server reads by lines. The stream is a temporary, so it
    // is flushed and closed before the file is opened for reading.
    std::ofstream(in, std::ios::binary) << line << '\n';
    const int input = ::open(in.c_str(), O_RDONLY);
    // Truncation matters because a test calls this several times: without it a short reply would
    // keep the tail of a longer earlier one.
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The input is a plain file, so the loop comes to its end after the one request and returns.
    // The connection is the fixture's own and keeps its handshake, its selected project and its
    // write permissions from one call to the next.
    auto ran = run_local_mcp_server(connection_, input, output);
    ::close(input);
    ::close(output);
    EXPECT_TRUE(ran) << ran.error().to_string();
    return testing_support::file_text(out);
  }

  // The reply of the value path: the local API's value of the draft reduced (or the error).
  Json by_value(const Json& id, const Result<Json, CodeMessageError>& answer) {
    // The members may be set in any order: the compact text has its keys sorted, so "id" comes out
    // before "jsonrpc" and "result".
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    // A refusal also goes under "result", as a tool error result, and not under a JSON-RPC "error"
    // member.
    reply["result"] = answer ? mcp_tool_success_result(reduce_draft_record(*answer)).value() : mcp_tool_error_result(answer.error());
    return reply;
  }
  // Asks the local API directly, without the tool layer, and returns the record unreduced. An
  // error is passed on as it is so that by_value can wrap it.
  Result<Json, CodeMessageError> draft_value(std::string_view draft_id) {
    return local_api_request(*connection_.selected, "GET", world_ + "/drafts/" + std::string(draft_id), Json::object(),
                             std::nullopt);
  }
  // The id and the arguments are pasted in as raw JSON text. That lets a case send an id of thirty
  // digits, or one with an escape, exactly as spelled, which building the line from a parsed value
  // could not promise.
  static std::string line_of(std::string_view id, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"tools/call","params":{"name":"get_draft","arguments":)" +
           std::string(arguments) + "}}";
  }

  // A "big" draft whose reply, written whole, is `size` bytes.
  void store_big_draft(std::size_t size) {
    // Stores the draft with an empty pad, measures the reply, and fills the gap to the wanted size
    // with characters of known cost. The function returns void because the ASSERT macros need
    // that.
    ProjectState& state = connection_.selected->state;
    // Measures with to_compact_json and not serialize_mcp_response, since the latter gives a
    // different, shorter or longer, line once the cap is reached and the measure would no longer
    // follow the pad.
    const auto whole_size = [&] {
      return support::to_compact_json(by_value(1, draft_value("big"))).size();
    };
    state.drafts["big"] = parse(R"({"id":"big","name":"大","draft_revision":1,"document":{"pad":""},"history":[]})");
    ASSERT_TRUE(commit_project_transaction(root_, state));
    const std::size_t base = whole_size();
    // The sizes are unsigned, so the subtraction below is meaningful only when the empty reply is
    // smaller than the target.
    ASSERT_LT(base, size);
    // An "x" adds two bytes (the text and the structured copy), a control character 6 + 7.
    std::size_t more = size - base;
    std::string pad;
    // An odd gap cannot be filled with two-byte steps, so one control character takes 13 bytes of
    // it and leaves an even rest. For a gap of 101 that is 13 for the control character and 88 for
    // 44 times "x". An odd gap therefore has to be at least 13.
    if (more % 2 == 1) {
      pad = "\x01";
      more -= 13;
    }
    pad.append(more / 2, 'x');
    state.drafts["big"]["document"]["pad"] = pad;  // the request above reloaded the tables
    // The pad has to be committed before it is measured, because a request reads the tables anew
    // from the project.
    ASSERT_TRUE(commit_project_transaction(root_, state));
    // Confirms the byte arithmetic above. If the escaping or the reply's shape changes, it fails
    // here and not as a puzzling difference at the cap.
    ASSERT_EQ(whole_size(), size);
  }

  // Declared before the connection and so destroyed after it: the project's session is gone before
  // the folder it lives in.
  testing_support::TempFolder temp_;
  std::filesystem::path root_;
  // Holds the path without the "/api" prefix, as local_api_request is given it in this fixture.
  // Draft and version paths are made by appending to it.
  std::string world_;
  std::string active_;
  // A stand-by value, since the member needs one from construction; SetUp replaces it before a
  // test body runs.
  McpConnection connection_ = new_workspace_mode_connection("/", DraftEditMode::copy);
};

// The expected answers are fetched while the table is built, before a line is served, and then
// compared byte for byte. The last part checks one reply against a literal, because the comparison
// alone uses the same reducing and wrapping helpers on its expected side.
TEST_F(GetDraftReply, LinesAreThoseOfTheValuePath) {
  // Thirty digits do not fit a 64-bit integer, so the parsed id cannot hold them exactly. The
  // reply still has to repeat the digits as the client sent them, in the positive and the negative
  // case.
  const std::string big_id = "123456789012345678901234567890";
  const auto refused = [](std::string code, std::string message) -> Result<Json, CodeMessageError> {
    return std::unexpected(new_code_message_error(std::move(code), std::move(message)));
  };
  struct Case {
    std::string id;         // as the request spells it
    std::string arguments;  // of get_draft
    Result<Json, CodeMessageError> answer;
  } cases[] = {
      {"1", R"({"draft_id":")" + active_ + R"("})", draft_value(active_)},
      {R"("読む\u0001")", R"({"draft_id":"busy"})", draft_value("busy")},
      {big_id, R"({"draft_id":"tiny"})", draft_value("tiny")},
      {"-" + big_id, R"({"draft_id":"busy"})", draft_value("busy")},
      {"2.5", R"({"draft_id":"bare"})", draft_value("bare")},
      {"3", R"({"draft_id":"gone"})", draft_value("gone")},
      {"4", R"({"draft_id":"a b"})", refused("invalid_request", "draft_idの形式が不正です。")},
      {"5", R"({"draft_id":7})", refused("invalid_request", "draft_idは1〜200文字で指定してください。")},
      {"6", R"({})", refused("invalid_request", "draft_idは1〜200文字で指定してください。")},
      {"7", R"({"draft_id":"busy","depth":1})",
       refused("invalid_request", "このツールで対応していない引数があります。tools/listで仕様を確認してください。")},
      {"8", R"([])", refused("invalid_request", "ツールの引数はオブジェクトで指定してください。")},
  };
  // The checks here and below refer to rows by their index, so a row inserted higher up shifts
  // them. They make sure that the found drafts are really found; otherwise two equal errors would
  // pass as a match.
  ASSERT_TRUE(cases[0].answer && cases[1].answer && cases[2].answer);
  // Shows that the draft "busy" really went through avatar resolution, since the stored template
  // holds only the set's id.
  EXPECT_NE(support::to_compact_json(*cases[1].answer).find("avatar_config"), std::string::npos);
  EXPECT_EQ(cases[5].answer.error().code, "not_found");
  EXPECT_EQ(cases[4].answer.error().code, "invalid_request");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.arguments);
    const std::string line = line_of(c.id, c.arguments);
    const Json reply = by_value(parse(c.id), c.answer);
    // The id is taken from the request line where it is an integer, because reply["id"] has been
    // through the parser and may have lost digits.
    const std::string want = serialize_mcp_response(reply, mcp_integer_id_text(line, reply["id"])).value() + "\n";
    EXPECT_EQ(served(line), want);
  }

  // One reply as it is on the wire: the record's text, once quoted as the text content and once
  // as the structured result.
  const std::string text = R"({"assets":)" + support::to_compact_json((*cases[2].answer)["assets"]) +
                           R"(,"document":{"text":"\"\\/\u0001é"},"draft_revision":3,"id":"tiny","name":"小","world_id":"w"})";
  // The same text appears twice: as a JSON string, where to_compact_json quotes it a second time,
  // and unquoted as the structured result.
  EXPECT_EQ(served(line_of("9", R"({"draft_id":"tiny"})")),
            R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":)" + support::to_compact_json(Json(text)) +
                R"(,"type":"text"}],"structuredContent":{"ok":true,"result":)" + text + "}}}\n");
}

// get_world and get_version answer what their value path answered: the world summary (a world
// member of a name the summary sets gives way) with each draft cut to its four summary members,
// and the version record whole.
TEST_F(GetDraftReply, WorldAndVersionLinesAreThoseOfTheValuePath) {
  ProjectState& state = connection_.selected->state;
  state.versions["v1"] = parse(R"({"id":"v1","name":"版","document":{"objects":{}},"created_at":5,"source_revision":2})");
  // A version that is no object, the counterpart of the draft "bare": the tool has to give
  // whatever the local API gives for it.
  state.versions["v2"] = Json::array({2});
  state.world["can_edit"] = false;
  // Were the stored member to win over the summary's, this text would stand in the reply where the
  // versions belong.
  state.world["versions"] = "隠れる";
  ASSERT_TRUE(commit_project_transaction(root_, state));
  const auto value = [&](const std::string& path) {
    return local_api_request(*connection_.selected, "GET", path, Json::object(), std::nullopt);
  };
  Result<Json, CodeMessageError> world = value(world_);
  ASSERT_TRUE(world);
  // Does the cut by hand on the API's summary. A draft that is no object stays as it is, and a
  // member the draft lacks is not added as null.
  for (Json& draft : (*world)["drafts"]) {
    if (!draft.is_object()) continue;
    Json reduced = Json::object();
    for (const char* name : {"id", "name", "created_at", "draft_revision"})
      if (draft.contains(name)) reduced[name] = draft[name];
    draft = std::move(reduced);
  }
  // The answer is wrapped whole here, without reduce_draft_record: the world was already cut above
  // and a version is returned complete.
  const auto wrapped = [](const Result<Json, CodeMessageError>& answer) {
    Json reply{{"jsonrpc", "2.0"}, {"id", 1}};
    reply["result"] = answer ? mcp_tool_success_result(*answer).value() : mcp_tool_error_result(answer.error());
    return serialize_mcp_response(reply).value() + "\n";
  };
  const auto line = [](std::string_view tool, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + std::string(tool) + R"(","arguments":)" +
           std::string(arguments) + "}}";
  };
  EXPECT_EQ(served(line("get_world", "{}")), wrapped(world));
  // In turn a version that is found, one that is no object and one that does not exist.
  for (const char* id : {"v1", "v2", "v9"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(served(line("get_version", R"({"version_id":")" + std::string(id) + R"("})")),
              wrapped(value(world_ + "/versions/" + id)));
  }
}

// prepare_draft answers the reduced record with its mode and source, or a summary when the
// document is too large to carry; each line is that value wrapped as a tool result.
TEST_F(GetDraftReply, PrepareDraftLinesAreThoseOfTheValuePath) {
  ProjectState& state = connection_.selected->state;
  state.drafts["huge"] = parse(R"({"id":"huge","name":"巨","draft_revision":4,"document":{"pad":""},"history":[]})");
  // The pad alone is as long as the budget, so with its key, quotes and braces the document is
  // certain to be over it.
  state.drafts["huge"]["document"]["pad"] = std::string(mcp_document_budget, 'x');
  ASSERT_TRUE(commit_project_transaction(root_, state));
  const auto line = [](std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"prepare_draft","arguments":)" +
           std::string(arguments) + "}}";
  };
  // A success here is already a finished tool result, unlike the record the world test wraps, so
  // it goes in unchanged.
  const auto wrapped = [](const Result<McpToolResult, CodeMessageError>& result) {
    Json reply{{"jsonrpc", "2.0"}, {"id", 1}};
    reply["result"] = result ? *result : mcp_tool_error_result(result.error());
    return serialize_mcp_response(reply).value() + "\n";
  };
  // The draft the reply names, reduced, with the mode and source it was prepared with.
  const auto prepared = [&](const std::string& reply, const std::string& source) -> Result<McpToolResult, CodeMessageError> {
    // The id is read from the reply itself because the server chooses the id of a copy and the
    // test cannot know it beforehand. The record is then fetched from the API, so apart from that
    // id nothing of the expected line comes from the reply.
    Json answer = parse(reply);
    const std::string* found = support::json_string_member(answer["result"]["structuredContent"]["result"], "id");
    const std::string id = found != nullptr ? *found : "";
    Json record = reduce_draft_record(TRY(draft_value(id)));
    // An overwrite prepares the source itself and a copy has an id of its own, so comparing the
    // two ids tells which mode must be reported.
    record["mode"] = id == source ? "overwrite" : "copy";
    record["source_draft_id"] = source;
    return summarize_draft_for_mcp(record, Json{{"prepared", true}});
  };
  const auto refused = [](std::string code, std::string message) -> Result<McpToolResult, CodeMessageError> {
    return std::unexpected(new_code_message_error(std::move(code), std::move(message)));
  };
  struct Case {
    std::string arguments;
    std::string source;  // the draft prepared; empty for a refusal
    // The default lets the accepted rows leave the member out; it is read only when source is
    // empty.
    Result<McpToolResult, CodeMessageError> refusal = McpToolResult();
  } cases[] = {
      {R"({"draft_id":"busy","operation_id":"o1","mode":"overwrite"})", "busy"},
      {R"({"draft_id":"tiny","operation_id":"o2","mode":"overwrite"})", "tiny"},
      {R"({"draft_id":")" + active_ + R"(","operation_id":"o3","mode":"copy","name":"写し\"1\""})", active_},
      {R"({"draft_id":")" + active_ + R"(","operation_id":"o4"})", active_},  // the copy made above, again
      {R"({"draft_id":"busy","operation_id":"o5","mode":"copy"})", "busy"},
      {R"({"draft_id":"huge","operation_id":"o6","mode":"overwrite"})", "huge"},
      {R"({"draft_id":"tiny","operation_id":"o7","mode":"copy"})", "", refused("invalid_request", "missing field `schema_version`")},
      {R"({"draft_id":"bare","operation_id":"o7","mode":"overwrite"})", "",
       refused("invalid_request", "ローカルプロジェクトの形式が不正です。")},
      {R"({"draft_id":"gone","operation_id":"o8","mode":"overwrite"})", "", refused("not_found", "指定したローカルデータがありません。")},
      {R"({"draft_id":"gone","operation_id":"o9","mode":"copy"})", "", refused("not_found", "指定したローカルデータがありません。")},
      {R"({"draft_id":"busy","operation_id":"o10","mode":"both"})", "",
       refused("invalid_request", "modeはoverwriteまたはcopyを指定してください。")},
      {R"({"draft_id":"busy"})", "", refused("invalid_request", "operation_idは1〜160文字で指定してください。")},
  };
  // The rows depend on their order. The fourth names no mode, so the connection's copy default
  // applies, and it relies on the copy the third has made. The id "o7" is used twice: after the
  // first refusal it is still free for another request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The reply comes first, because the expected line is built from the draft that this call has
    // prepared.
    const std::string reply = served(line(c.arguments));
    EXPECT_EQ(reply, wrapped(c.source.empty() ? c.refusal : prepared(reply, c.source)));
  }
  // The large drafts answered their summary, the others their record.
  EXPECT_NE(served(line(cases[5].arguments)).find(R"("document_omitted":true)"), std::string::npos);
  // The backslashes place the match inside the text content, where the record is quoted, and show
  // that the copy took the name given in the arguments.
  EXPECT_NE(served(line(cases[2].arguments)).find(R"(\"mode\":\"copy\",\"name\":\"写し)"), std::string::npos);
}

// The write tools that answer a saved record answer what their value path answered: the local
// API's value of the draft made or saved, reduced (the version record whole), as a saved result;
// a repeated write its first answer; a refused one its error.
TEST_F(GetDraftReply, WriteToolLinesAreThoseOfTheValuePath) {
  const auto line = [](std::string_view tool, const Json& arguments) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + std::string(tool) +
           R"(","arguments":)" + support::to_compact_json(arguments) + "}}";
  };
  const auto wrapped = [](const Result<McpToolResult, CodeMessageError>& result) {
    Json reply{{"jsonrpc", "2.0"}, {"id", 1}};
    reply["result"] = result ? *result : mcp_tool_error_result(result.error());
    return serialize_mcp_response(reply).value() + "\n";
  };
  // Returns an empty string when the reply has no id, as an error reply does, so callers check for
  // that before using the id in a path.
  const auto answered_id = [](const std::string& reply) {
    const Json answer = parse(reply);
    const std::string* id = support::json_string_member(answer["result"]["structuredContent"]["result"], "id");
    return id != nullptr ? *id : std::string();
  };
  // The value path: the same request to the local API (a repeat of it, answered as the first
  // was), its draft reduced.
  const auto draft_by_value = [&](const std::string& path, const Json& body) -> Result<McpToolResult, CodeMessageError> {
    // The body has to carry the operation_id the tool was given. With that id the API recognises
    // the repeat; with another it would make a second draft and the ids would differ.
    const Json answer = TRY(local_api_request(*connection_.selected, "POST", world_ + path, body, std::nullopt));
    return summarize_saved_draft_for_mcp(reduce_draft_record(answer));
  };
  // The version is read back with GET, since save_version is called here without an operation_id
  // by which a second POST could be known as a repeat.
  const auto version_by_value = [&](const std::string& id) -> Result<McpToolResult, CodeMessageError> {
    return summarize_saved_draft_for_mcp(
        TRY(local_api_request(*connection_.selected, "GET", world_ + "/versions/" + id, Json::object(), std::nullopt)));
  };
  const auto refused = [](std::string code, std::string message) -> Result<McpToolResult, CodeMessageError> {
    return std::unexpected(new_code_message_error(std::move(code), std::move(message)));
  };
  // A copy, not a reference, because later requests reload the state's tables.
  const Json document = connection_.selected->state.drafts[active_]["document"];

  // The blanks around the name are deliberate: the value path below sends the name without them,
  // so the lines match only if the tool trims it.
  const std::string made_line = line("create_draft", Json{{"name", " 新 "}, {"operation_id", "c1"}});
  const std::string made = served(made_line);
  const std::string made_id = answered_id(made);
  ASSERT_FALSE(made_id.empty());
  EXPECT_EQ(made, wrapped(draft_by_value("/drafts", Json{{"name", "新"}, {"operation_id", "c1"}})));
  EXPECT_EQ(served(made_line), made);  // repeated: its first answer
  // The revision is used for the version and again for the update in the table, which works
  // because saving a version leaves the draft's revision as it was.
  const Json revision = parse(made)["result"]["structuredContent"]["result"]["draft_revision"];

  const std::string versioned =
      served(line("save_version", Json{{"draft_id", made_id}, {"draft_revision", revision}, {"name", "版\"1\""}}));
  const std::string version_id = answered_id(versioned);
  ASSERT_FALSE(version_id.empty());
  EXPECT_EQ(versioned, wrapped(version_by_value(version_id)));
  // The escaped form is searched for, so the match is in the text content: the version carries its
  // document there and not a summary.
  EXPECT_NE(versioned.find(R"(\"document\":{)"), std::string::npos);

  // The tool's arguments and the API's body are kept apart because they are not the same:
  // create_draft takes base_version_id where the API takes version_id, and the draft_id of
  // save_draft moves into the path.
  struct Case {
    std::string tool;
    Json arguments;
    std::string path;  // of the value path's repeat; empty for a refusal
    Json body;
    Result<McpToolResult, CodeMessageError> refusal = McpToolResult();
  } cases[] = {
      {"create_working_draft", Json{{"name", "写"}, {"operation_id", "w1"}, {"source_draft_id", "busy"}}, "/draft-copies",
       Json{{"name", "写"}, {"operation_id", "w1"}, {"source_draft_id", "busy"}}},
      {"create_working_draft", Json{{"name", "版から"}, {"operation_id", "w2"}, {"base_version_id", version_id}},
       "/draft-copies", Json{{"name", "版から"}, {"operation_id", "w2"}, {"base_version_id", version_id}}},
      {"create_draft", Json{{"name", "版の下書き"}, {"operation_id", "c2"}, {"base_version_id", version_id}}, "/drafts",
       Json{{"name", "版の下書き"}, {"operation_id", "c2"}, {"version_id", version_id}}},
      {"save_draft",
       Json{{"draft_id", made_id}, {"mode", "update"}, {"operation_id", "s1"}, {"expected_draft_revision", revision},
            {"document", document}},
       "/drafts/" + made_id + "/save",
       Json{{"mode", "update"}, {"operation_id", "s1"}, {"expected_draft_revision", revision}, {"document", document}}},
      {"save_draft",
       Json{{"draft_id", made_id}, {"mode", "new"}, {"operation_id", "s2"}, {"name", "別"}, {"document", document}},
       "/drafts/" + made_id + "/save",
       Json{{"mode", "new"}, {"operation_id", "s2"}, {"name", "別"}, {"document", document}}},
      {"create_draft", Json{{"name", "無"}, {"operation_id", "c3"}, {"base_version_id", "gone"}}, "", nullptr,
       refused("not_found", "指定したローカルデータがありません。")},
      {"create_working_draft", Json{{"name", "壊"}, {"operation_id", "w3"}, {"source_draft_id", "tiny"}}, "", nullptr,
       refused("invalid_request", "missing field `schema_version`")},
      {"create_draft", Json{{"name", "別内容"}, {"operation_id", "c1"}}, "", nullptr,
       refused("operation_mismatch", "同じ作成操作の内容を変更できません。")},
      {"save_version", Json{{"draft_id", made_id}, {"draft_revision", 99}, {"name", "古"}}, "", nullptr,
       refused("conflict", "下書きが更新されています。読み直してから保存してください。")},
  };
  // Rows run in order after the calls above. The operation_mismatch row needs "c1" to have been
  // used with another name, and the update row needs the draft still at the revision read earlier.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + support::to_compact_json(c.arguments));
    const std::string reply = served(line(c.tool, c.arguments));
    EXPECT_EQ(reply, wrapped(c.path.empty() ? c.refusal : draft_by_value(c.path, c.body)));
    // After the tool's call and the API's repeat, the tool is asked a third time and must still
    // give its first line. Refused rows have no first answer to repeat.
    if (!c.path.empty()) { EXPECT_EQ(served(line(c.tool, c.arguments)), reply); }
  }
}

// The project with the draft "busy" still lies on disk below the allowed folder, so the refusal
// comes from nothing being selected and not from a missing draft.
TEST_F(GetDraftReply, WithoutAProjectNothingIsRead) {
  connection_ = new_workspace_mode_connection(temp_.path(), DraftEditMode::copy);
  // The connection is a new one, so the handshake from SetUp does not count for it.
  ASSERT_TRUE(handle_mcp_line(connection_, init));
  EXPECT_EQ(served(line_of("1", R"({"draft_id":"busy"})")),
            serialize_mcp_response(by_value(1, std::unexpected(new_code_message_error(
                                                   "project_not_selected", "先にローカル制作プロジェクトを選択してください。"))))
                    .value() +
                "\n");
}

TEST_F(GetDraftReply, RepliesAtTheCap) {
  const std::string line = line_of("1", R"({"draft_id":"big"})");
  // The three sizes lie on both sides of the boundary and on it, where an off-by-one comparison
  // would show.
  for (const std::size_t size : {mcp_reply_limit - 1, mcp_reply_limit, mcp_reply_limit + 1}) {
    SCOPED_TRACE(size);
    store_big_draft(size);
    const std::string want = serialize_mcp_response(by_value(1, draft_value("big"))).value();
    // The whole reply keeps its size only below the limit. At the limit itself another line is
    // already sent, so the largest reply written whole is mcp_reply_limit - 1 bytes, without its
    // newline.
    EXPECT_EQ(want.size() == size, size < mcp_reply_limit);
    EXPECT_EQ(served(line), want + "\n");
  }
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
