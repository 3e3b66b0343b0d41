// The draft and version tools against a recording local API: what each sends, what it refuses
// before sending anything, and how the connection's draft write access follows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/world/starter_world.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

using testing_support::TempFolder;

// For texts written in the tests themselves: the result is unwrapped without a check, so the text
// has to be valid JSON.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// A call goes through call() into the real argument checks and tools, and from there to the
// local_api function installed by start(). That function records the request in sent and takes its
// reply from answer(). Tests then compare the tool's result, the recorded requests and the
// connection's write_access.
class DraftTools : public ::testing::Test {
 protected:
  // Tests begin on a connection that copies by default. Those needing the other mode call start()
  // again, which replaces the connection and with it the permissions it had collected.
  void SetUp() override { start(DraftEditMode::copy); }

  // May be called many times in one test. It renews the project, the connection and the request
  // record, but leaves copies_ and scripted answers as they are.
  void start(DraftEditMode mode) {
    // The counter gives each start its own folder, p1, p2 and so on, so a project is never created
    // on top of an earlier one.
    ProjectSession session = create_project_session(temp_.path() / ("p" + std::to_string(++projects_)), "p").value();
    // The world id has to be read before the session is moved into the connection on the next
    // line.
    world_ = "/worlds/" + open_project_world_id(session).value();
    connection_ = new_project_mode_connection(std::move(session), mode);
    // Set after the connection is assigned, since the assignment replaces the whole object. The
    // lambda captures the fixture, so sent, answers and world_ are read as they are at the time of
    // each request.
    connection_.local_api = [this](ProjectSession&, std::string_view method, std::string_view path, const Json& body,
                                   std::optional<std::span<const std::uint8_t>>) -> Result<Json, CodeMessageError> {
      std::string request(method);
      std::string shown(path);
      // The project's world prefix is shown as "W", which keeps the expected texts free of the
      // generated id. Paths outside the world, such as /assets, stay as they are.
      if (shown.starts_with(world_)) shown.replace(0, world_.size(), "W");
      request += " " + shown + " " + support::to_compact_json(body);
      sent.push_back(request);
      return answer(method, path);
    };
    sent.clear();
  }

  // Drafts answer with their own id; copies and new drafts get fresh ids.
  Result<Json, CodeMessageError> answer(std::string_view method, std::string_view path) {
    // A scripted answer goes to whichever request comes next, whatever its method or path. It must
    // be queued right before the call it is meant for, and one left over would answer a later
    // request.
    if (!answers.empty()) {
      // Copied out first, because erasing the front element destroys it.
      Json next = answers.front();
      answers.erase(answers.begin());
      return next;
    }
    const std::string rest(path.starts_with(world_) ? path.substr(world_.size()) : path);
    // "/drafts/" has 8 characters, so "/drafts/D" yields the id "D". The revision is 2 here but 0
    // for a fresh copy, which lets a test tell a draft that was read from one just made.
    if (method == "GET" && rest.starts_with("/drafts/"))
      return Json{{"id", rest.substr(8)}, {"draft_revision", 2}, {"document", Json::object()}, {"created_at", 5}};
    if (rest == "/draft-copies") return Json{{"id", "copy" + std::to_string(++copies_)}, {"draft_revision", 0}};
    if (rest == "/drafts") return Json{{"id", "made"}, {"created_at", 1}};
    if (rest == "/versions") return Json{{"id", "version_1"}};
    // Cuts the id out between "/drafts/" (8 characters) and "/save" (5), together 13.
    // "/drafts/d/save" has 14 characters, so the id is the 1 character from position 8: "d".
    if (rest.ends_with("/save")) return Json{{"id", rest.substr(8, rest.size() - 13)}};
    // Everything else, including commands, deletions and asset reads, gets an answer without an
    // id.
    return Json{{"ack", true}};
  }

