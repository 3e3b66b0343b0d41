/*
 * Runs config requests from preview to install or replace against a temporary home and project,
 * and checks the replies and the resulting files. A preview reports a state and, when a change can
 * be made, a revision. The install or replace that follows must hand that revision back, and it is
 * refused when the revision is missing or stale or the action does not fit the state. Further
 * tests cover the JSON form of requests and replies, and the command that checks the window and
 * the open project before a request is applied.
 */
#include "desktop/mcp_config/mcp_config_request.hpp"

#include <gtest/gtest.h>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "desktop/tests/helpers.hpp"
#include "desktop/tests/mcp_config_test_support.hpp"

namespace vornakel::desktop::mcp_config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::read_text;
using testing::write_text;

// These tests never create this program, so an entry must be buildable from the path alone.
const fs::path exe = "/opt/vornakel/vornakel";

constexpr std::string_view changed_message = "設定が変更されました。もう一度読み込んでください。";

class McpConfigRequestTest : public ::testing::Test {
 protected:
  // CODEX_HOME and CLAUDE_CONFIG_DIR are unset so that the user-level files are found under the
  // temporary HOME, where the tests expect them.
  McpConfigRequestTest()
      : home_("HOME", (temp_.path() / "home").native()),
        data_("XDG_DATA_HOME", (temp_.path() / "data").native()),
        codex_("CODEX_HOME", std::nullopt),
        claude_("CLAUDE_CONFIG_DIR", std::nullopt) {
    // The data folder is not created here. Tests that use Claude Desktop add data/Claude
    // themselves, because that client is refused without its folder.
    fs::create_directories(home());
    fs::create_directories(project());
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path project() const { return temp_.path() / "worlds" / "castle"; }

  // The user-level path is worked out anew on each call, so a variable changed inside a test takes
  // effect. The request's own project id and path stay empty, because the project folder is passed
  // directly.
  Result<McpConfigReply, std::string> run(McpClient client, McpConfigAction action, McpConfigScope scope,
                                          std::optional<std::string> revision = std::nullopt,
                                          const fs::path& executable = exe) {
    McpConfigRequest request{client, action, scope, std::nullopt, std::nullopt, std::move(revision)};
    return apply_mcp_config_request(request, project(), executable, mcp_client_user_config_path(client));
  }

  // The entry expected for a scope: project scope ties it to the project folder, registered scope
  // names no folder.
  McpServerEntry entry(McpConfigScope scope) const {
    return build_mcp_server_entry(exe, scope == McpConfigScope::project ? std::optional(project()) : std::nullopt)
        .value();
  }

  // Must stay ahead of the environment members: members are initialised in declaration order, and
  // home_ and data_ take their values from temp_.path(). Destruction runs the other way, so the
  // folder outlives them.
  TempFolder temp_;
  ScopedEnv home_, data_, codex_, claude_;
};

TEST_F(McpConfigRequestTest, OtherApplicationsAreSetUpByHand) {
  auto preview = run(McpClient::other, McpConfigAction::preview, McpConfigScope::project).value();
  EXPECT_EQ(preview.state, McpConfigState::manual);
  EXPECT_EQ(preview.path, std::nullopt);
  EXPECT_EQ(preview.config, mcp_json_snippet(entry(McpConfigScope::project)));
  // A manual reply has no path, message or revision, and such empty values are left out of the
  // JSON instead of being written as null.
  EXPECT_EQ(write_mcp_config_reply(preview).value(),
            "{\"state\":\"manual\",\"config\":" + support::to_compact_json(preview.config) + "}");
  EXPECT_EQ(run(McpClient::other, McpConfigAction::install, McpConfigScope::project).error(), "手動で設定してください。");
}

TEST_F(McpConfigRequestTest, PreviewInstallAndConfiguredForEachApplication) {
  // Needed by the last case only; without this folder its preview would be blocked.
  fs::create_directories(temp_.path() / "data" / "Claude");
  struct Case {
    McpClient client;
    McpConfigScope scope;
    fs::path file;
  };
  // Claude Desktop appears once, under project scope, yet its file is the user-level one, since it
  // has no file inside a project.
  const std::vector<Case> cases = {
      {McpClient::codex, McpConfigScope::project, project() / ".codex/config.toml"},
      {McpClient::codex, McpConfigScope::registered, home() / ".codex/config.toml"},
      {McpClient::claude_code, McpConfigScope::project, project() / ".mcp.json"},
      {McpClient::claude_code, McpConfigScope::registered, home() / ".claude.json"},
      {McpClient::antigravity, McpConfigScope::project, project() / ".agents/mcp_config.json"},
      {McpClient::antigravity, McpConfigScope::registered, home() / ".gemini/config/mcp_config.json"},
      {McpClient::claude_desktop, McpConfigScope::project, temp_.path() / "data/Claude/claude_desktop_config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.native());
    // Each case starts from empty folders: the scopes hand entries over between the two files.
    for (const auto& folder : {home(), project()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    auto preview = run(c.client, McpConfigAction::preview, c.scope).value();
    EXPECT_EQ(preview.state, McpConfigState::ready);
    EXPECT_EQ(preview.path, c.file.native());
    ASSERT_TRUE(preview.revision.has_value());
    EXPECT_EQ(preview.revision->size(), 43u);
    // A ready state calls for install, so replace is refused even with the right revision, and
    // install is refused without one. Neither attempt may touch the file, or the revision would no
    // longer fit the install below.
    EXPECT_EQ(run(c.client, McpConfigAction::replace, c.scope, preview.revision).error(), changed_message);
    EXPECT_EQ(run(c.client, McpConfigAction::install, c.scope).error(), changed_message);

    auto installed = run(c.client, McpConfigAction::install, c.scope, preview.revision).value();
    EXPECT_EQ(installed.state, McpConfigState::configured);
    EXPECT_EQ(installed.revision, std::nullopt);
    // Starting from no file, the previewed config is the complete text that gets written.
    EXPECT_EQ(read_text(c.file), preview.config);

    auto again = run(c.client, McpConfigAction::preview, c.scope).value();
    EXPECT_EQ(again.state, McpConfigState::configured);
    EXPECT_EQ(again.revision, std::nullopt);
    // With the entry already in place there is nothing to change, so install succeeds without a
    // revision.
    EXPECT_EQ(run(c.client, McpConfigAction::install, c.scope).value().state, McpConfigState::configured);
  }
}

TEST_F(McpConfigRequestTest, RevisionFollowsPathSnippetAndText) {
  const fs::path file = project() / ".mcp.json";
  write_text(file, "{\"mcpServers\": {}}");
  const auto first = run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project).value();
  // Same text in the user-level file: another path.
  write_text(home() / ".claude.json", "{\"mcpServers\": {}}");
  const auto user_level = run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::registered).value();
  // Same path and text, another executable: another snippet.
  const auto other_exe =
      run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project, std::nullopt, "/opt/v2/vornakel")
          .value();
  // Each of the two differs from the first preview in one respect: the first in its path, the
  // second in the executable that goes into the snippet.
  EXPECT_NE(first.revision, user_level.revision);
  EXPECT_NE(first.revision, other_exe.revision);
  // Equal inputs give an equal revision, so nothing random or time-based goes into it. The
  // user-level file was missing at the first preview and exists now, which shows that a file
  // without an entry for this program does not affect the project's revision.
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project)->revision, first.revision);

  // Another program changes the file after the preview.
  write_text(file, "{\"mcpServers\": {\"theirs\": {}}}");
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::install, McpConfigScope::project, first.revision).error(),
            changed_message);
  // The refused install must not overwrite what the other program wrote.
  EXPECT_EQ(read_text(file), "{\"mcpServers\": {\"theirs\": {}}}");
}

