// Selecting objects in the editor's object tree of a 10,000-object draft, in the real window:
// the time of one selection change against one whole build of the tree's rows, both measured
// in the same page. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" build/bench/bench_editor_tree_selection_bench
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "platform/dialogs.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;

constexpr std::size_t kObjects = 10000;

// In the page: 40 selections of single rows, then 5 whole builds; the mean of each.
constexpr const char* kMeasure = R"JS(
const tree = window.vornakelEditor.tree;
const ids = Object.keys(tree.document.objects);
const timed = (runs, step) => { const started = performance.now(); for (let i = 0; i < runs; ++i) step(i); return (performance.now() - started) / runs; };
const select = timed(40, (i) => tree.show(tree.document, tree.sceneId, [ids[(i * 97) % ids.length]]));
const build = timed(5, () => tree.build());
return { select, build, rows: tree.element.querySelectorAll("li").length };
)JS";

}  // namespace

int main() {
  if (!platform::display_available()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  const fs::path folder = fs::temp_directory_path() / ("vornakel-tree-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "home");
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  int status = 1;
  {
    const fs::path project = folder / "p";
    auto session = local_authoring::create_project_session(project, "ベンチ");
    if (!session) return 1;
    Json& document = session->state.drafts[session->state.active_draft_id]["document"];
    for (std::size_t i = document["objects"].size(); i < kObjects; ++i) {
      const std::string id = "object.b" + std::to_string(i);
      domain::add_starter_object(document, id, "箱" + std::to_string(i), "mesh",
                                 {static_cast<double>(i % 100) - 50, 0.5, static_cast<double>(i / 100) - 50}, {0.6, 0.6, 0.6}, "#c8a165");
      document["objects"][id]["order"] = static_cast<std::uint64_t>(i);
    }
    if (!local_authoring::commit_project_transaction(session->root, session->state)) return 1;
    auto lock = desktop::acquire_activity_lock();
    if (!lock) return 1;
    const std::vector<std::string> args = {"--project", project.string()};
    auto app = desktop::DesktopApplication::create(*lock, args, folder / "data" / std::string(desktop::application_identifier),
                                                   platform::gtk_dialogs());
    if (!app) return 1;
    WebKitWebView* view = desktop::window_testing::view_of_window("ヴォルナケル — ワールド制作");
    if (view != nullptr &&
        desktop::window_testing::wait_for_script(view, "return document.body.dataset.editorReady === 'true';", std::chrono::seconds(300))) {
      auto out = desktop::window_testing::run_script(view, kMeasure);
      const Json measured = out ? support::parse_json_text(*out).value_or(Json()) : Json();
      if (measured.is_object()) {
        const double select = measured["select"].get<double>(), build = measured["build"].get<double>();
        std::printf("%zu objects (%d rows): one selection %.2f ms, one whole tree build %.1f ms, ratio build / selection %.0f\n", kObjects,
                    measured["rows"].get<int>(), select, build, build / select);
        status = 0;
      } else {
        std::fprintf(stderr, "the measurement failed: %s\n", out ? out->c_str() : out.error().c_str());
      }
    }
  }
  fs::remove_all(folder);
  return status;
}
