#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "file_fault_layer.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "project_fixture.hpp"
#include "support/clock.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The change a test commits: a new world name, a new object in the draft, a new asset record.
void change(ProjectState& state, std::string_view name) {
  state.world["name"] = name;
  Json& draft = state.drafts[state.active_draft_id];
  draft["document"]["objects"]["object.extra"] = {{"id", "object.extra"}, {"kind", "group"}};
  state.assets["asset_a"] = {{"id", "asset_a"}, {"status", "missing"}, {"kind", "image"}};
}

struct CommitCase {
  fs::path root;
  ProjectState live;
  std::string old_text;
};

CommitCase copy_of(const fs::path& template_root, const fs::path& to) {
  fs::copy(template_root, to, fs::copy_options::recursive);
  CommitCase c{to, *read_project_state_file(to), file_text(to / ".vornakel/project.json")};
  change(c.live, "新しい名前");
  return c;
}

// The next load, by a session that knows the old state.
std::string load_and_check(const CommitCase& c) {
  ProjectState probe = *read_project_state_file(c.root);
  auto reloaded = reload_project_state(c.root, probe);
  EXPECT_TRUE(reloaded) << reloaded.error().to_string();
  return expect_files_agree(c.root);
}

TEST(CommitJournal, CommitWritesThreeAgreeingFilesAndRemovesTheJournal) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  CommitCase c = copy_of(root, temp.path() / "copy");
  const std::uint64_t generation = c.live.generation;
  c.live.world.erase("updated_at");
  support::ManualClock clock(1'700'000'000'123);
  ASSERT_TRUE(commit_project_transaction(c.root, c.live, clock));
  EXPECT_EQ(c.live.generation, generation + 1);
  EXPECT_TRUE(support::json_equal(c.live.world["updated_at"], Json(std::uint64_t{1'700'000'000'123})));
  EXPECT_EQ(expect_files_agree(c.root), project_state_text(c.live));
  EXPECT_EQ(temp.names("copy/.vornakel"), (std::vector<std::string>{"lock", "project.json"}));
}

// Each commit hands the files its renames replace to another thread to close: commits in a row
// hold no more descriptors than one does once that thread is done, and no replaced file stays
// open (its blocks would never be freed).
TEST(CommitJournal, CommitsInARowHoldTheDescriptorsOfOne) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState live = *read_project_state_file(root);
  wait_for_released_trees();
  // (Measured from here: the tests that ran before in this process are not this one's concern.)
  const std::size_t nameless_at_start = held_descriptors().nameless_files;
  ASSERT_TRUE(commit_project_transaction(root, live));
  wait_for_released_trees();
  const HeldDescriptors before = held_descriptors();
  EXPECT_EQ(before.nameless_files, nameless_at_start);
  for (int i = 0; i < 20; ++i) {
    change(live, "名前" + std::to_string(i));
    ASSERT_TRUE(commit_project_transaction(root, live));
    ASSERT_TRUE(commit_project_state_file(root, live, support::SystemClock::instance()));
  }
  wait_for_released_trees();
  EXPECT_EQ(held_descriptors(), before);
  EXPECT_EQ(expect_files_agree(root), project_state_text(live));
}

// A commit as the request cycle makes it (guarded by a look at the files under the same lock,
// so that the world file and the manifest are swapped into place), or an unguarded one.
Result<void, CodeMessageError> commit_as(bool watched, CommitCase& c, const support::Clock& clock) {
  if (!watched) return commit_project_transaction(c.root, c.live, clock);
  StateFilesWatch watch;
  (void)watch.watch_from_here(c.root);
  WatchedCommit commit{watch.look_at_files(c.root, c.live.generation), &watch, {}};
  EXPECT_TRUE(commit.looked_at);
  return commit_project_transaction(c.root, c.live, clock, nullptr, {}, nullptr, &commit);
}

