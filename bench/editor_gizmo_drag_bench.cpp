// A gizmo drag on a draft of 10,000 objects in the real authoring window, given with the pointer
// through the display server: from the pointer let go to the frame that draws the new revision.
// Beside it, in the same run, the same edit (one object's transform) through the MCP server, a
// child process, from the request sent to its answer; the window is closed meanwhile, so that
// its follow of the project does not share the machine with the server. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1100x24" build/bench/bench_editor_gizmo_drag_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_window.hpp"
#include "mcp_server_child.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;
using Clock = std::chrono::steady_clock;
namespace wt = desktop::window_testing;

constexpr std::size_t kObjects = 10000;
constexpr const char* kTarget = "object.b5050";
// The goal: a round trip of at most this long, and at most this many times the MCP edit.
constexpr double kFloorMs = 150, kPeerRatio = 3;

// Edits through the MCP server: `rounds` timed after two that warm it up (its first request
// after the window's commits reads the project again).
std::vector<double> mcp_edits(bench::McpServerChild& server, const std::string& draft_id, int rounds, int& next) {
  std::vector<double> times;
  for (int i = 0; i < rounds + 2; ++i) {
    const Json transform{{"position", Json::array({i % 2 ? 1.5 : -1.5, 0.5, 0.0})}, {"rotation", Json::array({0, 0, 0, 1})},
                         {"scale", Json::array({1, 1, 1})}};
    const auto started = Clock::now();
    server.tool("edit_draft", {{"draft_id", draft_id},
                               {"operation_id", "mcp-edit-" + std::to_string(++next)},
                               {"operations", Json::array({{{"type", "object.set_transform"}, {"target_object_id", kTarget}, {"transform", transform}}})},
                               {"preconditions", Json::array()}});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (i >= 2) times.push_back(ms);
  }
  return times;
}

// Drags in the window: the target found by the search, selected by a click on its row and
// framed by F; then the gizmo's X handle carried right and left in turn. The first drag warms
// the road up and is not counted.
// `answered` takes, for each drag counted, the part of its round trip until the page took in the
// command's answer; the rest is the page's own (the tree, the inspector and the 3D view following
// the answer, and the frame that draws it).
bool window_drags(const fs::path& folder, const fs::path& project, int rounds, std::vector<double>& times,
                  std::vector<double>& answered) {
  bench::EditorWindowRun window;
  if (!window.open(folder, project) || !window.ready()) {
    std::fprintf(stderr, "the window did not open\n");
    return false;
  }
  const auto centre = [&](const std::string& selector) {
    return window.run("const r = document.querySelector(" + Json(selector).dump() +
                      ")?.getBoundingClientRect(); return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;");
  };
  const auto click = [&](const std::string& selector) {
    const Json at = centre(selector);
    return at.is_object() && wt::click_at(window.view, at["x"].get<double>(), at["y"].get<double>());
  };
  const std::string row = std::string(".object-tree li[data-object-id=\"") + kTarget + "\"]";
  if (!click(".object-tree .tree-search") || !wt::type_text("b5050") ||
      !wt::wait_for_script(window.view, "return !!document.querySelector(" + Json(row).dump() + ") && document.querySelectorAll('.object-tree li').length === 2;") ||
      !click(row) ||
      !wt::wait_for_script(window.view, std::string("return document.body.dataset.selection === '") + kTarget + "';") || !wt::press_key("f")) {
    std::fprintf(stderr, "%s was not selected\n", kTarget);
    return false;
  }
  // When the pointer is let go, as the page hears it first.
  window.run("window.__letGo = 0; window.addEventListener('pointerup', () => { window.__letGo = performance.timeOrigin + performance.now(); }, true); return true;");
  for (int i = 0; i < rounds + 1; ++i) {
    const Json before = window.run("return Number(document.body.dataset.draftRevision);");
    const bool drawn =
        wt::wait_for_script(window.view, "return Number(document.querySelector('.viewport').dataset.drawnRevision) === " + before.dump() + ";");
    const Json handle = window.run("return window.vornakelEditor.viewport.gizmoHandlePoint('X');");
    if (!drawn || !handle.is_object()) {
      std::fprintf(stderr, "drag %d: revision %s not drawn, or no gizmo (%s)\n", i, before.dump().c_str(), handle.dump().c_str());
      return false;
    }
    const double x = handle["x"].get<double>(), y = handle["y"].get<double>();
    if (!wt::drag_between(window.view, x, y, x + (i % 2 ? -90 : 90), y)) return false;
    if (!wt::wait_for_script(window.view, "return Number(document.querySelector('.viewport').dataset.drawnRevision) > " + before.dump() + ";")) {
      std::fprintf(stderr, "drag %d drew no new revision: %s\n", i,
                   window.run("return document.querySelector('.error')?.textContent ?? '';").dump().c_str());
      return false;
    }
    const Json took = window.run(
        "return { drawn: Number(document.querySelector('.viewport').dataset.drawnRevisionAt) - window.__letGo,"
        " answered: Number(document.body.dataset.draftRevisionAt) - window.__letGo };");
    if (!took.is_object() || !took["drawn"].is_number() || !took["answered"].is_number()) return false;
    if (i > 0) {
      times.push_back(took["drawn"].get<double>());
      answered.push_back(took["answered"].get<double>());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (!platform::display_available()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path folder = bench::editor_bench_folder("vornakel-gizmo-bench-");
  const fs::path workspace = folder / "ws";
  const fs::path project = workspace / "p";
  std::string draft_id;
  fs::create_directories(workspace);
  {
    auto session = bench::make_box_project(project, bench::box_world_document(kObjects));
    if (!session) bench::fail("the project could not be made");
    draft_id = session->state.active_draft_id;
  }
  std::vector<double> mcp, drags, answered;
  int next = 0;
  {
    bench::McpServerChild server(folder, workspace);
    server.request("initialize", Json{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                      {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    server.notify("notifications/initialized");
    server.tool("open_project", {{"relative_path", "p"}});
    server.tool("prepare_draft", {{"draft_id", draft_id}, {"operation_id", "prepare"}, {"mode", "overwrite"}});
    for (double ms : mcp_edits(server, draft_id, rounds, next)) mcp.push_back(ms);
    if (!window_drags(folder, project, rounds, drags, answered)) bench::fail("the drags in the window failed");
    for (double ms : mcp_edits(server, draft_id, rounds, next)) mcp.push_back(ms);
  }
  fs::remove_all(folder);
  const double drag = bench::median(drags), peer = bench::median(mcp);
  std::printf("%zu objects, %d drags, %zu MCP edits (medians)\n", kObjects, rounds, mcp.size());
  std::printf("gizmo drag, pointer let go -> new revision drawn  %7.1f ms   floor %5.0f ms   ratio %.2f (goal <= 1)\n", drag, kFloorMs,
              drag / kFloorMs);
  std::printf("the same edit through MCP                          %7.1f ms   drag / MCP ratio %.2f (goal <= %.0f)\n", peer, drag / peer,
              kPeerRatio);
  std::vector<double> after(drags.size());
  for (std::size_t i = 0; i < drags.size(); ++i) after[i] = drags[i] - answered[i];
  std::printf("  of the drag: let go -> answer taken in           %7.1f ms   answer -> drawn %.1f ms (medians)\n", bench::median(answered),
              bench::median(after));
  return 0;
}
