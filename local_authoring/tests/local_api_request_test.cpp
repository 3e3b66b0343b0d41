// The local API door driven end to end on a temporary project: path normalisation, the commit
// rule, the world, draft, version, save and delete routes, and refused requests that leave the
// project's files as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "domain/hosting/hosted_session.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/api/asset_routes.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/local_preview.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "file_fault_layer.hpp"
#include "project_fixture.hpp"
#include "support/canonical_json.hpp"
#include "support/json_text.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::folder_snapshot;
using testing_support::TempFolder;

// value() is taken without looking at the result, so this is for text the test itself knows to be
// JSON: literals in the tables and the project file that a commit has just written.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// "code: message" of an error, or the compact reply.
std::string shown(const Result<Json, CodeMessageError>& reply) {
  // Both outcomes become one string, so a table can hold accepted and refused requests in the same
  // column: an accepted deletion shows as {"ok":true}, a refused one as its code, a colon and its
  // message. Compact text also makes the comparison exact for member order and number spelling.
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

// The accepted rows fix the order of the steps. The prefix is dropped when a slash follows it, so
// "/api/" leaves no segments while "/api" is the one segment "api". Splitting comes before
// decoding, so "a%2Fb" stays one segment holding a slash. A plus sign is left as it is, and the
// query is cut off undecoded, "%zz" included.
TEST(LocalApiPath, Normalisation) {
  struct Case {
    std::string_view path;
    std::vector<std::string> segments;
    std::string query;
    std::string error;  // "code: message" when refused
  };
  // With two bad segments the one further left decides the answer: "/api/ok/%E3%81/%zz" is refused
  // for its broken UTF-8, not for the bad escape behind it. A raw byte and a percent-encoded one
  // are held to the same UTF-8 rule. The literal "\x80" "b" is written in two pieces because a hex
  // escape takes in every hex digit that follows, and b is one.
  const Case cases[] = {
      {"/worlds", {"worlds"}, "", ""},
      {"/api/worlds", {"worlds"}, "", ""},
      {"/api", {"api"}, "", ""},
      {"/api/", {}, "", ""},
      {"/api/worlds//x/", {"worlds", "x"}, "", ""},
      {"/api/a%2Fb", {"a/b"}, "", ""},
      {"/api/a+b", {"a+b"}, "", ""},
      {"/api/%E3%81%82", {"あ"}, "", ""},
      {"/api/%6Cocal-preview", {"local-preview"}, "", ""},
      {"/api/w/\xE3\x81\x82", {"w", "あ"}, "", ""},
      {"/api/assets?x=%zz?y", {"assets"}, "x=%zz?y", ""},
      {"/api//worlds", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"//worlds", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"/api/worlds?x=1#y", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"#", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"worlds", {}, "", "invalid_request: ローカルAPIのパスが不正です。"},
      {"/api/%4", {}, "", "invalid_request: パスのエンコードが不正です。"},
      {"/api/%zz", {}, "", "invalid_request: パスが不正です。"},
      {"/api/%E3%81", {}, "", "invalid_request: パスはUTF-8で指定してください。"},
      {"/api/ok/%E3%81/%zz", {}, "", "invalid_request: パスはUTF-8で指定してください。"},
      {"/api/ok/\xE3\x81", {}, "", "invalid_request: パスはUTF-8で指定してください。"},
      {"/api/a\x80" "b/%zz", {}, "", "invalid_request: パスはUTF-8で指定してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto path = normalize_local_api_path(c.path);
    // An empty error marks a row that has to be accepted. The continue keeps refused rows away
    // from the lines below, which read segments and query from a result that then holds none.
    if (!c.error.empty()) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(path) << path.error().to_string();
    EXPECT_EQ(path->segments, c.segments);
    EXPECT_EQ(path->query, c.query);
  }
}

// What the cycle does for a request is its route's declaration: the path's form (a trailing
// "/", a percent-encoded segment, a query) finds the same route and so the same declaration.
TEST(LocalApiPath, TheCycleIsTheRoutesDeclaration) {
  // Puts a declaration into words so that a failing row can be read. A route with the preview lock
  // is named by that lock alone. For the others the parts are joined: commits, the library catalog
  // and the kept state give "commit, library catalog, state kept".
  const auto declared = [](const RouteCycle& cycle) {
    if (cycle.lock == RouteLock::preview) return std::string("preview step");
    std::string shown = cycle.commits ? "commit" : "read";
    if (cycle.extra_file == RouteExtraFile::library_catalog) shown += ", library catalog";
    if (cycle.rollback == RouteRollback::restore_state_before) shown += ", state kept";
    return shown;
  };
  struct Case {
    std::string_view method;
    std::string_view path;
    std::string_view cycle;
  };
  // The rows pair plain and altered spellings of a path, so a cycle chosen by comparing raw text
  // would show up as a difference. Several POST rows expect "read": the method alone does not
  // decide whether a request commits. An automation preview is a POST that stores nothing, while
  // "/api/exports/preview" is a POST that commits.
  const Case cases[] = {
      {"GET", "/api/worlds", "read"},
      {"HEAD", "/api/worlds/w/drafts", "read"},
      {"get", "/api/worlds", "read"},
      {"POST", "/api/exports/preview", "commit"},
      {"POST", "/api/scene-library", "read"},
      {"POST", "/api/scene-library/", "read"},
      {"PATCH", "/api/scene-library/s1", "read"},
      {"POST", "/api/scene-library/s1/instances", "commit"},
      {"POST", "/api/%73cene-library/s1/instance%73/", "commit"},
      {"POST", "/api/worlds/w/drafts/d/preview-session", "read"},
      {"POST", "/api/worlds/w/drafts/d/preview-session/", "read"},
      {"POST", "/api/worlds/w/drafts/d/preview%2Dsession", "read"},
      {"POST", "/api/worlds/w/drafts/d/automation/preview", "read"},
      {"POST", "/api/worlds/w/drafts/d/automation/preview/?x=1", "read"},
      {"POST", "/api/worlds/w/drafts/d/automation/previe%77", "read"},
      {"POST", "/api/worlds/w/drafts/d/save", "commit"},
      {"POST", "/api/worlds/w/drafts/d/save/", "commit"},
      {"POST", "/api/lua-scripts/compile-check", "read"},
      {"POST", "/api/markdown/view/", "read"},
      {"POST", "/api/markdown/view/x", "read"},
      {"POST", "/api/asset-folders", "commit"},
      {"PATCH", "/api/asset-folders/", "commit, library catalog, state kept"},
      {"DELETE", "/api/asset-folder%73", "commit, library catalog, state kept"},
      {"POST", "/api/avatar-sets", "commit"},
      {"GET", "/api/local-preview", "preview step"},
      {"POST", "/api/local-preview/tick/", "preview step"},
      {"PUT", "/api/%6Cocal-preview/other", "preview step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    auto path = normalize_local_api_path(c.path);
    ASSERT_TRUE(path);
    // The lookup gets the decoded segments and not the path, so "%73cene-library" has already
    // become "scene-library" here, and a query or a trailing slash has no way to influence the
    // choice of route.
    EXPECT_EQ(declared(find_local_api_route(c.method, path->segments).route->cycle), c.cycle);
  }
}

// Each row of the table is the one a request of its own method and path takes: no row stands
// behind an earlier one that takes its requests (a family's refusals after its routes).
TEST(LocalApiPath, EveryRouteIsReachable) {
  // The rows are compared by address further down, so they are walked by reference through the
  // table itself; a copied Route would match no row.
  const std::span<const Route> routes = local_api_routes();
  for (const Route& route : routes) {
    SCOPED_TRACE(std::string(route.method) + " " + std::string(route.pattern));
    std::vector<std::string> segments;
    for (std::string_view rest = route.pattern; !rest.empty();) {
      const std::size_t slash = rest.find('/');
      const std::string_view word = rest.substr(0, slash);
      // "**" adds no segment, so a row ending in it is asked for with nothing in that place. Such
      // a row therefore has to match zero further segments as well.
      if (word != "**") segments.emplace_back(word == "*" || word == "{world}" ? "x" : word);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // A row for any method is asked for with OPTIONS, so that earlier rows for a named method such
    // as GET on the same path let the request pass. Asked for with GET, a family's refusal row
    // would lose to the working route before it.
    const RouteMatch match = find_local_api_route(route.method == "*" ? "OPTIONS" : route.method, segments);
    // Comparing addresses rather than patterns tells apart two rows that have the same pattern and
    // differ in method.
    EXPECT_EQ(match.route, &route);
    // Checks both directions: a route with "{world}" must report which segment holds the world id,
    // and a route without it must report none.
    EXPECT_EQ(match.world_segment.has_value(), route.pattern.find("{world}") != std::string_view::npos);
    // A file written after the commit can only be taken back with the state from before it.
    if (route.cycle.extra_file != RouteExtraFile::none) {
      EXPECT_TRUE(route.cycle.commits);
      EXPECT_EQ(route.cycle.rollback, RouteRollback::restore_state_before);
    }
  }
  // The row that takes whatever is left has to stay last. A row added behind it would be shadowed,
  // and the loop above would fail for that row.
  EXPECT_EQ(routes.back().pattern, "**");
}

// Gives each test a new project in a folder of its own, with requests going through one long-lived
// session as they would from one window. temp_ is declared before session_, so it is destroyed
// after it and the folder outlasts the session that works in it. Tests that need a second program
// open another session on session_.root.
class LocalApi : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    // world_ carries the "/api" prefix, so tests append to it directly. The draft id is copied as
    // a string because creating, copying or deleting drafts changes which one is active.
    world_ = "/api/worlds/" + open_project_world_id(session_).value();
    first_draft_ = session_.state.active_draft_id;
  }

  // Hands back refusals as they are, so that tests can compare the exact answer. A body left out
  // is sent as JSON null.
  Result<Json, CodeMessageError> request(std::string_view method, const std::string& path, const Json& body = nullptr) {
    return local_api_request(session_, method, path, body, std::nullopt);
  }
  // For requests that have to succeed. The error is read inside the streamed message, which is
  // evaluated when the expectation fails, so a good reply is not asked for its error. After a
  // failure a null value is returned and the test runs on, usually failing again where it reads a
  // member.
  Json ok(std::string_view method, const std::string& path, const Json& body = nullptr) {
    auto reply = request(method, path, body);
    EXPECT_TRUE(reply) << method << " " << path << ": " << reply.error().to_string();
    return reply ? *reply : Json();
  }
  std::uint64_t generation_on_disk() const {
    // Read from the project file and not from session_, so a change that stayed in memory is not
    // counted as a commit. Tests compare this number before and after a request to count its
    // commits.
    return support::json_u64(parse(testing_support::file_text(session_.root / ".vornakel/project.json"))["generation"]).value();
  }

  TempFolder temp_;
  ProjectSession session_;
  std::string world_;
  std::string first_draft_;
};

// A script checked and a handout's text read for showing: answers of their own, and nothing of
// the project written.
TEST_F(LocalApi, TextRoutesAnswerWithoutWriting) {
  // One snapshot covers the whole table, since none of these requests may write: a file touched by
  // any row is still different at the end.
  const auto before = testing_support::folder_snapshot(session_.root);
  struct Case {
    std::string_view path;
    Json body;
    std::string answer;  // compact, or "code: message"
  };
  const Case cases[] = {
      {"/api/lua-scripts/compile-check", Json{{"source", "emit.log('x')"}}, R"({"passed":true})"},
      {"/api/lua-scripts/compile-check", Json{{"source", "local a = 1\nemit.log(a ..)"}},
       R"({"line":2,"message":"syntax error: [string \"world-script\"]:2: unexpected symbol near ')'","passed":false})"},
      {"/api/lua-scripts/compile-check", Json{{"source", std::string(65537, ' ')}},
       R"({"message":"Lua source上限超過","passed":false})"},
      {"/api/lua-scripts/compile-check", Json{{"source", 3}},
       "invalid_request: source に確かめるLuaのソースを文字列で指定してください。"},
      {"/api/markdown/view", Json{{"text", "![門](asset://asset_1)"}},
       R"({"blocks":[{"children":[{"alt":"門","asset_id":"asset_1","title":"","type":"image"}],"type":"paragraph"}]})"},
      {"/api/markdown/view", Json::object(), "invalid_request: text に表示するMarkdownを文字列で指定してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    EXPECT_EQ(shown(request("POST", std::string(c.path), c.body)), c.answer);
  }
  EXPECT_EQ(testing_support::folder_snapshot(session_.root), before);
}

// A path's other forms (a trailing "/", a percent-encoded segment, a query) reach the route its
// plain form does: the same answer, and a commit only where that route commits. A preview
// started or an automation previewed through any of them writes nothing.
TEST_F(LocalApi, EveryFormOfAPathAnswersAndCommitsAsItsRoute) {
  const std::string draft = world_ + "/drafts/" + first_draft_;
  // Both preview routes compare this number with the stored draft, so it is read from the session
  // and not written out. Those requests commit nothing, which keeps it valid for all their forms.
  const Json revision{{"draft_revision", session_.state.drafts[first_draft_]["draft_revision"]}};
  // What of an answer stays from one request to the next: a started preview has a new id.
  const auto same = [](const Result<Json, CodeMessageError>& reply) {
    // Answers with an identity come from starting a preview and are cut down to two members that
    // repeat. Errors and all other answers are compared whole.
    if (!reply || !reply->contains("identity")) return shown(reply);
    return shown(Json{{"identity", (*reply)["identity"]}, {"source_draft_id", (*reply)["state"]["source_draft_id"]}});
  };
  struct Case {
    std::string method;
    std::vector<std::string> paths;  // the plain form first
    Json body;
    bool commits;
  };
  // Refused routes stand beside working ones, because a refusal too has to be the same for each
  // spelling and leave the files alone. The export preview is the row that commits, and it has to
  // do so through each of its three forms.
  const Case cases[] = {
      {"POST",
       {draft + "/preview-session", draft + "/preview-session/", draft + "/preview%2Dsession", draft + "/preview-sessio%6E/"},
       revision, false},
      {"POST",
       {draft + "/automation/preview", draft + "/automation/preview/", draft + "/automation/previe%77",
        draft + "/%61utomation/preview?x=1"},
       revision, false},
      {"POST", {"/api/markdown/view", "/api/markdown/view/", "/api/markdow%6E/view"}, Json{{"text", "# 見出し"}}, false},
      {"POST", {"/api/exports/preview", "/api/exports/preview/", "/api/export%73/preview"}, nullptr, true},
      {"GET", {world_ + "/nothing", world_ + "/nothing/", world_ + "/nothin%67"}, nullptr, false},
      {"GET", {"/api/worlds/world_other/drafts", "/api/worlds/world_other/drafts/", "/api/world%73/world_other/drafts"},
       nullptr, false},
      {"POST", {"/api/worlds", "/api/worlds/", "/api/world%73"}, Json::object(), false},
      {"PUT", {"/api/avatar-sets", "/api/avatar-sets/", "/api/avatar-set%73"}, nullptr, false},
      {"PUT", {"/api/asset-folders", "/api/asset-folders/", "/api/asset-folder%73"}, Json{{"path", "models"}}, false},
      {"PATCH", {"/api/foo/bar", "/api/foo/bar/", "/api/fo%6F/bar?x=1"}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.paths.front());
    // The plain form is sent once here for its answer and again as the first path of the loop, so
    // the table also shows that repeating a request gives the same reply.
    const std::string answer = same(request(c.method, c.paths.front(), c.body));
    for (const std::string& path : c.paths) {
      SCOPED_TRACE(path);
      // Read anew for each path, because the committing row raises the generation by one per
      // request: three forms raise it by three in all, and each is checked for its own step.
      const std::uint64_t generation = generation_on_disk();
      const auto files = folder_snapshot(session_.root);
      EXPECT_EQ(same(request(c.method, path, c.body)), answer);
      EXPECT_EQ(generation_on_disk(), generation + (c.commits ? 1 : 0));
      // The byte comparison is left to rows that do not commit. A commit rewrites at least the
      // generation in the project file, so the snapshots could not be equal.
      if (!c.commits) {
        EXPECT_EQ(folder_snapshot(session_.root), files);
      }
    }
  }
}

// Takes one chain of drafts through creating, copying, renaming, saving, forking and deleting.
// Later steps depend on earlier ones: the copy is at revision 1 when it is deleted because one
// save raised it, and the fork is active by then. The expected generation is carried along the
// whole way.
TEST_F(LocalApi, DraftLifecycleCommitsOncePerWritingRequest) {
  std::uint64_t generation = generation_on_disk();
  // Each step: the request, then whether it is committed.
  auto step = [&](std::string_view method, const std::string& path, const Json& body, bool commits) {
    // The expected generation goes up by at most one and is then compared with the file, so a
    // missing commit and a double commit both fail at the step that caused them. Refused requests
    // must not go through here, since ok() expects success.
    Json reply = ok(method, path, body);
    generation += commits ? 1 : 0;
    EXPECT_EQ(generation_on_disk(), generation) << method << " " << path;
    return reply;
  };

  Json created = step("POST", world_ + "/drafts", Json{{"name", "  作業  "}, {"operation_id", "c1"}}, true);
  const std::string made = created["id"];
  // The name is stored without the blanks around it, and later replays are compared in that
  // trimmed form.
  EXPECT_EQ(created["name"], "作業");
  EXPECT_TRUE(created["assets"].is_object());
  EXPECT_TRUE(support::json_equal(created["document"], domain::build_starter_world_document()));
  EXPECT_EQ(session_.state.active_draft_id, made);

  Json list = step("GET", world_ + "/drafts", nullptr, false);
  // The two are the draft the project was created with and the one just made.
  ASSERT_EQ(list.size(), 2u);

  Json copy = step("POST", world_ + "/draft-copies",
                   Json{{"operation_id", "k1"}, {"name", "写し"}, {"source_draft_id", made}, {"base_version_id", nullptr}}, true);
  const std::string copied = copy["id"];
  // A copy starts its own count at 0, whatever the revision of its source. Saves of the copy have
  // to name this number and not the source's.
  EXPECT_EQ(copy["draft_revision"], 0);

  Json renamed = step("PATCH", world_ + "/drafts/" + copied, Json{{"name", "改名"}, {"draft_revision", 99}}, true);
  EXPECT_EQ(renamed["name"], "改名");
  // The request named revision 99 and still passed: a rename neither checks the draft's revision
  // nor raises it. The name is kept apart from the document whose changes the revision counts.
  EXPECT_EQ(renamed["draft_revision"], 0);

  Json document = domain::build_starter_world_document();
  // With one object gone the document differs from the one the copy already holds, so the answer
  // to the save shows whether the sent document was stored.
  document["objects"].erase(document["objects"].begin());
  const Json overwrite{{"operation_id", "s1"}, {"mode", "overwrite"}, {"expected_draft_revision", 0}, {"document", document}};
  Json saved = step("POST", world_ + "/drafts/" + copied + "/save", overwrite, true);
  EXPECT_EQ(saved["draft_revision"], 1);
  EXPECT_TRUE(support::json_equal(saved["document"], document));
  EXPECT_EQ(saved["history"], Json::array());

  // The same save again answers the draft as it is, without raising the revision again.
  Json replay = step("POST", world_ + "/drafts/" + copied + "/save", overwrite, true);
  // The replay still expects revision 0 while the draft is at 1, so the operation id must be
  // recognised before the revision is compared; otherwise this would be a conflict. It is
  // committed like any writing request, which the generation shows, yet the revision goes from 0
  // to 1 once and stays there.
  EXPECT_EQ(replay["draft_revision"], 1);
  // The operation id is tied to the whole body. A member that plays no part in saving, such as
  // this note, is enough to make it a different save.
  Json changed = overwrite;
  changed["note"] = "もう一つ";
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/" + copied + "/save", changed)),
            "operation_mismatch: 同じ保存操作の内容を変更できません。");
  // The refused save went through request() and not through step, so the commit count is checked
  // by hand here.
  EXPECT_EQ(generation_on_disk(), generation);

  Json fork = step("POST", world_ + "/drafts/" + copied + "/save",
                   Json{{"operation_id", "s2"}, {"mode", "fork"}, {"name", "分岐"}, {"document", document}}, true);
  EXPECT_NE(fork["id"], copied);
  // A fork needs no expected revision, because it writes to a new draft that starts at 0. The
  // draft named in the path stays as it was, at revision 1, though the fork becomes the active
  // one.
  EXPECT_EQ(fork["draft_revision"], 0);
  EXPECT_EQ(session_.state.active_draft_id, fork["id"]);
  EXPECT_EQ(session_.state.drafts[copied]["draft_revision"], 1);

  // Create and copy replay by their operation ids; other content is refused.
  EXPECT_EQ(step("POST", world_ + "/drafts", Json{{"name", "作業"}, {"operation_id", " c1 "}}, true)["id"], made);
  // The replay above matched although it was spelled differently from the first request, with
  // blanks around the id and none around the name: both are compared trimmed. Under the same id,
  // another name is no longer the same creation.
  EXPECT_EQ(shown(request("POST", world_ + "/drafts", Json{{"name", "別"}, {"operation_id", "c1"}})),
            "operation_mismatch: 同じ作成操作の内容を変更できません。");
  // The copy made under "k1" came from another draft. The source is part of what the operation id
  // stands for, just as the name is.
  EXPECT_EQ(shown(request("POST", world_ + "/draft-copies", Json{{"operation_id", "k1"}, {"name", "写し"}, {"source_draft_id", first_draft_}})),
            "operation_mismatch: 同じ複製操作の内容を変更できません。");

  // The draft's revision has to be named and is 1 after its single save. With no name given, the
  // version is called by its number, here 1 as the first of the project.
  Json version = step("POST", world_ + "/versions", Json{{"draft_id", copied}, {"draft_revision", 1}}, true);
  EXPECT_EQ(version["name"], "バージョン 1");
  EXPECT_EQ(version["source_revision"], 1);
  Json summary = step("GET", world_, nullptr, false);
  // The world summary lists versions without their documents, so its size does not grow with the
  // worlds saved in them. A document is read through the version's own route.
  EXPECT_FALSE(summary["versions"][0].contains("document"));
  EXPECT_EQ(summary["role"], "owner");

  const Json deletion{{"operation_id", "d1"}, {"expected_draft_revision", 1}};
  Json deleted = step("DELETE", world_ + "/drafts/" + copied, deletion, true);
  EXPECT_EQ(deleted["ok"], true);
  EXPECT_EQ(deleted["deleted_id"], copied);
  // The deleted draft was not the active one, so the fork stays active and no other draft is
  // chosen.
  EXPECT_EQ(deleted["active_draft_id"], fork["id"]);
  EXPECT_FALSE(session_.state.drafts.contains(copied));
  // Repeatable: the same deletion answers the stored result; another revision is refused.
  EXPECT_EQ(step("DELETE", world_ + "/drafts/" + copied, deletion, true), deleted);
  // The draft is already gone, yet the answer is a mismatch and not "not_found". Deletions are
  // looked up by operation id first, which is what lets the same deletion be sent again and still
  // receive its result.
  EXPECT_EQ(shown(request("DELETE", world_ + "/drafts/" + copied, Json{{"operation_id", "d1"}, {"expected_draft_revision", 2}})),
            "operation_mismatch: 同じ削除操作の対象や内容を変更できません。");
  // Saves of a deleted draft, repeats included, find no draft; the same operation id under
  // another draft is a save of its own.
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/" + copied + "/save", overwrite)), "not_found: 指定したローカルデータがありません。");
  // The id "s1" was used with the copied draft, and there it would be a repeat. Here it is judged
  // as a new save: the fork is at revision 0, revision 5 is expected, and so it ends in a conflict
  // and not in a mismatch.
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/" + fork["id"].get<std::string>() + "/save",
                          Json{{"operation_id", "s1"}, {"mode", "overwrite"}, {"expected_draft_revision", 5}, {"document", document}})),
            "conflict: ほかの編集で下書きが更新されました。読み直すか、新しい下書きとして保存してください。");

  Json version_deleted = step("DELETE", world_ + "/versions/" + version["id"].get<std::string>(), Json{{"operation_id", "v1"}}, true);
  EXPECT_EQ(version_deleted["deleted_id"], version["id"]);
  EXPECT_TRUE(session_.state.versions.empty());
  testing_support::expect_files_agree(session_.root);
}