// Every changing file call of a commit, in turn, fails or ends the process. The next load sees
// the old or the new state with the three files agreeing; a commit that reported success is
// seen as new, one that reported an error as old. So for a guarded commit as for an unguarded one.
TEST(CommitJournal, EveryFaultingCallLeavesOldOrNewState) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  support::ManualClock clock(1'800'000'000'000);
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "guarded" : "unguarded");
    const std::string run = watched ? "guarded" : "unguarded";
    CommitCase clean = copy_of(root, temp.path() / ("clean-" + run));
    std::uint64_t calls = 0;
    {
      FileFaultScope scope(FaultAction::count);
      ASSERT_TRUE(commit_as(watched, clean, clock));
      calls = disarm_file_faults();
    }
    const std::string new_text = file_text(clean.root / ".vornakel/project.json");
    ASSERT_GT(calls, 10u);

    for (std::uint64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE("failing call " + std::to_string(k));
      CommitCase failed = copy_of(root, temp.path() / ("fail-" + run + std::to_string(k)));
      Result<void, CodeMessageError> reported;
      {
        FileFaultScope scope(FaultAction::fail, k);
        reported = commit_as(watched, failed, clock);
      }
      const std::string seen = load_and_check(failed);
      EXPECT_EQ(seen, reported ? new_text : failed.old_text) << (reported ? "success" : reported.error().to_string());

      SCOPED_TRACE("process ends at call " + std::to_string(k));
      CommitCase crashed = copy_of(root, temp.path() / ("exit-" + run + std::to_string(k)));
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        arm_file_faults(FaultAction::exit, k);
        (void)commit_as(watched, crashed, clock);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), kFaultExitCode);
      const std::string after_crash = load_and_check(crashed);
      EXPECT_TRUE(after_crash == new_text || after_crash == crashed.old_text);
    }
  }
}

// A real child commits in a loop and is killed at some moment; each generation's state carries
// its own name, so the loaded state must be whole and one the child committed.
TEST(CommitJournal, SigkillMidCommitLeavesAWholeState) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState big = *read_project_state_file(root);
  Json& objects = big.drafts[big.active_draft_id]["document"]["objects"];
  for (int i = 0; i < 5000; ++i)
    objects["object.n" + std::to_string(i)] = {{"id", "object.n" + std::to_string(i)}, {"kind", "group"},
                                              {"name", std::string(40, 'x')}};
  big.world["name"] = "n" + std::to_string(big.generation + 1);
  ASSERT_TRUE(commit_project_transaction(root, big));

  // Temporary files of a stopped commit stay behind; new ones show the kill came mid-commit.
  const auto temporary_files = [&] {
    int n = 0;
    for (const fs::path& folder : {root, root / ".vornakel"})
      for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().starts_with(".tmp");
    return n;
  };
  int interrupted = 0;
  std::mt19937 random(7);
  // At least four kills; on a loaded machine one may come before the child's first commit has
  // begun, so the kills go on until one has met a commit.
  for (int round = 0; round < 4 || (interrupted == 0 && round < 40); ++round) {
    const int temporary_before = temporary_files();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ProjectState state = *read_project_state_file(root);
      (void)::write(ready[1], "r", 1);
      for (;;) {
        state.world["name"] = "n" + std::to_string(state.generation + 1);
        if (!commit_project_transaction(root, state)) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(20'000 + std::uniform_int_distribution<int>(0, 60'000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    interrupted += fs::exists(root / ".vornakel/transaction.json") || temporary_files() > temporary_before;

    ProjectState probe = *read_project_state_file(root);
    ASSERT_TRUE(reload_project_state(root, probe));
    expect_files_agree(root);
    EXPECT_TRUE(support::json_equal(probe.world["name"], Json("n" + std::to_string(probe.generation))));
  }
  EXPECT_GT(interrupted, 0);
}

// The calls of one commit (or of a journal's completion), as the fault layer traced them.
std::vector<std::string> traced_calls(const std::function<void()>& run) {
  trace_file_calls(true);
  run();
  trace_file_calls(false);
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < traced_file_call_count(); ++i) calls.emplace_back(traced_file_call(i));
  return calls;
}

