/*
 * Drives the updater from the manifest check to the replaced program: signatures, download
 * addresses, version order, JSON records, progress, installation and restart. UpdateFixture
 * scripts a local HTTPS service with a manifest and a package signed during the run, then follows
 * an UpdateState from idle through available to ready; InstallFixture begins at ready and swaps a
 * small shell script for another. The record behind lock_update_state() is shared by the commands
 * and the tests, so a test lets go of it before calling a command. The activity lock, kept in
 * temporary user folders, holds other starts and an install apart. The last tests use real
 * processes, one replacing itself and others killed during an install.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "authoring/client/web_url.hpp"
#include "authoring/tests/fake_service.hpp"
#include "desktop/tests/helpers.hpp"
#include "desktop/shell_config.hpp"
#include "desktop/tests/update_fixtures.hpp"
#include "desktop/update/update_commands.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

// Declared outside the namespaces so that it names the C library's variable; spawn_quiet() copies
// it to hand the test's environment to a child.
extern char** environ;

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using authoring::testing::FakeService;
using authoring::testing::TestCa;
using authoring::testing::read_text_file;
using authoring::testing::run_quiet;
using authoring::testing::write_text_file;
using testing::SigningKey;
using testing::served_bytes;

// Starts and ends with a slash, so it can be appended to an origin and have a file name appended
// to it without further separators.
const std::string release_path = "/releases/vornakel-desktop/";

// Counts lines from 0, so index 2 of a signature text is its trusted comment. Every line of the
// result ends in a newline, and an index past the end leaves the lines as they were.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::istringstream in(text);
  std::string out, current;
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

// Keeps what is costly to make (key pairs, certificates, the service process) for the whole suite,
// and gives each test its own user folders and activity lock. InstallFixture inherits the suite
// functions, so googletest runs them again for its suite, after the first suite has torn its
// objects down.
class UpdateFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because the certificates and both key pairs are written into it, and
    // the service comes last because it needs the certificate files. TearDownTestSuite() goes the
    // opposite way.
    folder_ = new testing::TempFolder();
    ca_ = new TestCa(TestCa::make(folder_->path(), "update"));
    key_ = new SigningKey(SigningKey::make(folder_->path(), "release"));
    other_key_ = new SigningKey(SigningKey::make(folder_->path(), "other"));
    service_ = new FakeService(fs::path(VORNAKEL_SOURCE_DIR) / "authoring/tests/fixtures/fake_service.mjs",
                               &ca_->server_pem, &ca_->server_key, read_text_file(ca_->ca_pem));
  }
  static void TearDownTestSuite() {
    delete service_;
    delete other_key_;
    delete key_;
    delete ca_;
    delete folder_;
  }

  void SetUp() override {
    ASSERT_TRUE(service_->running());
    // The lock lives in this test's temporary runtime folder, so a program running on the same
    // machine does not interfere. A failed ASSERT here makes googletest skip the test body.
    auto lock = acquire_activity_lock_in(users_.runtime_folder());
    ASSERT_TRUE(lock);
    activity_ = *lock;
  }

  std::string origin() const { return service_->origin("localhost"); }
  UpdaterSettings settings(const SigningKey& key) const {
    UpdaterSettings s;
    // The address carries the service's port, which differs from run to run, and the roots hold
    // just the certificate authority made for this run.
    s.manifest_url = origin() + release_path + "updater.json";
    s.public_key = key.public_line;
    s.roots = *authoring::TrustedRoots::from_pem(read_text_file(ca_->ca_pem));
    // Room for a loaded machine; the check that meets no answer sets a short limit of its own.
    s.check_timeout = std::chrono::seconds(60);
    return s;
  }
  // Each call gives a new state that begins at idle, with the test's activity lock shared between
  // them. The empty default image is enough for tests that never reach an install.
  std::shared_ptr<UpdateState> state(const SigningKey& key, ProcessImage image = {}) const {
    return std::make_shared<UpdateState>(activity_, std::move(image), settings(key));
  }

  // A package of `size` served bytes signed for `version`, with the manifest that offers it.
  Json manifest_for(std::size_t size, const std::string& version, const SigningKey& signer,
                    std::string comment = "") const {
    // The content depends on the size alone, so the file is named after it and reused: the cases
    // with 4096 bytes share package-4096 and differ in their signatures.
    const fs::path file = folder_->path() / ("package-" + std::to_string(size));
    if (!fs::exists(file)) write_text_file(file, served_bytes(size));
    // The signed comment names the version, which the download compares with the version offered.
    // Passing another comment is how a test makes the two disagree.
    if (comment.empty()) comment = "timestamp:1766100000 file:vornakel version:" + version;
    Json manifest = Json::object();
    manifest["version"] = version;
    manifest["notes"] = "Fixes";
    manifest["pub_date"] = "2026-12-19T09:00:00Z";
    manifest["url"] = origin() + release_path + "vornakel-" + version;
    // The manifest carries the whole signature file, comments included, as base64. The text is
    // taken here, so a later signature over the same file does not change this manifest.
    manifest["signature"] = support::base64_encode(signer.sign(file, comment));
    return manifest;
  }
  // Routes the manifest and the package it points to. The package route comes from the parsed URL,
  // so a manifest that writes the address with blanks and backslashes still leads to the plain
  // path that will be requested.
  void script(const Json& manifest, Json package_reply) {
    Json routes = Json::object();
    routes["GET " + release_path + "updater.json"] = Json::array({authoring::testing::json_reply(200, manifest)});
    if (const std::string* url = support::json_string_member(manifest, "url")) {
      const auto parsed = authoring::parse_web_url(*url);
      routes["GET " + parsed->pathname()] = Json::array({std::move(package_reply)});
    }
    ASSERT_TRUE(service_->script(routes));
  }
  // The service produces the same pattern as served_bytes(count), which is why a signature made
  // over the local file fits the reply. A chunked reply announces no length.
  static Json bytes_reply(std::size_t count, bool chunked = false) {
    Json reply = Json::object();
    reply["status"] = 200;
    reply["bytes"] = count;
    if (chunked) reply["chunked"] = true;
    return reply;
  }

  // Raw pointers, so that creation and destruction happen in the suite functions and not at
  // program start and exit, where their order would be harder to control.
  static inline testing::TempFolder* folder_ = nullptr;
  static inline TestCa* ca_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
  static inline FakeService* service_ = nullptr;
  testing::TempUserFolders users_;
  // Declared after users_, so this share of the lock is dropped before the folder that holds the
  // lock file goes away.
  SharedActivityLock activity_;
};

// Progress events as they reach the front end, with their arrival times.
struct Events {
  // Guards the list while events arrive. The tests read the list without it, once the download has
  // returned.
  std::mutex mutex;
  std::vector<std::pair<std::chrono::steady_clock::time_point, Json>> list;
  // The callback captures this object, so Events has to outlive the download it is given to.
  ProgressChannel channel() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex);
      list.emplace_back(std::chrono::steady_clock::now(), *support::parse_json_text(text));
      return true;
    };
  }
};

// Joins code and message, so expectations cover the wording shown to the user too; rewording a
// message means changing it in these tests.
std::string error_text(const UpdateError& error) { return error.code + ": " + error.message; }

TEST(Minisign, SignaturesMadeByMinisignVerifyAndChangesAreRefused) {
  testing::TempFolder temp;
  const fs::path folder = temp.path();
  const SigningKey key = SigningKey::make(folder, "k");
  const SigningKey other = SigningKey::make(folder, "o");
  const fs::path file = folder / "package";
  write_text_file(file, "the new program");
  // Both calls write the same .minisig file, the second over the first; what the test keeps is the
  // returned text. Changing the second argument of sign() changes the value expected from
  // verify_minisign() below.
  const std::string hashed = key.sign(file, "timestamp:1 file:package version:0.2.0");
  const std::string legacy = key.sign(file, "timestamp:1 file:package version:0.2.0", true);
  const auto public_key = parse_minisign_public_key(key.public_line);
  ASSERT_TRUE(public_key);
  // A whole public key file reads as its key line.
  EXPECT_TRUE(parse_minisign_public_key(read_text_file(key.public_file)));

  // Success returns the trusted comment without its prefix, which is where the updater later finds
  // the signed version.
  EXPECT_EQ(verify_minisign("the new program", hashed, *public_key), "timestamp:1 file:package version:0.2.0");
  EXPECT_TRUE(verify_minisign("the new program", legacy, *public_key));

  // A signature file has four lines: an untrusted comment, the signature, the trusted comment and
  // a global signature that covers the signature together with the trusted comment. The cases
  // below damage them one at a time.
  std::istringstream lines(hashed);
  std::string untrusted, signature, trusted, global;
  std::getline(lines, untrusted);
  std::getline(lines, signature);
  std::getline(lines, trusted);
  std::getline(lines, global);
  struct Case {
    std::string name, file, signature_text;
    SignatureFailure failure;
  };
  // The kinds of failure are kept apart. Another key is recognised by its key id, before the
  // content matters; an edited trusted comment breaks the global signature; 40 characters of
  // base64 give 30 bytes, too few for a signature, so that text counts as malformed.
  const Case cases[] = {
      {"another key", "the new program", other.sign(file, "timestamp:1 file:package version:0.2.0"),
       SignatureFailure::unknown_key},
      {"tampered file", "the new programme", hashed, SignatureFailure::bad_signature},
      {"wrong trusted comment", "the new program", replace_line(hashed, 2, "trusted comment: timestamp:1 version:9.9.9"),
       SignatureFailure::bad_signature},
      {"truncated signature", "the new program", replace_line(hashed, 1, signature.substr(0, 40)),
       SignatureFailure::malformed},
      {"missing global signature", "the new program", untrusted + "\n" + signature + "\n" + trusted + "\n",
       SignatureFailure::malformed},
      {"not a signature", "the new program", "hello", SignatureFailure::malformed},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(c.file, c.signature_text, *public_key);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.failure) << c.name;
  }
  // Four characters of base64, one of them padding, carry two bytes, not enough for a key id and a
  // key.
  EXPECT_FALSE(parse_minisign_public_key("RWQ="));
}

TEST(UpdateUrls, DownloadAddressesMustStayOnTheReleaseFolderOfTheHost) {
  const std::string manifest = "https://vornakel.quendrel.com/releases/vornakel-desktop/updater.json";
  const std::string package = "https://vornakel.quendrel.com/releases/vornakel-desktop/vornakel-0.2.0";
  struct Case {
    std::string url;
    std::string fetched;  // the address downloaded; empty when the URL is refused
  };
  // The address is normalised first and judged afterwards. The default port 443 disappears,
  // "./x/../" folds away and a blank becomes %20, while "../other/x" resolves to a place outside
  // the release folder and is refused. A query, a fragment, user data, another port and the bare
  // folder are refused as well.
  const Case cases[] = {
      {package, package},
      {"https://vornakel.quendrel.com:443/releases/vornakel-desktop/vornakel-0.2.0", package},
      // What is fetched is the URL as judged, not the manifest's text of it.
      {" https://VORNAKEL.quendrel.com\\releases\\vornakel-desktop\\vornakel-0.2.0\t", package},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/./x/../vornakel-0.2.0", package},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/ver sion", "https://vornakel.quendrel.com/releases/vornakel-desktop/ver%20sion"},
      {"http://vornakel.quendrel.com/releases/vornakel-desktop/vornakel-0.2.0", ""},
      {"https://elsewhere.example/releases/vornakel-desktop/vornakel-0.2.0", ""},
      {"https://vornakel.quendrel.com:8443/releases/vornakel-desktop/vornakel-0.2.0", ""},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/vornakel-0.2.0?x=1", ""},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/vornakel-0.2.0#top", ""},
      {"https://user:pw@vornakel.quendrel.com/releases/vornakel-desktop/vornakel-0.2.0", ""},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/", ""},
      {"https://vornakel.quendrel.com/releases/vornakel-desktop/../other/x", ""},
      {"not a url", ""},
  };
  // value_or("") turns a refusal into the empty text that Case uses for it, so one comparison
  // serves both outcomes.
  for (const auto& c : cases) EXPECT_EQ(check_update_download_url(c.url, manifest).value_or(""), c.fetched) << c.url;
}

TEST(UpdateSettings, TheApplicationChecksTheFixedManifestWithItsBuiltInKey) {
  const UpdaterSettings settings = application_updater_settings();
  EXPECT_EQ(settings.manifest_url, "https://vornakel.quendrel.com/releases/vornakel-desktop/updater.json");
  // The fixture replaces address, key, roots and time limit, so this test is the one that pins the
  // values the application itself runs with. Building the updater shows that the built-in key can
  // be read.
  EXPECT_EQ(settings.public_key, update_public_key);
  EXPECT_EQ(settings.check_timeout, std::chrono::seconds(90));
  EXPECT_TRUE(build_updater(settings));
}

TEST(UpdateVersions, OrderFollowsSemanticVersions) {
  struct Case {
    std::string a, b;
    std::optional<int> order;
  };
  // A pre-release ranks below its release but above the release before it. Numeric parts compare
  // as numbers, so alpha.2 comes before alpha.10, fewer parts come before more, and a number comes
  // before a word. "0.1" is no version, so there is no order at all.
  const Case cases[] = {
      {"0.2.0", "0.1.31", 1},         {"0.1.30", "0.1.31", -1},       {"0.1.31", "0.1.31", 0},
      {"0.1.32-beta.1", "0.1.31", 1}, {"0.1.31-beta.1", "0.1.31", -1}, {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-1", "1.0.0-alpha", -1}, {"0.1", "0.1.31", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateRecords, StatusProgressAndErrorAreWrittenInTheirOrder) {
  // No activity lock, program image or settings are needed, because the commands called here
  // answer from the record or refuse before they would use them.
  UpdateState state(nullptr, {}, {});
  auto status = desktop_update_status("main", state);
  ASSERT_TRUE(status);
  // Compared as text, so member order counts. In the idle state update and total_bytes are left
  // out instead of being written as null.
  EXPECT_EQ(serialize_update_status(*status),
            R"({"current_version":"0.1.31","supported":true,"phase":"idle","downloaded_bytes":0})");
  auto refused = desktop_update_status("capture", state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(support::to_compact_json(write_update_error_json(refused.error())),
            R"({"code":"update_not_allowed","message":"この画面からアプリを更新できません。"})");

  // The limit counts characters and not bytes: each of these takes three bytes in UTF-8, so 25000
  // make 75000 bytes and the 20000 kept make 60000. A cut at a byte count could split a character.
  std::string notes;
  for (int i = 0; i < 25000; ++i) notes += "あ";
  Json manifest = Json::object();
  // A number where the date text belongs; the status then writes date as null and does not fail.
  manifest["pub_date"] = 20261219;
  {
    // The braces release the record before snapshot_update_status() asks for it again.
    auto record = lock_update_state(state);
    ASSERT_TRUE(record);
    (*record)->phase = UpdatePhase::available;
    (*record)->update = AvailableUpdate{"0.2.0", notes, manifest, "", ""};
    (*record)->downloaded_bytes = 5;
    (*record)->total_bytes = 9;
  }
  const std::string text = serialize_update_status(*snapshot_update_status(state));
  std::string cut;
  for (int i = 0; i < 20000; ++i) cut += "あ";
  EXPECT_EQ(text, R"({"current_version":"0.1.31","supported":true,"phase":"available","update":{"version":"0.2.0","notes":")" +
                      cut + R"(","date":null},"downloaded_bytes":5,"total_bytes":9})");
  // A progress event writes an unknown total as null, whereas the status record above leaves the
  // member out.
  EXPECT_EQ(serialize_update_progress(UpdateProgress{UpdatePhase::downloading, 3, std::nullopt}),
            R"({"phase":"downloading","downloaded_bytes":3,"total_bytes":null})");

  // A holder that ends abnormally leaves the record refused to every command.
  try {
    // The exception destroys the holder while the stack unwinds, which is what tells this release
    // from an ordinary one. From then on status, check and download return the same error, so no
    // command works on a half-changed record.
    auto record = lock_update_state(state);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(desktop_update_status("main", state).error(), update_state_broken_error());
  EXPECT_EQ(desktop_update_check("main", state).error(), update_state_broken_error());
  EXPECT_EQ(desktop_update_download("main", state, nullptr).error(), update_state_broken_error());
}

TEST(UpdateProgressThrottle, ChunksTenMillisecondsApartGiveAnEventEveryHundred) {
  // The throttle is handed its times, so the test makes them up and needs no sleeping; results do
  // not depend on the machine's speed.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ProgressThrottle throttle(start);
  std::vector<int> sent;
  // 36 chunks give four events. The one at 0 is due at once, and later ones once 100 ms have
  // passed since the last event sent; 350 is only 50 ms after 300 and stays silent.
  for (int ms = 0; ms <= 350; ms += 10) {
    if (throttle.due(start + std::chrono::milliseconds(ms))) sent.push_back(ms);
  }
  EXPECT_EQ(sent, (std::vector<int>{0, 100, 200, 300}));
}

TEST_F(UpdateFixture, CheckFindsANewerReleaseAndRefusesWhatItMayNotUse) {
  auto updates = state(*key_);
  script(manifest_for(64, "0.2.0", *key_), bytes_reply(64));
  auto found = desktop_update_check("main", *updates);
  ASSERT_TRUE(found) << error_text(found.error());
  EXPECT_EQ(serialize_update_status(*found),
            R"({"current_version":"0.1.31","supported":true,"phase":"available","update":{"version":"0.2.0","notes":"Fixes","date":"2026-12-19T09:00:00Z"},"downloaded_bytes":0})");

  const std::string cannot_fetch = "update_check_failed: 更新情報を取得できませんでした。接続を確認して、もう一度お試しください。";
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string outcome;  // the error, or the phase
  };
  // An older or equal version is no error, just nothing to offer. A download address the updater
  // may not use has its own message, while a manifest without a signature or with an unreadable
  // version counts as information that could not be fetched.
  const Case cases[] = {
      {"downgrade", [](Json& m) { m["version"] = "0.1.30"; }, "idle"},
      {"same version", [](Json& m) { m["version"] = "0.1.31"; }, "idle"},
      {"plain http download", [&](Json& m) { m["url"] = "http://localhost/releases/vornakel-desktop/v"; },
       "update_check_failed: 更新ファイルの配布先を確認できませんでした。更新を中止しました。"},
      {"other port", [](Json& m) { m["url"] = "https://localhost:8443/releases/vornakel-desktop/v"; },
       "update_check_failed: 更新ファイルの配布先を確認できませんでした。更新を中止しました。"},
      {"no signature", [](Json& m) { m.erase("signature"); }, cannot_fetch},
      {"version not semantic", [](Json& m) { m["version"] = "next"; }, cannot_fetch},
  };
  // The state is carried through the loop on purpose: the first case starts from the update found
  // above, so ending at idle without an update shows that a new check drops the earlier find.
  for (const auto& c : cases) {
    Json manifest = manifest_for(64, "0.2.0", *key_);
    c.change(manifest);
    script(manifest, bytes_reply(64));
    auto checked = desktop_update_check("main", *updates);
    const std::string outcome =
        checked ? std::string(update_phase_text(checked->phase)) : error_text(checked.error());
    EXPECT_EQ(outcome, c.outcome) << c.name;
    // A failed check or one that found nothing leaves no update behind.
    auto status = snapshot_update_status(*updates);
    EXPECT_EQ(status->phase, UpdatePhase::idle) << c.name;
    EXPECT_FALSE(status->update) << c.name;
  }

  Json failing = Json::object();
  failing["GET " + release_path + "updater.json"] = Json::array({authoring::testing::status_reply(500)});
  ASSERT_TRUE(service_->script(failing));
  auto failed = desktop_update_check("main", *updates);
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed.error()), cannot_fetch);

  UpdaterSettings plain = settings(*key_);
  // Same port and path, but without TLS. The error is the one for unusable settings, different
  // from the one for a failed connection.
  plain.manifest_url = "http://localhost:" + std::to_string(service_->port()) + release_path + "updater.json";
  UpdateState insecure(activity_, {}, plain);
  EXPECT_EQ(error_text(desktop_update_check("main", insecure).error()), "update_check_failed: 更新の設定を読み込めませんでした。");
  // The window is checked before the settings: this state cannot check at all, yet the capture
  // window still hears that it is not allowed to.
  EXPECT_EQ(desktop_update_check("capture", insecure).error().code, "update_not_allowed");
}

TEST_F(UpdateFixture, ASecondCheckWhileOneRunsIsRefused) {
  UpdaterSettings short_limit = settings(*key_);
  // The manifest request is never answered, so the first check can end only through this limit.
  // Three seconds leave time for the second call while the first is waiting.
  short_limit.check_timeout = std::chrono::seconds(3);
  auto updates = std::make_shared<UpdateState>(activity_, ProcessImage{}, short_limit);
  Json hang = Json::object();
  hang["hang"] = true;
  Json routes = Json::object();
  routes["GET " + release_path + "updater.json"] = Json::array({hang});
  ASSERT_TRUE(service_->script(routes));
  // Runs on a thread of its own and refers to updates. If an ASSERT below returns early, the
  // future is destroyed before updates and its destructor waits for the thread.
  auto first = std::async(std::launch::async, [&] { return desktop_update_check("main", *updates); });
  while (snapshot_update_status(*updates)->phase != UpdatePhase::checking) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = desktop_update_check("main", *updates);
  ASSERT_FALSE(second);
  EXPECT_EQ(error_text(second.error()), "update_busy: 更新の処理が進行中です。完了をお待ちください。");
  EXPECT_FALSE(first.get());  // the time limit
  // A check that ran out of time gives the phase back; left at checking, it would make each later
  // check report busy.
  EXPECT_EQ(snapshot_update_status(*updates)->phase, UpdatePhase::idle);
}

TEST_F(UpdateFixture, ASignedPackageDownloadsWithThrottledProgress) {
  auto updates = state(*key_);
  // From idle there is no address to download, so the order check, then download is enforced with
  // the busy error.
  EXPECT_EQ(error_text(desktop_update_download("main", *updates, nullptr).error()),
            "update_busy: 更新情報を確認してからダウンロードしてください。");

  // 3 MiB, that is 3145728 bytes. The service pauses for 300 ms after the first MiB, longer than
  // the 100 ms of the throttle, so at least one chunk after the pause is due for an event.
  const std::size_t size = 3 * 1048576;
  Json reply = bytes_reply(size);
  reply["stall_after"] = 1048576;
  reply["stall_ms"] = 300;
  script(manifest_for(size, "0.2.0", *key_), reply);
  ASSERT_TRUE(desktop_update_check("main", *updates));
  Events events;
  auto done = desktop_update_download("main", *updates, events.channel());
  ASSERT_TRUE(done) << error_text(done.error());
  EXPECT_EQ(done->phase, UpdatePhase::ready);
  EXPECT_EQ(done->downloaded_bytes, size);
  EXPECT_EQ(done->total_bytes, size);

  ASSERT_GE(events.list.size(), 3u);  // the first chunk, one after the pause, the last
  // Stops before the last event, which announces ready and is sent whatever the throttle says; it
  // may therefore follow its predecessor by less than 100 ms.
  for (std::size_t i = 0; i + 1 < events.list.size(); ++i) {
    EXPECT_EQ(events.list[i].second["phase"], "downloading");
    EXPECT_EQ(events.list[i].second["total_bytes"], size);
    if (i > 0) {
      EXPECT_GE(events.list[i].first - events.list[i - 1].first, std::chrono::milliseconds(100));
    }
  }
  // The event was parsed on arrival and Json writes its members sorted by name, hence an order
  // other than the one serialize_update_progress() produces.
  EXPECT_EQ(support::to_compact_json(events.list.back().second),
            R"({"downloaded_bytes":3145728,"phase":"ready","total_bytes":3145728})");
  {
    // The verified bytes stay in memory with the record, ready for the install. The braces let the
    // record go before the commands below need it.
    auto record = lock_update_state(*updates);
    ASSERT_TRUE((*record)->package);
    EXPECT_EQ(*(*record)->package, served_bytes(size));
  }
  // Ready: neither a check nor a download goes to the service again.
  const std::size_t requests = service_->requests().size();
  EXPECT_EQ(desktop_update_check("main", *updates)->phase, UpdatePhase::ready);
  EXPECT_EQ(desktop_update_download("main", *updates, nullptr)->phase, UpdatePhase::ready);
  EXPECT_EQ(service_->requests().size(), requests);
}

// A manifest that writes its download URL with blanks around it and backslashes: the check
// reads it as a browser would, and the download fetches what the check accepted.
TEST_F(UpdateFixture, TheDownloadFetchesTheAddressTheCheckAccepted) {
  auto updates = state(*key_);
  Json manifest = manifest_for(4096, "0.2.0", *key_);
  // script() derives the package route from the parsed form of this text, so the reply waits at
  // the plain path. A download that used the raw text would ask for something else.
  manifest["url"] = " " + origin() + "\\releases\\vornakel-desktop\\vornakel-0.2.0\n";
  script(manifest, bytes_reply(4096));
  ASSERT_TRUE(desktop_update_check("main", *updates));
  auto done = desktop_update_download("main", *updates, nullptr);
  ASSERT_TRUE(done) << error_text(done.error());
  EXPECT_EQ(done->phase, UpdatePhase::ready);
  const Json seen = service_->requests();
  // One request for the manifest and one for the package: the address is not looked up a second
  // time between check and download.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["url"], release_path + "vornakel-0.2.0");
}

TEST_F(UpdateFixture, WithoutALengthTheTotalIsKnownOnlyAtTheEnd) {
  auto updates = state(*key_);
  // The signed comment separates its fields with tabs here and with blanks in the other tests; the
  // version has to be found either way. The chunked reply withholds the length.
  script(manifest_for(200000, "0.2.0", *key_, "timestamp:1\tfile:vornakel\tversion:0.2.0"), bytes_reply(200000, true));
  ASSERT_TRUE(desktop_update_check("main", *updates));
  Events events;
  auto done = desktop_update_download("main", *updates, events.channel());
  ASSERT_TRUE(done) << error_text(done.error());
  ASSERT_GE(events.list.size(), 2u);
  EXPECT_TRUE(events.list.front().second["total_bytes"].is_null());
  // Once the last byte has arrived the count received becomes the total, both in the final event
  // and in the returned status.
  EXPECT_EQ(events.list.back().second["total_bytes"], 200000);
  EXPECT_EQ(done->total_bytes, 200000u);
}

TEST_F(UpdateFixture, APackageOfExactlyTheLimitIsAccepted) {
  auto updates = state(*key_);
  // The limit itself still passes. The reply is chunked, so no announced length can settle the
  // matter and the bytes have to be counted as they arrive.
  script(manifest_for(update_package_limit, "0.2.0", *key_), bytes_reply(update_package_limit, true));
  ASSERT_TRUE(desktop_update_check("main", *updates));
  auto done = desktop_update_download("main", *updates, nullptr);
  ASSERT_TRUE(done) << error_text(done.error());
  EXPECT_EQ(done->downloaded_bytes, update_package_limit);
  // Removed at once because of its size; the other packages stay in the shared folder until the
  // suite ends.
  fs::remove(folder_->path() / ("package-" + std::to_string(update_package_limit)));
}

TEST_F(UpdateFixture, RefusedDownloadsGoBackToAvailableAndMayBeAskedForAgain) {
  const std::string unsafe =
      "update_signature_failed: 更新ファイルの安全性を確認できませんでした。更新を中止しました。時間をおいて再度お試しください。";
  const std::string transfer = "update_download_failed: 更新ファイルを取得できませんでした。接続を確認して、もう一度お試しください。";
  const std::string size = "update_download_failed: 更新ファイルの大きさを確認できませんでした。更新を中止しました。";
  // Promises 1000000 bytes and ends after 500000. Those bytes match the signature made for this
  // case, so the shortfall alone makes the download fail.
  Json cut = bytes_reply(500000);
  cut["announce"] = 1000000;
  struct Case {
    std::string name;
    Json manifest;
    Json reply;
    std::string error;
  };
  // A valid signature from the right key is not enough: its comment must also name the offered
  // version. Size is judged before the signature, as the empty package and the 300 MiB one show;
  // the latter is signed for 16 bytes and still reports its size.
  const Case cases[] = {
      {"another key", manifest_for(4096, "0.2.0", *other_key_), bytes_reply(4096), unsafe},
      {"another version signed", manifest_for(4096, "0.2.0", *key_, "timestamp:1 version:0.2.1"), bytes_reply(4096), unsafe},
      {"no version signed", manifest_for(4096, "0.2.0", *key_, "timestamp:1 file:vornakel"), bytes_reply(4096), unsafe},
      {"tampered package", manifest_for(4096, "0.2.0", *key_), bytes_reply(4095), unsafe},
      {"network failure halfway", manifest_for(500000, "0.2.0", *key_), cut, transfer},
      {"not found", manifest_for(4096, "0.2.0", *key_), authoring::testing::status_reply(404), transfer},
      {"empty package", manifest_for(0, "0.2.0", *key_), bytes_reply(0), size},
      {"300 MiB", manifest_for(16, "0.2.0", *key_), bytes_reply(300u * 1048576u, true), size},
  };
  for (const auto& c : cases) {
    // A new state for each case, so that no phase or count is carried over from the case before.
    auto updates = state(*key_);
    Json manifest = c.manifest;
    script(manifest, c.reply);
    ASSERT_TRUE(desktop_update_check("main", *updates)) << c.name;
    auto failed = desktop_update_download("main", *updates, nullptr);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(error_text(failed.error()), c.error) << c.name;
    // The update stays and the package does not, so the user can ask for the download again
    // without another check and no refused bytes can reach an install.
    auto record = lock_update_state(*updates);
    EXPECT_EQ((*record)->phase, UpdatePhase::available) << c.name;
    EXPECT_TRUE((*record)->update) << c.name;
    EXPECT_FALSE((*record)->package) << c.name;
    // The transfer stops once more than 256 MiB arrived.
    EXPECT_LE((*record)->downloaded_bytes, update_package_limit) << c.name;
  }
  // Bad signature texts are signature failures too.
  const auto key = build_updater(settings(*key_));
  ASSERT_TRUE(key);
  // One text is not base64; the other is base64 of two bytes that are not UTF-8. Both end as a
  // signature failure and not as a transfer error.
  for (const std::string& signature : {std::string("not base64!"), support::base64_encode("\xff\xfe")}) {
    AvailableUpdate update{"0.2.0", std::nullopt, Json::object(), "", signature};
    EXPECT_EQ(verify_update_package(*key, update, "x").error(), DownloadFailure::signature);
  }
}

// ---- installation

class InstallFixture : public UpdateFixture {
 protected:
  void SetUp() override {
    // The base goes first: it takes the activity lock that the update state and the desktop state
    // below share.
    UpdateFixture::SetUp();
    install_ = temp_.path() / "Vornakel";
    fs::create_directories(install_);
    executable_ = install_ / "vornakel";
    // A script serves as the installed program, so its content tells old from new. Its mode and
    // the extra --flag are there to be found unchanged after the install.
    write_text_file(executable_, "#!/bin/sh\necho old\n");
    fs::permissions(executable_, fs::perms(0755));
    updates_ = state(*key_, ProcessImage{executable_, {executable_.string(), "--flag"}});
    DesktopData data;
    data.recent_projects_file = users_.data_home() / "recent-projects.json";
    desktop_ = std::make_shared<DesktopState>(std::move(data), activity_);
  }
  // Puts the record where a finished download leaves it, without the service. The lock ends with
  // the function, so install() can take it.
  void make_ready(const std::string& package) {
    auto record = lock_update_state(*updates_);
    (*record)->phase = UpdatePhase::ready;
    (*record)->update = AvailableUpdate{"0.2.0", std::nullopt, Json::object(), "", ""};
    (*record)->package = std::make_shared<const std::string>(package);
  }
  void set_projects(std::vector<fs::path> paths) {
    auto data = desktop_->lock();
    (*data)->recent_projects.clear();
    for (auto& path : paths) (*data)->recent_projects.push_back(RegisteredProject{"", "w", path});
  }
  // Calls the command as the main window does. The defaults describe an install that should go
  // through; a test changes the one argument it is about.
  Result<void, UpdateError> install(std::string_view version = "0.2.0", bool safe = true) {
    return desktop_update_install("main", *updates_, *desktop_, version, safe, restart_);
  }

  testing::TempFolder temp_;
  fs::path install_, executable_;
  SharedUpdateState updates_;
  SharedDesktopState desktop_;
  std::vector<ProcessImage> restarts_;
  // Records the restart, and what a second start would meet meanwhile.
  std::optional<ActivityError> second_start_;
  // A real restart does not return when it works, so this one reports an error, as a failed exec
  // would, and lets the test go on. It runs while the install still holds its lock, the moment at
  // which a second start has to be turned away.
  Restarter restart_ = [this](const ProcessImage& image) {
    restarts_.push_back(image);
    auto other = acquire_activity_lock_in(users_.runtime_folder());
    if (!other) second_start_ = other.error();
    return support::OsError::from_text("recorded");
  };
};

TEST_F(InstallFixture, ThePackageReplacesTheProgramWhileOtherStartsAreKeptOut) {
  make_ready("#!/bin/sh\necho new\n");
  // The first project lies beside the installation in a folder whose name merely begins the same
  // way. The second would be inside but does not exist. Neither may stop the install.
  set_projects({temp_.path() / "VornakelWorlds" / "a", temp_.path() / "Vornakel" / "gone"});
  fs::create_directories(temp_.path() / "VornakelWorlds" / "a");
  auto installed = install();
  // The restart stands in for the exec here and returns, which counts as not restarted.
  ASSERT_FALSE(installed);
  ASSERT_EQ(restarts_.size(), 1u);
  EXPECT_EQ(restarts_[0].arguments, (std::vector<std::string>{executable_.string(), "--flag"}));
  ASSERT_TRUE(second_start_);
  EXPECT_EQ(second_start_->code, "update_in_progress");
  // The new content is in place even though the install reported failure, because the restart
  // comes after the replacement.
  EXPECT_EQ(read_text_file(executable_), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755));
  // A package file left beside the program would show up here under another name.
  for (const auto& entry : fs::directory_iterator(install_)) EXPECT_EQ(entry.path().filename(), "vornakel");
  EXPECT_EQ(snapshot_update_status(*updates_)->phase, UpdatePhase::ready);
  // Once the install gave up, starts are admitted again.
  EXPECT_TRUE(acquire_activity_lock_in(users_.runtime_folder()));
}

TEST_F(InstallFixture, RefusalsLeaveTheInstalledProgramUntouched) {
  const std::string not_ready = "update_not_ready: 更新ファイルをダウンロードしてから適用してください。";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string version;
    bool safe;
    std::string error;
  };
  // The first case runs before anything is downloaded and still reports unsafe_restart, so that
  // flag is judged ahead of readiness. "0.2.0 " with its trailing blank counts as another version:
  // the comparison is exact.
  const Case cases[] = {
      {"unsafe", [] {}, "0.2.0", false, "unsafe_restart: 保存・試遊を終えてから更新してください。"},
      {"nothing downloaded", [&] { lock_update_state(*updates_).value()->phase = UpdatePhase::available; }, "0.2.0",
       true, not_ready},
      {"other version", [&] { make_ready("x"); }, "0.2.0 ", true,
       "update_not_ready: 更新するバージョンが変わりました。確認し直してください。"},
      {"project inside", [&] {
         make_ready("x");
         fs::create_directories(install_ / "Worlds");
         // The first folder does not exist and would be passed over; the second exists and is the
         // one that stops the install.
         set_projects({temp_.path() / "VORNAKEL" / "missing", install_ / "Worlds"});
       },
       "0.2.0", true,
       "project_inside_installation: 制作フォルダがアプリのインストール先にあります。制作フォルダをインストール先の外へ移動してから更新してください。"},
      {"open project inside", [&] {
         // The open project counts even when it is not among the recent ones, which are empty in
         // this case.
         make_ready("x");
         fs::create_directories(install_ / "open");
         auto data = desktop_->lock();
         (*data)->open_project.emplace();
         (*data)->open_project->root = install_ / "open";
       },
       "0.2.0", true,
       "project_inside_installation: 制作フォルダがアプリのインストール先にあります。制作フォルダをインストール先の外へ移動してから更新してください。"},
      {"the folder itself", [&] {
         make_ready("x");
         set_projects({install_});
       },
       "0.2.0", true,
       "project_inside_installation: 制作フォルダがアプリのインストール先にあります。制作フォルダをインストール先の外へ移動してから更新してください。"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so both kinds of project are cleared before each arrangement;
    // otherwise a later case could be refused for the folder of an earlier one.
    set_projects({});
    desktop_->lock().value()->open_project.reset();
    c.arrange();
    auto installed = install(c.version, c.safe);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(error_text(installed.error()), c.error) << c.name;
    EXPECT_EQ(read_text_file(executable_), "#!/bin/sh\necho old\n") << c.name;
  }
  EXPECT_TRUE(restarts_.empty());
  // The wrong window is refused first, ahead of the restart flag, which is false here too.
  EXPECT_EQ(desktop_update_install("capture", *updates_, *desktop_, "0.2.0", false, restart_).error().code,
            "update_not_allowed");
}

TEST_F(InstallFixture, ARunningCommandHoldsTheInstallOff) {
  make_ready("x");
  // The activity lasts as long as this variable, so it is still running when install() is called.
  // The refusal leaves the record at ready, with no new download needed.
  auto command = begin_command_activity(activity_);
  ASSERT_TRUE(command);
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(error_text(installed.error()), "update_busy: 保存や読み込みを完了してから更新してください。");
  EXPECT_EQ(snapshot_update_status(*updates_)->phase, UpdatePhase::ready);
  EXPECT_EQ(read_text_file(executable_), "#!/bin/sh\necho old\n");
}

TEST_F(InstallFixture, AnotherInstanceHoldsTheInstallOffUntilItEnds) {
  make_ready("#!/bin/sh\necho new\n");
  // A separate process, because the activity lock has to tell instances of the program apart, and
  // this process already holds its own share.
  testing::ForkedHelper other([&](testing::HelperChannel& channel) {
    auto held = acquire_activity_lock_in(users_.runtime_folder());
    channel.report(held ? "running" : "refused");
    channel.wait_for_release();
  });
  // Waits until the other process has the lock; without this the install could run before it and
  // succeed.
  ASSERT_EQ(other.next_report(), "running");
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().code, "other_instances_running");
  EXPECT_EQ(snapshot_update_status(*updates_)->phase, UpdatePhase::ready);
  EXPECT_EQ(read_text_file(executable_), "#!/bin/sh\necho old\n");
  EXPECT_EQ(other.finish(), 0);
  // Once it has ended the same install goes through (up to the restart this test records).
  (void)install();
  EXPECT_EQ(read_text_file(executable_), "#!/bin/sh\necho new\n");
  EXPECT_EQ(restarts_.size(), 1u);
}

TEST(UpdatePaths, ProjectsAreComparedByWholeNamesInAnyCase) {
  struct Case {
    std::string project, folder;
    bool inside;
  };
  // Names are compared whole, so "vornakel-worlds" is not inside "vornakel". Case is ignored
  // beyond ASCII too, as with Ä and ä. The folder counts as inside itself, its parent does not.
  const Case cases[] = {
      {"/opt/Vornakel/worlds/a", "/opt/vornakel", true}, {"/opt/vornakel", "/opt/vornakel", true},
      {"/opt/vornakel-worlds/a", "/opt/vornakel", false}, {"/opt/ÄPP/w", "/opt/äpp", true},
      {"/opt", "/opt/vornakel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_inside_folder(c.project, c.folder), c.inside) << c.project;
}

// The real restart: the process image is replaced, and the locks it held (opened close-on-exec)
// are free for the new program.
TEST(UpdateRestart, TheNewProgramRunsInPlaceOfTheOldOneWithTheLocksFree) {
  testing::TempFolder folder;
  const fs::path runtime = folder.path() / "runtime";
  const fs::path program = folder.path() / "vornakel";
  const fs::path marker = folder.path() / "marker";
  // flock -n fails at once if a lock is still held, so the marker is written only when both are
  // free. $1 is the runtime folder, $2 the marker and $$ the process id of the shell.
  write_text_file(program, "#!/bin/sh\nflock -n -x \"$1/activity.lock\" true && flock -n -x \"$1/startup.lock\" true && "
                           "echo \"free $$\" > \"$2\"\n");
  ::chmod(program.c_str(), 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so it never returns into googletest and runs no exit
    // handlers of the parent's copy. Codes 3, 4 and 5 tell which step failed: the activity lock,
    // the install lock or the restart.
    auto lock = acquire_activity_lock_in(runtime);
    if (!lock) ::_exit(3);
    auto guard = lock_for_update_install(*lock);
    if (!guard) ::_exit(4);
    (void)restart_in_place(ProcessImage{program, {program.string(), runtime.string(), marker.string()}});
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // This is the exit code of the script, as the child's image has been replaced by then; a lock
  // still held would make it nonzero.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same process id: replaced, not started anew.
  EXPECT_EQ(read_text_file(marker), "free " + std::to_string(child) + "\n");
}

// ---- an install killed part-way (slow under the sanitizers: the plain test binary runs it)
#ifndef VORNAKEL_ASAN

constexpr const char* install_plan_variable = "VORNAKEL_TEST_INSTALL_PLAN";

// Run only by the kill test below (hence disabled by name): the install command's body puts the
// plan's package in place of the plan's program, and the process ends where it would restart.
TEST(UpdateInstallChild, DISABLED_InstallsThePackageOfItsPlan) {
  // The plan comes through the environment because googletest gives a test no arguments of its
  // own. spawn_quiet() sets the variable.
  const char* plan_file = std::getenv(install_plan_variable);
  ASSERT_NE(plan_file, nullptr) << "run by the kill test";
  const Json plan = *support::parse_json_text(read_text_file(plan_file));
  // Without a folder argument the lock goes to the user folders named by the environment, which
  // are the temporary ones of the parent test.
  auto activity = acquire_activity_lock();
  ASSERT_TRUE(activity);
  const fs::path program = plan["program"].get<std::string>();
  UpdateState updates(*activity, ProcessImage{program, {program.string()}}, UpdaterSettings{});
  DesktopData data;
  data.recent_projects_file = plan["recent"].get<std::string>();
  DesktopState desktop(std::move(data), *activity);
  const UpdatePackage package = std::make_shared<const std::string>(read_text_file(plan["package"].get<std::string>()));
  // Enters below desktop_update_install(), so the record's phase plays no part and the update
  // needs just its version. The restart callback ends the process with 0, so exit code 0 means
  // that the replacement was completed.
  const auto installed = install_downloaded_update(updates, desktop, AvailableUpdate{"0.2.0", {}, Json::object(), "", ""},
                                                   package, [](const ProcessImage&) -> support::OsError { ::_exit(0); });
  // Reached only when the install gives up, since a restart would have ended the process.
  ADD_FAILURE() << error_text(installed.error());
}

// Runs `arguments` with this process's environment (the test's user folders) and `plan`.
pid_t spawn_quiet(std::vector<std::string> arguments, const fs::path& plan) {
  std::vector<std::string> environment{std::string(install_plan_variable) + "=" + plan.string()};
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  // The pointers are collected after the strings are complete: adding to a vector of strings may
  // move them and leave earlier pointers dangling. Both lists end with a null pointer, as
  // posix_spawn requires.
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // All three standard streams go to /dev/null, so children do not clutter the test's output and a
  // child that reads its input meets the end at once.
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  EXPECT_EQ(posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&quiet);
  return child;
}

// Returns the raw wait status and not the exit code: 0 means a normal exit with code 0, and a
// killed child gives something else.
int wait_for(pid_t child) {
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// The install runs in a process of its own that is killed at varied moments; the program that
// starts next (the real one, from the installation folder) finds the folder holding a whole
// program, old or new, and leaves nothing else in it.
TEST(UpdateInstallKills, AnInstallKilledAnywhereLeavesNothingBesideTheProgramPastTheNextStart) {
  constexpr int kills = 42;
  // Points the user folders of this process at temporary ones; the children inherit them with the
  // environment.
  testing::TempUserFolders users;
  testing::TempFolder folder;
  const fs::path install = folder.path() / "Vornakel";
  const fs::path program = install / "vornakel";
  fs::create_directories(install);
  fs::create_directories(folder.path() / "workspace");
  const fs::path built = fs::path(VORNAKEL_BINARY_DIR) / "desktop" / "vornakel";
  fs::copy_file(built, program);
  // The new program is the same one, longer (a package of some size), so that the two tell apart.
  const std::string old_bytes = read_text_file(built);
  // Brings the size up to a multiple of 4096, roughly 64 MiB more than before: 10000 bytes become
  // 10000 + 67108864 - 1808 = 67117056. Linux ignores zeros after the end of an executable, so the
  // longer program still starts.
  const std::string package = old_bytes + std::string(64 * 1048576 - old_bytes.size() % 4096, '\0');
  write_text_file(folder.path() / "package", package);
  const fs::path plan = folder.path() / "plan.json";
  write_text_file(plan, support::to_compact_json(Json{{"program", program.string()},
                                                      {"package", (folder.path() / "package").string()},
                                                      {"recent", (users.data_home() / "recent-projects.json").string()}}));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The test binary runs itself with the filter set to the one disabled test, which the second
  // option admits.
  const std::vector<std::string> child{self, "--gtest_filter=UpdateInstallChild.DISABLED_InstallsThePackageOfItsPlan",
                                       "--gtest_also_run_disabled_tests"};
  const std::vector<std::string> start{program.string(), "--mcp", "--workspace", (folder.path() / "workspace").string()};

  // Microseconds of one whole install over the old program.
  const auto timed_install = [&]() -> std::int64_t {
    // Puts the old program back first, so that each timing covers a replacement and not an install
    // over the new one.
    fs::copy_file(built, program, fs::copy_options::overwrite_existing);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for(spawn_quiet(child, plan)), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(fs::file_size(program), package.size());
    return whole;
  };
  std::int64_t whole = timed_install();
  // The lambda can only note failures, not end the test; without one whole install that worked,
  // the times below would mean nothing.
  ASSERT_FALSE(::testing::Test::HasFailure());

  // A sweep spreads its kills over one install as timed before it. A machine that grows busier
  // or idler meanwhile may put every kill of a sweep before the package is written or after the
  // install is done: then the install is timed again and swept again, a few times at most.
  int left = 0, installed = 0, made = 0;
  // The first sweep always runs. Up to four more follow while no kill has left a package behind or
  // all of them came after the install; the counts add up over the sweeps.
  for (int sweep = 0; sweep == 0 || (sweep < 5 && (left == 0 || installed == made)); ++sweep) {
    if (sweep > 0) whole = timed_install();
    for (int i = 0; i < kills; ++i, ++made) {
      fs::copy_file(built, program, fs::copy_options::overwrite_existing);
      const pid_t running = spawn_quiet(child, plan);
      // Takes the middle of each of 42 equal slices of 1.1 times the install. For 420000 µs that
      // is 462000 µs in slices of 11000: the first kill comes at 5500 and the last at 456500, past
      // the timed end. Multiplying before dividing keeps the integers exact enough.
      const std::int64_t wait = whole * 11 / 10 * (2 * i + 1) / (2 * kills);
      // Splits microseconds into whole seconds and nanoseconds, because nanosleep refuses a
      // nanosecond part of a second or more.
      const timespec pause{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
      ::nanosleep(&pause, nullptr);
      ::kill(running, SIGKILL);
      (void)wait_for(running);
      // Looked at before the next start, which clears the folder. More than one name means that
      // the kill came while the package lay beside the program.
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(install)) names.push_back(entry.path().filename().string());
      if (names.size() > 1) ++left;
      // The program is whole, old or new.
      const auto size = fs::file_size(program);
      // The two programs differ in length, so the size is enough to tell them apart; a partly
      // written program would match neither.
      ASSERT_TRUE(size == old_bytes.size() || size == package.size()) << size;
      if (size == package.size()) ++installed;
      // Starts whichever program the kill left, old or new. It has to end normally and leave its
      // own file as the only one in the folder.
      const int started = wait_for(spawn_quiet(start, plan));
      EXPECT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0) << started;
      names.clear();
      for (const auto& entry : fs::directory_iterator(install)) names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"vornakel"}) << "after the start that followed kill " << made;
    }
  }
  std::cout << "one install: " << whole << " µs; of " << made << " kills, those that left a package beside the program: "
            << left << ", that came after the install: " << installed << "\n";
  // Guards against a run that proves nothing: at least one kill has to have left a package to
  // clear away, and at least one has to have come before the replacement.
  EXPECT_GT(left, 0);
  EXPECT_LT(installed, made);

  // A package a running install holds stays (here this process holds it).
  const fs::path held = install / ".vornakel-update-Ab12Cd";
  write_text_file(held, "part");
  // The lock belongs to this open descriptor, so holder has to stay open until the start below has
  // finished. That start must succeed all the same and leave the locked file alone, unlike the
  // abandoned ones above.
  auto holder = support::open_no_follow(held, O_RDONLY);
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder->get(), LOCK_EX), 0);
  EXPECT_EQ(wait_for(spawn_quiet(start, plan)), 0);
  EXPECT_TRUE(fs::exists(held));
}

#endif

}  // namespace
}  // namespace vornakel::desktop
