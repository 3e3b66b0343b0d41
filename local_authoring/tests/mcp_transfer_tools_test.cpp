// upload_asset and export_zip on a real project in workspace mode: files checked before, while
// and after they are read, assets registered through the three local requests (and removed
// again when the upload fails), and archives that appear whole at a new name or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "file_fault_layer.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/mcp/transfer_tools.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "validation/capabilities.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::folder_snapshot;
using testing_support::TempFolder;

// Calls the upload and export tools through check_and_call_mcp_tool and compares the outcome as
// one string, "ok" or "code: message". The fixture gives the connection a folder with in and out
// subfolders and a project beside them; call keeps the last successful result in last_, which the
// following assertions read. The upload tests use real files first and then scripted answers from
// a replaced local_api. The export tests look at the output folder afterwards, and one of them
// runs the export in forked children that are killed at a chosen file call.
const std::string kRegularFileMessage = "invalid_request: 素材は96MiB以下の空でない通常ファイルにしてください。";

// Turns a result into one string, so success and refusal can be compared against the same kind of
// expected value.
std::string shown(const auto& result) { return result ? std::string("ok") : result.error().to_string(); }

// A file of `size` bytes that holds no data blocks.
void sparse_file(const fs::path& path, std::uint64_t size) {
  // The temporary stream closes at the end of this statement, so the file exists when resize_file
  // extends it. The 2 GiB case therefore takes almost no disk space.
  std::ofstream(path, std::ios::binary).put('\0');
  fs::resize_file(path, size);
}

class TransferTools : public ::testing::Test {
 protected:
  // Replaces the connection made at construction with one on the temporary folder, and sets
  // selected directly so that the tools find a project without a call that opens one.
  void SetUp() override {
    fs::create_directories(ws() / "in");
    fs::create_directories(ws() / "out");
    connection_ = new_workspace_mode_connection(ws(), DraftEditMode::overwrite);
    connection_.selected = create_project_session(ws() / "p", "城").value();
  }

  fs::path ws() const { return temp_.path() / "ws"; }
  // Edits made through this reference reach the next tool call, since the tools work on the
  // session that the connection holds.
  ProjectSession& session() { return *connection_.selected; }
  std::string draft_id() { return session().state.active_draft_id; }

  // Truncates an existing file, so a second call with the same bytes undoes what a test appended.
  // The stream closes before the call returns, which makes the bytes visible to the tool.
  void put(const std::string& relative, const std::string& bytes) const {
    std::ofstream(ws() / relative, std::ios::binary) << bytes;
  }

  // "ok <result>" or "code: message".
  std::string call(std::string_view name, const Json& arguments) {
    // A failed call leaves last_ as it was, so last_ belongs to this call only when "ok" comes
    // back.
    auto result = check_and_call_mcp_tool(connection_, name, arguments);
    if (!result) return result.error().to_string();
    last_ = (*result)["structuredContent"]["result"];
    return "ok";
  }

  // The name carries spaces on both sides; the upload test expects it back without them.
  Json upload(const std::string& relative, const std::string& kind, const std::string& mime) {
    return {{"relative_path", relative}, {"name", " 素材 "}, {"kind", kind}, {"mime_type", mime}};
  }

  // Overwrites last_ with the asset list, so a test that still needs an upload's result has to
  // copy it first. A reply that isn't an array counts as 0.
  std::size_t asset_count() {
    EXPECT_EQ(call("list_assets", Json::object()), "ok");
    return last_.is_array() ? last_.size() : 0;
  }

  // Names beginning with ".tmp" left in the output folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(ws() / "out"))
      if (entry.path().filename().string().starts_with(".tmp")) out.push_back(entry.path().filename().string());
    return out;
  }

  TempFolder temp_;
  // Holds a connection only until SetUp assigns the one used by the tests.
  McpConnection connection_ = new_workspace_mode_connection("/", DraftEditMode::overwrite);
  Json last_;
};