TEST_F(LocalApi, DeletingDraftsMovesTheActiveOneAndCompactsSavedBodies) {
  // A save operation that keeps its whole body is put in by hand. Its draft "x" does not exist,
  // which shows that the compaction later in this test is not tied to the draft being deleted.
  session_.state.save_operations["legacy"] = Json{{"body", Json{{"document", Json::object()}, {"mode", "new"}}}, {"draft_id", "x"}};
  // The entry is committed directly so that the files hold it too. A request takes in the state on
  // disk, and an entry living in memory alone could be dropped by that.
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  const std::string second = ok("POST", world_ + "/drafts", Json{{"name", "二"}})["id"];
  Json only = ok("DELETE", world_ + "/drafts/" + second, Json{{"operation_id", "a"}, {"expected_draft_revision", 0}});
  // The newly made draft was active, so deleting it has to hand that role to a remaining one.
  EXPECT_EQ(only["active_draft_id"], first_draft_);
  const Json& legacy = session_.state.save_operations["legacy"];
  // The body is replaced by its digest, and the digest is taken over the canonical form of the
  // same body. A later repeat of that save can still be recognised by comparing digests, without
  // the full document being kept.
  EXPECT_FALSE(legacy.contains("body"));
  EXPECT_EQ(legacy["body_hash"], support::canonical_json_digest(Json{{"document", Json::object()}, {"mode", "new"}}));
  Json last = ok("DELETE", world_ + "/drafts/" + first_draft_, Json{{"operation_id", "b"}, {"expected_draft_revision", 0}});
  // With the last draft gone there is no active one. The answer says so with null, while the state
  // holds an empty string, so code reading the state has to test for empty.
  EXPECT_TRUE(last["active_draft_id"].is_null());
  EXPECT_EQ(session_.state.active_draft_id, "");
}

