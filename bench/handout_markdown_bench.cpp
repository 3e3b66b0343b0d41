// Rewriting the asset links of long handout texts: plain images, images over line breaks and
// images on lazy block-quote lines (whose source spans the parser misplaces, so the rewrite
// searches for them). Run: build/bench/bench_handout_markdown_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "validation/markdown/handout_markdown.hpp"

namespace {

std::string repeated(const char* piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

void rewrite(benchmark::State& state, const std::string& text) {
  const std::map<std::string, std::string> mapping{{"x", "renamed x"}};
  for (auto _ : state) benchmark::DoNotOptimize(vornakel::validation::rewrite_handout_markdown_assets(text, mapping));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_RewritePlainImages(benchmark::State& state) {
  rewrite(state, repeated("Some text ![map](asset://x \"Title\") and more.\n\n", 2000));
}
void BM_RewriteImagesOverLineBreaks(benchmark::State& state) {
  rewrite(state, repeated("word ![alt\ntext](asset://x) ", 2000));
}
void BM_RewriteLazyQuoteImages(benchmark::State& state) {
  rewrite(state, "> start\n" + repeated("lazy ![b](asset://x) `![c](asset://x)`\n", 2000));
}
void BM_RewriteQuotedImagesOverLineBreaks(benchmark::State& state) {
  rewrite(state, repeated("> ![a\n> b](asset://x) ) ] ) ]\n", 1000));
}

BENCHMARK(BM_RewritePlainImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteImagesOverLineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteLazyQuoteImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteQuotedImagesOverLineBreaks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
