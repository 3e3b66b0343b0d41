/*
 * Runs ZIP uploads and downloads of the authoring client against a scripted HTTP service and
 * checks both the result and the requests the service recorded. The fixture tests set the replies
 * by method and path, run a transfer with a fresh progress record, then read the recorded requests
 * back. An upload goes from the slot request to the storage post to the import, and a failure on
 * the way must keep the import from being sent. A download goes from the job request through at
 * most one redirect into a new file. The last two tests need no service: they check the rule for
 * transfer URLs and the cancellation of the progress record.
 */
#include "authoring/client/archive_transfer.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "support/sha256.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::json_reply;
using testing::status_reply;
using testing::recorded_header;
using testing::ScopedEnv;

// Expected for a bad upload slot and for a bad redirect alike, so both kinds of transfer target
// are held to one error text.
const char* const kTarget = "ZIPの転送先を確認できませんでした。";

Json import_result() { return {{"operation_id", "op-1"}, {"result", {{"world", {{"id", "w1"}}}}}}; }

// Byte i is (i * 7 + 3) modulo 256: 3, 10, 17 and so on, with 255 at index 36 and 6 at index 37.
// As 7 is odd, a run of 256 bytes holds each byte value once, zero and line breaks included, so
// the content cannot pass for text.
std::string archive_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return bytes;
}

// Waits until the transfer has moved bytes (a minute at most: a loaded machine may be slow to
// start it), then cancels it.
void cancel_when_moving(SyncProgress& progress) {
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (progress.snapshot().bytes == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Also reached when the minute passes without a byte, so the thread ends in either case and the
  // test that joins it does not wait forever.
  progress.cancel();
}

// Shares one service across the suite, but gives each test its own client, folder and archive, so
// a test may overwrite the archive without affecting the next.
class ArchiveTransfer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new FakeService(testing::fake_service_script()); }
  static void TearDownTestSuite() { delete service_; }
  void SetUp() override {
    // The override lasts until SetUp returns, which covers the client build below; extra roots
    // configured on the machine therefore play no part.
    ScopedEnv env("VORNAKEL_CA_CERTS", nullptr);
    Config config;
    config.endpoint = service_->origin();
    config.cookie = "morvelt_session=sess";
    config.csrf_token = "tok";
    client = *build_authoring_client(config);
    folder = testing::fresh_folder("archive");
    archive = folder / "world.zip";
    // The slot request must report this exact size, 300000, and the form posted to storage must be
    // larger than it.
    testing::write_text_file(archive, archive_bytes(300000));
  }
  // The expected latest version is filled in even when no world is given; the test without slots
  // relies on that to show that it is then left out of the import.
  ArchiveUploadRequest request(std::optional<std::string> world) {
    return ArchiveUploadRequest{archive, "op-1", "Version 1", std::move(world), "v0"};
  }
  static FakeService* service_;
  AuthoringClient client;
  fs::path folder;
  fs::path archive;
};
// A static data member declared without inline needs this definition; it stays null until
// SetUpTestSuite assigns it.
FakeService* ArchiveTransfer::service_;