TEST_F(McpConfigRequestTest, BlockedPreviewsAndFailedInstalls) {
  write_text(home() / ".claude.json", std::string(max_config_file_size + 1, ' '));
  auto big = run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::registered).value();
  EXPECT_EQ(big.state, McpConfigState::blocked);
  EXPECT_EQ(big.message, std::string(message::too_large));
  EXPECT_EQ(big.revision, std::nullopt);
  // The revision "x" was never issued, yet the reply names the file's size: a file that cannot be
  // used is reported before revisions are compared.
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::install, McpConfigScope::registered, "x").error(),
            message::too_large);
  // In project scope the user-level file is read first, so it blocks there too.
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project)->message,
            std::string(message::too_large));
  // Removed because the oversized file would otherwise also block the project-scope previews that
  // follow.
  fs::remove(home() / ".claude.json");

  // This is valid JSON, but mcpServers holds a string where an object of entries is needed.
  write_text(project() / ".mcp.json", "{\"mcpServers\": \"none\"}");
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project)->message,
            std::string(mcp_config::message::unreadable_config));

  // Bad files block the preview and fail the install, and stay as they were.
  const std::string duplicate_tables = "[mcp_servers.docs]\ncommand = \"a\"\n[mcp_servers.docs]\nargs = []\n";
  // TOML forbids defining a table twice, so the second [mcp_servers.docs] makes the file invalid
  // even though the two blocks set different keys.
  write_text(project() / ".codex/config.toml", duplicate_tables);
  EXPECT_EQ(run(McpClient::codex, McpConfigAction::preview, McpConfigScope::project)->state, McpConfigState::blocked);
  EXPECT_EQ(run(McpClient::codex, McpConfigAction::install, McpConfigScope::project, "x").error(),
            mcp_config::message::unreadable_config);
  EXPECT_EQ(read_text(project() / ".codex/config.toml"), duplicate_tables);
  // Clears the broken file, so that the next block is stopped by the folder's location and not by
  // the file's content.
  fs::remove_all(project() / ".codex");

  {
    // Now the user-level and the project-level config are one and the same file, so the two scopes
    // could not be kept apart.
    ScopedEnv codex_home("CODEX_HOME", (project() / ".codex").native());
    auto shared = run(McpClient::codex, McpConfigAction::preview, McpConfigScope::project).value();
    EXPECT_EQ(shared.state, McpConfigState::blocked);
    EXPECT_EQ(shared.message, std::string(message::shared_codex_folder));
  }

  // A folder name that Claude Code would expand is refused before any file is looked at.
  const fs::path odd = temp_.path() / "worlds" / "${HOME}";
  fs::create_directories(odd);
  // A dangling link would give not_regular if it were inspected. Getting the message about the
  // folder name instead proves the order of the checks, and the missing user-level path passed
  // below does not come first either.
  fs::create_symlink("/nonexistent", odd / ".mcp.json");
  McpConfigRequest request{McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project, {}, {}, {}};
  auto expanded = apply_mcp_config_request(request, odd, exe, std::nullopt).value();
  EXPECT_EQ(expanded.state, McpConfigState::blocked);
  EXPECT_EQ(expanded.message, "パスに環境変数として展開される文字列があります。フォルダ名を変更してください。");

  // Without a user-level path, registered scope still gives a reply, blocked with a message.
  // Project scope without a project, next, is an error and gives no reply.
  McpConfigRequest no_folder{McpClient::claude_code, McpConfigAction::preview, McpConfigScope::registered, {}, {}, {}};
  EXPECT_EQ(apply_mcp_config_request(no_folder, std::nullopt, exe, std::nullopt)->message, "設定フォルダを確認できません。");
  McpConfigRequest no_project{McpClient::claude_code, McpConfigAction::preview, McpConfigScope::project, {}, {}, {}};
  EXPECT_EQ(apply_mcp_config_request(no_project, std::nullopt, exe, std::nullopt).error(), message::project_changed);
}

