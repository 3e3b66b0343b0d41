// Throughput of the model check on a large generated GLB: a 400 × 400 quad grid (320,000
// triangles, 160,801 vertices with positions and normals, 32-bit indices), about 5.7 MB.
// VORNAKEL_GLTF_BENCH_OUT=<path> also writes the file, to time other validators on it.
#include <benchmark/benchmark.h>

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
    std::string f = grid_glb(400);
    if (const char* path = std::getenv("VORNAKEL_GLTF_BENCH_OUT")) std::ofstream(path, std::ios::binary) << f;
    return f;
  }();
  return file;
}

void BM_ModelCheckLargeGlb(benchmark::State& state) {
  const std::string& file = large_glb();
  const Json description = {{"kind", "model"}};
  for (auto _ : state) {
    auto summary = vornakel::asset_validation::validate_asset_file(description, vornakel::asset_validation::bytes_of(file));
    if (!summary || (*summary)["triangles"] != 320'000u) state.SkipWithError("the generated model was refused");
    benchmark::DoNotOptimize(summary);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ModelCheckLargeGlb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
