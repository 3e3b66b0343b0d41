/*
 * Runs sync actions in this process against a scripted HTTP service and checks what they answer,
 * which requests they send, and what they leave in the project, its link file and the temporary
 * folder. A test first scripts the service's routes, then runs an action written as JSON, then
 * reads the recorded requests and the files on disk. Scripting again starts a new request record,
 * and a route's last reply repeats once its list is used up. The service and the exported archive
 * are shared by a suite, while projects, folders, clock and progress are made anew for each test.
 * Time passes through a fake clock, so long waits for a job cost no real time.
 */
#include "authoring/sync/web_sync.hpp"

#include <gtest/gtest.h>

#include "authoring/sync/pull.hpp"
#include "authoring/sync/push.hpp"
#include "fake_service.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::json_reply;
using testing::status_reply;

// Reads an action the way a caller's JSON is read. A value that does not parse fails the test with
// its text, and a default action is returned so that the caller never dereferences an empty
// result.
WebSyncAction action(const Json& value) {
  auto read = protocol::codec::read_value<WebSyncAction>(value);
  EXPECT_TRUE(read) << value.dump();
  return read ? *read : WebSyncAction{};
}

Json me(const std::string& id) { return {{"user", {{"id", id}}}}; }
Json version(const std::string& id, std::int64_t at) { return {{"id", id}, {"name", "Web " + id}, {"created_at", at}}; }
Json world(const std::string& id, Json versions, bool can_export = true) {
  return {{"id", id}, {"name", "World " + id}, {"created_at", 1}, {"can_edit", true}, {"can_export", can_export},
          {"versions", std::move(versions)}};
}
// The token "pt" must come back in the export request that follows; the pull test compares that
// body word for word.
Json preview() {
  return {{"assets", Json::array({{{"id", "a1"}, {"name", "tree.glb"}, {"included", true}}})}, {"preview_token", "pt"}};
}
// The default resource is the world that pull_routes() serves. A completed job naming another one,
// such as "w2", makes the pull fail with export_failed.
Json job(const std::string& status, const std::string& resource = "w1") {
  return {{"id", "job-1"}, {"status", status}, {"resource_id", resource}};
}
// The service's answer to an import, and also to a later question about that operation. The
// operation id is passed in because a test learns it only from the pending entry that the push
// wrote.
Json push_reply(const std::string& operation, const std::string& world_id, const std::string& version_id) {
  Json v = version(version_id, 50);
  v["world_id"] = world_id;
  return {{"operation_id", operation}, {"result", {{"world", {{"id", world_id}, {"name", "W"}, {"created_at", 1}}}, {"version", v}}}};
}

// A project with one saved version: its session and the version's id.
std::pair<local_authoring::ProjectSession, std::string> project_with_version(const fs::path& folder,
                                                                             const std::string& name) {
  // The draft's id and revision are taken from a summary of this same session, so the save names
  // the draft as it stands. The save works on the session in memory; the commit after it puts the
  // version on disk, where the actions under test open the project by its path.
  auto session = *local_authoring::create_project_session(folder, name);
  const Json summary = local_authoring::open_project_world_summary(session);
  const Json& draft = summary["drafts"][0];
  auto saved = local_authoring::save_version_from_draft(
      session, {{"draft_id", draft["id"]}, {"draft_revision", draft["draft_revision"]}, {"name", name + " 1"}});
  EXPECT_TRUE(saved);
  EXPECT_TRUE(local_authoring::commit_project_transaction(session.root, session.state));
  return {std::move(session), *support::json_string_member(*saved, "id")};
}

// A monotonic clock that only the pauses move.
struct FakeTiming {
  std::uint64_t now = 1000;
  int sleeps = 0;
  fs::path temp;
  // These functions capture the address of this object, so a copied FakeTiming would still read
  // and move the clock of the original. Tests replace single functions here to act at the moment
  // an action sleeps or asks for the temporary folder.
  SyncTiming timing{[this] { return now; },
                    [this](std::uint64_t ms) {
                      now += ms;
                      ++sleeps;
                    },
                    [this] { return temp; }};
};

// Gives "METHOD url" for each request in the recorded order, so that a test can check both what
// was sent and what was not.
std::vector<std::string> urls(const Json& requests) {
  std::vector<std::string> out;
  for (const Json& r : requests) out.push_back(*support::json_string_member(r, "method") + " " + *support::json_string_member(r, "url"));
  return out;
}

// Gives each test a signed-in client and a fresh project with one saved version and no link. Tests
// that need a link write one with link_to().
class WebSync : public ::testing::Test {
 protected:
  // WebPush inherits this, so it runs once for each of the two suites. The static pointers are
  // filled again after the earlier suite's teardown has deleted what they held.
  static void SetUpTestSuite() {
    service_ = new FakeService(testing::fake_service_script());
    // The archive the fake service hands out: a project of its own with one saved version.
    const fs::path source = testing::fresh_folder("web-source") / "project";
    auto [session, saved] = project_with_version(source, "Web World");
    // The archive lies beside the source project, not in it, so the export does not add a file to
    // the folder it reads.
    archive_ = new fs::path(source.parent_path() / "world.zip");
    auto exported = local_authoring::export_world_archive(session, *archive_, {saved, std::nullopt});
    ASSERT_TRUE(exported) << exported.error().to_string();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete archive_;
  }

