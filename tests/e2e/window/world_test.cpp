// The world's collections authored in the real window with pointer and key events, as a person
// works: scenes made and switched, gimmicks made from their parts and run in the trial, each
// step checked in the project's files and in what the window shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;

struct WorldWindow {
  testing::TempUserFolders folders;
  fs::path workspace = folders.root() / "ws";
  fs::path project = workspace / "castle";
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  SharedActivityLock lock;
  std::unique_ptr<DesktopApplication> app;
  WebKitWebView* view = nullptr;

  bool open(const std::function<void(Json&)>& prepare = nullptr) {
    ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
    fs::create_directories(workspace);
    auto session = local_authoring::create_project_session(project, "石の城");
    if (!session) return false;
    Json& document = session->state.drafts[session->state.active_draft_id]["document"];
    if (prepare) prepare(document);
    if (!local_authoring::commit_project_transaction(session->root, session->state)) return false;
    auto acquired = acquire_activity_lock();
    if (!acquired) return false;
    lock = std::move(*acquired);
    const std::vector<std::string> args = {"--project", project.string()};
    auto made = DesktopApplication::create(lock, args, folders.data_home() / std::string(application_identifier), dialogs);
    if (!made) return false;
    app = std::move(*made);
    view = view_of_window("ヴォルナケル — ワールド制作");
    if (view == nullptr || !wait_for_script(view, "return document.body.dataset.editorReady === 'true';")) return false;
    focus_view(view);
    return true;
  }