  // "ok <result>" or "code: message".
  std::string call(std::string_view name, std::string_view arguments) {
    // Errors of the argument checks, of the tool and of the local API all come back the same way,
    // so whether a refusal happened before sending shows only in sent.
    auto result = check_and_call_mcp_tool(connection_, name, parse(arguments));
    if (!result) return result.error().to_string();
    return "ok " + support::to_compact_json((*result)["structuredContent"]["result"]);
  }

  // Declared before the connection, so it is destroyed after it: the folder outlives the session
  // that the connection holds.
  TempFolder temp_;
  int projects_ = 0;
  // Numbers the copies made by answer(). A scripted answer bypasses it, so the next regular copy
  // still gets the next number.
  int copies_ = 0;
  std::string world_;
  // A member needs some initial value; SetUp puts a project connection in its place before a test
  // body runs.
  McpConnection connection_ = new_workspace_mode_connection("/", DraftEditMode::overwrite);
  std::vector<std::string> sent;
  std::vector<Json> answers;  // scripted answers, used first
};

// Run in overwrite mode, where draft "d" can be written without preparing it first, so the rows
// test arguments and not permissions.
TEST_F(DraftTools, RequestsAndRefusals) {
  start(DraftEditMode::overwrite);
  const std::string document = support::to_compact_json(domain::build_starter_world_document());
  // One "{}" followed by 128 times ",{}" makes 129 operations, one above the announced maximum.
  const std::string ops129 = "[" + [] {
    std::string s = "{}";
    for (int i = 1; i < 129; ++i) s += ",{}";
    return s;
  }() + "]";
  // The rows show how arguments turn into requests. Names are trimmed, so " n " is sent as "n",
  // and base_version_id travels as version_id. The save mode is trimmed as well, but "Update" is
  // refused for its capital. Acquiring a lease drops token and generation and adds an edit mode,
  // while releasing keeps just those two. Deletions look at confirm first: {"confirm":false} alone
  // gets the confirmation error, not one about the missing ids.
  struct Case {
    const char* tool;
    std::string arguments;
    std::string want_request;  // empty: nothing may be sent
    std::string want_error;    // empty: success
  } cases[] = {
      {"create_draft", R"({"name":" n ","operation_id":" o ","base_version_id":"v1"})",
       R"(POST W/drafts {"name":"n","operation_id":"o","version_id":"v1"})", ""},
      // A source is an id, as the schema says, never null.
      {"create_draft", R"({"name":"n","operation_id":"o","base_version_id":null})", "",
       "invalid_request: base_version_idは1〜200文字で指定してください。"},
      {"create_working_draft", R"({"name":"n","operation_id":"o","base_version_id":null})", "",
       "invalid_request: base_version_idは1〜200文字で指定してください。"},
      {"create_working_draft", R"({"name":"n","operation_id":"o","source_draft_id":"d","base_version_id":null})", "",
       "invalid_request: 複製元の下書きかバージョンを一つ指定してください。"},
      {"create_working_draft", R"({"name":"n","operation_id":"o","source_draft_id":"d"})",
       R"(POST W/draft-copies {"name":"n","operation_id":"o","source_draft_id":"d"})", ""},
      {"create_working_draft", R"({"name":"n","operation_id":"o","source_draft_id":"d","base_version_id":"v"})", "",
       "invalid_request: 複製元の下書きかバージョンを一つ指定してください。"},
      {"create_working_draft", R"({"name":"n","operation_id":"o"})", "",
       "invalid_request: 複製元の下書きかバージョンを一つ指定してください。"},
      {"save_draft", R"({"draft_id":"d","mode":"Update","expected_draft_revision":1})", "",
       "invalid_request: 保存方法はnewまたはupdateです。"},
      {"save_draft", R"({"draft_id":"d","mode":"update"})", "",
       "invalid_request: expected_draft_revisionを0以上の整数で指定してください。"},
      {"save_draft", R"({"draft_id":"d","mode":"new","name":"n","document":[]})", "", "invalid_request"},
      {"save_draft", R"({"draft_id":"d","mode":" update ","expected_draft_revision":3,"document":)" + document +
                         R"(,"operation_id":"o","name":"x"})",
       R"(POST W/drafts/d/save {"document":)" + document + R"(,"expected_draft_revision":3,"mode":"update","name":"x","operation_id":"o"})",
       ""},
      // The operations are the command route's to judge (DraftToolsOnAProject below).
      {"edit_draft", R"({"draft_id":"d","operation_id":"o","operations":[],"preconditions":[]})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{"operations":[]},"preconditions":[],"type":"edit.batch"})",
       ""},
      {"edit_draft", R"({"draft_id":"d","operation_id":"o","operations":)" + ops129 + R"(,"preconditions":[]})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{"operations":)" + ops129 +
           R"(},"preconditions":[],"type":"edit.batch"})",
       ""},
      {"edit_draft", R"({"draft_id":"d","operation_id":"o","preconditions":[]})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{},"preconditions":[],"type":"edit.batch"})", ""},
      {"edit_draft", R"({"draft_id":"d","operation_id":"o","operations":[{}]})", "",
       "invalid_request: preconditionsを配列で指定してください。"},
      {"edit_draft", R"({"draft_id":"d","operation_id":"o","operations":[{"type":"x"}],"preconditions":[],"lease_token":"t"})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{"lease_token":"t","operations":[{"type":"x"}]},"preconditions":[],"type":"edit.batch"})",
       ""},
      {"draft_history", R"({"draft_id":"d","operation_id":"o","action":"redo"})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{},"type":"edit.redo"})", ""},
      {"draft_history", R"({"draft_id":"d","operation_id":"o","action":"back"})", "",
       "invalid_request: undoまたはredoを指定してください。"},
      {"draft_lease", R"({"draft_id":"d","operation_id":"o","action":"acquire","object_ids":["a"],"token":"t","generation":1})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{"mode":"edit","object_ids":["a"]},"type":"lease.acquire"})", ""},
      {"draft_lease", R"({"draft_id":"d","operation_id":"o","action":"release","object_ids":["a"],"token":"t","generation":1})",
       R"(POST W/drafts/d/commands {"operation_id":"o","payload":{"generation":1,"token":"t"},"type":"lease.release"})", ""},
      {"draft_lease", R"({"draft_id":"d","operation_id":"o","action":"grab"})", "", "invalid_request: 操作権の動作が不正です。"},
      {"save_version", R"({"draft_id":"d","draft_revision":4,"name":"v"})",
       R"(POST W/versions {"draft_id":"d","draft_revision":4,"name":"v"})", ""},
      {"delete_version", R"({"confirm":"true","version_id":"a b","operation_id":""})", "",
       "confirmation_required: 利用者の削除依頼を確認し、confirm:trueを指定してください。"},
      {"delete_draft", R"({"confirm":false})", "", "confirmation_required: 利用者の削除依頼を確認し、confirm:trueを指定してください。"},
      {"delete_draft", R"({"confirm":true,"operation_id":"o","draft_id":"d","expected_draft_revision":2})",
       R"(DELETE W/drafts/d {"expected_draft_revision":2,"operation_id":"o"})", ""},
      {"delete_version", R"({"confirm":true,"operation_id":"o","version_id":"v"})",
       R"(DELETE W/versions/v {"operation_id":"o"})", ""},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because some rows contain a whole world document.
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.substr(0, 120));
    // All rows share one connection, so requests of the row before have to go.
    sent.clear();
    const std::string got = call(c.tool, c.arguments);
    if (c.want_error.empty()) {
      EXPECT_TRUE(got.starts_with("ok ")) << got;
    } else {
      // A prefix is enough, which lets a row give only the error code where the message comes from
      // the document check.
      EXPECT_TRUE(got.starts_with(c.want_error)) << got;
    }
    // Compares the whole record: a success sends exactly one request, and a refused call must
    // leave nothing behind.
    EXPECT_EQ(sent, c.want_request.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want_request});
  }
}

