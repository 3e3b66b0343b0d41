// A warm session keeps its parsed state between requests, yet every change on disk that the
// session did not make itself is taken in by the next request, even when it keeps the file's
// size and modification time or reuses its inode number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "file_fault_layer.hpp"
#include "project_fixture.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::file_text;
using testing_support::TempFolder;

// Writes `text` into the file, then sets its modification time back to what it was.
void rewrite_keeping_mtime(const std::filesystem::path& path, const std::string& text, bool new_file) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  if (new_file) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
  ASSERT_EQ(std::fclose(out), 0);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "@%lld.%09ld", static_cast<long long>(before.st_mtim.tv_sec), before.st_mtim.tv_nsec);
  const std::string command = "touch -d '" + std::string(stamp) + "' '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  if (new_file && after.st_ino != before.st_ino)
    std::fprintf(stderr, "note: the replacement got inode %ju, not %ju\n", static_cast<std::uintmax_t>(after.st_ino),
                 static_cast<std::uintmax_t>(before.st_ino));
}

// The world file with its world name "テスト" changed to `to` ("テスタ"), the same number of bytes.
std::string renamed_world_text(const std::filesystem::path& root, std::string_view to = "テスタ") {
  std::string text = file_text(root / "world.json");
  const std::size_t at = text.find("\"テスト\"");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, std::string("\"テスト\"").size(), "\"" + std::string(to) + "\"");
  return text;
}

TEST(SessionReload, ChangesMadeByOthersAreTakenIn) {
  struct Case {
    const char* name;
    std::function<void(ProjectSession&, const std::string& world)> change;
  };
  const Case cases[] = {
      {"another process commits",
       [](ProjectSession& session, const std::string& world) {
         ProjectSession other = open_project_session(session.root).value();
         ASSERT_TRUE(local_api_request(other, "PATCH", world, Json{{"name", "テスタ"}}, std::nullopt));
       }},
      {"world.json edited in place, same size and modification time",
       [](ProjectSession& session, const std::string&) {
         rewrite_keeping_mtime(session.root / "world.json", renamed_world_text(session.root), false);
       }},
      {"world.json replaced by a new file, same size and modification time",
       [](ProjectSession& session, const std::string&) {
         rewrite_keeping_mtime(session.root / "world.json", renamed_world_text(session.root), true);
       }},
      {"a commit left its journal behind",
       [](ProjectSession& session, const std::string&) {
         ProjectState next = session.state;
         next.generation += 1;
         next.world["name"] = "テスタ";
         std::ofstream(session.root / ".vornakel/transaction.json", std::ios::binary) << project_state_text(next);
       }},
      {"the folder watch overflowed before world.json was edited in place",
       [](ProjectSession& session, const std::string&) {
         const std::string scratch = (session.root / "scratch").string();
         std::ofstream(scratch).flush();
         for (int i = 0; i < 20'000; ++i) ::utimensat(AT_FDCWD, scratch.c_str(), nullptr, 0);
         rewrite_keeping_mtime(session.root / "world.json", renamed_world_text(session.root), false);
       }},
  };
  // On a file system the folder watch serves, reads between changes answer from the session's
  // state without looking at the files; elsewhere every request looks at them.
  for (const bool watched : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(watched ? "watched" : "not watched");
      TempFolder temp;
      ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
      if (!watched) session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
      const std::string world = "/api/worlds/" + open_project_world_id(session).value();
      // Two reads first, so that the session knows its files and the change is all that differs.
      for (int i = 0; i < 2; ++i) {
        auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ((*read)["name"], "テスト");
      }
      ASSERT_TRUE(session.known_files.has_value());
      struct statfs file_system;
      ASSERT_EQ(::statfs(session.root.c_str(), &file_system), 0);
      EXPECT_EQ(session.files_watch.watch.has_value(), watched && support::watch_sees_every_change(file_system.f_type));
      c.change(session, world);
      auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ((*read)["name"], "テスタ");
      // The next commit writes what was taken in, and the files agree again.
      ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "d"}}, std::nullopt));
      const Json stored = support::parse_json_text(testing_support::expect_files_agree(session.root)).value();
      EXPECT_EQ(stored["world"]["name"], "テスタ");
    }
  }
}