TEST_F(ArchiveTransfer, UploadsThroughTheSlotThenImports) {
  // The upload URL is relative, so the client has to resolve it against its own endpoint. The
  // script names the route without the query, while the slot's URL carries one.
  service_->script(
      {{"POST /api/archive-uploads",
        {json_reply(200, {{"id", "up-1"}, {"upload_url", "/storage/put?sig=1"}, {"fields", {{"key", "k/1"}, {"acl", "private"}}}})}},
       {"POST /storage/put", {status_reply(204)}},
       {"POST /api/worlds/w1/imports/zip/sync", {json_reply(200, import_result())}}});
  auto progress = new_web_sync_progress();
  auto reply = upload_world_archive(client, request("w1"), *progress);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_TRUE(support::json_equal(*reply, import_result()));
  // The import is a final step: once it is on its way, a cancel could no longer tell whether the
  // version was saved.
  EXPECT_FALSE(progress->snapshot().cancellable);
  EXPECT_EQ(progress->snapshot().message, "Webにバージョンを保存しています");

  const Json seen = service_->requests();
  ASSERT_EQ(seen.size(), 3u);
  // Compared as exact text, so the key order and the absence of spaces count too.
  EXPECT_EQ(*support::json_string_member(seen[0], "body_head"), R"({"bytes":300000,"world_id":"w1"})");
  EXPECT_EQ(recorded_header(seen[0], "x-csrf-token"), "tok");
  const Json& storage = seen[1];
  // Storage has the same origin as the API here, so this shows that the session headers are
  // dropped for the storage step itself and not just because the host differs.
  for (const char* session_header : {"cookie", "origin", "x-csrf-token", "accept"})
    EXPECT_FALSE(recorded_header(storage, session_header)) << session_header;
  const std::string form = *support::json_string_member(storage, "body_head");
  const auto acl = form.find("name=\"acl\"");
  const auto key = form.find("name=\"key\"");
  const auto file = form.find("name=\"file\"; filename=\"world.zip\"");
  // A find that fails gives npos, the largest value. A missing acl or key therefore breaks the
  // chain by itself, and only the last position needs its own npos check. The file has to come
  // after the slot's fields, since form uploads to object storage commonly ignore what follows it.
  EXPECT_TRUE(acl < key && key < file && file != std::string::npos) << form.substr(0, 400);
  EXPECT_NE(form.find("Content-Type: application/zip"), std::string::npos);
  // The form's boundaries and fields come on top of the archive's 300000 bytes.
  EXPECT_GT(*support::json_u64_member(storage, "body_bytes"), 300000u);
  const Json& import = seen[2];
  EXPECT_EQ(recorded_header(import, "cookie"), "morvelt_session=sess");
  const std::string parts = *support::json_string_member(import, "body_head");
  const auto op = parts.find("name=\"operation_id\"");
  const auto name = parts.find("name=\"name\"");
  const auto expected = parts.find("name=\"expected_latest_version_id\"");
  const auto upload = parts.find("name=\"upload_id\"");
  EXPECT_TRUE(op < name && name < expected && expected < upload && upload != std::string::npos);
  // The archive is already in storage, so the import names it by upload_id and must not carry it a
  // second time.
  EXPECT_EQ(parts.find("name=\"file\""), std::string::npos);
}

TEST_F(ArchiveTransfer, WithoutSlotsTheArchiveGoesWithTheImport) {
  // A 404 on the slot request means the service has no upload slots. The client then sends the
  // archive inside the import itself, here on the route without a world.
  service_->script({{"POST /api/archive-uploads", {json_reply(404, {{"error", {{"code", "not_found"}}}})}},
                    {"POST /api/imports/zip/sync", {json_reply(200, import_result())}}});
  auto progress = new_web_sync_progress();
  ASSERT_TRUE(upload_world_archive(client, request(std::nullopt), *progress));
  EXPECT_FALSE(progress->snapshot().cancellable);  // the last byte read ended the cancellable part
  const Json seen = service_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(*support::json_string_member(seen[0], "body_head"), R"({"bytes":300000})");
  const std::string parts = *support::json_string_member(seen[1], "body_head");
  EXPECT_NE(parts.find("name=\"file\"; filename=\"world.zip\""), std::string::npos);
  // The request holds "v0", but without a world there is no latest version to compare it with.
  EXPECT_EQ(parts.find("expected_latest_version_id"), std::string::npos);
  EXPECT_EQ(parts.find("upload_id"), std::string::npos);
}

