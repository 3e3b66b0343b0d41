// The authoring window, run for real under a display server: the page comes from the
// embedded table, its scripts reach the native commands and the asset scheme, the content
// security policy holds, and the window shows the page.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gtest/gtest.h>
#include <spng.h>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "desktop/tests/update_fixtures.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;

// The start screen has drawn once desktop_status answered.
bool wait_for_start_screen(WebKitWebView* view) {
  // While the page is still loading, document.body can be null. The expression is then not true,
  // so the script is simply run again at the next poll instead of failing on dataset.
  return wait_for_script(view, "return document.body && document.body.dataset.ready === 'true';");
}

// The value at offset i is i % 251, so a slice shows where it was cut: offset 10 holds 10, offset
// 250 holds 250 and offset 251 starts again at 0. The range check in the first test relies on this
// when it expects the first byte of bytes=10-109 to be 10.
std::string thousand_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

// What the page's scripts find when they use the program.
constexpr std::string_view probe_script = R"JS(
const door = window.__vornakel;
const out = {};
const failure = async (promise) => { try { await promise; return "resolved"; } catch (e) { return e; } };
out.status = await door.invoke("desktop_status");
out.worlds = await door.invoke("desktop_request", { method: "GET", path: "/api/worlds" });
out.captureOnly = await failure(door.invoke("desktop_capture_request"));
out.unknown = await failure(door.invoke("desktop_nothing"));
out.caseDiffers = await failure(door.invoke("Desktop_status"));
out.noMethod = await failure(door.invoke("desktop_request", { path: "/api/worlds" }));
out.badBytes = await failure(door.invoke("desktop_request", { method: "GET", path: "/api/worlds", bytes: [256] }));
out.badRoute = await failure(door.invoke("desktop_request", { method: "GET", path: "/api/nothing-here" }));
out.updateStatus = await door.invoke("desktop_update_status");
const heard = [];
out.downloadIdle = await failure(door.invoke("desktop_update_download", { onEvent: door.channel((m) => heard.push(m)) }));
out.heard = heard;
out.uploadWithoutPath = await failure(door.invokeRaw("desktop_upload", new Uint8Array([1, 2, 3]), {}));
out.uploadBadPath = await failure(door.invokeRaw("desktop_upload", new Uint8Array([1, 2, 3]), { "x-vornakel-upload-path": "" }));
const asset = (id) => "vornakel-asset://localhost/id:" + encodeURIComponent(encodeURIComponent(id));
const grab = async (url, init) => {
  try {
    const response = await fetch(url, init);
    const body = new Uint8Array(await response.arrayBuffer());
    return { status: response.status, length: response.headers.get("content-length"), type: response.headers.get("content-type"),
             cache: response.headers.get("cache-control"), size: body.length, first: body.length ? body[0] : null };
  } catch (e) { return { error: String(e) }; }
};
out.whole = await grab(asset("probe"), {});
out.part = await grab(asset("probe"), { headers: { Range: "bytes=10-109" } });
out.past = await grab(asset("probe"), { headers: { Range: "bytes=1000-" } });
out.head = await grab(asset("probe"), { method: "HEAD" });
out.escape = await grab("vornakel-asset://localhost/id:..%252F..%252Fworld.json", {});
out.missing = await grab(asset("nothing"), {});
try { eval("1 + 1"); out.eval = "ran"; } catch (e) { out.eval = e.name; }
try { new Function("return 1")(); out.newFunction = "ran"; } catch (e) { out.newFunction = e.name; }
out.title = document.title;
out.text = document.body.innerText;
return out;
)JS";