// How another program saves world.json with its world name changed to the same number of bytes.
// Saved twice by renames, the first save frees the inode number of the file the session looked
// at, and the second save's new file takes it where the file system hands freed numbers out again.
enum class OutsideSave { renamed_over, renamed_over_twice, in_place_keeping_time, through_a_link_elsewhere };

struct OutsideWriter {
  std::filesystem::path root;
  std::filesystem::path elsewhere;  // a folder outside the project
  OutsideSave how;
};

void save_world_outside(void* context) {
  const auto& writer = *static_cast<const OutsideWriter*>(context);
  const std::filesystem::path world = writer.root / "world.json";
  const std::string text = renamed_world_text(writer.root);
  switch (writer.how) {
    case OutsideSave::renamed_over:
      std::ofstream(writer.root / "saved.tmp", std::ios::binary) << text;
      std::filesystem::rename(writer.root / "saved.tmp", world);
      break;
    case OutsideSave::renamed_over_twice: {
      struct stat looked;
      ASSERT_EQ(::stat(world.c_str(), &looked), 0);
      std::ofstream(writer.root / "saved.tmp", std::ios::binary) << text;
      std::filesystem::rename(writer.root / "saved.tmp", world);
      // The second save's file is the first of a few made that has the freed number.
      std::vector<std::filesystem::path> made;
      struct stat saved {};
      for (int i = 0; i < 64 && (made.empty() || saved.st_ino != looked.st_ino); ++i) {
        made.push_back(writer.root / ("saved." + std::to_string(i) + ".tmp"));
        std::ofstream(made.back(), std::ios::binary) << text;
        ASSERT_EQ(::stat(made.back().c_str(), &saved), 0);
      }
      std::filesystem::rename(made.back(), world);
      made.pop_back();
      for (const std::filesystem::path& other : made) std::filesystem::remove(other);
      if (saved.st_ino != looked.st_ino)
        std::fprintf(stderr, "note: the second save got inode %ju, not %ju\n", static_cast<std::uintmax_t>(saved.st_ino),
                     static_cast<std::uintmax_t>(looked.st_ino));
      break;
    }
    case OutsideSave::in_place_keeping_time: rewrite_keeping_mtime(world, text, false); break;
    case OutsideSave::through_a_link_elsewhere:
      std::filesystem::create_hard_link(world, writer.elsewhere / "world.json");
      rewrite_keeping_mtime(writer.elsewhere / "world.json", text, false);
      break;
  }
}

// The other program's save, naming the world `name`, is what world.json holds after the commit;
// the next read answers it and the next commit keeps it.
void expect_outside_save_stands(ProjectSession& session, const std::string& world, const char* name) {
  EXPECT_EQ(support::parse_json_text(file_text(session.root / "world.json")).value()["name"], name);
  auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ((*read)["name"], name);
  ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "e"}}, std::nullopt));
  const Json stored = support::parse_json_text(testing_support::expect_files_agree(session.root)).value();
  EXPECT_EQ(stored["world"]["name"], name);
}

// Another program saves world.json at each moment of a commit. The commit never writes over
// that save: before it is decided it is refused, after that it puts the save back; and the
// session never takes the save for a file it wrote itself, so the next read answers it and the
// next commit keeps it.
TEST(SessionReload, AnOutsideSaveAtAnyMomentOfACommitIsKept) {
  using testing_support::HookWhen;
  struct Moment {
    const char* name;
    const char* call;
    const char* path;
    HookWhen when;
    const char* answer;  // of the commit, when it is refused
  };
  const Moment moments[] = {
      {"while the commit writes its files", "create", "/.vornakel/.tmp", HookWhen::before,
       "conflict: ほかのプログラムが world.json を変更しました。読み直してから同じ操作をやり直してください。"},
      {"as the commit is decided", "link", ".vornakel/transaction.json", HookWhen::before, nullptr},
      {"once decided, before world.json is replaced", "rename", "/world.json", HookWhen::before, nullptr},
      {"right after world.json is replaced", "rename", "/world.json", HookWhen::after, nullptr},
      {"once the journal is gone, before the session knows the files", "unlink", ".vornakel/transaction.json",
       HookWhen::after, nullptr},
  };
  struct Save {
    const char* name;
    OutsideSave how;
    bool seen_unwatched;  // a write that keeps size and time is seen only through the watch
  };
  const Save saves[] = {{"renamed over", OutsideSave::renamed_over, true},
                        {"renamed over twice", OutsideSave::renamed_over_twice, true},
                        {"written in place keeping size and time", OutsideSave::in_place_keeping_time, false},
                        {"written through a hard link in another folder", OutsideSave::through_a_link_elsewhere, false}};
  for (const bool watched : {true, false}) {
    for (const Moment& moment : moments) {
      for (const Save& save : saves) {
        if (!watched && !save.seen_unwatched) continue;
        SCOPED_TRACE(std::string(watched ? "watched, " : "not watched, ") + moment.name + ", " + save.name);
        TempFolder temp;
        ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
        if (!watched) session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
        std::filesystem::create_directory(temp.path() / "elsewhere");
        const std::string world = "/api/worlds/" + open_project_world_id(session).value();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
        OutsideWriter writer{session.root, temp.path() / "elsewhere", save.how};
        testing_support::hook_file_call(moment.call, moment.path, moment.when, save_world_outside, &writer);
        auto committed = local_api_request(session, "PATCH", world, Json{{"description", "d"}}, std::nullopt);
        const bool ran = testing_support::file_call_hook_ran();
        testing_support::clear_file_call_hook();
        ASSERT_TRUE(ran);
        if (moment.answer != nullptr) {
          ASSERT_FALSE(committed);
          EXPECT_EQ(committed.error().to_string(), moment.answer);
        } else {
          ASSERT_TRUE(committed) << committed.error().to_string();
        }
        expect_outside_save_stands(session, world, "テスタ");
      }
    }
  }
}