  Json document() const {
    std::ifstream in(project / "world.json");
    auto parsed = support::parse_json_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return parsed ? (*parsed)["document"] : Json(nullptr);
  }
  // The id of the collection's entry of this title, once the project's files hold one.
  std::string entry_named(const char* collection, const std::string& title) {
    std::string found;
    pump_until([&] {
      const Json stored = document();
      for (const auto& [id, entry] : stored[collection].items())
        if (entry.is_object() && entry.value("title", std::string()) == title) found = id;
      return !found.empty();
    });
    return found;
  }
  // Reads what the page shows (never acts on it).
  Json read(std::string_view body) {
    auto out = run_script(view, std::string(body));
    if (!out) {
      ADD_FAILURE() << out.error();
      return nullptr;
    }
    auto parsed = support::parse_json_text(*out);
    return parsed ? *parsed : Json(*out);
  }
  bool wait(std::string_view body, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for_script(view, std::string(body), limit);
  }
  std::uint64_t revision() { return read("return Number(document.body.dataset.draftRevision);").get<std::uint64_t>(); }
  bool revision_above(std::uint64_t than) {
    return wait("return Number(document.body.dataset.draftRevision) > " + std::to_string(than) +
                " && window.vornakelEditor.session.busy === 0;");
  }
  // No command of the editor is on its way, and the page has drawn what it holds.
  bool settled() {
    return wait("return window.vornakelEditor.session.busy === 0;") &&
           wait("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return window.vornakelEditor.session.busy === 0;");
  }
  std::string shown_error() {
    return read("return [...document.querySelectorAll('.error, .panel-refusal')].map((e) => e.textContent).join(' | ');").dump();
  }
  // The picture after two frames; README pictures also go to VORNAKEL_SCREENSHOT_DIR.
  Picture shot(std::string_view name, bool readme = false) {
    read("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
    auto picture = take_snapshot(view);
    if (!picture) {
      ADD_FAILURE() << picture.error();
      return {};
    }
    const std::string file = "editor-" + std::string(name) + ".png";
    write_png(fs::path(VORNAKEL_BINARY_DIR) / file, *picture);
    if (const char* docs = std::getenv("VORNAKEL_SCREENSHOT_DIR"); docs != nullptr && readme) write_png(fs::path(docs) / file, *picture);
    return std::move(*picture);
  }
};

#define DO(step) ASSERT_TRUE(step) << (step).error()

// A new scene, made in its section, opened in the editor, set up, moved first and back, and
// refused removal of the scene the objects use.
TEST(WorldSections, ASceneIsMadeSetUpAndSwitched) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  WorldWindow w;
  ASSERT_TRUE(w.open());
  DO(click(w.view, "#section-scenes"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('#scene-list [data-scene-id=\"scene.start\"]');"));
  std::uint64_t before = w.revision();
  DO(click(w.view, "#scene-create"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay .dialog input');"));
  DO(fill(w.view, ".overlay .dialog input", "地下室"));
  DO(click(w.view, ".overlay [data-answer='confirm']"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  const std::string cellar = w.entry_named("scene_presets", "地下室");
  ASSERT_FALSE(cellar.empty()) << w.document()["scene_presets"].dump();
  // The editor shows the new scene, and its switcher lists it after the first one.
  ASSERT_TRUE(w.wait("return document.body.dataset.scene === '" + cellar + "';"));
  EXPECT_EQ(w.read("return [...document.querySelectorAll('.scene-switcher option')].map((o) => o.textContent);"),
            Json::array({"はじまり", "地下室"}));

  // Its light is set in the form; a panorama direction without a picture is refused with the rules' text.
  before = w.revision();
  DO(fill(w.view, "#scene-form [data-field='environment.ambient_intensity']", "0.4"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  EXPECT_EQ(w.document()["scene_presets"][cellar]["environment"]["ambient_intensity"], 0.4);
  before = w.revision();
  DO(fill(w.view, "#scene-form [data-field='environment.panorama_rotation_deg']", "45"));
  ASSERT_TRUE(w.wait("return !document.querySelector('.world-section .panel-refusal').hidden;"));
  const std::string refusal = w.read("return document.querySelector('.world-section .panel-refusal p').textContent;").get<std::string>();
  EXPECT_NE(refusal.find("パノラマ背景の向きや明るさを指定するには画像が必要です"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("invalid_"), std::string::npos) << refusal;
  EXPECT_FALSE(w.document()["scene_presets"][cellar]["environment"].contains("panorama_rotation_deg"));

  // Made the first scene, the world starts there; moved down again, it starts at はじまり.
  before = w.revision();
  DO(click(w.view, "#scene-list [data-scene-id='" + cellar + "'] button[title='上へ']"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  EXPECT_EQ(w.document()["initial_scene_id"], cellar);
  EXPECT_EQ(w.read("return document.querySelector('#scene-list li').dataset.sceneId;"), cellar);
  before = w.revision();
  DO(click(w.view, "[id='scene-first-scene.start']"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  EXPECT_EQ(w.document()["initial_scene_id"], "scene.start");

  // Opened from the list and from the editor's switcher, the editor's view follows.
  DO(click(w.view, "#scene-list [data-scene-id='scene.start'] .scene-open"));
  ASSERT_TRUE(w.wait("return document.body.dataset.scene === 'scene.start';"));
  DO(click(w.view, "#section-objects"));
  DO(choose(w.view, ".scene-switcher", "地下室"));
  ASSERT_TRUE(w.wait("return document.body.dataset.scene === '" + cellar + "' && "
                     "document.querySelector('.object-tree li[data-object-id=\"object.floor\"]').classList.contains('other-scene');"));

  // はじまり holds the floor and the spawn point: its removal is refused with the rules' text.
  DO(click(w.view, "#section-scenes"));
  ASSERT_TRUE(w.wait("return document.body.dataset.section === 'scenes';")) << w.read("return document.body.dataset.section;");
  DO(click(w.view, "#scene-list [data-scene-id='scene.start'] button[title='削除']"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  DO(click(w.view, ".overlay [data-answer='confirm']"));
  ASSERT_TRUE(w.wait("return document.querySelector('.world-section .panel-refusal p')?.textContent.includes('場面参照が存在しません');"))
      << w.shown_error();
  EXPECT_TRUE(w.document()["scene_presets"].contains("scene.start"));
  // The empty cellar goes.
  before = w.revision();
  DO(click(w.view, "#scene-list [data-scene-id='" + cellar + "'] button[title='削除']"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('.overlay [data-answer=\"confirm\"]');"));
  DO(click(w.view, ".overlay [data-answer='confirm']"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  EXPECT_FALSE(w.document()["scene_presets"].contains(cellar));
  ASSERT_TRUE(w.wait("return document.body.dataset.scene === 'scene.start';"));
}

// A crate and a flag beside the spawn point, in the first scene.
void crate_and_flag(Json& document) {
  domain::add_starter_object(document, "object.crate", "木箱", "mesh", {2.0, 0.5, -2.0}, {1.0, 1.0, 1.0}, "#d02818");
  document["objects"]["object.crate"]["scene_id"] = "scene.start";
  domain::add_starter_object(document, "object.flag", "旗", "mesh", {-2.0, 0.5, -2.0}, {0.4, 1.0, 0.4}, "#e0c020");
  document["objects"]["object.flag"]["scene_id"] = "scene.start";
}

// Two gimmicks made in the window: a manual one that arms the gate (a scene state), and one
// that, when someone walks into the gate's area while it is armed, lifts the crate and hides
// the flag. Each is tried in the editor's preview, then both in the trial: the game master's
// button arms the gate and the author walks in.
TEST(WorldSections, GimmicksAreMadeInTheWindowAndRunInTheTrial) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  WorldWindow w;
  ASSERT_TRUE(w.open(crate_and_flag));

  // The gate's area, from the add menu, placed on the way ahead of the spawn point and named.
  std::uint64_t before = w.revision();
  DO(click(w.view, "#add-area"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  const std::string area = w.read("return document.body.dataset.selection;").get<std::string>();
  ASSERT_TRUE(w.document()["objects"].contains(area)) << area;
  // Each typed number that differs from the stored one is one command; the page waits for none.
  for (const auto& [axis, value] : std::vector<std::pair<std::string, std::string>>{{"x", "0"}, {"y", "1"}, {"z", "0"}}) {
    DO(fill(w.view, ".inspector [data-field='position'] input[data-axis='" + axis + "']", value));
    ASSERT_TRUE(w.settled());
  }
  ASSERT_TRUE(pump_until([&] { return support::to_compact_json(w.document()["objects"][area]["transform"]["position"]) == "[0,1,0]"; })) << w.document()["objects"][area];
  ASSERT_TRUE(w.settled());
  before = w.revision();
  DO(fill(w.view, "#inspector-name", "門のエリア"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  Json stored = w.document()["objects"][area];
  EXPECT_EQ(stored["components"]["collision"]["is_trigger"], true) << stored;
  EXPECT_EQ(support::to_compact_json(stored["transform"]["position"]), "[0,1,0]") << stored;

  // The first scene starts with its gate unarmed.
  DO(click(w.view, "#section-scenes"));
  before = w.revision();
  DO(fill(w.view, "[data-field='scene.variable-new']", "armed"));
  DO(click(w.view, "#scene-variable-add"));
  ASSERT_TRUE(w.revision_above(before)) << w.shown_error();
  EXPECT_EQ(w.document()["scene_presets"]["scene.start"]["variables"]["armed"], false);

  // The manual gimmick: one action that arms the gate in this scene.
  DO(click(w.view, "#section-gimmicks"));
  const auto new_gimmick = [&](const std::string& title) {
    const std::uint64_t at = w.revision();
    if (auto clicked = click(w.view, "#gimmick-create"); !clicked) return std::string();
    if (!w.wait("return !!document.querySelector('.overlay .dialog input');")) return std::string();
    if (auto typed = fill(w.view, ".overlay .dialog input", title); !typed) return std::string();
    if (auto confirmed = click(w.view, ".overlay [data-answer='confirm']"); !confirmed) return std::string();
    if (!w.revision_above(at)) return std::string();
    const std::string id = w.entry_named("automations", title);
    w.wait("return document.querySelector('#gimmick-list .selected')?.dataset.automationId === '" + id + "';");
    return id;
  };
  // One change in the form: the draft's revision rises, or the refusal is reported.
  const auto step = [&](const std::function<Result<void, std::string>()>& act) -> Result<void, std::string> {
    if (!w.settled()) return std::unexpected(std::string("the page did not settle"));
    const std::uint64_t at = w.revision();
    TRY(act());
    if (!w.revision_above(at)) return std::unexpected("no change stored: " + w.shown_error());
    return {};
  };
  const std::string arm = new_gimmick("仕掛けを起動");
  ASSERT_FALSE(arm.empty()) << w.shown_error();
  DO(step([&] { return choose(w.view, "[data-field='action.add']", "状態を設定する"); }));
  DO(step([&] { return choose(w.view, "[data-field='action.0.scope']", "シーン"); }));
  Json gimmick = w.document()["automations"][arm];
  EXPECT_EQ(gimmick["trigger"]["type"], "manual.triggered");
  EXPECT_EQ(gimmick["scene_id"], "scene.start");
  EXPECT_EQ(support::to_compact_json(gimmick["actions"]), R"([{"key":"armed","scope":"scene","type":"state.set","value":true}])") << gimmick;
  // Tried in the preview, it shows the state it changed.
  DO(click(w.view, "#gimmick-run-preview"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('#gimmick-run .run-change[data-key=\"armed\"]');")) << w.shown_error();
  EXPECT_NE(w.read("return document.querySelector('#gimmick-run .run-change[data-key=\"armed\"]').textContent;").get<std::string>().find("false → true"),
            std::string::npos);

  // A timeline joins it: one step, half a second after the start, that sets the state again.
  DO(step([&] { return choose(w.view, "[data-field='action.add']", "タイムラインを始める"); }));
  DO(step([&] { return fill(w.view, "[data-field='action.1.steps.0.at_ms']", "500"); }));
  gimmick = w.document()["automations"][arm];
  ASSERT_EQ(gimmick["actions"].size(), 2u) << gimmick;
  EXPECT_EQ(gimmick["actions"][1]["type"], "timeline.start");
  EXPECT_EQ(gimmick["actions"][1]["steps"][0]["at_ms"], 500) << gimmick;
  EXPECT_EQ(gimmick["actions"][1]["steps"][0]["action"]["type"], "state.set") << gimmick;
  EXPECT_EQ(support::to_compact_json(gimmick["capabilities"]["actions"]), R"(["state.set","timeline.start"])");

  // The gate: entering the area, on the condition that the scene's gate is armed, lifts the crate and hides the flag.
  const std::string gate = new_gimmick("門で木箱を上げる");
  ASSERT_FALSE(gate.empty()) << w.shown_error();
  DO(step([&] { return choose(w.view, "[data-field='trigger.type']", "エリアに入った"); }));
  DO(step([&] { return choose(w.view, "[data-field='trigger.object']", "門のエリア"); }));
  DO(step([&] { return choose(w.view, "[data-field='condition-root-add']", "状態を比べる"); }));
  DO(step([&] { return choose(w.view, "[data-field='condition.root.scope']", "シーン"); }));
  DO(step([&] { return choose(w.view, "[data-field='action.add']", "物体を動かす"); }));
  // A new action starts on an object of the scene, which may be the crate already.
  DO(choose(w.view, "[data-field='action.0.target_object_id']", "木箱"));
  ASSERT_TRUE(w.settled());
  DO(step([&] { return fill(w.view, "[data-field='action.0.transform.position'] input[data-axis='y']", "3"); }));
  DO(step([&] { return choose(w.view, "[data-field='action.add']", "物体の表示を切り替える"); }));
  DO(choose(w.view, "[data-field='action.1.target_object_id']", "旗"));
  ASSERT_TRUE(w.settled());
  gimmick = w.document()["automations"][gate];
  EXPECT_EQ(gimmick["trigger"], Json({{"object_id", area}, {"type", "area.entered"}})) << gimmick;
  EXPECT_EQ(support::to_compact_json(gimmick["condition"]), R"({"key":"armed","op":"eq","scope":"scene","type":"state.compare","value":true})") << gimmick;
  ASSERT_EQ(gimmick["actions"].size(), 2u) << gimmick;
  EXPECT_EQ(gimmick["actions"][0]["target_object_id"], "object.crate");
  EXPECT_EQ(gimmick["actions"][0]["transform"]["position"][1], 3);
  EXPECT_EQ(gimmick["actions"][1], Json({{"target_object_id", "object.flag"}, {"type", "object.set_visible"}, {"visible", false}}));
  EXPECT_EQ(support::to_compact_json(gimmick["capabilities"]),
            R"({"actions":["object.set_transform","object.set_visible"],"objects":["object.crate","object.flag"]})");
  // Unarmed, the preview shows that nothing changed.
  DO(click(w.view, "#gimmick-run-preview"));
  ASSERT_TRUE(w.wait("return !!document.querySelector('#gimmick-run .run-nothing');")) << w.shown_error();
  w.shot("gimmick", true);

  // In the trial the game master's button arms the gate; walking into the area lifts the crate and hides the flag.
  DO(click(w.view, "#section-objects"));
  DO(click(w.view, "#trial-button"));
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && Number(window.vornakelTrial?.view.element.dataset.frames) > 2;")) << w.shown_error();
  ASSERT_TRUE(w.wait("return !!document.querySelector('#manual-gimmicks [data-automation-id=\"" + arm + "\"]');"));
  const std::uint64_t trial_revision = w.read("return window.vornakelTrial.session.view.state_revision;").get<std::uint64_t>();
  DO(click(w.view, "#manual-gimmicks [data-automation-id='" + arm + "']"));
  ASSERT_TRUE(w.wait("return window.vornakelTrial.session.view.state_revision > " + std::to_string(trial_revision) + ";")) << w.shown_error();
  EXPECT_EQ(w.read("return document.querySelector('.error')?.hidden ?? true;"), true) << w.shown_error();
  DO(click(w.view, "[data-testid='trial-viewport']"));
  key_event(w.view, GDK_KEY_w, true);
  const bool lifted = w.wait("return window.vornakelTrial.session.view.objects['object.crate']?.transform?.position?.[1] === 3;");
  key_event(w.view, GDK_KEY_w, false);
  ASSERT_TRUE(lifted) << w.read("const T = window.vornakelTrial; return { at: T.view.own.position.toArray(), error: document.querySelector('.error')?.textContent };");
  EXPECT_EQ(w.read("return window.vornakelTrial.session.view.objects['object.flag']?.components?.visibility?.render_enabled;"), false);
  DO(click(w.view, "#trial-stop"));
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
}

}  // namespace
}  // namespace vornakel::desktop
