/*
 * Runs the activity lock on real lock files, with forked helper processes standing in for other
 * instances of the application. A helper reports its attempt while still holding what it got, so a
 * test reads that report before it touches the shared files. Results are flattened to text and
 * compared with the expected failures. The cases go from shared instances and installs to counted
 * commands, a delayed start and odd things standing at the runtime paths.
 */
#include "desktop/activity_lock.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/tests/helpers.hpp"
#include "support/file_lock.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using support::FileLock;
using support::LockMode;
using testing::ForkedHelper;
using testing::HelperChannel;
using testing::TempUserFolders;

// Code and message are both compared, so a change of wording in the lock code fails these tests. A
// refused start or command sees in_progress, while busy and others refuse the install itself.
const ActivityError in_progress{"update_in_progress", "アプリのインストール・更新中です。完了してから起動してください。"};
const ActivityError busy{"update_busy", "保存や読み込みを完了してから更新してください。"};
const ActivityError others{"other_instances_running", "他の制作ツールやAI接続を終了してから更新してください。"};
const ActivityError state_unknown{"activity_error",
                                  "アプリの実行状態を確認できません。アクセス権を確認して起動し直してください。"};

std::string describe(const ActivityError& e) { return e.code + " " + e.message; }

// Success becomes a bare "ok" without its value, because the text has to pass through a helper's
// channel. The result is taken by reference, so a lock made inside the call lives until the end of
// that statement.
template <class T>
std::string outcome(const Result<T, ActivityError>& r) {
  return r ? "ok" : describe(r.error());
}

// A helper instance: takes the activity lock, reports how that went, and holds it until let go.
std::function<void(HelperChannel&)> instance() {
  return [](HelperChannel& channel) {
    // The lock stays in scope through the wait, so a report of "ok" means it is held until the
    // test lets the helper go.
    auto lock = acquire_activity_lock();
    channel.report(outcome(lock));
    channel.wait_for_release();
  };
}

// A helper that installs: takes the lock, then the update lock, and holds both until let go.
std::function<void(HelperChannel&)> installer() {
  return [](HelperChannel& channel) {
    auto lock = acquire_activity_lock();
    if (!lock) return channel.report(outcome(lock));
    auto guard = lock_for_update_install(*lock);
    channel.report(outcome(guard));
    channel.wait_for_release();
  };
}

// A probe: the lock it gets is released before the answer comes back. It fails on a shared holder
// too, even one in this same process, which CountedCommandsHoldOffAnInstall relies on.
bool exclusively_lockable(const fs::path& file) { return FileLock::try_lock(file, LockMode::exclusive).has_value(); }

TEST(ActivityLock, InstancesShareItAndAnInstallNeedsItAlone) {
  TempUserFolders folders;
  ForkedHelper first(instance());
  ASSERT_EQ(first.next_report(), "ok");

  auto lock = acquire_activity_lock();
  ASSERT_EQ(outcome(lock), "ok");
  EXPECT_EQ(outcome(lock_for_update_install(*lock)), describe(others));
  // The failed attempt left this process's shared lock in place.
  ForkedHelper second(instance());
  EXPECT_EQ(second.next_report(), "ok");
  EXPECT_EQ(outcome(lock_for_update_install(*lock)), describe(others));

  // Both helpers have to be gone first: one remaining instance would turn the next install attempt
  // into others.
  first.finish();
  second.finish();
  {
    auto guard = lock_for_update_install(*lock);
    ASSERT_EQ(outcome(guard), "ok");
    // The guard binds its own process too: a command gets in_progress, a second install gets busy.
    EXPECT_EQ(outcome(begin_command_activity(*lock)), describe(in_progress));
    EXPECT_EQ(outcome(lock_for_update_install(*lock)), describe(busy));
    ForkedHelper during(instance());
    EXPECT_EQ(during.next_report(), describe(in_progress));
  }
  // Released: commands and new instances work again.
  EXPECT_EQ(outcome(begin_command_activity(*lock)), "ok");
  ForkedHelper after(instance());
  EXPECT_EQ(after.next_report(), "ok");
}

TEST(ActivityLock, AnInstallingProcessKeepsEveryOtherStartOut) {
  TempUserFolders folders;
  ForkedHelper installing(installer());
  ASSERT_EQ(installing.next_report(), "ok");
  EXPECT_EQ(outcome(acquire_activity_lock()), describe(in_progress));
  installing.finish();
  EXPECT_EQ(outcome(acquire_activity_lock()), "ok");
}

