#include "platform/worker_pool.hpp"

#include <chrono>
#include <thread>

namespace vornakel::platform {

namespace {

// An idle thread ends after this long without work.
constexpr auto idle_timeout = std::chrono::seconds(30);

}  // namespace

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return threads_ == 0; });
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: detached jobs may still run while static objects go away at exit.
  static WorkerPool* pool = new WorkerPool;
  return *pool;
}

void WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { run_worker(); }).detach();
}

void WorkerPool::run_worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken = wake_.wait_for(lock, idle_timeout, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) drained_.notify_all();
}

}  // namespace vornakel::platform
