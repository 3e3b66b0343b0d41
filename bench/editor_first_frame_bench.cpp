// From opening a project to the editor's first drawn frame of its draft, for drafts of 1,000
// and 10,000 box objects, against the capture child drawing the same draft (a process of its
// own that loads the capture page, draws once and hands back the PNG); medians of `rounds`
// rounds, the two in turn. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" build/bench/bench_editor_first_frame_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/capture/scene_capture_runner.hpp"
#include "editor_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;
using Clock = std::chrono::steady_clock;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Measured {
  double editor_ms = 0, capture_ms = 0;
};

bool measure(const fs::path& folder, std::size_t objects, Measured& out) {
  const fs::path project = folder / ("p" + std::to_string(objects));
  auto session = bench::make_box_project(project, bench::box_world_document(objects));
  if (!session) {
    std::fprintf(stderr, "the project could not be made\n");
    return false;
  }
  Json& draft = session->state.drafts[session->state.active_draft_id];

  // The editor: the application starts on the project and opens its active draft.
  {
    const double started = epoch_ms();
    bench::EditorWindowRun window;
    if (!window.open(folder, project)) {
      std::fprintf(stderr, "the window did not open\n");
      return false;
    }
    WebKitWebView* view = window.view;
    std::string drawn_at;
    const bool drawn = desktop::window_testing::pump_until(
        [&] {
          auto at = desktop::window_testing::run_script(view, "return document.querySelector('.viewport')?.dataset.firstFrameAt ?? null;");
          if (at && *at != "null") drawn_at = *at;
          return !drawn_at.empty();
        },
        std::chrono::seconds(300));
    if (!drawn) {
      std::fprintf(stderr, "the editor drew no frame\n");
      return false;
    }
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

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (!platform::display_available()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  const fs::path folder = bench::editor_bench_folder("vornakel-editor-bench-");
  int status = 0;
  for (std::size_t objects : {std::size_t{1000}, std::size_t{10000}}) {
    // The editor and the capture child in turn, each round on a project of its own.
    std::vector<double> editor, capture;
    for (int round = 0; round < rounds; ++round) {
      Measured measured;
      if (!measure(folder / ("r" + std::to_string(round)), objects, measured)) {
        std::fprintf(stderr, "%zu objects: the measurement failed\n", objects);
        status = 1;
        break;
      }
      editor.push_back(measured.editor_ms);
      capture.push_back(measured.capture_ms);
    }
    if (editor.size() != static_cast<std::size_t>(rounds)) continue;
    const double e = bench::median(editor), c = bench::median(capture);
    std::printf("%5zu objects (median of %d): editor open to first frame %.0f ms, capture child %.0f ms, ratio editor / capture %.2f (goal <= 1.2)\n",
                objects, rounds, e, c, e / c);
  }
  fs::remove_all(folder);
  return status;
}
