// World archives end to end on a real project: export, the container as unzip and zipinfo see
// it, import into a new folder, and crafted archives (made with Python's zipfile or byte by
// byte) each refused with its own message while the target stays as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "file_fault_layer.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "local_authoring/archive/version_import/web_version_import.hpp"
#include "local_authoring/archive/world_archive_reader.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "validation/capabilities.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::folder_snapshot;
using testing_support::TempFolder;

std::span<const std::uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Folds success and failure into one string, so that a single EXPECT_EQ checks the outcome, the
// error code and the message together and prints the real answer when they differ.
std::string shown(const auto& result) {
  return result ? std::string("ok") : result.error().to_string();
}

// Runs a command line; answers its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  // pclose answers the wait status in waitpid's form, not the bare exit code: a command that exits
  // with 1 comes back as 256. The callers therefore compare with 0 and nothing else.
  return {::pclose(pipe), output};
}

// Files whose name starts with ".tmp" or ".vornakel-import-" directly in `folder`.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp") || name.starts_with(".vornakel-import-")) out.push_back(name);
  }
  return out;
}

// Every name in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `work` in a child killed (SIGKILL) before its file call `k`, links, renames and folder
// removals included; true when it was killed, false when it ended first.
bool killed_at(std::uint64_t k, const std::function<void()>& work) {
  // The child works on a copy of the test's memory, so what it does to a session is lost with it;
  // what it wrote to disk is what the parent can look at afterwards.
  const pid_t child = ::fork();
  if (child == 0) {
    // Counting and arming happen after the fork and just before the work: the parent's own file
    // calls stay untouched, and call 1 is the first one that the work makes.
    testing_support::count_links_and_folder_calls(true);
    testing_support::arm_file_faults(testing_support::FaultAction::kill, k);
    // When the work returns, _exit ends the child without unwinding the stack or running exit
    // handlers. An ordinary return would carry on with the test in the child, and its fixture
    // would delete the TempFolder that the parent still reads.
    work();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // Death by SIGKILL means that call k was reached. The next check allows just one other ending, a
  // normal exit with 0, so a crash by another signal or a failing exit code is reported instead of
  // being taken for the end of the run.
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "call " << k;
  return killed;
}

// The number of file calls that `work` makes, as `killed_at` counts them.
std::uint64_t file_calls(const std::function<void()>& work) {
  // Links, renames and folder calls are counted here as in killed_at; if the two differed, the
  // number would not bound the kills. The work runs in this process, so its results stay behind
  // and the caller clears them.
  testing_support::count_links_and_folder_calls(true);
  testing_support::arm_file_faults(testing_support::FaultAction::count);
  work();
  const std::uint64_t calls = testing_support::disarm_file_faults();
  testing_support::count_links_and_folder_calls(false);
  return calls;
}

// A project whose world shows a panorama picture and places a model, both uploaded.
class WorldArchive : public ::testing::Test {
 protected:
  // Builds the state that the fixture's tests start from. The uploads come first because the
  // document refers to the ids they return, and the commit comes last so that the files on disk
  // match the edited state. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "素材の世界").value();
    png_ = upload("空", "image", "image/png", testing_support::png_file());
    glb_ = upload("椅子", "model", "model/gltf-binary", testing_support::triangle_glb());
    Json& document = session_.state.drafts[session_.state.active_draft_id]["document"];
    document["scene_presets"]["scene.start"]["environment"] = {{"panorama_asset_id", png_}};
    // The chair starts as a copy of object.spawn, so it is a complete object without each member
    // being written out; id, kind and components are then replaced.
    Json chair = document["objects"]["object.spawn"];
    chair["id"] = "object.chair";
    chair["kind"] = "group";
    chair["components"] = {{"model", {{"asset_id", glb_}}}};
    document["objects"]["object.chair"] = chair;
    Json features = Json::array();
    // Collected once the panorama and the chair are in place, so the declarations cover what those
    // two need as well.
    for (const std::string& capability : validation::collect_required_capabilities(document)) features.push_back(capability);
    document["feature_declarations"] = features;
    auto committed = commit_project_transaction(session_.root, session_.state);
    ASSERT_TRUE(committed) << committed.error().to_string();
    craft_ = fs::path(VORNAKEL_FIXTURES) / "craft_world_zip.py";
  }

  // Uploads in three requests: the intent answers the id, PUT sends the bytes to it, complete
  // finishes the asset. The checks are EXPECT because a fatal gtest assertion can't stand in a
  // function that returns a value.
  std::string upload(std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    auto intent = local_api_request(session_, "POST", "/api/assets/upload-intents",
                                    Json{{"name", name}, {"kind", kind}, {"mime_type", mime}, {"size", std::uint64_t{bytes.size()}}},
                                    std::nullopt);
    EXPECT_TRUE(intent) << intent.error().to_string();
    const std::string id = (*intent)["id"];
    EXPECT_TRUE(local_api_request(session_, "PUT", "/api/assets/" + id + "/upload", nullptr, span_of(bytes)));
    auto done = local_api_request(session_, "POST", "/api/assets/" + id + "/complete", Json::object(), std::nullopt);
    EXPECT_TRUE(done) << done.error().to_string();
    return id;
  }

  // Exports once per test: the first call writes world.zip and later calls answer the same file,
  // since an export refuses a taken path. A change made to session_ after the first call is
  // therefore not in the archive.
  fs::path exported() {
    const fs::path output = temp_.path() / "world.zip";
    if (!fs::exists(output)) {
      auto written = export_world_archive(session_, output, {});
      EXPECT_TRUE(written) << written.error().to_string();
    }
    return output;
  }

  // The exported archive changed by one case of the crafting script.
  fs::path crafted(const std::string& name) {
    const fs::path out = temp_.path() / (name + ".zip");
    const auto [status, output] = run("python3 " + craft_.string() + " " + exported().string() + " " + out.string() + " " + name);
    EXPECT_EQ(status, 0) << output;
    return out;
  }

  // Declared first and so destroyed last: session_ is gone before the folder with its project is
  // removed.
  TempFolder temp_;
  ProjectSession session_;
  std::string png_, glb_;
  fs::path craft_;
};