// Another program saves world.json by a rename right before the commit swaps its own file into
// place, then again in place while the commit's file stands there, before the commit puts the
// first save back: the second save went into the commit's file. It is that save, the newest,
// that stays in place, is read and is kept by the next commit.
struct SavesAroundTheSwap {
  std::filesystem::path root;
};

void save_in_place_into_the_swapped_file(void* context) {
  const auto& saves = *static_cast<const SavesAroundTheSwap*>(context);
  const std::string text = renamed_world_text(saves.root, "テスチ");
  std::ofstream(saves.root / "world.json", std::ios::binary | std::ios::trunc) << text;
}

void save_renamed_over_then_in_place(void* context) {
  const auto& saves = *static_cast<const SavesAroundTheSwap*>(context);
  std::ofstream(saves.root / "saved.tmp", std::ios::binary) << renamed_world_text(saves.root);
  std::filesystem::rename(saves.root / "saved.tmp", saves.root / "world.json");
  testing_support::hook_file_call("rename", "/world.json", testing_support::HookWhen::after,
                                  save_in_place_into_the_swapped_file, context);
}

TEST(SessionReload, AnOutsideSaveIntoTheCommitsFileWhileItStandsInPlaceIsKept) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    TempFolder temp;
    ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
    if (!watched) session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
    SavesAroundTheSwap saves{session.root};
    testing_support::hook_file_call("rename", "/world.json", testing_support::HookWhen::before,
                                    save_renamed_over_then_in_place, &saves);
    auto committed = local_api_request(session, "PATCH", world, Json{{"description", "d"}}, std::nullopt);
    const bool ran = testing_support::file_call_hook_ran();
    testing_support::clear_file_call_hook();
    ASSERT_TRUE(ran) << "the second save came while the commit's file stood in place";
    ASSERT_TRUE(committed) << committed.error().to_string();
    expect_outside_save_stands(session, world, "テスチ");
  }
}

// Another program opens world.json while a commit swaps its own file into place and writes
// into what it opened only once the commit has judged that file and gone on: the file it opened
// was out of place by then, the one the commit looked at (taken out by the swap) or the
// commit's own (put out again, since the program had saved by a rename before the swap). The
// save is in that file; the next read answers it, the files then hold it and the next commit
// keeps it. A program that still has the file open at the next read, and writes only after it,
// is answered by the read after that.
struct LateInPlaceSave {
  std::filesystem::path root;
  bool renamed_first;
  bool after_a_read;
  std::string text;  // what the save writes
  int fd = -1;
};

void write_what_was_opened(void* context) {
  auto& save = *static_cast<LateInPlaceSave*>(context);
  ASSERT_EQ(::ftruncate(save.fd, 0), 0);
  ASSERT_EQ(::pwrite(save.fd, save.text.data(), save.text.size(), 0), static_cast<ssize_t>(save.text.size()));
  ASSERT_EQ(::close(save.fd), 0);
  save.fd = -1;
}