TEST_F(LocalApi, WorldAndFixedRoutes) {
  // The path is given without the prefix here, which reaches the same route as "/api/worlds".
  EXPECT_EQ(ok("GET", "/worlds").size(), 1u);
  EXPECT_EQ(ok("GET", "/api/dice/systems"), ok("GET", "/api/dice-systems"));
  EXPECT_EQ(ok("GET", "/api/auth/me")["user"]["id"], "local-author");
  EXPECT_EQ(ok("GET", "/api/auth/config"), parse(R"({"local":true,"password_min_length":12})"));
  EXPECT_EQ(ok("GET", world_ + "/drafts/" + first_draft_ + "/history"), Json::array());
  // Copied before the change, because the request has to name the revision it was based on and the
  // session's own value moves on. Afterwards the world must stand exactly one higher.
  const Json revision = session_.state.world["settings_revision"];
  Json changed = ok("PATCH", world_, Json{{"name", "新名"}, {"settings", Json{{"dice_system", "Cthulhu"}}}, {"settings_revision", revision}});
  EXPECT_EQ(changed["name"], "新名");
  EXPECT_EQ(changed["settings"]["dice_system"], "Cthulhu");
  EXPECT_EQ(changed["can_edit"], true);
  EXPECT_EQ(changed["settings_revision"], support::json_u64(revision).value_or(0) + 1);
}

// Refused requests: the exact answer, and not a byte of the project changes.
// Reads answered as text give the bytes of writing the answer's value, errors included; with
// members named, those of the value with the other members of an object answer erased.
TEST_F(LocalApi, AnswersAsTextAreTheTextOfTheirValues) {
  // "drafts" belongs to the world's answer, "assets" to a draft's, and "id" and "name" to both, so
  // one list leaves something different in each object. The array is static so that the view
  // passed to the requests refers to storage that lasts through the whole loop.
  static constexpr std::string_view kept[] = {"assets", "drafts", "id", "name"};
  const Json version = ok("POST", world_ + "/versions",
                          Json{{"draft_id", first_draft_}, {"draft_revision", ok("GET", world_ + "/drafts/" + first_draft_)["draft_revision"]}});
  const std::string version_id = version["id"];
  const std::string other_world = "/api/worlds/world_other";
  // The list mixes lists, single records and three sorts of failure: a missing record, an unknown
  // route and an unreadable path. A braced list in a range-for needs one element type, hence the
  // explicit strings around the literals.
  for (const std::string& path :
       {world_ + "/drafts/" + first_draft_, world_ + "/drafts/" + first_draft_ + "/history", world_ + "/versions/" + version_id,
        world_, world_ + "/drafts", world_ + "/versions", world_ + "/drafts/missing", world_ + "/versions/missing",
        world_ + "/drafts/missing/history",
        other_world + "/drafts/" + first_draft_, std::string("/api/jobs/missing"), std::string("/api/nothing"),
        std::string("/api/%zz")}) {
    SCOPED_TRACE(path);
    const auto value = request("GET", path);
    const auto text = local_api_request_text(session_, "GET", path, nullptr, std::nullopt);
    // Asserted before the texts are compared, because a mismatch here means that one road refused
    // what the other answered. Going on would compare a document with an error message.
    ASSERT_EQ(value.has_value(), text.has_value());
    EXPECT_EQ(text ? *text : text.error().to_string(), shown(value));
    const auto part = local_api_request_text(session_, "GET", path, nullptr, std::nullopt, kept);
    Result<Json, CodeMessageError> erased = value;
    // The expected text is made by erasing from the full value. Arrays and errors are left whole,
    // since naming members applies to object answers alone. The loop header has no increment:
    // erase already returns the next position, and a step on top of it would skip a member.
    if (erased && erased->is_object())
      for (auto it = erased->begin(); it != erased->end();)
        it = std::find(std::begin(kept), std::end(kept), it.key()) != std::end(kept) ? std::next(it) : erased->erase(it);
    EXPECT_EQ(part ? *part : part.error().to_string(), shown(erased));
  }
}