TEST_F(WorldArchive, ExportThenImportGivesTheSameWorldAndHashes) {
  const fs::path output = temp_.path() / "world.zip";
  auto written = export_world_archive(session_, output, {});
  ASSERT_TRUE(written) << written.error().to_string();
  const std::uint64_t png_size = session_.state.assets[png_]["size"], glb_size = session_.state.assets[glb_]["size"];
  EXPECT_EQ(support::to_compact_json(*written),
            support::to_compact_json(Json{{"archive_bytes", std::uint64_t(fs::file_size(output))},
                                          {"asset_bytes", png_size + glb_size},
                                          {"asset_count", 2u},
                                          {"path", output.string()}}));
  EXPECT_TRUE(leftovers(temp_.path()).empty());

  const auto [tested, test_output] = run("unzip -t " + output.string());
  EXPECT_EQ(tested, 0) << test_output;
  EXPECT_NE(test_output.find("No errors detected"), std::string::npos) << test_output;
  const auto [listed, listing] = run("zipinfo -v " + output.string());
  EXPECT_EQ(listed, 0) << listing;
  // Entries in their order, numbered by ascending asset id; every one stored, dated
  // 1980-01-01 00:00:00 and -rw-------.
  const std::string first_asset = std::min(png_, glb_) == png_ ? "assets/0000.png" : "assets/0000.glb";
  EXPECT_LT(listing.find("world.json"), listing.find("manifest.json"));
  EXPECT_LT(listing.find("manifest.json"), listing.find(first_asset));
  // zipinfo -v prints each property once per entry, so counting the phrases counts the entries
  // that have it. The search goes on one character after each hit and stops at npos.
  std::size_t stored = 0, dated = 0, private_mode = 0;
  for (std::size_t at = 0; (at = listing.find("none (stored)", at)) != std::string::npos; ++at) ++stored;
  for (std::size_t at = 0; (at = listing.find("1980 Jan 1 00:00:00", at)) != std::string::npos; ++at) ++dated;
  for (std::size_t at = 0; (at = listing.find("-rw-------", at)) != std::string::npos; ++at) ++private_mode;
  // Four entries: world.json, manifest.json, the picture and the model.
  EXPECT_EQ(stored, 4u) << listing;
  EXPECT_EQ(dated, 4u) << listing;
  EXPECT_EQ(private_mode, 4u) << listing;

  const fs::path target = temp_.path() / "imported";
  auto imported = import_world_archive_into_new_folder(output, target);
  ASSERT_TRUE(imported) << imported.error().to_string();
  // The session reports its root with links resolved, so the expected path goes through canonical
  // too; the test temp dir may itself lie behind a link.
  EXPECT_EQ(imported->root, fs::canonical(target));
  const Json& original = session_.state.drafts[session_.state.active_draft_id]["document"];
  const Json& copy = imported->state.drafts[imported->state.active_draft_id]["document"];
  EXPECT_TRUE(support::json_equal(original, copy));
  // The import keeps the asset ids, which is why the copied document can equal the original and
  // the records are found under the old ids.
  for (const std::string& id : {png_, glb_}) {
    const Json& record = imported->state.assets[id];
    EXPECT_EQ(record["content_hash"], session_.state.assets[id]["content_hash"]) << id;
    EXPECT_EQ(support::sha256_hex(file_text(target / record["path"].get<std::string>())), record["content_hash"]);
  }
  EXPECT_TRUE(leftovers(temp_.path()).empty());
}

