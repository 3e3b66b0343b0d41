// Pulls, pushes and clones killed with SIGKILL at varied moments. Each action runs in a process
// of its own (this test binary, started again for that one action) against the web service's
// stand-in. What a killed action leaves (its private folder with world.zip in the temporary
// folder, a pull's staging folder and copied files in the project, a clone's staging folder
// beside its destination) goes with the next open of the project or the next action of its
// kind, while a folder that a running action holds stays.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authoring/sync/web_sync.hpp"
#include "bench/padded_glb.hpp"
#include "fake_service.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "validation/capabilities.hpp"

extern char** environ;

// Slow under the sanitizers and no test of bad input: the plain test binary runs them.
#ifndef VORNAKEL_ASAN
namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::json_reply;
using testing::status_reply;

constexpr const char* kPlanVariable = "VORNAKEL_TEST_SYNC_PLAN";
constexpr int kKills = 42;
// Sweeps of kKills kills each, at most (see KilledSync::sweep).
constexpr int kSweeps = 5;

Json me() { return {{"user", {{"id", "u1"}}}}; }

// The one action of the plan this process was started for (hence disabled by name).
TEST(WebSyncChild, DISABLED_RunsTheActionOfItsPlan) {
  const char* plan_file = std::getenv(kPlanVariable);
  ASSERT_NE(plan_file, nullptr) << "run by the kill tests";
  const Json plan = *support::parse_json_text(testing::read_text_file(plan_file));
  Config config;
  config.endpoint = plan["endpoint"].get<std::string>();
  config.cookie = "morvelt_session=sess";
  config.csrf_token = "tok";
  const auto client = build_authoring_client(config);
  ASSERT_TRUE(client);
  const fs::path temp = plan["temp"].get<std::string>();
  const SyncTiming timing{SyncTiming::system().now_millis, SyncTiming::system().sleep_millis, [temp] { return temp; }};
  const auto action = protocol::codec::read_value<WebSyncAction>(plan["action"]);
  ASSERT_TRUE(action);
  auto progress = new_web_sync_progress();
  (void)run_web_sync_action(*client, plan["folder"].get<std::string>(), std::nullopt, *action, *progress, timing);
}

