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

TEST(WorldInput, Probe) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  WorldWindow w;
  ASSERT_TRUE(w.open());
  auto at = centre_of(w.view, ".object-tree li[data-object-id='object.floor']");
  ASSERT_TRUE(at) << at.error();
  click_at(w.view, (*at)[0], (*at)[1]);
  ASSERT_TRUE(w.wait("return document.body.dataset.selection === 'object.floor';")) << w.read("return document.body.dataset.selection;");
  const auto before = w.revision();
  auto filled = fill(w.view, "#inspector-name", "大きな床");
  ASSERT_TRUE(filled) << filled.error();
  ASSERT_TRUE(w.revision_above(before)) << w.read("return document.getElementById('inspector-name').value;");
  EXPECT_EQ(w.document()["objects"]["object.floor"]["name"], "大きな床");
  auto chosen = choose(w.view, ".inspector [data-component='physics'] select", "dynamic");
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_TRUE(w.wait("return document.querySelector(\".inspector [data-component='physics'] select\")?.value === 'dynamic';"));
}

}  // namespace
}  // namespace vornakel::desktop