// Follows one connection through its steps, and the order matters: each preparation changes the
// permissions that the following calls rely on.
TEST_F(DraftTools, PrepareUnderCopyDefault) {
  // Any draft can be read; only given ones written.
  EXPECT_TRUE(call("get_draft", R"({"draft_id":"D"})").starts_with("ok "));
  // Reading D gave no right to write it. The message tells the client which tool to call and which
  // id to use afterwards.
  EXPECT_EQ(call("edit_draft", R"({"draft_id":"D","operation_id":"o","operations":[{}],"preconditions":[]})"),
            "draft_not_writable: prepare_draftで編集先を取得し、返されたidを指定してください。");
  sent.clear();
  // The tool adds mode and source_draft_id to the answer. No name was given, so the request below
  // carries the default one.
  EXPECT_EQ(call("prepare_draft", R"({"draft_id":"D","operation_id":"p1"})"),
            R"(ok {"draft_revision":0,"id":"copy1","mode":"copy","source_draft_id":"D"})");
  EXPECT_EQ(sent, std::vector<std::string>{R"(POST W/draft-copies {"name":"AI作業用","operation_id":"p1","source_draft_id":"D"})"});
  // The same copy again, read rather than made.
  sent.clear();
  // The connection remembers that D was copied to copy1. A new operation_id doesn't lead to a
  // second copy; the result has revision 2 and a document because it comes from the GET answer,
  // whose created_at is left out.
  EXPECT_EQ(call("prepare_draft", R"({"draft_id":"D","operation_id":"p2","mode":"copy"})"),
            R"(ok {"document":{},"draft_revision":2,"id":"copy1","mode":"copy","source_draft_id":"D"})");
  EXPECT_EQ(sent, std::vector<std::string>{"GET W/drafts/copy1 {}"});
  EXPECT_TRUE(call("edit_draft", R"({"draft_id":"copy1","operation_id":"o","operations":[{}],"preconditions":[]})").starts_with("ok "));

  // Overwrite on request gives the source back; the copy stays writable.
  EXPECT_TRUE(call("prepare_draft", R"({"draft_id":"D","operation_id":"p3","mode":"overwrite"})").find(R"("mode":"overwrite")") != std::string::npos);
  // Saving a version needs write permission under this default too. D passes now because of the
  // overwrite request, and copy1 because permissions add up.
  EXPECT_TRUE(call("save_version", R"({"draft_id":"D","draft_revision":2,"name":"v"})").starts_with("ok "));
  EXPECT_TRUE(call("save_version", R"({"draft_id":"copy1","draft_revision":2,"name":"v"})").starts_with("ok "));

  // The values are inserted as raw JSON: a boolean, a null and a string with a capital. A null
  // isn't taken as a missing mode, so it doesn't fall back to the default.
  for (const char* mode : {"true", "null", R"("Copy")"})
    EXPECT_EQ(call("prepare_draft", std::string(R"({"draft_id":"D","operation_id":"p","mode":)") + mode + "}"),
              "invalid_request: modeはoverwriteまたはcopyを指定してください。");
  // As with mode, an explicit null is refused instead of selecting the default name.
  EXPECT_EQ(call("prepare_draft", R"({"draft_id":"D","operation_id":"p","name":null})"),
            "invalid_request: nameは1〜120文字で指定してください。");

  // A copy answered without an id leaves E a copied source without a copy.
  answers.push_back(Json{{"name", "no id"}});
  EXPECT_EQ(call("prepare_draft", R"({"draft_id":"E","operation_id":"p4"})"), "not_found: 指定したローカルデータがありません。");
  // ASSERT, because at() on the next line throws for a missing key. The key with an empty value
  // differs from no key: it records that E is a source although no copy can be named.
  ASSERT_TRUE(connection_.write_access.copies.contains("E"));
  EXPECT_EQ(connection_.write_access.copies.at("E"), std::nullopt);
  sent.clear();
  // The next preparation makes a copy instead of reading one. It is copy2 because the scripted
  // answer didn't advance the counter.
  EXPECT_TRUE(call("prepare_draft", R"({"draft_id":"E","operation_id":"p5"})").find(R"("id":"copy2")") != std::string::npos);
}

