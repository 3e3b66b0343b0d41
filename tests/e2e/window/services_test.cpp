// The services page of the real window under a display server, against the real native
// commands: an update from a loopback manifest signed with minisign, a web sync with the web
// service's stand-in, and the AI-application settings under a temporary home folder.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "authoring/config/config_file.hpp"
#include "authoring/tests/fake_service.hpp"
#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "desktop/tests/update_fixtures.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

// Drives the services page of the real window by script and pointer, then checks the texts it
// shows against the files and replies behind them. A test that opens the window first sets up
// temporary folders, takes the activity lock, creates the application and calls open_services,
// whose view the other helpers work on. The page reports its state through data attributes, so a
// test waits for one of these, or for a status text, before it reads the rest. The fake service
// answers from scripted routes, which have to be set before the click that needs them. The update
// is split over two processes, linked by a plan file and an environment variable.
extern char** environ;

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;
using authoring::testing::json_reply;
using authoring::testing::read_text_file;
using authoring::testing::status_reply;
using authoring::testing::write_text_file;

// view_of_window finds the window by this title, so it has to equal the title the application
// sets.
constexpr const char* window_title = "ヴォルナケル — ワールド制作";

// Opens the services page of the window and waits until it is drawn.
WebKitWebView* open_services(bool* ok) {
  // The result goes out through `ok` because the ASSERT macros of GoogleTest need a function
  // returning void. The chain stops at the first failure, so a null view is not handed to the
  // script calls.
  WebKitWebView* view = view_of_window(window_title);
  *ok = view != nullptr && wait_for_script(view, "return document.body && document.body.dataset.ready === 'true';") &&
        window_testing::click(view, "#tab-services").has_value() &&
        wait_for_script(view, "return document.body.dataset.view === 'services' && !!document.getElementById('service-updates');");
  // The view may be null or half loaded here, so callers assert `ok` before they use it.
  return view;
}

