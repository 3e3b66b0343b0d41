#include "platform/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
  for (auto& job : done) ASSERT_EQ(job.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(WorkerPool, IdleThreadsAreReused) {
  WorkerPool pool;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> ran;
    pool.submit([&] { ran.set_value(std::this_thread::get_id()); });
    auto id = ran.get_future();
    ASSERT_EQ(id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    threads.insert(id.get());
    // Time for the thread to go back to waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(threads.size(), 5u);
}

}  // namespace
}  // namespace vornakel::platform
