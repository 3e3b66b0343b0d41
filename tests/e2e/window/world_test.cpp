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
#include "domain/authoring/starter_world.hpp"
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
    }, std::chrono::seconds(10));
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
    return wait("return Number(document.body.dataset.draftRevision) > " + std::to_string(than) + ";");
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
  tap_key(w.view, GDK_KEY_a, GDK_CONTROL_MASK);
  type_text(w.view, "地下室");
  tap_key(w.view, GDK_KEY_Return);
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

}  // namespace
}  // namespace vornakel::desktop