  void SetUp() override {
    // This object lives until SetUp returns and so covers the building of the client below.
    testing::ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
    Config config;
    config.endpoint = service_->origin();
    config.cookie = "morvelt_session=sess";
    config.csrf_token = "tok";
    // The client is held by value, so a test may point its endpoint at another service without
    // touching other tests.
    client = *build_authoring_client(config);
    folder = testing::fresh_folder("web-sync");
    fake.temp = testing::fresh_folder("web-sync-temp");
    project = folder / "project";
    auto [session, saved] = project_with_version(project, "Local World");
    project_id = *support::json_string_member(local_authoring::open_project_world_summary(session), "id");
    local_id = saved;
  }

  // Passes no expected project id, so the check against a selected project is left out; the test
  // of status calls run_web_sync_action itself to try it. The progress is the fixture's: after a
  // cancel, later runs in the same test are cancelled too unless the test sets a new one.
  Result<Json, AuthoringClientError> run(const Json& value, const fs::path& where) {
    return run_web_sync_action(client, where, std::nullopt, action(value), *progress, fake.timing);
  }
  Result<Json, AuthoringClientError> run(const Json& value) { return run(value, project); }

  // The routes of a pull of version v1 of world w1.
  Json pull_routes(Json extra = Json::object()) {
    // The export answers "queued" and the job route answers queued, queued, complete, which makes
    // three pauses before the download.
    Json routes = {{"GET /api/auth/me", {json_reply(200, me("u1"))}},
                   {"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array({version("v1", 10)})))}},
                   {"POST /api/exports/preview", {json_reply(200, preview())}},
                   {"POST /api/exports", {json_reply(200, job("queued"))}},
                   {"GET /api/jobs/job-1", {json_reply(200, job("queued")), json_reply(200, job("queued")),
                                            json_reply(200, job("complete"))}},
                   {"GET /api/jobs/job-1/download", {Json{{"status", 200}, {"file", archive_->string()}}}}};
    // An extra route replaces the whole reply list of the same key; it does not add to it.
    for (auto& [key, value] : extra.items()) routes[key] = value;
    return routes;
  }
  // Writes a link with no pairs and nothing pending. Its project id and endpoint match the
  // fixture's, so the account check passes as long as `user` is the one that /api/auth/me names.
  void link_to(const std::optional<std::string>& world_id, const std::string& user = "u1") {
    auto handle = *open_web_link(project, true);
    ASSERT_TRUE(write_web_link(handle, Link{project_id, service_->origin(), user, world_id, {}, std::nullopt}));
  }
  // Reads the file again each time, so it shows what an action stored and not what it answered.
  std::optional<Link> stored_link() { return *read_web_link(*open_web_link(project, false)); }

  static FakeService* service_;
  static fs::path* archive_;
  AuthoringClient client;
  FakeTiming fake;
  // Shared with the action while it runs, so a test can cancel it or read its current step from a
  // callback or another thread.
  std::shared_ptr<SyncProgress> progress = new_web_sync_progress();
  fs::path folder, project;
  // Id of the version saved in SetUp, the one a push without a version_id sends.
  std::string project_id, local_id;
};
FakeService* WebSync::service_;
fs::path* WebSync::archive_;

TEST_F(WebSync, ActionArgumentsFollowTheirKeyLists) {
  // Whether an extra key is refused depends on the action: "worlds" accepts an unknown one, while
  // a pull with a world_id or a clone with a version is refused.
  const struct {
    Json value;
    bool ok;
  } cases[] = {
      {{{"type", "worlds"}, {"extra", 1}}, true},
      {{{"type", "versions"}, {"world_id", "w1"}}, true},
      {{{"type", "versions"}}, false},
      {{{"type", "pull"}, {"version_id", "v1"}, {"world_id", "w1"}}, false},
      {{{"type", "push"}, {"create", true}, {"expected_latest_version_id", "none"}}, true},
      {{{"type", "push"}, {"create", "yes"}}, false},
      {{{"type", "clone"}, {"world_id", "w1"}, {"version", "v1"}}, false},
      {{{"type", "rename"}}, false},
  };
  // Calls the codec directly, since action() would fail the test on the values that are meant to
  // be refused.
  for (const auto& c : cases)
    EXPECT_EQ(protocol::codec::read_value<WebSyncAction>(c.value).has_value(), c.ok) << c.value.dump();
  EXPECT_TRUE(changes_files(action({{"type", "unlink"}})));
  EXPECT_FALSE(changes_files(action({{"type", "status"}})));
}

TEST_F(WebSync, TheWorldListKeepsEditableWorldsOnceInTheServiceOrder) {
  // Covers one rule per entry. The second "a" is dropped and the first name stays; "c" has no name
  // and takes its id; "d" does not say whether it can be edited, so its own route decides. "gone"
  // is not marked editable, and the 404 of its own route leaves it out without failing the list.
  service_->script({{"GET /api/auth/me", {json_reply(200, me("u1"))}},
                    {"GET /api/worlds",
                     {json_reply(200, Json::array({{{"id", "a"}, {"name", "A"}, {"can_edit", true}},
                                                   {{"id", "gone"}, {"can_edit", false}},
                                                   {{"id", "a"}, {"name", "again"}, {"can_edit", true}},
                                                   {{"id", "c"}, {"can_edit", true}},
                                                   {{"id", "d"}}}))}},
                    {"GET /api/worlds/gone", {status_reply(404)}},
                    {"GET /api/worlds/d", {json_reply(200, {{"id", "d"}, {"name", "D"}, {"can_edit", true}})}}});
  auto worlds = run({{"type", "worlds"}});
  ASSERT_TRUE(worlds) << worlds.error().to_string();
  EXPECT_EQ(support::to_compact_json(*worlds),
            R"([{"id":"a","name":"A"},{"id":"c","name":"c"},{"id":"d","name":"D"}])");

  // Failures that must end the whole list instead of shortening it: an id of "..", which would
  // change the request path, a detail request that answers 500 where a 404 would only drop the
  // world, and a reply that is no array.
  const struct {
    Json list;
    int detail_status;
    std::string code;
  } failures[] = {
      {Json::array({{{"id", ".."}, {"can_edit", true}}}), 404, "invalid_request"},
      {Json::array({{{"id", "x"}, {"can_edit", false}}}), 500, "request_failed"},
      {Json::object(), 404, "invalid_request"},
  };
  for (const auto& f : failures) {
    service_->script({{"GET /api/auth/me", {json_reply(200, me("u1"))}},
                      {"GET /api/worlds", {json_reply(200, f.list)}},
                      {"GET /api/worlds/x", {status_reply(f.detail_status)}}});
    auto failed = run({{"type", "worlds"}});
    ASSERT_FALSE(failed) << f.list.dump();
    EXPECT_EQ(failed.error().code, f.code) << failed.error().to_string();
  }
}

TEST_F(WebSync, VersionsCheckTheWorldIdAndTheSignIn) {
  service_->script({{"GET /api/auth/me", {json_reply(200, me("u1"))}},
                    {"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array({version("v1", 1), version("v2", 2)})))}}});
  auto versions = run({{"type", "versions"}, {"world_id", "w1"}});
  ASSERT_TRUE(versions);
  // Versions are listed newest first: v2 was created at 2, v1 at 1.
  EXPECT_EQ((*versions)[0]["id"], "v2");
  // The slash would turn the id into two path segments. The last request being the sign-in check
  // shows that the id is refused before a world is asked for.
  EXPECT_EQ(run({{"type", "versions"}, {"world_id", "a/b"}}).error().message, "ワールドIDを確認してください。");
  EXPECT_EQ(urls(service_->requests()).back(), "GET /api/auth/me");

  // A guest, an empty user id and a reply without a user all count as not signed in.
  for (const Json& user : {Json{{"user", {{"id", "u1"}, {"guest", true}}}}, Json{{"user", {{"id", ""}}}}, Json::object()}) {
    service_->script({{"GET /api/auth/me", {json_reply(200, user)}}});
    EXPECT_EQ(run({{"type", "worlds"}}).error(), login_required_error()) << user.dump();
  }
  EXPECT_EQ(run_web_sync_action(std::nullopt, project, std::nullopt, action({{"type", "worlds"}}), *progress).error(),
            login_required_error());
  // The cancel comes before the run starts and must still be seen. It stays in this progress, so
  // it has to be the last step of the test.
  progress->cancel();
  EXPECT_EQ(run({{"type", "worlds"}}).error().code, "cancelled");
}

TEST_F(WebSync, StatusAndUnlinkOfAnUnlinkedProjectNeedNoSignIn) {
  // No route is scripted and no client is passed below; the empty request list at the end proves
  // that neither was needed.
  service_->script(Json::object());
  // The project id passed here is the one the caller believes is open. It matches, so the action
  // goes on; "world_other" further down does not and is refused.
  auto status = run_web_sync_action(std::nullopt, project, project_id, action({{"type", "status"}}), *progress);
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ((*status)["local_versions"][0]["id"], local_id);
  EXPECT_EQ((*status)["local_drafts"].size(), 1u);
  EXPECT_TRUE((*status)["world"].is_null());
  auto unlinked = run_web_sync_action(std::nullopt, project, std::nullopt, action({{"type", "unlink"}}), *progress);
  ASSERT_TRUE(unlinked);
  // The answer to an unlink is shorter than a status and carries no drafts.
  EXPECT_FALSE(unlinked->contains("local_drafts"));
  EXPECT_TRUE(service_->requests().empty());

  EXPECT_EQ(run_web_sync_action(std::nullopt, project, "world_other", action({{"type", "status"}}), *progress).error().message,
            "選択中のプロジェクトが変わりました。開き直してください。");

  // An unreadable link file is still unlinked; a linked project's status needs the sign-in.
  link_to("w1");
  // The same call that succeeded without a client now fails, because a linked project's status has
  // to ask the service.
  EXPECT_EQ(run_web_sync_action(std::nullopt, project, std::nullopt, action({{"type", "status"}}), *progress).error(),
            login_required_error());
  testing::write_text_file(project / ".vornakel" / "web-link.json", "{broken");
  // Unlinking must not depend on parsing the file, or a damaged link could never be removed.
  EXPECT_TRUE(run_web_sync_action(std::nullopt, project, std::nullopt, action({{"type", "unlink"}}), *progress));
  EXPECT_FALSE(fs::exists(project / ".vornakel" / "web-link.json"));

  service_->script({{"GET /api/auth/me", {json_reply(200, me("u1"))}}});
  EXPECT_EQ(run({{"type", "pull"}}).error().message, "先にWeb版のワールドと連携してください。");
  // A pull refused for want of a link must not leave a new link file behind.
  EXPECT_FALSE(fs::exists(project / ".vornakel" / "web-link.json"));
}

TEST_F(WebSync, ALinkOfAnotherAccountProjectOrServiceIsRefused) {
  // Each link below differs from a valid one in a single field: the user, the project id, then the
  // endpoint. One field that differs is enough for a refusal.
  service_->script({{"GET /api/auth/me", {json_reply(200, me("u1"))}}});
  for (const Link& link : {Link{project_id, service_->origin(), "u2", "w1", {}, std::nullopt},
                           Link{"world_copied", service_->origin(), "u1", "w1", {}, std::nullopt},
                           Link{project_id, "https://elsewhere.example", "u1", "w1", {}, std::nullopt}}) {
    const fs::path path = project / ".vornakel" / "web-link.json";
    ASSERT_TRUE(write_web_link(*open_web_link(project, true), link));
    // The bytes are compared after both actions, since a refused pull or push must not rewrite a
    // link that belongs to another account.
    const std::string before = testing::read_text_file(path);
    EXPECT_EQ(run({{"type", "pull"}}).error(), account_mismatch_error());
    EXPECT_EQ(run({{"type", "push"}}).error(), account_mismatch_error());
    EXPECT_EQ(testing::read_text_file(path), before);
  }
}

TEST(WebAccountBaseUrl, AFormerDefaultLinkIsTakenOverOnlyByTheCurrentDefault) {
  SyncProgress progress;
  // A client is never built for the former base URL; the check must still refuse one.
  AuthoringClient current, former;
  current.config.endpoint = current_default_endpoint;
  former.config.endpoint = former_default_endpoint;
  const CurrentUser on_current{"u1", current, progress, SyncTiming::system()};
  const CurrentUser on_former{"u1", former, progress, SyncTiming::system()};
  // The order of the checks matters. The first one passes and changes the link in place from the
  // former endpoint to the current one; the second then holds that changed link against the former
  // endpoint and is refused.
  Link link{"p", std::string(former_default_endpoint), "u1", "w", {}, std::nullopt};
  ASSERT_TRUE(check_web_account_base_url(on_current, link, "p"));
  EXPECT_EQ(link.endpoint, current.config.endpoint);
  EXPECT_EQ(check_web_account_base_url(on_former, link, "p").error(), account_mismatch_error());
  // A link made for the former endpoint names that same endpoint, so it needs no takeover and
  // passes. It has no world yet.
  Link fresh = new_web_link(on_former, "p");
  EXPECT_TRUE(check_web_account_base_url(on_former, fresh, "p"));
  EXPECT_FALSE(fresh.world_id);
}

TEST_F(WebSync, APullWaitsForTheJobAndPairsTheNewVersion) {
  link_to("w1");
  service_->script(pull_routes());
  auto status = run({{"type", "pull"}});
  ASSERT_TRUE(status) << status.error().to_string();
  // One pause after the export's "queued" and one after each of the two queued polls; the third
  // poll says complete.
  EXPECT_EQ(fake.sleeps, 3);
  EXPECT_EQ(progress->snapshot().message, "バージョンを取り込んでいます");
  // The version saved in SetUp and the pulled one.
  EXPECT_EQ((*status)["local_versions"].size(), 2u);
  const auto link = stored_link();
  ASSERT_EQ(link->pairs.size(), 1u);
  EXPECT_EQ(link->pairs[0].web_id, "v1");
  EXPECT_EQ(link->pairs[0].direction, PairDirection::download);
  EXPECT_TRUE(fs::is_empty(fake.temp));
  // Requests 0 and 1 are the sign-in and the world; 2 is the preview and 3 the export. No version
  // was named in the pull, so "v1" in both bodies is the world's latest. The export repeats the
  // preview's fields and adds its token.
  const Json seen = service_->requests();
  EXPECT_EQ(*support::json_string_member(seen[2], "body_head"),
            R"({"format":"zip","kind":"world","resource_id":"w1","version_id":"v1"})");
  EXPECT_EQ(*support::json_string_member(seen[3], "body_head"),
            R"({"format":"zip","kind":"world","preview_token":"pt","resource_id":"w1","version_id":"v1"})");

  // Pulled already: answered at once, nothing exported.
  service_->script(pull_routes());
  // The pair stored by the first pull tells that v1 is already here, so the run ends after reading
  // the world, without preview, export or download.
  ASSERT_TRUE(run({{"type", "pull"}, {"version_id", "v1"}}));
  EXPECT_EQ(urls(service_->requests()), (std::vector<std::string>{"GET /api/auth/me", "GET /api/worlds/w1"}));
}

TEST_F(WebSync, APullThatFailsLeavesTheProjectAsItWas) {
  link_to("w1");
  // Both states are taken before the first case and compared after each one, so a failure may not
  // leave a trace that only a later case would show.
  const std::string link_before = testing::read_text_file(project / ".vornakel" / "web-link.json");
  const Json summary_before = *local_authoring::read_project_summary_unlocked(project);
  const fs::path tampered = folder / "tampered.zip";
  std::string bytes = testing::read_text_file(*archive_);
  // XOR with a value other than zero always changes the byte, so the archive is sure to differ
  // while its length stays the same.
  bytes[bytes.size() / 2] ^= 0x5a;
  testing::write_text_file(tampered, bytes);
  // Only `included` being the boolean true lets an asset through, so a1 passes and the string
  // "yes" of a3 does not. The message names an asset by name, else by id, else by a general word,
  // as for the empty array; a missing reason becomes 同梱不可.
  const Json excluded = {{"assets", Json::array({{{"id", "a1"}, {"name", "tree.glb"}, {"included", true}},
                                                 {{"id", "a2"}, {"name", "song.ogg"}, {"reason", "大きすぎます"}},
                                                 {{"id", "a3"}, {"included", "yes"}},
                                                 Json::array()})},
                         {"preview_token", "pt"}};
  const struct {
    Json routes;
    std::string code;
    std::string message;
    // Set for the case whose job never leaves the queue; there the time spent waiting is checked
    // as well.
    bool waits_out = false;
  } cases[] = {
      {{{"POST /api/exports/preview", {json_reply(200, excluded)}}},
       "missing_asset",
       "同梱できない素材があります。song.ogg（大きすぎます）、a3（同梱不可）、素材（同梱不可）"},
      {{{"POST /api/exports/preview", {json_reply(200, {{"assets", Json::array()}, {"preview_token", ""}})}}},
       "invalid_response", ""},
      {{{"POST /api/exports", {json_reply(200, Json{{"id", ".."}, {"status", "queued"}})}}}, "invalid_response", ""},
      {{{"GET /api/jobs/job-1", {json_reply(200, job("failed"))}}}, "export_failed", ""},
      {{{"GET /api/jobs/job-1", {json_reply(200, job("complete", "w2"))}}}, "export_failed", ""},
      {{{"GET /api/jobs/job-1", {json_reply(200, job("queued"))}}}, "export_failed", "", true},
      {{{"GET /api/jobs/job-1/download", {Json{{"status", 200}, {"file", tampered.string()}}}}}, "invalid_archive", ""},
  };
  // The cases replace one route each in an otherwise successful pull, going from the preview to
  // the download, so each stops at a later or equal step.
  for (const auto& c : cases) {
    service_->script(pull_routes(c.routes));
    // Earlier cases move the clock by their pauses, and the waiting time below is counted from
    // 1000.
    fake.now = 1000;
    auto failed = run({{"type", "pull"}});
    ASSERT_FALSE(failed) << c.routes.dump();
    if (!c.code.empty()) {
      EXPECT_EQ(failed.error().code, c.code) << failed.error().to_string();
    }
    // An empty message means that only the error code is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(failed.error().message, c.message);
    }
    EXPECT_EQ(testing::read_text_file(project / ".vornakel" / "web-link.json"), link_before);
    EXPECT_TRUE(support::json_equal(*local_authoring::read_project_summary_unlocked(project), summary_before));
    if (c.waits_out) {
      // A job that stays queued is given up after 900 seconds of waiting.
      EXPECT_GE(fake.now - 1000, 900000u);
      // The wait may run past the limit by less than 750 ms: the clock moves in whole pauses, so
      // it need not stop at 900 seconds exactly.
      EXPECT_LT(fake.now - 1000, 900750u);
    }
    EXPECT_TRUE(fs::is_empty(fake.temp));
  }
}

TEST_F(WebSync, APullIsCancelledWhileTheJobIsQueued) {
  link_to("w1");
  service_->script(pull_routes());
  // Replaces the pause that would move the clock. The first pause comes after the export request
  // and before the first poll, so the cancel falls exactly between them.
  fake.timing.sleep_millis = [this](std::uint64_t) { progress->cancel(); };
  EXPECT_EQ(run({{"type", "pull"}}).error(), sync_cancelled_error());
  // No poll follows the cancel.
  EXPECT_EQ(urls(service_->requests()).back(), "POST /api/exports");
}

TEST_F(WebSync, AProjectReplacedDuringAPullIsNotImportedInto) {
  link_to("w1");
  Json routes = pull_routes();
  service_->script(routes);
  // Another project takes the folder while the job is prepared.
  fake.timing.sleep_millis = [this](std::uint64_t) {
    // This runs at each pause, but the swap must happen once: a second one would move the new
    // project away too.
    if (fs::exists(folder / "moved")) return;
    // The link file moves with the old project. The path stays valid but now holds a project with
    // another id, which is what the pull has to notice before it imports.
    fs::rename(project, folder / "moved");
    (void)local_authoring::create_project_session(project, "Other");
  };
  auto failed = run({{"type", "pull"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "プロジェクトが変更されました。開き直してください。");
}

TEST_F(WebSync, CloneMakesALinkedProjectOnlyInAnEmptyOrNewFolder) {
  const fs::path occupied = folder / "occupied";
  fs::create_directories(occupied);
  testing::write_text_file(occupied / "note.txt", "mine");
  // The link points to a folder that does not exist yet. It is refused as a link, even though its
  // target would be acceptable by itself.
  fs::create_symlink(folder / "empty", folder / "pointer");
  service_->script(pull_routes());
  // A folder with a file in it, a symbolic link, and a plain file.
  for (const fs::path& refused : {occupied, folder / "pointer", occupied / "note.txt"}) {
    EXPECT_EQ(run({{"type", "clone"}, {"world_id", "w1"}}, refused).error().message,
              "保存先は空のフォルダか新しいフォルダを選んでください。");
  }
  EXPECT_EQ(testing::read_text_file(occupied / "note.txt"), "mine");
  // Each refusal comes after the sign-in and before the world is requested, so three runs make
  // three requests.
  EXPECT_EQ(urls(service_->requests()), (std::vector<std::string>(3, "GET /api/auth/me")));

  for (const fs::path& destination : {folder / "empty", folder / "new"}) {
    // One destination exists and is empty, the other is left for the clone to create.
    if (destination.filename() == "empty") fs::create_directories(destination);
    service_->script(pull_routes());
    auto summary = run({{"type", "clone"}, {"world_id", "w1"}}, destination);
    ASSERT_TRUE(summary) << summary.error().to_string();
    // The clone answers with the resolved path, so the expected value is resolved in the same way.
    EXPECT_EQ((*summary)["path"], fs::canonical(destination).string());
    const auto link = *read_web_link(*open_web_link(destination, false));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->world_id, "w1");
    EXPECT_EQ(link->user_id, "u1");
    EXPECT_EQ(link->project_id, *support::json_string_member(*summary, "id"));
    ASSERT_EQ(link->pairs.size(), 1u);
    EXPECT_EQ(link->pairs[0].direction, PairDirection::download);
    EXPECT_FALSE(link->pending);
    // A clone holds just the exported version; the new project adds none of its own.
    EXPECT_EQ((*summary)["versions"].size(), 1u);
  }
  // Nothing but the two new projects and the refused entries is left beside them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is not specified, so the names are sorted before the comparison. A staging
  // folder left beside a destination would appear here.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "new", "occupied", "pointer", "project"}));

  // A tampered archive leaves the destination untouched.
  std::string bytes = testing::read_text_file(*archive_);
  bytes[bytes.size() / 2] ^= 0x5a;
  testing::write_text_file(folder / "tampered.zip", bytes);
  fs::create_directories(folder / "kept");
  service_->script(pull_routes({{"GET /api/jobs/job-1/download", {Json{{"status", 200}, {"file", (folder / "tampered.zip").string()}}}}}));
  EXPECT_FALSE(run({{"type", "clone"}, {"world_id", "w1"}}, folder / "kept"));
  // The user's folder must survive the failure as well: still there, and still empty.
  EXPECT_TRUE(fs::is_directory(folder / "kept") && fs::is_empty(folder / "kept"));
}

// Adds the routes of a push to the same fixture, so these tests have the same project and version
// to send.
class WebPush : public WebSync {
 protected:
  // World w1 has no versions, so a push to it meets no conflict. The 404 for archive-uploads makes
  // the push send its archive to an import route, which each test scripts as it needs.
  Json push_routes(Json extra = Json::object()) {
    Json routes = {{"GET /api/auth/me", {json_reply(200, me("u1"))}},
                   {"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array()))}},
                   {"POST /api/archive-uploads", {status_reply(404)}}};
    for (auto& [key, value] : extra.items()) routes[key] = value;
    return routes;
  }
};

TEST_F(WebPush, AFirstPushCreatesTheWorldThroughThePendingEntry) {
  // The import fails without a clear answer: the pending entry stays.
  service_->script(push_routes({{"POST /api/imports/zip/sync", {status_reply(502)}}}));
  auto failed = run({{"type", "push"}, {"create", true}});
  ASSERT_FALSE(failed);
  auto link = stored_link();
  ASSERT_TRUE(link && link->pending);
  const std::string operation = link->pending->operation_id;
  EXPECT_EQ(operation.size(), 36u);
  EXPECT_EQ(link->pending->local_id, local_id);
  // A push that creates a world has no target to name and expects "none" as its latest version.
  // The world id is unknown until the service answers, so the link has none either.
  EXPECT_FALSE(link->pending->target);
  EXPECT_EQ(link->pending->expected, "none");
  EXPECT_FALSE(link->world_id);

  // Another version is refused while the outcome is unknown.
  EXPECT_EQ(run({{"type", "push"}, {"create", true}, {"version_id", "other"}}).error().code, "pending_sync");
  // Naming w1 contradicts the pending entry, which is for a new world. Sending it would lose track
  // of whether the first push was stored.
  EXPECT_EQ(run({{"type", "push"}, {"world_id", "w1"}}).error().code, "pending_sync");

  // The retry asks for the earlier result first, then sends again under the same id.
  service_->script(push_routes({{"GET /api/imports/zip/sync/" + operation, {status_reply(404)}},
                                {"POST /api/imports/zip/sync", {json_reply(200, push_reply(operation, "w9", "v9"))}}}));
  // The same arguments as the failed push, which is what lets it take up the pending entry.
  auto status = run({{"type", "push"}, {"create", true}});
  ASSERT_TRUE(status) << status.error().to_string();
  const Json seen = service_->requests();
  EXPECT_EQ(urls(seen)[1], "GET /api/imports/zip/sync/" + operation);
  // The same operation id in the body lets the service recognise a second sending of one push.
  EXPECT_NE(support::json_string_member(seen.back(), "body_head")->find(operation), std::string::npos);
  link = stored_link();
  // The link takes the world from the reply, and the pending entry goes once the outcome is known.
  EXPECT_EQ(link->world_id, "w9");
  EXPECT_FALSE(link->pending);
  ASSERT_EQ(link->pairs.size(), 1u);
  EXPECT_EQ(link->pairs[0].direction, PairDirection::upload);
  EXPECT_TRUE(fs::is_empty(fake.temp));
}

TEST_F(WebPush, TargetsAndConflictsAreSettledBeforeAnythingIsSent) {
  service_->script(push_routes());
  EXPECT_EQ(run({{"type", "push"}}).error().message, "初回は送信先ワールドか新規作成を指定してください。");
  // Creating a world and naming one exclude each other.
  EXPECT_EQ(run({{"type", "push"}, {"create", true}, {"world_id", "w1"}}).error().message,
            "連携先を変更するには先に連携を解除してください。");
  EXPECT_EQ(run({{"type", "push"}, {"world_id", "w1"}, {"version_id", "nope"}}).error().message,
            "送信するバージョンをPCで保存してください。");

  // The world has a version the project never saw: a conflict, unless the user saw it.
  service_->script(push_routes({{"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array({version("v5", 5)})))}}}));
  // The first push states no expectation and the second expects an empty world, but w1 holds v5. A
  // conflict is a successful answer with `conflict` set, not an error, so the caller can show the
  // versions.
  for (const Json& push : {Json{{"type", "push"}, {"world_id", "w1"}},
                           Json{{"type", "push"}, {"world_id", "w1"}, {"expected_latest_version_id", "none"}}}) {
    auto conflict = run(push);
    ASSERT_TRUE(conflict) << conflict.error().to_string();
    EXPECT_EQ((*conflict)["conflict"], true);
  }
  EXPECT_FALSE(fs::exists(project / ".vornakel" / "web-link.json"));
  EXPECT_FALSE(urls(service_->requests()).back().starts_with("POST"));

  // A 422 on a first push takes the pending entry and the new link file back.
  service_->script(push_routes(
      {{"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array({version("v5", 5)})))}},
       {"POST /api/worlds/w1/imports/zip/sync", {status_reply(422)}}}));
  // The expected version equals the world's latest, v5, so the push passes the conflict check and
  // reaches the import.
  auto refused = run({{"type", "push"}, {"world_id", "w1"}, {"expected_latest_version_id", "v5"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 422);
  // With no link file left, the push below is a first push again and names its world itself.
  EXPECT_FALSE(fs::exists(project / ".vornakel" / "web-link.json"));

  // A 409 while another client saved a newer version is a conflict.
  service_->script(push_routes(
      {{"GET /api/worlds/w1", {json_reply(200, world("w1", Json::array({version("v5", 5)}))),
                               json_reply(200, world("w1", Json::array({version("v5", 5), version("v6", 6)})))}},
       {"POST /api/worlds/w1/imports/zip/sync", {status_reply(409)}}}));
  // The world route gives v5 to the check before the upload, which agrees with the expectation,
  // and v5 and v6 when it is read again after the 409. The newer v6 turns the refusal into a
  // conflict.
  auto conflict = run({{"type", "push"}, {"world_id", "w1"}, {"expected_latest_version_id", "v5"}});
  ASSERT_TRUE(conflict) << conflict.error().to_string();
  EXPECT_EQ((*conflict)["conflict"], true);
  EXPECT_EQ((*conflict)["versions"][0]["id"], "v6");
}

TEST_F(WebPush, ACancelBeforeTheUploadWritesNoPendingEntry) {
  service_->script(push_routes());
  progress = new_web_sync_progress();
  link_to("w1");
  const std::string before = testing::read_text_file(project / ".vornakel" / "web-link.json");
  // Cancelled while the archive is prepared: seen right after the export.
  auto& p = *progress;
  // The push asks for the temporary folder to put its archive in, so this cancels after the checks
  // and before the upload.
  fake.timing.temp_folder = [this, &p] {
    p.cancel();
    return fake.temp;
  };
  EXPECT_EQ(run({{"type", "push"}}).error(), sync_cancelled_error());
  // An entry written here would make the next push ask about an operation that was never sent.
  EXPECT_EQ(testing::read_text_file(project / ".vornakel" / "web-link.json"), before);
}

TEST_F(WebPush, AnUploadCutByTheServiceEndingIsRetriedUnderTheSameOperation) {
  // A service of its own, because the test ends it halfway and the shared one must go on for the
  // other tests.
  auto own = std::make_unique<FakeService>(testing::fake_service_script());
  // Noted while the service lives. The link stores the endpoint with its port, so the replacement
  // has to listen on the same one or the link would be refused.
  const int port = own->port();
  client.config.endpoint = own->origin();
  link_to("w1");
  {
    // link_to() wrote the shared service's origin, which this client no longer uses; this replaces
    // it with the origin of `own`. The block ends the handle's life before the push opens the
    // link.
    auto handle = *open_web_link(project, true);
    ASSERT_TRUE(write_web_link(handle, Link{project_id, own->origin(), "u1", "w1", {}, std::nullopt}));
  }
  own->script(push_routes({{"POST /api/worlds/w1/imports/zip/sync", {Json{{"status", 200}, {"read_stall_ms", 5000}, {"json", Json::object()}}}}}));
  // The service goes once the upload has begun: its step, or the next one once a small archive
  // has all gone into the connection (a loaded machine may look only after that).
  std::thread killer([&] {
    const auto begun = [&] {
      const std::string step(progress->snapshot().message);
      return step == "Webに送信しています" || step == "Webにバージョンを保存しています";
    };
    // After a minute the service is ended in any case, so a push that never reaches these steps
    // fails the test and does not hold the thread forever.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!begun() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Runs on the second thread while the push runs on the main one, so the main thread may not
    // touch `own` again before the join.
    own.reset();
  });
  auto failed = run({{"type", "push"}});
  killer.join();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "network_error");
  const auto kept = stored_link();
  // The connection broke with the outcome unknown, so the entry has to stay: its operation id is
  // the only way to ask about it later.
  ASSERT_TRUE(kept && kept->pending);

  // The service comes back on the same address having stored the version after all.
  own = std::make_unique<FakeService>(testing::fake_service_script(), nullptr, nullptr, "", port);
  ASSERT_EQ(own->port(), port);
  // The result is asked for under the world's own path, since this push has a target; a push that
  // creates a world asks under /api/imports.
  own->script(push_routes({{"GET /api/worlds/w1/imports/zip/sync/" + kept->pending->operation_id,
                            {json_reply(200, push_reply(kept->pending->operation_id, "w1", "v7"))}}}));
  progress = new_web_sync_progress();
  auto status = run({{"type", "push"}});
  ASSERT_TRUE(status) << status.error().to_string();
  const auto link = stored_link();
  EXPECT_FALSE(link->pending);
  ASSERT_EQ(link->pairs.size(), 1u);
  EXPECT_EQ(link->pairs[0].web_id, "v7");
  EXPECT_EQ(link->pairs[0].local_id, local_id);
  // The stored result settles the push, so the archive is not sent a second time, which could
  // store the version twice.
  for (const auto& url : urls(own->requests())) EXPECT_FALSE(url.starts_with("POST")) << url;
}

}  // namespace
}  // namespace vornakel::authoring
