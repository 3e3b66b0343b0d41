#include "local_authoring/core/tree_release.hpp"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <pthread.h>

namespace vornakel::local_authoring {

namespace {

// Where the process allocates through glibc (a program built without jemalloc), a tree's chunks
// belong to the arena of the thread that built it, whichever thread frees them. glibc keeps
// freed chunks of up to its fast-list size (128 bytes) unmerged, and the building thread's next
// large allocation (a request's own, such as the buffer of a file's text) merges every one of
// them first: the freeing done here would come back to the request. With fast lists for the
// smallest chunks only, the nodes of a tree are merged as this thread frees them; a thread's own
// small allocations are still served by its per-thread cache. Set once, at start.
[[maybe_unused]] const bool fast_lists_for_smallest_chunks_only = ::mallopt(M_MXFAST, 32) == 1;

class TreeReleaser {
 public:
  static TreeReleaser& instance() {
    static TreeReleaser releaser;
    return releaser;
  }

  void release(Json&& tree) { hand_over(std::move(tree), queue_); }
  void release(support::FolderWatch&& watch) { hand_over(std::move(watch), watches_); }
  void release(support::FileDescriptor&& file) { hand_over(std::move(file), files_); }

  // At exit every tree handed over is freed before the thread ends.
  ~TreeReleaser() {
    if (worker_ == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_->join();
    delete worker_;
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return worker_ == nullptr || (queue_.empty() && watches_.empty() && files_.empty() && !freeing_); });
  }

 private:
  TreeReleaser() = default;

  template <class Item>
  void hand_over(Item taken, std::vector<Item>& queue) {
    {
      std::lock_guard lock(mutex_);
      if (worker_ == nullptr) {
        try {
          worker_ = new std::thread([this] { run(); });
        } catch (const std::exception&) {
          return;  // `taken` goes here
        }
        static const bool fork_handled = ::pthread_atfork(nullptr, nullptr, [] { instance().forget_thread_after_fork(); }) == 0;
        (void)fork_handled;
      }
      queue.push_back(std::move(taken));
    }
    wake_.notify_one();
  }

  void run() {
    for (;;) {
      std::vector<Json> batch;
      std::vector<support::FolderWatch> watches;
      std::vector<support::FileDescriptor> files;
      {
        std::unique_lock lock(mutex_);
        freeing_ = false;
        idle_.notify_all();
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !watches_.empty() || !files_.empty(); });
        if (queue_.empty() && watches_.empty() && files_.empty()) return;
        batch.swap(queue_);
        watches.swap(watches_);
        files.swap(files_);
        freeing_ = true;
      }
      batch.clear();
      watches.clear();
      files.clear();
    }
  }

  // A forked child has no such thread (and the lock may have been held by it at the fork): the
  // child starts afresh, leaving the parent's thread object alone.
  void forget_thread_after_fork() {
    new (&mutex_) std::mutex();
    new (&wake_) std::condition_variable();
    new (&idle_) std::condition_variable();
    freeing_ = false;
    worker_ = nullptr;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool freeing_ = false;
  std::vector<Json> queue_;
  std::vector<support::FolderWatch> watches_;
  std::vector<support::FileDescriptor> files_;
  bool stopping_ = false;
  std::thread* worker_ = nullptr;
};

}  // namespace

void release_tree_later(Json&& tree) {
  if (!tree.is_structured()) return;
  TreeReleaser::instance().release(std::move(tree));
}

void close_watch_later(support::FolderWatch&& watch) { TreeReleaser::instance().release(std::move(watch)); }

void close_file_later(support::FileDescriptor&& file) {
  if (file.valid()) TreeReleaser::instance().release(std::move(file));
}

void wait_for_released_trees() { TreeReleaser::instance().wait_until_idle(); }

void release_state_later(ProjectState&& state) {
  Json tables = Json::array();
  for (Json* table : {&state.world, &state.drafts, &state.versions, &state.assets, &state.prefabs, &state.avatar_sets,
                      &state.jobs, &state.save_operations})
    tables.push_back(std::exchange(*table, Json::object()));
  release_tree_later(std::move(tables));
}

}  // namespace vornakel::local_authoring
