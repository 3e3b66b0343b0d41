// Connection modes, the allowed folder, project selection and the tool call entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "domain/world/starter_world.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/allowed_folder.hpp"
#include "local_authoring/mcp/guide_text.hpp"
#include "local_authoring/mcp/project_selection.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/project/registered_projects.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

namespace fs = std::filesystem;
using testing_support::held_descriptors;
using testing_support::HeldDescriptors;
using testing_support::TempFolder;

// A registry over a list the test edits; created worlds go under `worlds`.
class ListRegistry final : public ProjectRegistry {
 public:
  // Stands in for the user's list of worlds. The projects it creates are real ones on disk, while
  // the list is a plain vector that a test can change behind the connection's back.
  explicit ListRegistry(fs::path worlds) : worlds_(std::move(worlds)) {}
  // Hands out a copy, so a change to entries is noticed by the connection only when it asks again.
  Result<std::vector<RegisteredProject>, CodeMessageError> list() override { return entries; }
  Result<ProjectSession, CodeMessageError> create(std::string_view name) override {
    // The folder is named after the number of entries: the first world is "w0", the second "w1".
    // TRY returns the error at once, so a failed creation adds no entry.
    ProjectSession session = TRY(create_project_session(worlds_ / ("w" + std::to_string(entries.size())), name));
    // New worlds go to the front. The first one made therefore ends up last, which the
    // registered-mode test relies on for its index and for pop_back.
    entries.insert(entries.begin(), {TRY(open_project_world_id(session)), std::string(name), session.root});
    return session;
  }
  // Public so that a test can remove a world the way another window would.
  std::vector<RegisteredProject> entries;

 private:
  fs::path worlds_;
};

// The tool's value, or "code: message".
std::string call(McpConnection& connection, std::string_view name, const Json& arguments = Json::object()) {
  // Enters below the line protocol, so no handshake is needed and no JSON-RPC envelope has to be
  // taken off.
  auto result = check_and_call_mcp_tool(connection, name, arguments);
  // Giving errors and values the same type lets one comparison cover both, including the exact
  // message.
  if (!result) return result.error().to_string();
  return support::to_compact_json((*result)["structuredContent"]["result"]);
}

// For calls that must succeed and whose value is looked into. A failure is recorded and null is
// returned, so the test goes on to its next checks.
Json call_value(McpConnection& connection, std::string_view name, const Json& arguments = Json::object()) {
  auto result = check_and_call_mcp_tool(connection, name, arguments);
  // The message is built only when the check fails, so error() is not called on a successful
  // result.
  EXPECT_TRUE(result) << result.error().to_string();
  return result ? (*result)["structuredContent"]["result"] : Json();
}

// The start folder has to be absolute, existing and free of links and dot segments along its whole
// length. A trailing slash is tolerated, as the third row shows.
TEST(McpAllowedFolder, StartFolder) {
  TempFolder temp;
  fs::create_directories(temp.path() / "real/inner");
  fs::create_symlink(temp.path() / "real", temp.path() / "link");
  temp.write("file", "x");
  const std::string root = temp.path().string();
  const std::string not_plain = "unsafe_path: 通常のフォルダを指定してください。";
  struct Case {
    std::string path;
    std::string want;  // "" when accepted
  } cases[] = {
      {"relative/folder", "unsafe_path: 起動時の許可フォルダは絶対パスで指定してください。"},
      {root + "/real/inner", ""},
      {root + "/real/inner/", ""},
      {root + "/link/inner", not_plain},  // a link higher up counts too
      {root + "/link", not_plain},
      {root + "/file", not_plain},
      {root + "/missing", not_plain},
      {root + "/real/../real", not_plain},
      {root + "/./real", not_plain},
  };
  for (const Case& c : cases) {
    auto got = check_allowed_folder_path(c.path);
    EXPECT_EQ(got ? "" : got.error().to_string(), c.want) << c.path;
  }
  // What is returned is the canonical path without the trailing slash or other variation, which
  // gives later comparisons one spelling to work with.
  EXPECT_EQ(check_allowed_folder_path(root + "/real/inner").value(), fs::canonical(temp.path() / "real/inner"));
}