TEST_F(TransferTools, UploadsModelAndPictureAndListsThem) {
  put("in/tree.glb", testing_support::triangle_glb());
  put("in/leaf.png", testing_support::png_file());
  ASSERT_EQ(call("upload_asset", upload("in/tree.glb", "model", "model/gltf-binary")), "ok");
  EXPECT_EQ(last_["status"], "ready");
  EXPECT_EQ(last_["name"], "素材");
  // A copy, because the next call replaces last_.
  const Json model = last_;
  ASSERT_EQ(call("upload_asset", upload("in/leaf.png", "image", "image/png")), "ok");
  EXPECT_EQ(last_["status"], "ready");
  const Json picture = last_;
  ASSERT_EQ(asset_count(), 2u);
  std::vector<std::string> listed;
  // last_ is now the list that asset_count fetched.
  for (const Json& asset : last_) listed.push_back(asset["id"].get<std::string>());
  // Both id lists are sorted, so the order in which list_assets gives them doesn't matter.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> uploaded{model["id"].get<std::string>(), picture["id"].get<std::string>()};
  std::sort(uploaded.begin(), uploaded.end());
  EXPECT_EQ(listed, uploaded);
}

TEST_F(TransferTools, RefusedUploadsStoreNothing) {
  put("in/empty.png", "");
  put("in/fake.glb", testing_support::png_file());
  put("in/.hidden.png", testing_support::png_file());
  put("in/real.png", testing_support::png_file());
  // The link leads to a valid PNG, so the refusal can only come from its being a link.
  fs::create_symlink(ws() / "in/real.png", ws() / "in/link.png");
  fs::create_directories(ws() / "in/folder.png");
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here. An upload
  // that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((ws() / "in/pipe.png").c_str(), 0600), 0);
  sparse_file(ws() / "in/huge.glb", 2ull * 1024 * 1024 * 1024);
  // One byte over the limit; the read test further down accepts a file of exactly the limit.
  sparse_file(ws() / "in/over.glb", kMaxUploadFileBytes + 1);
  struct Case {
    std::string path;
    std::string kind;
    std::string mime;
    std::string outcome;  // the error as code: message, only its code, or "" for the checks' own refusal
  };
  // Most rows fail on the path or the file itself. A path that goes through a regular file,
  // in/real.png/x.png, is reported as not found, like a missing file. in/real.png with image/bmp
  // is a good file under a refused type, and in/fake.glb is a regular file of allowed size whose
  // PNG bytes don't match its declared kind.
  const std::vector<Case> cases = {
      {"../outside.png", "image", "image/png", "unsafe_path: 許可フォルダ内の通常の相対パスを指定してください。"},
      {"in/.hidden.png", "image", "image/png", "unsafe_path: 許可フォルダ内の通常の相対パスを指定してください。"},
      {"in/link.png", "image", "image/png", "unsafe_path: シンボリックリンクは使用できません。"},
      {"in/pipe.png", "image", "image/png", kRegularFileMessage},
      {"in/folder.png", "image", "image/png", kRegularFileMessage},
      {"in/empty.png", "image", "image/png", kRegularFileMessage},
      {"in/huge.glb", "model", "model/gltf-binary", kRegularFileMessage},
      {"in/over.glb", "model", "model/gltf-binary", kRegularFileMessage},
      {"in/missing.png", "image", "image/png",
       "io_error: 素材ファイル「in/missing.png」が見つかりません。"},
      {"in/real.png/x.png", "image", "image/png",
       "io_error: 素材ファイル「in/real.png/x.png」が見つかりません。"},
      {"in/real.png", "image", "image/bmp", "invalid_request"},
      {"in/fake.glb", "model", "model/gltf-binary", "invalid_json: モデル素材がGLB/glTFファイルではありません。"},
  };
  const auto before = folder_snapshot(session().root);
  for (const Case& c : cases) {
    const std::string outcome = call("upload_asset", upload(c.path, c.kind, c.mime));
    // An outcome with a colon must match in full. One without, such as invalid_request, is matched
    // as a code: the reply has to begin with "invalid_request: ".
    if (c.outcome.empty())
      EXPECT_NE(outcome, "ok") << c.path;
    else if (c.outcome.find(':') == std::string::npos)
      EXPECT_TRUE(outcome.starts_with(c.outcome + ": ")) << c.path << " " << outcome;
    else
      EXPECT_EQ(outcome, c.outcome) << c.path;
    // Checked after each row, so a record left behind is reported with the path that caused it.
    EXPECT_EQ(asset_count(), 0u) << c.path;
  }
  // Compares which files exist, not what they hold, so a record that was written and removed again
  // may rewrite project.json without failing the test.
  const auto after = folder_snapshot(session().root);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before)
    if (name != ".vornakel/project.json") { EXPECT_EQ(after.count(name), 1u) << name; }
}