TEST_F(DraftTools, CreatedAndSavedDraftsAreGiven) {
  // Only the id reaches the client; created_at of the answer is dropped.
  EXPECT_EQ(call("create_draft", R"({"name":"n","operation_id":"o"})"), R"(ok {"id":"made"})");
  EXPECT_TRUE(draft_is_writable(connection_.write_access, "made"));
  // A save whose answer has no id changes no permission.
  answers.push_back(Json{{"saved", true}});
  const std::string document = support::to_compact_json(domain::build_starter_world_document());
  // Here the request is sent and answered, and the refusal comes from the answer. The draft "made"
  // can be the source because creating it had already made it writable.
  EXPECT_EQ(call("save_draft", R"({"draft_id":"made","mode":"new","name":"x","operation_id":"o","document":)" + document + "}"),
            "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(connection_.write_access.writable, (std::set<std::string>{"made"}));
  // The project view drops permissions of drafts the project doesn't hold.
  EXPECT_NE(call("get_project", "{}").find(R"("writable_drafts":[])"), std::string::npos);
  // get_project changes the connection itself and not just the text it returns. The id "made" was
  // invented by answer(), so the real project doesn't hold it and its permission goes.
  EXPECT_TRUE(connection_.write_access.writable.empty());
}

// The draft a save answers is the one its answer's text names, whatever the strings around
// the id hold; an "id" inside the document or any other member is none of the answer's.
TEST_F(DraftTools, SavedDraftIsTheOneTheAnswerNames) {
  // The answers vary what stands around the id: escaped quotes, brackets inside strings, nested
  // containers and ids of other objects. In the last two rows the top level has no string id,
  // which makes the save fail and grants nothing.
  struct Case {
    const char* name;
    const char* answer;
    const char* granted;  // none: the save is refused
  } cases[] = {
      {"plain", R"({"document":{"objects":{}},"id":"new1"})", "new1"},
      {"quotes and brackets in texts",
       R"({"document":{"a":"x\"y\\","b":["]","}\\\"",{"c":"\\\\\"},"}],"d":"\\"},"id":"new2"})", "new2"},
      {"numbers, literals and empty containers",
       R"({"document":{"n":-1.5e3,"t":true,"f":false,"z":null,"o":{},"a":[]},"draft_revision":3,"id":"new3"})", "new3"},
      {"texts and ids in the members after it",
       R"({"document":{},"id":"new4","leases":[{"id":"l\"]}"},{"id":"l2","n":[1,{}]}],"name":"a\"b\\","world_id":"w"})",
       "new4"},
      {"ids inside the document only", R"({"document":{"id":"inner","o":{"id":"deeper"}},"name":"n"})", nullptr},
      {"id that is no text", R"({"document":{},"id":7})", nullptr},
  };
  const std::string document = support::to_compact_json(domain::build_starter_world_document());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies by default, so that only the drafts made here are written to.
    start(DraftEditMode::copy);
    // Makes S writable, without which the save would be refused under the copy default before any
    // answer was read.
    call("prepare_draft", R"({"draft_id":"S","operation_id":"p","mode":"overwrite"})");
    const std::set<std::string> before = connection_.write_access.writable;
    // Queued after the preparation, which would otherwise use up the answer with its own request.
    answers.push_back(parse(c.answer));
    const std::string got =
        call("save_draft", R"({"draft_id":"S","mode":"new","name":"x","operation_id":"o","document":)" + document + "}");
    std::set<std::string> after = before;
    if (c.granted == nullptr) {
      EXPECT_EQ(got, "not_found: 指定したローカルデータがありません。");
    } else {
      EXPECT_TRUE(got.starts_with("ok ")) << got;
      after.insert(c.granted);
    }
    // The whole set is compared, so an id taken from a lease or from inside the document would
    // show as an extra entry.
    EXPECT_EQ(connection_.write_access.writable, after);
  }
}