// A relative path is judged by its spelling first and then against the folder on disk for links.
// It need not exist: "a/new" is accepted, as create_project has to name folders that are still to
// be made.
TEST(McpAllowedFolder, RelativePaths) {
  TempFolder temp;
  fs::create_directories(temp.path() / "a/b");
  fs::create_symlink(temp.path() / "a", temp.path() / "linked");
  const McpConnection connection = new_workspace_mode_connection(temp.path(), DraftEditMode::overwrite);
  const std::string plain = "unsafe_path: 許可フォルダ内の通常の相対パスを指定してください。";
  // Ten names of at most 101 bytes: a path of `bytes` bytes that no single name limit refuses.
  const auto long_path = [](std::size_t bytes) {
    std::string path;
    // Nine names of 99 bytes with their slashes make 900 bytes. The last name fills the rest: 100
    // bytes for a path of 1000, and 101 for one of 1001, which is the first length refused.
    for (int i = 0; i < 9; ++i) path += std::string(99, 'n') + "/";
    return path + std::string(bytes - path.size(), 'n');
  };
  struct Case {
    std::string relative;
    std::string want;
  } cases[] = {
      {"a/b", ""},
      {"a/new", ""},
      {long_path(1000), ""},
      {long_path(1001), plain},
      {"a\\b", plain},
      {"./a", plain},
      {"../a", plain},
      {"a/..", plain},
      {"a/.hidden", plain},
      {"a/", plain},
      {"/a", plain},
      {"a//b", plain},
      {"", plain},
      {"C:/a", "unsafe_path: 許可フォルダ外のパスは使用できません。"},
      {"c:", "unsafe_path: 許可フォルダ外のパスは使用できません。"},
      {"linked/b", "unsafe_path: シンボリックリンクは使用できません。"},
  };
  for (const Case& c : cases) {
    auto got = resolve_allowed_relative_path(connection, c.relative);
    EXPECT_EQ(got ? "" : got.error().to_string(), c.want) << c.relative;
    if (got) {
      // The result is the allowed folder joined with the path as given, without rewriting.
      EXPECT_EQ(*got, temp.path() / c.relative);
    }
  }
  // A registered connection has no allowed folder to resolve against, so even a well-formed path
  // is refused. The lookup does not reach the registry, which is why null will do here.
  const McpConnection registered = new_registered_mode_connection(nullptr, DraftEditMode::overwrite);
  EXPECT_EQ(resolve_allowed_relative_path(registered, "a").error().code, "project_not_selected");
}

// Follows one workspace connection through the states a folder can be in: holding other files,
// empty, left half-made and holding a finished project. The steps share the connection, so the
// order of the calls matters.
TEST(McpProjectSelection, WorkspaceMode) {
  TempFolder temp;
  fs::create_directories(temp.path() / "empty");
  McpConnection connection = new_workspace_mode_connection(temp.path(), DraftEditMode::copy);
  // Before a project is selected, scope already names the allowed folder while project is null.
  EXPECT_EQ(call(connection, "get_project"),
            R"({"draft_edit_mode":"copy","local":true,"mode":"workspace","project":null,"scope":")" + temp.path().string() +
                R"(","writable_drafts":[]})");
  // A folder with a file in it counts as someone's work, so create_project must refuse it and not
  // add its own files there.
  fs::create_directories(temp.path() / "notes");
  temp.write("notes/a.txt", "x");
  EXPECT_EQ(call(connection, "create_project", Json{{"relative_path", "notes"}, {"name", "x"}}),
            "already_exists: 新しい制作フォルダ名を指定してください。");
  // An empty folder holds no project and no one's work: open says so, create_project takes it.
  EXPECT_EQ(call(connection, "open_project", Json{{"relative_path", "empty"}}),
            "invalid_request: ローカルプロジェクトの形式が不正です。");
  // The failed open must leave no lock or state file behind, or the folder would no longer be
  // empty for the create_project that follows.
  EXPECT_EQ(temp.names("empty"), std::vector<std::string>{});
  EXPECT_NE(call(connection, "create_project", Json{{"relative_path", "empty"}, {"name", "空"}}).find(R"("name":"空")"),
            std::string::npos);
  EXPECT_EQ(call(connection, "open_project", Json{{"relative_path", ""}}),
            "invalid_request: relative_pathは1〜1000文字で指定してください。");
  // One character over the limit of 120. Together with the check after it, this shows that the
  // arguments are refused before the folder is made.
  EXPECT_EQ(call(connection, "create_project", Json{{"relative_path", "p"}, {"name", std::string(121, 'n')}}),
            "invalid_request: nameは1〜120文字で指定してください。");
  EXPECT_FALSE(fs::exists(temp.path() / "p"));
  // The remains of a creation that stopped half-way are no existing folder: open says what
  // happened and create_project makes the project there.
  fs::create_directories(temp.path() / "stopped/.vornakel");
  // The lock and the temporary file stand for a creation that began but did not get as far as a
  // finished project. Unlike "notes", the folder holds nothing of the user's own.
  fs::create_directories(temp.path() / "stopped/assets");
  temp.write("stopped/.vornakel/lock", "");
  temp.write("stopped/.tmpA1b2C3", "{");
  EXPECT_EQ(call(connection, "open_project", Json{{"relative_path", "stopped"}}),
            "invalid_request: このフォルダのプロジェクト作成は完了していません。同じフォルダにもう一度作成してください。");
  EXPECT_NE(call(connection, "create_project", Json{{"relative_path", "stopped"}, {"name", "再開"}}).find(R"("name":"再開")"),
            std::string::npos);
  // Resuming also clears the temporary file of the stopped attempt.
  EXPECT_FALSE(fs::exists(temp.path() / "stopped/.tmpA1b2C3"));

  // Under the default "copy" the created project's first draft is given all the same.
  const Json created = call_value(connection, "create_project", Json{{"relative_path", "p"}, {"name", "新しい世界"}});
  // The next line looks into the selection, so the test has to stop here if nothing was selected.
  ASSERT_TRUE(connection.selected);
  const std::string active = connection.selected->state.active_draft_id;
  // The new draft can be written directly, since it was made by this connection and there is no
  // earlier work in it to protect.
  EXPECT_EQ(support::to_compact_json(created["writable_drafts"]), "[\"" + active + "\"]");
  EXPECT_EQ(*support::json_string_member(created["project"], "name"), "新しい世界");
  // The project member must be the same summary that the rest of the program builds for the
  // session, not a shorter one of its own.
  EXPECT_TRUE(support::json_equal(created["project"], open_project_world_summary(*connection.selected)));

  // Opening it again starts with no permission.
  const Json reopened = call_value(connection, "open_project", Json{{"relative_path", "p"}});
  // The permission belonged to the earlier selection and is not stored with the project. Under
  // "copy", an existing draft has to be prepared again before it can be written.
  EXPECT_EQ(support::to_compact_json(reopened["writable_drafts"]), "[]");
}