TEST_F(TransferTools, FileChangedAroundTheReadIsRefused) {
  const fs::path path = ws() / "in/tree.glb";
  const std::string bytes = testing_support::triangle_glb();
  struct Case {
    // The point at which the file is changed: after the first checks but before the read, or once
    // the bytes have been read. The two give different messages.
    UploadReadStage stage;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {UploadReadStage::checked, "file_changed: 素材ファイルが変更されました。再確認してください。"},
      {UploadReadStage::read, "file_changed: 読み込み中に素材ファイルが変更されました。"},
  };
  for (const Case& c : cases) {
    // Restores the original bytes, because the previous round appended to the file.
    put("in/tree.glb", bytes);
    // The hook runs inside read_unchanged_upload_file. Its temporary stream closes before the hook
    // returns, so the file is already four bytes longer when the reader goes on.
    const auto read = read_unchanged_upload_file(path, [&](UploadReadStage stage) {
      if (stage == c.stage) std::ofstream(path, std::ios::app | std::ios::binary) << "more";
    });
    EXPECT_EQ(shown(read), c.outcome);
  }
  put("in/tree.glb", bytes);
  // Without a hook nothing touches the file, which shows that the refusals above come from the
  // change and not from the file.
  const auto unchanged = read_unchanged_upload_file(path);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, bytes);
  // Exactly the limit is accepted. The file holds nothing but zero bytes, so this reader checks
  // size and stability and leaves the format to later steps.
  sparse_file(ws() / "in/full.glb", kMaxUploadFileBytes);
  const auto full = read_unchanged_upload_file(ws() / "in/full.glb");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->size(), kMaxUploadFileBytes);
}

