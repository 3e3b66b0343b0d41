#pragma once
// Work started on a thread of its own, to run while the caller goes on with other work.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace vornakel::support {

// Runs `work` on a thread of its own, or, when no thread can be started, where the result is
// first asked for. The future's destructor waits for the work, so what `work` refers to must
// outlive it.
template <class Work>
std::future<std::invoke_result_t<Work>> beside_this_thread(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

// Whether the work was left for want of a thread, to be done only where its result is asked
// for: a caller that no longer needs it then drops it undone.
template <class T>
bool left_for_the_caller(const std::future<T>& work) {
  return work.wait_for(std::chrono::seconds(0)) == std::future_status::deferred;
}

// How many runs of at least `per_run` items each `items` are cut into, to be worked on at once:
// at most `most`, and no more than the machine's processors (asked for only where it matters:
// asking costs a system call). 1: not worth a second thread.
inline std::size_t runs_beside(std::size_t items, std::size_t per_run, std::size_t most) {
  const std::size_t runs = std::min(most, items / per_run);
  if (runs < 2) return 1;
  return std::min<std::size_t>(runs, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace vornakel::support
