// One render of the starter world (960 × 540) through the scene capture runner and a real
// capture child, against the floor of the same road: a job folder, a job file and a child
// that ends at once. Needs a display: run xvfb-run -a build/bench/bench_scene_capture_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/scratch_folder.hpp"
#include "desktop/capture/scene_capture_runner.hpp"
#include "local_authoring/project/project_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Mean wall time of one call in seconds: the clock is read once around the whole loop, so 3 rounds
// taking 1.5 s in all give 0.5. `rounds` is the divisor and must be above zero. What `body`
// returns is dropped, so a failure has to leave through a captured variable.
double seconds_of(const auto& body, int rounds) {
  const auto started = Clock::now();
  for (int i = 0; i < rounds; ++i) body();
  return std::chrono::duration<double>(Clock::now() - started).count() / rounds;
}

}  // namespace

int main() {
  const fs::path folder = vornakel::bench::scratch_folder(nullptr, "vornakel-capture-bench-");
  auto session = vornakel::local_authoring::create_project_session(folder / "project", "ベンチ");
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().to_string().c_str());
    return 1;
  }
  const vornakel::Json& draft = session->state.drafts[session->state.active_draft_id];
  vornakel::desktop::RenderSceneRequest request;
  request.draft_id = session->state.active_draft_id;
  // Falls back to 0 when no number can be read; the snapshot below takes this same value, so
  // request and snapshot agree on the revision.
  request.draft_revision = vornakel::support::json_u64(draft["draft_revision"]).value_or(0);
  request.width = 960;
  request.height = 540;
  request.snapshot = vornakel::Json{{"draft_revision", request.draft_revision}, {"document", draft["document"]},
                                    {"assets", vornakel::Json::array()}};

  vornakel::desktop::CaptureRunnerOptions real{fs::path(VORNAKEL_PROGRAM), std::nullopt, std::chrono::milliseconds(90'000)};
  // Differs from `real` only in the program started, so both timings share the runner's own work.
  vornakel::desktop::CaptureRunnerOptions floor{fs::path("/bin/true"), std::nullopt, std::chrono::milliseconds(90'000)};
  // Set inside the timed lambda, which cannot return from main; later rounds still run.
  bool failed = false;
  const int rounds = 3;
  const double render = seconds_of([&] {
    auto output = vornakel::desktop::run_scene_capture_job(session->root, request, real);
    if (!output) {
      std::fprintf(stderr, "render failed: %s\n", output.error().to_string().c_str());
      failed = true;
    }
  }, rounds);
  // The result is dropped because /bin/true renders nothing; only the elapsed time counts.
  const double spawn = seconds_of([&] { (void)vornakel::desktop::run_scene_capture_job(session->root, request, floor); }, rounds);
  // Removed before `failed` is checked, so a failed render also leaves no folder behind.
  fs::remove_all(folder);
  if (failed) return 1;
  std::printf("render of the starter world, 960x540: %.1f ms per render (%d rounds)\n", render * 1000, rounds);
  std::printf("floor (job folder, job file, a child that ends at once): %.2f ms\n", spawn * 1000);
  std::printf("ratio render / floor: %.1f\n", render / spawn);
  return 0;
}