// What a power loss at any moment may keep of a commit depends on its flushes: the three staged
// files flushed (together) before the journal is linked, the journal's folder flushed before
// any file is put in place, both folders flushed after the last of them and before the journal
// is removed, and the removal flushed. So for a guarded commit, an unguarded one and a journal's
// completion (which links no journal).
TEST(CommitJournal, FlushesComeBeforeWhatReliesOnThem) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  support::ManualClock clock(1'800'000'000'000);
  enum class Run { unguarded, guarded, recovery };
  for (const Run run : {Run::unguarded, Run::guarded, Run::recovery}) {
    const std::string name = run == Run::unguarded ? "unguarded" : run == Run::guarded ? "guarded" : "recovery";
    SCOPED_TRACE(name);
    CommitCase c = copy_of(root, temp.path() / name);
    if (run == Run::recovery) {
      c.live.generation += 1;
      auto staged = stage_project_files(c.root, c.live);
      ASSERT_TRUE(staged);
      ASSERT_TRUE(write_transaction_journal(staged->project_state, c.root, kJournalFile));
    }
    const fs::path at = fs::canonical(c.root);
    const std::string folder = (at / ".vornakel").string(), top = at.string();
    const std::string journal = (at / kJournalFile).string();
    const std::vector<std::string> calls = traced_calls([&] {
      if (run == Run::recovery) {
        ProjectState probe = *read_project_state_file(c.root);
        ASSERT_TRUE(reload_project_state(c.root, probe));
      } else {
        ASSERT_TRUE(commit_as(run == Run::guarded, c, clock));
      }
    });
    ASSERT_LT(calls.size(), 512u);
    const auto first = [&](const std::string& call) {
      return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto last = [&](const std::string& call) {
      const auto found = std::find(calls.rbegin(), calls.rend(), call);
      return found == calls.rend() ? std::ptrdiff_t{-1} : calls.rend() - found - 1;
    };
    const auto placed = [&](std::string_view target) {
      const std::string path = (at / target).string();
      return std::min(first("rename " + path), first("swap " + path));
    };
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(calls.size());
    const std::ptrdiff_t linked = run == Run::recovery ? -1 : first("link " + journal);
    if (run != Run::recovery) {
      ASSERT_LT(linked, end);
    }
    const std::ptrdiff_t first_placed = std::min({placed(kProjectStateFile), placed("world.json"), placed("manifest.json")});
    const std::ptrdiff_t last_placed = std::max({placed(kProjectStateFile), placed("world.json"), placed("manifest.json")});
    ASSERT_LT(last_placed, end);
    // The staged files, flushed before the journal (or, completing one, before the first rename).
    std::vector<std::string> staged_flushes;
    for (std::ptrdiff_t i = 0; i < (run == Run::recovery ? first_placed : linked); ++i)
      if (calls[i].starts_with("fsync ") && fs::path(calls[i].substr(6)).filename().string().starts_with(".tmp"))
        staged_flushes.push_back(fs::path(calls[i].substr(6)).parent_path().string());
    std::sort(staged_flushes.begin(), staged_flushes.end());
    EXPECT_EQ(staged_flushes, (std::vector<std::string>{top, top, folder}));
    if (run != Run::recovery) {
      const auto folder_flushed = std::find(calls.begin() + linked, calls.end(), "fsync " + folder) - calls.begin();
      EXPECT_LT(folder_flushed, first_placed) << "the journal's folder is flushed before any file is put in place";
    }
    const std::ptrdiff_t removed = first("unlink " + journal);
    ASSERT_LT(removed, end);
    for (const std::string& flushed : {folder, top}) {
      const auto at_end = std::find(calls.begin() + last_placed, calls.end(), "fsync " + flushed) - calls.begin();
      EXPECT_LT(at_end, removed) << flushed << " is flushed after the last rename and before the journal goes";
    }
    EXPECT_GT(last("fsync " + folder), removed) << "the journal's removal is flushed";
    EXPECT_EQ(expect_files_agree(c.root), project_state_text(c.live));
  }
}

TEST(CommitJournal, JournalLeftBehindIsCompletedByTheNextReload) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  CommitCase c = copy_of(root, temp.path() / "copy");
  c.live.generation += 1;
  auto staged = stage_project_files(c.root, c.live);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(write_transaction_journal(staged->project_state, c.root, kJournalFile));
  ASSERT_TRUE(staged->project_state.persist());  // stopped after the first rename
  staged->world.drop();
  staged->manifest.drop();

  ProjectState probe = *read_project_state_file(c.root);
  ASSERT_TRUE(reload_project_state(c.root, probe));
  EXPECT_EQ(expect_files_agree(c.root), project_state_text(c.live));
  EXPECT_TRUE(project_states_equal(probe, c.live));
}