TEST(AuthoringWindow, ShowsTheEmbeddedPageAndAnswersItsScripts) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  // The folders are declared before the lock and the application, so they are destroyed after
  // both. The project and the data folder therefore outlive the program that uses them.
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  const fs::path project = folders.root() / "world";
  testing::make_project_with_asset(project, "probe", thousand_bytes(), "audio/ogg");

  // The lock is checked before it is dereferenced for create, and as an earlier local it also
  // outlives app.
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  const std::vector<std::string> args = {"--project", project.string()};
  auto app = DesktopApplication::create(*lock, args, folders.data_home() / std::string(application_identifier),
                                      platform::gtk_dialogs());
  ASSERT_TRUE(app) << app.error().text;
  // The window is looked up by its exact title, so a change to the program's title must be made
  // here and in the other window tests too. The view is a raw pointer, and app has to stay in
  // scope as long as it is used.
  WebKitWebView* view = view_of_window("ヴォルナケル — ワールド制作");
  ASSERT_NE(view, nullptr);

  ASSERT_TRUE(wait_for_start_screen(view));

  // One script gathers all the answers into a single JSON object, and the checks below read from
  // it. Calls expected to fail go through the script's failure helper, which returns the rejected
  // value itself, or the string "resolved" if the call unexpectedly succeeds.
  auto probed = run_script(view, std::string(probe_script));
  ASSERT_TRUE(probed) << probed.error();
  auto out = support::parse_json_text(*probed);
  ASSERT_TRUE(out) << *probed;
  const Json& o = *out;
  // Adds the whole probe result to the message of any check that fails below, so that one run
  // shows what the page saw.
  SCOPED_TRACE(*probed);

  EXPECT_EQ(o["title"], "ヴォルナケル ワールド制作");
  EXPECT_EQ(o["status"]["project"]["name"], "素材のあるワールド");
  // The data folder is new for this test, so the project passed with --project is the one entry
  // expected in the list.
  EXPECT_EQ(o["status"]["recent_projects"].size(), 1u);
  EXPECT_EQ(o["status"]["recent_projects"][0]["available"], true);
  EXPECT_EQ(o["status"]["web_configured"], false);
  EXPECT_TRUE(o["worlds"].is_array() || o["worlds"].is_object());
  // This message differs from the one for an unknown name: the command is known but refused to
  // this window. The next two checks cover names that are not found, including one that differs
  // only in the case of its first letter.
  EXPECT_EQ(o["captureOnly"], "このウィンドウから呼び出せないコマンドです: desktop_capture_request");
  EXPECT_EQ(o["unknown"], "ネイティブコマンドが見つかりません: desktop_nothing");
  EXPECT_EQ(o["caseDiffers"], "ネイティブコマンドが見つかりません: Desktop_status");
  EXPECT_EQ(o["noMethod"], "コマンド desktop_request の引数 method を読み込めません: 指定がありません。");
  // The script passes 256, the first value that no longer fits in a byte. It must be refused and
  // not wrapped round to 0.
  EXPECT_EQ(o["badBytes"], "コマンド desktop_request の引数 bytes を読み込めません: 0から255までの整数の配列を指定してください。");
  // The script asks for /api/nothing-here, while the message names the route without its /api
  // prefix.
  EXPECT_EQ(o["badRoute"], "unsupported_local_operation: ローカル制作で対応していない操作です: GET /nothing-here");
  // The comparison is on the whole compact text, so an added, missing or renamed field fails as
  // well as a changed value. The version in it has to follow the program's own version.
  EXPECT_EQ(support::to_compact_json(o["updateStatus"]),
            R"({"current_version":"0.1.31","downloaded_bytes":0,"phase":"idle","supported":true})");
  // The script asks for a download without an update check before it. The refusal is an object
  // with a code, unlike the plain strings above, and the next line checks that the channel
  // received no message.
  EXPECT_EQ(o["downloadIdle"]["code"], "update_busy");
  EXPECT_EQ(o["heard"], Json::array());
  // The two uploads fail differently: with no path header at all the command cannot tell where to
  // store the bytes, while an empty header is read and then rejected as an invalid path.
  EXPECT_EQ(o["uploadWithoutPath"], "素材の保存先を取得できません。");
  EXPECT_EQ(o["uploadBadPath"], "invalid_request: ローカルAPIのパスが不正です。");

  EXPECT_EQ(o["whole"]["status"], 200);
  EXPECT_EQ(o["whole"]["size"], 1000);
  EXPECT_EQ(o["whole"]["type"], "audio/ogg");
  EXPECT_EQ(o["whole"]["cache"], "no-store");
  // Both ends of a byte range count, so bytes=10-109 is 109 - 10 + 1 = 100 bytes.
  EXPECT_EQ(o["part"]["status"], 206);
  EXPECT_EQ(o["part"]["size"], 100);
  EXPECT_EQ(o["part"]["first"], 10);
  // The asset has offsets 0 to 999, so a range that starts at 1000 begins just past the end and
  // cannot be satisfied. Starting at 999 would still give one byte.
  EXPECT_EQ(o["past"]["status"], 416);
  EXPECT_EQ(o["past"]["size"], 0);
  EXPECT_EQ(o["head"]["status"], 200);
  // A HEAD answer carries the length of the full asset but no body. The length is compared as text
  // because the page reads it from a header, while size is a number the script counted.
  EXPECT_EQ(o["head"]["length"], "1000");
  EXPECT_EQ(o["head"]["size"], 0);
  // Ids are percent-encoded twice in these URLs, so %252F becomes %2F and then a slash. The id
  // therefore decodes to ../../world.json, a path out of the asset's place, and must be answered
  // like an asset that does not exist.
  EXPECT_EQ(o["escape"]["status"], 404);
  EXPECT_EQ(o["missing"]["status"], 404);

  // A content security policy that does not allow eval makes both eval and the Function
  // constructor throw EvalError. If either ran, the script would have reported "ran".
  EXPECT_EQ(o["eval"], "EvalError");
  EXPECT_EQ(o["newFunction"], "EvalError");

  // The window shows the editor of the open draft: the header band, the panels around the
  // 3D view, and text on them.
  const auto shot = take_snapshot(view);
  ASSERT_TRUE(shot) << shot.error();
  const Picture& picture = *shot;
  // The picture is written before the size and colour checks, so a run that fails them still
  // leaves an image to look at.
  write_png(fs::path(VORNAKEL_BINARY_DIR) / "authoring-window.png", picture);
  ASSERT_GT(picture.width, 400);
  ASSERT_GT(picture.height, 300);
  // Two colours match when their channel differences add up to 12 or less, which leaves room for
  // small rendering differences. For the panel colour (29, 46, 59), the pixel (33, 50, 63) still
  // matches with 4 + 4 + 4 = 12, and one step more does not. The panel and header colours are 341
  // apart, so no pixel can match both.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 12;
  };
  std::size_t panels = 0, header = 0, other = 0;
  // Every second pixel in both directions is sampled, about a quarter of the picture, which is
  // enough for the shares compared below.
  for (int y = 0; y < picture.height; y += 2) {
    for (int x = 0; x < picture.width; x += 2) {
      const auto p = picture.at(x, y);
      if (near(p, {0x1d, 0x2e, 0x3b})) {
        ++panels;
      } else if (near(p, {0x4f, 0xb3, 0xd9})) {
        ++header;
      } else {
        ++other;
      }
    }
  }
  const std::size_t total = panels + header + other;
  // The limits are shares of the sampled pixels, multiplied out to stay in whole numbers: panels
  // above 10 %, header above 1 %, the rest above 0.5 %. For a 1280 × 800 picture, 256000 pixels
  // are sampled, so these need more than 25600, 2560 and 1280.
  EXPECT_GT(panels * 10, total) << "the panels are missing";
  EXPECT_GT(header * 100, total) << "the header band is missing";
  EXPECT_GT(other * 200, total) << "no text or 3D view is drawn";
  // The share alone could come from that colour anywhere on the page; this pins the band to the
  // top, at the middle of the width.
  EXPECT_TRUE(near(picture.at(picture.width / 2, 8), {0x4f, 0xb3, 0xd9}));
}