// Sends each crafted archive down two roads, the reader into an existing empty folder and the
// import into a missing one, and expects the same answer from both.
TEST_F(WorldArchive, CraftedContainersGetTheirMessages) {
  struct Case {
    std::string name;
    std::string outcome;  // "ok" or the error as code: message
  };
  const std::string index_mismatch = "invalid_archive: ZIP索引とファイル構造が一致しません。";
  // The table also fixes the order of the checks: in the empty archive both required files are
  // missing and world.json is the one named, while one_entry and no_manifest name manifest.json.
  // zip64 and directory share one message, as do prefix and shared_local.
  const std::vector<Case> cases = {
      {"comment", "ok"},
      {"data_descriptor", "ok"},
      {"renamed_assets", "ok"},
      {"zip64", "invalid_archive: 未対応のZIPエントリーです。"},
      {"directory", "invalid_archive: 未対応のZIPエントリーです。"},
      {"duplicate", "invalid_archive: ZIPに不正または重複したパスがあります。"},
      {"prefix", index_mismatch},
      {"shared_local", index_mismatch},
      {"local_name", "invalid_archive: ZIPのローカルパスが一致しません。"},
      {"local_crc", "invalid_archive: ZIPのサイズまたはCRC宣言が一致しません。"},
      {"stray_extra", "invalid_archive: ZIP拡張情報が不正です。"},
      {"long_extra", "invalid_archive: ZIP64や暗号化されたZIPには対応していません。"},
      {"after_end", "invalid_archive: ZIP終端が不正です。"},
      // Each of the two files is named when it is missing, however few entries there are.
      {"one_entry", "invalid_archive: ZIPにmanifest.jsonがありません。ワールドZIPを指定してください。"},
      {"no_world", "invalid_archive: ZIPにworld.jsonがありません。ワールドZIPを指定してください。"},
      {"no_manifest", "invalid_archive: ZIPにmanifest.jsonがありません。ワールドZIPを指定してください。"},
      {"empty", "invalid_archive: ZIPにworld.jsonがありません。ワールドZIPを指定してください。"},
      {"tampered_hash", "invalid_archive: 素材のSHA-256が一致しません。"},
      {"upper_hex", "invalid_archive: SHA-256は小文字16進64桁にしてください。"},
      {"asset_bytes", "invalid_archive: 未登録ファイルまたは素材合計の不一致があります。"},
      {"extra_file", "invalid_archive: 未登録ファイルまたは素材合計の不一致があります。"},
      {"unused_asset", "invalid_archive: 未使用の素材は同梱できません。"},
      {"many_assets", "invalid_archive: 素材一覧が不正か2,000件を超えています。"},
      {"format_float", "invalid_archive: morvelt-world版1のmanifest.jsonが必要です。"},
      {"format_two", "invalid_archive: morvelt-world版1のmanifest.jsonが必要です。"},
      {"bomb", "invalid_archive: 素材の実サイズが指定サイズを超えています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = crafted(c.name);
    // An empty target stays empty on failure; a missing one stays missing.
    const fs::path empty_target = temp_.path() / ("empty-" + c.name);
    fs::create_directory(empty_target);
    const auto into_empty = archive::read_world_archive(archive, empty_target);
    EXPECT_EQ(shown(into_empty), c.outcome);
    if (!into_empty) { EXPECT_TRUE(fs::is_empty(empty_target)); }
    const fs::path new_target = temp_.path() / ("new-" + c.name);
    const auto into_new = import_world_archive_into_new_folder(archive, new_target);
    EXPECT_EQ(shown(into_new), c.outcome);
    if (c.outcome == "ok") {
      ASSERT_TRUE(into_empty);
      // Whatever the names in the archive, the target holds canonical names.
      for (const Json& entry : into_empty->assets) {
        // With two assets the numbers are 0000 and 0001, so this prefix fits both; for
        // renamed_assets it shows that the names in the archive are not carried over.
        const std::string path = entry["path"];
        EXPECT_TRUE(path.starts_with("assets/000")) << path;
        EXPECT_TRUE(fs::is_regular_file(empty_target / path)) << path;
      }
    } else {
      EXPECT_FALSE(fs::exists(new_target));
    }
    // Both targets lie directly in this folder, so staging names left beside them by a success or
    // a refusal would show up here.
    EXPECT_TRUE(leftovers(temp_.path()).empty());
  }
}

TEST_F(WorldArchive, ExistingOutputsAndTargetsAreRefusedAndLeftAsTheyWere) {
  const fs::path output = temp_.path() / "taken.zip";
  temp_.write("taken.zip", "mine");
  EXPECT_EQ(shown(export_world_archive(session_, output, {})), "already_exists: 出力先ファイルは既に存在します。");
  EXPECT_EQ(file_text(output), "mine");
  EXPECT_TRUE(leftovers(temp_.path()).empty());
  const fs::path nowhere = temp_.path() / "nowhere";
  // The export doesn't create parent folders; the answer names the folder that is missing.
  EXPECT_EQ(shown(export_world_archive(session_, nowhere / "world.zip", {})),
            "io_error: 書き出し先のフォルダ「" + nowhere.string() + "」がありません。");

  const fs::path full = temp_.path() / "full";
  fs::create_directory(full);
  temp_.write("full/.hidden", "x");
  EXPECT_EQ(shown(archive::read_world_archive(exported(), full)),
            "already_exists: 取り込み先には新しいフォルダか空のフォルダを指定してください。");
  // The import answers with a code of its own for the same folder: directory_not_empty where the
  // reader says already_exists.
  EXPECT_EQ(shown(import_world_archive_into_new_folder(exported(), full)),
            "directory_not_empty: 取り込み先は新しいフォルダか空のフォルダを指定してください。");
  EXPECT_EQ(testing_support::folder_snapshot(full).size(), 1u);
  EXPECT_TRUE(leftovers(temp_.path()).empty());

  // An empty folder is replaced by the import; a link to one is refused.
  fs::create_directory(temp_.path() / "empty");
  // The folder behind the link would be acceptable by itself, so the refusal is due to the link.
  fs::create_directory_symlink(temp_.path() / "empty", temp_.path() / "link");
  EXPECT_EQ(shown(import_world_archive_into_new_folder(exported(), temp_.path() / "link")),
            "unsafe_path: 通常のフォルダを指定してください。");
  EXPECT_TRUE(fs::is_symlink(temp_.path() / "link"));
  auto replaced = import_world_archive_into_new_folder(exported(), temp_.path() / "empty");
  ASSERT_TRUE(replaced) << replaced.error().to_string();
  EXPECT_TRUE(fs::is_regular_file(temp_.path() / "empty/.vornakel/project.json"));

  // An archive past 1,040 MiB is refused before it is copied.
  const fs::path huge = temp_.path() / "huge.zip";
  { std::ofstream(huge, std::ios::binary) << "PK"; }
  // 1,040 × 1,048,576 is 1,090,519,040, so this is one byte past the limit. resize_file only
  // changes the length, which on most file systems takes up hardly any disk space. The content
  // isn't a valid archive either, so the message about size shows which check comes first.
  fs::resize_file(huge, 1'090'519'041);
  EXPECT_EQ(shown(archive::read_world_archive(huge, temp_.path() / "never")),
            "invalid_archive: 素材は容量上限内の通常ファイルにしてください。");
  EXPECT_FALSE(fs::exists(temp_.path() / "never"));
  fs::remove(huge);
  EXPECT_TRUE(leftovers(temp_.path()).empty());

  EXPECT_EQ(shown(export_world_archive(session_, temp_.path() / "both.zip", {"v", "d"})),
            "invalid_request: 書き出す下書きかバージョンを一つ選択してください。");
  EXPECT_FALSE(fs::exists(temp_.path() / "both.zip"));
}

// The manifest and world.json inside an archive, read back through the reader.
TEST_F(WorldArchive, ExportChoosesItsDocumentAndPacksOnlyWhatTheDocumentUses) {
  // A third uploaded asset that nothing in the document shows or places; the reference added below
  // is the single mention of it.
  const std::string only_in_refs = upload("予備", "image", "image/png", testing_support::png_file(8, 8));
  Json& document = session_.state.drafts[session_.state.active_draft_id]["document"];
  // Being listed in asset_refs isn't a use by itself: the export drops this reference along with
  // its asset and keeps the next one, since the panorama uses png_.
  document["asset_refs"][only_in_refs] = {{"asset_id", only_in_refs}};
  document["asset_refs"][png_] = {{"asset_id", png_}};
  // The document is copied after the edits, so the version carries both references too. The spaces
  // around the name are there to be trimmed: the package must say 第一版.
  Json version = {{"id", "v1"}, {"name", " 第一版 "}, {"document", document}, {"created_at", "2026-01-01T00:00:00Z"}};
  session_.state.versions["v1"] = version;
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));

  // The first selection exports the version, the second, with nothing chosen, the active draft.
  // Both hold the same document, so the counts agree and the difference lies in the version name.
  for (const ExportSelection& selection : {ExportSelection{"v1", std::nullopt}, ExportSelection{}}) {
    const fs::path output = temp_.path() / (selection.version_id ? "version.zip" : "world-only.zip");
    auto written = export_world_archive(session_, output, selection);
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ((*written)["asset_count"], 2u);
    const fs::path target = temp_.path() / (output.stem().string() + "-read");
    auto content = archive::read_world_archive(output, target);
    ASSERT_TRUE(content) << content.error().to_string();
    const Json& refs = content->package["document"]["asset_refs"];
    EXPECT_TRUE(refs.contains(png_));
    EXPECT_FALSE(refs.contains(only_in_refs));
    EXPECT_EQ(content->package.contains("source_version_name"), selection.version_id.has_value());
    if (selection.version_id) { EXPECT_EQ(content->package["source_version_name"], "第一版"); }
    EXPECT_FALSE(content->package.contains("source_version_id"));
  }
  EXPECT_EQ(shown(export_world_archive(session_, temp_.path() / "none.zip", {"nope", std::nullopt})),
            "not_found: " + not_found_error().message);
}

