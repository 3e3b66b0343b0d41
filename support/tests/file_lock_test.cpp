#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tests/temp_folder.hpp"
#include "support/file_lock.hpp"

namespace vornakel::support {
namespace {

// Exit codes of the child: what its non-waiting lock attempt gave.
constexpr int kLocked = 10;
constexpr int kWouldBlock = 11;
constexpr int kFailed = 12;

int try_in_child(const fs::path& path, LockMode mode) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = FileLock::try_lock(path, mode);
    ::_exit(lock ? kLocked : lock.error().would_block ? kWouldBlock : kFailed);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLockTest : public testing::Test {
 protected:
  test_folders::TempFolder folder_{"vornakel-lock"};
  fs::path dir_ = folder_.path();
  fs::path path_ = dir_ / "lock";
};

TEST_F(FileLockTest, ModesConflictAcrossProcesses) {
  struct Case {
    LockMode held, wanted;
    int child;
  };
  const Case cases[] = {
      {LockMode::exclusive, LockMode::exclusive, kWouldBlock},
      {LockMode::exclusive, LockMode::shared, kWouldBlock},
      {LockMode::shared, LockMode::exclusive, kWouldBlock},
      {LockMode::shared, LockMode::shared, kLocked},
  };
  for (const auto& c : cases) {
    auto lock = FileLock::try_lock(path_, c.held);
    ASSERT_TRUE(lock);
    EXPECT_EQ(try_in_child(path_, c.wanted), c.child);
    lock->release();
    EXPECT_FALSE(lock->held());
    EXPECT_EQ(try_in_child(path_, LockMode::exclusive), kLocked);
  }
}

TEST_F(FileLockTest, TwoHoldersInOneProcessConflictToo) {
  auto first = FileLock::try_lock(path_, LockMode::exclusive);
  ASSERT_TRUE(first);
  auto second = FileLock::try_lock(path_, LockMode::shared);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().would_block);
}

TEST_F(FileLockTest, RefusesLinksAndReportsOtherFailures) {
  fs::create_symlink(dir_ / "target", dir_ / "link");
  auto linked = FileLock::try_lock(dir_ / "link", LockMode::exclusive);
  ASSERT_FALSE(linked);
  EXPECT_FALSE(linked.error().would_block);
  EXPECT_EQ(linked.error().os.code, ELOOP);
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  EXPECT_EQ(FileLock::lock_waiting(dir_ / "missing" / "lock", LockMode::shared).error().os.code, ENOENT);
}

TEST_F(FileLockTest, ExecutedChildDoesNotInheritTheLock) {
  auto lock = FileLock::try_lock(path_, LockMode::exclusive);
  ASSERT_TRUE(lock);
  // The pipe's write end closes at exec, so EOF tells us the child has executed.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char byte;
  EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 0);
  ::close(pipe_fds[0]);
  lock->release();
  EXPECT_EQ(try_in_child(path_, LockMode::exclusive), kLocked);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(FileLockTest, WaitingLockGetsItOnceReleased) {
  auto lock = FileLock::try_lock(path_, LockMode::exclusive);
  ASSERT_TRUE(lock);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    lock->release();  // the child's copy of the descriptor; the parent's lock stays
    ::close(pipe_fds[0]);
    auto waited = FileLock::lock_waiting(path_, LockMode::exclusive);
    const char result = waited ? 'y' : 'n';
    (void)::write(pipe_fds[1], &result, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ::usleep(100 * 1000);
  lock->release();
  char result = 0;
  EXPECT_EQ(::read(pipe_fds[0], &result, 1), 1);
  EXPECT_EQ(result, 'y');
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
}

// A child that holds the lock from the moment it reports having it until it is let go.
class HeldInChild {
 public:
  explicit HeldInChild(const fs::path& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      auto held = FileLock::try_lock(path, LockMode::exclusive);
      (void)::write(ready[1], held ? "y" : "n", 1);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    pid_ = pid;
    char byte = 0;
    holds_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  HeldInChild(const HeldInChild&) = delete;
  HeldInChild& operator=(const HeldInChild&) = delete;
  ~HeldInChild() { finish(); }

  bool holds() const { return holds_; }
  // The child lets the lock go as it ends.
  void let_go() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
  }
  // Lets go and waits until the child has ended (and so the lock is free).
  void finish() {
    let_go();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

// A bounded wait gets a lock that another process lets go of within the wait, and answers
// would_block for one held longer, once the wait is up; the wait it gave up lets the lock go
// as soon as it comes, so the next holder is not kept out by it.
TEST_F(FileLockTest, BoundedWaitOutlastsAShortHoldButNotALongOne) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  HeldInChild brief(path_);
  ASSERT_TRUE(brief.holds());
  Clock::time_point let_go_at;
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(200));
    let_go_at = Clock::now();
    brief.let_go();
  });
  auto waited = FileLock::lock_within(path_, LockMode::exclusive, milliseconds(60'000));
  const auto got_at = Clock::now();
  releaser.join();
  ASSERT_TRUE(waited) << waited.error().os.to_string();
  EXPECT_GE(got_at, let_go_at) << "the wait ended before the holder let go";
  EXPECT_EQ(try_in_child(path_, LockMode::exclusive), kWouldBlock);
  waited->release();
  brief.finish();

  HeldInChild long_holder(path_);
  ASSERT_TRUE(long_holder.holds());
  const auto start = Clock::now();
  auto refused = FileLock::lock_within(path_, LockMode::exclusive, milliseconds(300));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().would_block);
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  long_holder.finish();
  // The given-up wait gets the lock now and lets it go again at once. A try may take the lock
  // before that wait does, so the lock counts as let go once three tries in a row get it.
  int free_in_a_row = 0;
  for (int i = 0; i < 1000 && free_in_a_row < 3; ++i) {
    free_in_a_row = try_in_child(path_, LockMode::exclusive) == kLocked ? free_in_a_row + 1 : 0;
    ::usleep(5000);
  }
  EXPECT_EQ(free_in_a_row, 3);
  EXPECT_TRUE(FileLock::lock_within(path_, LockMode::exclusive, milliseconds(1000)));
}

// A wait that finds the lock file replaced once it has the lock waits for the file the name
// gives now: a lock on a file no one else opens any more protects nothing.
TEST_F(FileLockTest, BoundedWaitLocksTheFileTheNameGives) {
  using std::chrono::milliseconds;
  HeldInChild holder(path_);
  ASSERT_TRUE(holder.holds());
  // While the wait queues for the old file, its name is given to a new one; the old file's
  // holder lets go only after that.
  std::thread replace([&] {
    std::this_thread::sleep_for(milliseconds(100));
    ::unlink(path_.c_str());
    (void)FileLock::try_lock(path_, LockMode::exclusive);
    holder.let_go();
  });
  auto waited = FileLock::lock_within(path_, LockMode::exclusive, milliseconds(60'000));
  replace.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(try_in_child(path_, LockMode::exclusive), kWouldBlock) << "the lock is on the file the name gives";
}

// A kept lock file is locked and unlocked again and again on the one open file; each hold
// conflicts with every other holder, a second hold of the same kept file included, and the
// file knows whether its name still names it.
TEST_F(FileLockTest, KeptFileLocksOnEachHoldAndKnowsItsName) {
  auto kept = KeptLockFile::open(path_);
  ASSERT_TRUE(kept);
  for (int round = 0; round < 2; ++round) {
    auto lock = FileLock::try_lock(*kept, LockMode::exclusive);
    ASSERT_TRUE(lock);
    EXPECT_EQ(try_in_child(path_, LockMode::shared), kWouldBlock);
    auto again = FileLock::try_lock(*kept, LockMode::exclusive);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().would_block);
    FileLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    moved.release();
    EXPECT_EQ(try_in_child(path_, LockMode::exclusive), kLocked);
  }
  EXPECT_TRUE((*kept)->named_by(path_));
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_FALSE((*kept)->named_by(path_));
  ASSERT_TRUE(FileLock::try_lock(path_, LockMode::shared));
  EXPECT_FALSE((*kept)->named_by(path_));
  fs::remove(path_);
  fs::create_symlink(dir_ / "elsewhere", path_);
  EXPECT_FALSE((*kept)->named_by(path_));
}

}  // namespace
}  // namespace vornakel::support
