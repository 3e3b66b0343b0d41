// What a world holds beyond its objects, made in the real authoring window with the pointer and
// the keys as a person works (events put into the display server), answered by the real native
// commands on a real project folder, and tried in the local trial: a Lua script run by a gimmick,
// a handout with an image shared with one player, and a character template placed into a scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;

// Page-side helpers of the step scripts: they read what the page shows.
constexpr std::string_view page_helpers = R"JS(
const E = window.vornakelEditor;
const T = window.vornakelTrial;
const $ = (selector) => document.querySelector(selector);
const text = (selector) => document.querySelector(selector)?.textContent ?? null;
const refusal = () => [...document.querySelectorAll('.panel-refusal:not([hidden]), .error:not([hidden])')].map((e) => e.textContent).join(' ');
)JS";

// A picture of one colour, as PNG bytes: the image a handout shows.
std::string png_of(int width, int height, std::array<std::uint8_t, 3> colour) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < width * height; ++i) picture.rgba.insert(picture.rgba.end(), {colour[0], colour[1], colour[2], 255});
  const fs::path file = fs::temp_directory_path() / ("vornakel-content-" + std::to_string(::getpid()) + ".png");
  write_png(file, picture);
  std::string bytes = file_text(file);
  fs::remove(file);
  return bytes;
}

struct ContentWindow {
  testing::TempUserFolders folders;
  fs::path workspace = folders.root() / "ws";
  fs::path project = workspace / "castle";
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  SharedActivityLock lock;
  std::unique_ptr<DesktopApplication> app;
  WebKitWebView* view = nullptr;
  std::string image_id;  // the project's image asset

  // The starter world with a red crate and a magenta image among the project's assets.
  bool open() {
    ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
    fs::create_directories(workspace);
    auto session = local_authoring::create_project_session(project, "石の城");
    if (!session) return false;
    const std::string bytes = png_of(96, 64, {230, 30, 200});
    auto request = [&](std::string_view method, const std::string& path, const Json& body,
                       const std::string* raw = nullptr) -> Json {
      std::optional<std::span<const std::uint8_t>> span;
      if (raw != nullptr) span = std::span(reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size());
      auto reply = local_authoring::local_api_request(*session, method, path, body, span);
      EXPECT_TRUE(reply) << path << ": " << reply.error().to_string();
      return reply ? *reply : Json(nullptr);
    };
    const Json intent = request("POST", "/api/assets/upload-intents",
                                Json{{"name", "map.png"}, {"kind", "image"}, {"mime_type", "image/png"}, {"size", std::uint64_t{bytes.size()}}});
    image_id = intent.value("id", "");
    request("PUT", "/api/assets/" + image_id + "/upload", nullptr, &bytes);
    request("POST", "/api/assets/" + image_id + "/complete", Json::object());
    Json& document = session->state.drafts[session->state.active_draft_id]["document"];
    domain::add_starter_object(document, "object.crate", "木箱", "mesh", {2.0, 0.5, -2.0}, {1.0, 1.0, 1.0}, "#d02818");
    document["objects"]["object.crate"]["scene_id"] = "scene.start";
    if (!local_authoring::commit_project_transaction(session->root, session->state)) return false;
    auto acquired = acquire_activity_lock();
    if (!acquired) return false;
    lock = std::move(*acquired);
    const std::vector<std::string> args = {"--project", project.string()};
    auto made = DesktopApplication::create(lock, args, folders.data_home() / std::string(application_identifier), dialogs);
    if (!made) return false;
    app = std::move(*made);
    view = view_of_window("ヴォルナケル — ワールド制作");
    return view != nullptr && wait("return document.body.dataset.editorReady === 'true';");
  }

  Json run(std::string_view body) {
    auto out = run_script(view, std::string(page_helpers) + std::string(body));
    if (!out) {
      ADD_FAILURE() << out.error();
      return nullptr;
    }
    auto parsed = support::parse_json_text(*out);
    return parsed ? *parsed : Json(*out);
  }
  bool wait(std::string_view body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for_script(view, std::string(page_helpers) + std::string(body), limit);
  }
  Json document() { return project_document(project); }