// Answers the first folder picker that shows up: with `folder`, or closed without a choice.
struct PickerAnswer {
  std::optional<fs::path> folder;
  std::string title;
  // Once set, later ticks do nothing, so a PickerAnswer serves one picker and the next one needs a
  // fresh object.
  bool answered = false;
  int waited = 0;  // ticks since the folder was put in
};
// Returns the id of a repeating 50 ms timer. The timer keeps the address of `answer`, so the
// caller must remove it with g_source_remove before that object goes out of scope. It never ends
// by itself, which keeps the id valid for that call.
guint answer_folder_picker(PickerAnswer& answer) {
  return g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* answer = static_cast<PickerAnswer*>(data);
        if (answer->answered) return G_SOURCE_CONTINUE;
        // The list belongs to the caller but the windows in it do not, so g_list_free below
        // releases just the list nodes.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
          answer->title = gtk_window_get_title(GTK_WINDOW(item->data));
          if (answer->folder) {
            // The picker takes a folder in over a few turns of the loop: a user points at
            // the folder, then chooses "open".
            if (answer->waited++ == 0) {
              gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(item->data), answer->folder->c_str());
            } else if (answer->waited > 4) {
              // The first tick that sees the picker sets the folder and leaves waited at 1; the
              // next three raise it to 4, and the fifth reaches 5 and accepts, about 200 ms later.
              // The flag is set before the response goes out, so a tick that runs while the
              // response is being handled does not answer again.
              answer->answered = true;
              gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
            }
          } else {
            answer->answered = true;
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
          }
          // The list holds no references to its windows, and the response may have destroyed some
          // of them, so the walk stops here without looking at another entry.
          break;
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      &answer);
}

