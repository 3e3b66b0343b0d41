// Throughput of the model check on a large generated GLB that gets a collision shape: a 300 × 300
// quad grid (180,000 triangles, 90,601 vertices with positions and normals, 32-bit indices),
// about 4.3 MB, under the shape's 100,000-vertex and 300,000-triangle caps. After the benchmark
// the same bytes are checked by the npm gltf-validator (tests/e2e/node_modules) in the same run
// and the ratio of the two throughputs is printed; then writing the summary in the file layout
// is set against writing the same summary read back as a plain tree.
// VORNAKEL_GLTF_BENCH_OUT=<path> also writes the file. Run: build/bench/bench_gltf_bench
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "asset_validation/asset_file.hpp"
#include "bench/padded_glb.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "support/json_text.hpp"

namespace {

using vornakel::Json;

template <class T>
void append(std::string& out, const std::vector<T>& values) {
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}


std::string grid_glb(int quads) {
  const int side = quads + 1;
  std::vector<float> positions, normals;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      positions.insert(positions.end(), {x * 0.01f, 0.0f, y * 0.01f});
      normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
    }
  std::vector<std::uint32_t> indices;
  for (int y = 0; y < quads; ++y)
    for (int x = 0; x < quads; ++x) {
      const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  std::string bin;
  append(bin, positions);
  append(bin, normals);
  append(bin, indices);
  const std::uint64_t vertex_bytes = positions.size() * 4;
  const std::uint64_t vertices = positions.size() / 3;
  const double extent = quads * 0.01;

  Json doc = Json::object();
  doc["asset"] = {{"version", "2.0"}};
  doc["buffers"] = Json::array({{{"byteLength", bin.size()}}});
  doc["bufferViews"] = Json::array({{{"buffer", 0u}, {"byteOffset", 0u}, {"byteLength", vertex_bytes}},
                                    {{"buffer", 0u}, {"byteOffset", vertex_bytes}, {"byteLength", vertex_bytes}},
                                    {{"buffer", 0u}, {"byteOffset", 2 * vertex_bytes}, {"byteLength", indices.size() * 4}}});
  doc["accessors"] = Json::array(
      {{{"bufferView", 0u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", vertices},
        {"min", {0.0, 0.0, 0.0}}, {"max", {extent, 0.0, extent}}},
       {{"bufferView", 1u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", vertices}},
       {{"bufferView", 2u}, {"componentType", 5125u}, {"type", "SCALAR"}, {"count", indices.size()}}});
  doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0u}, {"NORMAL", 1u}}},
                                                              {"indices", 2u}}})}}});
  doc["nodes"] = Json::array({{{"mesh", 0u}}});
  doc["scenes"] = Json::array({{{"nodes", {0u}}}});
  doc["scene"] = 0u;
  std::string json = vornakel::support::to_compact_json(doc);
  while (json.size() % 4) json.push_back(' ');

  return vornakel::bench::glb_file(json, bin);
}

const std::string& large_glb() {
  static const std::string file = [] {
    std::string f = grid_glb(300);
    if (const char* path = std::getenv("VORNAKEL_GLTF_BENCH_OUT")) std::ofstream(path, std::ios::binary) << f;
    return f;
  }();
  return file;
}

bool checked_with_shape(const std::string& file) {
  const Json description = {{"kind", "model"}};
  auto summary = vornakel::asset_validation::validate_asset_file(description, vornakel::asset_validation::bytes_of(file));
  return summary && vornakel::support::json_equal((*summary)["triangles"], Json(180'000u)) && summary->contains("collision");
}

void BM_ModelCheckGlbWithCollisionShape(benchmark::State& state) {
  const std::string& file = large_glb();
  const Json description = {{"kind", "model"}};
  for (auto _ : state) {
    auto summary = vornakel::asset_validation::validate_asset_file(description, vornakel::asset_validation::bytes_of(file));
    if (!summary || !summary->contains("collision")) {
      state.SkipWithError("the generated model was refused or got no collision shape");
      break;
    }
    benchmark::DoNotOptimize(summary);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ModelCheckGlbWithCollisionShape)->Unit(benchmark::kMillisecond);

// Milliseconds per check of the npm gltf-validator on the file, after one warm-up run; negative
// when node or the package is not there.
double validator_ms(const std::string& path, int runs) {
  const std::string script =
      "const v=require(process.argv[1]);const b=new Uint8Array(require('fs').readFileSync(process.argv[2]));"
      "(async()=>{await v.validateBytes(b);const t=process.hrtime.bigint();for(let i=0;i<" + std::to_string(runs) +
      ";++i)await v.validateBytes(b);console.log(Number(process.hrtime.bigint()-t)/1e6/" + std::to_string(runs) + ");})()";
  const std::string package = std::string(VORNAKEL_SOURCE_DIR) + "/tests/e2e/node_modules/gltf-validator";
  const std::string command = "node -e \"" + script + "\" '" + package + "' '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) return -1;
  return std::strtod(line, nullptr);
}

void compare_with_validator() {
  const std::string& file = large_glb();
  if (!checked_with_shape(file)) {
    std::printf("the generated model got no collision shape\n");
    return;
  }
  constexpr int runs = 10;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(checked_with_shape(file));
  const double ours = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
  char path[] = "/tmp/vornakel-gltf-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return;
  const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  ::close(fd);
  const double theirs = written ? validator_ms(path, 5) : -1;
  ::unlink(path);
  if (theirs <= 0) {
    std::printf("model check with collision shape: %.1f ms; gltf-validator not found, no ratio\n", ours);
    return;
  }
  std::printf("model check with collision shape: %.1f ms, gltf-validator: %.1f ms on the same %zu bytes: %.1fx its throughput\n",
              ours, theirs, file.size(), theirs / ours);
}

// Milliseconds per writing of `summary` in the file layout, best of five.
double pretty_ms(const Json& summary) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(vornakel::support::to_pretty_json(summary));
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The summary keeps the shape's arrays typed; writing it must cost no more than writing the same
// summary read back from its text, where every number is a node of its own.
void compare_writing() {
  const Json description = {{"kind", "model"}};
  auto summary = vornakel::asset_validation::validate_asset_file(description, vornakel::asset_validation::bytes_of(large_glb()));
  if (!summary) return;
  const auto read_back = vornakel::support::parse_json_text(vornakel::support::to_compact_json(*summary));
  if (!read_back) return;
  const double typed = pretty_ms(*summary), tree = pretty_ms(*read_back);
  std::printf("writing the summary in the file layout: %.1f ms, the same read back as a tree: %.1f ms: %.2fx\n", typed,
              tree, tree / typed);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_validator();
  compare_writing();
  return 0;
}