  // Where the element shows (its centre), once it has come to rest: the same place three times
  // in a row a tenth of a second apart (the wheel scrolls smoothly).
  Json centre(std::string_view selector) {
    const std::string find = "const r = $(" + Json(std::string(selector)).dump() + ")?.getBoundingClientRect();"
                             "return r && r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;";
    Json at = run(find);
    for (int same = 0, turn = 0; same < 3 && turn < 100; ++turn) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      pump_until([&] { return std::chrono::steady_clock::now() > until; });
      Json now = run(find);
      same = now == at ? same + 1 : 0;
      at = std::move(now);
    }
    return at;
  }
  // The element brought into sight with the wheel over the pane that scrolls it.
  bool bring_into_sight(std::string_view selector) {
    const std::string find = "const e = $(" + Json(std::string(selector)).dump() + "); if (!e) return null;";
    for (int turn = 0; turn < 60; ++turn) {
      centre(selector);
      const Json pane = run(find + "let p = e.parentElement;"
                            "while (p && !(p.scrollHeight > p.clientHeight && getComputedStyle(p).overflowY !== 'visible')) p = p.parentElement;"
                            "if (!p) return { steps: 0 }; const r = e.getBoundingClientRect(), q = p.getBoundingClientRect();"
                            "return { steps: r.top < q.top ? -1 : r.bottom > q.bottom ? 1 : 0, x: q.left + q.width / 2, y: q.top + q.height / 2 };");
      if (!pane.is_object() || pane["steps"] == 0) return true;
      if (!scroll_at(view, pane["x"].get<double>(), pane["y"].get<double>(), pane["steps"].get<int>())) return false;
    }
    return true;
  }
  // A click of the pointer on the element, brought into sight first.
  // A person waits for what they mean to click to appear: a panel may be drawn again meanwhile.
  bool click(std::string_view selector) {
    const std::string present = "return !!$(" + Json(std::string(selector)).dump() + ");";
    if (!wait(present)) {
      ADD_FAILURE() << "not there: " << selector << " "
                    << run("return { page: location.href, view: document.body.dataset.view, trial: document.body.dataset.trial ?? null,"
                           "guests: (window.vornakelTrial?.guests ?? []).map((g) => ({ joined: g.session.joined, hidden: g.element.hidden,"
                           "handouts: Object.keys(g.session.view?.handouts ?? {}), revision: g.session.view?.state_revision ?? null })) };");
      return false;
    }
    if (!bring_into_sight(selector)) return false;
    const Json at = centre(selector);
    if (!at.is_object()) {
      ADD_FAILURE() << "not shown: " << selector;
      return false;
    }
    return click_at(view, at["x"].get<double>(), at["y"].get<double>());
  }
  // A click into a text field, its text selected and typed over.
  // It is done once the field holds the text, before any click that may follow.
  bool type_into(std::string_view selector, std::string_view text) {
    return focus(selector) && press_key("a", true) && type_text(text) &&
           wait("return $(" + Json(std::string(selector)).dump() + ").value === " + Json(std::string(text)).dump() + ";");
  }
  // The script editor shows a line holding `text` (the keys typed into it have arrived).
  bool script_shows(std::string_view text) {
    return wait("return [...document.querySelectorAll('.lua-editor .cm-line')].some((l) => l.textContent.includes(" +
                    Json(std::string(text)).dump() + "));");
  }
  // A click into a field, and typing only once the page has it focused: the view takes pointer
  // and key events on queues of their own, so a key pressed just after a click may overtake it.
  bool focus(std::string_view selector) {
    return click(selector) && wait("return document.activeElement === $(" + Json(std::string(selector)).dump() + ");");
  }
  // A choice from a drop-down list: a click on it opens the view's menu of its entries (the
  // view's own signal), and the entry shown as `label` is chosen in that menu, as a person's
  // click on it would (no window manager here draws the menu's own window to click into).
  bool choose(std::string_view selector, const std::string& label) {
    struct Pick {
      std::string label;
      bool shown = false, found = false;
    } pick{label};
    const auto shown = +[](WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer data) -> gboolean {
      auto* pick = static_cast<Pick*>(data);
      pick->shown = true;
      for (guint at = 0; at < webkit_option_menu_get_n_items(menu); ++at) {
        const gchar* shown_label = webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, at));
        if (shown_label != nullptr && pick->label == shown_label) {
          webkit_option_menu_activate_item(menu, at);
          pick->found = true;
          break;
        }
      }
      webkit_option_menu_close(menu);
      return TRUE;
    };
    const gulong handler = g_signal_connect(view, "show-option-menu", G_CALLBACK(shown), &pick);
    const bool opened = click(selector) && pump_until([&] { return pick.shown; });
    g_signal_handler_disconnect(view, handler);
    if (!pick.found) ADD_FAILURE() << "no entry " << label << " in " << selector << (opened ? "" : " (no menu)");
    return pick.found;
  }

  Picture shot(std::string_view name, bool readme = false) {
    run("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
    auto picture = take_snapshot(view);
    if (!picture) {
      ADD_FAILURE() << picture.error();
      return {};
    }
    const std::string file = std::string(name) + ".png";
    write_png(fs::path(VORNAKEL_BINARY_DIR) / file, *picture);
    if (const char* docs = std::getenv("VORNAKEL_SCREENSHOT_DIR"); docs != nullptr && readme) write_png(fs::path(docs) / file, *picture);
    return std::move(*picture);
  }
};

