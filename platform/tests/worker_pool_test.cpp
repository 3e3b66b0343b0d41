#include "platform/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace vornakel::platform {
namespace {

// Every job gets a thread of its own: jobs that wait for each other all finish.
TEST(WorkerPool, JobsThatWaitForEachOtherAllRun) {
  WorkerPool pool;
  constexpr int jobs = 24;
  std::atomic<int> arrived = 0;
  std::promise<void> all_there;
  auto released = all_there.get_future().share();
  std::vector<std::future<void>> done;
  for (int i = 0; i < jobs; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    pool.submit([&, released, finished] {
      if (++arrived == jobs) all_there.set_value();
      released.wait();
      finished->set_value();
    });
  }
  for (auto& job : done) ASSERT_EQ(job.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Whether the thread `tid` of this process is blocked, as the kernel reports it.
bool blocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

TEST(WorkerPool, IdleThreadsAreReused) {
  WorkerPool pool;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> ran;
    std::atomic<pid_t> tid = 0;
    pool.submit([&] {
      tid = ::gettid();
      ran.set_value(std::this_thread::get_id());
    });
    auto id = ran.get_future();
    ASSERT_EQ(id.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    threads.insert(id.get());
    // The thread has gone back to waiting for work once it blocks again: past its job nothing
    // else blocks it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!blocked(tid) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(threads.size(), 5u);
}

}  // namespace
}  // namespace vornakel::platform
