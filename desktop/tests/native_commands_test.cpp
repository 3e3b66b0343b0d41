/*
 * Calls the desktop commands by name through a harness and compares their answers, down to the
 * exact refusal texts. The fixture prepares temporary user folders, the shared activity lock, a
 * project on disk and a DesktopState; tests call open_project once they need the project active.
 * That state outlives the harnesses built around it, so one command's effect is visible to the
 * next. The refusals also pin an order: argument errors of desktop_request come before the count
 * of running commands, which comes before an upload's own checks. A separate test holds the
 * dispatch tables against the permission grants.
 */
#include "desktop/native_commands.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_authoring/project/project_summary.hpp"

#include "authoring/config/config_file.hpp"
#include "desktop/shell_config.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/helpers.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {
namespace {

using testing::Answer;
using testing::CommandHarness;
using testing::expect_answer;
using testing::rejected;

namespace fs = std::filesystem;

// Starts with the project on disk but not open, so a test decides itself when a project becomes
// active.
class NativeCommandsTest : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME into the temporary folders before the state exists, so configuration
  // found through that variable is the test's own.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folders_.root() / "config").c_str(), 1);
    // The lock comes first because DesktopState is built with it; activity_ keeps it for the tests
    // that start an update install.
    auto lock = acquire_activity_lock_in(folders_.runtime_folder());
    ASSERT_TRUE(lock);
    activity_ = *lock;
    project_ = folders_.root() / "project";
    // The five bytes of the text "bytes" come back later as the base64 Ynl0ZXM= with size 5.
    testing::make_project_with_asset(project_, "a", "bytes", "audio/ogg");
    DesktopData data;
    data.recent_projects_file = folders_.data_home() / "app" / "recent-projects.json";
    state_ = std::make_shared<DesktopState>(std::move(data), activity_);
  }
  // Opens the session directly instead of through desktop_open_project, then hands it over under
  // the state's lock. A failed ASSERT here ends only this helper, and the test goes on without an
  // open project.
  void open_project() {
    auto session = local_authoring::open_project_session(project_);
    ASSERT_TRUE(session);
    auto locked = state_->lock();
    ASSERT_TRUE(locked);
    ASSERT_TRUE(activate_opened_project(**locked, std::move(*session)));
  }

  // Members are destroyed in reverse order, so the folders outlive the lock and the state that
  // were built on their paths.
  testing::TempUserFolders folders_;
  SharedActivityLock activity_;
  fs::path project_;
  SharedDesktopState state_;
  std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
  CommandHarness harness_{ManagedStates{}};
  // Builds a new harness at each call from the same state and dialogs, with no update state.
  // Whatever must last between two calls has to live in state_ or on disk; a harness that a test
  // put into harness_ itself is replaced.
  CommandHarness& harness() {
    harness_ = CommandHarness(ManagedStates{.desktop = state_, .dialogs = dialogs_});
    return harness_;
  }
};