TEST_F(McpConfigRequestTest, RegisteredScopeRemovesTheProjectsOwnEntry) {
  const fs::path own_file = project() / ".mcp.json";
  // Written by hand in the form this program uses: the exe above with --mcp, --project and this
  // project's folder. Both the command and the folder match, so the entry counts as the project's
  // own and may be removed.
  const std::string project_entry = R"({"command":"/opt/vornakel/vornakel","args":["--mcp","--project",")" +
                                    project().native() + "\"]}";
  write_text(own_file, "{\n  \"mcpServers\": {\"docs\": {\"command\": \"npx\", \"args\": []},\n    \"vornakel-local\": " +
                           project_entry + "\n  }\n}\n");
  auto preview = run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::registered).value();
  // The user-level file does not exist yet, but the state is replace and not ready, because an
  // entry in the project's file has to go as well.
  EXPECT_EQ(preview.state, McpConfigState::replace);
  EXPECT_EQ(preview.path, (home() / ".claude.json").native());
  EXPECT_EQ(preview.message,
            "共通設定を使うため、選択中のワールドのヴォルナケルの個別設定を解除します。他のフォルダの個別設定は残ります。");
  // The reverse of the ready case: a replace state refuses install even with a valid revision, so
  // the caller has to ask for the removal explicitly.
  EXPECT_EQ(run(McpClient::claude_code, McpConfigAction::install, McpConfigScope::registered, preview.revision).error(),
            changed_message);

  // One request changes two files: the user-level file gains the entry and the project's file
  // loses it.
  auto done = run(McpClient::claude_code, McpConfigAction::replace, McpConfigScope::registered, preview.revision).value();
  EXPECT_EQ(done.state, McpConfigState::configured);
  EXPECT_EQ(done.message, "AIアプリを再起動してください。他のフォルダでは個別設定が優先される場合があります。");
  EXPECT_EQ(read_text(home() / ".claude.json"), preview.config);
  // The mcpServers object is put together again from the entries that remain: the space after
  // "docs": and the line breaks between entries are gone, while the value of docs keeps its inner
  // spacing and the text outside the object is unchanged.
  EXPECT_EQ(read_text(own_file), "{\n  \"mcpServers\": {\"docs\":{\"command\": \"npx\", \"args\": []}}\n}\n");

  // An entry of this program for another executable is not ours to remove.
  write_text(own_file, R"({"mcpServers":{"vornakel-local":{"command":"/opt/old/vornakel","args":["--mcp","--registered"]}}})");
  // The user-level file still holds the correct entry from the replace above, yet the result is
  // blocked and not configured, since both files are judged together.
  auto blocked = run(McpClient::claude_code, McpConfigAction::preview, McpConfigScope::registered).value();
  EXPECT_EQ(blocked.state, McpConfigState::blocked);
  EXPECT_EQ(blocked.message,
            "選択中のワールドの個別設定を確認できません。個別設定を確認してから再試行してください。");
}