TEST_F(WorldArchive, AWorldWithoutAssetsHoldsTwoEntries) {
  ProjectSession bare = create_project_session(temp_.path() / "bare", "空の世界").value();
  const fs::path output = temp_.path() / "bare.zip";
  auto written = export_world_archive(bare, output, {});
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ((*written)["asset_count"], 0u);
  EXPECT_EQ((*written)["asset_bytes"], 0u);
  const auto [status, listing] = run("zipinfo -1 " + output.string());
  EXPECT_EQ(listing, "world.json\nmanifest.json\n");
  auto content = archive::read_world_archive(output, temp_.path() / "bare-read");
  ASSERT_TRUE(content) << content.error().to_string();
  EXPECT_TRUE(content->assets.empty());
  // Compared as text, since the layout matters as well as the values: members in alphabetical
  // order, no white space, and asset_bytes and assets present even though there is nothing to
  // list.
  EXPECT_EQ(file_text(temp_.path() / "bare-read/manifest.json"),
            R"({"asset_bytes":0,"assets":[],"document":"world.json","format":"morvelt-world","format_version":1,"schema_version":"1.0.0"})");
}

// A world of fixed ids packs to the bytes that its format fixes, pinned by their digest; a
// record without its registered size, whose entries the writer can only place after the fact,
// packs to the same bytes.
TEST(WorldArchiveBytes, AFixedWorldPacksToPinnedBytes) {
  TempFolder temp;
  // The digest covers each byte of the archive, so a change to entry order, header fields, JSON
  // layout or the fixture pictures and model shows up here, even one that the reader would accept.
  const std::string pinned = "9dde22cbc50306c3492d9420e44c6b905d38d0986b8b06a0945e8b57e7143975";
  for (const bool registered_sizes : {true, false}) {
    SCOPED_TRACE(registered_sizes ? "registered sizes" : "a record without its size");
    const fs::path root = temp.path() / (registered_sizes ? "sized" : "unsized");
    ProjectSession session = create_project_session(root, "固定の世界").value();
    // Writes the file and files a finished record directly, because upload requests would choose
    // the ids themselves and the digest needs fixed ones. temp.write makes no folders, so assets/
    // has to be there from create_project_session.
    const auto add = [&](const std::string& id, const std::string& kind, const std::string& mime, const std::string& bytes) {
      const std::string path = "assets/" + id + ".bin";
      temp.write(fs::path(root.filename()) / path, bytes);
      session.state.assets[id] = {{"id", id}, {"name", id}, {"kind", kind}, {"mime_type", mime}, {"path", path},
                                  {"size", std::uint64_t{bytes.size()}}, {"status", "ready"}, {"owner", "local-author"},
                                  {"content_hash", support::sha256_hex(bytes)}};
    };
    add("asset_sky", "image", "image/png", testing_support::png_file(16, 16));
    add("asset_chair", "model", "model/gltf-binary", testing_support::triangle_glb());
    add("asset_wood", "gltf_dependency", "image/png", testing_support::png_file(8, 8));
    // No object names asset_wood; it is packed because the chair's model depends on it.
    session.state.assets["asset_chair"]["dependency_asset_ids"] = Json::array({"asset_wood"});
    if (!registered_sizes) session.state.assets["asset_sky"].erase("size");
    Json& document = session.state.drafts[session.state.active_draft_id]["document"];
    document["scene_presets"]["scene.start"]["environment"] = {{"panorama_asset_id", "asset_sky"}};
    Json chair = document["objects"]["object.spawn"];
    chair["id"] = "object.chair";
    chair["kind"] = "group";
    chair["components"] = {{"model", {{"asset_id", "asset_chair"}}}};
    document["objects"]["object.chair"] = chair;
    Json features = Json::array();
    for (const std::string& capability : validation::collect_required_capabilities(document)) features.push_back(capability);
    document["feature_declarations"] = features;
    ASSERT_TRUE(commit_project_transaction(session.root, session.state));

    const fs::path output = temp.path() / (root.filename().string() + ".zip");
    auto written = export_world_archive(session, output, {});
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ((*written)["asset_count"], 3u);
    EXPECT_EQ(support::sha256_hex(file_text(output)), pinned);
  }
}