void open_world_to_write_later(void* context) {
  auto& save = *static_cast<LateInPlaceSave*>(context);
  save.fd = ::open((save.root / "world.json").c_str(), O_WRONLY);
  ASSERT_GE(save.fd, 0);
  if (save.after_a_read) return;
  // The commit's last step, after every file was judged.
  testing_support::hook_file_call("unlink", ".vornakel/transaction.json", testing_support::HookWhen::after,
                                  write_what_was_opened, context);
}

void before_the_swap(void* context) {
  auto& save = *static_cast<LateInPlaceSave*>(context);
  save.text = renamed_world_text(save.root, "テスチ");
  if (!save.renamed_first) return open_world_to_write_later(context);
  std::ofstream(save.root / "saved.tmp", std::ios::binary) << renamed_world_text(save.root);
  std::filesystem::rename(save.root / "saved.tmp", save.root / "world.json");
  testing_support::hook_file_call("rename", "/world.json", testing_support::HookWhen::after, open_world_to_write_later,
                                  context);
}

// A session of a fresh project in `folder`, watched or not, that has read its world twice, and
// its world's route.
std::pair<ProjectSession, std::string> session_that_read(const std::filesystem::path& folder, bool watched) {
  ProjectSession session = create_project_session(folder, "テスト").value();
  if (!watched)
    session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
  std::string world = "/api/worlds/" + open_project_world_id(session).value();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
  return {std::move(session), std::move(world)};
}

// A commit that the late save meets at its swap.
void commit_meeting(ProjectSession& session, const std::string& world, LateInPlaceSave& save) {
  testing_support::hook_file_call("rename", "/world.json", testing_support::HookWhen::before, before_the_swap, &save);
  auto committed = local_api_request(session, "PATCH", world, Json{{"description", "d"}}, std::nullopt);
  const bool ran = testing_support::file_call_hook_ran();
  testing_support::clear_file_call_hook();
  ASSERT_TRUE(ran) << "the save was written after the commit judged the file it went into";
  ASSERT_TRUE(committed) << committed.error().to_string();
}

void expect_no_temp_files(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::directory_iterator(root))
    EXPECT_FALSE(support::is_temp_file_name(entry.path().filename().string())) << entry.path();
}

TEST(SessionReload, AnOutsideSaveIntoAFileOpenedBeforeTheCommitJudgedItIsKept) {
  using Case = std::pair<bool, bool>;  // renamed first, written after a read
  for (const auto& [renamed_first, after_a_read] : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    for (const bool watched : {true, false}) {
      SCOPED_TRACE(std::string(renamed_first ? "into the commit's own file" : "into the file looked at") +
                   (after_a_read ? ", written after the next read" : "") + (watched ? ", watched" : ", not watched"));
      TempFolder temp;
      auto [session, world] = session_that_read(temp.path() / "project", watched);
      LateInPlaceSave save{session.root, renamed_first, after_a_read, {}};
      ASSERT_NO_FATAL_FAILURE(commit_meeting(session, world, save));
      if (after_a_read) {
        auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ((*read)["name"], renamed_first ? "テスタ" : "テスト");
        write_what_was_opened(&save);
      }
      if (save.fd >= 0) ::close(save.fd);
      for (int i = 0; i < 2; ++i) {
        auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ((*read)["name"], "テスチ");
      }
      EXPECT_EQ(support::parse_json_text(file_text(session.root / "world.json")).value()["name"], "テスチ");
      ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "e"}}, std::nullopt));
      const Json stored = support::parse_json_text(testing_support::expect_files_agree(session.root)).value();
      EXPECT_EQ(stored["world"]["name"], "テスチ");
      EXPECT_EQ(stored["world"]["description"], "e");
      // Nothing the commits took out is left beside the files.
      ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
      expect_no_temp_files(session.root);
    }
  }
}

