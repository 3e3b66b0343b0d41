#pragma once
// What the editor's benchmarks share: a project whose draft holds boxes on a grid beside the
// starter world's objects, and the real authoring window of this process opened on it, which the
// window tests' driver gives real pointer and key input. Needs a display (xvfb-run).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "platform/dialogs.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::bench {

// The starter world with boxes added on a grid up to `objects` objects, all in its scene.
inline Json box_world_document(std::size_t objects) {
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

// A folder of the run's own, which is also its home, data and configuration folder.
inline std::filesystem::path editor_bench_folder(const char* name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "home");
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  return folder;
}

// A new project at `project` whose active draft holds `document`, committed; its session. Why
// it could not be made is told on stderr.
inline std::optional<local_authoring::ProjectSession> make_box_project(const std::filesystem::path& project, Json document) {
  std::error_code ignored;
  std::filesystem::create_directories(project.parent_path(), ignored);
  auto session = local_authoring::create_project_session(project, "ベンチ");
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", project.c_str(), session.error().to_string().c_str());
    return std::nullopt;
  }
  session->state.drafts[session->state.active_draft_id]["document"] = std::move(document);
  if (auto committed = local_authoring::commit_project_transaction(session->root, session->state); !committed) {
    std::fprintf(stderr, "%s: %s\n", project.c_str(), committed.error().to_string().c_str());
    return std::nullopt;
  }
  return std::move(*session);
}

// The application started on the project, as `--project` starts it, and the view of its window.
struct EditorWindowRun {
  desktop::SharedActivityLock lock;
  std::unique_ptr<desktop::DesktopApplication> app;
  WebKitWebView* view = nullptr;

  bool open(const std::filesystem::path& folder, const std::filesystem::path& project) {
    auto acquired = desktop::acquire_activity_lock();
    if (!acquired) return false;
    lock = std::move(*acquired);
    const std::vector<std::string> args = {"--project", project.string()};
    auto made = desktop::DesktopApplication::create(lock, args, folder / "data" / std::string(desktop::application_identifier),
                                                    platform::gtk_dialogs());
    if (!made) return false;
    app = std::move(*made);
    view = desktop::window_testing::view_of_window("ヴォルナケル — ワールド制作");
    return view != nullptr;
  }
  // Waits until the editor is ready and has drawn.
  bool ready(std::chrono::seconds limit = std::chrono::seconds(300)) const {
    return desktop::window_testing::wait_for_script(
        view, "return document.body.dataset.editorReady === 'true' && Number(document.querySelector('.viewport')?.dataset.frames) > 0;", limit);
  }
  // A page script's JSON answer; null when it failed.
  Json run(const std::string& script) const {
    auto out = desktop::window_testing::run_script(view, script);
    if (!out) return nullptr;
    auto parsed = support::parse_json_text(*out);
    return parsed ? *parsed : Json(nullptr);
  }
};

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace vornakel::bench