TEST_F(LocalApi, RefusedRequestsChangeNothing) {
  const std::string draft = world_ + "/drafts/" + first_draft_;
  const Json document = domain::build_starter_world_document();
  // Draft commands that fail after they changed the draft in memory.
  const auto edit = [](const char* operations) {
    // All the draft commands here share the id "e", which works because refused commands leave no
    // record of their id. An empty list of preconditions means that a failure comes from the
    // operations themselves.
    return Json{{"operation_id", "e"}, {"type", "edit.batch"}, {"preconditions", Json::array()},
                {"payload", Json{{"operations", Json::parse(operations)}}}};
  };
  struct Case {
    std::string method;
    std::string path;
    Json body;
    std::string answer;
  };
  // The first row renames one object and deletes another before its third operation names a
  // missing one, so the unchanged state shows that the first two were undone. Revisions have to be
  // integers: 0.0 does not count as 0, and a deletion treats it as no revision at all, while the
  // integer 4 is a conflict. Modes are matched with their case, so "Update" is unknown. A copy
  // needs exactly one source, neither both nor none.
  const std::vector<Case> cases = {
      {"POST", draft + "/commands",
       edit(R"([{"type":"object.rename","target_object_id":"object.floor","name":"x"},
                {"type":"object.delete","target_object_id":"object.light"},
                {"type":"object.rename","target_object_id":"object.none","name":"x"}])"),
       "not_found: 物体が見つかりません"},
      {"POST", draft + "/commands",
       edit(R"([{"type":"object.reparent","target_object_id":"object.floor","parent_id":"object.none"}])"),
       "invalid_document: 親が存在しません: object.none"},
      {"GET", "//worlds", nullptr, "invalid_request: ローカルAPIのパスが不正です。"},
      {"GET", "/api//worlds", nullptr, "invalid_request: ローカルAPIのパスが不正です。"},
      {"GET", "#", nullptr, "invalid_request: ローカルAPIのパスが不正です。"},
      {"GET", "/api/%zz", nullptr, "invalid_request: パスが不正です。"},
      {"GET", "/api/%E3%81", nullptr, "invalid_request: パスはUTF-8で指定してください。"},
      {"get", "/api/worlds", nullptr, "not_found: 指定したローカルデータがありません。"},
      {"POST", "/api/worlds", Json::object(), "not_found: 指定したローカルデータがありません。"},
      {"GET", "/api/worlds/world_other/drafts", nullptr, "not_found: 指定したローカルデータがありません。"},
      {"GET", world_ + "/nothing", nullptr, "unsupported_local_operation: このワールド操作はローカル制作に対応していません。"},
      {"GET", "/api/foo/bar?x=1", nullptr, "unsupported_local_operation: ローカル制作で対応していない操作です: GET /foo/bar"},
      {"PUT", "/api/assets/a/upload", nullptr, "invalid_request: 素材ファイルがありません。"},
      {"GET", "/api/", nullptr, "unsupported_local_operation: ローカル制作で対応していない操作です: GET /"},
      {"PUT", "/api/avatar-sets", nullptr, "unsupported_local_operation: 対応していないアバターセット操作です。"},
      {"GET", "/api/avatar-sets/a/b/c", nullptr, "unsupported_local_operation: 対応していないアバターセット操作です。"},
      {"PUT", "/api/scene-library", nullptr, "unsupported_local_operation: 対応していないシーンライブラリ操作です。"},
      {"DELETE", "/api/scene-library/s/instances", nullptr, "unsupported_local_operation: 対応していないシーンライブラリ操作です。"},
      {"PUT", "/api/asset-folders", Json{{"path", "models"}}, "invalid_request: フォルダ操作が不正です。"},
      {"PUT", "/api/asset-folders/x", nullptr, "unsupported_local_operation: ローカル制作で対応していない操作です: PUT /asset-folders/x"},
      {"POST", world_ + "/versions", Json{{"draft_id", first_draft_}, {"draft_revision", 0.0}}, "conflict: 下書きが更新されています。読み直してから保存してください。"},
      {"POST", world_ + "/versions", Json{{"draft_id", first_draft_}, {"draft_revision", 0}, {"name", nullptr}},
       "invalid_request: nameは1〜120文字で指定してください。"},
      {"POST", draft + "/save", Json{{"operation_id", "s"}, {"mode", "update"}, {"expected_draft_revision", 0.0}, {"document", document}},
       "conflict: ほかの編集で下書きが更新されました。読み直すか、新しい下書きとして保存してください。"},
      {"POST", draft + "/save", Json{{"operation_id", "s"}, {"mode", "update"}, {"document", document}},
       "conflict: ほかの編集で下書きが更新されました。読み直すか、新しい下書きとして保存してください。"},
      {"POST", draft + "/save", Json{{"operation_id", "s"}, {"mode", "Update"}, {"expected_draft_revision", 0}, {"document", document}},
       "invalid_request: 下書きの保存方法を選択してください。"},
      {"POST", draft + "/save", Json{{"operation_id", "s"}, {"mode", "fork"}, {"document", document}},
       "invalid_request: nameは1〜120文字で指定してください。"},
      {"POST", world_ + "/drafts/draft_none/save", Json{{"operation_id", "s"}, {"mode", "fork"}, {"name", "n"}, {"document", document}},
       "not_found: 指定したローカルデータがありません。"},
      {"POST", world_ + "/draft-copies", Json{{"operation_id", "k"}, {"name", "n"}, {"source_draft_id", first_draft_}, {"base_version_id", "v"}},
       "invalid_request: 複製元の下書きかバージョンを一つ指定してください。"},
      {"POST", world_ + "/draft-copies", Json{{"operation_id", "k"}, {"name", "n"}},
       "invalid_request: 複製元の下書きかバージョンを一つ指定してください。"},
      {"POST", world_ + "/drafts", Json{{"name", "n"}, {"operation_id", nullptr}}, "invalid_request: operation_idは1〜160文字で指定してください。"},
      {"POST", world_ + "/drafts", Json{{"name", "n"}, {"version_id", "version_none"}}, "not_found: 指定したローカルデータがありません。"},
      {"DELETE", draft, Json{{"operation_id", "d"}, {"expected_draft_revision", 0.0}}, "invalid_request: 削除する下書きのリビジョンを指定してください。"},
      {"DELETE", draft, Json{{"operation_id", "d"}, {"expected_draft_revision", 4}}, "conflict: 下書きが更新されています。読み直してから削除してください。"},
      {"PATCH", draft, Json{{"name", "n"}, {"document", Json::object()}}, "invalid_request: 下書きの名前だけ変更できます。"},
      {"PATCH", world_, Json{{"description", nullptr}}, "invalid_request: 説明は4000文字以内で指定してください。"},
      {"PATCH", world_, Json{{"name", "n"}, {"settings", Json{{"dice_system", "DiceBot"}}}}, "conflict: ワールド設定が更新されています。"},
      {"PATCH", world_, Json{{"settings", "DiceBot"}}, "invalid_request: ワールド設定の形式が不正です。"},
  };
  const auto before = folder_snapshot(session_.root);
  // A full copy taken before the first row. Rows are compared with this same copy, so the first
  // one to leave a trace is named by its own trace message.
  const ProjectState state = session_.state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(shown(request(c.method, c.path, c.body)), c.answer);
    EXPECT_TRUE(project_states_equal(session_.state, state));
  }
  // A scene-library request opens the library's store first, which makes its empty folders.
  auto after = folder_snapshot(session_.root);
  // The files are compared once at the end, after leaving out what lies below the scene library's
  // folder. Everything else has to be byte for byte as before, including the project file.
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with(".vornakel/scene-library/"); });
  EXPECT_EQ(after, before);
}

// Another program's request holds the project lock for a moment: a request, a read and an open
// meeting it wait until it lets go. A lock held past the wait is answered with `conflict` before
// anything is read or written.
TEST_F(LocalApi, ALockHeldByAnotherProgramIsWaitedForAMoment) {
  using std::chrono::milliseconds;
  // A row with waited_out set has the lock released after the given time and must get a real
  // answer. The other has it held until the conflict has come back.
  struct Case {
    const char* name;
    milliseconds held;
    bool waited_out;
  };
  // The second row makes 1.5 seconds a lower limit for kProjectLockPatience: with a shorter wait,
  // a request that meets another program's slow commit would be refused and this row would fail.
  // The last row is built from the constant and follows it when it changes.
  const Case cases[] = {{"held a moment", milliseconds(300), true},
                        {"held through a slow commit", milliseconds(1500), true},
                        {"held past the wait", kProjectLockPatience + milliseconds(500), false}};
  // The three roads that have to wait: a request that commits, one that reads, and opening the
  // project. Each gives a string, so one check serves them all. Opening has no JSON reply and
  // therefore shows a word of its own.
  const std::function<std::string()> calls[] = {
      [&] { return shown(request("POST", world_ + "/drafts", Json{{"name", "n"}})); },
      [&] { return shown(request("GET", world_, nullptr)); },
      [&] {
        auto opened = open_project_session(session_.root);
        return opened ? std::string("opened") : opened.error().to_string();
      },
  };
  using Clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    for (const auto& call : calls) {
      SCOPED_TRACE(c.name);
      // Tells the main thread that the lock is really held. Without this the call could take the
      // lock first and there would be nothing to wait for.
      std::promise<void> locked;
      // A hold waited out ends `held` after the call has begun; one past the wait lasts until
      // the answer has come, however late the call begins.
      std::promise<Clock::time_point> started;
      std::promise<void> answered;
      // Written by the other thread and read after join(), which orders the two; no further
      // locking is needed.
      Clock::time_point let_go_at;
      std::thread other([&] {
        auto lock = lock_project_folder(session_.root);
        locked.set_value();
        if (c.waited_out) {
          // The time runs from the start of the call and not from the taking of the lock, so a
          // thread scheduled late does not shorten the wait that the call meets.
          std::this_thread::sleep_until(started.get_future().get() + c.held);
        } else {
          answered.get_future().wait();
        }
        // Noted while the lock is still held, since it is released as the lambda ends. An answer
        // that had to wait for the release cannot be earlier than this moment, which is what the
        // comparison of the two times relies on.
        let_go_at = Clock::now();
      });
      locked.get_future().wait();
      // Taken after the other thread has the lock, so anything that taking the lock does to the
      // folder is already part of the picture.
      const auto before = folder_snapshot(session_.root);
      const auto start = Clock::now();
      started.set_value(start);
      const std::string answer = call();
      const auto end = Clock::now();
      const auto took = end - start;
      // Has to come before join(): in the row held past the wait, the other thread stays blocked
      // until this is set, and joining first would never return.
      answered.set_value();
      other.join();
      if (c.waited_out) {
        EXPECT_FALSE(answer.starts_with("conflict")) << answer;
        EXPECT_GE(end, let_go_at) << "answered before the other program let go";
      } else {
        EXPECT_EQ(answer, "conflict: 別のウィンドウがこのプロジェクトを保存しています。再試行してください。");
        // The refusal must not come early either. An immediate conflict would have the right text
        // but would not have waited.
        EXPECT_GE(took, kProjectLockPatience);
        EXPECT_EQ(folder_snapshot(session_.root), before);
      }
    }
  }
}

// The preview runs on a throw-away session: no file of the project changes, whatever the answer.
TEST_F(LocalApi, AutomationPreviewCommitsNothing) {
  const std::string path = world_ + "/drafts/" + first_draft_ + "/automation/preview";
  const Json revision = session_.state.drafts[first_draft_]["draft_revision"];
  const auto before = folder_snapshot(session_.root);
  // The preview's own failures and the request's failures are kept apart. A manual trigger without
  // an automation id is a successful answer with ok false and the error inside it. A revision that
  // is missing or one too high is refused as a conflict before anything runs. An event that no
  // automation listens for is simply a run with no changes.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"draft_revision", revision}}, R"({"changes":[],"logs":[],"ok":true,"pending_dice_count":0})"},
      {Json{{"draft_revision", revision}, {"event", Json{{"type", "custom.nothing"}, {"_scene_id", "x"}}}},
       R"({"changes":[],"logs":[],"ok":true,"pending_dice_count":0})"},
      {Json{{"draft_revision", revision}, {"event", Json{{"type", "manual.triggered"}}}},
       R"({"changes":[],"error":{"code":"invalid_command","message":"automation_idが必要です"},"logs":[],"ok":false})"},
      {Json::object(), "conflict: 下書きを読み直してから試してください。"},
      {Json{{"draft_revision", support::json_u64(revision).value_or(0) + 1}}, "conflict: 下書きを読み直してから試してください。"},
  };
  for (const auto& [body, answer] : cases) {
    SCOPED_TRACE(support::to_compact_json(body));
    EXPECT_EQ(shown(request("POST", path, body)), answer);
  }
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/draft_none/automation/preview", Json{{"draft_revision", revision}})),
            "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(folder_snapshot(session_.root), before);
}

// What the session knows of its drafts is the request's own while it runs and comes back when it
// ends: a request that commits nothing, or a reload under the lock outside the local API (as
// the MCP document check does), leaves the memory holding the draft's check, texts and asset
// ids just as the last commit left them.
TEST_F(LocalApi, RequestsThatCommitNothingLeaveTheDraftMemoryAsItWas) {
  const std::string draft = world_ + "/drafts/" + first_draft_;
  // The edit comes first to fill the memory: its commit leaves the draft checked, with its texts
  // and asset ids. On an untouched project there might be nothing to lose, and the checks below
  // would say little.
  ok("POST", draft + "/commands",
     Json{{"operation_id", "e1"},
          {"type", "edit.batch"},
          {"preconditions", Json::array()},
          {"payload", Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                            {"target_object_id", "object.floor"},
                                                            {"name", "床一"}}})}}}});
  // All three kinds of memory have to be present, each asked for with the files the session knows
  // now. Memory that belongs to an earlier state of the files does not count as held.
  const auto held = [&] {
    const DraftMemory& memory = session_.draft_memory;
    return memory.checked(first_draft_, session_.known_files) &&
           memory.texts(first_draft_, session_.known_files) != nullptr &&
           memory.asset_ids(first_draft_, session_.known_files) != nullptr;
  };
  // Shows that there is something to lose. Were it false already, the loop would blame the first
  // road for it.
  ASSERT_TRUE(held());
  const Json revision = session_.state.drafts[first_draft_]["draft_revision"];
  // The roads run one after another on the same session, and none of them commits, so none refills
  // what another has lost. The first name reported is the road to look at; later ones may fail
  // merely because of it. The last road reloads directly under the lock, without going through a
  // route.
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"draft read", [&] { ok("GET", draft); }},
      {"draft read as text",
       [&] { ASSERT_TRUE(local_api_request_text(session_, "GET", draft, Json(), std::nullopt)); }},
      {"world read as text",
       [&] { ASSERT_TRUE(local_api_request_text(session_, "GET", world_, Json(), std::nullopt)); }},
      {"automation preview", [&] { ok("POST", draft + "/automation/preview", Json{{"draft_revision", revision}}); }},
      {"reload under the lock",
       [&] {
         const auto lock = lock_project_session_to_read(session_);
         ASSERT_TRUE(lock);
         ASSERT_TRUE(reload_session_state(session_, *lock));
       }},
  };
  for (const auto& [name, take] : roads) {
    take();
    EXPECT_TRUE(held()) << name;
  }
}