TEST_F(ArchiveTransfer, RefusesBadSlotsAndStorageFailures) {
  // A row sets the replies to the slot request and to the storage post. Where the slot is at
  // fault, storage would answer 204, so the expected error can only come from the slot check.
  // Unlike the 404 above, a 403 does not fall back to a direct import. The storage refusal is
  // expected without its HTTP status, while the slot refusal keeps 403.
  const struct {
    std::string name;
    Json slot;
    Json storage;
    AuthoringClientError error;
  } cases[] = {
      {"slot refused", json_reply(403, Json::object()), status_reply(204),
       AuthoringClientError("request_failed", "この操作の権限がありません。", 403)},
      {"no url", json_reply(200, {{"id", "u"}, {"fields", Json::object()}}), status_reply(204),
       new_authoring_error("invalid_response", kTarget)},
      {"http elsewhere", json_reply(200, {{"id", "u"}, {"upload_url", "http://10.1.1.1/put"}, {"fields", Json::object()}}),
       status_reply(204), new_authoring_error("invalid_response", kTarget)},
      {"user name", json_reply(200, {{"id", "u"}, {"upload_url", "https://me@storage.example/put"}, {"fields", Json::object()}}),
       status_reply(204), new_authoring_error("invalid_response", kTarget)},
      {"fragment", json_reply(200, {{"id", "u"}, {"upload_url", "/storage/put#x"}, {"fields", Json::object()}}),
       status_reply(204), new_authoring_error("invalid_response", kTarget)},
      {"number field", json_reply(200, {{"id", "u"}, {"upload_url", "/storage/put"}, {"fields", {{"n", 1}}}}),
       status_reply(204), new_authoring_error("invalid_response", kTarget)},
      {"no id", json_reply(200, {{"upload_url", "/storage/put"}, {"fields", Json::object()}}), status_reply(204),
       new_authoring_error("invalid_response", kTarget)},
      {"storage refuses", json_reply(200, {{"id", "u"}, {"upload_url", "/storage/put"}, {"fields", Json::object()}}),
       status_reply(403), new_authoring_error("storage_error", "ZIPを送信できませんでした。再試行してください。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->script({{"POST /api/archive-uploads", {c.slot}}, {"POST /storage/put", {c.storage}}});
    auto progress = new_web_sync_progress();
    auto reply = upload_world_archive(client, request("w1"), *progress);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    // An import after a failed upload could save a version without its archive, so no recorded URL
    // may contain an import route.
    for (const auto& seen : service_->requests())
      EXPECT_EQ(support::json_string_member(seen, "url")->find("/imports/"), std::string::npos);
  }
  auto progress = new_web_sync_progress();
  // The script of the last row is still in place, so this error comes from the missing archive and
  // not from a reply.
  EXPECT_EQ(upload_world_archive(client, ArchiveUploadRequest{folder / "missing.zip", "o", "n", {}, ""}, *progress).error(),
            new_authoring_error("io_error", "ファイルの読み書きに失敗しました。パスとアクセス権を確認してください。"));
}

TEST_F(ArchiveTransfer, CancellingDuringTheStorageUploadWins) {
  // The 32 MiB body and the 1500 ms stall of the service keep the upload open long enough for the
  // other thread to see moving bytes and cancel.
  testing::write_text_file(archive, archive_bytes(32 << 20));
  Json storage = status_reply(204);
  storage["read_stall_ms"] = 1500;
  service_->script({{"POST /api/archive-uploads", {json_reply(200, {{"id", "u"}, {"upload_url", "/storage/put"}, {"fields", Json::object()}})}},
                    {"POST /storage/put", {storage}}});
  auto progress = new_web_sync_progress();
  // Started first because the upload blocks this thread. std::thread copies its arguments, so the
  // shared progress record has to go through std::ref.
  std::thread canceller(cancel_when_moving, std::ref(*progress));
  auto reply = upload_world_archive(client, request("w1"), *progress);
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a joinable
  // thread ends the process.
  canceller.join();
  ASSERT_FALSE(reply);
  // The broken-off post must be reported as the cancellation and not as a storage or network
  // error.
  EXPECT_EQ(reply.error(), new_authoring_error("cancelled", "送受信をキャンセルしました。"));
  for (const auto& seen : service_->requests())
    EXPECT_EQ(support::json_string_member(seen, "url")->find("/imports/"), std::string::npos);
}

TEST_F(ArchiveTransfer, DownloadsFollowingOneRedirectWithoutTheSession) {
  const std::size_t size = 3 << 20;
  Json redirect = status_reply(307);
  // An absolute URL on the service's own origin, which passes the transfer URL rule even over
  // plain http.
  redirect["headers"] = Json::array({Json::array({"Location", service_->origin() + "/storage/get?sig=2"})});
  Json archive_reply = Json::object();
  archive_reply["bytes"] = size;
  service_->script({{"GET /api/jobs/j1/download", {redirect}}, {"GET /storage/get", {archive_reply}}});
  auto progress = new_web_sync_progress();
  const fs::path out = folder / "pulled.zip";
  auto done = download_job_archive(client, "j1", out, *progress);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(fs::file_size(out), size);
  EXPECT_EQ(progress->snapshot().message, "Webから受信しています");
  EXPECT_EQ(progress->snapshot().bytes, size);
  // The total equals the received size, 3 << 20 or 3145728 bytes, so the progress can be shown as
  // a share of the whole.
  EXPECT_EQ(progress->snapshot().total, size);
  const Json seen = service_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(recorded_header(seen[0], "cookie"), "morvelt_session=sess");
  // A GET changes nothing on the service, so it goes out without the CSRF token even though it
  // carries the cookie.
  EXPECT_FALSE(recorded_header(seen[0], "x-csrf-token"));
  EXPECT_FALSE(recorded_header(seen[1], "cookie"));
  EXPECT_FALSE(recorded_header(seen[1], "origin"));
}

TEST_F(ArchiveTransfer, AFailedDownloadLeavesNoFile) {
  Json twice = status_reply(307);
  // The target answers with this same redirect, so the client meets a second one; it must stop
  // there and report status 307.
  twice["headers"] = Json::array({Json::array({"Location", "/storage/again"})});
  Json bad_location = status_reply(307);
  bad_location["headers"] = Json::array({Json::array({"Location", "ftp://storage.example/x"})});
  Json no_location = status_reply(307);
  Json too_large = Json::object();
  too_large["bytes"] = 10;
  // One byte over the limit is announced but only 10 are sent, so the refusal has to rest on the
  // announced length.
  too_large["announce"] = downloaded_archive_limit + 1;
  Json truncated = Json::object();
  truncated["bytes"] = 100000;
  // Half of the announced bytes arrive before the end, which must count as a lost reply and not as
  // a short but complete archive.
  truncated["announce"] = 200000;
  Json slow = Json::object();
  slow["bytes"] = 8 << 20;
  // The reply pauses after 1 MiB of 8, so the cancelling thread finds a non-zero count while the
  // stream is still open.
  slow["stall_after"] = 1 << 20;
  const struct {
    std::string name;
    Json reply;
    AuthoringClientError error;
    bool cancel = false;
  } cases[] = {
      {"denied", status_reply(403),
       AuthoringClientError("download_failed", "ZIPを取得できませんでした。権限と通信環境を確認してください。", 403)},
      {"second redirect", twice,
       AuthoringClientError("download_failed", "ZIPを取得できませんでした。権限と通信環境を確認してください。", 307)},
      {"bad location", bad_location, new_authoring_error("invalid_response", kTarget)},
      {"no location", no_location, new_authoring_error("invalid_response", kTarget)},
      {"announced too large", too_large, new_authoring_error("archive_too_large", "ZIPファイルは1,040MiBまでです。")},
      {"cut off", truncated, no_reply_error("GET")},
      {"cancelled mid-stream", slow, new_authoring_error("cancelled", "送受信をキャンセルしました。"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->script({{"GET /api/jobs/j2/download", {c.reply}}, {"GET /storage/again", {twice}}});
    auto progress = new_web_sync_progress();
    const fs::path out = folder / "pulled.zip";
    std::optional<std::thread> canceller;
    if (c.cancel) canceller.emplace(cancel_when_moving, std::ref(*progress));
    auto done = download_job_archive(client, "j2", out, *progress);
    // Joined before the ASSERT below can return, for the same reason as in the upload test.
    if (canceller) canceller->join();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // What was received before the failure must be removed too, as in the rows that stop partway.
    EXPECT_FALSE(fs::exists(out));
  }
  // An existing destination is never touched.
  testing::write_text_file(folder / "kept.zip", "mine");
  // The reply itself is good, so the file already at the destination is the only cause left for
  // the io_error.
  Json ok = Json::object();
  ok["bytes"] = 10;
  service_->script({{"GET /api/jobs/j3/download", {ok}}});
  auto progress = new_web_sync_progress();
  EXPECT_EQ(download_job_archive(client, "j3", folder / "kept.zip", *progress).error().code, "io_error");
  EXPECT_EQ(testing::read_text_file(folder / "kept.zip"), "mine");
}

TEST(CheckTransferUrl, AcceptsHttpsAnywhereAndHttpOnlyAtHome) {
  // A null resolved means refusal. Plain http passes only when scheme, host and port equal the
  // base: port 8081 against 8080 fails, and so does localhost against the loopback number, as
  // names are not looked up. An empty fragment, "#" alone, is refused as well.
  const struct {
    const char* base;
    const char* url;
    const char* resolved;
  } cases[] = {
      {"https://example.com", "https://storage.example/put?a=1", "https://storage.example/put?a=1"},
      {"https://example.com", "/storage/put", "https://example.com/storage/put"},
      {"https://example.com", "http://example.com/put", nullptr},
      {"http://127.0.0.1:8080", "/put", "http://127.0.0.1:8080/put"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8081/put", nullptr},
      {"http://127.0.0.1:8080", "http://localhost:8080/put", nullptr},
      {"https://example.com", "https://u:p@storage.example/", nullptr},
      {"https://example.com", "https://storage.example/#", nullptr},
      {"https://example.com", "ftp://storage.example/", nullptr},
      {"https://example.com", "javascript:alert(1)", nullptr},
      {"https://example.com", "https://[::1/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = check_transfer_url(c.base, c.url);
    if (c.resolved != nullptr) {
      EXPECT_EQ(url, std::string(c.resolved)) << c.url;
    } else {
      ASSERT_FALSE(url) << c.url;
      EXPECT_EQ(url.error(), transfer_target_error());
    }
  }
}

TEST(SyncProgressRecord, CancellationStopsEveryOperationAndChangesNothing) {
  auto progress = new_web_sync_progress();
  auto start = progress->snapshot();
  EXPECT_EQ(start.message, "Web版に接続しています");
  EXPECT_TRUE(start.cancellable && !start.total && start.bytes == 0);
  ASSERT_TRUE(progress->set_step("a", 10));
  ASSERT_TRUE(progress->add_bytes(4));
  // A new step starts its count again: the 4 bytes of step a are gone, and its total of 10 is
  // dropped.
  ASSERT_TRUE(progress->set_step("b", std::nullopt));
  EXPECT_EQ(progress->snapshot().bytes, 0u);
  EXPECT_TRUE(progress->snapshot().cancellable);
  EXPECT_TRUE(progress->cancel());
  const AuthoringClientError cancelled = new_authoring_error("cancelled", "送受信をキャンセルしました。");
  EXPECT_EQ(progress->check_cancelled().error(), cancelled);
  EXPECT_EQ(progress->set_step("c", 1).error(), cancelled);
  EXPECT_EQ(progress->set_step_final("d").error(), cancelled);
  EXPECT_EQ(progress->add_bytes(1).error(), cancelled);
  // Steps c and d were refused after the cancel, so the record still shows the last step that was
  // accepted.
  EXPECT_EQ(progress->snapshot().message, "b");

  auto last = new_web_sync_progress();
  ASSERT_TRUE(last->set_step("a", 3));
  // The final step drops the total of 3 and closes the record to cancellation; a later cancel
  // returns false and leaves the byte count usable.
  ASSERT_TRUE(last->set_step_final("final"));
  EXPECT_FALSE(last->snapshot().total);
  EXPECT_FALSE(last->cancel());  // a final step always runs to its end
  EXPECT_TRUE(last->add_bytes(1));
}

}  // namespace
}  // namespace vornakel::authoring
