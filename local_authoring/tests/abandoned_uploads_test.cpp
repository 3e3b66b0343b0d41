// What killed uploads leave (records still "uploading", their files, temporary files, files no
// record names, a pull's staging folder) goes at the next open, and their records at the next
// upload, while the uploads of programs still running on the project, this one's and another's,
// stay.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "asset_file_fixtures.hpp"
#include "local_api_requests.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "project_fixture.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::AssetRequests;
using testing_support::file_text;
using testing_support::shown;
using testing_support::TempFolder;

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Another program on the same project, in a process of its own: it uploads (intent and bytes)
// and reports the id, completes that upload and starts another when let go, and ends when let
// go again, leaving the second one unfinished.
class OtherProgram {
 public:
  explicit OtherProgram(const fs::path& root) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      run(root, up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~OtherProgram() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  std::string next_id() {
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void let_go() { (void)::write(to_, "x", 1); }
  int ended() {
    let_go();
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  [[noreturn]] static void run(const fs::path& root, int up, int down) {
    AssetRequests other;
    auto opened = open_project_session(root);
    if (!opened) ::_exit(2);
    other.session_ = std::move(*opened);
    const auto report = [&](const std::string& id) { (void)::write(up, (id + "\n").data(), id.size() + 1); };
    const auto wait = [&] {
      char c;
      (void)::read(down, &c, 1);
    };
    const std::string first = other.upload("a.png", "image", "image/png", testing_support::png_file());
    report(first);
    wait();
    if (!local_api_request(other.session_, "POST", "/api/assets/" + first + "/complete", Json::object(), std::nullopt))
      ::_exit(3);
    report(other.upload("b.png", "image", "image/png", testing_support::png_file()));
    wait();
    ::_exit(0);
  }
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
};

std::string status_of(const ProjectSession& session, const std::string& id) {
  const Json* record = support::json_member(session.state.assets, id);
  return record != nullptr ? record->value("status", "") : "(none)";
}

TEST(AbandonedUploads, AnotherProgramsRunningUploadStaysAndAnEndedOnesGoes) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  OtherProgram other(root);
  const std::string running = other.next_id();
  ASSERT_FALSE(running.empty());
  const std::string running_file = "assets/" + running + ".png";

  // This program opens the project and uploads meanwhile: the other's upload is left alone.
  AssetRequests mine;
  mine.session_ = open_project_session(root).value();
  EXPECT_EQ(status_of(mine.session_, running), "uploading");
  const std::string own = mine.upload("c.png", "image", "image/png", testing_support::png_file());
  EXPECT_EQ(status_of(open_project_session(root).value(), running), "uploading");
  EXPECT_TRUE(fs::exists(root / running_file));

  other.let_go();
  const std::string unfinished = other.next_id();
  ASSERT_FALSE(unfinished.empty());
  const std::string unfinished_file = "assets/" + unfinished + ".png";
  EXPECT_TRUE(fs::exists(root / unfinished_file));
  EXPECT_EQ(other.ended(), 0);

  // Once it has ended, its unfinished upload goes with the next open, file and mark with it;
  // this program's own unfinished upload stays.
  const ProjectSession reopened = open_project_session(root).value();
  EXPECT_EQ(status_of(reopened, running), "ready");
  EXPECT_TRUE(fs::exists(root / running_file));
  EXPECT_EQ(status_of(reopened, unfinished), "(none)");
  EXPECT_FALSE(fs::exists(root / unfinished_file));
  EXPECT_EQ(status_of(reopened, own), "uploading");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / ".vornakel/uploads"), fs::directory_iterator()), 1);
  // And this program can still finish it; with no upload going on, its mark goes too.
  EXPECT_EQ(mine.ok("POST", "/api/assets/" + own + "/complete", Json::object())["status"], "ready");
  EXPECT_FALSE(fs::exists(root / ".vornakel/uploads"));
}

std::string hex_id(char digit) { return "asset_" + std::string(32, digit); }

// A project removed while an upload of this program was going on in it: the descriptor of its
// mark is let go by the next request that commits, in any project, rather than held for as
// long as the program runs.
TEST(AbandonedUploads, AMarkWhoseProjectWasRemovedIsLetGo) {
  wait_for_released_trees();
  const testing_support::HeldDescriptors at_start = testing_support::held_descriptors();
  TempFolder gone_temp, other_temp;
  {
    AssetRequests gone;
    gone.session_ = create_project_session(gone_temp.path() / "project", "消える").value();
    const std::string unfinished = gone.upload("u.png", "image", "image/png", testing_support::png_file());
    EXPECT_EQ(gone.record(unfinished)["status"], "uploading");
    ASSERT_TRUE(fs::exists(gone.session_.root / ".vornakel/uploads"));
    fs::remove_all(gone.session_.root);
  }
  AssetRequests other;
  other.session_ = create_project_session(other_temp.path() / "project", "残る").value();
  const std::string done = other.uploaded("d.png", "image", "image/png", testing_support::png_file());
  EXPECT_EQ(other.record(done)["status"], "ready");
  EXPECT_FALSE(fs::exists(other.session_.root / ".vornakel/uploads"));
  // (The files the last commit took out of world.json and the manifest are held until the next
  // request, nameless too: let go here, they are not counted.)
  other.session_.files_watch.taken_out = TakenOutFiles();
  wait_for_released_trees();
  EXPECT_EQ(testing_support::held_descriptors().nameless_files, at_start.nameless_files);
}

