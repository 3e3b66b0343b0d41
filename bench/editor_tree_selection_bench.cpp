// Selecting objects by clicks on the object tree's rows of a 10,000-object draft, in the real
// window with the pointer given through the display server: from the press to the frame that
// draws the selection (the row marked, the inspector filled, the gizmo on the object), the first
// click after the editor opened and those after it, against a floor of 50 ms. Beside them, one
// whole layout of the tree's 10,000 rows, measured in the same page. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" build/bench/bench_editor_tree_selection_bench [clicks]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;
namespace wt = desktop::window_testing;

constexpr std::size_t kObjects = 10000;
constexpr double kFloorMs = 50;

// The press on the `at`-th row drawn, and what it took until a frame showed the selection.
std::optional<double> click_row(const bench::EditorWindowRun& window, int at) {
  const Json row = window.run("const li = document.querySelectorAll('.object-tree li')[" + std::to_string(at) +
                              "]; const r = li?.getBoundingClientRect();"
                              "return r ? { id: li.dataset.objectId, x: r.left + r.width / 3, y: r.top + r.height / 2 } : null;");
  if (!row.is_object()) return std::nullopt;
  const std::string id = row["id"].get<std::string>();
  window.run("window.__expected = " + Json(id).dump() + "; window.__shownAt = 0; return true;");
  if (!wt::click_at(window.view, row["x"].get<double>(), row["y"].get<double>())) return std::nullopt;
  // The first frame after the press that shows the selection (a later one may come soon after).
  if (!wt::wait_for_script(window.view, "return window.__shownAt > window.__pressed;")) return std::nullopt;
  const Json took = window.run("return window.__shownAt - window.__pressed;");
  if (!took.is_number()) return std::nullopt;
  return took.get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  const int clicks = argc > 1 ? std::atoi(argv[1]) : 15;
  if (!platform::display_available()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  const fs::path folder = bench::editor_bench_folder("vornakel-tree-bench-");
  int status = 1;
  {
    const fs::path project = folder / "p";
    if (!bench::make_box_project(project, bench::box_world_document(kObjects))) return 1;
    bench::EditorWindowRun window;
    if (window.open(folder, project) && window.ready()) {
      // When the press came, as the page hears it first.
      window.run(R"JS(window.__pressed = 0;
window.addEventListener('pointerdown', () => { window.__pressed = performance.timeOrigin + performance.now(); }, true);
const view = document.querySelector('.viewport');
new MutationObserver(() => {
  const at = Number(view.dataset.frameAt);
  if (!window.__shownAt && at > window.__pressed && document.body.dataset.selection === window.__expected) window.__shownAt = at;
}).observe(view, { attributes: true, attributeFilter: ['data-frame-at'] });
return true;)JS");
      const auto first = click_row(window, 3);
      std::vector<double> later;
      for (int i = 0; i < clicks && first; ++i)
        if (const auto took = click_row(window, 4 + i % 12)) later.push_back(*took);
      const Json layout = window.run(R"JS(
const tree = window.vornakelEditor.tree;
const started = performance.now();
for (let i = 0; i < 5; ++i) tree.layout();
return { layout: (performance.now() - started) / 5, rows: tree.rows.length, drawn: document.querySelectorAll(".object-tree li").length };
)JS");
      if (first && later.size() == static_cast<std::size_t>(clicks) && layout.is_object()) {
        const double median = bench::median(later);
        std::printf("%zu objects (%d rows, %d drawn)\n", kObjects, layout["rows"].get<int>(), layout["drawn"].get<int>());
        std::printf("first selection click, press -> selection drawn  %7.1f ms   floor %.0f ms   ratio %.2f (goal <= 1)\n", *first, kFloorMs,
                    *first / kFloorMs);
        std::printf("selection click (median of %d)                    %7.1f ms   floor %.0f ms   ratio %.2f (goal <= 1)\n", clicks, median,
                    kFloorMs, median / kFloorMs);
        std::printf("one whole layout of the tree                      %7.1f ms\n", layout["layout"].get<double>());
        status = 0;
      } else {
        std::fprintf(stderr, "the measurement failed\n");
      }
    }
  }
  fs::remove_all(folder);
  return status;
}