// The folder picker of desktop_open_project: cancelling changes nothing, choosing a project
// folder opens it and lists it first.
TEST(AuthoringWindow, OpensAProjectChosenInTheFolderPicker) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  const fs::path project = folders.root() / "picked";
  testing::make_project_with_asset(project, "probe", "bytes", "audio/ogg");
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  // With no arguments no project is named at the start, so the project found in the status later
  // can be put down to the picker.
  auto app = DesktopApplication::create(*lock, std::vector<std::string>{}, folders.data_home() / std::string(application_identifier),
                                      platform::gtk_dialogs());
  ASSERT_TRUE(app) << app.error().text;
  WebKitWebView* view = view_of_window("ヴォルナケル — ワールド制作");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_for_start_screen(view));

  PickerAnswer cancel;
  // The script's promise settles only after the picker is answered, so the timer has to be running
  // before the script starts.
  guint timer = answer_folder_picker(cancel);
  auto cancelled = run_script(view, "return await window.__vornakel.invoke('desktop_open_project');");
  // Removed before the checks, because a failing ASSERT returns from the test and would leave the
  // timer pointing at a dead local. The same order is kept for the two pickers below.
  g_source_remove(timer);
  ASSERT_TRUE(cancelled) << cancelled.error();
  // A cancelled picker is not an error: the command resolves, and its result is JSON null.
  EXPECT_EQ(*cancelled, "null");
  EXPECT_EQ(cancel.title, "ワールドの制作フォルダを開く");

  PickerAnswer choose;
  choose.folder = project;
  timer = answer_folder_picker(choose);
  // Here projectPath is passed as null, while the cancelled call left the argument out; both forms
  // lead to the picker.
  auto opened = run_script(view, "return await window.__vornakel.invoke('desktop_open_project', { projectPath: null });");
  g_source_remove(timer);
  ASSERT_TRUE(opened) << opened.error();
  auto summary = support::parse_json_text(*opened);
  ASSERT_TRUE(summary) << *opened;
  // The program reports the resolved path, so the expected one is made canonical as well.
  // Otherwise a symbolic link in the temporary folder's path would make equal folders look
  // different.
  EXPECT_EQ((*summary)["path"], fs::canonical(project).string());
  auto status = run_script(view, "return await window.__vornakel.invoke('desktop_status');");
  ASSERT_TRUE(status);
  auto parsed = support::parse_json_text(*status);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["project"]["name"], "素材のあるワールド");
  EXPECT_EQ((*parsed)["recent_projects"][0]["path"], fs::canonical(project).string());

  // A new project goes into a fresh folder below the one picked, named after the world.
  const fs::path parent = folders.root() / "worlds";
  fs::create_directories(parent);
  PickerAnswer where;
  where.folder = parent;
  timer = answer_folder_picker(where);
  auto created = run_script(view, "return await window.__vornakel.invoke('desktop_new_project', { name: '新しい: 世界' });");
  g_source_remove(timer);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(where.title, "ワールドの保存先フォルダを選択");
  auto made = support::parse_json_text(*created);
  ASSERT_TRUE(made) << *created;
  EXPECT_EQ((*made)["name"], "新しい: 世界");
  const fs::path made_path((*made)["path"].get_ref<const std::string&>());
  EXPECT_EQ(fs::canonical(made_path.parent_path()), fs::canonical(parent));
  // The colon of the world's name is dropped from the folder name and the space is kept, while the
  // name in the summary stays as typed. Only the start is compared, since what follows the hyphen
  // is not fixed by this test.
  EXPECT_TRUE(made_path.filename().string().starts_with("新しい 世界-")) << made_path;
  EXPECT_TRUE(fs::is_regular_file(made_path / ".vornakel" / "project.json"));
}