// Goes from refused deletions to allowed ones: first targets the connection didn't make, then a
// copy and a version that it did.
TEST_F(DraftTools, CopyModeDeletesOnlyWhatItMade) {
  // The user's own drafts and versions stay out of reach of a connection that works on copies,
  // and the refusal points to the user rather than to prepare_draft.
  EXPECT_EQ(call("delete_draft", R"({"confirm":true,"operation_id":"o","draft_id":"D","expected_draft_revision":2})"),
            "draft_not_deletable: 既定の編集方法がcopyの接続では、この接続で作成した下書きだけを削除できます。ほかの下書きは利用者に制作画面で削除してもらってください。");
  EXPECT_EQ(call("delete_version", R"({"confirm":true,"operation_id":"o","version_id":"version_0"})"),
            "version_not_deletable: 既定の編集方法がcopyの接続では、この接続で保存したバージョンだけを削除できます。ほかのバージョンは利用者に制作画面で削除してもらってください。");
  // The refusals rest on the connection's own records; the local API isn't asked about the draft
  // or version.
  EXPECT_TRUE(sent.empty());

  call("prepare_draft", R"({"draft_id":"D","operation_id":"p"})");
  // The answer names version_1, and having saved it through this connection is what allows its
  // deletion on the next line.
  EXPECT_TRUE(call("save_version", R"({"draft_id":"copy1","draft_revision":0,"name":"v"})").starts_with("ok "));
  EXPECT_TRUE(call("delete_version", R"({"confirm":true,"operation_id":"o","version_id":"version_1"})").starts_with("ok "));
  EXPECT_TRUE(call("delete_draft", R"({"confirm":true,"operation_id":"o","draft_id":"copy1","expected_draft_revision":0})").starts_with("ok "));
  // The source is a copied source without a copy now: the next preparation makes a new one.
  EXPECT_FALSE(draft_is_writable(connection_.write_access, "copy1"));
  EXPECT_FALSE(draft_is_deletable(connection_.write_access, "copy1"));
  // Had the record of copy1 survived, this would read copy1 again, as PrepareUnderCopyDefault
  // shows. A new copy proves that the deletion cleared it.
  EXPECT_TRUE(call("prepare_draft", R"({"draft_id":"D","operation_id":"q"})").find(R"("id":"copy2")") != std::string::npos);
}