// session_ still holds the old name when the read begins, so the new one can only have come from
// the files. The other session is opened separately and shares nothing with this one in memory.
TEST_F(LocalApi, ReloadTakesInAnotherProcessCommit) {
  ProjectSession other = open_project_session(session_.root).value();
  ASSERT_TRUE(local_api_request(other, "PATCH", world_ + "/drafts/" + first_draft_, Json{{"name", "外から"}}, std::nullopt));
  EXPECT_EQ(ok("GET", world_ + "/drafts/" + first_draft_)["name"], "外から");
}

}  // namespace
}  // namespace vornakel::local_authoring

namespace vornakel::local_authoring {
namespace {

// Every changing file call of a committed request failing in turn: the request either fails
// with the state and files as before, or reports success and the next request sees the change.
TEST(LocalApiCommitFaults, FailureRestoresTheStateAndSuccessSticks) {
  // A first run counts the file calls of a request, then the request is repeated on a new project
  // once per call with that call failing. If N calls are counted, the faults are placed at 0 up to
  // N - 1. Both a world rename and an edit of a draft are taken through this, since the draft is
  // changed in place.
  TempFolder temp;
  bool rename_object = false;  // a world rename, or a one-object edit of the draft
  // One run with its own project. The folder name joins the kind of request, the position of the
  // fault and a "c" for the counting run: "p0c" counts, and "p0" fails the first call. Without the
  // "c" these two would share a folder. The return value is the number of file calls seen.
  auto run = [&](std::uint64_t fault_at, bool count_only) -> std::uint64_t {
    const auto folder =
        temp.path() / ((rename_object ? "o" : "p") + std::to_string(fault_at) + (count_only ? "c" : ""));
    ProjectSession session = create_project_session(folder, "前").value();
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    const auto before_files = folder_snapshot(session.root);
    // A copy, so that the rollback is compared with values the request could not have reached.
    const ProjectState before = session.state;
    std::uint64_t calls = 0;
    Result<Json, CodeMessageError> reply;
    {
      testing_support::FileFaultScope faults(count_only ? testing_support::FaultAction::count : testing_support::FaultAction::fail,
                                             fault_at);
      if (rename_object)
        reply = local_api_request(session, "POST", world + "/drafts/" + session.state.active_draft_id + "/commands",
                                  Json{{"operation_id", "r"}, {"type", "edit.batch"}, {"preconditions", Json::array()},
                                       {"payload", Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                                                         {"target_object_id", "object.floor"},
                                                                                         {"name", "後"}}})}}}},
                                  std::nullopt);
      else
        reply = local_api_request(session, "PATCH", world, Json{{"name", "後"}}, std::nullopt);
      // Disarmed inside the block, before any of the checks: the snapshots and the follow-up read
      // below use files as well, and must neither fail nor be counted.
      calls = testing_support::disarm_file_faults();
    }
    // A failed call does not have to fail the request, as the request may have coped with it. What
    // matters is that the answer and the state agree: after a refusal nothing has changed, and
    // after a success the next request has to show the change.
    if (!reply) {
      EXPECT_TRUE(project_states_equal(session.state, before)) << fault_at;
      EXPECT_EQ(folder_snapshot(session.root), before_files) << fault_at;
    }
    if (rename_object) {
      // The draft is edited in place: a failed commit must leave no trace of the edit in memory.
      auto after = local_api_request(session, "GET", world + "/drafts/" + session.state.active_draft_id, nullptr,
                                     std::nullopt);
      EXPECT_TRUE(after) << fault_at;
      if (after) {
        // The starter world's floor is called "床", so that name has to be back after a failure.
        // The history gives the same answer a second time: one entry for a kept edit, none for one
        // taken back.
        EXPECT_EQ((*after)["document"]["objects"]["object.floor"]["name"], reply ? "後" : "床") << fault_at;
        EXPECT_EQ((*after)["history"].size(), reply ? 1u : 0u) << fault_at;
      }
      // Ends here because the edit does not touch the world's name, which is what the check below
      // looks at.
      return calls;
    }
    auto after = local_api_request(session, "GET", world, nullptr, std::nullopt);
    EXPECT_TRUE(after) << fault_at;
    if (after) {
      EXPECT_EQ((*after)["name"], reply ? "後" : "前") << fault_at;
    }
    return calls;
  };
  for (const bool object : {false, true}) {
    rename_object = object;
    const std::uint64_t calls = run(0, true);
    // Guards the loop against passing for nothing. If no calls were counted, for example because
    // the file layer was not hooked in, the loop would have no runs and report no failure.
    ASSERT_GT(calls, 5u);
    for (std::uint64_t at = 0; at < calls; ++at) run(at, false);
  }
}

// An edit brings the session's memory of the draft up to date before its commit; when that
// commit fails at any of its file calls, the memory keeps nothing the files may not hold, and the
// next edit's commit writes the files that writing its state afresh gives.
TEST(LocalApiCommitFaults, AFailedCommitLeavesNoDraftMemory) {
  TempFolder temp;
  // The operation id is passed in, because a second edit under an id already used would be taken
  // for a repeat of the first and not for a new edit.
  auto edit = [](ProjectSession& session, const std::string& world, const std::string& operation_id,
                 const std::string& name) {
    return local_api_request(session, "POST", world + "/drafts/" + session.state.active_draft_id + "/commands",
                             Json{{"operation_id", operation_id}, {"type", "edit.batch"}, {"preconditions", Json::array()},
                                  {"payload", Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                                                    {"target_object_id", "object.floor"},
                                                                                    {"name", name}}})}}}},
                             std::nullopt);
  };
  auto run = [&](std::uint64_t fault_at, bool count_only) -> std::uint64_t {
    const auto folder = temp.path() / ("m" + std::to_string(fault_at) + (count_only ? "c" : ""));
    ProjectSession session = create_project_session(folder, "前").value();
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    const std::string draft = session.state.active_draft_id;
    // A first edit leaves the draft checked and its texts kept with the files.
    EXPECT_TRUE(edit(session, world, "e1", "一"));
    // The starting point of each run: the draft is known to pass and its texts are kept. A failed
    // commit then has something out of date to leave behind.
    EXPECT_TRUE(session.draft_memory.checked(draft, session.known_files));
    EXPECT_TRUE(session.draft_memory.texts(draft, session.known_files));
    const auto before_files = folder_snapshot(session.root);
    std::uint64_t calls = 0;
    Result<Json, CodeMessageError> reply;
    {
      // The scope covers the second edit alone. The project, the first edit and the third one work
      // with files that behave normally.
      testing_support::FileFaultScope faults(
          count_only ? testing_support::FaultAction::count : testing_support::FaultAction::fail, fault_at);
      reply = edit(session, world, "e2", "二");
      calls = testing_support::disarm_file_faults();
    }
    // Only a request refused before it changed anything (its lock not taken) keeps what the
    // session knew of the files, which are then as they were.
    if (!reply && (session.draft_memory.checked(draft, session.known_files) ||
                   session.draft_memory.texts(draft, session.known_files) != nullptr)) {
      EXPECT_EQ(folder_snapshot(session.root), before_files) << fault_at;
    }
    // The third edit has to succeed wherever the fault struck, so one failed commit must not block
    // the session. It also writes from whatever memory is left, which would carry stale pieces of
    // the second edit into the file if any had been kept.
    EXPECT_TRUE(edit(session, world, "e3", "三")) << fault_at;
    const std::string stored = testing_support::file_text(session.root / ".vornakel/project.json");
    // Two comparisons close the circle. The stored bytes equal the session's state written afresh,
    // so no stale text was copied in. They also equal the text of the state read back from the
    // files, so the file alone is enough to rebuild it.
    EXPECT_EQ(stored, project_state_text(session.state)) << fault_at;
    EXPECT_EQ(stored, project_state_text(read_project_state_file(session.root).value())) << fault_at;
    return calls;
  };
  const std::uint64_t calls = run(0, true);
  ASSERT_GT(calls, 5u);
  for (std::uint64_t at = 0; at < calls; ++at) run(at, false);
}

}  // namespace
}  // namespace vornakel::local_authoring

namespace vornakel::local_authoring {
namespace {

// A hand-edited state file may hold a draft that is not an object: every draft route answers
// an error value for it, and nothing changes.
TEST(LocalApiHandEditedState, DraftThatIsNotAnObject) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "手").value();
  const std::string world = "/api/worlds/" + open_project_world_id(session).value();
  // A string stands where a draft object belongs. It is put directly into the state and committed,
  // since the routes build their drafts as objects.
  session.state.drafts["draft_text"] = "text";
  ASSERT_TRUE(commit_project_transaction(session.root, session.state));
  const std::string draft = world + "/drafts/draft_text";
  const Json document = domain::build_starter_world_document();
  struct Case {
    std::string method, path;
    Json body;
  };
  // Reading, renaming, saving, deleting, copying and versioning all look inside the draft they
  // name. The version row sends a null revision, which must not be taken to match a draft that has
  // no revision at all.
  const Case cases[] = {
      {"GET", draft, nullptr},
      {"PATCH", draft, Json{{"name", "n"}}},
      {"POST", draft + "/save", Json{{"operation_id", "s"}, {"mode", "update"}, {"expected_draft_revision", 0}, {"document", document}}},
      {"DELETE", draft, Json{{"operation_id", "d"}, {"expected_draft_revision", 0}}},
      {"POST", world + "/draft-copies", Json{{"operation_id", "c"}, {"name", "n"}, {"source_draft_id", "draft_text"}}},
      {"POST", world + "/versions", Json{{"draft_id", "draft_text"}, {"draft_revision", nullptr}}},
  };
  const auto before = folder_snapshot(session.root);
  for (const Case& c : cases) {
    auto reply = local_api_request(session, c.method, c.path, c.body, std::nullopt);
    // The kind of error is left open; what counts is an error value in place of an exception or an
    // answer made from half a draft.
    EXPECT_FALSE(reply) << c.method << " " << c.path;
  }
  EXPECT_EQ(folder_snapshot(session.root), before);
}

// The two refusals of the preview routes. This one answers an operation that exists but has no
// running preview to act on; the other answers a method or path that is no preview operation,
// whether or not a preview runs.
const std::string closed = "preview_closed: 先にローカル試遊を開始してください。";
const std::string unsupported = "unsupported_local_operation: 対応していない試遊操作です。";

