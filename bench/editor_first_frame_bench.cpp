// From opening a project to the editor's first drawn frame of its draft, for drafts of 1,000
// and 10,000 box objects, against the capture child drawing the same draft (a process of its
// own that loads the capture page, draws once and hands back the PNG). Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" build/bench/bench_editor_first_frame_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/app_identity.hpp"
#include "desktop/capture/scene_capture_runner.hpp"
#include "desktop/desktop_app.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "platform/dialogs.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;
using Clock = std::chrono::steady_clock;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The starter world with boxes added on a grid up to `objects` objects.
Json boxes(std::size_t objects) {
  Json document = domain::build_starter_world_document();
  for (std::size_t i = document["objects"].size(); i < objects; ++i) {
    const std::string id = "object.b" + std::to_string(i);
    domain::add_starter_object(document, id, "箱" + std::to_string(i), "mesh",
                               {static_cast<double>(i % 100) - 50, 0.5, static_cast<double>(i / 100) - 50}, {0.6, 0.6, 0.6}, "#c8a165");
    document["objects"][id]["scene_id"] = "scene.start";
    document["objects"][id]["order"] = static_cast<std::uint64_t>(i);
  }
  return document;
}

struct Measured {
  double editor_ms = 0, capture_ms = 0;
};

bool measure(const fs::path& folder, std::size_t objects, Measured& out) {
  const fs::path project = folder / ("p" + std::to_string(objects));
  auto session = local_authoring::create_project_session(project, "ベンチ");
  if (!session) return false;
  Json& draft = session->state.drafts[session->state.active_draft_id];
  draft["document"] = boxes(objects);
  if (!local_authoring::commit_project_transaction(session->root, session->state)) return false;

  // The editor: the application starts on the project and opens its active draft.
  {
    auto lock = desktop::acquire_activity_lock();
    if (!lock) return false;
    const double started = epoch_ms();
    const std::vector<std::string> args = {"--project", project.string()};
    auto app = desktop::DesktopApplication::create(*lock, args, folder / "data" / std::string(desktop::application_identifier),
                                                   platform::gtk_dialogs());
    if (!app) return false;
    WebKitWebView* view = desktop::window_testing::view_of_window("ヴォルナケル — ワールド制作");
    if (view == nullptr) return false;
    std::string drawn_at;
    const bool drawn = desktop::window_testing::pump_until(
        [&] {
          auto at = desktop::window_testing::run_script(view, "return document.querySelector('.viewport')?.dataset.firstFrameAt ?? null;");
          if (at && *at != "null") drawn_at = *at;
          return !drawn_at.empty();
        },
        std::chrono::seconds(300));
    if (!drawn) return false;
    out.editor_ms = std::stod(drawn_at.substr(drawn_at.front() == '"' ? 1 : 0)) - started;
  }

  // The capture child drawing the same draft at the editor's view size.
  desktop::RenderSceneRequest request;
  request.draft_id = session->state.active_draft_id;
  request.draft_revision = support::json_u64(draft["draft_revision"]).value_or(0);
  request.width = 870;
  request.height = 640;
  request.snapshot = Json{{"draft_revision", request.draft_revision}, {"document", draft["document"]}, {"assets", Json::array()}};
  desktop::CaptureRunnerOptions real{fs::path(VORNAKEL_PROGRAM), std::nullopt, std::chrono::milliseconds(300'000)};
  const auto started = Clock::now();
  auto output = desktop::run_scene_capture_job(session->root, request, real);
  if (!output) {
    std::fprintf(stderr, "capture failed: %s\n", output.error().to_string().c_str());
    return false;
  }
  out.capture_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return true;
}

}  // namespace

int main() {
  if (!platform::display_available()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  const fs::path folder = fs::temp_directory_path() / ("vornakel-editor-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "home");
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  int status = 0;
  for (std::size_t objects : {std::size_t{1000}, std::size_t{10000}}) {
    Measured measured;
    if (!measure(folder, objects, measured)) {
      std::fprintf(stderr, "%zu objects: the measurement failed\n", objects);
      status = 1;
      continue;
    }
    std::printf("%5zu objects: editor open to first frame %.0f ms, capture child %.0f ms, ratio editor / capture %.2f\n", objects,
                measured.editor_ms, measured.capture_ms, measured.editor_ms / measured.capture_ms);
  }
  fs::remove_all(folder);
  return status;
}