TEST_F(DraftTools, DeletionByDefaultMode) {
  // Under "overwrite" anything of the selected project may go, copied sources included; under
  // "copy" only the drafts the connection made and the versions it saved.
  struct Case {
    const char* tool;
    const char* target;
    // Whether the deletion is expected to succeed when the connection's default is overwrite; the
    // next field says the same for copy.
    bool under_overwrite;
    bool under_copy;
  } cases[] = {
      {"delete_draft", "D", true, false},       // copied source
      {"delete_draft", "E", true, false},       // prepared for overwriting
      {"delete_draft", "U", true, false},       // untouched
      {"delete_draft", "S", true, false},       // saved by update
      {"delete_draft", "copy1", true, true},    // working copy
      {"delete_draft", "made", true, true},     // created
      {"delete_draft", "new1", true, true},     // saved as new
      {"delete_version", "version_1", true, true},
      {"delete_version", "version_0", true, false},
  };
  const std::string document = support::to_compact_json(domain::build_starter_world_document());
  for (DraftEditMode mode : {DraftEditMode::overwrite, DraftEditMode::copy}) {
    // Each target gets a newly built connection, because a successful deletion changes the records
    // that the next row would depend on.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(draft_edit_mode_name(mode)) + " " + c.tool + " " + c.target);
      start(mode);
      // start() doesn't reset this counter. Without it the second run would get copy2, and the
      // rows naming copy1 would miss their target.
      copies_ = 0;
      // The modes are given explicitly so that the same history is built under both defaults, and
      // only the default itself can change the outcome.
      call("prepare_draft", R"({"draft_id":"D","operation_id":"p","mode":"copy"})");
      call("prepare_draft", R"({"draft_id":"E","operation_id":"p","mode":"overwrite"})");
      call("prepare_draft", R"({"draft_id":"S","operation_id":"p","mode":"overwrite"})");
      call("create_draft", R"({"name":"n","operation_id":"o"})");
      call("save_draft", R"({"draft_id":"S","mode":"update","expected_draft_revision":2,"operation_id":"o","document":)" +
                             document + "}");
      // Without a scripted answer the save would report the id it was sent to, copy1, and no
      // separate new draft would exist.
      answers.push_back(Json{{"id", "new1"}});
      call("save_draft", R"({"draft_id":"copy1","mode":"new","name":"x","operation_id":"o","document":)" + document + "}");
      call("save_version", R"({"draft_id":"copy1","draft_revision":2,"name":"v"})");
      const bool draft = std::string(c.tool) == "delete_draft";
      const std::string target_key = draft ? "draft_id" : "version_id";
      // Only the deletion of a draft carries a revision. For D the text is
      // {"confirm":true,"operation_id":"del","expected_draft_revision":2,"draft_id":"D"}; for a
      // version the revision is left out and the key is version_id.
      const std::string got = call(c.tool, R"({"confirm":true,"operation_id":"del",)" +
                                               std::string(draft ? R"("expected_draft_revision":2,)" : "") + R"(")" +
                                               target_key + R"(":")" + c.target + R"("})");
      const bool allowed = mode == DraftEditMode::overwrite ? c.under_overwrite : c.under_copy;
      EXPECT_EQ(got.starts_with("ok "), allowed) << got;
      if (!allowed) {
        // The code depends on the kind of target, so a refusal for another reason, such as a bad
        // argument, doesn't pass as the expected one.
        EXPECT_TRUE(got.starts_with(draft ? "draft_not_deletable" : "version_not_deletable")) << got;
      }
    }
  }
}