// The local preview through the same door: its own lock and reload rule, nothing written.
class LocalPreview : public LocalApi {
 protected:
  // The base runs first, because draft_ takes its value from the project made there.
  void SetUp() override {
    LocalApi::SetUp();
    draft_ = first_draft_;
  }
  // Read from the session at the moment of the call and not stored, since tests save the draft
  // before they start a preview and the start must name the new revision.
  Json revision() { return session_.state.drafts[draft_]["draft_revision"]; }
  Json start() { return ok("POST", world_ + "/drafts/" + draft_ + "/preview-session", Json{{"draft_revision", revision()}}); }
  // A reference into the running preview: it changes with the next command and is valid only while
  // a preview exists. Tests that compare before and after make a copy, as in "const Json kept =
  // hosted();".
  const Json& hosted() { return session_.preview->read_state(); }
  // The epoch is read when the command is built, so a command belongs directly before its sending
  // and needs a running preview even to be made.
  Json command(std::string_view id, std::string_view type, Json payload) {
    return Json{{"operation_id", id}, {"type", type}, {"payload", std::move(payload)},
                {"expected_epoch", hosted()["state_epoch"]}};
  }

  // The draft the helpers start from. It is a member of its own so that a test can turn to another
  // draft after the first one is deleted.
  std::string draft_;
};

TEST_F(LocalPreview, StartTickChatAndLeave) {
  const auto files_before = folder_snapshot(session_.root);
  const Json started = start();
  ASSERT_TRUE(session_.preview.has_value());
  EXPECT_EQ(started["identity"], "local-author");
  const Json& state = started["state"];
  // The id is the prefix of 14 characters followed by 32 more, 46 in all.
  EXPECT_EQ(state["id"].get<std::string>().size(), std::string("local_preview_").size() + 32);
  EXPECT_EQ(state["source_draft_id"], draft_);
  EXPECT_EQ(state["source_draft_revision"], revision());
  EXPECT_TRUE(state["preview_only"].get<bool>());
  // The local author joined as the only participant and game master.
  ASSERT_EQ(state["participants"].size(), 1u);
  const Json author = state["participants"].begin().value();
  EXPECT_EQ(author["identity_id"], "local-author");
  EXPECT_EQ(author["display_name"], "ローカル制作");
  const Json& projection = started["projection"];
  EXPECT_TRUE(projection["objects"].is_object());
  EXPECT_TRUE(projection["assets"].is_object() || projection["assets"].is_array());
  EXPECT_EQ(support::to_compact_json(projection["entry_requirements"]),
            R"({"required_asset_ids":[],"unavailable_asset_ids":[]})");
  // Starting a preview and asking for it afterwards have to give the same view while nothing has
  // happened in between.
  EXPECT_EQ(ok("GET", "/api/local-preview"), projection);

  const Json tick = ok("POST", "/api/local-preview/tick");
  EXPECT_TRUE(tick.contains("changed"));
  // The two must agree: a tick that changed something brings the new state, and one that changed
  // nothing leaves it out.
  EXPECT_EQ(tick["changed"].get<bool>(), tick.contains("state"));

  // A chat operation id carries the time it was sent.
  const std::string chat_id = "chat.t." + std::to_string(support::SystemClock::instance().now_unix_millis());
  const Json chat = ok("POST", "/api/local-preview/commands", command(chat_id, "chat.send", Json{{"text", "こんにちは"}}));
  EXPECT_TRUE(chat.contains("ack"));
  EXPECT_TRUE(chat["state"]["entry_requirements"].is_object());
  ASSERT_TRUE(hosted()["messages"].is_array());
  EXPECT_EQ(hosted()["messages"].back()["text"], "こんにちは");

  // A refused command answers its code and leaves the preview running as it was.
  const Json kept = hosted();
  // The fade of 60,001 ms is one over the limit of 60,000, so this command is well formed and
  // refused by the session itself. The next one names a channel that does not exist and fails
  // while its body is still being read.
  EXPECT_EQ(shown(request("POST", "/api/local-preview/commands",
                          command("op-2", "audio.set_volume", Json{{"volume", 0.5}, {"fade_ms", 60001}}))),
            "invalid_duration: フェード時間は0〜60000msの整数です");
  // A body the command reader refuses never reaches the session.
  EXPECT_EQ(shown(request("POST", "/api/local-preview/commands", command("op-2", "audio.play", Json{{"channel", "BGM"}}))),
            "invalid_request: unknown variant `BGM`, expected one of `bgm1`, `bgm2`, `environment`, `se`");
  EXPECT_EQ(hosted(), kept);

  ASSERT_TRUE(request("POST", "/api/local-preview/commands", command("op-3", "participant.leave", Json::object())));
  // The only participant gone, the session waits paused.
  EXPECT_EQ(hosted()["participants"].begin().value()["connected"], false);
  EXPECT_EQ(hosted()["status"], "paused");
  EXPECT_EQ(ok("DELETE", "/api/local-preview"), (Json{{"ok", true}}));
  EXPECT_FALSE(session_.preview.has_value());
  // Closing the preview also forgets the stamp of the project file, so a later preview does not
  // begin by trusting what this one knew.
  EXPECT_FALSE(session_.state_file_stamp.has_value());
  EXPECT_EQ(shown(request("GET", "/api/local-preview")), closed);
  // Nothing of the preview is ever written to the project.
  EXPECT_EQ(folder_snapshot(session_.root), files_before);
}

// The models the view needs to be entered follow a solid item as it is picked up and put back,
// through the road that answers with the host's kept objects.
TEST_F(LocalPreview, EntryRequirementsFollowASolidItemPickedUpAndPutBack) {
  // The crate goes through three states, and the list of required models has to follow: standing
  // in the scene its model is needed, in someone's hands it is not, and put back it is needed
  // again. The commands in between are answered from objects the host keeps, so this also shows
  // that those are brought up to date.
  start();
  Json state = hosted();
  Json& document = state["document"];
  // The crate combines what the test needs: collision makes it solid, storable lets it be
  // collected, and the model is the asset whose id is expected in the list. It hangs below the
  // root in the first scene, with valid parent and scene references.
  document["objects"]["object.crate"] = Json{
      {"id", "object.crate"},
      {"name", "木箱"},
      {"kind", "group"},
      {"parent_id", document["root_object_id"]},
      {"scene_id", document["scene_presets"].begin().key()},
      {"transform", support::parse_json_text(R"({"position":[1,0,1],"rotation":[0,0,0,1],"scale":[1,1,1]})").value()},
      {"components", support::parse_json_text(R"({"interaction":{"storable":true},"collision":{"enabled":true,"shape":"box"},
                                                 "model":{"asset_id":"asset.crate"}})").value()}};
  // Put back where the initial placement has it.
  if (state["base_document"].is_object()) state["base_document"]["objects"]["object.crate"] = document["objects"]["object.crate"];
  // The state is moved away here, and document refers into it, so neither may be used afterwards.
  const auto replaced = domain::replace_browser_host_state(*session_.preview, std::move(state));
  ASSERT_TRUE(replaced) << replaced.error().message;
  // Returns the list of required ids as text. A command's answer holds the view under "state"
  // beside its acknowledgement, while a plain read is the view itself; both shapes are taken. A
  // refusal fails the test and gives an empty string, which differs from the "[]" of an empty
  // list.
  const auto required = [&](const char* method, const char* path, const Json& body) {
    const auto text = local_api_request_text(session_, method, path, body, std::nullopt);
    EXPECT_TRUE(text) << (text ? "" : text.error().message);
    if (!text) return std::string();
    const Json answer = support::parse_json_text(*text).value();
    const Json& view = answer.contains("state") ? answer["state"] : answer;
    return support::to_compact_json(view["entry_requirements"]["required_asset_ids"]);
  };
  EXPECT_EQ(required("GET", "/api/local-preview", nullptr), R"(["asset.crate"])");
  EXPECT_EQ(required("POST", "/api/local-preview/commands",
                     command("op-1", "item.collect", Json{{"object_id", "object.crate"}})),
            "[]");
  // Asked again through a plain read, so the command's answer and the kept state are both seen to
  // have dropped the model.
  EXPECT_EQ(required("GET", "/api/local-preview", nullptr), "[]");
  EXPECT_EQ(required("POST", "/api/local-preview/commands",
                     command("op-2", "item.reset", Json{{"object_id", "object.crate"}})),
            R"(["asset.crate"])");
}

// Answered as text, a view is written without a tree of its own: its bytes are those of the view
// built as a value, whole, beside a command's acknowledgement, and with only some members kept.
TEST_F(LocalPreview, ViewsAnsweredAsTextAreTheTextOfTheViewBuilt) {
  start();
  // Two solid objects whose models the project lacks: the view needs both and has neither.
  Json state = hosted();
  Json& document = state["document"];
  // Added as crate and then barrel, while the expected lists below name barrel first: the ids come
  // out in sorted order, not in the order of insertion.
  for (const char* id : {"crate", "barrel"})
    document["objects"][std::string("object.") + id] = Json{
        {"id", std::string("object.") + id},
        {"name", id},
        {"kind", "group"},
        {"parent_id", document["root_object_id"]},
        {"scene_id", document["scene_presets"].begin().key()},
        {"components", Json{{"collision", {{"enabled", true}, {"shape", "box"}}},
                            {"model", {{"asset_id", std::string("asset.") + id}}}}},
        {"transform", support::parse_json_text(R"({"position":[1,0,1],"rotation":[0,0,0,1],"scale":[1,1,1]})").value()}};
  const auto replaced = domain::replace_browser_host_state(*session_.preview, std::move(state));
  ASSERT_TRUE(replaced) << replaced.error().message;
  const auto text = [&](const char* method, const char* path, const Json& body, AnswerMembers kept = std::nullopt) {
    auto answer = local_api_request_text(session_, method, path, body, std::nullopt, kept);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
    return answer ? *answer : std::string();
  };
  // Builds the view from the session as it is at the moment of the call. It has to be called
  // before another request changes the state, or the texts compared would belong to different
  // moments.
  const auto built = [&] { return support::to_compact_json(local_preview_state(session_).value()); };
  EXPECT_EQ(local_preview_state(session_).value()["entry_requirements"],
            support::parse_json_text(R"({"required_asset_ids":["asset.barrel","asset.crate"],
                                         "unavailable_asset_ids":["asset.barrel","asset.crate"]})").value());
  EXPECT_EQ(text("GET", "/api/local-preview", nullptr), built());
  auto pieces = local_api_request_text_pieces(session_, "GET", "/api/local-preview", Json(nullptr), std::nullopt);
  ASSERT_TRUE(pieces) << pieces.error().message;
  // Where the text is cut into pieces is left open. Joined together, they have to be the same
  // bytes as the single text.
  EXPECT_EQ(support::joined_text(*pieces), built());
  const std::string now = std::to_string(support::SystemClock::instance().now_unix_millis());
  // A command's whole answer is the text of the value the same command answers when sent again
  // (from its receipt, changing nothing); the text in pieces is the same bytes.
  int sent_count = 0;
  // A chat message and a dice roll, each under its own id: "chat.t1." and "chat.t2." followed by
  // the time. Both change the state, and a roll done twice would most likely give other numbers.
  for (const auto& [type, payload] : {std::pair{"chat.send", Json{{"text", "こんにちは"}}},
                                      std::pair{"dice.request", Json{{"text", "2d6"}}}}) {
    const Json sent = command("chat.t" + std::to_string(++sent_count) + "." + now, type, payload);
    const std::string posted = text("POST", "/api/local-preview/commands", sent);
    EXPECT_TRUE(posted.starts_with(R"({"ack":{)")) << posted;
    // Together with the check of the beginning, this fixes the layout of the answer: the
    // acknowledgement first, then the whole view, and nothing after it.
    EXPECT_TRUE(posted.ends_with(",\"state\":" + built() + "}")) << posted;
    // The same command with the same id and epoch is sent again by the road that builds values.
    // Had it been carried out a second time, there would be another message in the view and the
    // texts would differ.
    EXPECT_EQ(posted, support::to_compact_json(ok("POST", "/api/local-preview/commands", sent))) << type;
    auto again = local_api_request_text_pieces(session_, "POST", "/api/local-preview/commands", Json(sent), std::nullopt);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(support::joined_text(*again), posted) << type;
  }
  // A refused command answers its refusal, on the text road as on the value road.
  const Json unknown = command("chat.t0." + now, "no.such", Json::object());
  const auto refused = local_api_request_text(session_, "POST", "/api/local-preview/commands", unknown, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), shown(request("POST", "/api/local-preview/commands", unknown)));
  // Naming members has to work for a preview view as it does for stored records: the answer holds
  // exactly these three, with the values of the full view.
  constexpr std::string_view picked[] = {"id", "objects", "settings"};
  const Json view = local_preview_state(session_).value();
  EXPECT_EQ(text("GET", "/api/local-preview", nullptr, picked),
            support::to_compact_json(Json{{"id", view["id"]}, {"objects", view["objects"]}, {"settings", view["settings"]}}));
}

