// The draft editor in the real authoring window, as a user works in it: every step is the
// pointer's or the keyboard's input to the window, answered by the real native commands on a
// real project folder, and checked in the project's files and in the pixels the window shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "asset_validation/tests/gltf_builder.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;

// Small page-side helpers every step script starts with.
constexpr std::string_view page_helpers = R"JS(
const E = window.vornakelEditor;
const row = (id) => document.querySelector(`.object-tree li[data-object-id="${id}"]`);
const revision = () => Number(document.body.dataset.draftRevision);
)JS";

std::string script(std::string_view body) { return std::string(page_helpers) + std::string(body); }

// A text inside single quotes of the shell.
std::string quoted(std::string text) {
  for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 4)) text.replace(at, 1, "'\\''");
  return text;
}

Json rename(const std::string& id, const std::string& name) {
  return Json::array({Json{{"type", "object.rename"}, {"target_object_id", id}, {"name", name}}});
}

struct EditorWindow {
  testing::TempUserFolders folders;
  fs::path workspace = folders.root() / "ws";
  fs::path project = workspace / "castle";
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  SharedActivityLock lock;
  std::unique_ptr<DesktopApplication> app;
  WebKitWebView* view = nullptr;
  // Changes the stored drafts (keyed by id, the active one named) before the window opens them.
  std::function<void(Json& drafts, const std::string& active)> prepare;

  bool open() {
    ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
    fs::create_directories(workspace);
    auto session = local_authoring::create_project_session(project, "石の城");
    if (!session) {
      ADD_FAILURE() << session.error().to_string();
      return false;
    }
    Json& document = session->state.drafts[session->state.active_draft_id]["document"];
    domain::add_starter_object(document, "object.crate", "木箱", "mesh", {0.0, 0.5, 0.0}, {1.0, 1.0, 1.0}, "#d02818");
    document["objects"]["object.crate"]["scene_id"] = "scene.start";
    if (prepare) prepare(session->state.drafts, session->state.active_draft_id);
    if (!local_authoring::commit_project_transaction(session->root, session->state)) return false;
    auto acquired = acquire_activity_lock();
    if (!acquired) return false;
    lock = std::move(*acquired);
    const std::vector<std::string> args = {"--project", project.string()};
    auto made = DesktopApplication::create(lock, args, folders.data_home() / std::string(application_identifier), dialogs);
    if (!made) {
      ADD_FAILURE() << made.error().text;
      return false;
    }
    app = std::move(*made);
    view = view_of_window("ヴォルナケル — ワールド制作");
    return view != nullptr &&
           wait_for_script(view, "return document.body.dataset.editorReady === 'true' && Number(document.querySelector('.viewport').dataset.frames) > 0;");
  }

  // An AI application's edit of the active draft through the MCP server, while the window runs.
  bool edit_elsewhere(const Json& operations) {
    const std::string command = "'" + std::string(VORNAKEL_NODE) + "' '" + std::string(VORNAKEL_SOURCE_DIR) +
                                "/tests/e2e/window/mcp_edit.mjs' '" + std::string(VORNAKEL_BINARY_DIR) + "/desktop/vornakel' '" +
                                workspace.string() + "' castle '" + quoted(operations.dump()) + "' >/dev/null";
    struct Run {
      std::atomic<bool> done = false;
      int status = -1;
    };
    auto edit = std::make_shared<Run>();
    std::thread([command, edit] {
      edit->status = std::system(command.c_str());
      edit->done = true;
    }).detach();
    if (!pump_until([&] { return edit->done.load(); })) return false;
    EXPECT_EQ(edit->status, 0) << operations;
    return edit->status == 0;
  }
  // Where an element shows in the page (its centre), for the pointer.
  Json centre(std::string_view selector) {
    return run("const r = document.querySelector(" + Json(std::string(selector)).dump() + ")?.getBoundingClientRect();"
               "return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;");
  }
  // Where the element shows once it has come to rest (the wheel scrolls smoothly): the same
  // place three times in a row, a tenth of a second apart.
  Json centre_at_rest(std::string_view selector) {
    Json at = centre(selector);
    for (int same = 0, turn = 0; same < 3 && turn < 100; ++turn) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      pump_until([&] { return std::chrono::steady_clock::now() > until; });
      Json now = centre(selector);
      same = now == at ? same + 1 : 0;
      at = std::move(now);
    }
    return at;
  }
  // A click of the pointer on the element the selector finds, scrolled into sight first with
  // the wheel over the pane that holds it.
  bool click(std::string_view selector) {
    if (!bring_into_sight(selector)) return false;
    const Json at = centre_at_rest(selector);
    if (!at.is_object()) {
      ADD_FAILURE() << "not shown: " << selector;
      return false;
    }
    return click_at(view, at["x"].get<double>(), at["y"].get<double>());
  }
  // A click into a field, done once the page has it focused: the view takes pointer and key
  // events on queues of their own, so keys pressed just after a click may overtake it.
  bool focus(std::string_view selector) {
    return click(selector) && wait("return document.activeElement === document.querySelector(" +
                                       Json(std::string(selector)).dump() + ");");
  }
  // The element scrolled into sight with the wheel over the pane that holds it (its top, when
  // it is taller than the pane).
  bool bring_into_sight(std::string_view selector) {
    const std::string find = "const e = document.querySelector(" + Json(std::string(selector)).dump() + "); if (!e) return null;";
    for (int turn = 0; turn < 40; ++turn) {
      centre_at_rest(selector);
      const Json pane = run(find + "let p = e.parentElement;"
                            "while (p && !(p.scrollHeight > p.clientHeight && getComputedStyle(p).overflowY !== 'visible')) p = p.parentElement;"
                            "if (!p) return { steps: 0 }; const r = e.getBoundingClientRect(), q = p.getBoundingClientRect();"
                            "const fits = r.height <= q.height;"
                            "return { steps: r.top < q.top && fits ? -1 : r.bottom > q.bottom && r.top > q.top ? 1 : 0, x: q.left + q.width / 2, y: q.top + q.height / 2 };");
      if (!pane.is_object() || pane["steps"] == 0) break;
      if (!scroll_at(view, pane["x"].get<double>(), pane["y"].get<double>(), pane["steps"].get<int>())) return false;
    }
    return true;
  }

  // The objects selected as a person does: a click on the first one's row in the tree, a
  // Ctrl-click on each other's; none: a click on the sky of the view.
  bool select(const std::vector<std::string>& ids) {
    std::string shown;
    for (const auto& id : ids) shown += (shown.empty() ? "" : " ") + id;
    if (ids.empty()) {
      const Json sky = run("const r = E.viewport.canvas.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 6 };");
      if (!click_at(view, sky["x"].get<double>(), sky["y"].get<double>())) return false;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0 && !hold_key("Control_L", true)) return false;
      const bool clicked = click(".object-tree li[data-object-id=\"" + ids[i] + "\"] .tree-name");
      if (i > 0) hold_key("Control_L", false);
      if (!clicked || !wait("return document.body.dataset.selection.split(' ').length === " + std::to_string(i + 1) + ";")) break;
    }
    if (wait("return document.body.dataset.selection === " + Json(shown).dump() + ";")) return true;
    ADD_FAILURE() << "selected " << run("return document.body.dataset.selection;") << " for " << shown;
    return false;
  }

  // The in-page dialog answered: `text` typed into its field when given, then its confirm button.
  bool answer(const std::optional<std::string>& text) {
    if (!wait("return !!document.querySelector('.overlay .dialog [data-answer=\"confirm\"]');")) {
      ADD_FAILURE() << "no dialog to answer";
      return false;
    }
    if (text && !type_into(".overlay .dialog input", *text)) return false;
    return click(".overlay .dialog [data-answer=\"confirm\"]");
  }

  // The entry shown as `label` chosen from the drop-down list.
  bool pick(const std::string& selector, const std::string& label) {
    auto chosen = choose(view, selector, label);
    if (!chosen) ADD_FAILURE() << chosen.error();
    return chosen.has_value();
  }

  // A file picked in the chooser that the asset panel's upload button opens.
  bool upload(const fs::path& file) {
    auto chosen = choose_files(view, "#upload-button", {file});
    if (!chosen) ADD_FAILURE() << chosen.error();
    return chosen.has_value();
  }

  // Text typed into a field with the keys, its old text taken away first; the field commits as
  // when a person leaves it.
  bool type_into(const std::string& selector, std::string_view text) {
    auto typed = fill(view, selector, text);
    if (!typed) ADD_FAILURE() << typed.error();
    return typed.has_value();
  }

  // The tree's row of an object pressed with the pointer and carried onto another's row, let go
  // at `along` of its height (under a quarter: before it; over three quarters: after it).
  bool drag_row(const std::string& moved, const std::string& onto, double along) {
    const Json from = centre(".object-tree li[data-object-id=\"" + moved + "\"]");
    const Json to = run("const r = row(" + Json(onto).dump() + ")?.getBoundingClientRect();"
                        "return r ? { x: r.left + 40, y: r.top + r.height * " + std::to_string(along) + " } : null;");
    if (!from.is_object() || !to.is_object()) {
      ADD_FAILURE() << "no row to drag: " << moved << " onto " << onto;
      return false;
    }
    return drag_between(view, from["x"].get<double>(), from["y"].get<double>(), to["x"].get<double>(), to["y"].get<double>());
  }

  Json run(std::string_view body) {
    auto out = run_script(view, script(body));
    if (!out) {
      ADD_FAILURE() << out.error();
      return nullptr;
    }
    auto parsed = support::parse_json_text(*out);
    return parsed ? *parsed : Json(*out);
  }
  bool wait(std::string_view body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for_script(view, script(body), limit);
  }
  // Waits until the page shows a draft revision above `than` (one more answered command).
  bool revision_above(std::uint64_t than) {
    return wait_for_script(view, "return Number(document.body.dataset.draftRevision) > " + std::to_string(than) + ";");
  }
  std::uint64_t revision() { return run("return revision();").get<std::uint64_t>(); }
  // The picture after the page has drawn a frame of its current state; the README's pictures
  // also go to VORNAKEL_SCREENSHOT_DIR when it is set.
  Picture shot(std::string_view name, bool readme = false) {
    run("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
    auto picture = take_snapshot(view);
    if (!picture) {
      ADD_FAILURE() << picture.error();
      return {};
    }
    write_png(fs::path(VORNAKEL_BINARY_DIR) / ("editor-" + std::string(name) + ".png"), *picture);
    if (const char* docs = std::getenv("VORNAKEL_SCREENSHOT_DIR"); docs != nullptr && readme) write_png(fs::path(docs) / ("editor-" + std::string(name) + ".png"), *picture);
    return std::move(*picture);
  }
};