// The same late save, with no request after it: the session closing puts it in place.
TEST(SessionReload, AnOutsideSaveIntoAFileTheLastCommitTookOutIsKeptWhenTheSessionCloses) {
  for (const bool renamed_first : {false, true}) {
    for (const bool watched : {true, false}) {
      SCOPED_TRACE(std::string(renamed_first ? "into the commit's own file" : "into the file looked at") +
                   (watched ? ", watched" : ", not watched"));
      TempFolder temp;
      std::filesystem::path root;
      {
        auto [session, world] = session_that_read(temp.path() / "project", watched);
        root = session.root;
        LateInPlaceSave save{session.root, renamed_first, false, {}};
        ASSERT_NO_FATAL_FAILURE(commit_meeting(session, world, save));
        if (save.fd >= 0) ::close(save.fd);
      }
      EXPECT_EQ(support::parse_json_text(file_text(root / "world.json")).value()["name"], "テスチ");
      ProjectSession reopened = open_project_session(root).value();
      EXPECT_EQ(reopened.state.world["name"], "テスチ");
      expect_no_temp_files(root);
    }
  }
}

// On a file system whose clock moves in ticks, a write in the same tick as the one before, of the
// same size, leaves a file's stamp as it was. So a stamp taken within the tick of a file's last
// change (as every stamp of a file the session just wrote is) proves nothing: without the watch
// the next request compares the files with what its state writes them as, and reads them again
// unless they hold just that; with the watch, what it saw since tells. A stamp taken a tick or
// more after the change proves the file unchanged. (A world name that only the session's memory
// holds tells the state kept from the files read; a request that reads the files again makes a
// new look, one that keeps the state keeps the look it knew. A write the clock did not show is
// made by setting the known stamp to the one after the write.)
TEST(SessionReload, AStampTakenWithinTheTickOfAChangeProvesNothing) {
  struct Case {
    const char* name;
    bool watched;
    bool settled;            // the known stamps were taken a tick after the files' last change
    bool written_unstamped;  // world.json written in place, its known stamp the one after that
    bool remembered;         // the live state holds a name the files don't
    const char* answer;
    bool same_look;
  };
  const Case cases[] = {
      {"settled stamps, not watched", false, true, false, true, "記憶", true},
      {"stamps of the tick of the change, not watched", false, false, false, true, "テスト", false},
      {"stamps of the tick of the change, not watched, files as the state writes them", false, false, false, false,
       "テスト", true},
      {"stamps of the tick of the change, not watched, a write they don't show", false, false, true, false, "テスタ",
       false},
      {"stamps of the tick of the change, watched", true, false, false, true, "記憶", true},
      {"stamps of the tick of the change, watched, a write they don't show", true, false, true, false, "テスタ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
    if (!c.watched)
      session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
    else if (!session.files_watch.watch)
      GTEST_SKIP() << "no watch on this file system";
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
    ASSERT_TRUE(session.known_files.has_value());
    if (c.written_unstamped) {
      const std::filesystem::path path = session.root / "world.json";
      const std::string text = renamed_world_text(session.root);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      session.known_files->world = stamp_file(path).value();
    }
    for (const StateFile file : kStateFiles) {
      FileStamp& stamp = stamp_of(*session.known_files, file);
      stamp.taken_ns = stamp.changed_ns + (c.settled ? kFileClockTickNs : 0);
    }
    const std::uint64_t look = session.known_files->look;
    if (c.remembered) session.state.world["name"] = "記憶";
    // An event in the root that touches none of the files: a watched session looks at them.
    std::ofstream(session.root / "scratch").flush();
    auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ((*read)["name"], c.answer);
    ASSERT_TRUE(session.known_files.has_value());
    EXPECT_EQ(session.known_files->look == look, c.same_look);
  }
}

// A read answers what the files hold now, also after changes no event in the project's folders
// tells of: a write through a hard link in another folder, and the project's parent folder
// renamed with a changed copy put where it was.
TEST(SessionReload, ReadsNeverAnswerWhatTheFilesNoLongerHold) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& root, const std::filesystem::path& temp)> change;
  };
  const Case cases[] = {
      {"world.json written through a hard link made in another folder",
       [](const std::filesystem::path& root, const std::filesystem::path& temp) {
         std::filesystem::create_directory(temp / "elsewhere");
         std::filesystem::create_hard_link(root / "world.json", temp / "elsewhere" / "world.json");
         rewrite_keeping_mtime(temp / "elsewhere" / "world.json", renamed_world_text(root), false);
       }},
      {"the parent folder renamed and a changed copy put where it was",
       [](const std::filesystem::path& root, const std::filesystem::path&) {
         const std::filesystem::path parent = root.parent_path();
         const std::filesystem::path moved = parent.parent_path() / "moved";
         std::filesystem::rename(parent, moved);
         std::filesystem::copy(moved, parent, std::filesystem::copy_options::recursive);
         const std::string text = renamed_world_text(root);
         std::ofstream(root / "world.json", std::ios::binary | std::ios::trunc) << text;
       }},
  };
  // Where the folders on the way to the root can't be watched, a read looks where its path leads.
  enum class Watch { whole, folders_only, none };
  for (const Watch watch : {Watch::whole, Watch::folders_only, Watch::none}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (watch == Watch::whole          ? ", watched"
                                          : watch == Watch::folders_only ? ", the way not watched"
                                                                         : ", not watched"));
      TempFolder temp;
      std::filesystem::create_directory(temp.path() / "parent");
      ProjectSession session = create_project_session(temp.path() / "parent" / "project", "テスト").value();
      if (watch == Watch::none)
        session.files_watch = StateFilesWatch{.watch = std::nullopt, .refused = true, .way_watched = false, .files = {}};
      if (watch == Watch::folders_only) {
        const std::filesystem::path folders[] = {session.root, session.root / ".vornakel"};
        session.files_watch = StateFilesWatch{.watch = support::FolderWatch::open(folders), .refused = false,
                                              .way_watched = false, .files = {}};
        session.known_files.reset();
      }
      const std::string world = "/api/worlds/" + open_project_world_id(session).value();
      ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "d"}}, std::nullopt));
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
      c.change(session.root, temp.path());
      for (int i = 0; i < 2; ++i) {
        auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ((*read)["name"], "テスタ");
      }
      ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "e"}}, std::nullopt));
      const Json stored = support::parse_json_text(testing_support::expect_files_agree(session.root)).value();
      EXPECT_EQ(stored["world"]["name"], "テスタ");
      // A project moved away is left as it was.
      if (std::filesystem::exists(temp.path() / "moved")) {
        const std::filesystem::path moved = temp.path() / "moved" / "project";
        EXPECT_EQ(support::parse_json_text(file_text(moved / "world.json")).value()["name"], "テスト");
        const Json moved_state = support::parse_json_text(file_text(moved / ".vornakel/project.json")).value();
        EXPECT_EQ(moved_state["world"]["description"], "d");
      }
    }
  }
}