// Gives "" for a missing element, a hidden one, a failed script and an empty text alike, so an
// expected "" means only that nothing is shown there. Only the element's own hidden flag counts,
// not that of a parent. The id is pasted into the script unescaped and must hold no quote.
std::string text_of(WebKitWebView* view, const std::string& id) {
  auto text = run_script(view, "const e = document.getElementById('" + id + "'); return e && !e.hidden ? e.textContent : '';");
  if (!text) return "";
  // A script's result arrives as JSON text, so a string comes with quotes and escapes that have to
  // be parsed away before comparing.
  auto parsed = support::parse_json_text(*text);
  return parsed && parsed->is_string() ? parsed->get<std::string>() : "";
}
// The element clicked with the pointer.
void press(WebKitWebView* view, const std::string& selector) {
  const auto clicked = window_testing::click(view, selector);
  // A failed ASSERT leaves only this helper. The calling test goes on, and stops at its next
  // ASSERT that depends on the click.
  ASSERT_TRUE(clicked) << clicked.error();
}
// Takes a bare id, where press takes a full selector. It hides the click of window_testing for
// unqualified calls, so that one is reached by its qualified name.
void click(WebKitWebView* view, const std::string& id) { press(view, "#" + id); }
// The entry shown as `label` chosen from the drop-down list.
void choose_in(WebKitWebView* view, const std::string& selector, const std::string& label) {
  const auto chosen = choose(view, selector, label);
  ASSERT_TRUE(chosen) << chosen.error();
}
// Records every text and bar value of one screen's progress line until asked for them.
void watch_progress(WebKitWebView* view, const std::string& name) {
  // Call this before the click that starts the work, since an observer reports only changes made
  // after it is attached. Each call puts a new record in window.__seen, while observers of an
  // earlier call keep writing to their own old one, so two runs do not mix. For `name` "sync" the
  // elements are sync-status and sync-progress. Bar values are skipped while the bar is hidden or
  // has no value.
  ASSERT_TRUE(run_script(view, R"JS(
const seen = window.__seen = { texts: [], values: [] };
const text = document.getElementById(")JS" + name + R"JS(-status"), bar = document.getElementById(")JS" + name + R"JS(-progress");
new MutationObserver(() => seen.texts.push(text.textContent)).observe(text, { childList: true, characterData: true, subtree: true });
new MutationObserver(() => { if (!bar.hidden && bar.dataset.value !== "") seen.values.push(Number(bar.dataset.value)); })
  .observe(bar, { attributes: true });
return true;)JS"));
}
Json seen_progress(WebKitWebView* view) {
  // Reading does not clear the record: it holds everything since the last watch_progress. A failed
  // script or unreadable result gives a null Json.
  auto seen = run_script(view, "return window.__seen;");
  return seen ? support::parse_json_text(*seen).value_or(Json()) : Json();
}

// ---- updates

// The install replaces the running program and starts it again, so it runs in a child process
// of its own: this test serves the update and checks what the child left behind.
constexpr const char* install_child_env = "VORNAKEL_TEST_UPDATE_CHILD";

TEST(ServicesWindow, AnUpdateDownloadsWithProgressAndInstallsIntoItsFolder) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempFolder folder;
  const auto ca = authoring::testing::TestCa::make(folder.path(), "window");
  // The certificate and key from this TestCa go to the service, and its ca_pem goes to the child
  // through the plan, where the updater's roots are built from it.
  authoring::testing::FakeService service(fs::path(VORNAKEL_SOURCE_DIR) / "authoring/tests/fixtures/fake_service.mjs",
                                          &ca.server_pem, &ca.server_key, read_text_file(ca.ca_pem));
  ASSERT_TRUE(service.running());
  const auto key = testing::SigningKey::make(folder.path(), "release");
  // The new program writes its first argument beside itself and removes the user folders of
  // the child (its second), which ended without cleaning up; the rest of the package makes it
  // long enough for the download to report its way.
  const fs::path package = folder.path() / "package";
  // The script exits before the line that starts with #, so the shell does not run into the
  // filler. The filler is 3 * 1048576 = 3145728 bytes, and the few script lines before it hardly
  // change the total, which is why the child expects a size of 3.0 MB.
  write_text_file(package, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/restarted\"\n"
                           "[ -n \"$2\" ] && rm -rf -- \"$2\"\nexit 0\n#" + std::string(3 * 1048576, 'x') + "\n");
  const std::string releases = service.origin("localhost") + "/releases/vornakel-desktop/";
  Json manifest = Json::object();
  manifest["version"] = "0.2.0";
  manifest["notes"] = "不具合を直しました";
  manifest["pub_date"] = "2026-12-20T09:00:00Z";
  manifest["url"] = releases + "vornakel-0.2.0";
  // The signature covers the package file as it is on disk now, so any change to its content has
  // to come before this line. The manifest carries the signature in base64.
  manifest["signature"] = support::base64_encode(key.sign(package, "timestamp:1 file:vornakel version:0.2.0"));
  Json routes = Json::object();
  routes["GET /releases/vornakel-desktop/updater.json"] = Json::array({json_reply(200, manifest)});
  routes["GET /releases/vornakel-desktop/vornakel-0.2.0"] = Json::array({Json{{"status", 200}, {"file", package.string()}}});
  ASSERT_TRUE(service.script(routes));

  const fs::path install = folder.path() / "Vornakel";
  fs::create_directories(install);
  // The old program ends with 3, so a child that started it again instead of the new one would
  // show that in its exit status.
  write_text_file(install / "vornakel", "#!/bin/sh\nexit 3\n");
  fs::permissions(install / "vornakel", fs::perms(0755));
  Json plan = {{"manifest_url", releases + "updater.json"}, {"public_key", key.public_line},
               {"ca", ca.ca_pem.string()}, {"install", install.string()}};
  // The plan lies beside the install folder and not in it, because the listing at the end allows
  // only three names there.
  write_text_file(folder.path() / "plan.json", support::to_compact_json(plan));

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=ServicesWindowChild.DISABLED_InstallsTheDownloadedUpdate";
  // This entry goes ahead of the inherited ones, so a search from the front finds it first even if
  // the variable was already set.
  const std::string env = std::string(install_child_env) + "=" + (folder.path() / "plan.json").string();
  std::vector<std::string> environment{env};
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  // The pointers are taken only once all strings are in the vector. Adding another string later
  // could move them and leave the pointers dangling. posix_spawn also needs the null entry at the
  // end to know where the list stops.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The filter alone selects the child test but does not run it, since its name starts with
  // DISABLED_; the extra flag lifts that.
  std::vector<std::string> arguments{self, filter, "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  // Replacing the program keeps the process id, so this one wait covers both the child test and
  // the new program it turns into.
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  // The child checked the page up to the install, then became the new program, which ended well.
  EXPECT_TRUE(fs::exists(install / "checked")) << "the page's checks before the install failed";
  // A child ended by a signal has no exit status to read, hence this check comes first and is
  // fatal.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // The 0 comes from the package script. The old program would give 3, and a child test run that
  // failed would give 1.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of up to 3 MB.
  EXPECT_TRUE(read_text_file(install / "vornakel") == read_text_file(package)) << "the package was not put in place";
  EXPECT_EQ(read_text_file(install / "restarted"), "--after-update\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install)) names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order, so they are sorted before the
  // comparison.
  std::ranges::sort(names);
  // The exact list also catches leftovers of the install, such as a partial download or a backup.
  // "checked" comes from the child test, "restarted" from the new program.
  EXPECT_EQ(names, (std::vector<std::string>{"checked", "restarted", "vornakel"}));
}

// Run only by the test above (hence disabled by name).
TEST(ServicesWindowChild, DISABLED_InstallsTheDownloadedUpdate) {
  // The variable holds the path of the plan file, not the plan itself.
  const char* plan_file = std::getenv(install_child_env);
  ASSERT_NE(plan_file, nullptr) << "run by the update test";
  const Json plan = *support::parse_json_text(read_text_file(plan_file));
  const fs::path install = plan["install"].get<std::string>();
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  UpdaterSettings settings;
  settings.manifest_url = plan["manifest_url"].get<std::string>();
  settings.public_key = plan["public_key"].get<std::string>();
  settings.roots = *authoring::TrustedRoots::from_pem(read_text_file(plan["ca"].get<std::string>()));
  // The lock is declared before the application and is therefore released after it.
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  const fs::path program = install / "vornakel";
  // The ProcessImage holds the program to start and its whole argument list, the program's own
  // name first. In the package script "--after-update" becomes $1, the text the parent finds in
  // "restarted", and the folders' root becomes $2, which the script removes.
  auto app = DesktopApplication::create(*lock, std::vector<std::string>{},
                                        folders.data_home() / std::string(application_identifier),
                                        platform::gtk_dialogs(), settings,
                                        ProcessImage{program, {program.string(), "--after-update", folders.root().string()}});
  ASSERT_TRUE(app) << app.error().text;
  bool ok = false;
  WebKitWebView* view = open_services(&ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('update-phase').dataset.phase === 'idle';"));
  EXPECT_EQ(text_of(view, "update-phase"), "最新の状態です。");

  click(view, "update-check");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('update-phase').dataset.phase === 'available';"));
  EXPECT_EQ(text_of(view, "update-version"), "新しいバージョン: 0.2.0（2026-12-20T09:00:00Z）");
  EXPECT_EQ(text_of(view, "update-status"), "バージョン 0.2.0 があります。");

  watch_progress(view, "update");
  click(view, "update-download");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('update-phase').dataset.phase === 'ready';"));
  EXPECT_EQ(text_of(view, "update-status"), "ダウンロードが終わりました。");
  const Json seen = seen_progress(view);
  SCOPED_TRACE(seen.dump());
  bool partway = false;
  // Only values strictly between the ends count: 0.4 would do, while a bar that jumps from 0 to 1
  // fails the check.
  for (const Json& value : seen["values"]) partway = partway || (value.get<double>() > 0 && value.get<double>() < 1);
  EXPECT_TRUE(partway) << "no progress between the start and the end was shown";
  bool counted = false;
  // The total in the progress text has to match the size of the package built by the parent, just
  // over 3145728 bytes.
  for (const Json& text : seen["texts"]) counted = counted || text.get<std::string>().ends_with(" / 3.0 MB");
  EXPECT_TRUE(counted);

  // Not confirmed as safe: refused, and the screen stays ready.
  click(view, "update-install");
  // The earlier steps left no error on show, so the error becoming visible marks the end of this
  // refused install.
  ASSERT_TRUE(wait_for_script(view, "return !document.getElementById('update-error').hidden;"));
  EXPECT_EQ(text_of(view, "update-error"), "更新を適用できません: 保存・試遊を終えてから更新してください。");
  EXPECT_EQ(text_of(view, "update-error-details"), "詳細: unsafe_restart");
  // The refusal takes the place of the progress line of the install it ends.
  EXPECT_EQ(text_of(view, "update-status"), "");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('update-phase').dataset.phase === 'ready';"));

  // Once the program is replaced, this process can no longer report its test results, so the file
  // tells the parent that they were good. It has to be written before the last install, and only
  // if no EXPECT has failed, since those do not end the test. A failed ASSERT returns earlier and
  // leaves no file either.
  if (!::testing::Test::HasFailure()) write_text_file(install / "checked", "");
  click(view, "update-safe");
  // The install is clicked only after the box is seen checked; otherwise it could be refused again
  // with unsafe_restart.
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('update-safe').checked;"));
  click(view, "update-install");
  // The process becomes the new program; still being here means the install gave up.
  pump_until([] { return false; });
  ADD_FAILURE() << "the program was not restarted: " << text_of(view, "update-error");
}

// ---- web sync

Json me() { return {{"user", {{"id", "u1"}, {"display_name", "テスト"}, {"guest", false}}}}; }
Json web_version(const std::string& id, std::int64_t at) { return {{"id", id}, {"name", "Web " + id}, {"created_at", at}}; }
// The list of versions is the part the sync test varies: empty around the push, then v7 and v8 for
// the pull.
Json web_world(Json versions) {
  return {{"id", "w1"}, {"name", "Web の城"}, {"created_at", 1}, {"can_edit", true}, {"can_export", true},
          {"versions", std::move(versions)}};
}

// A saved version in a project folder, stored.
void save_version(local_authoring::ProjectSession& session, const std::string& name) {
  const Json summary = local_authoring::open_project_world_summary(session);
  const Json& draft = summary["drafts"][0];
  // The draft is named by its id and its revision, both read from a fresh summary, so the save
  // refers to the draft as it stands now.
  ASSERT_TRUE(local_authoring::save_version_from_draft(
      session, {{"draft_id", draft["id"]}, {"draft_revision", draft["draft_revision"]}, {"name", name}}));
  // Saving changes the session's state; this commit stores it under the project's root, where the
  // window later opens the project from its folder.
  ASSERT_TRUE(local_authoring::commit_project_transaction(session.root, session.state));
}

TEST(ServicesWindow, ASyncPushesAndPullsWithTheServiceShowingItsProgress) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  authoring::testing::FakeService service(fs::path(VORNAKEL_SOURCE_DIR) / "authoring/tests/fixtures/fake_service.mjs");
  ASSERT_TRUE(service.running());
  authoring::Config login;
  // The same origin is passed to DesktopApplication::create below, so the stored login and the
  // window's service agree.
  login.endpoint = service.origin();
  login.cookie = "morvelt_session=s";
  login.csrf_token = "tok";
  login.allow_insecure = true;
  fs::create_directories(folders.root() / "config" / "vornakel");
  // The path follows the XDG_CONFIG_HOME set above, and the file is in place before the
  // application is created.
  ASSERT_TRUE(authoring::save_authoring_config(login, folders.root() / "config" / "vornakel" / "authoring.json"));

  // The archive the service hands out on a pull, and the project of this window.
  const fs::path web_source = folders.root() / "web-source";
  auto source = *local_authoring::create_project_session(web_source, "Web の城");
  save_version(source, "Web 版");
  const fs::path archive = folders.root() / "web.zip";
  const Json source_summary = local_authoring::open_project_world_summary(source);
  // The summary was read after save_version, so its first version is the one just saved, and the
  // archive is made for that id.
  ASSERT_TRUE(local_authoring::export_world_archive(source, archive, {*support::json_string_member(source_summary["versions"][0], "id"), std::nullopt}));
  const fs::path project = folders.root() / "castle";
  {
    // The inner block ends this session before the application opens the same folder.
    auto session = *local_authoring::create_project_session(project, "城");
    save_version(session, "最初の版");
  }

  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  const std::vector<std::string> args = {"--project", project.string()};
  auto app = DesktopApplication::create(*lock, args, folders.data_home() / std::string(application_identifier),
                                        platform::gtk_dialogs(), std::nullopt, std::nullopt, service.origin());
  ASSERT_TRUE(app) << app.error().text;
  // The login check, the list and the world succeed, while both POST routes fail, so the push gets
  // as far as sending and cannot finish.
  ASSERT_TRUE(service.script({{"GET /api/auth/me", {json_reply(200, me())}},
                              {"GET /api/worlds", {json_reply(200, Json::array({{{"id", "w1"}, {"name", "Web の城"}, {"can_edit", true}}}))}},
                              {"GET /api/worlds/w1", {json_reply(200, web_world(Json::array()))}},
                              {"POST /api/archive-uploads", {status_reply(404)}},
                              {"POST /api/worlds/w1/imports/zip/sync", {status_reply(502)}}}));
  bool ok = false;
  WebKitWebView* view = open_services(&ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('sync-state').dataset.linked === 'false';"));

  click(view, "account-open");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('account-body').dataset.kind === 'account';"));
  EXPECT_EQ(text_of(view, "account-name"), "テスト さんでログインしています。");

  click(view, "sync-worlds-list");
  // Waits for the button within the row, since that is what the next press needs.
  ASSERT_TRUE(wait_for_script(view, "return !!document.querySelector('.sync-world-row[data-world-id=\"w1\"] button');"));
  // The first push meets a service that fails halfway: the refusal is shown, the push stays pending.
  watch_progress(view, "sync");
  const std::string push_to_w1 = ".sync-world-row[data-world-id=\"w1\"] button";
  press(view, push_to_w1);
  // The error alone is not enough: the page must also have dropped its busy mark before the push
  // can be pressed again.
  ASSERT_TRUE(wait_for_script(view, "return !document.getElementById('sync-error').hidden && !document.body.dataset.syncBusy;"));
  // Only the start of the message is fixed; the reason after it depends on how the service failed.
  EXPECT_TRUE(text_of(view, "sync-error").starts_with("Webへ送信できません: ")) << text_of(view, "sync-error");
  const Json link = *support::parse_json_text(read_text_file(project / ".vornakel" / "web-link.json"));
  SCOPED_TRACE(link.dump());
  // The failed push left its operation id in the link file. The next script needs it, because the
  // retry asks for the result under a path ending in that id.
  const std::string operation = link["pending"]["operation_id"].get<std::string>();

  // The retry finds that the service stored the version after all.
  Json pushed = web_version("v7", 50);
  pushed["world_id"] = "w1";
  // These routes hold no POST: the retry has to settle by looking up the earlier operation, not by
  // sending the archive again.
  ASSERT_TRUE(service.script({{"GET /api/auth/me", {json_reply(200, me())}},
                              {"GET /api/worlds/w1", {json_reply(200, web_world(Json::array()))}},
                              {"GET /api/worlds/w1/imports/zip/sync/" + operation,
                               {json_reply(200, {{"operation_id", operation},
                                                 {"result", {{"world", {{"id", "w1"}, {"name", "Web の城"}, {"created_at", 1}}}, {"version", pushed}}}})}}}));
  press(view, push_to_w1);
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('sync-state').dataset.linked === 'true' && !document.body.dataset.syncBusy;"));
  EXPECT_EQ(text_of(view, "sync-error"), "");
  EXPECT_EQ(text_of(view, "sync-status"), "Webへ送りました。");
  EXPECT_EQ(text_of(view, "sync-world"), "リンク先: Web の城");
  // The scripted world still lists no versions, so the web count of 1 rests on v7 from the
  // operation's result, paired with the one local version.
  EXPECT_EQ(text_of(view, "sync-counts"), "このプロジェクトのバージョン 1 件 · Web版のバージョン 1 件 · 対応済み 1 件");

  // A pull of the newer web version, waiting on the service's export job.
  Json job = {{"id", "job-1"}, {"status", "queued"}, {"resource_id", "w1"}};
  Json done = job;
  done["status"] = "complete";
  // The routes follow the order of a pull: preview, export with its job, polling, download. The
  // job answers "queued" first and "complete" next, so at least one wait is needed before the
  // archive can be fetched.
  ASSERT_TRUE(service.script(
      {{"GET /api/auth/me", {json_reply(200, me())}},
       {"GET /api/worlds/w1", {json_reply(200, web_world(Json::array({web_version("v7", 50), web_version("v8", 60)})))}},
       {"POST /api/exports/preview", {json_reply(200, {{"assets", Json::array()}, {"preview_token", "pt"}})}},
       {"POST /api/exports", {json_reply(200, job)}},
       {"GET /api/jobs/job-1", {json_reply(200, job), json_reply(200, done)}},
       {"GET /api/jobs/job-1/download", {Json{{"status", 200}, {"file", archive.string()}}}}}));
  // A new record is started here so that texts from the push do not count as progress of the pull.
  watch_progress(view, "sync");
  click(view, "sync-pull");
  ASSERT_TRUE(wait_for_script(view, "return document.body.dataset.syncPulled === 'true' && !document.body.dataset.syncBusy;"));
  EXPECT_EQ(text_of(view, "sync-error"), "");
  EXPECT_EQ(text_of(view, "sync-status"), "Webから取り込みました。");
  // v7 was paired by the push and v8 is new. Pulling it adds one local version and one pair, which
  // takes each of the three counts to 2.
  EXPECT_EQ(text_of(view, "sync-counts"), "このプロジェクトのバージョン 2 件 · Web版のバージョン 2 件 · 対応済み 2 件");
  const Json seen = seen_progress(view);
  bool native_progress = false;
  for (const Json& text : seen["texts"]) {
    const std::string shown = text.get<std::string>();
    // The texts for the start and the end of a pull are ruled out, so what remains was shown in
    // between.
    native_progress = native_progress || (shown != "Webから取り込み…" && shown != "Webから取り込みました。");
  }
  EXPECT_TRUE(native_progress) << seen.dump();
  const Json pulled = *support::parse_json_text(read_text_file(project / ".vornakel" / "web-link.json"));
  EXPECT_EQ(pulled["pairs"].size(), 2u) << pulled.dump();
  // Parts a screen leaves out are left out, never written as text.
  EXPECT_EQ(text_of(view, "root").find("null"), std::string::npos) << text_of(view, "root");
  // The picture goes to the build folder, so it outlasts the temporary folders. Failing to take
  // one does not fail the test.
  if (auto shot = take_snapshot(view)) write_png(fs::path(VORNAKEL_BINARY_DIR) / "services-window.png", *shot);
}

// ---- AI-application settings and the diagnostics log

TEST(ServicesWindow, TheDiagnosticsLogIsSavedAndTheAiApplicationSettingsPreviewThenWrite) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  const fs::path home = folders.root() / "home";
  fs::create_directories(home);
  // The settings files are looked for under HOME, so it points to a temporary folder and the real
  // ones of whoever runs the test stay untouched. The two variables after it are overridden too,
  // since an inherited value could lead to a folder other than the one the cases expect.
  authoring::testing::ScopedEnv home_env("HOME", home.c_str());
  authoring::testing::ScopedEnv codex_env("CODEX_HOME", nullptr);
  authoring::testing::ScopedEnv claude_env("CLAUDE_CONFIG_DIR", nullptr);
  const fs::path project = folders.root() / "castle";
  (void)*local_authoring::create_project_session(project, "城");
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  const std::vector<std::string> args = {"--project", project.string()};
  // Held as a shared pointer so the test can still ask which dialogs were opened after handing it
  // to the application.
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  const fs::path exported = folders.root() / "exported.log";
  dialogs->push_path(exported);
  auto app = DesktopApplication::create(*lock, args, folders.data_home() / std::string(application_identifier), dialogs);
  ASSERT_TRUE(app) << app.error().text;
  bool ok = false;
  WebKitWebView* view = open_services(&ok);
  ASSERT_TRUE(ok);

  // Nothing recorded yet: no dialog; then one report, saved where the user chose.
  click(view, "diagnostics-export");
  // Each of the three clicks ends in a different text, so a wait cannot be met by what the click
  // before it left on the page.
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('diagnostics-status').textContent === '記録された診断情報はありません。';"));
  click(view, "diagnostics-record");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('diagnostics-status').textContent === '診断情報を記録しました。';"));
  click(view, "diagnostics-export");
  ASSERT_TRUE(wait_for_script(view, "return document.getElementById('diagnostics-status').textContent === '診断ログを書き出しました。';"));
  // Two exports were clicked but only the second had something to save, so one dialog is the right
  // count. Only one path was queued for it.
  ASSERT_EQ(dialogs->asked().size(), 1u);
  EXPECT_EQ(dialogs->asked()[0].title, "診断ログを書き出す");
  const std::string line = read_text_file(exported);
  EXPECT_NE(line.find(R"("entry":{"level":"INFO","operation":"application"})"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

  // The command written to the settings is the path of the running program, which here is the test
  // executable itself.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();

  // `written` is the exact content of the file, down to its end: the JSON has no closing newline,
  // the TOML has one.
  const struct {
    const char* client;
    const char* label;
    fs::path file;
    std::string written;
  } cases[] = {
      {"claude_code", "Claude Code", home / ".claude.json",
       "{\n  \"mcpServers\": {\n    \"vornakel-local\": {\n      \"args\": [\n        \"--mcp\",\n"
       "        \"--registered\"\n      ],\n      \"command\": \"" + exe + "\"\n    }\n  }\n}"},
      {"codex", "Codex", home / ".codex" / "config.toml",
       "[mcp_servers.vornakel-local]\ncommand = \"" + exe + "\"\nargs = [\"--mcp\", \"--registered\"]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    choose_in(view, "#mcp-scope", "登録したすべてのプロジェクト");
    choose_in(view, "#mcp-client", c.label);
    ASSERT_TRUE(wait_for_script(view, std::string("return document.getElementById('mcp-status').textContent === '' && document.getElementById('mcp-client').value === '") +
                                          c.client + "';"));
    // The round before ended in "configured", so "ready" can only come from a new preview for the
    // client just chosen. The install button has to exist as well before it is clicked.
    ASSERT_TRUE(wait_for_script(view, "return document.getElementById('mcp-result').dataset.state === 'ready' && !!document.getElementById('mcp-install');"));
    EXPECT_EQ(text_of(view, "mcp-path"), c.file.string());
    EXPECT_EQ(text_of(view, "mcp-state"), "この内容を書き込めます。");
    // Neither file exists before its round, so finding one here would mean that the preview had
    // already written it.
    EXPECT_FALSE(fs::exists(c.file)) << "the preview wrote the file";
    click(view, "mcp-install");
    ASSERT_TRUE(wait_for_script(view, "return document.getElementById('mcp-result').dataset.state === 'configured';"));
    EXPECT_EQ(text_of(view, "mcp-state"), "書き込みました。");
    EXPECT_EQ(read_text_file(c.file), c.written);
  }

  // A file that is not a JSON object is left alone, and the reason is shown.
  write_text_file(home / ".claude.json", "[1, 2]\n");
  // The loop left the other client selected, so this is a real change and gives a new preview,
  // made after the file was rewritten.
  choose_in(view, "#mcp-client", "Claude Code");
  ASSERT_TRUE(wait_for_script(view, "return ['blocked'].includes(document.getElementById('mcp-result').dataset.state);"));
  EXPECT_NE(text_of(view, "mcp-message"), "");
  // The raw JSON text is compared here, so a false boolean reads as "false". A failed script gives
  // "" and fails the check too.
  EXPECT_EQ(run_script(view, "return !!document.getElementById('mcp-install');").value_or(""), "false");
  EXPECT_EQ(read_text_file(home / ".claude.json"), "[1, 2]\n");
}

}  // namespace
}  // namespace vornakel::desktop