// None of these tools needs a permission: they run under the copy default without anything being
// prepared.
TEST_F(DraftTools, ReadingTools) {
  // The world view drops the document of each listed draft to stay short. The entry 7 is no object
  // and passes through unchanged.
  answers.push_back(parse(R"({"name":"w","drafts":[{"id":"d","name":"n","created_at":1,"draft_revision":2,"document":{"big":1}},7]})"));
  EXPECT_EQ(call("get_world", "{}"), R"(ok {"drafts":[{"created_at":1,"draft_revision":2,"id":"d","name":"n"},7],"name":"w"})");
  answers.push_back(parse(R"({"id":"v","document":{},"source_revision":3,"extra":true})"));
  // Unlike the world view, a version keeps its document, and members the tool doesn't know, here
  // "extra", are passed on.
  EXPECT_EQ(call("get_version", R"({"version_id":"v"})"), R"(ok {"document":{},"extra":true,"id":"v","source_revision":3})");
  EXPECT_TRUE(call("preview_automation", R"({"draft_id":"D","draft_revision":3,"event":{"type":"custom.x"}})").starts_with("ok "));
  // The event travels as given, so only what the tool's schema declares is sent.
  for (const char* event : {"", R"(,"event":"x")", R"(,"event":[])", R"(,"event":5)", R"(,"event":null)"})
    EXPECT_EQ(call("preview_automation", std::string(R"({"draft_id":"D","draft_revision":3)") + event + "}"),
              "invalid_request: eventをオブジェクトで指定してください。");
  EXPECT_TRUE(call("list_assets", "{}").starts_with("ok "));
  EXPECT_TRUE(call("get_asset_policy", "{}").starts_with("ok "));
  // The event is missing as well, yet the error names the revision, so the revision is checked
  // first.
  EXPECT_EQ(call("preview_automation", R"({"draft_id":"D","draft_revision":-1})"),
            "invalid_request: draft_revisionを0以上の整数で指定してください。");
  // Lists the requests of the whole test in order. The refused previews are absent from it, and
  // the asset paths have no W because they lie outside the world.
  EXPECT_EQ(sent, (std::vector<std::string>{"GET W {}", "GET W/versions/v {}",
                                            R"(POST W/drafts/D/automation/preview {"draft_revision":3,"event":{"type":"custom.x"}})",
                                            "GET /assets {}", "GET /assets/policy {}"}));
}