TEST_F(WorldArchive, AnAssetFileThatNoLongerMatchesItsRecordIsRefused) {
  const std::string path = session_.state.assets[glb_]["path"];
  std::string bytes = file_text(session_.root / path);
  // Flipping the lowest bit of the last byte keeps the length, so the hash alone can give the
  // change away.
  bytes[bytes.size() - 1] ^= 1;
  temp_.write(fs::path("project") / path, bytes);
  EXPECT_EQ(shown(export_world_archive(session_, temp_.path() / "changed.zip", {})),
            "invalid_archive: 素材「椅子」のサイズまたはSHA-256が登録情報と一致しません。");
  fs::remove(session_.root / path);
  EXPECT_EQ(shown(export_world_archive(session_, temp_.path() / "changed.zip", {})),
            "missing_asset: 素材「椅子」のファイルを開けません。保存場所とアクセス権を確認してください。");
  EXPECT_FALSE(fs::exists(temp_.path() / "changed.zip"));
  EXPECT_TRUE(leftovers(temp_.path()).empty());
}

TEST_F(WorldArchive, PulledVersionsJoinTheOpenProjectOnce) {
  // The local id derives from the web id alone: version_ and the SHA-256 of web-1. The same web
  // version hence maps to the same record on every pull, whatever name comes with it.
  const std::string expected_id = "version_" + support::sha256_hex("web-1");
  ProjectSession other = create_project_session(temp_.path() / "other", "別の世界").value();
  auto pulled = import_web_version_into_project(other, exported(), "web-1", " 初版 ");
  ASSERT_TRUE(pulled) << pulled.error().to_string();
  EXPECT_EQ(*pulled, expected_id);
  EXPECT_TRUE(other.state.mirror_versions);
  EXPECT_EQ(other.state.versions[expected_id]["name"], "初版");
  const Json document = version_document_tree(other.state.versions[expected_id]).value();
  EXPECT_EQ(document["scene_presets"]["scene.start"]["environment"]["panorama_asset_id"], png_);
  for (const std::string& id : {png_, glb_}) {
    const Json& record = other.state.assets[id];
    EXPECT_EQ(record["content_hash"], session_.state.assets[id]["content_hash"]) << id;
    EXPECT_EQ(support::sha256_hex(file_text(other.root / record["path"].get<std::string>())), record["content_hash"]);
  }
  testing_support::expect_files_agree(other.root);

  // The same web version again: nothing changes; a broken archive still fails first.
  const auto before = folder_snapshot(other.root);
  // The name differs this time, but the id matches, so the version is left as it is, and the equal
  // snapshots show that no file was changed.
  EXPECT_EQ(import_web_version_into_project(other, exported(), "web-1", "x").value_or("failed"), expected_id);
  EXPECT_EQ(folder_snapshot(other.root), before);
  EXPECT_EQ(shown(import_web_version_into_project(other, crafted("upper_hex"), "web-1", "x")),
            "invalid_archive: SHA-256は小文字16進64桁にしてください。");

  // Pulled into its own project, the intact assets are reused and nothing is copied.
  ASSERT_TRUE(import_web_version_into_project(session_, exported(), "web-2", "二版"));
  EXPECT_EQ(session_.state.assets.size(), 2u);
  EXPECT_EQ(version_document_tree(session_.state.versions["version_" + support::sha256_hex("web-2")])
                .value()["objects"]["object.chair"]["components"]["model"]["asset_id"],
            glb_);
}

