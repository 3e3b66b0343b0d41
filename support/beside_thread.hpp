#pragma once
// Work started on a thread of its own, to run while the caller goes on with other work.
#include <future>
#include <system_error>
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

}  // namespace vornakel::support