// The upload's answers as another local API gives them: the id taken from "id" when there is no
// "asset_id", and a failure after the intent removes the record it made.
TEST_F(TransferTools, UploadFollowsTheAnswers) {
  // The file has to be a valid one, since the checks on it come before the first request.
  put("in/leaf.png", testing_support::png_file());
  struct Case {
    Json intent;
    Json completion;
    std::string outcome;
    std::vector<std::string> requests;
  };
  // With both keys present asset_id wins, so a2 is used and not a1. An asset_id of 5 is no usable
  // id: the upload stops after the intent, and with no id there is nothing to delete. A completion
  // that still says uploading counts as a failure, and the record is deleted as the fourth
  // request.
  const std::vector<Case> cases = {
      {{{"id", "a1"}}, {{"status", "ready"}}, "ok",
       {"POST /assets/upload-intents", "PUT /assets/a1/upload", "POST /assets/a1/complete"}},
      {{{"asset_id", "a2"}, {"id", "a1"}}, {{"status", "ready"}}, "ok",
       {"POST /assets/upload-intents", "PUT /assets/a2/upload", "POST /assets/a2/complete"}},
      {{{"asset_id", 5}}, {{"status", "ready"}}, "not_found: 指定したローカルデータがありません。",
       {"POST /assets/upload-intents"}},
      {{{"id", "a1"}}, {{"status", "uploading"}}, "asset_not_ready: 素材の検証が完了しませんでした。",
       {"POST /assets/upload-intents", "PUT /assets/a1/upload", "POST /assets/a1/complete", "DELETE /assets/a1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sent;
    std::uint64_t stored = 0;
    // Captures sent, stored and c by reference, and all three end with the iteration while
    // connection_ lives on. Each round installs a new function before its call; a tool call added
    // after the loop would need its own.
    connection_.local_api = [&](ProjectSession&, std::string_view method, std::string_view path, const Json& body,
                                std::optional<std::span<const std::uint8_t>> bytes) -> Result<Json, CodeMessageError> {
      sent.push_back(std::string(method) + " " + std::string(path));
      if (path == "/assets/upload-intents") {
        // The size announced in the intent must equal the number of bytes sent later.
        EXPECT_EQ(body["size"], testing_support::png_file().size());
        return c.intent;
      }
      // Requests without bytes leave the value alone, so the count from the PUT survives the
      // complete and DELETE requests.
      if (bytes) stored = bytes->size();
      return path.ends_with("/complete") ? c.completion : Json::object();
    };
    EXPECT_EQ(call("upload_asset", upload("in/leaf.png", "image", "image/png")), c.outcome);
    EXPECT_EQ(sent, c.requests);
    // When only the intent was sent no bytes followed, and stored is still 0.
    if (c.requests.size() > 1) { EXPECT_EQ(stored, testing_support::png_file().size()); }
  }
}

TEST_F(TransferTools, ExportsAnArchiveThatImportsBack) {
  // The upper-case extension is accepted, and a null version_id counts as not given, so the draft
  // is the single choice.
  ASSERT_EQ(call("export_zip", {{"relative_path", "out/world.ZIP"}, {"draft_id", draft_id()}, {"version_id", nullptr}}),
            "ok");
  const fs::path archive = ws() / "out/world.ZIP";
  // The argument was relative; the answer gives the full path.
  EXPECT_EQ(last_["path"], archive.string());
  EXPECT_EQ(last_["archive_bytes"], fs::file_size(archive));
  EXPECT_EQ(last_["asset_count"], 0);
  EXPECT_TRUE(leftovers().empty());
  auto imported = import_world_archive_into_new_folder(archive, temp_.path() / "imported");
  ASSERT_TRUE(imported) << imported.error().to_string();
  // Each document is looked up by its own project's active draft id, so the comparison doesn't
  // depend on the import keeping ids.
  EXPECT_TRUE(support::json_equal(session().state.drafts[draft_id()]["document"],
                                  imported->state.drafts[imported->state.active_draft_id]["document"]));
}

TEST_F(TransferTools, ExportRefusals) {
  // Stands for a file the user already has; its content is compared after all the refusals.
  put("out/taken.zip", "mine");
  const std::string extension = "invalid_request: 書き出し先は.zipファイルにしてください。";
  const std::string choice = "invalid_request: 書き出す下書きかバージョンを一つ指定してください。";
  struct Case {
    Json arguments;
    std::string outcome;
  };
  const Json draft = draft_id();
  // out/.zip is refused as a hidden name, not for its extension. A null draft_id alone counts as
  // no choice, and giving both ids is refused as well. "no such" breaks the id format, while
  // v_none is well formed and merely unknown. Below the regular file taken.zip, a direct child is
  // told that its parent is no folder, but one level deeper the parent doesn't exist and is
  // reported as missing.
  const std::vector<Case> cases = {
      {{{"relative_path", "out/a.zip.txt"}, {"draft_id", draft}}, extension},
      {{{"relative_path", "out/a"}, {"draft_id", draft}}, extension},
      {{{"relative_path", "out/.zip"}, {"draft_id", draft}}, "unsafe_path: 許可フォルダ内の通常の相対パスを指定してください。"},
      {{{"relative_path", "out/a.zip"}, {"draft_id", draft}, {"version_id", "v1"}}, choice},
      {{{"relative_path", "out/a.zip"}}, choice},
      {{{"relative_path", "out/a.zip"}, {"draft_id", nullptr}}, choice},
      {{{"relative_path", "out/a.zip"}, {"draft_id", "no such"}}, "invalid_request: draft_idの形式が不正です。"},
      {{{"relative_path", "out/a.zip"}, {"version_id", "v_none"}}, "not_found: 指定したローカルデータがありません。"},
      {{{"relative_path", "out/taken.zip"}, {"draft_id", draft}},
       "already_exists: 既存のファイルは上書きできません。新しいZIP名を指定してください。"},
      {{{"relative_path", "nowhere/a.zip"}, {"draft_id", draft}}, "not_found: 書き出し先のフォルダ「nowhere」がありません。"},
      {{{"relative_path", "out/taken.zip/a.zip"}, {"draft_id", draft}}, "unsafe_path: 通常のフォルダを指定してください。"},
      {{{"relative_path", "out/taken.zip/x/a.zip"}, {"draft_id", draft}},
       "not_found: 書き出し先のフォルダ「out/taken.zip/x」がありません。"},
  };
  for (const Case& c : cases) {
    const std::string outcome = call("export_zip", c.arguments);
    if (c.outcome.find(':') == std::string::npos)
      EXPECT_TRUE(outcome.starts_with(c.outcome + ": ")) << outcome;
    else
      EXPECT_EQ(outcome, c.outcome) << c.arguments.dump();
  }
  EXPECT_EQ(file_text(ws() / "out/taken.zip"), "mine");
  // Several refused rows name out/a.zip, so this shows that none of them created it.
  EXPECT_FALSE(fs::exists(ws() / "out/a.zip"));
  EXPECT_TRUE(leftovers().empty());
}

// Every name in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  // directory_iterator promises no order, and callers compare the whole list.
  std::sort(out.begin(), out.end());
  return out;
}

bool archive_tests_whole(const fs::path& archive) {
  // unzip -t unpacks every entry in memory and checks its CRC, so a cut-off archive gives a
  // nonzero status. A machine without unzip also gives false.
  return std::system(("unzip -tqq '" + archive.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

// A world that packs a model and a picture; the export is killed before each of its file calls
// in turn, with unnamed staging files and with the named ones of file systems that lack them.
TEST_F(TransferTools, KilledExportLeavesNothingButAWholeArchive) {
  using testing_support::arm_file_faults;
  using testing_support::FaultAction;
  put("in/tree.glb", testing_support::triangle_glb());
  put("in/sky.png", testing_support::png_file());
  ASSERT_EQ(call("upload_asset", upload("in/tree.glb", "model", "model/gltf-binary")), "ok");
  const std::string model = last_["id"];
  ASSERT_EQ(call("upload_asset", upload("in/sky.png", "image", "image/png")), "ok");
  const std::string picture = last_["id"];
  // The world is edited directly in the session's state, so the steps below have to keep it
  // consistent by hand: object ids equal to their keys, matching feature declarations, and a
  // commit at the end.
  Json& document = session().state.drafts[draft_id()]["document"];
  document["scene_presets"]["scene.start"]["environment"] = {{"panorama_asset_id", picture}};
  // A copy of an existing object brings along the fields that every object needs, such as the
  // transform; the id must then be changed to match the new key.
  Json tree = document["objects"]["object.spawn"];
  tree["id"] = "object.tree";
  tree["kind"] = "group";
  tree["components"] = {{"model", {{"asset_id", model}}}};
  document["objects"]["object.tree"] = tree;
  // Rebuilt from the edited document, because the added panorama and model can change which
  // capabilities it has to declare.
  document["feature_declarations"] = Json::array();
  for (const std::string& capability : validation::collect_required_capabilities(document))
    document["feature_declarations"].push_back(capability);
  ASSERT_TRUE(commit_project_transaction(session().root, session().state));

  const fs::path out = ws() / "out";
  const Json arguments = {{"relative_path", "out/world.zip"}, {"draft_id", draft_id()}};
  const auto staging_folders = [&] {
    int n = 0;
    for (const std::string& name : names_in(session().root / ".vornakel")) n += name.starts_with("export-staging-");
    return n;
  };
  // When named is true, unnamed files are refused and the export has to fall back to named staging
  // files.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named staging" : "unnamed staging");
    testing_support::refuse_unnamed_files(named);
    // A full run that only counts gives the number of file calls to kill at. The lower bound on it
    // catches a fault layer that isn't hooked in, with which the loop below would test almost
    // nothing.
    arm_file_faults(FaultAction::count);
    ASSERT_EQ(call("export_zip", arguments), "ok");
    const std::uint64_t calls = testing_support::disarm_file_faults();
    ASSERT_GT(calls, 10u);
    // An existing target is refused with already_exists, so the archive must go before the next
    // export.
    fs::remove(out / "world.zip");

    int left_behind = 0;
    // A file left by one kill is swept by the next export, which moves the later calls by one.
    for (std::uint64_t k = 1; k <= calls + 1; ++k) {
      // The child gets its own copy of the session and of the fault counter, so neither the kill
      // nor changes in memory reach the parent; only the files are shared.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Armed in the child alone. If the export makes fewer than k calls it finishes, and _exit
        // then leaves without destructors, which would otherwise delete the temporary folder under
        // the parent.
        arm_file_faults(FaultAction::kill, k);
        (void)check_and_call_mcp_tool(connection_, "export_zip", arguments);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // Either the planned kill or a normal exit will do; a crash by another signal or another
      // exit status fails the test.
      ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << "call " << k;
      for (const std::string& name : names_in(out)) {
        // A kill after the archive got its name may leave it there, but then it must be complete.
        // It is removed so that the next child isn't refused.
        if (name == "world.zip") {
          EXPECT_TRUE(archive_tests_whole(out / name)) << "call " << k;
          fs::remove(out / name);
        } else {
          // With unnamed staging the folder must hold nothing else; with named staging a file with
          // this prefix may remain.
          EXPECT_TRUE(named && name.starts_with(".vornakel-export-")) << name << " after call " << k;
          ++left_behind;
        }
      }
      // At most one holds only if an export clears old staging folders before it makes its own;
      // otherwise they would pile up from kill to kill.
      EXPECT_LE(staging_folders(), 1) << "call " << k;
    }
    // At least one kill has to fall while the named file exists, or the clearing checked below
    // would have had nothing to clear.
    if (named) { EXPECT_GT(left_behind, 0); }

    // The next export clears what the killed ones left, and finishes whole.
    ASSERT_EQ(call("export_zip", arguments), "ok");
    EXPECT_EQ(names_in(out), std::vector<std::string>{"world.zip"});
    // The model and the panorama picture.
    EXPECT_EQ(last_["asset_count"], 2);
    EXPECT_TRUE(archive_tests_whole(out / "world.zip"));
    EXPECT_EQ(staging_folders(), 0);
    fs::remove(out / "world.zip");
  }

  // A running export's named file is held; the sweep of another export leaves it alone.
  testing_support::refuse_unnamed_files(true);
  // Unnamed files are refused only around this call, so the pending file gets a name while the
  // export below uses unnamed staging again. running stays in scope to the end of the test, which
  // keeps the file held.
  auto running = archive::PendingExportFile::create(out);
  testing_support::refuse_unnamed_files(false);
  ASSERT_TRUE(running);
  const std::vector<std::string> held = names_in(out);
  // The last archive was removed at the end of the loop, so the one name here is the held file.
  ASSERT_EQ(held.size(), 1u);
  ASSERT_EQ(call("export_zip", arguments), "ok");
  EXPECT_TRUE(fs::exists(out / held[0]));
}

// The end-to-end export test brings the archive that its client wrote; the import into a new
// folder has no tool of its own yet.
TEST(ArchiveFromEnvironment, ImportsIntoNewFolder) {
  const char* archive = std::getenv("VORNAKEL_IMPORT_ARCHIVE");
  const char* target = std::getenv("VORNAKEL_IMPORT_TARGET");
  // An ordinary run sets neither variable and skips; with only one of them set it skips too.
  if (archive == nullptr || target == nullptr) GTEST_SKIP() << "run by the end-to-end export test";
  auto imported = import_world_archive_into_new_folder(archive, target);
  ASSERT_TRUE(imported) << imported.error().to_string();
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