// What the open that replaces a project leaves to be closed off the request's thread (the old
// project's folder watch, the state file the open's commit replaced) is closed all the same:
// reopening again and again holds the descriptors of one open project, not more with each open
// (each user may hold only a few watches, and a refused watch leaves every later request
// reading the files).
TEST(McpProjectSelection, ReopeningHoldsTheDescriptorsOfOneProject) {
  TempFolder temp;
  McpConnection connection = new_workspace_mode_connection(temp.path(), DraftEditMode::overwrite);
  ASSERT_NE(call(connection, "create_project", Json{{"relative_path", "p"}, {"name", "x"}}).find(R"("name":"x")"),
            std::string::npos);
  // Without a watch there is nothing to count, and the last check, which expects one watch fewer,
  // could not hold.
  if (!connection.selected->files_watch.watch) GTEST_SKIP() << "no watch on this file system";
  // One reopening before the count makes the baseline a project that was opened, not created, so
  // both counts are taken in the same state.
  ASSERT_EQ(call_value(connection, "open_project", Json{{"relative_path", "p"}})["mode"], "workspace");
  // Closing happens on another thread. Counting before it is done could include descriptors that
  // are about to go, and the comparison would depend on timing.
  wait_for_released_trees();
  const HeldDescriptors before = held_descriptors();
  // Twenty rounds make even one descriptor kept per open plain in the count.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(call_value(connection, "open_project", Json{{"relative_path", "p"}})["mode"], "workspace");
  wait_for_released_trees();
  EXPECT_EQ(held_descriptors(), before);
  connection.drop_selection();
  wait_for_released_trees();
  // Dropping the selection must give back exactly the project's watch. It also proves that the
  // watch was part of the count, so the equality above was no empty one.
  EXPECT_EQ(held_descriptors().watches, before.watches - 1);
}