// A page script exports the open world through the save dialog (scripted here, as every test
// that builds the application may); the archive on disk is a sound ZIP file.
TEST(AuthoringWindow, ExportsTheOpenWorldToTheFileChosenInTheSaveDialog) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  const fs::path project = folders.root() / "world";
  testing::make_project_with_asset(project, "probe", "bytes", "audio/ogg");
  // The test keeps its own share of the dialogs object so that it can ask afterwards what the
  // program requested. The answer is queued before the application starts, so it is ready when the
  // export asks for a file.
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  const fs::path archive = folders.root() / "exported.zip";
  dialogs->push_path(archive);
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  const std::vector<std::string> args = {"--project", project.string()};
  auto app = DesktopApplication::create(*lock, args, folders.data_home() / std::string(application_identifier), dialogs);
  ASSERT_TRUE(app) << app.error().text;
  WebKitWebView* view = view_of_window("ヴォルナケル — ワールド制作");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_for_start_screen(view));

  auto exported = run_script(view, R"JS(
const door = window.__vornakel;
const status = await door.invoke("desktop_status");
return await door.invoke("desktop_export_zip", { worldId: status.project.id, versionId: null });
)JS");
  ASSERT_TRUE(exported) << exported.error();
  auto result = support::parse_json_text(*exported);
  ASSERT_TRUE(result) << *exported;
  EXPECT_EQ((*result)["path"], archive.string());
  // The reported size must equal the size on disk, which also shows that the file was completely
  // written by the time the command resolved.
  EXPECT_EQ((*result)["archive_bytes"], fs::file_size(archive));
  const auto asked = dialogs->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "素材込みZIPを書き出す");
  // The proposed name is the world's name with .zip added, not the name of its folder, which is
  // "world" here.
  EXPECT_EQ(asked[0].default_name, "素材のあるワールド.zip");
  // unzip -t reads each entry and checks its CRC without extracting anything. The quotes keep a
  // path with spaces in one piece. The command also fails when unzip is not installed, so the test
  // needs it on the PATH.
  const std::string check = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << "unzip -t refused the archive";
}