// How many pixels of the square of `radius` around (x, y) satisfy `test`.
template <class Test>
int count_around(const Picture& picture, double x, double y, int radius, Test test) {
  int count = 0;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
      if (px >= 0 && py >= 0 && px < picture.width && py < picture.height && test(picture.at(px, py))) ++count;
    }
  return count;
}
bool reddish(std::array<int, 3> p) { return p[0] > 90 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; }

TEST(DraftEditor, AUserEditsAWorldInTheWindow) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const auto row_of = [](const std::string& id) { return ".object-tree li[data-object-id=\"" + id + "\"]"; };
  const std::string x_field = ".inspector [data-field=\"position\"] input[data-axis=\"x\"]";
  const std::string friction_field = "[data-field=\"physics.friction\"] input";

  // The view draws the crate where the page says it is; a click on those pixels selects it.
  Json at = w.run("return E.clientPointOfObject('object.crate');");
  Picture picture = w.shot("opened");
  EXPECT_GT(count_around(picture, at["x"].get<double>(), at["y"].get<double>(), 3, reddish), 30) << at;
  ASSERT_TRUE(click_at(w.view, at["x"].get<double>(), at["y"].get<double>()));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';")) << w.run("return document.body.dataset.selection;");
  Json picked = w.run(R"JS(
return { selection: document.body.dataset.selection, name: document.getElementById("inspector-name")?.value,
         row: row("object.crate").classList.contains("selected") };
)JS");
  EXPECT_EQ(picked["selection"], "object.crate");
  EXPECT_EQ(picked["name"], "木箱");
  EXPECT_EQ(picked["row"], true);
  picture = w.shot("selected");
  // The gizmo stands on the selected crate: its green Y arrow is drawn where its handle is.
  Json handle = w.run("return E.viewport.gizmoHandlePoint('Y');");
  const auto arrow_green = [](std::array<int, 3> p) { return p[1] > 120 && p[1] > 2 * p[0] && p[1] > 2 * p[2]; };
  EXPECT_GT(count_around(picture, handle["x"].get<double>(), handle["y"].get<double>(), 6, arrow_green), 10) << "no gizmo on the selection";

  // The gizmo's X handle dragged to the right moves the crate along +x: one command.
  std::uint64_t before = w.revision();
  const Json x_handle = w.run("return E.viewport.gizmoHandlePoint('X');");
  ASSERT_TRUE(x_handle.is_object());
  const double hx = x_handle["x"].get<double>(), hy = x_handle["y"].get<double>();
  // The pointer over the handle lights its axis before the press.
  pointer_move(w.view, hx, hy);
  w.wait("return !!E.viewport.gizmo.axis;");
  Json dragged = w.run("return { axis: E.viewport.gizmo.axis };");
  EXPECT_EQ(dragged["axis"], "X");
  ASSERT_TRUE(drag_between(w.view, hx, hy, hx + 120, hy, 10));
  ASSERT_TRUE(w.revision_above(before));
  const double moved_x = project_document(w.project)["objects"]["object.crate"]["transform"]["position"][0].get<double>();
  EXPECT_GT(moved_x, 0.2);
  EXPECT_DOUBLE_EQ(project_document(w.project)["objects"]["object.crate"]["transform"]["position"][2].get<double>(), 0.0);
  Json moved_at = w.run("return E.clientPointOfObject('object.crate');");
  EXPECT_GT(moved_at["x"].get<double>(), at["x"].get<double>() + 20);
  picture = w.shot("moved");
  EXPECT_GT(count_around(picture, moved_at["x"].get<double>(), moved_at["y"].get<double>(), 6, reddish), 30);

  // The inspector's numbers move it too; undo and redo walk the draft's history.
  before = w.revision();
  ASSERT_TRUE(w.type_into(x_field, "3"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_DOUBLE_EQ(project_document(w.project)["objects"]["object.crate"]["transform"]["position"][0].get<double>(), 3.0);
  before = w.revision();
  ASSERT_TRUE(w.click("#undo-button"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_DOUBLE_EQ(project_document(w.project)["objects"]["object.crate"]["transform"]["position"][0].get<double>(), moved_x);
  before = w.revision();
  ASSERT_TRUE(press_key("Z", true));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_DOUBLE_EQ(project_document(w.project)["objects"]["object.crate"]["transform"]["position"][0].get<double>(), 3.0);
  EXPECT_EQ(w.run("return document.querySelector('.inspector [data-field=\"position\"] input[data-axis=\"x\"]').value;"), "3");

  // A box from the add menu, then dragged with the pointer onto the crate in the tree: now its
  // child.
  before = w.revision();
  ASSERT_TRUE(w.click("#add-box"));
  ASSERT_TRUE(w.revision_above(before));
  const std::string box = w.run("return document.body.dataset.selection;").get<std::string>();
  Json document = project_document(w.project);
  ASSERT_TRUE(document["objects"].contains(box)) << box;
  EXPECT_EQ(document["objects"][box]["components"]["geometry"]["primitive"], "box");
  before = w.revision();
  ASSERT_TRUE(w.drag_row(box, "object.crate", 0.5));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(project_document(w.project)["objects"][box]["parent_id"], "object.crate");
  EXPECT_EQ(w.run("return row(document.body.dataset.selection).style.paddingLeft;"), "36px");

  // Dropped on the upper edge of the floor's row, the spawn point comes before the floor.
  before = w.revision();
  ASSERT_TRUE(w.drag_row("object.spawn", "object.floor", 0.1));
  ASSERT_TRUE(w.revision_above(before));
  document = project_document(w.project);
  EXPECT_LT(document["objects"]["object.spawn"]["order"].get<double>(), document["objects"]["object.floor"]["order"].get<double>());
  EXPECT_EQ(w.run("const rows = [...document.querySelectorAll('.object-tree li')].map((li) => li.dataset.objectId);"
                  "return rows.indexOf('object.spawn') < rows.indexOf('object.floor');"), true);

  // A GLB chosen through the asset panel's upload button goes through the three upload steps,
  // gets a thumbnail, and is placed in the scene from there.
  const fs::path square = w.folders.root() / "square.glb";
  std::ofstream(square, std::ios::binary) << window_testing::square_glb(0.9, 0.0, 0.9);
  ASSERT_TRUE(w.upload(square));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.asset img.model-thumb');"));
  const std::string asset = w.run("return document.querySelector('.asset').dataset.assetId;").get<std::string>();
  before = w.revision();
  ASSERT_TRUE(w.click(".asset[data-asset-id=\"" + asset + "\"] button[title=\"シーンに配置\"]"));
  ASSERT_TRUE(w.revision_above(before));
  const std::string placed = w.run("return document.body.dataset.selection;").get<std::string>();
  EXPECT_EQ(project_document(w.project)["objects"][placed]["components"]["model"]["asset_id"], asset);
  {
    std::ifstream manifest(w.project / "manifest.json");
    const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(asset), std::string::npos);
  }

  // A file the checks refuse ends its upload with the native side's message.
  const fs::path junk = w.folders.root() / "broken.glb";
  std::ofstream(junk, std::ios::binary) << std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
  ASSERT_TRUE(w.upload(junk));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.uploads li.refused');"));
  EXPECT_NE(w.run("return document.querySelector('.uploads li.refused').textContent;").get<std::string>().find("broken.glb"), std::string::npos);
  EXPECT_EQ(w.run("return document.querySelectorAll('.asset').length;"), 1);

  // The asset is in use now: deleting it is refused, with the native side's message.
  ASSERT_TRUE(w.click(".asset button[title=\"削除\"]"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  ASSERT_TRUE(w.click(".overlay [data-answer=\"confirm\"]"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.error')?.textContent.includes('素材を削除できません');"));
  EXPECT_TRUE(w.run("return !!document.querySelector('.asset');").get<bool>());
  EXPECT_TRUE(fs::exists(w.project / "manifest.json"));
  // Framed once its model has loaded.
  ASSERT_TRUE(w.wait("return E.viewport.built.contents.get('" + placed + "')?.children.length > 0;"));
  ASSERT_TRUE(w.click("#focus-button"));
  ASSERT_TRUE(w.wait("return !!E.clientPointOfObject('" + placed + "');"));
  Json model_at = w.run("return E.clientPointOfObject('" + placed + "');");
  picture = w.shot("model");
  const auto magenta = [](std::array<int, 3> p) { return p[0] > 100 && p[2] > 100 && p[1] * 2 < p[0]; };
  EXPECT_GT(count_around(picture, model_at["x"].get<double>(), model_at["y"].get<double>(), 6, magenta), 40) << model_at;

  // A value the document rules refuse is a refusal of that edit, not a problem of the draft:
  // its message shows in the notice area, the field keeps the value for another try, and the
  // validation panel stays empty. A good value is then taken.
  ASSERT_TRUE(w.click(row_of("object.crate")));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));
  before = w.revision();
  ASSERT_TRUE(w.type_into(friction_field, "50"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.error')?.textContent.includes('摩擦を変更できません');"));
  Json refused = w.run(R"JS(const input = document.querySelector('[data-field="physics.friction"] input');
return { error: document.querySelector(".error").textContent, value: input.value, marked: input.classList.contains("refused"),
         again: !!document.querySelector(".error .error-action"), problems: document.querySelectorAll(".validation .problem").length };)JS");
  EXPECT_NE(refused["error"].get<std::string>().find("friction"), std::string::npos) << refused;
  EXPECT_EQ(refused["value"], "50");
  EXPECT_EQ(refused["marked"], true);
  EXPECT_EQ(refused["again"], true);
  EXPECT_EQ(refused["problems"], 0);
  EXPECT_FALSE(project_document(w.project)["objects"]["object.crate"]["components"]["physics"].contains("friction"));
  ASSERT_TRUE(w.type_into(friction_field, "0.5"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_DOUBLE_EQ(project_document(w.project)["objects"]["object.crate"]["components"]["physics"]["friction"].get<double>(), 0.5);
  EXPECT_TRUE(w.wait("return !document.querySelector('[data-field=\"physics.friction\"] input').classList.contains('refused');"));
  ASSERT_TRUE(w.click("#validate-button"));
  EXPECT_TRUE(w.wait("return document.querySelector('.validation .meta').textContent === '問題はありません。';"));

  // The draft made invalid outside the program: the placed model's asset left out of
  // manifest.json by hand. A check on demand names the object that uses it and a click selects
  // that object; with the asset taken back, the check after the next edit finds nothing.
  const auto include_asset = [&](bool included) {
    std::ifstream in(w.project / "manifest.json");
    Json manifest = support::parse_json_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())).value();
    for (Json& entry : manifest["assets"])
      if (entry["id"] == asset) entry["included"] = included;
    std::ofstream(w.project / "manifest.json.part", std::ios::binary) << support::to_pretty_json(manifest);
    fs::rename(w.project / "manifest.json.part", w.project / "manifest.json");
  };
  include_asset(false);
  ASSERT_TRUE(w.click("#validate-button"));
  ASSERT_TRUE(w.wait("return document.querySelector('.validation .problem')?.dataset.objectId === '" + placed + "';"));
  EXPECT_NE(w.run("return document.querySelector('.validation .problem').textContent;").get<std::string>().find(asset), std::string::npos);
  picture = w.shot("problem", true);
  Json pane = w.run("const r = document.querySelector('.validation .problem').getBoundingClientRect(); return { x: r.left + 9, y: r.top + 9 };");
  const auto error_red = [](std::array<int, 3> p) { return p[0] > 150 && p[0] > p[1] + 50 && p[0] > p[2] + 50; };
  EXPECT_GT(count_around(picture, pane["x"].get<double>(), pane["y"].get<double>(), 8, error_red), 10) << "the problem's warning sign is not drawn";
  ASSERT_TRUE(w.click(row_of("object.floor")));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.floor';"));
  ASSERT_TRUE(w.click(".validation .problem"));
  w.wait("return document.body.dataset.selection === '" + placed + "';");
  EXPECT_EQ(w.run("return document.body.dataset.selection;"), placed);
  EXPECT_TRUE(w.run("return row('" + placed + "').classList.contains('selected') && !row('object.floor').classList.contains('selected');").get<bool>());
  include_asset(true);
  ASSERT_TRUE(w.click(row_of("object.crate")));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));
  before = w.revision();
  ASSERT_TRUE(w.type_into(x_field, "4"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_TRUE(w.wait("return document.querySelector('.validation .meta').textContent === '問題はありません。';"));

  // An AI application renames the crate through the MCP server: the open window follows at
  // its next half-second poll (the bound leaves room for a busy machine), keeping the
  // selection and the camera.
  const std::string camera = w.run("return E.viewport.camera.position.toArray().join();").get<std::string>();
  ASSERT_TRUE(w.edit_elsewhere(rename("object.crate", "大きな木箱")));
  const auto renamed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.wait("return row('object.crate')?.textContent.includes('大きな木箱');"));
  EXPECT_LT(std::chrono::steady_clock::now() - renamed_at, std::chrono::milliseconds(4000));
  EXPECT_EQ(w.run("return document.body.dataset.selection;"), "object.crate");
  EXPECT_EQ(w.run("return E.viewport.camera.position.toArray().join();"), camera);
  EXPECT_EQ(w.run("return document.getElementById('inspector-name').value;"), "大きな木箱");
  // The README's picture of the editor frames the whole scene: nothing selected (a click on the
  // sky of the view), the focus button frames everything.
  const Json sky = w.run("const r = E.viewport.canvas.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 6 };");
  ASSERT_TRUE(click_at(w.view, sky["x"].get<double>(), sky["y"].get<double>()));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === '';")) << w.run("return document.body.dataset.selection;");
  ASSERT_TRUE(w.click("#focus-button"));
  w.shot("editor", true);

  // A band dragged with shift across the whole view selects every object in it; a duplicate
  // of the crate is made and deleted again after the in-page confirmation.
  const Json view_box = w.run("const r = E.viewport.canvas.getBoundingClientRect(); return [r.left + 2, r.top + 2, r.right - 2, r.bottom - 2];");
  ASSERT_TRUE(hold_key("Shift_L", true));
  const bool banded = drag_between(w.view, view_box[0].get<double>(), view_box[1].get<double>(), view_box[2].get<double>(), view_box[3].get<double>());
  ASSERT_TRUE(hold_key("Shift_L", false));
  ASSERT_TRUE(banded);
  w.wait("return document.body.dataset.selection.split(' ').length >= 4;");
  Json band = w.run("return document.body.dataset.selection.split(' ');");
  EXPECT_GE(band.size(), 4u) << band;
  ASSERT_TRUE(w.click(row_of("object.crate")));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));
  before = w.revision();
  ASSERT_TRUE(w.click("#duplicate-button"));
  ASSERT_TRUE(w.revision_above(before));
  // The copy of the crate and of its child box, both selected.
  const Json copies = w.run("return document.body.dataset.selection.split(' ');");
  ASSERT_EQ(copies.size(), 2u) << copies;
  Json objects = project_document(w.project)["objects"];
  int named = 0;
  for (const Json& id : copies) named += objects[id.get<std::string>()]["name"] == "大きな木箱" ? 1 : 0;
  EXPECT_EQ(named, 1) << copies;
  before = w.revision();
  ASSERT_TRUE(w.click("#delete-button"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  EXPECT_TRUE(project_document(w.project)["objects"].contains(copies[0].get<std::string>())) << "deleted before it was confirmed";
  ASSERT_TRUE(w.click(".overlay [data-answer=\"confirm\"]"));
  ASSERT_TRUE(w.revision_above(before));
  objects = project_document(w.project)["objects"];
  for (const Json& id : copies) EXPECT_FALSE(objects.contains(id.get<std::string>())) << id;
  EXPECT_TRUE(objects.contains("object.crate"));

  // The project page exports a world ZIP that unzip accepts.
  const fs::path archive = w.folders.root() / "castle.zip";
  w.dialogs->push_path(archive);
  ASSERT_TRUE(w.click("#tab-project"));
  ASSERT_TRUE(w.wait("return !!document.getElementById('export-zip');"));
  w.shot("project");
  ASSERT_TRUE(w.click("#export-zip"));
  ASSERT_TRUE(w.wait("return document.querySelector('.status-line').textContent.includes('書き出しました');"));
  const std::string check = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << "unzip -t refused the archive";

  // The start page imports it again as a new project, which opens.
  const fs::path imported = w.folders.root() / "imported";
  fs::create_directories(imported);
  w.dialogs->push_path(archive);
  w.dialogs->push_path(imported);
  ASSERT_TRUE(w.click("#tab-start"));
  ASSERT_TRUE(w.wait("return !!document.getElementById('import-zip');"));
  ASSERT_TRUE(w.click("#import-zip"));
  ASSERT_TRUE(w.wait("return document.querySelector('.status-line').textContent.includes('取り込みました');"));
  EXPECT_FALSE(fs::is_empty(imported));
  EXPECT_TRUE(w.wait("return document.body.dataset.view === 'project' && document.getElementById('world-name')?.value === '石の城';"));
}

// The object tree as outliners behave, driven with the pointer and the keys only (no window
// manager runs on this display): a search that keeps the rows above what it finds, a rename by
// double-click and by F2, a reparent through the context menu and one through the inspector's
// parent field, moves up and down by the menu and by the keys, indenting and outdenting, hiding
// and showing by the row's eye, a copy made and deleted from the menu, and a row dragged onto
// another. Each step is checked in the project's files.
TEST(ObjectTree, BehavesAsOutlinersDo) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const auto objects = [&] { return project_document(w.project)["objects"]; };
  const auto row_of = [](const std::string& id) { return ".object-tree li[data-object-id=\"" + id + "\"]"; };
  const auto rows_shown = [&] { return w.run("return [...document.querySelectorAll('.object-tree li')].map((li) => li.dataset.objectId).join();"); };
  const auto menu_item = [&](const std::string& id, int item) {
    const Json at = w.centre(row_of(id) + " .tree-name");
    EXPECT_TRUE(right_click_at(w.view, at["x"].get<double>(), at["y"].get<double>()));
    EXPECT_TRUE(w.wait("return !!document.querySelector('.context-menu');"));
    return w.click(".context-menu .menu-item:nth-child(" + std::to_string(item) + ")");
  };
  enum { kParent = 1, kUp, kDown, kDuplicate, kDelete, kRename };

  // The search keeps the floor and the root above it; Escape gives the whole tree back.
  ASSERT_TRUE(w.focus(".object-tree .tree-search"));
  ASSERT_TRUE(type_text("floor"));
  ASSERT_TRUE(w.wait("return [...document.querySelectorAll('.object-tree li')].map((li) => li.dataset.objectId).join() === 'object.root,object.floor';"))
      << rows_shown();
  ASSERT_TRUE(press_key("Escape"));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('.object-tree li').length === 5;")) << rows_shown();

  // Renamed in its row: by a double-click, and by F2 on the selected row.
  std::uint64_t before = w.revision();
  Json at = w.centre(row_of("object.crate") + " .tree-name");
  ASSERT_TRUE(double_click_at(w.view, at["x"].get<double>(), at["y"].get<double>()));
  ASSERT_TRUE(w.wait("return document.activeElement?.classList.contains('tree-rename');"));
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text("Chest"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.crate"]["name"], "Chest");
  EXPECT_TRUE(w.wait("return row('object.crate').querySelector('.tree-name')?.textContent === 'Chest';"));
  ASSERT_TRUE(w.click(row_of("object.floor")));
  before = w.revision();
  ASSERT_TRUE(press_key("F2"));
  ASSERT_TRUE(w.wait("return document.activeElement?.classList.contains('tree-rename');"));
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text("Ground"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.floor"]["name"], "Ground");

  // A new parent through the context menu: the spawn point under the crate, found by typing.
  before = w.revision();
  ASSERT_TRUE(menu_item("object.spawn", kParent));
  ASSERT_TRUE(w.wait("return document.activeElement?.closest('.overlay .object-picker') !== null;"));
  ASSERT_TRUE(type_text("crate"));
  ASSERT_TRUE(w.wait("return document.querySelector('.overlay .picker-option.active')?.textContent === 'Chest (object.crate)';"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.spawn"]["parent_id"], "object.crate");
  EXPECT_TRUE(w.wait("return !document.querySelector('.overlay') && row('object.spawn')?.style.paddingLeft === '36px';"));

  // And one through the inspector's parent field: the light under the floor.
  ASSERT_TRUE(w.click(row_of("object.light")));
  ASSERT_TRUE(w.wait("return document.getElementById('inspector-parent')?.value === 'ワールド (object.root)';"));
  ASSERT_TRUE(w.click("#inspector-parent"));
  before = w.revision();
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text("floor"));
  ASSERT_TRUE(w.wait("return document.querySelector('.inspector .picker-option.active')?.textContent === 'Ground (object.floor)';"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.light"]["parent_id"], "object.floor");
  EXPECT_TRUE(w.wait("return document.getElementById('inspector-parent').value === 'Ground (object.floor)';"));

  // Up and down among its siblings: the floor before the crate by the menu, after it again by Alt+Down.
  const auto order_of = [&](const char* id) { return objects()[id]["order"].get<double>(); };
  before = w.revision();
  ASSERT_TRUE(menu_item("object.floor", kUp));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_LT(order_of("object.floor"), order_of("object.crate"));
  ASSERT_TRUE(w.click(row_of("object.floor")));
  before = w.revision();
  ASSERT_TRUE(press_key("Down", false, true));
  ASSERT_TRUE(w.revision_above(before)) << w.run("return document.querySelector('.error')?.textContent ?? '';");
  EXPECT_GT(order_of("object.floor"), order_of("object.crate"));
  // Alt+Right puts it under the sibling before it, Alt+Left back beside its parent.
  before = w.revision();
  ASSERT_TRUE(press_key("Right", false, true));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.floor"]["parent_id"], "object.crate");
  before = w.revision();
  ASSERT_TRUE(press_key("Left", false, true));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.floor"]["parent_id"], "object.root");
  EXPECT_GT(order_of("object.floor"), order_of("object.crate"));
  // The arrow keys walk the rows.
  ASSERT_TRUE(w.click(row_of("object.root")));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.root';"));
  ASSERT_TRUE(press_key("Down"));
  EXPECT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));

  // Hidden by its row's eye and shown again: the visibility component's drawing flag.
  before = w.revision();
  ASSERT_TRUE(w.click(row_of("object.crate") + " .tree-eye"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.crate"]["components"]["visibility"]["render_enabled"], false);
  EXPECT_TRUE(w.wait("return row('object.crate').classList.contains('hidden-object');"));
  before = w.revision();
  ASSERT_TRUE(w.click(row_of("object.crate") + " .tree-eye"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.crate"]["components"]["visibility"]["render_enabled"], true);

  // A copy of the crate (with the spawn point under it) from the menu, deleted again from its own.
  before = w.revision();
  ASSERT_TRUE(menu_item("object.crate", kDuplicate));
  ASSERT_TRUE(w.revision_above(before));
  const Json copies = w.run("return document.body.dataset.selection.split(' ');");
  ASSERT_EQ(copies.size(), 2u) << copies;
  std::string copy;
  for (const Json& id : copies)
    if (objects()[id.get<std::string>()]["name"] == "Chest") copy = id.get<std::string>();
  ASSERT_FALSE(copy.empty()) << copies;
  ASSERT_TRUE(menu_item(copy, kDelete));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  before = w.revision();
  ASSERT_TRUE(w.click(".overlay [data-answer=\"confirm\"]"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_FALSE(objects().contains(copy));
  EXPECT_TRUE(objects().contains("object.crate"));
  // The menu's rename is the row's own.
  ASSERT_TRUE(menu_item("object.light", kRename));
  ASSERT_TRUE(w.wait("return document.activeElement?.classList.contains('tree-rename');"));
  ASSERT_TRUE(press_key("Escape"));
  EXPECT_TRUE(w.wait("return !document.querySelector('.tree-rename');"));

  // Carried with the pointer onto the root's row, the spawn point leaves the crate.
  before = w.revision();
  ASSERT_TRUE(w.drag_row("object.spawn", "object.root", 0.5));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(objects()["object.spawn"]["parent_id"], "object.root");
  w.shot("outliner");
}

// Boxes on a grid behind the crate, up to `objects` objects in the document.
void add_boxes(Json& document, std::size_t objects) {
  for (std::size_t i = document["objects"].size(); i < objects; ++i) {
    const std::string id = "object.b" + std::to_string(i);
    domain::add_starter_object(document, id, "箱" + std::to_string(i), "mesh",
                               {static_cast<double>(i % 100) - 50, 0.5, -10.0 - static_cast<double>(i / 100)}, {0.6, 0.6, 0.6}, "#c8a165");
    document["objects"][id]["scene_id"] = "scene.start";
    document["objects"][id]["order"] = static_cast<std::uint64_t>(i + 1);
  }
}

// A gizmo drag with the pointer on a draft of 10,000 objects: the view draws the new revision
// from the command's answer, the project holds the move, and the tree draws only the rows in
// sight.
TEST(DraftEditor, AGizmoDragOnTenThousandObjectsIsDrawnFromItsAnswer) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  w.prepare = [](Json& drafts, const std::string& active) { add_boxes(drafts[active]["document"], 10000); };
  ASSERT_TRUE(w.open());
  EXPECT_LT(w.run("return document.querySelectorAll('.object-tree li').length;").get<int>(), 200);

  // The crate found by the search, selected by a click on its row and framed by F.
  ASSERT_TRUE(w.focus(".object-tree .tree-search"));
  ASSERT_TRUE(type_text("crate"));
  ASSERT_TRUE(w.wait("return !!row('object.crate') && document.querySelectorAll('.object-tree li').length === 2;"));
  ASSERT_TRUE(w.click(".object-tree li[data-object-id=\"object.crate\"]"));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));
  ASSERT_TRUE(press_key("f"));
  const std::string drawn = "Number(document.querySelector('.viewport').dataset.drawnRevision)";
  const std::uint64_t before = w.revision();
  ASSERT_TRUE(w.wait("return " + drawn + " === " + std::to_string(before) + ";"));
  const Json at = w.run("return E.clientPointOfObject('object.crate');");
  const Json handle = w.run("return E.viewport.gizmoHandlePoint('X');");
  ASSERT_TRUE(handle.is_object());
  ASSERT_TRUE(drag_between(w.view, handle["x"].get<double>(), handle["y"].get<double>(), handle["x"].get<double>() + 120,
                           handle["y"].get<double>()));
  ASSERT_TRUE(w.wait("return " + drawn + " > " + std::to_string(before) + ";"));
  const Json document = project_document(w.project);
  EXPECT_EQ(document["objects"].size(), 10000u);
  EXPECT_GT(document["objects"]["object.crate"]["transform"]["position"][0].get<double>(), 0.2);
  EXPECT_EQ(document["objects"]["object.b9040"]["transform"]["position"][0], -10.0);
  const Json moved = w.run("return E.clientPointOfObject('object.crate');");
  EXPECT_GT(moved["x"].get<double>(), at["x"].get<double>() + 20);
  const Picture picture = w.shot("large-drag");
  EXPECT_GT(count_around(picture, moved["x"].get<double>(), moved["y"].get<double>(), 6, reddish), 30) << moved;
  EXPECT_LT(w.run("return document.querySelectorAll('.object-tree li').length;").get<int>(), 200);
}

// What the view readies after its first frame for a first selection (the gizmo and an outline
// drawn into one pixel, an inspector built out of sight) leaves the page as it was: not one pixel
// of the view changes, the gizmo stays on the selected object in its mode, and the inspector
// shows nothing until a selection. A click then draws the gizmo and fills the inspector.
TEST(DraftEditor, ReadyingTheFirstSelectionLeavesTheViewAsItWas) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  EXPECT_TRUE(w.run("return !document.querySelector('.inspector input');").get<bool>());
  const Json unchanged = w.run(R"JS(
const v = E.viewport;
const gl = v.renderer.getContext();
const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 50)));
const pixels = () => {
  const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
  gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
  return out;
};
const changed = (a, b) => a.reduce((n, value, at) => n + (value !== b[at] ? 1 : 0), 0);
const readied = async () => {
  await frame();
  const before = pixels();
  v.prepareSelection();
  return changed(before, pixels());
};
const empty = await readied();
E.select(['object.crate']);
v.setMode('rotate');
await frame();
const selected = await readied();
const kept = v.gizmo.object === v.built.nodes.get('object.crate') && v.gizmo.mode === 'rotate' && v.outlines.children.length === 1;
v.setMode('translate');
E.select([]);
await frame();
// A frame asked for meanwhile (on a loaded machine the page's own work can ask for one) is drawn
// at the next; readying must not keep asking for more.
for (let i = 0; i < 20 && v.pending; i++) await frame();
return { empty, selected, kept, pending: Boolean(v.pending) };
)JS");
  EXPECT_EQ(unchanged, (Json{{"empty", 0}, {"selected", 0}, {"kept", true}, {"pending", false}}));
  ASSERT_TRUE(w.click(".object-tree li[data-object-id=\"object.crate\"]"));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate' && document.querySelector('#inspector-name')?.value === '木箱';"));
  EXPECT_TRUE(w.run("return E.viewport.gizmo.object === E.viewport.built.nodes.get('object.crate');").get<bool>());
}

// Objects added from the menu land where the view looks, resting on the ground: a box on it,
// a floor plane in it, a spawn point on it and a light above it; one added where another stands
// goes beside it. The view is turned to its place with the pointer and the F key.
TEST(DraftEditor, NewObjectsLandWhereTheViewLooks) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const auto shown_error = [&] { return w.run("return document.querySelector('.error')?.textContent ?? '';").dump(); };
  // The light is chosen in the tree and framed: the view now looks past it at the ground.
  ASSERT_TRUE(w.click(".object-tree li[data-object-id=\"object.light\"]"));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.light';"));
  ASSERT_TRUE(press_key("f"));
  ASSERT_TRUE(w.wait("const t = E.viewport.orbit.target; return Math.abs(t.x - 3) < 1e-6 && Math.abs(t.y - 6) < 1e-6;"));

  // Adds one object from the menu; its stored position.
  const auto add = [&](const std::string& kind) -> Json {
    const std::uint64_t before = w.revision();
    if (!w.click("#add-" + kind) || !w.revision_above(before)) {
      ADD_FAILURE() << kind << ": " << shown_error();
      return nullptr;
    }
    const std::string id = w.run("return document.body.dataset.selection;").get<std::string>();
    const Json object = project_document(w.project)["objects"][id];
    EXPECT_EQ(object.value("scene_id", ""), "scene.start") << kind;
    return object["transform"]["position"];
  };
  const auto at = [](const Json& p, int axis) { return p[axis].get<double>(); };
  const auto apart = [&](const Json& a, const Json& b) { return std::hypot(at(a, 0) - at(b, 0), at(a, 2) - at(b, 2)); };

  // The first box stands on the ground point in the middle of the view.
  const Json box = add("box");
  ASSERT_TRUE(box.is_array()) << box;
  EXPECT_EQ(at(box, 1), 0.5);
  const Json off_centre = w.run("const p = E.viewport.clientPointOf(E.viewport.orbit.target.clone().set(" + std::to_string(at(box, 0)) + ", 0, " +
                                std::to_string(at(box, 2)) + ")); const r = E.viewport.canvas.getBoundingClientRect();"
                                "return Math.hypot(p.x - (r.left + r.width / 2), p.y - (r.top + r.height / 2));");
  EXPECT_LT(off_centre.get<double>(), 15.0) << box;
  // The next one beside it, not in it.
  const Json second = add("box");
  EXPECT_EQ(at(second, 1), 0.5);
  EXPECT_GE(apart(box, second), 1.0) << box << second;
  EXPECT_LE(apart(box, second), 2.2) << box << second;
  // A floor plane lies in the ground under the boxes; a spawn point stands on the ground clear
  // of them; a light hangs above the middle of the view.
  const Json plane = add("plane");
  EXPECT_EQ(plane, Json::array({at(box, 0), 0, at(box, 2)}));
  const Json spawn = add("spawn");
  EXPECT_EQ(at(spawn, 1), 0.0);
  EXPECT_GE(apart(spawn, box), 0.8) << spawn;
  EXPECT_GE(apart(spawn, second), 0.8) << spawn;
  EXPECT_LE(apart(spawn, box), 3.0) << spawn;
  const Json light = add("light");
  EXPECT_EQ(light, Json::array({at(box, 0), 3, at(box, 2)}));
}

// What a person types into the inspector is theirs until they apply it or give it up: typed
// with real keys while an AI application changes the draft through the MCP server, it keeps
// its focus and caret when another object or another field changes; a change of the same
// field is shown beside it to choose from; an edit refused as a conflict keeps it, and applying
// it again after the window has read the draft anew goes through.
TEST(DraftEditor, TypedInputOutlivesChangesMadeElsewhere) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const auto crate = [&] { return project_document(w.project)["objects"]["object.crate"]; };
  const std::string name_field = "#inspector-name";
  const std::string x_field = ".inspector [data-field=\"position\"] input[data-axis=\"x\"]";
  const auto focus_of = [&] {
    return w.run("const e = document.activeElement;"
                 "return { id: e?.id ?? '', value: e?.value ?? '', caret: e?.type === 'text' ? e.selectionStart : null };");
  };

  ASSERT_TRUE(w.click(".object-tree li[data-object-id=\"object.crate\"]"));
  ASSERT_TRUE(w.wait("return document.getElementById('inspector-name')?.value === '木箱';"));
  ASSERT_TRUE(w.focus(name_field));
  ASSERT_TRUE(press_key("End"));
  ASSERT_TRUE(type_text(" lid"));
  ASSERT_TRUE(press_key("Left"));
  ASSERT_TRUE(press_key("Left"));
  // The two arrow presses may still be on their way when the typed text shows: wait for the
  // caret as well before reading it.
  EXPECT_TRUE(w.wait("return document.activeElement?.id === 'inspector-name' && document.activeElement.value === '木箱 lid'"
                     " && document.activeElement.selectionStart === 4;"));
  EXPECT_EQ(focus_of()["value"], "木箱 lid");
  EXPECT_EQ(focus_of()["caret"], 4);

  // Another object renamed and the crate itself moved up: the window follows both, and the
  // name being typed stays as it is, where it is.
  Json moved = crate()["transform"];
  moved["position"][1] = 2.0;
  Json elsewhere = rename("object.floor", "石の床");
  elsewhere.push_back(Json{{"type", "object.set_transform"}, {"target_object_id", "object.crate"}, {"transform", moved}});
  ASSERT_TRUE(w.edit_elsewhere(elsewhere));
  ASSERT_TRUE(w.wait("return row('object.floor')?.textContent.includes('石の床') && "
                     "document.querySelector('.inspector [data-field=\"position\"] input[data-axis=\"y\"]').value === '2';"));
  EXPECT_EQ(focus_of(), (Json{{"id", "inspector-name"}, {"value", "木箱 lid"}, {"caret", 4}}));
  EXPECT_FALSE(w.run("return !!document.querySelector('.outside-change');").get<bool>());
  // Typing goes on at the caret; Enter applies the name, and the move made elsewhere stays.
  std::uint64_t before = w.revision();
  ASSERT_TRUE(type_text("X"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(crate()["name"], "木箱 lXid");
  EXPECT_EQ(crate()["transform"]["position"][1], 2.0);
  EXPECT_EQ(project_document(w.project)["objects"]["object.floor"]["name"], "石の床");

  // Within one component too: a friction typed while the mass is changed elsewhere is applied
  // to the component as it now stands.
  ASSERT_TRUE(w.focus("[data-field=\"physics.friction\"] input"));
  ASSERT_TRUE(type_text("0.7"));
  Json physics = crate()["components"]["physics"];
  physics["mass"] = 5.0;
  ASSERT_TRUE(w.edit_elsewhere(Json::array({Json{{"type", "object.set_component"}, {"target_object_id", "object.crate"},
                                                 {"component", "physics"}, {"value", physics}}})));
  ASSERT_TRUE(w.wait("return document.querySelector('[data-field=\"physics.mass\"] input').value === '5';"));
  EXPECT_EQ(w.run("return document.activeElement?.closest('[data-field]')?.dataset.field + ' ' + document.activeElement.value;"), "physics.friction 0.7");
  before = w.revision();
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(crate()["components"]["physics"]["friction"], 0.7);
  EXPECT_EQ(crate()["components"]["physics"]["mass"], 5.0);
  ASSERT_TRUE(w.click(name_field));

  // The same field renamed elsewhere while a new name is typed: both are shown, and each
  // choice keeps what it names.
  const auto type_name_meeting = [&](const std::string& typed, const std::string& outside) {
    EXPECT_TRUE(press_key("a", true));
    EXPECT_TRUE(type_text(typed));
    EXPECT_TRUE(w.wait("return document.activeElement?.value === " + Json(typed).dump() + ";"));
    EXPECT_TRUE(w.edit_elsewhere(rename("object.crate", outside)));
    return w.wait("return !!document.querySelector('[data-field=\"name\"] .outside-change');");
  };
  ASSERT_TRUE(type_name_meeting("Chest", "大きな木箱"));
  Json both = w.run("return { note: document.querySelector('.outside-change').textContent, value: document.getElementById('inspector-name').value,"
                    "focused: document.activeElement?.id };");
  EXPECT_NE(both["note"].get<std::string>().find("ほかの場所で「大きな木箱」に変更されました。"), std::string::npos) << both;
  EXPECT_EQ(both["value"], "Chest");
  EXPECT_EQ(both["focused"], "inspector-name");
  w.shot("outside-change", true);
  ASSERT_TRUE(w.click(".outside-change button[data-answer=\"outside\"]"));
  ASSERT_TRUE(w.wait("return !document.querySelector('.outside-change') && document.getElementById('inspector-name').value === '大きな木箱';"));
  EXPECT_EQ(crate()["name"], "大きな木箱");

  ASSERT_TRUE(w.click(name_field));
  ASSERT_TRUE(type_name_meeting("Chest", "古い木箱"));
  before = w.revision();
  ASSERT_TRUE(w.click(".outside-change button[data-answer=\"typed\"]"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(crate()["name"], "Chest");
  EXPECT_TRUE(w.wait("return !document.querySelector('.outside-change') && document.getElementById('inspector-name').value === 'Chest';"));

  // A conflict: the crate renamed elsewhere before the window has read it (the window's
  // requests wait meanwhile, held behind the desktop data as behind a slow request), then an
  // X position typed and applied against the revision the window still holds.
  ASSERT_TRUE(w.focus(x_field));
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text("2.5"));
  ASSERT_TRUE(w.wait("return document.activeElement?.value === '2.5';"));
  {
    auto held = w.app->state()->lock();
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(w.edit_elsewhere(rename("object.crate", "重い木箱")));
    ASSERT_TRUE(press_key("Return"));
    ASSERT_TRUE(w.wait("return document.querySelector(" + Json(x_field).dump() + ").getAttribute('aria-busy') === 'true';"));
  }
  ASSERT_TRUE(w.wait("return !!document.querySelector('.error')?.textContent.includes('位置を変更できません');"));
  ASSERT_TRUE(w.wait("return document.getElementById('inspector-name').value === '重い木箱';"));
  Json refused = w.run("return { error: document.querySelector('.error').textContent, value: document.querySelector(" + Json(x_field).dump() + ").value,"
                       "problems: document.querySelectorAll('.validation .problem').length };");
  EXPECT_NE(refused["error"].get<std::string>().find("conflict"), std::string::npos) << refused;
  EXPECT_NE(refused["error"].get<std::string>().find("入力した値は残してあります。"), std::string::npos) << refused;
  EXPECT_EQ(refused["value"], "2.5");
  EXPECT_EQ(refused["problems"], 0);
  EXPECT_EQ(crate()["transform"]["position"][0], moved["position"][0]);
  before = w.revision();
  ASSERT_TRUE(w.click(".error .error-action"));
  ASSERT_TRUE(w.revision_above(before));
  EXPECT_EQ(crate()["transform"]["position"][0], 2.5);
  EXPECT_EQ(crate()["name"], "重い木箱");
  // The validation panel lists the draft's problems only: none, through the revisions after.
  EXPECT_TRUE(w.wait("return document.querySelector('.error').hidden && document.querySelector('.validation .meta').textContent === '問題はありません。';"));
  EXPECT_EQ(w.run("return document.querySelectorAll('.validation .problem').length;"), 0);
}

// The names of the drafts and versions in the project's state file.
std::string stored_names(const fs::path& project) {
  std::ifstream in(project / ".vornakel" / "project.json");
  auto state = support::parse_json_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  std::string names;
  if (!state) return names;
  for (const char* table : {"drafts", "versions"})
    for (const auto& [id, record] : (*state)[table].items()) names += record["name"].get<std::string>() + "\n";
  return names;
}

// The project page keeps drafts and versions, and says so when the world changed elsewhere
// before its own change arrived.
TEST(ProjectPage, DraftsVersionsAndAWorldChangedElsewhere) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  // The button shown as `label` in the first row of `rows` whose text holds `holding`.
  const auto button_in = [&](const std::string& rows, const std::string& holding, const std::string& label) {
    const Json at = w.run("const rows = [...document.querySelectorAll(" + Json(rows).dump() + ")];"
                          "const found = rows.find((r) => r.textContent.includes(" + Json(holding).dump() + ")); if (!found) return null;"
                          "const i = [...found.querySelector('.actions').children].findIndex((b) => b.textContent === " + Json(label).dump() + ");"
                          "return i < 0 ? null : [[...found.parentElement.children].indexOf(found) + 1, i + 1];");
    EXPECT_TRUE(at.is_array()) << label << " in " << rows << " holding " << holding;
    return at.is_array() ? rows + ":nth-child(" + at[0].dump() + ") .actions > :nth-child(" + at[1].dump() + ")" : rows + " .no-such-button";
  };
  ASSERT_TRUE(w.click("#tab-project"));
  ASSERT_TRUE(w.wait("return !!document.getElementById('new-draft');"));

  ASSERT_TRUE(w.click("#new-draft"));
  ASSERT_TRUE(w.answer("二つ目"));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('.draft-row').length === 2;"));
  EXPECT_NE(stored_names(w.project).find("二つ目"), std::string::npos);

  ASSERT_TRUE(w.click(button_in(".draft-row", "", "バージョンとして保存")));
  ASSERT_TRUE(w.answer("初版"));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('.version-row').length === 1;"));
  EXPECT_NE(stored_names(w.project).find("初版"), std::string::npos);

  ASSERT_TRUE(w.click(button_in(".version-row", "", "下書きを作る")));
  ASSERT_TRUE(w.answer(std::nullopt));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('.draft-row').length === 3;"));
  EXPECT_NE(stored_names(w.project).find("初版 の下書き"), std::string::npos);

  // The draft made from the version is the active one; the first becomes active again.
  EXPECT_TRUE(w.run("return document.querySelector('.draft-row').textContent.includes('初版 の下書き');").get<bool>());
  ASSERT_TRUE(w.click(button_in(".draft-row", "石の城", "作業中にする")));
  ASSERT_TRUE(w.wait("return document.querySelector('.draft-row')?.textContent.includes('石の城');"));
  EXPECT_NE(w.run("return document.querySelector('.status-line').textContent;").get<std::string>().find("作業中の下書きにしました"), std::string::npos);

  ASSERT_TRUE(w.click(button_in(".draft-row", "二つ目", "削除")));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay');"));
  EXPECT_NE(stored_names(w.project).find("二つ目"), std::string::npos) << "deleted before it was confirmed";
  ASSERT_TRUE(w.answer(std::nullopt));
  ASSERT_TRUE(w.wait("return document.querySelectorAll('.draft-row').length === 2;"));
  EXPECT_EQ(stored_names(w.project).find("二つ目"), std::string::npos);

  // Another window changes the world's settings first; this page's change is refused as a
  // conflict, and the page says so.
  const Json conflict = w.run(R"JS(
const world = (await window.__vornakel.invoke("desktop_request", { method: "GET", path: "/api/worlds" }))[0];
await window.__vornakel.invoke("desktop_request", { method: "PATCH", path: `/api/worlds/${world.id}`,
  body: { settings: { dice_system: "Other" }, settings_revision: world.settings_revision ?? null } });
return true;
)JS");
  ASSERT_TRUE(w.type_into("#world-dice", "Emoklore"));
  ASSERT_TRUE(w.click("#save-world"));
  ASSERT_TRUE(w.wait("return document.querySelector('.error')?.textContent.includes('ほかの場所で先に変更されていました');"));
  EXPECT_NE(w.run("return document.querySelector('.error').textContent;").get<std::string>().find("conflict"), std::string::npos);
  // The page shows the settings as they now stand.
  EXPECT_TRUE(w.wait("return document.getElementById('world-dice')?.value === 'Other';"));
  w.shot("project-conflict", true);
}

Json json_file(const fs::path& file) {
  std::ifstream in(file);
  auto parsed = support::parse_json_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  return parsed ? *parsed : Json(nullptr);
}

// A prefab made from the selection leaves the project as a JSON file, comes back from it
// after being deleted, and places a fresh copy of its object into the draft.
TEST(ProjectPage, ADamagedDraftIsListedWithItsProblem) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  const std::string broken = "draft_0123456789abcdef0123456789abcdef";
  w.prepare = [&](Json& drafts, const std::string& active) {
    Json copy = drafts[active];
    copy["id"] = broken;
    copy["name"] = "壊れた下書き";
    copy["document"]["objects"]["object.floor"]["parent_id"] = "object.spawn";
    copy["document"]["objects"]["object.spawn"]["parent_id"] = "object.floor";
    drafts[broken] = std::move(copy);
  };
  // The project opens on its sound draft all the same.
  ASSERT_TRUE(w.open());
  const auto state_text = [&] {
    std::ifstream in(w.project / ".vornakel" / "project.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string stored = state_text();
  ASSERT_TRUE(w.click("#tab-project"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.draft-row[data-draft-id=\"" + broken + "\"] .draft-problem');"));
  EXPECT_EQ(w.run("return document.querySelector('.draft-row[data-draft-id=\"" + broken + "\"] .draft-problem').textContent;"),
            "下書き " + broken + " の文書が不正です: 階層が循環しています");
  EXPECT_EQ(w.run("return document.querySelectorAll('.draft-problem').length;"), 1);
  EXPECT_EQ(state_text(), stored);
}

TEST(Libraries, APrefabTravelsThroughAJsonFile) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const fs::path state_file = w.project / ".vornakel" / "project.json";
  const auto prefab_button = [](const std::string& title) { return ".prefab-row button[title=\"" + title + "\"]"; };

  const auto shown_error = [&] { return w.run("return document.querySelector('.error')?.textContent ?? '';").dump(); };

  // Nothing selected: the native side's refusal is shown and nothing is stored.
  ASSERT_TRUE(w.select({}));
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("空"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.error')?.textContent.includes('部品に含める物体を選択してください。');"));
  EXPECT_TRUE(json_file(state_file)["prefabs"].empty());

  // The crate's scene starts players at the spawn point, so the prefab takes both.
  ASSERT_TRUE(w.select({"object.crate", "object.spawn"}));
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("木箱の部品"));
  ASSERT_TRUE(w.wait("return document.querySelector('.prefab-row')?.textContent.includes('木箱の部品');")) << shown_error();
  Json prefabs = json_file(state_file)["prefabs"];
  ASSERT_EQ(prefabs.size(), 1u) << prefabs.dump();
  const std::string made_id = prefabs.begin().key();
  EXPECT_TRUE(prefabs[made_id]["document"]["objects"].contains("object.crate"));
  EXPECT_TRUE(prefabs[made_id]["document"]["objects"].contains("object.spawn"));

  // Exported through the save dialog; the file is the prefab file of that prefab.
  const fs::path exported = w.folders.root() / "crate-prefab.json";
  w.dialogs->push_path(exported);
  ASSERT_TRUE(w.click(prefab_button("JSONに書き出す")));
  ASSERT_TRUE(w.wait("return document.querySelector('.status-line').textContent.includes('部品を書き出しました');"));
  const auto asked = w.dialogs->asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().title, "部品を書き出す");
  EXPECT_EQ(asked.back().default_name, "木箱の部品.json");
  Json file = json_file(exported);
  EXPECT_EQ(file["kind"], "prefab");
  EXPECT_EQ(file["schema_version"], "1.0.0");
  EXPECT_EQ(file["name"], "木箱の部品");
  EXPECT_EQ(file["prefab_metadata"]["name"], "木箱の部品");
  EXPECT_TRUE(file["document"]["objects"].contains("object.crate"));
  EXPECT_EQ(file["assets"], Json::array());

  // Deleted after the confirmation.
  ASSERT_TRUE(w.click(prefab_button("削除")));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  ASSERT_TRUE(w.answer(std::nullopt));
  ASSERT_TRUE(w.wait("return !document.querySelector('.prefab-row');"));
  EXPECT_TRUE(json_file(state_file)["prefabs"].empty());

  // Imported back from the file, picked in the chooser the import button opens.
  {
    auto chosen = choose_files(w.view, "#prefab-import", {exported});
    ASSERT_TRUE(chosen) << chosen.error();
  }
  ASSERT_TRUE(w.wait("return document.querySelector('.prefab-row')?.textContent.includes('木箱の部品');"));
  prefabs = json_file(state_file)["prefabs"];
  ASSERT_EQ(prefabs.size(), 1u) << prefabs.dump();
  const Json& imported = prefabs.begin().value();
  EXPECT_NE(prefabs.begin().key(), made_id);
  EXPECT_EQ(imported["name"], "木箱の部品");
  EXPECT_FALSE(imported.contains("created_at"));

  // Placed into the draft as new objects beside the originals, and selected.
  const std::size_t objects_before = project_document(w.project)["objects"].size();
  const std::uint64_t before = w.revision();
  ASSERT_TRUE(w.click(prefab_button("下書きに配置")));
  ASSERT_TRUE(w.revision_above(before)) << shown_error();
  const Json objects = project_document(w.project)["objects"];
  EXPECT_EQ(objects.size(), objects_before + 2) << objects.dump();
  std::vector<std::string> copies;
  for (const auto& [id, object] : objects.items())
    if (id != "object.crate" && object.value("name", "") == "木箱") copies.push_back(id);
  ASSERT_EQ(copies.size(), 1u) << objects.dump();
  EXPECT_TRUE(objects.contains("object.crate"));
  EXPECT_EQ(objects[copies[0]]["parent_id"], project_document(w.project)["root_object_id"]);
  EXPECT_NE(w.run("return document.body.dataset.selection;").get<std::string>().find(copies[0]), std::string::npos);
}

// The scene on show goes into the scene library and comes back into the draft, with the pointer
// and the keys: into the scene on show, its objects copied there and no scene added; and, when
// chosen, as a new scene under a name that no scene of the draft has. The library scene is then
// filed into a folder.
TEST(Libraries, ASceneFromTheLibraryIsPlacedIntoTheDraft) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  w.prepare = [](Json& drafts, const std::string& active) { drafts[active]["document"]["scene_presets"]["scene.start"]["title"] = "Hall"; };
  ASSERT_TRUE(w.open());
  const auto shown_error = [&] { return w.run("return document.querySelector('.error')?.textContent ?? '';").dump(); };
  const auto dialog_open = [&] { return w.wait("return document.activeElement === document.querySelector('.overlay .dialog input');"); };
  ASSERT_TRUE(w.click("#scene-library-save"));
  ASSERT_TRUE(dialog_open());
  EXPECT_EQ(w.run("return document.querySelector('.overlay .dialog input').value;"), "Hall");
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return document.querySelector('.scene-library-row')?.textContent.includes('Hall');")) << shown_error();
  // The library sits in the program's data folder, shared by every project it opens.
  const Json entries = json_file(w.folders.data_home() / std::string(application_identifier) / "scene-library" / "catalog.json")["entries"];
  ASSERT_EQ(entries.size(), 1u) << entries.dump();
  EXPECT_EQ(entries.begin().value()["name"], "Hall");

  // The objects that are new since `before`, by id.
  const auto added = [](const Json& before, const Json& after) {
    Json out = Json::object();
    for (const auto& [id, object] : after["objects"].items())
      if (!before["objects"].contains(id)) out[id] = object;
    return out;
  };

  // Into the scene on show: the copies belong to it, the scene the library planned is left out.
  const Json before_document = project_document(w.project);
  std::uint64_t before = w.revision();
  ASSERT_TRUE(w.click(".scene-library-row button[title=\"下書きに配置\"]"));
  ASSERT_TRUE(w.revision_above(before)) << shown_error();
  const Json into_shown = project_document(w.project);
  EXPECT_EQ(into_shown["scene_presets"], before_document["scene_presets"]);
  const Json copies = added(before_document, into_shown);
  bool crate_copied = false;
  for (const auto& [id, object] : copies.items()) {
    EXPECT_EQ(object["scene_id"], "scene.start") << id << object.dump();
    crate_copied = crate_copied || object.value("name", "") == "木箱";
  }
  EXPECT_TRUE(crate_copied) << copies.dump();
  EXPECT_EQ(w.run("return document.querySelector('.scene-switcher').value;"), "scene.start");
  EXPECT_TRUE(w.wait("return document.querySelector('.status-line').textContent === 'シーン「Hall」を配置しました。' && document.querySelector('.status-bar progress').hidden;"))
      << w.run("return document.querySelector('.status-line').textContent;");

  // As a new scene: the name offered is one no scene has; a name taken is asked for again.
  ASSERT_TRUE(w.click(".scene-library-row button[title=\"新しいシーンとして配置\"]"));
  ASSERT_TRUE(dialog_open());
  EXPECT_EQ(w.run("return document.querySelector('.overlay .dialog input').value;"), "Hall (2)");
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text("Hall"));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return document.querySelector('.overlay .dialog p')?.textContent === '「Hall」という名前のシーンはもうあります。別の名前を付けてください。';"))
      << w.run("return document.querySelector('.overlay .dialog')?.textContent ?? '';");
  ASSERT_TRUE(dialog_open());
  EXPECT_EQ(project_document(w.project)["scene_presets"].size(), 1u);
  before = w.revision();
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.revision_above(before)) << shown_error();
  const Json as_new = project_document(w.project);
  ASSERT_EQ(as_new["scene_presets"].size(), 2u) << as_new["scene_presets"].dump();
  std::string new_scene;
  for (const auto& [id, scene] : as_new["scene_presets"].items())
    if (id != "scene.start") new_scene = id;
  EXPECT_EQ(as_new["scene_presets"][new_scene]["title"], "Hall (2)");
  const Json scene_copies = added(into_shown, as_new);
  EXPECT_FALSE(scene_copies.empty());
  for (const auto& [id, object] : scene_copies.items()) EXPECT_EQ(object["scene_id"], new_scene) << id;
  EXPECT_TRUE(w.wait("return document.querySelector('.scene-switcher').value === '" + new_scene + "';")) << shown_error();

  // Filed into a folder through its own change route, against the revision the panel read.
  ASSERT_TRUE(w.click("#library-folder-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("城"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.scene-library-row .move-folder option[value=\"城\"]');")) << shown_error();
  ASSERT_TRUE(w.pick(".scene-library-row .move-folder", "城"));
  ASSERT_TRUE(w.wait("return document.querySelector('.scene-library-row')?.dataset.folder === '城';")) << shown_error();
  const Json moved = json_file(w.folders.data_home() / std::string(application_identifier) / "scene-library" / "catalog.json")["entries"];
  EXPECT_EQ(moved.begin().value()["folder"], "城");
  EXPECT_EQ(moved.begin().value()["revision"], 1);
}

// A prefab brings more than its objects: the gimmicks that act on its crate arrive as a fresh
// copy, wired to the copied crate, with their own event type and state key. Its objects go into
// the scene on show, taking along what the scene they came from changed of them (no scene is
// added); the prefab is then filed into a folder made in the panel.
TEST(Libraries, APrefabArrivesWithItsSceneAndGimmicks) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  w.prepare = [](Json& drafts, const std::string& active) {
    Json& document = drafts[active]["document"];
    document["automations"]["automation.open"] = support::parse_json_text(R"({"id":"automation.open","name":"開ける",
        "trigger":{"type":"interaction.used","object_id":"object.crate"},
        "capabilities":{"actions":["event.emit","state.increment"],"objects":["object.crate"]},
        "actions":[{"type":"event.emit","event":{"type":"custom.open"}},
                   {"type":"state.increment","scope":"session","key":"opened","value":1}]})").value();
    document["automations"]["automation.hear"] = support::parse_json_text(R"({"id":"automation.hear","name":"聞く",
        "trigger":{"type":"custom.open"},"capabilities":{"actions":[]},"actions":[]})").value();
    document["feature_declarations"].push_back("state.session");
    document["scene_presets"]["scene.start"]["object_overrides"]["object.crate"] =
        support::parse_json_text(R"({"components":{"material":{"preset":"pbr","parameters":{"base_color":"#2040d0"}}}})").value();
  };
  ASSERT_TRUE(w.open());
  const fs::path state_file = w.project / ".vornakel" / "project.json";
  const auto panel_refusal = [&] { return w.run("return document.querySelector('.library-panel .panel-refusal')?.textContent ?? '';").dump(); };

  ASSERT_TRUE(w.select({"object.crate", "object.spawn"}));
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("扉の部品"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.prefab-row');")) << panel_refusal();
  const Json prefabs = json_file(state_file)["prefabs"];
  ASSERT_EQ(prefabs.size(), 1u);
  const std::string prefab_id = prefabs.begin().key();
  ASSERT_EQ(prefabs[prefab_id]["document"]["automations"].size(), 2u) << prefabs.dump();

  const Json before_document = project_document(w.project);
  const std::uint64_t before = w.revision();
  ASSERT_TRUE(w.click(".prefab-row button[title=\"下書きに配置\"]"));
  ASSERT_TRUE(w.revision_above(before)) << panel_refusal();
  const Json after = project_document(w.project);
  EXPECT_EQ(after["scene_presets"], before_document["scene_presets"]);
  ASSERT_EQ(after["automations"].size(), 4u) << after["automations"].dump();
  std::string crate_copy;
  for (const auto& [id, object] : after["objects"].items())
    if (id != "object.crate" && object.value("name", "") == "木箱") crate_copy = id;
  ASSERT_FALSE(crate_copy.empty()) << after["objects"].dump();
  EXPECT_EQ(after["objects"][crate_copy]["scene_id"], "scene.start");
  EXPECT_EQ(after["objects"][crate_copy]["components"]["material"]["parameters"]["base_color"], "#2040d0");
  Json opener, hearer;
  for (const auto& [id, automation] : after["automations"].items()) {
    if (before_document["automations"].contains(id)) continue;
    (automation["name"] == "開ける" ? opener : hearer) = automation;
  }
  ASSERT_TRUE(opener.is_object() && hearer.is_object()) << after["automations"].dump();
  EXPECT_EQ(opener["trigger"]["object_id"], crate_copy);
  EXPECT_EQ(opener["capabilities"]["objects"], Json::array({crate_copy}));
  const std::string event = opener["actions"][0]["event"]["type"].get<std::string>();
  EXPECT_NE(event, "custom.open");
  EXPECT_TRUE(event.starts_with("custom.")) << event;
  EXPECT_EQ(hearer["trigger"]["type"], event);
  EXPECT_NE(opener["actions"][1]["key"], "opened");
  // The originals are untouched, and the view stays on the scene it showed.
  EXPECT_EQ(after["automations"]["automation.open"], before_document["automations"]["automation.open"]);
  EXPECT_EQ(w.run("return document.querySelector('.scene-switcher').value;"), "scene.start");

  // A folder made in the panel, and the prefab moved into it.
  ASSERT_TRUE(w.click("#library-folder-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("家具"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.prefab-row .move-folder option[value=\"家具\"]');")) << panel_refusal();
  ASSERT_TRUE(w.pick(".prefab-row .move-folder", "家具"));
  ASSERT_TRUE(w.wait("return document.querySelector('.prefab-row')?.dataset.folder === '家具';")) << panel_refusal();
  EXPECT_EQ(json_file(state_file)["prefabs"][prefab_id]["folder"], "家具");
}

// With the pointer and the keys: a prefab of the crate alone is refused, the object it lacks named
// by its name in the text of the refusal (its id and the code in the details line), with the
// offer to add it to the selection; taken, the prefab is made, and its row shows its long name
// whole, as a field too narrow for its value shows it as its tooltip. A later refusal takes the
// place of that success on the status line, and showing it moves nothing under the pointer.
TEST(Libraries, ARefusedPrefabNamesWhatItLacksAndOffersToSelectIt) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  const std::string crate_name = "A wooden crate whose name is much longer than the inspector's field is wide";
  w.prepare = [&](Json& drafts, const std::string& active) { drafts[active]["document"]["objects"]["object.crate"]["name"] = crate_name; };
  ASSERT_TRUE(w.open());
  const fs::path state_file = w.project / ".vornakel" / "project.json";
  const auto dialog_open = [&] { return w.wait("return document.activeElement === document.querySelector('.overlay .dialog input');"); };
  const std::string refusal = "const e = document.querySelector('.error'); return e.hidden ? null : { text: e.querySelector('.error-text').textContent,"
                              " details: e.querySelector('.error-details')?.textContent ?? null, status: document.querySelector('.status-line').textContent };";

  // The crate's scene starts players at the spawn point, which the crate alone leaves out.
  ASSERT_TRUE(w.click(".object-tree li[data-object-id=\"object.crate\"]"));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate';"));
  // The inspector's name field is too narrow for the crate's name: the pointer over it shows it whole.
  ASSERT_TRUE(w.click("#inspector-name"));
  EXPECT_TRUE(w.wait("const f = document.getElementById('inspector-name'); return f.scrollWidth > f.clientWidth && f.title === " +
                     Json(crate_name).dump() + ";"))
      << w.run("return document.getElementById('inspector-name').title;");
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(dialog_open());
  const std::string name = "Crate and the spawn point its scene needs, a name longer than the pane";
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text(name));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return !document.querySelector('.error').hidden;"));
  Json shown = w.run(refusal);
  EXPECT_EQ(shown["text"], "部品を作れません: 部品外の物体 開始地点 に依存しています。依存先も選択してください。");
  EXPECT_EQ(shown["details"], "詳細: external_dependency · object.spawn");
  EXPECT_EQ(w.run("return document.querySelector('.library-panel .panel-refusal').textContent;"),
            "部品を作れません: 部品外の物体 開始地点 に依存しています。依存先も選択してください。「開始地点」を選択に加える");
  EXPECT_TRUE(json_file(state_file)["prefabs"].empty());

  // The offer in the panel selects the spawn point beside the crate; made again, the prefab holds both.
  ASSERT_TRUE(w.click(".library-panel .panel-refusal .refusal-action"));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.crate object.spawn';"))
      << w.run("return document.body.dataset.selection;");
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(dialog_open());
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text(name));
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.prefab-row');")) << w.run(refusal);
  const Json prefabs = json_file(state_file)["prefabs"];
  ASSERT_EQ(prefabs.size(), 1u);
  EXPECT_TRUE(prefabs.begin().value()["document"]["objects"].contains("object.spawn"));
  const Json row = w.run("const n = document.querySelector('.prefab-row .prefab-name');"
                         "return { text: n.textContent, title: n.title, whole: n.scrollWidth <= n.clientWidth && n.getBoundingClientRect().right <= n.closest('.left-pane').getBoundingClientRect().right };");
  EXPECT_EQ(row["text"], name);
  EXPECT_EQ(row["title"], name);
  EXPECT_EQ(row["whole"], true) << row;
  EXPECT_TRUE(w.wait("return document.querySelector('.status-line').textContent === '部品「" + name + "」を作りました。';"));

  // Nothing selected (a click on the sky of the view), the prefab is refused: the text without
  // its code, the code in the details, no old success beside it, nothing moved.
  const Json sky = w.run("const r = E.viewport.canvas.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 6 };");
  ASSERT_TRUE(click_at(w.view, sky["x"].get<double>(), sky["y"].get<double>()));
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === '';")) << w.run("return document.body.dataset.selection;");
  const std::string place = "const r = document.getElementById('prefab-create').getBoundingClientRect(); return [r.left, r.top];";
  ASSERT_TRUE(w.click("#prefab-create"));
  ASSERT_TRUE(dialog_open());
  const Json button_before = w.run(place);
  ASSERT_TRUE(press_key("Return"));
  ASSERT_TRUE(w.wait("return !document.querySelector('.error').hidden;"));
  shown = w.run(refusal);
  EXPECT_EQ(shown["text"], "部品を作れません: 部品に含める物体を選択してください。");
  EXPECT_EQ(shown["details"], "詳細: invalid_request");
  EXPECT_EQ(shown["status"], "");
  EXPECT_EQ(w.run(place), button_before);
  EXPECT_EQ(json_file(state_file)["prefabs"].size(), 1u);
}