TEST(WorldContent, AScriptIsCheckedAtItsLineFixedAndRunByAGimmick) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  ContentWindow w;
  ASSERT_TRUE(w.open());

  ASSERT_TRUE(w.click("#section-scripts"));
  ASSERT_TRUE(w.click("#scripts-new"));
  ASSERT_TRUE(w.wait("return !!$('#scripts-list li.active') && !!$('.lua-editor .cm-content');")) << w.run("return refusal();");
  const std::string script = w.run("return $('#scripts-list li.active').dataset.entryId;").get<std::string>();
  ASSERT_TRUE(w.type_into("#scripts-form [data-field=\"title\"] input", "Lift the crate"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return text('#scripts-list li.active') === 'Lift the crate';"));

  // The third line has a syntax error: the save is refused with the check's message, and the
  // line is marked with it in the editor.
  ASSERT_TRUE(w.focus(".lua-editor .cm-content"));
  ASSERT_TRUE(type_text("local p = {2, 3, -2}"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(type_text("emit.action({type = \"object.set_transform\", target_object_id = \"object.crate\", "
                        "transform = {position = p, rotation = {0, 0, 0, 1}, scale = {1, 1, 1}}})"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(type_text("emit.log(\"lifted\" ..)"));
  ASSERT_TRUE(w.script_shows("emit.log(\"lifted\" ..)"));
  ASSERT_TRUE(w.click("#script-save"));
  ASSERT_TRUE(w.wait("return !!$('.cm-problem-message');")) << w.run("return refusal();");
  Json problem = w.run("return { refusal: refusal(), message: text('.cm-problem-message'), line: text('.cm-problem-line'),"
                       "gutter: text('.cm-problem-gutter'), result: text('#script-check-result') };");
  EXPECT_NE(problem["refusal"].get<std::string>().find("ソースを変更できません"), std::string::npos) << problem;
  EXPECT_NE(problem["refusal"].get<std::string>().find(":3: unexpected symbol near ')'"), std::string::npos) << problem;
  EXPECT_EQ(problem["refusal"].get<std::string>().find("invalid_lua:"), std::string::npos) << problem;
  EXPECT_EQ(problem["message"], R"(syntax error: [string "world-script"]:3: unexpected symbol near ')')") << problem;
  EXPECT_EQ(problem["line"], "emit.log(\"lifted\" ..)") << problem;
  EXPECT_EQ(problem["gutter"], "3") << problem;
  EXPECT_EQ(w.document()["lua_scripts"][script]["source"], "");
  w.shot("editor-script", true);

  // Fixed at the end of the line and saved with Ctrl+S: stored, and checked again.
  ASSERT_TRUE(w.click(".cm-problem-line"));
  ASSERT_TRUE(w.wait("return document.activeElement === $('.lua-editor .cm-content');"));
  ASSERT_TRUE(press_key("End"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(press_key("BackSpace"));
  ASSERT_TRUE(type_text(")"));
  ASSERT_TRUE(press_key("s", true));
  ASSERT_TRUE(w.wait("return text('#script-check-result') === '構文の問題はありません。' && !$('.cm-problem-message');"))
      << w.run("return { refusal: refusal(), result: text('#script-check-result') };");
  const std::string fixed =
      "local p = {2, 3, -2}\nemit.action({type = \"object.set_transform\", target_object_id = \"object.crate\", "
      "transform = {position = p, rotation = {0, 0, 0, 1}, scale = {1, 1, 1}}})\nemit.log(\"lifted\")";
  ASSERT_TRUE(w.wait("return E.session.document.lua_scripts[" + Json(script).dump() + "]?.source === " + Json(fixed).dump() + ";"))
      << w.run("return E.session.document.lua_scripts;");
  EXPECT_EQ(w.document()["lua_scripts"][script]["source"], fixed);

  // The script may move objects.
  ASSERT_TRUE(w.click("#script-actions input[data-action=\"object.set_transform\"]"));
  ASSERT_TRUE(w.wait("return (E.session.document.lua_scripts[" + Json(script).dump() + "]?.allowed_actions ?? []).includes('object.set_transform');"));

  // A second script, a predicate that holds, for the gimmick's condition.
  ASSERT_TRUE(w.click("#scripts-new"));
  ASSERT_TRUE(w.wait("const li = $('#scripts-list li.active'); return !!li && li.dataset.entryId !== " + Json(script).dump() + ";"))
      << w.run("return refusal();");
  const std::string ready = w.run("return $('#scripts-list li.active').dataset.entryId;").get<std::string>();
  ASSERT_TRUE(w.type_into("#scripts-form [data-field=\"title\"] input", "Ready"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return text('#scripts-list li.active') === 'Ready';"));
  ASSERT_TRUE(w.focus(".lua-editor .cm-content"));
  ASSERT_TRUE(type_text("return true"));
  ASSERT_TRUE(w.script_shows("return true"));
  ASSERT_TRUE(w.click("#script-save"));
  ASSERT_TRUE(w.wait("return E.session.document.lua_scripts[" + Json(ready).dump() + "]?.source === 'return true' && "
                     "text('#script-check-result') === '構文の問題はありません。';")) << w.run("return refusal();");

  // A manual gimmick made in the gimmick editor runs the first script, on the condition the
  // second answers; it lets the script do what it declares to what its source names.
  ASSERT_TRUE(w.click("#section-gimmicks"));
  ASSERT_TRUE(w.click("#gimmick-create"));
  ASSERT_TRUE(w.wait("return !!$('.overlay .dialog input');"));
  ASSERT_TRUE(w.type_into(".overlay .dialog input", "Lift"));
  ASSERT_TRUE(w.click(".overlay [data-answer='confirm']"));
  ASSERT_TRUE(w.wait("return !!$('#gimmick-list .selected') && !!$('[data-field=\"gimmick.script\"]');")) << w.run("return refusal();");
  const std::string gimmick = w.run("return $('#gimmick-list .selected').dataset.automationId;").get<std::string>();
  const std::string stored_gimmick = "E.session.document.automations[" + Json(gimmick).dump() + "]";
  const std::string row = "li[data-automation-id=\"" + gimmick + "\"]";
  ASSERT_TRUE(w.choose("[data-field='gimmick.script']", "Lift the crate"));
  ASSERT_TRUE(w.wait("return " + stored_gimmick + "?.script_id === " + Json(script).dump() + " && E.session.busy === 0;")) << w.run("return refusal();");
  ASSERT_TRUE(w.choose("[data-field='condition-root-add']", "Luaの判定"));
  ASSERT_TRUE(w.wait("return " + stored_gimmick + "?.condition?.type === 'lua.predicate' && !!$('[data-field=\"condition.root.script\"]');"))
      << w.run("return refusal();");
  ASSERT_TRUE(w.choose("[data-field='condition.root.script']", "Ready"));
  ASSERT_TRUE(w.wait("return " + stored_gimmick + "?.condition?.script_id === " + Json(ready).dump() + " && E.session.busy === 0;"))
      << w.run("return refusal();");
  const Json stored = w.document()["automations"][gimmick];
  EXPECT_EQ(stored["title"], "Lift");
  EXPECT_EQ(stored["trigger"], (Json{{"type", "manual.triggered"}}));
  EXPECT_EQ(stored["scene_id"], "scene.start");
  EXPECT_EQ(stored["condition"], (Json{{"type", "lua.predicate"}, {"script_id", ready}}));
  EXPECT_EQ(support::to_compact_json(stored["capabilities"]), R"({"actions":["object.set_transform"],"objects":["object.crate"]})") << stored;
  ASSERT_TRUE(w.wait("return text('#gimmick-script-grants') === 'スクリプトに許す動作: 物体を動かす／物体: 木箱';"))
      << w.run("return text('#gimmick-script-grants');");

  // The gimmick opens the script it runs, which lists the gimmick, which opens it again; its
  // condition opens the predicate, which lists the gimmick as asking it.
  const auto in_scripts_at = [&](const std::string& id) {
    return w.wait("return document.body.dataset.section === 'scripts' && $('#scripts-list li.active')?.dataset.entryId === " + Json(id).dump() + ";");
  };
  const auto in_gimmicks_at_it = [&] {
    return w.wait("return document.body.dataset.section === 'gimmicks' && $('#gimmick-list .selected')?.dataset.automationId === " + Json(gimmick).dump() + ";");
  };
  ASSERT_TRUE(w.click("#gimmick-form .gimmick-script button"));
  ASSERT_TRUE(in_scripts_at(script)) << w.run("return document.body.dataset.section;");
  ASSERT_TRUE(w.wait("return text('#script-gimmicks " + row + "') === 'Lift（実行）';")) << w.run("return text('#script-gimmicks');");
  ASSERT_TRUE(w.click("#script-gimmicks " + row + " button"));
  ASSERT_TRUE(in_gimmicks_at_it()) << w.run("return document.body.dataset.section;");
  ASSERT_TRUE(w.click("#gimmick-condition [data-field=\"condition.root.script\"] + button"));
  ASSERT_TRUE(in_scripts_at(ready)) << w.run("return document.body.dataset.section;");
  ASSERT_TRUE(w.wait("return text('#script-gimmicks " + row + "') === 'Lift（条件の判定）';"))
      << w.run("return text('#script-gimmicks');");
  ASSERT_TRUE(w.click("#script-gimmicks " + row + " button"));
  ASSERT_TRUE(in_gimmicks_at_it()) << w.run("return document.body.dataset.section;");

  // In the trial the gimmick's button runs the script, which lifts the crate.
  ASSERT_TRUE(w.click("#trial-button"));
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && !!$('#manual-gimmicks [data-automation-id=\"" + gimmick + "\"]');"))
      << w.run("return refusal();");
  ASSERT_TRUE(w.click("#manual-gimmicks [data-automation-id=\"" + gimmick + "\"]"));
  ASSERT_TRUE(w.wait("return T.session.view.objects['object.crate']?.transform?.position?.[1] === 3;"))
      << w.run("return { refusal: refusal(), crate: T.session.view.objects['object.crate']?.transform, logs: T.session.view.automation_logs };");
  ASSERT_TRUE(w.click("#trial-stop"));
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
}

// Pixels of the element's box (page coordinates) that satisfy `test`.
template <class Test>
int count_in(const Picture& picture, const Json& box, Test test) {
  int count = 0;
  if (!box.is_object()) return 0;
  for (int y = static_cast<int>(box["top"].get<double>()); y < static_cast<int>(box["bottom"].get<double>()); ++y)
    for (int x = static_cast<int>(box["left"].get<double>()); x < static_cast<int>(box["right"].get<double>()); ++x)
      if (x >= 0 && y >= 0 && x < picture.width && y < picture.height && test(picture.at(x, y))) ++count;
  return count;
}
bool magenta(std::array<int, 3> p) { return p[0] > 180 && p[1] < 90 && p[2] > 150; }

TEST(WorldContent, AHandoutWithAnImageIsSharedWithOnePlayerAndNotASpectator) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  ContentWindow w;
  ASSERT_TRUE(w.open());
  const std::string image = Json(w.image_id).dump();

  ASSERT_TRUE(w.click("#section-handouts"));
  ASSERT_TRUE(w.click("#handouts-new"));
  ASSERT_TRUE(w.wait("return !!$('#handouts-list li.active') && !!$('#handout-body');")) << w.run("return refusal();");
  const std::string handout = w.run("return $('#handouts-list li.active').dataset.entryId;").get<std::string>();
  const std::string row = "li[data-handout-id=\"" + handout + "\"]";
  ASSERT_TRUE(w.type_into("#handouts-form [data-field=\"title\"] input", "Castle map"));
  ASSERT_TRUE(press_key("Return"));

  // The body is typed, an image of the project put in at the caret, and raw HTML added; the
  // preview draws it as a session does, the HTML as its text.
  ASSERT_TRUE(w.focus("#handout-body"));
  ASSERT_TRUE(type_text("# North tower"));
  ASSERT_TRUE(press_key("Return") && press_key("Return"));
  ASSERT_TRUE(type_text("The gate is *open*."));
  ASSERT_TRUE(press_key("Return") && press_key("Return"));
  ASSERT_TRUE(w.click("#handout-images .image-choice[data-asset-id=" + image + "]"));
  ASSERT_TRUE(w.wait("return $('#handout-body').value.includes('asset://" + w.image_id + "');"));
  ASSERT_TRUE(press_key("Return") && press_key("Return"));
  ASSERT_TRUE(type_text("<b>not bold</b>"));
  ASSERT_TRUE(w.wait("return $('#handout-body').value.endsWith('<b>not bold</b>');"));
  ASSERT_TRUE(w.click("#handouts-form [data-field=\"title\"] input"));
  const std::string body = "# North tower\n\nThe gate is *open*.\n\n![map](asset://" + w.image_id + ")\n\n<b>not bold</b>";
  ASSERT_TRUE(w.wait("return E.session.document.handouts[" + Json(handout).dump() + "]?.body === " + Json(body).dump() + ";"))
      << w.run("return { refusal: refusal(), handout: E.session.document.handouts };");
  EXPECT_EQ(w.document()["handouts"][handout]["body"], body);
  ASSERT_TRUE(w.wait("const img = $('#handout-preview img.md-image'); return !!img && img.complete && img.naturalWidth === 96 && text('#handout-preview h1') === 'North tower';"))
      << w.run("return $('#handout-preview').innerHTML;");
  Json preview = w.run("return { em: text('#handout-preview em'), html: [...document.querySelectorAll('#handout-preview .md-html')].map((e) => e.textContent),"
                       "bold: document.querySelectorAll('#handout-preview b').length, image: $('#handout-preview img.md-image').dataset.assetId };");
  EXPECT_EQ(preview["em"], "open");
  EXPECT_EQ(preview["html"], Json::array({"<b>", "</b>"}));
  EXPECT_EQ(preview["bold"], 0);
  EXPECT_EQ(preview["image"], w.image_id);
  w.shot("editor-handout", true);

  // In the trial a player and a spectator join beside the author; the handout is unshared.
  ASSERT_TRUE(w.click("#trial-button"));
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && !!$('#handouts " + row + "');")) << w.run("return refusal();");
  ASSERT_TRUE(w.type_into("#guest-name", "Player"));
  ASSERT_TRUE(w.click("#guest-join"));
  ASSERT_TRUE(w.wait("return !$('[data-testid=guest-panel]').hidden && T.guest.session.own()?.ready === true;")) << w.run("return refusal();");
  ASSERT_TRUE(w.choose("#guest-role", "見学"));
  ASSERT_TRUE(w.wait("return $('#guest-role').value === 'spectator';")) << w.run("return $('#guest-role').value;");
  ASSERT_TRUE(w.type_into("#guest-name", "Watcher"));
  ASSERT_TRUE(w.click("#guest-join"));
  ASSERT_TRUE(w.wait("return !$('[data-testid=guest2-panel]').hidden && T.guests[1].session.own()?.ready === true;")) << w.run("return refusal();");
  const Json joined = w.run("return { player: T.guests[0].session.view.participant_id, role: T.guests[0].session.view.role,"
                            "spectator: T.guests[1].session.view.participant_id, other: T.guests[1].session.view.role };");
  EXPECT_EQ(joined["role"], "pl");
  EXPECT_EQ(joined["other"], "spectator");
  const std::string player = joined["player"].get<std::string>();
  EXPECT_FALSE(w.run("return !!$('#guest-handouts " + row + "') || !!$('#guest2-handouts " + row + "');").get<bool>());

  // The author shares it with the player alone.
  ASSERT_TRUE(w.click("#handouts " + row + " .handout-choices input[data-participant-id=\"" + player + "\"]"));
  ASSERT_TRUE(w.click("#handouts " + row + " .handout-choices button"));
  ASSERT_TRUE(w.wait("return !!$('#guest-handouts " + row + "') && T.guests[1].session.view.state_revision === T.session.view.state_revision;"))
      << w.run("return { refusal: refusal(), audience: T.session.view.handouts };");
  EXPECT_EQ(w.run("return T.session.view.handouts[" + Json(handout).dump() + "].audience;"),
            (Json{{"participant_ids", Json::array({player})}, {"scope", "participants"}}));
  EXPECT_NE(w.run("return text('#handouts " + row + " .handout-shared');").get<std::string>().find("Player"), std::string::npos);
  EXPECT_FALSE(w.run("return !!$('#guest2-handouts " + row + "');").get<bool>());
  EXPECT_EQ(w.run("return text('#guest2-handouts');"), "見られる資料はありません。");

  // Opened in the player's panel, it shows its text and its image.
  ASSERT_TRUE(w.click("#guest-handouts " + row + " summary"));
  ASSERT_TRUE(w.wait("const img = $('#guest-handouts " + row + " img.md-image'); return !!img && img.complete && img.naturalWidth === 96;"))
      << w.run("return $('#guest-handouts').innerHTML;");
  EXPECT_EQ(w.run("return text('#guest-handouts " + row + " h1');"), "North tower");
  ASSERT_TRUE(w.bring_into_sight("#guest-handouts " + row + " img.md-image"));
  w.centre("#guest-handouts " + row + " img.md-image");
  const Json box = w.run("const r = $('#guest-handouts " + row + " img.md-image').getBoundingClientRect();"
                         "return { left: r.left + 4, top: r.top + 4, right: r.right - 4, bottom: r.bottom - 4 };");
  const Picture picture = w.shot("preview-handout-shared");
  EXPECT_GT(count_in(picture, box, magenta), 1000) << box;
  ASSERT_TRUE(w.click("#trial-stop"));
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
}

TEST(WorldContent, ACharacterTemplateIsMadeAndPlacedIntoTheScene) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  ContentWindow w;
  ASSERT_TRUE(w.open());

  ASSERT_TRUE(w.click("#section-characters"));
  ASSERT_TRUE(w.click("#characters-new"));
  ASSERT_TRUE(w.wait("return !!$('#characters-list li.active') && !!$('#character-statuses');")) << w.run("return refusal();");
  const std::string id = w.run("return $('#characters-list li.active').dataset.entryId;").get<std::string>();
  const auto stored = [&] { return w.document()["character_templates"][id]; };
  const auto applied = [&](const std::string& test) {
    return w.wait("const c = E.session.document.character_templates[" + Json(id).dump() + "]; return !!c && (" + test + ");");
  };
  ASSERT_TRUE(w.type_into("#characters-form [data-field=\"name\"] input", "Guard Captain"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(applied("c.name === 'Guard Captain'"));

  // A status of its own with a value and an upper bound, on the HUD; a parameter; an expression
  // with the project's image, which is its portrait too.
  ASSERT_TRUE(w.click("#character-status-add"));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('#character-statuses tbody tr').length === 3;"));
  const std::string status = "#character-statuses tbody tr:last-child ";
  ASSERT_TRUE(w.type_into(status + "[data-field=\"name\"] input", "Morale"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(applied("c.statuses[2]?.name === 'Morale'"));
  ASSERT_TRUE(w.type_into(status + "[data-field=\"value\"] input", "7"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(applied("c.statuses[2]?.value === 7"));
  ASSERT_TRUE(w.type_into(status + "[data-field=\"constraints.max\"] input", "10"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(applied("c.statuses[2]?.constraints?.max === 10"));
  ASSERT_TRUE(w.click(status + "input[aria-label=\"HUDに出す\"]"));
  ASSERT_TRUE(applied("(c.hud_status_ids ?? []).includes(c.statuses[2].id)"));
  ASSERT_TRUE(w.click("#character-parameter-add"));
  ASSERT_TRUE(w.wait("return !!$('#character-parameters tbody tr');"));
  ASSERT_TRUE(w.type_into("#character-parameters tbody tr [data-field=\"value\"] input", "Spear"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(applied("c.parameters[0]?.value === 'Spear'"));
  ASSERT_TRUE(w.click("#character-expression-add"));
  ASSERT_TRUE(w.wait("return !!$('#character-expressions tbody tr select');"));
  ASSERT_TRUE(w.choose("#character-expressions tbody tr select", "map.png"));
  ASSERT_TRUE(applied("c.expressions[0]?.portrait_asset_id === " + Json(w.image_id).dump())) << w.run("return refusal();");
  ASSERT_TRUE(w.choose("#characters-form [data-field=\"portrait_asset_id\"] select", "map.png"));
  ASSERT_TRUE(applied("c.portrait_asset_id === " + Json(w.image_id).dump())) << w.run("return refusal();");
  ASSERT_TRUE(w.wait("return !!$('#characters-form img.portrait-preview')?.complete;"));
  const Json made = stored();
  EXPECT_EQ(made["name"], "Guard Captain");
  EXPECT_EQ(made["statuses"][2]["name"], "Morale");
  EXPECT_EQ(made["statuses"][2]["value"], 7);
  EXPECT_EQ(made["parameters"][0]["value"], "Spear");
  EXPECT_EQ(made["expressions"][0]["portrait_asset_id"], w.image_id);
  EXPECT_EQ(made["portrait_asset_id"], w.image_id);

  // Placed into the scene shown, it stands there as its object.
  ASSERT_TRUE(w.click("#character-place-button"));
  ASSERT_TRUE(w.wait("return !!$('#character-place li[data-object-id]');")) << w.run("return refusal();");
  const std::string placed = w.run("return $('#character-place li[data-object-id]').dataset.objectId;").get<std::string>();
  const Json object = w.document()["objects"][placed];
  EXPECT_EQ(object["kind"], "character_entity");
  EXPECT_EQ(object["scene_id"], "scene.start");
  EXPECT_EQ(object["components"]["character_entity"]["character_id"], id);
  EXPECT_EQ(object["name"], "Guard Captain");
  w.shot("editor-character");

  // The trial has the character with its statuses, and its object in the scene.
  ASSERT_TRUE(w.click("#trial-button"));
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && !!$('#characters [data-character-id=\"" + id + "\"]');"))
      << w.run("return { refusal: refusal(), characters: T?.session.view?.characters };");
  Json trial = w.run("const li = $('#characters [data-character-id=\"" + id + "\"]');"
                     "return { name: li.querySelector('.name').textContent, morale: [...li.querySelectorAll('.status')].find((s) => s.firstChild.textContent === 'Morale')?.querySelector('.value').textContent,"
                     "object: T.session.view.objects[" + Json(placed).dump() + "]?.components?.character_entity ?? null };");
  EXPECT_EQ(trial["name"], "Guard Captain") << trial;
  EXPECT_EQ(trial["morale"], "7") << trial;
  EXPECT_EQ(trial["object"], (Json{{"character_id", id}})) << trial;
  ASSERT_TRUE(w.click("#trial-stop"));
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
}

// A cut-in's timing is held to the rules' ranges by the native side: a refused value stays in
// its field with the rule's message beside it, and a value in range is stored.
TEST(WorldContent, ACutInsTimingIsRefusedOutOfRangeAndKeptInItsField) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  ContentWindow w;
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.click("#section-cutins"));
  ASSERT_TRUE(w.click("#cutins-new"));
  ASSERT_TRUE(w.wait("return !!$('#cutins-list li.active') && !!$('#cutins-form [data-field=\"duration_ms\"] input');")) << w.run("return refusal();");
  const std::string id = w.run("return $('#cutins-list li.active').dataset.entryId;").get<std::string>();
  const std::string duration = "#cutins-form [data-field=\"duration_ms\"] input";

  ASSERT_TRUE(w.type_into(duration, "0"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return !!$('.world-section .panel-refusal:not([hidden])');"));
  Json refused = w.run("return { text: text('.world-section .panel-refusal p'), code: text('.world-section .panel-refusal code'),"
                       "value: $(" + Json(duration).dump() + ").value, marked: $(" + Json(duration).dump() + ").classList.contains('refused') };");
  EXPECT_EQ(refused["text"], "表示時間（ミリ秒）を変更できません: 演出時間は1msから24時間です入力した値をもう一度適用") << refused;
  EXPECT_EQ(refused["code"], "invalid_document") << refused;
  EXPECT_EQ(refused["value"], "0");
  EXPECT_EQ(refused["marked"], true);
  EXPECT_EQ(w.document()["cutins"][id]["duration_ms"], 3000);

  ASSERT_TRUE(w.type_into(duration, "1500"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return E.session.document.cutins[" + Json(id).dump() + "]?.duration_ms === 1500 && !!$('.world-section .panel-refusal[hidden]');"))
      << w.run("return refusal();");
  ASSERT_TRUE(w.choose("#cutins-form [data-field=\"image_asset_id\"] select", "map.png"));
  ASSERT_TRUE(w.wait("return E.session.document.cutins[" + Json(id).dump() + "]?.image_asset_id === " + Json(w.image_id).dump() + ";"))
      << w.run("return refusal();");
  EXPECT_EQ(w.document()["cutins"][id]["duration_ms"], 1500);
}

}  // namespace
}  // namespace vornakel::desktop