// The open remembers that the active draft passes the whole check and the texts it wrote the
// draft's document as; another program that saves the project (state file and world file alike,
// so that neither is taken for an outside edit of the other) before the first save of a version
// leaves neither standing: a document that fails the check is refused, one that passes is saved
// as the files now hold it.
TEST(SessionReload, FirstVersionAfterTheOpenIsMadeOfWhatTheFilesHoldNow) {
  struct Case {
    const char* name;
    std::function<void(Json& objects, const std::string& child)> edit;
    bool refused;
  };
  const Case cases[] = {
      {"a parent cycle", [](Json& objects, const std::string& child) { objects[child]["parent_id"] = child; }, true},
      {"an object renamed", [](Json& objects, const std::string& child) { objects[child]["name"] = "よそで付けた名前"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::filesystem::path root = testing_support::new_project(temp);
    ProjectSession session = open_project_session(root).value();
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    const std::string draft_id = session.state.active_draft_id;
    // The draft is read first, as a client does before saving.
    ASSERT_TRUE(local_api_request(session, "GET", world + "/drafts/" + draft_id, nullptr, std::nullopt));

    ProjectState outside = read_project_state_file(root).value();
    Json& document = outside.drafts[draft_id]["document"];
    std::string child;
    for (const auto& [id, object] : document["objects"].items())
      if (id != document["root_object_id"]) child = id;
    ASSERT_FALSE(child.empty());
    c.edit(document["objects"], child);
    outside.generation += 1;
    std::ofstream(root / ".vornakel/project.json", std::ios::binary | std::ios::trunc) << project_state_text(outside);
    std::ofstream(root / "world.json", std::ios::binary | std::ios::trunc)
        << support::to_pretty_json(world_file_value(outside));

    const Json body{{"draft_id", draft_id}, {"draft_revision", outside.drafts[draft_id]["draft_revision"]}};
    auto saved = local_api_request_text(session, "POST", world + "/versions", body, std::nullopt);
    const Json stored = support::parse_json_text(file_text(root / ".vornakel/project.json")).value();
    if (c.refused) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, "invalid_document") << saved.error().to_string();
      EXPECT_TRUE(stored["versions"].empty());
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().to_string();
    const Json version = support::parse_json_text(*saved).value();
    EXPECT_EQ(version["document"]["objects"][child]["name"], "よそで付けた名前");
    EXPECT_TRUE(support::json_equal(stored["versions"][version["id"].get<std::string>()]["document"], document));
    testing_support::expect_files_agree(root);
  }
}

// The open keeps the texts it wrote the active draft's document as in the state file, and none of
// the world file's text it compared: the session holds the draft's collections once. The
// session's first commits copy them (moved to the world file's depth there) where the document is
// unchanged and write what changed, so the files stay the renderings of the state, whichever
// commit comes first.
TEST(SessionReload, FirstCommitsAfterTheOpenWriteTheFilesOfTheirState) {
  const auto rename = [](ProjectSession& session, const std::string& world) {
    const Json body = {{"operation_id", "e1"},
                       {"type", "edit.batch"},
                       {"payload",
                        {{"operations",
                          Json::array({{{"type", "object.rename"}, {"target_object_id", "object.floor"}, {"name", "地面"}}})}}}};
    return local_api_request(session, "POST", world + "/drafts/" + session.state.active_draft_id + "/commands", body,
                             std::nullopt);
  };
  const auto save_version = [](ProjectSession& session, const std::string& world) {
    const Json& draft = session.state.drafts[session.state.active_draft_id];
    const Json body{{"draft_id", session.state.active_draft_id}, {"draft_revision", draft["draft_revision"]}};
    return local_api_request(session, "POST", world + "/versions", body, std::nullopt);
  };
  using Request = std::function<Result<Json, CodeMessageError>(ProjectSession&, const std::string&)>;
  const std::pair<const char*, std::vector<Request>> cases[] = {
      {"an edit, then a version", {rename, save_version}},
      {"a version, then an edit", {save_version, rename}},
  };
  for (const auto& [name, requests] : cases) {
    SCOPED_TRACE(name);
    TempFolder temp;
    const std::filesystem::path root = testing_support::new_project(temp);
    ProjectSession session = open_project_session(root).value();
    const support::JsonEntryTexts* kept = session.draft_memory.texts(session.state.active_draft_id, session.known_files);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->members.contains("objects"));
    EXPECT_TRUE(kept->second_members.empty());
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    for (const Request& request : requests) {
      auto reply = request(session, world);
      ASSERT_TRUE(reply) << reply.error().to_string();
      testing_support::expect_files_agree(root);
    }
    const Json shown = support::parse_json_text(file_text(root / "world.json")).value();
    EXPECT_EQ(shown["document"]["objects"]["object.floor"]["name"], "地面");
  }
}