TEST(McpProjectSelection, ProjectMode) {
  TempFolder temp;
  // The root and the draft's id are copied before the session is moved into the connection.
  ProjectSession session = create_project_session(temp.path() / "fixed", "固定").value();
  const fs::path root = session.root;
  const std::string draft = session.state.active_draft_id;
  McpConnection connection = new_project_mode_connection(std::move(session), DraftEditMode::overwrite);
  // A connection started for one project may not change to another. The refusal comes for opening
  // and creating alike.
  for (const char* tool : {"open_project", "create_project"})
    EXPECT_EQ(call(connection, tool, Json{{"relative_path", "x"}}),
              "scope_fixed: この接続は起動時に指定したプロジェクト専用です。");
  const Json view = call_value(connection, "get_project");
  EXPECT_EQ(*support::json_string_member(view, "scope"), root.string());
  EXPECT_EQ(view["writable_drafts"].size(), 1u);  // default overwrite: every draft
  // The list belongs to registered mode; here the name is treated as an unknown tool and not as a
  // forbidden one.
  EXPECT_EQ(call(connection, "list_projects"), "unknown_tool: 指定した制作ツールはありません。");
  // An event that no automation listens to is a valid preview with nothing in it, not an error.
  // The revision is 0 because the draft is new and has not been written to.
  EXPECT_EQ(call(connection, "preview_automation",
                 Json{{"draft_id", draft}, {"draft_revision", 0}, {"event", {{"type", "custom.nothing"}}}}),
            R"({"changes":[],"logs":[],"ok":true,"pending_dice_count":0})");

  // With a project selected, references are held against it under its lock.
  Json document = domain::build_starter_world_document();
  EXPECT_EQ(call(connection, "validate_document", Json{{"document", document}}), R"({"local_assets_checked":true,"valid":true})");
  // The document stays valid by itself; only the project can tell that the asset is missing. That
  // separates the reference check from the document rules.
  document["objects"]["object.floor"]["components"]["model"] = Json{{"asset_id", "asset_nope"}};
  EXPECT_EQ(call(connection, "validate_document", Json{{"document", document}}),
            "asset_unavailable: 素材「asset_nope」がプロジェクトにありません。");
  // The result is kept in a variable because it holds the lock: as a temporary it would give the
  // lock back before the next call.
  auto held = lock_project_folder(root);
  ASSERT_TRUE(held);
  // The document still names the missing asset, so the conflict shows that the lock is asked for
  // before the references are judged.
  EXPECT_EQ(call(connection, "validate_document", Json{{"document", document}}),
            "conflict: 別のウィンドウがこのプロジェクトを保存しています。再試行してください。");
}

// validate_document answers exactly what the whole check of a stored document gives: the gate
// and the document rules (with the scripts compiled), then, with a project selected, the
// references against that project.
TEST(McpValidateDocument, AnswersWhatTheWholeCheckGives) {
  const Json sound = domain::build_starter_world_document();
  // Each edit works on its own copy, so a case differs from the sound document in one respect and
  // leaves the others alone.
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json document = sound;
    edit(document);
    return document;
  };
  const struct {
    const char* name;
    // An absent argument and an explicit null are separate cases, which a plain Json member could
    // not tell apart.
    std::optional<Json> document;  // none: no "document" argument
  } cases[] = {
      {"sound", sound},
      {"unknown top-level key", edited([](Json& d) { d["later"] = Json::array({1}); })},
      {"no document", std::nullopt},
      {"null", Json(nullptr)},
      {"array", Json::array({sound})},
      {"number", Json(3)},
      {"malformed JSON given as text", Json(R"({"schema_version": "1.0.0",)")},
      {"document given as its JSON text", Json(support::to_compact_json(sound))},
      {"no objects", edited([](Json& d) { d.erase("objects"); })},
      {"objects not a map", edited([](Json& d) { d["objects"] = Json::array(); })},
      {"object transform of the wrong kind", edited([](Json& d) { d["objects"]["object.floor"]["transform"] = 1; })},
      {"unknown object kind", edited([](Json& d) { d["objects"]["object.floor"]["kind"] = "Mesh"; })},
      {"lod set not a list", edited([](Json& d) { d["model_lod_sets"] = {{"m", 1}}; })},
      {"scene preset not an object", edited([](Json& d) { d["scene_presets"] = {{"s", "x"}}; })},
      {"character template not an object", edited([](Json& d) { d["character_templates"] = {{"c", 1}}; })},
      {"feature declarations not texts", edited([](Json& d) { d["feature_declarations"] = Json::array({1}); })},
      {"key and id differ", edited([](Json& d) { d["objects"]["object.floor"]["id"] = "other"; })},
      {"parent cycle",
       edited([](Json& d) {
         // Two existing objects are made parents of each other, floor under spawn and spawn under
         // floor, so each parent can be found and only the cycle is wrong.
         d["objects"]["object.floor"]["parent_id"] = "object.spawn";
         d["objects"]["object.spawn"]["parent_id"] = "object.floor";
       })},
      {"automation without a trigger", edited([](Json& d) { d["automations"] = {{"a", Json::object()}}; })},
      {"script that does not compile",
       edited([](Json& d) {
         d["lua_scripts"]["s"] = {{"id", "s"}, {"source", "local x = "}};
         // The feature is declared along with the script, so that the broken source is what the
         // document is refused for.
         d["feature_declarations"].push_back("lua.execute");
       })},
      {"asset the project lacks",
       edited([](Json& d) { d["objects"]["object.floor"]["components"]["model"] = Json{{"asset_id", "asset_nope"}}; })},
  };
  TempFolder temp;
  McpConnection none = new_workspace_mode_connection(temp.path(), DraftEditMode::overwrite);
  McpConnection selected = new_project_mode_connection(create_project_session(temp.path() / "p", "検証").value(),
                                                       DraftEditMode::overwrite);
  // Gathers the codes that really occurred, so that the last check can tell whether the table
  // still reaches each kind of refusal.
  std::set<std::string> codes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json arguments = c.document ? Json{{"document", *c.document}} : Json::object();
    // An absent argument is expected to be judged as null. The conditional yields a temporary,
    // which the const reference keeps alive to the end of the round.
    const Json& document = c.document ? *c.document : Json(nullptr);
    const auto whole = parse_world_document(document);
    // A document refused by itself gets the same error on both connections: the project is not
    // consulted before the document's own rules have passed.
    if (!whole) {
      codes.insert(whole.error().code);
      EXPECT_EQ(call(none, "validate_document", arguments), whole.error().to_string());
      EXPECT_EQ(call(selected, "validate_document", arguments), whole.error().to_string());
      continue;
    }
    // Without a project the document that names the missing asset is valid too, and the answer
    // says that the assets were not checked.
    EXPECT_EQ(call(none, "validate_document", arguments), R"({"local_assets_checked":false,"valid":true})");
    const auto refs = check_document_project_refs(*selected.selected, document);
    if (!refs) codes.insert(refs.error().code);
    EXPECT_EQ(call(selected, "validate_document", arguments),
              refs ? R"({"local_assets_checked":true,"valid":true})" : refs.error().to_string());
  }
  // Every kind of refusal is among the cases.
  EXPECT_EQ(codes, (std::set<std::string>{"invalid_request", "invalid_document", "invalid_lua", "asset_unavailable"}));
}