TEST(AbandonedUploads, WhatKilledUploadsLeftInTheFoldersGoesAtTheNextOpen) {
  TempFolder temp;
  AssetRequests requests;
  requests.session_ = create_project_session(temp.path() / "project", "残り").value();
  const fs::path root = requests.session_.root;
  const std::string ready = requests.uploaded("r.png", "image", "image/png", testing_support::png_file());
  const std::string ready_file = requests.record(ready)["path"];

  // Records of killed uploads: one its process marked (and ended), one marked nowhere.
  Json& assets = requests.session_.state.assets;
  for (const char digit : {'1', '2'}) {
    const std::string id = hex_id(digit);
    assets[id] = {{"id", id}, {"name", "x.png"}, {"kind", "image"}, {"mime_type", "image/png"}, {"size", 3u},
                  {"status", "uploading"}, {"owner", "local-author"}, {"path", "assets/" + id + ".png"}};
  }
  ASSERT_TRUE(commit_project_transaction(root, requests.session_.state));
  fs::create_directories(root / ".vornakel/uploads");
  write_file(root / ".vornakel/uploads/upload-Ab12Cd", hex_id('1') + "\n");

  struct Entry {
    std::string name;
    bool stays;
  };
  const Entry files[] = {
      {hex_id('1') + ".png", false},          {".tmpAb12Cd", false},
      {hex_id('3') + ".glb", false},          {hex_id('3') + "-0123abcd.glb", false},
      {hex_id('4') + ".bin", false},          {"notes.txt", true},
      {"asset_" + std::string(31, '5') + ".glb", true}, {"Asset_" + std::string(32, '5') + ".glb", true},
      {hex_id('6') + ".GLB", true},           {hex_id('7') + "-0123.glb", true},
  };
  for (const Entry& file : files) write_file(root / "assets" / file.name, "abc");
  fs::create_directories(root / "assets" / (hex_id('8') + ".glb"));
  fs::create_symlink("notes.txt", root / "assets" / (hex_id('9') + ".glb"));
  const fs::path stopped_pull = root / (std::string(archive::kPullFolderPrefix) + "Ab12Cd");
  fs::create_directories(stopped_pull);
  write_file(stopped_pull / "world.zip", "zip");
  auto running_pull = archive::PendingFolder::create(root, archive::kPullFolderPrefix);
  ASSERT_TRUE(running_pull);

  const ProjectSession reopened = open_project_session(root).value();
  EXPECT_EQ(status_of(reopened, hex_id('1')), "(none)");
  EXPECT_EQ(status_of(reopened, hex_id('2')), "(none)");
  EXPECT_EQ(status_of(reopened, ready), "ready");
  EXPECT_TRUE(fs::exists(root / ready_file));
  for (const Entry& file : files) EXPECT_EQ(fs::exists(root / "assets" / file.name), file.stays) << file.name;
  EXPECT_TRUE(fs::is_directory(root / "assets" / (hex_id('8') + ".glb")));
  EXPECT_TRUE(fs::is_symlink(root / "assets" / (hex_id('9') + ".glb")));
  EXPECT_FALSE(fs::exists(stopped_pull));
  EXPECT_TRUE(fs::is_directory(running_pull->path()));
  // The ended process's mark is gone, and this one's went when its upload completed.
  EXPECT_FALSE(fs::exists(root / ".vornakel/uploads"));
}

// At the limit of records, an upload's intent takes the place of one a killed process left.
TEST(AbandonedUploads, AnAbandonedRecordCountsAgainstTheLimitNoLonger) {
  TempFolder temp;
  AssetRequests requests;
  requests.session_ = create_project_session(temp.path() / "project", "上限").value();
  const fs::path root = requests.session_.root;
  Json& assets = requests.session_.state.assets;
  for (int i = 0; i < 1999; ++i) assets["filler_" + std::to_string(i)] = {{"status", "failed"}};
  const std::string left = hex_id('1');
  assets[left] = {{"id", left}, {"status", "uploading"}, {"path", "assets/" + left + ".png"}, {"size", 3u}};
  ASSERT_TRUE(commit_project_transaction(root, requests.session_.state));
  write_file(root / "assets" / (left + ".png"), "abc");

  const std::string id = requests.upload("n.png", "image", "image/png", testing_support::png_file());
  EXPECT_EQ(requests.record(id)["status"], "uploading");
  EXPECT_EQ(requests.session_.state.assets.size(), 2000u);
  EXPECT_EQ(support::json_member(requests.session_.state.assets, left), nullptr);
  EXPECT_FALSE(fs::exists(root / "assets" / (left + ".png")));
  // Records of a kind other than "uploading" are never taken.
  EXPECT_EQ(shown(requests.request("POST", "/api/assets/upload-intents",
                                   Json{{"name", "m.png"}, {"kind", "image"}, {"mime_type", "image/png"}, {"size", 3u}})),
            "invalid_request: 素材は2,000件までです。");
}

}  // namespace
}  // namespace vornakel::local_authoring