// The GTK file chooser behind the dialog interface: a save dialog with its title, filter and
// proposed name, answered with a file; and an open dialog closed without a choice.
TEST(FileDialogs, TheGtkChooserShowsTheRequestAndAnswersTheChosenFile) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempFolder folder;
  // Carries data both ways between the test and the timer: `answer` tells the callback what to do,
  // and the other fields record what the visible chooser showed. The callback takes no captures,
  // as GLib needs a plain function pointer, so this object reaches it through the data pointer.
  struct Seen {
    std::string title, name, filter;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool overwrite_confirmed = false;
    std::optional<fs::path> answer;  // none: cancel
    bool shown = false;
  } seen;
  const guint timer = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
          GtkFileChooser* chooser = GTK_FILE_CHOOSER(item->data);
          seen->shown = true;
          seen->title = gtk_window_get_title(GTK_WINDOW(item->data));
          seen->action = gtk_file_chooser_get_action(chooser);
          seen->overwrite_confirmed = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
          if (seen->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // The proposed name has to be read before set_current_name below replaces it. GTK
            // returns a newly allocated string here, hence the g_free, which also accepts null.
            gchar* name = gtk_file_chooser_get_current_name(chooser);
            seen->name = name != nullptr ? name : "";
            g_free(name);
          }
          if (GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser)) seen->filter = gtk_file_filter_get_name(filter);
          if (seen->answer) {
            // A save dialog takes folder and name separately, because the file does not need to
            // exist yet.
            gtk_file_chooser_set_current_folder(chooser, seen->answer->parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, seen->answer->filename().c_str());
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
          } else {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
          }
          break;
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      &seen);
  // The request runs on a worker thread while this thread turns the GTK loop, where the timer
  // finds the chooser and answers it. The outer optional is empty until the worker has its answer.
  auto ask = [&](const platform::FileDialogRequest& request) {
    std::optional<platform::DialogChoice> choice;
    std::thread worker([&] { choice = platform::gtk_dialogs()->choose(request); });
    pump_until([&] { return choice.has_value(); });
    // The worker writes to `choice` by reference, so it must have ended before the value is moved
    // out.
    worker.join();
    return std::move(*choice);
  };
  seen.answer = folder.path() / "ワールド.zip";
  auto saved = ask({platform::FileDialogKind::save_file, "素材込みZIPを書き出す", {{"ワールドZIP", {"zip"}}}, "ワールド.zip"});
  ASSERT_TRUE(saved) << saved.error();
  // The answer has two levels: the result itself tells success from an error, and the optional
  // inside it is empty when the user cancelled. That is why the path is read with two dereferences
  // below.
  ASSERT_TRUE(*saved);
  // Choosing a name does not create the file, and fs::canonical fails on a path that does not
  // exist; weakly_canonical resolves the part that does.
  EXPECT_EQ(fs::weakly_canonical(**saved), fs::weakly_canonical(folder.path() / "ワールド.zip"));
  EXPECT_EQ(seen.title, "素材込みZIPを書き出す");
  EXPECT_EQ(seen.action, GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(seen.name, "ワールド.zip");
  EXPECT_EQ(seen.filter, "ワールドZIP");
  EXPECT_TRUE(seen.overwrite_confirmed);

  // The reset clears `answer`, which makes the same timer cancel the next chooser, and clears
  // `shown`, so that the check below proves a second dialog appeared. The object keeps its
  // address, so the timer's pointer stays valid.
  seen = Seen{};
  auto cancelled = ask({platform::FileDialogKind::open_file, "ワールドZIPを取り込む", {{"ワールドZIP", {"zip"}}}, ""});
  g_source_remove(timer);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(*cancelled);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.action, GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(seen.title, "ワールドZIPを取り込む");
}