TEST_F(WorldArchive, APullPastTheAssetLimitChangesNothing) {
  ProjectSession crowded = create_project_session(temp_.path() / "crowded", "満杯").value();
  // 1,999 records and the archive's two make 2,001, one over the limit of 2,000.
  for (int i = 0; i < 1'999; ++i) {
    const std::string id = "asset_filler" + std::to_string(i);
    crowded.state.assets[id] = {{"id", id}, {"status", "missing"}, {"kind", "image"}, {"name", id},
                                {"mime_type", "image/png"}, {"owner", "local-author"}, {"path", "assets/" + id + ".png"}};
  }
  ASSERT_TRUE(commit_project_transaction(crowded.root, crowded.state));
  const auto before = folder_snapshot(crowded.root);
  EXPECT_EQ(shown(import_web_version_into_project(crowded, exported(), "web-1", "版")),
            "invalid_request: 取り込み後の素材数が2,000件を超えます。");
  EXPECT_EQ(folder_snapshot(crowded.root), before);
  EXPECT_EQ(crowded.state.assets.size(), 1'999u);
}

TEST_F(WorldArchive, APullIntoANewFolderHoldsOneVersionAndNoDraft) {
  const fs::path target = temp_.path() / "cloned";
  auto cloned = import_web_version_into_new_folder(exported(), target, "web-9", "複製");
  ASSERT_TRUE(cloned) << cloned.error().to_string();
  const auto& [project, version_id] = *cloned;
  EXPECT_EQ(version_id, "version_" + support::sha256_hex("web-9"));
  EXPECT_EQ(project.root, fs::canonical(target));
  // A folder made from a pulled version has nothing to edit yet, so both the drafts and the active
  // id are empty; an id without a draft would point nowhere.
  EXPECT_TRUE(project.state.drafts.empty());
  EXPECT_TRUE(project.state.active_draft_id.empty());
  EXPECT_EQ(project.state.versions.size(), 1u);
  EXPECT_TRUE(project.state.mirror_versions);
  testing_support::expect_files_agree(project.root);
  EXPECT_TRUE(leftovers(temp_.path()).empty());
}

// An import into a new folder, of a world archive (into a missing and into an empty target) and
// of a pulled version, killed before each of its file calls in turn: the parent then holds the
// complete project or nothing new but one staging folder, which the next import removes.
TEST_F(WorldArchive, AKilledImportLeavesTheWholeProjectOrNothing) {
  // Exported before the counting begins, so the export's own file calls are neither counted nor
  // killed.
  const fs::path archive = exported();
  const fs::path parent = temp_.path() / "imports";
  const fs::path target = parent / "world";
  fs::create_directory(parent);
  struct Road {
    const char* name;
    std::function<bool()> import;
    std::size_t versions;
    std::vector<bool> targets_exist;
  };
  const Road roads[] = {
      {"world archive", [&] { return import_world_archive_into_new_folder(archive, target).has_value(); }, 0,
       {false, true}},
      {"pulled version", [&] { return import_web_version_into_new_folder(archive, target, "web-1", "版").has_value(); },
       1, {false}},
  };
  for (const Road& road : roads) {
    for (const bool existed : road.targets_exist) {
      SCOPED_TRACE(std::string(road.name) + (existed ? ", empty target" : ", missing target"));
      // Restores the starting state of the target, a missing or an empty folder; an import into a
      // filled one would be refused.
      const auto reset = [&] {
        fs::remove_all(target);
        if (existed) fs::create_directory(target);
      };
      reset();
      const std::uint64_t calls = file_calls([&] { EXPECT_TRUE(road.import()); });
      // Guards the test itself: if the fault layer counted nothing, the first killed_at would end
      // normally and the loop would check nothing.
      ASSERT_GT(calls, 10u);
      reset();
      bool left_behind = false;
      // A staging folder left by one kill goes with the next import, which moves its later
      // calls on; the kills go on until an import ends by itself.
      for (std::uint64_t k = 1; killed_at(k, [&] { (void)road.import(); }); ++k) {
        // Clearing an older staging folder adds calls, so the run may go past the measured number;
        // twice that number is the bound that stops a loop which would not end.
        ASSERT_LE(k, 2 * calls);
        int staging = 0;
        for (const std::string& name : names_in(parent)) {
          if (name != "world") {
            // Beside the target, nothing but a staging folder may show, and its name has to carry
            // the import prefix.
            EXPECT_TRUE(support::is_temp_file_name(name, archive::kImportFolderPrefix)) << name << " after call " << k;
            ++staging;
          } else if (!existed || !fs::is_empty(target)) {
            // The target differs from its starting state, so the kill came after the project was
            // put in place: it must then be complete, open, and hold both assets and the road's
            // versions.
            EXPECT_FALSE(testing_support::expect_files_agree(target).empty()) << "call " << k;
            auto opened = open_project_folder(target);
            ASSERT_TRUE(opened) << "call " << k << ": " << opened.error().to_string();
            EXPECT_EQ(opened->state.assets.size(), 2u) << "call " << k;
            EXPECT_EQ(opened->state.versions.size(), road.versions) << "call " << k;
            // Without this the next import would meet a filled target and be refused before the
            // calls it should be killed at.
            reset();
          }
        }
        // Not two: an import killed before its sweep leaves the old folder, and one killed after
        // it leaves its own.
        EXPECT_LE(staging, 1) << "call " << k;
        left_behind |= staging > 0;
        EXPECT_EQ(fs::exists(target), existed) << "call " << k;
      }
      // At least one kill must have hit while a staging folder existed, or the removal by the next
      // import was never put to the test.
      EXPECT_TRUE(left_behind);
      reset();
      ASSERT_TRUE(road.import());
      EXPECT_EQ(names_in(parent), std::vector<std::string>{"world"});
      fs::remove_all(target);
    }
  }

  // A running import's staging folder is held; the sweep of another import leaves it alone.
  auto running = archive::PendingFolder::create(parent, archive::kImportFolderPrefix);
  ASSERT_TRUE(running);
  ASSERT_TRUE(import_world_archive_into_new_folder(archive, target));
  EXPECT_TRUE(fs::is_directory(running->path()));
}

// A pull into the open project killed before each of its file calls in turn: the project still
// opens, and the next pull adds the version and leaves no staging folder in it.
TEST_F(WorldArchive, AKilledPullLeavesTheProjectOpenable) {
  const fs::path archive = exported();
  // The untouched project that every round copies, so a kill never builds on the damage of the one
  // before.
  const fs::path pristine = temp_.path() / "pristine";
  const fs::path work = temp_.path() / "work";
  ASSERT_TRUE(create_project_session(pristine, "別の世界"));
  const auto reset = [&] {
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
  };
  const auto staging_left = [&] {
    return std::ranges::count_if(names_in(work), [](const std::string& name) {
      return support::is_temp_file_name(name, archive::kPullFolderPrefix);
    });
  };
  const std::string version_id = "version_" + support::sha256_hex("web-1");
  // No call count is measured beforehand: the loop ends when the pull finishes before reaching
  // call k, and the limit of 1,000 stops a run that would not end.
  for (std::uint64_t k = 1;; ++k) {
    reset();
    auto session = open_project_session(work);
    ASSERT_TRUE(session);
    if (!killed_at(k, [&] { (void)import_web_version_into_project(*session, archive, "web-1", "版"); })) break;
    ASSERT_LE(k, 1'000u);
    // Read anew from disk, since the parent's session knows nothing of what the child did.
    auto reopened = open_project_session(work);
    ASSERT_TRUE(reopened) << "call " << k << ": " << reopened.error().to_string();
    EXPECT_LE(staging_left(), 1) << "call " << k;
    // The kill may have come before or after the version was saved. Either way the second pull
    // answers the same id, because it adds the version or finds it by the id made from web-1.
    ASSERT_EQ(import_web_version_into_project(*reopened, archive, "web-1", "版").value_or("failed"), version_id)
        << "call " << k;
    EXPECT_EQ(staging_left(), 0) << "call " << k;
    testing_support::expect_files_agree(work);
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