TEST(ActivityLock, CountedCommandsHoldOffAnInstall) {
  TempUserFolders folders;
  auto lock = acquire_activity_lock();
  ASSERT_TRUE(lock);
  {
    auto first = begin_command_activity(*lock);
    auto second = begin_command_activity(*lock);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(outcome(lock_for_update_install(*lock)), describe(busy));
    // The count goes from two to one here, and one is enough to refuse. The second command isn't
    // ended by hand: leaving the block drops it, the count reaches zero and the next attempt
    // succeeds.
    end_command_activity(std::move(*first));
    EXPECT_EQ(outcome(lock_for_update_install(*lock)), describe(busy));
  }
  auto guard = lock_for_update_install(*lock);
  ASSERT_EQ(outcome(guard), "ok");
  // Both files are held exclusively while installing.
  const fs::path runtime = folders.runtime_folder();
  EXPECT_FALSE(FileLock::try_lock(runtime / "startup.lock", LockMode::shared));
  EXPECT_FALSE(FileLock::try_lock(runtime / "activity.lock", LockMode::shared));
  // Releasing steps back from exclusive to shared instead of letting go: others may share
  // activity.lock again, but nobody can take it alone until the reset below. startup.lock becomes
  // wholly free.
  release_update_install(std::move(*guard));
  EXPECT_TRUE(FileLock::try_lock(runtime / "activity.lock", LockMode::shared));
  EXPECT_FALSE(exclusively_lockable(runtime / "activity.lock"));
  EXPECT_TRUE(exclusively_lockable(runtime / "startup.lock"));
  lock->reset();
  EXPECT_TRUE(exclusively_lockable(runtime / "activity.lock"));
}

TEST(ActivityLock, AStartCheckInProgressElsewhereIsWaitedForBriefly) {
  TempUserFolders folders;
  fs::create_directories(folders.runtime_folder());
  const fs::path startup = folders.runtime_folder() / "startup.lock";
  // Another instance inside its own start check, for a moment.
  ForkedHelper starting([&](HelperChannel& channel) {
    auto held = FileLock::try_lock(startup, LockMode::exclusive);
    channel.report(held ? "held" : "not held");
    // This helper doesn't wait for a release; its lock goes when it ends, about 50 ms after the
    // report. The start attempt has to keep trying past that moment to succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  ASSERT_EQ(starting.next_report(), "held");
  EXPECT_EQ(outcome(acquire_activity_lock()), "ok");
  starting.finish();
}

TEST(ActivityLock, AStartupLockHeldForLongIsAnInstallAndNothingStaysLocked) {
  TempUserFolders folders;
  fs::create_directories(folders.runtime_folder());
  const fs::path runtime = folders.runtime_folder();
  ForkedHelper holding([&](HelperChannel& channel) {
    auto held = FileLock::try_lock(runtime / "startup.lock", LockMode::exclusive);
    channel.report(held ? "held" : "not held");
    channel.wait_for_release();
  });
  ASSERT_EQ(holding.next_report(), "held");
  // The holder outlasts the waiting, so the attempt gives up with in_progress. The next check
  // shows that giving up left activity.lock free.
  EXPECT_EQ(outcome(acquire_activity_lock()), describe(in_progress));
  EXPECT_TRUE(exclusively_lockable(runtime / "activity.lock"));
}

TEST(ActivityLock, WhatStandsInPlaceOfTheRuntimeFilesIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& runtime, const fs::path& elsewhere)> arrange;
    ActivityError expected;
  };
  // Links and folders in the wrong place are answered like a running install, with in_progress;
  // only a plain file where the runtime folder belongs gives activity_error.
  const Case cases[] = {
      {"runtime folder is a link",
       [](const fs::path& runtime, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, runtime); },
       in_progress},
      {"runtime folder is a dangling link",
       [](const fs::path& runtime, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere / "missing", runtime);
       },
       in_progress},
      {"folder named startup.lock",
       [](const fs::path& runtime, const fs::path&) { fs::create_directories(runtime / "startup.lock"); },
       in_progress},
      {"folder named activity.lock",
       [](const fs::path& runtime, const fs::path&) { fs::create_directories(runtime / "activity.lock"); },
       in_progress},
      {"startup.lock is a link",
       [](const fs::path& runtime, const fs::path& elsewhere) {
         fs::create_directories(runtime);
         // The target doesn't exist: an open that followed the link while creating the file would
         // make it, and the last check of the loop would notice.
         fs::create_symlink(elsewhere / "target", runtime / "startup.lock");
       },
       in_progress},
      {"runtime is a file",
       [](const fs::path& runtime, const fs::path&) {
         std::FILE* f = std::fopen(runtime.c_str(), "w");
         std::fclose(f);
       },
       state_unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempUserFolders folders;
    const fs::path elsewhere = folders.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(folders.runtime_folder().parent_path());
    c.arrange(folders.runtime_folder(), elsewhere);
    EXPECT_EQ(outcome(acquire_activity_lock()), describe(c.expected));
    for (const char* name : {"startup.lock", "activity.lock"}) {
      const fs::path file = folders.runtime_folder() / name;
      if (fs::is_regular_file(fs::symlink_status(file))) {
        EXPECT_TRUE(exclusively_lockable(file)) << name;
      }
    }
    EXPECT_FALSE(fs::exists(elsewhere / "startup.lock"));
    EXPECT_FALSE(fs::exists(elsewhere / "target"));
  }
}

TEST(ActivityLock, NoDataFolderMeansNoStart) {
  TempUserFolders folders;
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "relative-home", 1);
  // With XDG_DATA_HOME unset the data folder depends on HOME, and a relative one isn't accepted.
  // The code equals that of state_unknown, but the message differs.
  EXPECT_EQ(outcome(acquire_activity_lock()), describe({"activity_error", "アプリの設定フォルダを取得できません。"}));
}

}  // namespace
}  // namespace vornakel::desktop