TEST_F(NativeCommandsTest, RequestArgumentsAreReadInOrder) {
  open_project();
  const std::string prefix = "コマンド desktop_request の引数 ";
  struct Case {
    // Either JSON arguments or raw bytes, the two forms of payload these tests send to a command.
    std::variant<Json, std::vector<std::uint8_t>> payload;
    std::string failure;
  };
  // The first argument that can't be read decides the text: method, then path, then bytes.
  // {"method": 1} has no path either, yet only method is named. 256 and -1 lie just outside the
  // range of a byte, and text is refused where an array is expected.
  const Case cases[] = {
      {std::vector<std::uint8_t>{1, 2}, prefix + "method を読み込めません: 引数がJSONではありません。"},
      {Json::array(), prefix + "method を読み込めません: 指定がありません。"},
      {Json::object(), prefix + "method を読み込めません: 指定がありません。"},
      {Json{{"method", 1}}, prefix + "method を読み込めません: 文字列を指定してください。"},
      {Json{{"method", "GET"}}, prefix + "path を読み込めません: 指定がありません。"},
      {Json{{"method", "GET"}, {"path", "/api/worlds"}, {"bytes", Json::array({1, 256})}},
       prefix + "bytes を読み込めません: 0から255までの整数の配列を指定してください。"},
      {Json{{"method", "GET"}, {"path", "/api/worlds"}, {"bytes", Json::array({-1})}},
       prefix + "bytes を読み込めません: 0から255までの整数の配列を指定してください。"},
      {Json{{"method", "GET"}, {"path", "/api/worlds"}, {"bytes", "AAE="}},
       prefix + "bytes を読み込めません: 0から255までの整数の配列を指定してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    expect_answer(harness().desktop("desktop_request", c.payload), rejected(c.failure));
  }
  // A body of null passes the argument checks, and so does leaving out bytes.
  const Answer worlds = harness().desktop("desktop_request", Json{{"method", "GET"}, {"path", "/api/worlds"}, {"body", nullptr}});
  EXPECT_TRUE(worlds.resolved);
  ASSERT_TRUE(worlds.value.is_array());
  EXPECT_EQ(worlds.value.size(), 1u);
  // An asset view's url: the bytes come back in the JSON answer, with their MIME type.
  expect_answer(harness().desktop("desktop_request", Json{{"method", "GET"}, {"path", "/api/assets/a/content"}}),
                Answer{true, Json{{"data", "Ynl0ZXM="}, {"mime_type", "audio/ogg"}, {"size", 5}}});
}

TEST_F(NativeCommandsTest, RequestsNeedAnOpenProjectAndPassLocalApiErrorsOnAsText) {
  const Json get_worlds{{"method", "GET"}, {"path", "/api/worlds"}};
  // The arguments are readable here, so the missing project is what stops the call.
  expect_answer(harness().desktop("desktop_request", get_worlds), rejected("制作フォルダを開いてください。"));
  expect_answer(harness().desktop("desktop_upload", std::vector<std::uint8_t>{1}, {{"X-Vornakel-Upload-Path", "/x"}}),
                rejected("制作フォルダを開いてください。"));
  open_project();
  // A path without its leading slash is still a readable argument. It is the local API that
  // refuses it, and the answer joins its code and message with a colon.
  expect_answer(harness().desktop("desktop_request", Json{{"method", "GET"}, {"path", "api/worlds"}}),
                rejected("invalid_request: ローカルAPIのパスが不正です。"));
  {
    // Another holder of the project's lock: the request fails at once.
    auto held = local_authoring::lock_project_folder(fs::canonical(project_));
    ASSERT_TRUE(held);
    // The answer is the conflict and says nothing about the route /api/nothing, so the project's
    // lock is tried before the route is judged.
    const Answer answer = harness().desktop("desktop_request", Json{{"method", "POST"}, {"path", "/api/nothing"}});
    EXPECT_FALSE(answer.resolved);
    ASSERT_TRUE(answer.value.is_string());
    EXPECT_TRUE(answer.value.get_ref<const std::string&>().starts_with("conflict: ")) << answer.value;
  }
  // The end of the block has released the other holder's lock, so the same project answers again.
  EXPECT_TRUE(harness().desktop("desktop_request", get_worlds).resolved);
}

TEST_F(NativeCommandsTest, StatusTellsTheProjectTheRecentListAndTheLogin) {
  // With nothing open the project is null, while the recent list is an empty array and not null.
  Answer status = harness().desktop("desktop_status");
  ASSERT_TRUE(status.resolved);
  EXPECT_TRUE(status.value["project"].is_null());
  EXPECT_EQ(status.value["recent_projects"], Json::array());
  EXPECT_EQ(status.value["web_configured"], false);

  open_project();
  fs::create_directories(authoring::authoring_config_path().parent_path());
  // An empty object is enough to turn web_configured to true; the file holds no sign-in data.
  std::ofstream(authoring::authoring_config_path()) << "{}";
  status = harness().desktop("desktop_status");
  ASSERT_TRUE(status.resolved);
  EXPECT_EQ(status.value["project"]["name"], "素材のあるワールド");
  EXPECT_EQ(status.value["project"]["local"], true);
  // Activating the project also put it in the recent list, under its canonical path.
  ASSERT_EQ(status.value["recent_projects"].size(), 1u);
  EXPECT_EQ(status.value["recent_projects"][0]["path"], fs::canonical(project_).string());
  EXPECT_EQ(status.value["recent_projects"][0]["available"], true);
  EXPECT_EQ(status.value["web_configured"], true);

  // Another process forgets the project: the next status no longer lists it.
  ASSERT_TRUE(forget_recent_project(folders_.data_home() / "app" / "recent-projects.json", fs::canonical(project_)));
  status = harness().desktop("desktop_status");
  EXPECT_EQ(status.value["recent_projects"], Json::array());
  // Forgetting from outside touches only the list file; the project that is open in this state
  // stays open.
  EXPECT_EQ(status.value["project"]["name"], "素材のあるワールド");

  // A damaged list fails the status with the store's message.
  std::ofstream(folders_.data_home() / "app" / "recent-projects.json") << "{";
  // The list is read again for this call, so damage done since the last status shows at once.
  status = harness().desktop("desktop_status");
  EXPECT_FALSE(status.resolved);
  EXPECT_TRUE(status.value.get_ref<const std::string&>().starts_with("ワールド一覧を保存・読み込みできませんでした: "));
}

TEST_F(NativeCommandsTest, UploadChecksItsHeaderAndPayloadAfterCounting) {
  open_project();
  // Header names match whatever their case: the cases use this lower-case form and one in
  // capitals.
  const std::string header = "x-vornakel-upload-path";
  const std::string no_path = "素材の保存先を取得できません。";
  const std::string bad_payload = "素材が大きすぎるか、内容を読み込めません。";
  struct Case {
    std::variant<Json, std::vector<std::uint8_t>> payload;
    platform::HeaderList headers;
    std::string failure;
  };
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // The path's length limit lies between 1023 and 1024: a slash with 1022 letters passes, 1024
  // letters don't. DEL and non-ASCII characters are refused, while an empty value and a tab get
  // through to the local API. A payload of exactly upload_payload_limit bytes passes and one byte
  // more is refused. The last two answers show that an upload reaches the API as a PUT.
  const Case cases[] = {
      {bytes, {}, no_path},
      {bytes, {{header, std::string(1024, 'a')}}, no_path},
      {bytes, {{header, "/a\x7f"}}, no_path},
      {bytes, {{header, "/素材"}}, no_path},
      {Json::object(), {{header, "/x"}}, bad_payload},
      {std::vector<std::uint8_t>(upload_payload_limit + 1), {{header, "/x"}}, bad_payload},
      // These pass the command's checks and reach the local API.
      {bytes, {{header, ""}}, "invalid_request: ローカルAPIのパスが不正です。"},
      {bytes, {{"X-VORNAKEL-UPLOAD-PATH", "\t"}}, "invalid_request: ローカルAPIのパスが不正です。"},
      {bytes, {{header, "/" + std::string(1022, 'a')}}, "unsupported_local_operation: ローカル制作で対応していない操作です: PUT /" + std::string(1022, 'a')},
      {std::vector<std::uint8_t>(upload_payload_limit), {{header, "/x"}}, "unsupported_local_operation: ローカル制作で対応していない操作です: PUT /x"},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes because one expected text repeats a path of over a thousand characters.
    SCOPED_TRACE(c.failure.substr(0, 80));
    expect_answer(harness().desktop("desktop_upload", c.payload, c.headers), rejected(c.failure));
  }
}

TEST_F(NativeCommandsTest, AnUpdateInstallRefusesCountedCommandsOnly) {
  open_project();
  // The install lock can be taken because no command is running. From here on a counted command is
  // refused until the lock is released.
  auto install = lock_for_update_install(activity_);
  ASSERT_TRUE(install);
  const std::string refused = "アプリのインストール・更新中です。完了してから起動してください。";
  expect_answer(harness().desktop("desktop_status"), rejected(refused));
  expect_answer(harness().desktop("desktop_request", Json{{"method", "GET"}, {"path", "/api/worlds"}}), rejected(refused));
  // Counting comes before the upload's own checks.
  expect_answer(harness().desktop("desktop_upload", std::vector<std::uint8_t>{1}), rejected(refused));
  // Argument errors come before counting.
  expect_answer(harness().desktop("desktop_request", Json::object()),
                rejected("コマンド desktop_request の引数 method を読み込めません: 指定がありません。"));
  // Not counted: a report still reaches the log, while its export is refused.
  const Json report{{"level", "INFO"}, {"operation", "update_install"}};
  // If this command were counted, a report about the install could not be logged while the install
  // runs.
  expect_answer(harness().desktop("desktop_record_diagnostic", Json{{"entry", report}}), Answer{true, nullptr});
  expect_answer(harness().desktop("desktop_export_diagnostics"), rejected(refused));
  // Releasing consumes the lock, and the status after it shows that commands are accepted again.
  release_update_install(std::move(*install));
  EXPECT_TRUE(harness().desktop("desktop_status").resolved);
}

TEST_F(NativeCommandsTest, ABodyThatFailsAbnormallyIsAnsweredAndReleasesItsCount) {
  // A table with a single command made for this test: preparing it succeeds, and the body it
  // returns throws when run. The failure therefore comes after the command was accepted, where its
  // count must still be given back.
  const std::vector<NativeCommand> table = {
      {"desktop_broken", CommandRun::worker_pool, true, FailureForm::text, [](const CommandCall&) {
         return Result<PreparedCommand, CommandFailure>(
             PreparedCommand{[]() -> CommandResult { throw std::runtime_error("broken"); }, nullptr});
       }}};
  auto answer = harness().call(table, "desktop_broken");
  ASSERT_TRUE(answer);
  // The exception's own text, "broken", doesn't reach the answer, which names only the command.
  expect_answer(*answer, rejected("コマンド desktop_broken の処理が異常終了しました。"));
  // Nothing is left counted: an install can start.
  auto install = lock_for_update_install(activity_);
  // A count left behind by the exception would make this lock fail.
  EXPECT_TRUE(install);
}

TEST_F(NativeCommandsTest, OnlyExactNamesOfTheTableAreDispatched) {
  // The name has to match exactly: another case, a trailing space or a missing prefix finds
  // nothing. An unknown name gives an empty optional, which is different from the rejected answer
  // of a command that was found.
  for (const char* name : {"Desktop_status", "desktop_status ", "status", "desktop_capture_request"}) {
    EXPECT_FALSE(harness().call(desktop_commands(), name)) << name;
  }
  // The capture table is narrower: it has desktop_request, but neither the status nor the upload.
  EXPECT_FALSE(harness().call(capture_commands(), "desktop_status"));
  EXPECT_FALSE(harness().call(capture_commands(), "desktop_upload"));
  open_project();
  auto answer = harness().call(capture_commands(), "desktop_request", Json{{"method", "GET"}, {"path", "/api/worlds"}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
}

TEST_F(NativeCommandsTest, McpConfigurationChecksItsRequestAndTheProjectMeant) {
  // An array isn't read as the object's fields in order, although its two values are a client and
  // an action that the requests below use successfully.
  const Answer malformed = harness().desktop("desktop_mcp_config", Json{{"request", Json::array({"other", "preview"})}});
  EXPECT_FALSE(malformed.resolved);
  ASSERT_TRUE(malformed.value.is_string());
  EXPECT_TRUE(malformed.value.get<std::string>().starts_with("コマンド desktop_mcp_config の引数 request を読み込めません: "))
      << malformed.value;
  // Project scope needs the open project. None is open, so the request is answered as if the
  // project had changed.
  const Json project_scope{{"client", "other"}, {"action", "preview"}, {"scope", "project"}};
  expect_answer(harness().desktop("desktop_mcp_config", Json{{"request", project_scope}}),
                rejected("対象のプロジェクトが変わりました。もう一度開いてください。"));
  // Registered scope works with no project open.
  const Json registered{{"client", "other"}, {"action", "preview"}, {"scope", "registered"}};
  const Answer shown = harness().desktop("desktop_mcp_config", Json{{"request", registered}});
  ASSERT_TRUE(shown.resolved) << shown.value;
  EXPECT_EQ(support::json_string_member(shown.value, "state") != nullptr, true);
  const std::string* config = support::json_string_member(shown.value, "config");
  // The pointer is dereferenced next, so a missing config has to end the test here.
  ASSERT_NE(config, nullptr);
  EXPECT_NE(config->find("--registered"), std::string::npos);
}

TEST_F(NativeCommandsTest, OpeningAndForgettingListedProjects) {
  const fs::path list = folders_.data_home() / "app" / "recent-projects.json";
  // Writes the list on disk directly, so the project is listed without having been opened in this
  // state.
  ASSERT_TRUE(remember_recent_project(list, {"", "素材のあるワールド", project_}));
  const fs::path other = folders_.root() / "other";
  testing::make_project_with_asset(other, "b", "bytes", "audio/ogg");

  // A project that isn't listed is never opened, even when it is a project folder.
  expect_answer(harness().desktop("desktop_open_project", Json{{"projectPath", other.string()}}),
                rejected("プロジェクト一覧にないフォルダです。フォルダを選び直してください。"));
  // The listed one, written another way, opens under its stored path.
  const Answer opened = harness().desktop("desktop_open_project", Json{{"projectPath", (project_ / "." / "").string()}});
  ASSERT_TRUE(opened.resolved) << opened.value;
  EXPECT_EQ(opened.value["path"], fs::canonical(project_).string());
  EXPECT_EQ(opened.value["local"], true);
  EXPECT_EQ(harness().desktop("desktop_status").value["project"]["path"], fs::canonical(project_).string());

  expect_answer(harness().desktop("desktop_new_project", Json{{"name", 7}}),
                rejected("コマンド desktop_new_project の引数 name を読み込めません: 文字列を指定してください。"));
  // The argument is readable text, so this refusal is the command's own and carries no argument
  // prefix.
  expect_answer(harness().desktop("desktop_forget_project", Json{{"projectPath", "relative/path"}}),
                rejected("一覧から外す制作フォルダの指定が不正です。"));
  expect_answer(harness().desktop("desktop_forget_project", Json::object()),
                rejected("コマンド desktop_forget_project の引数 projectPath を読み込めません: 指定がありません。"));
  expect_answer(harness().desktop("desktop_forget_project", Json{{"projectPath", fs::canonical(project_).string()}}),
                Answer{true, Json(nullptr)});
  const Answer status = harness().desktop("desktop_status");
  // Forgetting the open project through the command also closes it, whereas removing it from the
  // list file alone leaves it open.
  EXPECT_TRUE(status.value["project"].is_null());
  EXPECT_EQ(status.value["recent_projects"], Json::array());
}

TEST_F(NativeCommandsTest, UpdateCommandsAnswerInTheirObjectForm) {
  // Without the update state the commands fail as update errors, never as plain texts.
  const Answer answer = harness().desktop("desktop_update_check");
  EXPECT_FALSE(answer.resolved);
  // The failure is an object with a code and a message, so a caller can branch on the code without
  // comparing the text shown to the user.
  EXPECT_EQ(answer.value["code"], "update_busy");
  EXPECT_EQ(answer.value["message"], "更新の状態を確認できません。アプリを起動し直してください。");

  auto updates = std::make_shared<UpdateState>(activity_, ProcessImage{}, UpdaterSettings{});
  // Set directly and used as harness_ below, since calling harness() would build one without the
  // update state.
  harness_ = CommandHarness(ManagedStates{.desktop = state_, .update = updates});
  const Answer status = harness_.desktop("desktop_update_status");
  EXPECT_TRUE(status.resolved);
  EXPECT_EQ(status.value["phase"], "idle");
  // Argument errors stay plain text even for an update command. The number 1 isn't converted to
  // true, so consent to a restart needs a real boolean.
  expect_answer(harness_.desktop("desktop_update_install", Json{{"expectedVersion", "0.2.0"}, {"safeToRestart", 1}}),
                rejected("コマンド desktop_update_install の引数 safeToRestart を読み込めません: 真偽値を指定してください。"));
  // The phase was idle a moment ago, yet the refusal concerns the restart, so safeToRestart is
  // judged before whether there is anything to install.
  const Answer unsafe =
      harness_.desktop("desktop_update_install", Json{{"expectedVersion", "0.2.0"}, {"safeToRestart", false}});
  EXPECT_FALSE(unsafe.resolved);
  EXPECT_EQ(unsafe.value["code"], "unsafe_restart");
}

// The trial's second participant: every refusal names what is missing, before and after the
// preview runs; the guest acts on the running preview as itself, and ends with it.
TEST_F(NativeCommandsTest, TheTrialsGuestIsRefusedUntilThereIsSomethingToJoin) {
  const std::string closed = "preview_closed: 先にローカル試遊を開始してください。";
  // Milliseconds since the epoch, which become part of the chat command's operation_id.
  const auto sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
  const Json chat{{"operation_id", "chat.guest-1." + std::to_string(sent_at)}, {"expected_epoch", 1}, {"type", "chat.send"},
                  {"payload", {{"text", "やあ"}, {"channel_id", "main"}}}};
  const Json join{{"role", "pl"}, {"displayName", "プレイヤー"}};
  struct Case {
    const char* name;
    Json payload;
    std::string no_project;  // the answer before a project is open
    std::string no_preview;  // and once it is, before the trial starts
  };
  const std::string none = "制作フォルダを開いてください。";
  // A missing or mistyped argument gives the same answer in both columns, because arguments are
  // read before the project is looked for. A readable but unacceptable value, such as role gm or
  // viewer someone, is judged only once a project is open, and still before a running preview is
  // required, so its second answer is not the closed one.
  const Case cases[] = {
      {"desktop_preview_guest_join", join, none, closed},
      {"desktop_preview_guest_join", Json{{"displayName", "x"}},
       "コマンド desktop_preview_guest_join の引数 role を読み込めません: 指定がありません。",
       "コマンド desktop_preview_guest_join の引数 role を読み込めません: 指定がありません。"},
      {"desktop_preview_guest_join", Json{{"role", "gm"}, {"displayName", "x"}}, none,
       "invalid_request: ゲストの役割には pl（プレイヤー）か spectator（見学）を指定してください。"},
      {"desktop_preview_guest_state", Json::object(), none, closed},
      {"desktop_preview_guest_command", Json{{"command", chat}}, none, closed},
      {"desktop_preview_guest_command", Json::object(),
       "コマンド desktop_preview_guest_command の引数 command を読み込めません: 指定がありません。",
       "コマンド desktop_preview_guest_command の引数 command を読み込めません: 指定がありません。"},
      {"desktop_preview_guest_presence", Json{{"report", Json::object()}}, none, closed},
      {"desktop_preview_guest_leave", Json::object(), none, closed},
      {"desktop_preview_poses", Json{{"viewer", "local-author"}}, none, closed},
      {"desktop_preview_poses", Json{{"viewer", "someone"}}, none,
       "invalid_request: 姿勢を見る参加者には local-author か local-guest か local-guest-2 を指定してください。"},
      {"desktop_preview_guest_state", Json{{"guest", "local-guest-3"}}, none,
       "invalid_request: 参加者には local-guest か local-guest-2 を指定してください。"},
      {"desktop_preview_guest_join", Json{{"guest", 2}, {"role", "pl"}, {"displayName", "x"}},
       "コマンド desktop_preview_guest_join の引数 guest を読み込めません: 文字列を指定してください。",
       "コマンド desktop_preview_guest_join の引数 guest を読み込めません: 文字列を指定してください。"},
  };
  // The whole list runs twice, so a refused case must leave nothing behind that changes the answer
  // of a later one.
  for (const Case& c : cases) expect_answer(harness().desktop(c.name, c.payload), rejected(c.no_project));
  open_project();
  for (const Case& c : cases) expect_answer(harness().desktop(c.name, c.payload), rejected(c.no_preview));

  // Goes through desktop_request, the author's way to the local API, so the test can look at the
  // guests' session from the author's side.
  auto request = [&](std::string method, std::string path, Json body = nullptr) {
    return harness().desktop("desktop_request", Json{{"method", method}, {"path", path}, {"body", body}});
  };
  const Json worlds = request("GET", "/api/worlds").value;
  ASSERT_TRUE(worlds.is_array() && !worlds.empty()) << worlds;
  const std::string world = worlds[0]["id"].get<std::string>();
  const Json drafts = request("GET", "/api/worlds/" + world + "/drafts").value;
  ASSERT_TRUE(drafts.is_array() && !drafts.empty()) << drafts;
  const std::string draft_id = drafts[0]["id"].get<std::string>();
  // The revision is taken from the same listing as the draft's id, so the two belong together.
  const Answer started = request("POST", "/api/worlds/" + world + "/drafts/" + draft_id + "/preview-session",
                                 Json{{"draft_revision", drafts[0]["draft_revision"]}});
  ASSERT_TRUE(started.resolved) << started.value;

  // Before it joins, the guest is nobody in the session.
  const Json not_member{{"viewer", "local-guest"}};
  // The preview runs now, so these must fail for a reason other than preview_closed. The exact
  // text isn't fixed here.
  for (const auto& [name, payload] : {std::pair{"desktop_preview_guest_state", Json::object()},
                                      std::pair{"desktop_preview_guest_leave", Json::object()},
                                      std::pair{"desktop_preview_poses", not_member}}) {
    const Answer answer = harness().desktop(name, payload);
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_FALSE(answer.value.get<std::string>().starts_with("preview_closed")) << name << answer.value;
  }

  const Answer joined = harness().desktop("desktop_preview_guest_join", join);
  ASSERT_TRUE(joined.resolved) << joined.value;
  // The join named no guest, so it falls to local-guest.
  EXPECT_EQ(joined.value["identity"], "local-guest");
  // The participant id, not the identity, is the key under which the author's view lists this
  // guest.
  const std::string guest = joined.value["participant_id"].get<std::string>();
  EXPECT_EQ(joined.value["state"]["participant_id"], guest);
  EXPECT_EQ(joined.value["state"]["role"], "pl");
  EXPECT_TRUE(joined.value["state"].contains("entry_requirements"));
  // The guest's command is its own: a malformed one is the reader's refusal, a sent line
  // carries the guest's name; the author's view lists the guest as another participant.
  const Answer malformed = harness().desktop("desktop_preview_guest_command", Json{{"command", Json{{"type", 5}}}});
  EXPECT_FALSE(malformed.resolved);
  EXPECT_TRUE(malformed.value.get<std::string>().starts_with("invalid_request: ")) << malformed.value;
  const Answer said = harness().desktop("desktop_preview_guest_command", Json{{"command", chat}});
  ASSERT_TRUE(said.resolved) << said.value;
  // A presence report without a pose is refused, not taken as a late one.
  for (const Json& report : {Json("x"), Json::object()})
    expect_answer(harness().desktop("desktop_preview_guest_presence", Json{{"report", report}}),
                  rejected("invalid_pose: 姿勢データが不正です"));
  // A reference into said, which has to stay alive while the messages are read.
  const Json& messages = said.value["state"]["messages"];
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back()["speaker_name"], "プレイヤー") << messages.back();
  const Json author = request("GET", "/api/local-preview").value;
  EXPECT_EQ(author["participants"][guest]["role"], "pl");
  // Coming back as a spectator changes the role, as the author may.
  const Answer spectator =
      harness().desktop("desktop_preview_guest_join", Json{{"role", "spectator"}, {"displayName", "見学者"}});
  ASSERT_TRUE(spectator.resolved) << spectator.value;
  // Joining again keeps the participant id, so the new role goes to the existing participant.
  EXPECT_EQ(spectator.value["participant_id"], guest);
  EXPECT_EQ(spectator.value["state"]["role"], "spectator");
  // The second guest is a participant of its own beside the first, with its own view.
  const Json second_guest{{"guest", "local-guest-2"}};
  const Answer second = harness().desktop("desktop_preview_guest_join",
                                          Json{{"guest", "local-guest-2"}, {"role", "pl"}, {"displayName", "旅人"}});
  ASSERT_TRUE(second.resolved) << second.value;
  EXPECT_EQ(second.value["identity"], "local-guest-2");
  const std::string other = second.value["participant_id"].get<std::string>();
  EXPECT_NE(other, guest);
  // With the guest field the second guest's view comes back; the next call leaves it out and gets
  // the first guest's.
  EXPECT_EQ(harness().desktop("desktop_preview_guest_state", second_guest).value["participant_id"], other);
  EXPECT_EQ(harness().desktop("desktop_preview_guest_state").value["participant_id"], guest);
  // This sends the very chat the first guest sent, operation_id included. It is still posted under
  // the second guest's name, so the same id from two participants doesn't collide.
  const Answer other_said = harness().desktop("desktop_preview_guest_command", Json{{"guest", "local-guest-2"}, {"command", chat}});
  ASSERT_TRUE(other_said.resolved) << other_said.value;
  EXPECT_EQ(other_said.value["state"]["messages"].back()["speaker_name"], "旅人");
  EXPECT_TRUE(harness().desktop("desktop_preview_poses", Json{{"viewer", "local-guest-2"}}).resolved);
  expect_answer(harness().desktop("desktop_preview_guest_leave", second_guest), Answer{true, Json{{"ok", true}}});
  const Json after = request("GET", "/api/local-preview").value;
  // A participant who left stays in the list with connected false, and the other guest isn't
  // affected.
  EXPECT_EQ(after["participants"][other]["connected"], false);
  EXPECT_EQ(after["participants"][guest]["connected"], true);

  expect_answer(harness().desktop("desktop_preview_guest_leave"), Answer{true, Json{{"ok", true}}});
  EXPECT_EQ(request("GET", "/api/local-preview").value["participants"][guest]["connected"], false);
  // Gone, the guest says nothing more until it joins again.
  Json late = chat;
  // A new operation_id makes this a command of its own rather than a repeat of the accepted chat,
  // so the refusal tests the departure.
  late["operation_id"] = "chat.guest-2." + std::to_string(sent_at);
  // Counted before the refused command, to show afterwards that it posted nothing.
  const std::size_t posted = request("GET", "/api/local-preview").value["messages"].size();
  expect_answer(harness().desktop("desktop_preview_guest_command", Json{{"command", late}}),
                rejected("not_connected: ゲストは退室しています。もう一度参加させてから操作してください。"));
  EXPECT_EQ(request("GET", "/api/local-preview").value["messages"].size(), posted);

  // A new trial has no guest; the local API's preview routes still act for the author alone.
  ASSERT_TRUE(harness().desktop("desktop_preview_guest_join", join).resolved);
  ASSERT_TRUE(request("DELETE", "/api/local-preview").resolved);
  expect_answer(harness().desktop("desktop_preview_guest_state"), rejected(closed));
  expect_answer(request("POST", "/api/local-preview/guest"),
                rejected("unsupported_local_operation: 対応していない試遊操作です。"));
}

// The dispatch tables and the program's permissions name the same commands, so a command
// added to one and forgotten in the other is caught here.
TEST(CommandTables, MatchTheWindowGrants) {
  const CommandGrantTable grants = build_command_grants(build_permission_catalogue());
  // Sorted because the order of a dispatch table has no meaning for this comparison.
  auto names = [](CommandTable table) {
    std::vector<std::string> out;
    for (const auto& command : table) out.emplace_back(command.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The commands the grants let a window call, in name order.
  auto granted = [&](std::string_view window) {
    std::vector<std::string> out;
    for (const auto& [command, entries] : grants.allowed)
      if (grants.allows(command, window)) out.push_back(command);
    return out;
  };
  // Equality works both ways: a command without a grant fails, and so does a grant without a
  // command.
  EXPECT_EQ(names(desktop_commands()), granted("main"));
  EXPECT_EQ(names(capture_commands()), granted("capture"));
}

TEST_F(NativeCommandsTest, WebSyncPicksItsFolderAndRegistersOnlySyncsThatChangeFiles) {
  // One harness serves the whole test. It has to share states.sync with the test, since a sync
  // registered through states further down must block commands sent through this harness.
  ManagedStates states{state_};
  CommandHarness sync(states);
  const auto call = [&](Json action) { return sync.desktop("desktop_web_sync", Json{{"action", std::move(action)}}); };
  // The checks go from the request to the state: an unknown type or an extra field first, then a
  // missing project_id, then the open project.
  expect_answer(call(Json{{"type", "rename"}}), rejected("Web連携の操作を確認してください。"));
  expect_answer(call(Json{{"type", "pull"}, {"extra", 1}}), rejected("Web連携の操作を確認してください。"));
  expect_answer(call(Json{{"type", "status"}}), rejected("プロジェクトを選択してください。"));
  expect_answer(call(Json{{"type", "status"}, {"project_id", "p"}}), rejected("制作フォルダを開いてください。"));
  open_project();
  // Read from the project on disk. A request carries this id so that the command can tell when
  // another project has been opened meanwhile.
  const std::string id =
      *support::json_string_member(*local_authoring::read_project_summary_unlocked(fs::canonical(project_)), "id");

  // An unlinked project's status needs no sign-in; a pull does.
  const Answer status = call(Json{{"type", "status"}, {"project_id", id}});
  ASSERT_TRUE(status.resolved) << status.value.dump();
  EXPECT_TRUE(status.value.contains("local_drafts"));
  expect_answer(call(Json{{"type", "pull"}, {"project_id", id}}),
                rejected("login_required: Web版にログインしてください。"));
  expect_answer(call(Json{{"type", "status"}, {"project_id", "world_other"}}),
                rejected("選択中のプロジェクトが変わりました。開き直してください。"));

  // With no sync running the progress is null, and cancelling is answered without an error.
  expect_answer(sync.desktop("desktop_sync_progress"), Answer{true, Json()});
  expect_answer(sync.desktop("desktop_cancel_sync"), Answer{true, Json()});
  {
    // While another sync is registered, only the lists and the status run.
    auto running = authoring::new_web_sync_progress();
    // The registration is held in a local variable, so leaving the block ends it and the unlink
    // after the block can run.
    auto registration = web_sync::begin_web_sync(states.sync, running);
    ASSERT_TRUE(registration);
    expect_answer(call(Json{{"type", "unlink"}, {"project_id", id}}), rejected("Web連携の処理中です。"));
    EXPECT_TRUE(call(Json{{"type", "status"}, {"project_id", id}}).resolved);
    EXPECT_EQ(sync.desktop("desktop_sync_progress").value["message"], "Web版に接続しています");
    expect_answer(sync.desktop("desktop_cancel_sync"), Answer{true, Json()});
    // Cancelling reaches the running sync through its progress object, where the flag is set.
    EXPECT_TRUE(running->snapshot().cancelled);
  }
  EXPECT_TRUE(call(Json{{"type", "unlink"}, {"project_id", id}}).resolved);
  // The finished unlink leaves no progress registered.
  expect_answer(sync.desktop("desktop_sync_progress"), Answer{true, Json()});
}

}  // namespace
}  // namespace vornakel::desktop