// What the session's own commits and reads do to the files is no news to it: after either, on a
// file system the watch serves, the next read finds the files as the session knows them without
// looking at them, whichever request came before.
TEST(SessionReload, TheSessionsOwnRequestsLeaveTheNextReadToItsMemory) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
  if (!session.files_watch.watch) GTEST_SKIP() << "no watch on this file system";
  const std::string world = "/api/worlds/" + open_project_world_id(session).value();
  const std::string draft = world + "/drafts/" + session.state.active_draft_id;
  const std::pair<const char*, Json> requests[] = {
      {"GET", nullptr},
      {"PATCH", Json{{"description", "d"}}},
      {"GET", nullptr},
      {"PATCH", Json{{"name", "テスタ"}}},
  };
  for (const auto& [method, body] : requests) {
    SCOPED_TRACE(std::string(method) + " " + body.dump());
    ASSERT_TRUE(local_api_request(session, method, world, body, std::nullopt));
    ASSERT_TRUE(local_api_request(session, "GET", draft, nullptr, std::nullopt));
    wait_for_released_trees();
    auto lock = lock_project_session_to_read(session);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->files_unchanged);
  }
}

// The lock file stays open between a session's requests. Whatever happened to ".vornakel/lock"
// since, a request holds the lock that every other holder takes by that name: while another
// holds it, reads, writes and the running preview's requests alike answer `conflict` and nothing
// is written.
TEST(SessionReload, WarmSessionHoldsTheLockOthersTakeByName) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lock, const std::filesystem::path& temp)> change;
    const char* answer;  // while another tries to hold the lock
  };
  const char* busy = "conflict: 別のウィンドウがこのプロジェクトを保存しています。再試行してください。";
  const Case cases[] = {
      {"the lock file as it was", [](const auto&, const auto&) {}, busy},
      {"the lock file removed", [](const auto& lock, const auto&) { std::filesystem::remove(lock); }, busy},
      {"the lock file removed and made again",
       [](const auto& lock, const auto&) {
         std::filesystem::remove(lock);
         std::ofstream(lock, std::ios::binary).flush();
       },
       busy},
      {"the lock file replaced by a link",
       [](const auto& lock, const auto& temp) {
         std::filesystem::remove(lock);
         std::filesystem::create_symlink(temp / "elsewhere", lock);
       },
       "unsafe_path: シンボリックリンクは使用できません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
    const std::string world = "/api/worlds/" + open_project_world_id(session).value();
    const std::string draft = world + "/drafts/" + session.state.active_draft_id;
    ASSERT_TRUE(local_api_request(session, "POST", draft + "/preview-session",
                                  Json{{"draft_revision", session.state.drafts[session.state.active_draft_id]["draft_revision"]}},
                                  std::nullopt));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(local_api_request(session, "GET", world, nullptr, std::nullopt));
      ASSERT_TRUE(local_api_request(session, "GET", "/api/local-preview", nullptr, std::nullopt));
    }
    const std::filesystem::path lock_path = session.root / kLockFile;
    c.change(lock_path, temp.path());
    auto other = lock_project_folder(session.root);
    const auto files = testing_support::folder_snapshot(session.root);
    // The preview's request first: the others take the lock again by name when they find it gone.
    for (const auto& [method, path] : {std::pair<const char*, std::string>{"GET", "/api/local-preview"}, {"GET", world},
                                       {"PATCH", world}}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      auto answer = local_api_request(session, method, path, Json{{"name", "テスタ"}}, std::nullopt);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().to_string(), c.answer);
    }
    EXPECT_EQ(testing_support::folder_snapshot(session.root), files);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "elsewhere"));
    // Once the other lets go (or the link is gone) the session works on as before.
    if (other) other->release();
    if (std::filesystem::is_symlink(lock_path)) std::filesystem::remove(lock_path);
    ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"name", "テスタ"}}, std::nullopt));
    auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["name"], "テスタ");
    ASSERT_TRUE(local_api_request(session, "GET", "/api/local-preview", nullptr, std::nullopt));
    EXPECT_TRUE(lock_project_folder(session.root)) << "the session lets go of the lock after each request";
  }
}