TEST_F(McpConfigRequestTest, ProjectScopeTakesOverTheUserLevelEntry) {
  const fs::path user_file = home() / ".codex/config.toml";
  // The comment and the model setting stand for the user's own content, which has to survive when
  // the entry after them is exchanged.
  const std::string before = "# mine\nmodel = \"o4\"\n\n" + mcp_toml_snippet(entry(McpConfigScope::registered));
  write_text(user_file, before);
  auto preview = run(McpClient::codex, McpConfigAction::preview, McpConfigScope::project).value();
  EXPECT_EQ(preview.state, McpConfigState::replace);
  // Although the scope is project, the target is the user-level file: the entry found there is
  // turned into one for this project, instead of a second entry being added in the project's
  // .codex.
  EXPECT_EQ(preview.path, user_file.native());
  EXPECT_EQ(preview.message,
            "共通設定をこのワールドのみに変更します。他のフォルダの個別設定は残ります。設定後はAIアプリを再起動してください。");
  ASSERT_TRUE(run(McpClient::codex, McpConfigAction::replace, McpConfigScope::project, preview.revision));
  // Everything ahead of the entry is kept byte for byte; only the registered snippet has become
  // the project one.
  EXPECT_EQ(read_text(user_file), "# mine\nmodel = \"o4\"\n\n" + mcp_toml_snippet(entry(McpConfigScope::project)));
  EXPECT_FALSE(fs::exists(project() / ".codex"));

  // Claude Desktop has no project-level file: its user-level file is the target either way.
  fs::create_directories(project() / ".mcp.json");  // would be refused if it were looked at
  fs::create_directories(temp_.path() / "data" / "Claude");
  auto desktop = run(McpClient::claude_desktop, McpConfigAction::preview, McpConfigScope::project).value();
  EXPECT_EQ(desktop.state, McpConfigState::ready);
  EXPECT_EQ(desktop.path, (temp_.path() / "data/Claude/claude_desktop_config.json").native());
}