// The message box of a refused start: a warning with its title and text and one OK button,
// which closes it.
// A download started from the page reports its progress on the channel the page passed.
TEST(AuthoringWindow, DownloadProgressReachesThePage) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  testing::TempUserFolders folders;
  ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
  const auto ca = authoring::testing::TestCa::make(folders.root(), "window");
  authoring::testing::FakeService service(fs::path(VORNAKEL_SOURCE_DIR) / "authoring/tests/fixtures/fake_service.mjs",
                                          &ca.server_pem, &ca.server_key, testing::read_text_file(ca.ca_pem));
  ASSERT_TRUE(service.running());
  const auto key = testing::SigningKey::make(folders.root(), "release");
  const fs::path package = folders.root() / "package";
  const std::size_t size = 2 * 1048576;
  // The package is on disk so that it can be signed, while the service is given just a byte count.
  // served_bytes therefore has to produce the same bytes the service sends for that count, or the
  // signature would not fit the download.
  authoring::testing::write_text_file(package, testing::served_bytes(size));
  const std::string releases = service.origin("localhost") + "/releases/vornakel-desktop/";
  Json manifest = Json::object();
  manifest["version"] = "0.2.0";
  manifest["url"] = releases + "vornakel-0.2.0";
  manifest["signature"] = support::base64_encode(key.sign(package, "timestamp:1 file:vornakel version:0.2.0"));
  Json package_reply = Json::object();
  package_reply["status"] = 200;
  package_reply["bytes"] = size;
  // The service pauses for 300 ms at 1048576 of 2097152 bytes, halfway through. This splits the
  // download in time, so the page can be expected to hear progress both before and after the
  // pause.
  package_reply["stall_after"] = 1048576;
  package_reply["stall_ms"] = 300;
  Json routes = Json::object();
  routes["GET /releases/vornakel-desktop/updater.json"] = Json::array({authoring::testing::json_reply(200, manifest)});
  routes["GET /releases/vornakel-desktop/vornakel-0.2.0"] = Json::array({package_reply});
  ASSERT_TRUE(service.script(routes));

  UpdaterSettings settings;
  settings.manifest_url = releases + "updater.json";
  settings.public_key = key.public_line;
  // The test's own certificate authority becomes the trusted root, so the updater can accept the
  // local service's certificate.
  settings.roots = *authoring::TrustedRoots::from_pem(testing::read_text_file(ca.ca_pem));
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  auto app = DesktopApplication::create(*lock, std::vector<std::string>{},
                                        folders.data_home() / std::string(application_identifier),
                                        platform::gtk_dialogs(), settings);
  ASSERT_TRUE(app) << app.error().text;
  WebKitWebView* view = view_of_window("ヴォルナケル — ワールド制作");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_for_start_screen(view));

  // The check has to come before the download: the first test shows that a download asked for
  // without it is refused as update_busy.
  auto probed = run_script(view, R"JS(
const door = window.__vornakel;
const heard = [];
const checked = await door.invoke("desktop_update_check");
const done = await door.invoke("desktop_update_download", { onEvent: door.channel((m) => heard.push(m)) });
return { checked, done, heard };
)JS");
  ASSERT_TRUE(probed) << probed.error();
  auto out = support::parse_json_text(*probed);
  ASSERT_TRUE(out) << *probed;
  SCOPED_TRACE(*probed);
  EXPECT_EQ((*out)["checked"]["phase"], "available");
  EXPECT_EQ((*out)["done"]["phase"], "ready");
  const Json& heard = (*out)["heard"];
  ASSERT_GE(heard.size(), 3u);  // the first chunk, one after the pause, the end
  EXPECT_EQ(heard[0]["phase"], "downloading");
  EXPECT_EQ(heard[0]["total_bytes"], size);
  // The last message must be exactly this text, with both counts equal to 2 × 1048576 = 2097152.
  EXPECT_EQ(support::to_compact_json(heard[heard.size() - 1]),
            R"({"downloaded_bytes":2097152,"phase":"ready","total_bytes":2097152})");
}

TEST(RefusedStartDialog, ShowsTheRefusalUntilItIsClosed) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  struct Seen {
    std::string title, text;
    bool warning = false;
    int buttons = 0;
    bool ok_button = false;
  } seen;
  const guint timer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
          GtkMessageDialog* dialog = GTK_MESSAGE_DIALOG(item->data);
          seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
          gchar* text = nullptr;
          GtkMessageType type = GTK_MESSAGE_OTHER;
          // g_object_get hands back a copy of the text, which is freed below, and its argument
          // list must end with a null pointer.
          g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
          seen->text = text != nullptr ? text : "";
          g_free(text);
          seen->warning = type == GTK_MESSAGE_WARNING;
          // Starts from zero at each tick, so a dialog seen twice does not have its buttons
          // counted twice.
          seen->buttons = 0;
          for (GtkResponseType response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE, GTK_RESPONSE_YES,
                                           GTK_RESPONSE_NO, GTK_RESPONSE_APPLY}) {
            // Buttons are found by asking for six standard responses, so a button with a different
            // response id would not be counted here.
            if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response) != nullptr) ++seen->buttons;
          }
          seen->ok_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK) != nullptr;
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      &seen);
  // The call holds this thread until the dialog is closed, so the timer must be installed first:
  // its callback reads the dialog and then presses OK. The checks below rely on that having
  // happened.
  platform::show_warning_dialog("ヴォルナケル — 起動できません", "アプリのインストール・更新中です。完了してから起動してください。");
  g_source_remove(timer);
  EXPECT_EQ(seen.title, "ヴォルナケル — 起動できません");
  EXPECT_EQ(seen.text, "アプリのインストール・更新中です。完了してから起動してください。");
  EXPECT_TRUE(seen.warning);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_TRUE(seen.ok_button);
}

}  // namespace
}  // namespace vornakel::desktop