TEST_F(DraftTools, PrepareUnderOverwriteDefault) {
  start(DraftEditMode::overwrite);
  // With no mode given, the connection's default applies: the result is the source itself, read
  // with one GET, and no copy is requested.
  EXPECT_EQ(call("prepare_draft", R"({"draft_id":"D","operation_id":"p"})"),
            R"(ok {"document":{},"draft_revision":2,"id":"D","mode":"overwrite","source_draft_id":"D"})");
  EXPECT_EQ(sent, std::vector<std::string>{"GET W/drafts/D {}"});
  // In this mode nothing is recorded, since writing doesn't depend on the records:
  // RequestsAndRefusals edits a draft that was never prepared.
  EXPECT_TRUE(connection_.write_access.writable.empty() && connection_.write_access.copies.empty());
}

// edit_draft against the project's own command route: the batch's rules answer for the
// operations list, and the draft is left as it was.
TEST(DraftToolsOnAProject, OperationsAreJudgedByTheBatch) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "p", "p").value();
  // Taken before the session is moved into the connection.
  const std::string draft_id = session.state.active_draft_id;
  // local_api isn't replaced here, unlike in the fixture, so the error texts below come from the
  // project's own handling.
  McpConnection connection = new_project_mode_connection(std::move(session), DraftEditMode::overwrite);
  const Json rename = parse(R"({"type":"object.rename","target_object_id":"object.floor","name":"床"})");
  Json many = Json::array();
  for (int i = 0; i < 129; ++i) many.push_back(rename);
  // An empty optional leaves the operations member out, while Json(nullptr) sends it as null. The
  // two give different errors. An empty list and one of 129 share the same limit error.
  const std::pair<std::optional<Json>, std::string> cases[] = {
      {Json::array(), "limit_exceeded: 編集は1件から128件です"},
      {many, "limit_exceeded: 編集は1件から128件です"},
      {Json(nullptr), "invalid_request: invalid type: null, expected a sequence"},
      {Json::object(), "invalid_request: invalid type: map, expected a sequence"},
      {std::nullopt, "invalid_request: missing field `operations`"},
  };
  for (const auto& [operations, want] : cases) {
    // The preconditions are always given, because the tool refuses a call without them before the
    // operations reach the command route.
    Json arguments{{"draft_id", draft_id}, {"operation_id", "o"}, {"preconditions", Json::array()}};
    if (operations) arguments["operations"] = *operations;
    SCOPED_TRACE(support::to_compact_json(arguments).substr(0, 200));
    auto answer = check_and_call_mcp_tool(connection, "edit_draft", arguments);
    // ASSERT, because the next line reads the error, which exists only if the call failed.
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().to_string(), want);
  }
  // Takes the list from 129 to 128, the largest size accepted, so the limit is tested on both
  // sides.
  many.erase(many.begin());
  // Uses its own operation_id, so this edit isn't tied to the refused ones, which all used "o".
  Json arguments{{"draft_id", draft_id}, {"operation_id", "o128"}, {"preconditions", Json::array()}, {"operations", many}};
  EXPECT_TRUE(check_and_call_mcp_tool(connection, "edit_draft", arguments).has_value());
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