// Inside this test read_text is the codec's reader for records, which hides the file reader of the
// same name used elsewhere.
TEST(McpConfigRecords, RequestReadingAndReplyWriting) {
  using protocol::codec::read_text;
  // An action may be given as an object with its name as the key and null as the value. Optional
  // members may be null, like projectId, or left out, like the project path here.
  auto full = read_text<McpConfigRequest>(
      R"({"client":"codex","action":{"install":null},"scope":"registered","projectId":null,"revision":"r"})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->action, McpConfigAction::install);
  EXPECT_EQ(full->project_id, std::nullopt);
  EXPECT_EQ(full->revision, "r");
  // A request may also be an array with its fields in declaration order. All six places must be
  // filled, with null for an empty one; the same array with five is refused below.
  EXPECT_TRUE(read_text<McpConfigRequest>(R"(["other","preview","project",null,"/p",null])").has_value());
  // In order: an unknown member, a missing scope, a repeated member, an unknown client, a number
  // as revision, an array that is one short, and a bare string.
  for (const char* bad : {R"({"client":"codex","action":"preview","scope":"project","project":"x"})",
                          R"({"client":"codex","action":"preview"})",
                          R"({"client":"codex","client":"codex","action":"preview","scope":"project"})",
                          R"({"client":"cursor","action":"preview","scope":"project"})",
                          R"({"client":"codex","action":"preview","scope":"project","revision":1})",
                          R"(["other","preview","project",null,null])", R"("codex")"}) {
    EXPECT_FALSE(read_text<McpConfigRequest>(bad).has_value()) << bad;
  }
  McpConfigReply reply{McpConfigState::replace, "c", "/p", "m", "r"};
  EXPECT_EQ(write_mcp_config_reply(reply).value(),
            R"({"state":"replace","config":"c","path":"/p","message":"m","revision":"r"})");
  // The byte ff never occurs in UTF-8, so the path cannot be put into JSON, and writing fails
  // instead of producing a broken reply.
  reply.path = "/\xff";
  EXPECT_FALSE(write_mcp_config_reply(reply).has_value());
}

TEST_F(McpConfigRequestTest, CommandChecksTheWindowAndTheOpenProject) {
  // The id "w1" in this JSON and the folder are what a request's project id and path are compared
  // with.
  const OpenProjectView open{project(), Json{{"id", "w1"}, {"name", "Castle"}}};
  auto request = [](McpConfigScope scope, std::optional<std::string> id, std::optional<std::string> path) {
    return McpConfigRequest{McpClient::claude_code, McpConfigAction::preview, scope, std::move(id), std::move(path), {}};
  };
  const std::string folder = project().native();
  // The request itself is valid, so the refusal comes from the window name "capture" alone.
  EXPECT_EQ(desktop_mcp_config("capture", open, exe, request(McpConfigScope::project, "w1", folder)).error(),
            "プロジェクト画面から操作してください。");
  struct Case {
    bool open;
    McpConfigScope scope;
    std::optional<std::string> id, path;
    bool accepted;
  };
  // With a project open, id and path must both be given and match it, even for registered scope.
  // Paths are compared in cleaned-up form, so "castle/./" and "worlds//castle" match, while
  // "Castle" differs by case and does not. With no project open, only registered scope works.
  const std::vector<Case> cases = {
      {false, McpConfigScope::registered, {}, {}, true},
      {false, McpConfigScope::project, {}, {}, false},
      {true, McpConfigScope::registered, "w1", folder, true},
      {true, McpConfigScope::project, "w1", folder + "/./", true},
      {true, McpConfigScope::project, "w1", (temp_.path() / "worlds//castle").native(), true},
      {true, McpConfigScope::project, "w1", (temp_.path() / "worlds/Castle").native(), false},
      {true, McpConfigScope::project, "w2", folder, false},
      {true, McpConfigScope::project, "w1", {}, false},
      {true, McpConfigScope::registered, {}, folder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("-") + " " + c.id.value_or("-"));
    auto reply = desktop_mcp_config("main", c.open ? std::optional(open) : std::nullopt, exe,
                                    request(c.scope, c.id, c.path));
    if (c.accepted) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      // The command returns finished JSON text, so the check looks at its start: state comes
      // first, then config.
      EXPECT_TRUE(reply->starts_with("{\"state\":\"ready\",\"config\":")) << *reply;
    } else {
      EXPECT_EQ(reply.error(), message::project_changed);
    }
  }
}

}  // namespace
}  // namespace vornakel::desktop::mcp_config