// The first two rows show the order of the checks: arguments that are no object are refused before
// the tool's name is looked up. A tool name is matched exactly, so a trailing blank makes it
// unknown, and a null topic is not taken as an absent one.
TEST(McpToolEntry, Checks) {
  // The folder need not exist, as the tools called here do not read it.
  McpConnection connection = new_workspace_mode_connection("/nowhere", DraftEditMode::overwrite);
  struct Case {
    const char* name;
    const char* arguments;
    std::string want;
  } cases[] = {
      {"no_such_tool", "[]", "invalid_request: ツールの引数はオブジェクトで指定してください。"},
      {"no_such_tool", "{}", "unknown_tool: 指定した制作ツールはありません。"},
      {"get_project ", "{}", "unknown_tool: 指定した制作ツールはありません。"},
      {"get_project", R"({"x":1})", "invalid_request: このツールで対応していない引数があります。tools/listで仕様を確認してください。"},
      {"get_authoring_guide", R"({"topic":null})", "invalid_request: topicは1〜20文字で指定してください。"},
      {"get_authoring_guide", R"({"topic":"Guide"})", "invalid_request: guide・api・zip・effectsのいずれかを指定してください。"},
      {"get_schema", R"({"name":"World-Document"})", "invalid_request: 対応する制作スキーマ名を指定してください。"},
      {"get_schema", R"({"name":"session-command"})", "invalid_request: 対応する制作スキーマ名を指定してください。"},
      {"get_world", "{}", "project_not_selected: 先にローカル制作プロジェクトを選択してください。"},
      {"get_draft", R"({"draft_id":"a b"})", "invalid_request: draft_idの形式が不正です。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(connection, c.name, support::parse_json_text(c.arguments).value()), c.want) << c.name << c.arguments;
  }
  EXPECT_EQ(call(connection, "validate_document", Json{{"document", domain::build_starter_world_document()}}),
            R"({"local_assets_checked":false,"valid":true})");
  // A missing document is read as null, which the document gate refuses.
  EXPECT_TRUE(call(connection, "validate_document").starts_with("invalid_request: "));

  // Every offered name has its document; blanks around the name are trimmed.
  for (const char* name : {"draft-ack", "draft-command", "world-document", "draft-resource", "world-resource",
                           "asset-resource", "prefab-resource", "rendering-components", "character-template-resource"}) {
    // Unlike the tool's name, the schema's name is trimmed: a leading blank and a trailing tab are
    // accepted, and the answer gives the plain name.
    const Json schema = call_value(connection, "get_schema", Json{{"name", std::string(" ") + name + "\t"}});
    EXPECT_EQ(*support::json_string_member(schema, "name"), name);
    EXPECT_TRUE(support::json_member(schema["schema"], "$defs") != nullptr) << name;
  }

  // With no topic given, the answer is the one for "guide".
  const Json guide = call_value(connection, "get_authoring_guide");
  EXPECT_EQ(*support::json_string_member(guide, "guide"), mcp_guide_text("guide").value());
  EXPECT_EQ(*support::json_string_member(guide, "topic"), "guide");
  EXPECT_EQ(*support::json_string_member(guide, "draft_edit_mode"), "overwrite");
  for (const char* topic : {"api", "zip", "effects"})
    EXPECT_TRUE(mcp_guide_text(topic).has_value()) << topic;
}

TEST(McpProjectSelection, RegisteredMode) {
  TempFolder temp;
  fs::create_directories(temp.path() / "worlds");
  // The registry is shared with the connection, so the test keeps a handle through which it can
  // change the list later.
  auto registry = std::make_shared<ListRegistry>(temp.path() / "worlds");
  McpConnection connection = new_registered_mode_connection(registry, DraftEditMode::overwrite);
  EXPECT_EQ(call(connection, "list_projects"), R"({"projects":[]})");

  const Json created = call_value(connection, "create_project", Json{{"name", "一つ目"}});
  ASSERT_TRUE(connection.selected);
  // A copy, since the next creation inserts at the front of the vector and a reference would then
  // no longer show this world.
  const RegisteredProject first = registry->entries.front();
  EXPECT_EQ(*support::json_string_member(created, "scope"), first.path.string());
  // Pushes the first world to the back of the list and takes over the selection, so opening the
  // first by its key is a real change.
  call_value(connection, "create_project", Json{{"name", "二つ目"}});
  const std::string key = registered_project_key(first.id, first.path.string());

  const Json listed = call_value(connection, "list_projects");
  ASSERT_EQ(listed["projects"].size(), 2u);
  EXPECT_EQ(support::to_compact_json(listed["projects"][1]),
            R"({"id":")" + first.id + R"(","name":"一つ目","path":")" + first.path.string() + R"(","project_key":")" + key + "\"}");

  // The key in capitals is well formed but is not the registered one, so it gets past the argument
  // check and fails at the lookup. Keys are compared with regard to case.
  std::string upper = key;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(call(connection, "open_project", Json{{"project_key", upper}}),
            "project_not_registered: 登録が変更されました。list_projects で一覧を確認して選び直してください。");
  EXPECT_FALSE(connection.selected);  // a failing open leaves nothing selected
  call_value(connection, "open_project", Json{{"project_key", key}});
  ASSERT_TRUE(connection.selected);
  EXPECT_EQ(connection.selected->root, first.path);
  // The malformed key is refused for its form, a different error from the unknown key above, and
  // it clears the selection just the same.
  EXPECT_EQ(call(connection, "open_project", Json{{"project_key", "bad key"}}),
            "invalid_request: project_keyの形式が不正です。");
  EXPECT_FALSE(connection.selected);

  // The authoring window removes the selected world from the list.
  call_value(connection, "open_project", Json{{"project_key", key}});
  // Removes the world that is open, since the first one made stands last. The connection is not
  // told and its selection stays for now.
  registry->entries.pop_back();
  // A tool that needs no project does not look at the registration, so the selection survives this
  // call even though its world is gone from the list.
  EXPECT_EQ(call(connection, "get_schema", Json{{"name", "x"}}), "invalid_request: 対応する制作スキーマ名を指定してください。");
  ASSERT_TRUE(connection.selected);
  EXPECT_EQ(call(connection, "get_world"),
            "project_not_registered: 登録が変更されました。list_projects で一覧を確認して選び直してください。");
  // The stale selection is dropped on the first call that needs the project, so the view below
  // reports neither project nor scope.
  EXPECT_FALSE(connection.selected);
  EXPECT_EQ(call(connection, "get_project"),
            R"({"draft_edit_mode":"overwrite","local":true,"mode":"registered","project":null,"scope":null,"writable_drafts":[]})");
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