// A refused request after the handler changed the live state leaves the state as the files
// hold it, also when the session was warm, and the next request builds on that.
TEST(SessionReload, RefusedRequestOnAWarmSessionIsUndone) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
  const std::string world = "/api/worlds/" + open_project_world_id(session).value();
  ASSERT_TRUE(local_api_request(session, "PATCH", world, Json{{"description", "前"}}, std::nullopt));
  const ProjectState before = session.state;
  const auto files = testing_support::folder_snapshot(session.root);
  // The name is taken before the settings are refused.
  auto refused = local_api_request(session, "PATCH", world, Json{{"name", "後"}, {"settings", "DiceBot"}}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(project_states_equal(session.state, before));
  EXPECT_EQ(testing_support::folder_snapshot(session.root), files);
  auto read = local_api_request(session, "GET", world, nullptr, std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["name"], "テスト");
  EXPECT_EQ((*read)["description"], "前");
}

// Reads write nothing: a read makes no changing file call beyond the one that opening the project
// lock file makes (it is opened with create, once per session while the name names it).
TEST(SessionReload, ReadsMakeNoChangingFileCall) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "テスト").value();
  const std::string world = "/api/worlds/" + open_project_world_id(session).value();
  const std::string draft = world + "/drafts/" + session.state.active_draft_id;
  auto changing_calls = [](const std::function<void()>& run) {
    testing_support::FileFaultScope scope(testing_support::FaultAction::count);
    run();
    return testing_support::disarm_file_faults();
  };
  const std::uint64_t lock_only = changing_calls([&] { ASSERT_TRUE(lock_project_folder(session.root)); });
  for (const std::string& path : {world, draft, draft + "/history", std::string("/api/assets")}) {
    SCOPED_TRACE(path);
    EXPECT_LE(changing_calls([&] { ASSERT_TRUE(local_api_request(session, "GET", path, nullptr, std::nullopt)); }), lock_only);
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
