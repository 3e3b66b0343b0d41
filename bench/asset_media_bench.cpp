// Throughput of the image and audio checks on large but valid files: a 4096 × 4096 RGBA PNG and
// three minutes of stereo Ogg Vorbis. Inputs are encoded once, in memory, before timing.
#include <benchmark/benchmark.h>

#include "asset_validation/audio/audio_check.hpp"
#include "asset_validation/image/image_check.hpp"
#include "asset_validation/tests/media_fixtures.hpp"

namespace {

using namespace vornakel;
using namespace vornakel::asset_validation;

const testing::File& large_png() {
  static const testing::File file = testing::make_png(4096, 4096, 6, 8);
  return file;
}

const testing::File& three_minute_ogg() {
  static const testing::File file = testing::make_ogg_vorbis(44'100, 2, 180ull * 44'100);
  return file;
}

void BM_ValidateLargePng(benchmark::State& state) {
  const testing::File& file = large_png();
  std::uint64_t decoded = 0;
  for (auto _ : state) {
    auto result = check_image(file);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    decoded = result->decoded_bytes;
    benchmark::DoNotOptimize(result);
  }
  // Bytes per second counts the RGBA size the check reports; file bytes are a counter.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["megapixels_per_s"] =
      benchmark::Counter(static_cast<double>(decoded / 4) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValidateLargePng)->Unit(benchmark::kMillisecond);

void BM_ValidateThreeMinuteOgg(benchmark::State& state) {
  const testing::File& file = three_minute_ogg();
  const support::SystemClock& clock = support::SystemClock::instance();
  double seconds = 0;
  for (auto _ : state) {
    auto result = check_audio(file, clock);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    seconds = static_cast<double>(result->frames) / result->sample_rate;
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  // How many seconds of sound are checked per second of work.
  state.counters["audio_seconds_per_s"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValidateThreeMinuteOgg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
