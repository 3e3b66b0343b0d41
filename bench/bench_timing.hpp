#pragma once
// Timing of the whole-run benchmarks: the best of five rounds, so that one slow round (a page
// fault, another process) does not decide the figure.
#include <algorithm>
#include <chrono>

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

}  // namespace vornakel::bench
