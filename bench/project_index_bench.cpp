// Reading the index of a large state file: 256 drafts by default, each with a document of
// 16,384 objects (about 1.1 GB in all), read from a temporary folder through the stream reader.
// VORNAKEL_INDEX_BENCH_DRAFTS=<n> changes the number of drafts. Reports bytes per second and
// the process's peak resident memory, which stays far below the file's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/tests/temp_folder.hpp"
#include "local_authoring/project/project_index.hpp"

namespace {

std::filesystem::path write_state_file(const vornakel::test_folders::TempFolder& folder, int drafts) {
  const auto path = folder.path() / "project.json";
  std::ofstream out(path, std::ios::binary);
  out << R"({"format_version": 1, "generation": 1, "world": {"id": "world_1"}, "active_draft_id": "draft_0", "drafts": {)";
  const std::string object = R"({"id": "o", "kind": "group", "name": ")" + std::string(200, 'x') + R"(", "order": 1.5},)";
  std::string block;
  for (int i = 0; i < 16384; ++i) block += "\"o" + std::to_string(i) + "\": " + object;
  block += R"("end": {}})";
  for (int d = 0; d < drafts; ++d)
    out << (d == 0 ? "" : ",") << "\"draft_" << d << R"(": {"id": "draft_)" << d
        << R"(", "name": "下書き", "draft_revision": 2, "document": {"objects": {)" << block << "}}";
  out << R"(}, "assets": {}})";
  return path;
}

void BM_ReadProjectIndex(benchmark::State& state) {
  const char* env = std::getenv("VORNAKEL_INDEX_BENCH_DRAFTS");
  const vornakel::test_folders::TempFolder folder("vornakel-index-bench");
  const auto path = write_state_file(folder, env != nullptr ? std::atoi(env) : 256);
  const auto size = std::filesystem::file_size(path);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    vornakel::support::FdByteSource source(fd);
    auto index = vornakel::local_authoring::read_project_index(source);
    ::close(fd);
    if (!index) state.SkipWithError(index.error().to_string().c_str());
    benchmark::DoNotOptimize(index);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ReadProjectIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
