#pragma once
// The blocking worker pool: every submitted job gets a thread of its own, so a job that waits
// for a lock, a file or a dialog never holds up another one or the window's event loop. Idle
// threads are kept for a while and reused; the pool grows as far as the jobs need.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vornakel::platform {

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for the running jobs and lets the idle threads end.
  ~WorkerPool();

  // Runs `job` on a pool thread. A job must not let an exception escape: one that does ends
  // the process, as any other broken invariant does.
  void submit(std::function<void()> job);

  // The process-wide pool of the desktop program.
  static WorkerPool& shared();

 private:
  void run_worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool stopping_ = false;
};

}  // namespace vornakel::platform