TEST_F(LocalPreview, RequestsWithoutAPreviewAndUnknownOperations) {
  // The rows run while no preview exists. Stopping is still answered with ok, so it can be
  // repeated without harm. A command body is read before the preview is looked for, so a missing
  // operation_id is reported and not the closed preview. A wrong method or an extra segment is
  // unsupported, not closed.
  const struct {
    const char* method;
    const char* path;
    Json body;
    std::string want;
  } cases[] = {
      {"DELETE", "/api/local-preview", nullptr, R"({"ok":true})"},
      {"GET", "/api/local-preview", nullptr, closed},
      {"POST", "/api/local-preview/tick", nullptr, closed},
      {"POST", "/api/local-preview/presence", Json::object(), closed},
      {"POST", "/api/local-preview/physics-ready", Json::object(), closed},
      {"POST", "/api/local-preview/commands", Json{{"type", "chat.send"}}, "invalid_request: missing field `operation_id`"},
      {"GET", "/api/local-preview/tick", nullptr, unsupported},
      {"POST", "/api/local-preview", nullptr, unsupported},
      {"PUT", "/api/local-preview/tick", nullptr, unsupported},
      {"POST", "/api/local-preview/tick/now", nullptr, unsupported},
      {"POST", "/api/local-preview/other", nullptr, unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(request(c.method, c.path, c.body)), c.want) << c.method << " " << c.path;

  // A start that fails keeps the running preview.
  start();
  // Copied as a string, because the state it comes from is replaced by a later start.
  const std::string id = hosted()["id"];
  const std::string path = world_ + "/drafts/" + draft_ + "/preview-session";
  // A missing revision, a floating-point one and a string are all treated as a stale revision. The
  // string "0" is refused although the draft really is at revision 0.
  for (const Json& body : {Json::object(), Json{{"draft_revision", 3.0}}, Json{{"draft_revision", "0"}}})
    EXPECT_EQ(shown(request("POST", path, body)), "conflict: 下書きを読み直してから試してください。");
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/draft_none/preview-session", Json{{"draft_revision", 0}})),
            "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(hosted()["id"], id);
  // A second start replaces it.
  EXPECT_NE(start()["state"]["id"], id);
  EXPECT_NE(hosted()["id"], id);
}

TEST_F(LocalPreview, FollowsTheDraftOnDisk) {
  start();
  // Another process renames the draft: the preview keeps running on the reloaded state.
  ProjectSession other = open_project_session(session_.root).value();
  ASSERT_TRUE(local_api_request(other, "PATCH", world_ + "/drafts/" + draft_, Json{{"name", "外から"}}, std::nullopt));
  // Taken after the other program's commit but before this session has seen it, so the following
  // request is the one that takes it in.
  const Json before = hosted();
  ASSERT_TRUE(request("GET", "/api/local-preview"));
  EXPECT_EQ(session_.state.drafts[draft_]["name"], "外から");
  // The reload brought the new name into the state of the project, while the session being played
  // was not rebuilt from it.
  EXPECT_EQ(hosted(), before);

  // Another process deletes the draft: the next request finds the preview closed.
  const Json created = ok("POST", world_ + "/drafts", Json{{"name", "残す"}, {"operation_id", "c1"}});
  const std::string kept = created["id"];
  // The other session deletes the draft that the preview was started from. A second draft was made
  // first, so the project still has one afterwards and the last part of the test has something to
  // start.
  ASSERT_TRUE(local_api_request(other, "DELETE", world_ + "/drafts/" + draft_,
                                Json{{"operation_id", "d1"}, {"expected_draft_revision", revision()}}, std::nullopt));
  EXPECT_EQ(shown(request("POST", "/api/local-preview/tick")), closed);
  // Closing happens within the request that notices the loss, and the preview and the stamp go
  // together. The state has been reloaded as well, which shows in the missing draft.
  EXPECT_FALSE(session_.preview.has_value());
  EXPECT_FALSE(session_.state_file_stamp.has_value());
  EXPECT_FALSE(session_.state.drafts.contains(draft_));

  // Deleting the draft through this window closes its preview as well.
  draft_ = kept;
  start();
  ASSERT_TRUE(request("DELETE", world_ + "/drafts/" + kept,
                      Json{{"operation_id", "d2"}, {"expected_draft_revision", revision()}}));
  EXPECT_FALSE(session_.preview.has_value());
}

// Between the running preview's requests the project is committed, by this window or by
// another program: the next preview request takes the commit in and knows the index file as
// it is now, and the request after it finds the files as it left them.
TEST_F(LocalPreview, EachCommitIsTakenInByTheNextPreviewRequest) {
  struct Case {
    const char* name;
    bool by_this_window;
  };
  // Both cases use the same fixture, one after the other. The second start replaces the preview of
  // the first.
  for (const Case c : {Case{"this window", true}, Case{"another program", false}}) {
    SCOPED_TRACE(c.name);
    start();
    // Two quiet requests let the session settle on the files as they are, so the commit that
    // follows is a change seen by a preview that was already running.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(request("GET", "/api/local-preview"));
    const std::string name = std::string("改名-") + c.name;
    if (c.by_this_window) {
      ok("PATCH", world_ + "/drafts/" + draft_, Json{{"name", name}});
    } else {
      ProjectSession other = open_project_session(session_.root).value();
      ASSERT_TRUE(local_api_request(other, "PATCH", world_ + "/drafts/" + draft_, Json{{"name", name}}, std::nullopt));
    }
    // The tick is the first request after the commit and has to take it in. The read after it has
    // to find the same name and the same file stamp, without having lost the preview.
    for (const char* path : {"/api/local-preview/tick", "/api/local-preview"}) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(request(std::string_view(path) == "/api/local-preview" ? "GET" : "POST", path));
      EXPECT_EQ(session_.state.drafts[draft_]["name"], name);
      EXPECT_EQ(session_.state_file_stamp, require_project_index_file(session_.root).value());
      ASSERT_TRUE(session_.preview.has_value());
    }
    // A session may have no file watch, and then there is nothing to ask here. Where there is one,
    // it has to report the files as unchanged straight after the last request: the commit was
    // already taken in and must not be counted again.
    if (session_.files_watch.watch) {
      auto lock = lock_project_session_for_preview(session_);
      ASSERT_TRUE(lock);
      EXPECT_TRUE(lock->files_unchanged);
    }
  }
}