// A model with one animation clip of its own, for the avatar sets that play its clips.
std::string clip_glb() {
  auto model = asset_validation::testing::GltfBuilder();
  const auto positions = model.add_positions({-1, -1, 0, 1, -1, 0, 1, 1, 0});
  model.add_mesh_node(positions);
  const std::size_t input = model.add_times({0.0f, 1.0f});
  const std::size_t output = model.add_accessor(model.add_view(asset_validation::testing::floats({0, 0, 0, 1, 0, 0, 0, 1})), 5126, "VEC4", 2);
  model.doc["animations"] = Json::array({Json{{"name", "wave"},
      {"samplers", Json::array({Json{{"input", std::uint64_t{input}}, {"output", std::uint64_t{output}}}})},
      {"channels", Json::array({Json{{"sampler", 0u}, {"target", Json{{"node", 0u}, {"path", "rotation"}}}}})}}});
  return model.glb();
}

// An avatar set made on a model's own clip, changed with a speed the native side refuses (its
// text shows in the panel and nothing is stored), changed again, and filed into a folder that
// it is still in after the page is loaded again.
TEST(Libraries, AnAvatarSetIsEditedAndFiledIntoAFolder) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  EditorWindow w;
  ASSERT_TRUE(w.open());
  const fs::path state_file = w.project / ".vornakel" / "project.json";
  const auto panel_refusal = [&] { return w.run("return document.querySelector('.avatar-sets .panel-refusal')?.textContent ?? '';"); };
  const fs::path dancer = w.folders.root() / "dancer.glb";
  std::ofstream(dancer, std::ios::binary) << clip_glb();
  ASSERT_TRUE(w.upload(dancer));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.asset');"));
  const std::string model = w.run("return document.querySelector('.asset').dataset.assetId;").get<std::string>();
  const std::string walk_motion = ".avatar-slots tr[data-slot=\"walk\"] .slot-motion";
  const std::string walk_speed = ".avatar-slots tr[data-slot=\"walk\"] .slot-speed";

  ASSERT_TRUE(w.click("#avatar-set-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('#avatar-set-model option[value=\"" + model + "\"]');"));
  ASSERT_TRUE(w.type_into("#avatar-set-name", "踊り子"));
  const std::string model_label = w.run("return document.querySelector('#avatar-set-model option[value=\"" + model + "\"]').textContent;").get<std::string>();
  ASSERT_TRUE(w.pick("#avatar-set-model", model_label));
  ASSERT_TRUE(w.wait("return !!document.querySelector(" + Json(walk_motion + " option[value=\"clip:0\"]").dump() + ");"));
  ASSERT_TRUE(w.pick(walk_motion, w.run("return document.querySelector(" + Json(walk_motion + " option[value=\"clip:0\"]").dump() + ").textContent;").get<std::string>()));
  ASSERT_TRUE(w.type_into(walk_speed, "1.5"));
  ASSERT_TRUE(w.click("#avatar-set-save"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.avatar-set-row');")) << panel_refusal();
  Json sets = json_file(state_file)["avatar_sets"];
  ASSERT_EQ(sets.size(), 1u);
  const std::string set_id = sets.begin().key();
  EXPECT_EQ(sets[set_id]["motions"], support::parse_json_text(R"({"walk":{"clip_index":0,"source":"clip","speed":1.5}})").value());
  EXPECT_EQ(sets[set_id]["revision"], 0);

  ASSERT_TRUE(w.click(".avatar-set-row button[title=\"編集\"]"));
  ASSERT_TRUE(w.wait("return document.querySelector('.avatar-slots tr[data-slot=\"walk\"] .slot-motion')?.value === 'clip:0';"));
  ASSERT_TRUE(w.type_into(walk_speed, "5"));
  ASSERT_TRUE(w.click("#avatar-set-save"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.avatar-sets .panel-refusal:not([hidden])');"));
  EXPECT_EQ(panel_refusal(), "アバターセットを保存できません: speedの値が範囲外です。");
  EXPECT_EQ(json_file(state_file)["avatar_sets"][set_id]["revision"], 0);

  ASSERT_TRUE(w.type_into(walk_speed, "0.5"));
  ASSERT_TRUE(w.type_into("#avatar-set-height", "1.6"));
  ASSERT_TRUE(w.click("#avatar-set-save"));
  ASSERT_TRUE(w.wait("return document.querySelector('.avatar-set-form').hidden;")) << panel_refusal();
  sets = json_file(state_file)["avatar_sets"];
  EXPECT_EQ(sets[set_id]["revision"], 1);
  EXPECT_EQ(sets[set_id]["motions"]["walk"]["speed"], 0.5);
  EXPECT_EQ(sets[set_id]["height"], 1.6);

  // A folder two levels deep, made in the library panel, is offered to the avatar set at once.
  ASSERT_TRUE(w.click("#library-folder-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog');"));
  ASSERT_TRUE(w.answer("衣装/舞台"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.avatar-set-row .move-folder option[value=\"衣装/舞台\"]');"));
  ASSERT_TRUE(w.pick(".avatar-set-row .move-folder", "衣装/舞台"));
  ASSERT_TRUE(w.wait("return document.querySelector('.avatar-set-row')?.dataset.folder === '衣装/舞台';")) << panel_refusal();
  EXPECT_EQ(json_file(state_file)["avatar_sets"][set_id]["folder"], "衣装/舞台");
  EXPECT_EQ(json_file(state_file)["avatar_sets"][set_id]["revision"], 1);

  // The page loaded anew reads the set from the project.
  w.run("window.__oldPage = true; return true;");
  webkit_web_view_reload(w.view);
  ASSERT_TRUE(w.wait("return !window.__oldPage && document.body.dataset.editorReady === 'true' && !!document.querySelector('.avatar-set-row');"));
  EXPECT_EQ(w.run("return document.querySelector('.avatar-set-row').dataset.folder;"), "衣装/舞台");
  ASSERT_TRUE(w.click(".avatar-set-row button[title=\"編集\"]"));
  ASSERT_TRUE(w.wait("return !document.querySelector('.avatar-set-form').hidden;"));
  w.bring_into_sight(".avatar-set-form");
  w.shot("avatar-set");
}

}  // namespace
}  // namespace vornakel::desktop