// A project whose saved version places a model of `model_bytes`, so that its archive takes a
// while to write, send, unpack and copy.
std::string project_with_large_version(const fs::path& folder, std::size_t model_bytes) {
  auto session = *local_authoring::create_project_session(folder, "大きな世界");
  const std::string id = "asset_" + std::string(32, 'a');
  const std::string bytes = bench::padded_triangle_glb(model_bytes);
  const std::string path = "assets/" + id + ".glb";
  testing::write_text_file(session.root / path, bytes);
  session.state.assets[id] = {{"id", id}, {"name", "big.glb"}, {"kind", "model"}, {"mime_type", "model/gltf-binary"},
                              {"path", path}, {"size", std::uint64_t{bytes.size()}}, {"status", "ready"},
                              {"owner", "local-author"}, {"content_hash", support::sha256_hex(bytes)}};
  Json& document = session.state.drafts[session.state.active_draft_id]["document"];
  Json model = document["objects"]["object.spawn"];
  model["id"] = "object.model";
  model["kind"] = "group";
  model["components"] = {{"model", {{"asset_id", id}}}};
  document["objects"]["object.model"] = model;
  Json features = Json::array();
  for (const std::string& capability : validation::collect_required_capabilities(document)) features.push_back(capability);
  document["feature_declarations"] = features;
  EXPECT_TRUE(local_authoring::commit_project_transaction(session.root, session.state));
  const Json summary = local_authoring::open_project_world_summary(session);
  const Json& draft = summary["drafts"][0];
  auto saved = local_authoring::save_version_from_draft(
      session, {{"draft_id", draft["id"]}, {"draft_revision", draft["draft_revision"]}, {"name", "大きな版"}});
  EXPECT_TRUE(saved) << saved.error().to_string();
  EXPECT_TRUE(local_authoring::commit_project_transaction(session.root, session.state));
  return saved ? *support::json_string_member(*saved, "id") : std::string();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> named_with(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names = names_in(folder);
  std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
  return names;
}

// What an open project folder holds that is none of its own: temporaries, staging folders, a
// journal, upload marks, asset files no record names.
std::vector<std::string> strays_in_project(const fs::path& root) {
  std::vector<std::string> strays;
  const auto odd = [](const std::string& name) { return name.starts_with(".tmp") || name.starts_with(".vornakel-"); };
  for (const std::string& name : names_in(root))
    if (odd(name)) strays.push_back(name);
  for (const std::string& name : names_in(root / ".vornakel"))
    if (odd(name) || name == "transaction.json" || name == "uploads") strays.push_back(".vornakel/" + name);
  const auto state = support::parse_json_text(testing::read_text_file(root / ".vornakel/project.json"));
  std::set<std::string> named;
  if (state)
    for (const auto& [id, record] : (*state)["assets"].items())
      named.insert(fs::path(record.value("path", "")).filename().string());
  for (const std::string& name : names_in(root / "assets"))
    if (!named.contains(name)) strays.push_back("assets/" + name);
  return strays;
}

class KilledSync : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new FakeService(testing::fake_service_script());
    const fs::path source = testing::fresh_folder("killed-sync-source") / "project";
    const std::string version = project_with_large_version(source, 24'000'000);
    archive_ = new fs::path(source.parent_path() / "world.zip");
    auto session = *local_authoring::open_project_session(source);
    ASSERT_TRUE(local_authoring::export_world_archive(session, *archive_, {version, std::nullopt}));
  }
  static void TearDownTestSuite() {
    delete service_;
    delete archive_;
  }

  void SetUp() override {
    ASSERT_TRUE(service_->running());
    folder_ = testing::fresh_folder("killed-sync");
    temp_ = testing::fresh_folder("killed-sync-temp");
  }

  // The routes of a pull or a clone of world w1, whose versions v0 … (one for each run of the
  // most sweeps) are all this archive.
  Json pull_routes() const {
    Json versions = Json::array();
    for (int i = (kKills + 1) * kSweeps + 1; i >= 0; --i)
      versions.push_back({{"id", "v" + std::to_string(i)}, {"name", "Web v" + std::to_string(i)}, {"created_at", 10 + i}});
    const Json job = {{"id", "job-1"}, {"status", "complete"}, {"resource_id", "w1"}};
    return {{"GET /api/auth/me", {json_reply(200, me())}},
            {"GET /api/worlds/w1",
             {json_reply(200, {{"id", "w1"}, {"name", "W"}, {"created_at", 1}, {"can_edit", true}, {"can_export", true},
                               {"versions", versions}})}},
            {"POST /api/exports/preview", {json_reply(200, {{"assets", Json::array()}, {"preview_token", "pt"}})}},
            {"POST /api/exports", {json_reply(200, job)}},
            {"GET /api/jobs/job-1", {json_reply(200, job)}},
            {"GET /api/jobs/job-1/download", {Json{{"status", 200}, {"file", archive_->string()}}}}};
  }

  // Starts this binary for `action` on `folder`.
  pid_t start(const Json& action, const fs::path& folder) {
    const fs::path plan = folder_ / "plan.json";
    testing::write_text_file(plan, support::to_compact_json(Json{{"endpoint", service_->origin()},
                                                                 {"action", action},
                                                                 {"folder", folder.string()},
                                                                 {"temp", temp_.string()}}));
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, "--gtest_filter=WebSyncChild.DISABLED_RunsTheActionOfItsPlan",
                                       "--gtest_also_run_disabled_tests"};
    std::vector<std::string> environment{std::string(kPlanVariable) + "=" + plan.string()};
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    return child;
  }

  // Microseconds of one whole run of `action`, from its start to its end.
  std::int64_t whole_run(const Json& action, const fs::path& folder) {
    const auto begun = std::chrono::steady_clock::now();
    const pid_t child = start(action, folder);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
  }

  // Runs `action`, killed after the `index`-th of kKills steps through `micros` and a little past.
  void killed_run(const Json& action, const fs::path& folder, int index, std::int64_t micros) {
    const pid_t child = start(action, folder);
    const std::int64_t wait = micros * 11 / 10 * (2 * index + 1) / (2 * kKills);
    const timespec pause{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
  }

  // Kills runs at kKills moments spread over one run as `timed()` measures it. A machine that
  // grows busier or idler meanwhile may put every kill of a sweep before or past the steps the
  // test looks for: while `met()` does not hold, the run is timed again and swept again, a few
  // times at most. `kill(number, index, micros)` makes the kill numbered `number` of all, the
  // index-th of its sweep. Answers the number of kills made.
  int sweep(const std::function<std::int64_t()>& timed, const std::function<void(int, int, std::int64_t)>& kill,
            const std::function<bool()>& met) {
    int made = 0;
    for (int round = 0; round == 0 || (round < kSweeps && !met()); ++round) {
      const std::int64_t micros = timed();
      for (int i = 0; i < kKills; ++i) {
        kill(made++, i, micros);
        if (HasFatalFailure()) return made;
      }
    }
    return made;
  }

  // Counts a kill that left a private sync folder, and one that left an archive in it, which
  // only its owner may read.
  void note_sync_folders(int& left, int& archives) {
    const auto folders = named_with(temp_, kSyncFolderPrefix);
    if (!folders.empty()) ++left;
    for (const std::string& name : folders) {
      struct stat info {};
      if (::lstat((temp_ / name / "world.zip").c_str(), &info) != 0) continue;
      ++archives;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
  }

  static FakeService* service_;
  static fs::path* archive_;
  fs::path folder_, temp_;
};
FakeService* KilledSync::service_;
fs::path* KilledSync::archive_;

void link_project(const fs::path& project, const std::string& endpoint, const std::optional<std::string>& world) {
  auto session = *local_authoring::open_project_session(project);
  const std::string id = *local_authoring::open_project_world_id(session);
  auto handle = *open_web_link(project, true);
  ASSERT_TRUE(write_web_link(handle, Link{id, endpoint, "u1", world, {}, std::nullopt}));
}

TEST_F(KilledSync, APullKilledAnywhereLeavesNothingPastTheNextOpenAndPull) {
  const fs::path project = folder_ / "project";
  ASSERT_TRUE(local_authoring::create_project_session(project, "取り込み先"));
  link_project(project, service_->origin(), "w1");
  ASSERT_TRUE(service_->script(pull_routes()));
  // Each pull takes a version not pulled before.
  int pulled = 0;
  const auto pull = [&] { return Json{{"type", "pull"}, {"version_id", "v" + std::to_string(pulled++)}}; };
  std::int64_t whole = 0;
  int left_sync = 0, archives = 0, left_in_project = 0;
  const int made = sweep([&] { return whole = whole_run(pull(), project); },
                         [&](int number, int index, std::int64_t micros) {
                           killed_run(pull(), project, index, micros);
                           note_sync_folders(left_sync, archives);
                           if (!strays_in_project(project).empty()) ++left_in_project;
                           ASSERT_TRUE(local_authoring::open_project_session(project)) << number;
                           EXPECT_EQ(strays_in_project(project), std::vector<std::string>{})
                               << "after the open that followed kill " << number;
                         },
                         [&] { return archives > 0; });
  // The next pull removes the private folders that killed ones left, and its own.
  ASSERT_GT(whole_run(pull(), project), 0);
  EXPECT_EQ(names_in(temp_), std::vector<std::string>{});
  EXPECT_EQ(strays_in_project(project), std::vector<std::string>{});
  std::cout << "one pull: " << whole << " µs; of " << made << " kills, those that left a private folder: " << left_sync
            << " (" << archives << " with an archive), that left something in the project: " << left_in_project << "\n";
  EXPECT_GT(archives, 0);
}

TEST_F(KilledSync, APushKilledAnywhereLeavesNothingPastTheNextPush) {
  const fs::path project = folder_ / "project";
  (void)project_with_large_version(project, 24'000'000);
  link_project(project, service_->origin(), std::nullopt);
  // Every push ends without a clear answer, so the next one sends the same version again.
  ASSERT_TRUE(service_->script({{"GET /api/auth/me", {json_reply(200, me())}},
                                {"POST /api/archive-uploads", {status_reply(404)}},
                                {"POST /api/imports/zip/sync", {status_reply(502)}}}));
  const Json push = {{"type", "push"}, {"create", true}};
  std::int64_t whole = 0;
  int left_sync = 0, archives = 0;
  const int made = sweep([&] { return whole = whole_run(push, project); },
                         [&](int number, int index, std::int64_t micros) {
                           killed_run(push, project, index, micros);
                           note_sync_folders(left_sync, archives);
                           ASSERT_TRUE(local_authoring::open_project_session(project)) << number;
                           EXPECT_EQ(strays_in_project(project), std::vector<std::string>{})
                               << "after the open that followed kill " << number;
                         },
                         [&] { return archives > 0; });
  ASSERT_GT(whole_run(push, project), 0);
  EXPECT_EQ(names_in(temp_), std::vector<std::string>{});
  std::cout << "one push: " << whole << " µs; of " << made << " kills, those that left a private folder: " << left_sync
            << " (" << archives << " with an archive)\n";
  EXPECT_GT(archives, 0);
}

TEST_F(KilledSync, ACloneKilledAnywhereLeavesNothingBesideItsDestinationPastTheNextClone) {
  ASSERT_TRUE(service_->script(pull_routes()));
  const Json clone = {{"type", "clone"}, {"world_id", "w1"}};
  std::int64_t whole = 0;
  int timed = 0, killed = 0, left_staging = 0, whole_projects = 0;
  const int made = sweep([&] { return whole = whole_run(clone, folder_ / ("measured-" + std::to_string(timed++))); },
                         [&](int number, int index, std::int64_t micros) {
                           const fs::path destination = folder_ / ("clone-" + std::to_string(number));
                           killed_run(clone, destination, index, micros);
                           ++killed;
                           if (!named_with(folder_, ".vornakel-import-").empty()) ++left_staging;
                           // The destination is untouched or a whole project.
                           if (!fs::exists(destination)) return;
                           ++whole_projects;
                           ASSERT_TRUE(local_authoring::open_project_session(destination)) << number;
                           EXPECT_EQ(strays_in_project(destination), std::vector<std::string>{}) << number;
                         },
                         [&] { return left_staging > 0 && whole_projects < killed; });
  ASSERT_GT(whole_run(clone, folder_ / "last"), 0);
  EXPECT_EQ(named_with(folder_, ".vornakel-"), std::vector<std::string>{});
  EXPECT_EQ(names_in(temp_), std::vector<std::string>{});
  std::cout << "one clone: " << whole << " µs; of " << made << " kills, those that left a staging folder: " << left_staging
            << ", that left a whole project: " << whole_projects << "\n";
  EXPECT_GT(left_staging, 0);
  EXPECT_LT(whole_projects, made);
}

// Folders that running actions hold (here, this process) are never taken by another's sweep.
TEST_F(KilledSync, WhatARunningActionHoldsStays) {
  const fs::path project = folder_ / "project";
  ASSERT_TRUE(local_authoring::create_project_session(project, "取り込み先"));
  link_project(project, service_->origin(), "w1");
  auto running_sync = local_authoring::archive::PendingFolder::create(temp_, kSyncFolderPrefix);
  auto running_pull = local_authoring::archive::PendingFolder::create(project, local_authoring::archive::kPullFolderPrefix);
  ASSERT_TRUE(running_sync && running_pull);
  for (const fs::path& stopped : {temp_ / (std::string(kSyncFolderPrefix) + "Ab12Cd"),
                                  project / (std::string(local_authoring::archive::kPullFolderPrefix) + "Ab12Cd")}) {
    fs::create_directories(stopped);
    testing::write_text_file(stopped / "world.zip", "left");
  }
  ASSERT_TRUE(service_->script(pull_routes()));
  ASSERT_GT(whole_run({{"type", "pull"}, {"version_id", "v0"}}, project), 0);
  EXPECT_EQ(names_in(temp_), std::vector<std::string>{running_sync->path().filename().string()});
  EXPECT_EQ(named_with(project, ".vornakel-"), std::vector<std::string>{running_pull->path().filename().string()});
}

}  // namespace
}  // namespace vornakel::authoring
#endif