// A manual gimmick run by the game master, the author's pose and the physics reports, each
// answered with the author's view.
TEST_F(LocalPreview, GimmickPresenceAndPhysicsReports) {
  Json document = session_.state.drafts[draft_]["document"];
  std::string object_id;
  // Any object other than the root will do, so the test does not depend on the names in the
  // starter world. The loop keeps the last one it meets.
  for (const auto& [id, object] : document["objects"].items())
    if (id != document["root_object_id"]) object_id = id;
  ASSERT_FALSE(object_id.empty()) << "the starter world has an object besides the root";
  const Json scene_id = document["scene_presets"].begin().key();
  // The world declares what its gimmick uses.
  Json& declared = document["feature_declarations"];
  // The declarations are added to what the document already has, since a save is refused when a
  // feature in use is not declared. If the member is no list, an empty one is made first.
  if (!declared.is_array()) declared = Json::array();
  for (const char* feature : {"state.session", "object.transform"}) declared.push_back(feature);
  // The object falls under physics, simulated by the author's page.
  document["objects"][object_id]["components"]["physics"] = Json{{"body_type", "dynamic"}};
  const Json moved = parse(R"({"position": [1.5, 0, -2], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})");
  const Json actions = Json::array({Json{{"type", "state.set"}, {"scope", "session"}, {"key", "door_open"}, {"value", true}},
                                    Json{{"type", "object.set_transform"}, {"target_object_id", object_id},
                                         {"transform", moved}}});
  // The capabilities name both action types and the object they move. They repeat what the actions
  // use, so a change to the actions has to be made in both places.
  document["automations"]["gimmick.door"] =
      Json{{"id", "gimmick.door"}, {"title", "扉"}, {"trigger", Json{{"type", "manual.triggered"}}},
           {"scene_id", scene_id}, {"actions", actions},
           {"capabilities", Json{{"actions", Json::array({"state.set", "object.set_transform"})},
                                 {"objects", Json::array({object_id})}}}};
  // The gimmick is saved into the draft before the start, because the preview runs on the document
  // as it was when started.
  ok("POST", world_ + "/drafts/" + draft_ + "/save",
     Json{{"operation_id", "s1"}, {"mode", "update"}, {"expected_draft_revision", revision()}, {"document", document}});
  const Json started = start();
  EXPECT_TRUE(started["projection"]["physics"].is_object());
  EXPECT_EQ(started["projection"]["physics"]["scene_id"], scene_id);

  const Json ran = ok("POST", "/api/local-preview/commands",
                      command("op-run", "automation.run", Json{{"automation_id", "gimmick.door"}}));
  EXPECT_EQ(ran["ack"]["result"]["status"], "executed") << ran["ack"].dump();
  EXPECT_EQ(hosted()["variables"]["session"]["door_open"], true);
  // The move to [1.5, 0, -2] is seen in the author's view here. The check below then looks at the
  // stored draft, which the run must not have touched.
  EXPECT_EQ(ran["state"]["objects"][object_id]["transform"]["position"], moved["position"]);
  // The draft itself keeps the object where it stood.
  EXPECT_NE(session_.state.drafts[draft_]["document"]["objects"][object_id]["transform"], moved);

  // The author's pose moves the author's body.
  ASSERT_TRUE(request("POST", "/api/local-preview/commands", command("op-ready", "participant.ready", Json::object())));
  // Read after the participant became ready, so the pose names the presence generation and the
  // epoch that hold at that time.
  const Json author = hosted()["participants"].begin().value();
  const Json pose{{"body", Json{{"position", {1, 0, 2}}, {"rotation", {0, 0, 0, 1}}}},
                  {"head", Json{{"position", {1, 1.6, 2}}, {"rotation", {0, 0, 0, 1}}}},
                  {"presence_generation", author["presence_generation"]},
                  {"state_epoch", hosted()["state_epoch"]}};
  const Json presence = ok("POST", "/api/local-preview/presence", pose);
  EXPECT_EQ(presence["ok"], true);
  EXPECT_EQ(support::to_compact_json(hosted()["participants"].begin().value()["body_position"]), "[1,0,2]");
  EXPECT_TRUE(session_.preview->pose_samples.contains(author["id"].get<std::string>()));
  Json bad_pose = pose;
  // A rotation of [0, 0, 0, 2] has length 2, while a rotation quaternion has to have length 1. The
  // pose is otherwise the accepted one, so this is what it is refused for.
  bad_pose["body"]["rotation"] = Json::array({0, 0, 0, 2});
  const Json before_pose = hosted();
  EXPECT_EQ(shown(request("POST", "/api/local-preview/presence", bad_pose)).substr(0, 13), "invalid_pose:");
  EXPECT_EQ(hosted(), before_pose);

  // Ready for the scene's physics, the author alone is its authority and its batches are taken.
  const Json physics = ok("GET", "/api/local-preview")["physics"];
  // The report names scene, epoch and physics revision as just read from the view, so it speaks of
  // the simulation that is running now.
  const Json ready = ok("POST", "/api/local-preview/physics-ready",
                        Json{{"ready", true}, {"scene_id", scene_id}, {"state_epoch", hosted()["state_epoch"]},
                             {"revision", physics["revision"]}});
  EXPECT_EQ(ready["changed"], true);
  // Refers into the answer kept in ready. The generation given there has to be carried by the
  // batches that follow, together with the revision.
  const Json& told = ready["state"]["physics"];
  EXPECT_EQ(told["authority_participant_id"], author["id"]);
  ASSERT_TRUE(told["generation"].is_string());
  const Json body = parse(R"({"transform": {"position": [0, 2, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
                              "velocity": [0, -1, 0], "angular_velocity": [0, 0, 0], "sleeping": false})");
  // The batch says which simulation it belongs to by scene, epoch, revision and generation, and
  // its place in the row by a sequence starting at 1. Sent a second time it still fits the
  // simulation, but the sequence no longer goes forward, so it is answered with changed false and
  // not with an error.
  const Json batch{{"objects", Json{{object_id, body}}}, {"sequence", 1}, {"scene_id", scene_id},
                   {"state_epoch", hosted()["state_epoch"]}, {"revision", told["revision"]},
                   {"generation", told["generation"]}};
  const Json applied = ok("POST", "/api/local-preview/physics-update", batch);
  EXPECT_EQ(applied["changed"], true);
  EXPECT_EQ(support::to_compact_json(applied["state"]["objects"][object_id]["transform"]["position"]), "[0,2,0]");
  // The same batch again is not the authority's next one.
  EXPECT_EQ(ok("POST", "/api/local-preview/physics-update", batch)["changed"], false);
  const Json kept = hosted();
  // A sequence given as a string is a malformed report and refused outright, unlike a repeated
  // batch. The first 16 characters are the code with its colon, which leaves the wording of the
  // message open.
  EXPECT_EQ(shown(request("POST", "/api/local-preview/physics-update", Json{{"sequence", "1"}})).substr(0, 16),
            "invalid_physics:");
  EXPECT_EQ(hosted(), kept);
}

// Another process saves the draft while its preview runs: the preview keeps the session it was
// started on, and a project file that can no longer be read is the answer of every preview
// request, the preview left running and nothing on disk touched.
TEST_F(LocalPreview, ADraftChangedOnDiskMidSession) {
  start();
  const Json session_before = hosted();
  ProjectSession other = open_project_session(session_.root).value();
  Json document = other.state.drafts[draft_]["document"];
  // The saved document has one object fewer, so the count of objects tells which of the two
  // documents a view was made from.
  document["objects"].erase(document["objects"].begin());
  ASSERT_TRUE(local_api_request(other, "POST", world_ + "/drafts/" + draft_ + "/save",
                                Json{{"operation_id", "s1"}, {"mode", "overwrite"}, {"expected_draft_revision", revision()},
                                     {"document", document}},
                                std::nullopt));
  const Json view = ok("GET", "/api/local-preview");
  // The project's state has moved to revision 1 with the save from outside, while the running
  // session below is unchanged.
  EXPECT_EQ(session_.state.drafts[draft_]["draft_revision"], 1);
  EXPECT_EQ(hosted(), session_before);
  // The view still counts the object that was removed from the draft.
  EXPECT_EQ(view["objects"].size(), session_before["document"]["objects"].size());
  // A new start must name the revision now stored; the stale one keeps the running preview.
  EXPECT_EQ(shown(request("POST", world_ + "/drafts/" + draft_ + "/preview-session", Json{{"draft_revision", 0}})),
            "conflict: 下書きを読み直してから試してください。");
  EXPECT_EQ(hosted(), session_before);

  // Leaves an object that breaks off after its first key. The text is 9 characters long, which is
  // the column named in the expected error. The stream is a temporary and closes at the end of the
  // statement, so the snapshot after it sees the finished file.
  std::ofstream(session_.root / ".vornakel/project.json", std::ios::trunc) << "{\"format\"";
  const auto files = folder_snapshot(session_.root);
  const auto stamp = session_.state_file_stamp;
  // The last path is no preview operation, yet it gets the same answer: the files are read before
  // the operation is looked at.
  for (const char* path : {"/api/local-preview", "/api/local-preview/tick", "/api/local-preview/other"}) {
    auto reply = request(std::string_view(path) == "/api/local-preview" ? "GET" : "POST", path);
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error().to_string(), "invalid_json: EOF while parsing an object at line 1 column 9") << path;
  }
  EXPECT_TRUE(session_.preview.has_value());
  EXPECT_EQ(hosted(), session_before);
  // The stamp stays at the last file that could be read. The damaged file is not taken for known,
  // so the next request looks at it again.
  EXPECT_EQ(session_.state_file_stamp, stamp);
  EXPECT_EQ(folder_snapshot(session_.root), files);
}

TEST_F(LocalPreview, TheRunningPreviewKeepsItsAssetsInUse) {
  start();
  std::set<std::string> ids;
  add_preview_session_asset_ids(session_, ids);
  // The starter world places no assets, so whatever is found further down comes from the two
  // entries written into the state.
  EXPECT_TRUE(ids.empty());
  session_.preview->writable_state()["runtime_spawned"]["o"] =
      Json{{"components", Json{{"model", Json{{"asset_id", "asset_spawned"}}}}}};
  // This asset is listed in the session without any object using it. The expected set leaves it
  // out and holds the spawned object's model: being in use means being referred to, not being
  // listed.
  session_.preview->writable_state()["assets"]["asset_listed"] = Json{{"id", "asset_listed"}, {"asset_id", "asset_listed"}};
  add_preview_session_asset_ids(session_, ids);
  EXPECT_EQ(ids, (std::set<std::string>{"asset_spawned"}));
}

// Dice asked for in the preview's chat are rolled at once; the results stand in the chat as the
// text a table expects, and gimmicks waiting on a result run.
TEST_F(LocalPreview, DiceRollsAnswerInTheChat) {
  Json document = session_.state.drafts[draft_]["document"];
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  declared.push_back("state.session");
  // Two dice give at least 2, and with the 1 added the total is at least 3, so this condition is
  // met by any roll of 2d6+1. The test can therefore expect the gimmick to run without fixing the
  // dice.
  const Json condition = Json{{"type", "dice.result"}, {"path", "total"}, {"op", "gte"}, {"value", 3}};
  const Json actions = Json::array({Json{{"type", "state.set"}, {"scope", "session"}, {"key", "last_roll"}, {"value", "hit"}}});
  document["automations"]["gimmick.dice"] =
      Json{{"id", "gimmick.dice"}, {"title", "出目"}, {"trigger", Json{{"type", "dice.resolved"}}},
           {"condition", condition}, {"actions", actions},
           {"capabilities", Json{{"actions", Json::array({"state.set"})}}}};
  // Saved before the start, since the gimmick has to be in the document the preview is made from.
  ok("POST", world_ + "/drafts/" + draft_ + "/save",
     Json{{"operation_id", "s1"}, {"mode", "update"}, {"expected_draft_revision", revision()}, {"document", document}});
  start();
  // Chat operation ids carry the time they were sent.
  const auto chat_id = [](const std::string& name) {
    return "chat." + name + "." + std::to_string(support::SystemClock::instance().now_unix_millis());
  };

  const Json rolled = ok("POST", "/api/local-preview/commands", command(chat_id("roll"), "dice.request", Json{{"text", "2d6+1"}}));
  const std::string job_id = rolled["ack"]["result"]["dice_job"]["id"];
  // A reference into the live state, to be read before the next command is sent.
  const Json& job = hosted()["dice_jobs"][job_id];
  EXPECT_EQ(job["status"], "resolved") << job.dump();
  const Json& shown_message = rolled["state"]["messages"].back();
  EXPECT_EQ(shown_message["kind"], "dice");
  // The chat message and the job point to each other, so a result can be traced back to the roll
  // that gave it.
  EXPECT_EQ(shown_message["id"], job["message_id"]);
  std::smatch parts;
  const std::string text = shown_message["text"];
  // A fitting text is "(2D6+1) ＞ 7[3,4]+1 ＞ 8". The groups are then 7 for the sum of the dice, 3
  // and 4 for the dice, and 8 for the total. The match keeps positions in the text, which is why
  // the text is a named string that outlives it.
  ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"(\(2D6\+1\) ＞ (\d+)\[([1-6]),([1-6])\]\+1 ＞ (\d+))"))) << text;
  const int total = std::stoi(parts[4].str());
  EXPECT_EQ(std::stoi(parts[1].str()), std::stoi(parts[2].str()) + std::stoi(parts[3].str()));
  EXPECT_EQ(total, std::stoi(parts[1].str()) + 1);
  // The lowest total is 1 + 1 + 1 = 3 and the highest 6 + 6 + 1 = 13.
  EXPECT_TRUE(total >= 3 && total <= 13) << total;
  EXPECT_EQ(hosted()["variables"]["session"]["last_roll"], "hit");

  // An unreadable roll fails with its reason; the session goes on.
  const Json refused = ok("POST", "/api/local-preview/commands", command(chat_id("bad"), "dice.request", Json{{"text", "2d6+"}}));
  // The request itself succeeds and is acknowledged with a job. That the text could not be read is
  // found in the job, as its status and error, so the caller has to look there and not at the
  // reply's success.
  const Json& failed = hosted()["dice_jobs"][refused["ack"]["result"]["dice_job"]["id"].get<std::string>()];
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["error"], "ダイスコマンドとして読めない書式です");
}

}  // namespace
}  // namespace vornakel::local_authoring