// Completing a journal can itself be interrupted at any changing call; the journal stays
// until the completion is whole, so a later load still ends at the journal's state.
TEST(CommitJournal, EveryFaultDuringRecoveryKeepsTheJournalDecisive) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  CommitCase c = copy_of(root, temp.path() / "template");
  c.live.generation += 1;
  {
    auto staged = stage_project_files(c.root, c.live);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(write_transaction_journal(staged->project_state, c.root, kJournalFile));
  }
  const std::string new_text = project_state_text(c.live);
  const auto reload = [](const fs::path& at) {
    ProjectState probe = *read_project_state_file(at);
    return reload_project_state(at, probe);
  };
  std::uint64_t calls = 0;
  {
    const fs::path counted = temp.path() / "counted";
    fs::copy(c.root, counted, fs::copy_options::recursive);
    FileFaultScope scope(FaultAction::count);
    ASSERT_TRUE(reload(counted));
    calls = disarm_file_faults();
  }
  ASSERT_GT(calls, 5u);
  for (std::uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    const fs::path at = temp.path() / ("recover" + std::to_string(k));
    fs::copy(c.root, at, fs::copy_options::recursive);
    {
      FileFaultScope scope(FaultAction::fail, k);
      (void)reload(at);
    }
    ASSERT_TRUE(reload(at));
    EXPECT_EQ(expect_files_agree(at), new_text);
  }
}

TEST(CommitJournal, ReloadTakesTheWorldIdIntoAccount) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  TempFolder other_temp;
  const fs::path other = new_project(other_temp, "別のワールド");
  ProjectState live = *read_project_state_file(root);

  // A journal of another world is refused before it touches anything.
  fs::copy_file(other / ".vornakel/project.json", root / ".vornakel/transaction.json");
  const auto before = folder_snapshot(root);
  auto refused = reload_project_state(root, live);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), new_code_message_error("conflict", "プロジェクトが変更されました。開き直してください。"));
  EXPECT_EQ(folder_snapshot(root), before);
  EXPECT_TRUE(project_states_equal(live, *read_project_state_file(root)));

  // So is a state file of another world.
  fs::remove(root / ".vornakel/transaction.json");
  fs::copy_file(other / ".vornakel/project.json", root / ".vornakel/project.json", fs::copy_options::overwrite_existing);
  ASSERT_FALSE(reload_project_state(root, live));
}

TEST(CommitJournal, OutsideDocumentEditGivesADraftlessProjectItsFirstDraftAndCommits) {
  TempFolder temp;
  const fs::path root = new_project(temp);
  ProjectState state = *read_project_state_file(root);
  // A project made for a pulled web version: no drafts, one mirrored version.
  Json document = state.drafts[state.active_draft_id]["document"];
  state.versions["version_1"] = {{"id", "version_1"}, {"name", "v1"}, {"created_at", 5}, {"document", document}};
  state.drafts = Json::object();
  state.active_draft_id.clear();
  state.mirror_versions = true;
  ASSERT_TRUE(commit_project_transaction(root, state));
  const std::uint64_t generation = state.generation;

  Json world = *read_project_json_file(root, "world.json");
  EXPECT_TRUE(support::json_equal(world["source_version_name"], Json("v1")));
  world["document"]["objects"]["object.root"]["name"] = "外で編集";
  world["name"] = "外の名前";
  ASSERT_TRUE(write_project_file_bytes(root, "world.json", support::to_pretty_json(world)));

  ASSERT_TRUE(reload_project_state(root, state));
  ASSERT_EQ(state.drafts.size(), 1u);
  EXPECT_EQ(state.generation, generation + 1);
  const Json& draft = state.drafts[state.active_draft_id];
  EXPECT_TRUE(support::json_equal(draft["name"], Json("外の名前")));
  EXPECT_TRUE(support::json_equal(draft["document"], world["document"]));
  expect_files_agree(root);
}

}  // namespace
}  // namespace vornakel::local_authoring
