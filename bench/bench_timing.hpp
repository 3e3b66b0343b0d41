#pragma once
// Timing of the benchmarks: the best of five rounds, so that one slow round (a page fault,
// another process) does not decide the figure; and a settled heap before each timed part.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

namespace vornakel::bench {

// Best of five rounds, in milliseconds per run.
template <class Run>
double best_ms(Run run) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count());
  }
  return best;
}

// The allocator merges the small chunks earlier untimed work freed (a value answer frees a
// whole tree) before a timed part starts, so that no part pays for what another one left. A
// request for a chunk this large has the allocator merge them first; nothing is given back to
// the system, so no part meets pages to fault in that it would not meet anyway.
inline void settle_heap() {
  void* chunk = std::malloc(64 * 1024);
  benchmark::DoNotOptimize(chunk);
  std::free(chunk);
}

}  // namespace vornakel::bench
