// The whole three-step upload of a 100 MB GLB through the local API (intent, raw bytes,
// completion with the model check, each request committed), against copying the same bytes
// with `cp` and flushing them with `sync`, measured in the same run. Prints both times and
// their ratio. VORNAKEL_UPLOAD_BENCH_DIR names the scratch folder (default: the system's
// temporary folder); it should be on the disk whose speed is of interest.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using vornakel::Json;

constexpr std::size_t kModelBytes = 100'000'000;
constexpr int kRounds = 3;

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// One triangle at the start of a binary chunk that fills the file to `total` bytes.
std::string padded_triangle_glb(std::size_t total) {
  std::string bin(36 + 6, '\0');
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(bin.data(), positions, sizeof positions);
  const std::uint16_t indices[3] = {0, 1, 2};
  std::memcpy(bin.data() + 36, indices, sizeof indices);
  Json doc = Json::object();
  doc["asset"] = {{"version", "2.0"}};
  doc["bufferViews"] = Json::array({{{"buffer", 0u}, {"byteOffset", 0u}, {"byteLength", 36u}},
                                    {{"buffer", 0u}, {"byteOffset", 36u}, {"byteLength", 6u}}});
  doc["accessors"] = Json::array({{{"bufferView", 0u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", 3u},
                                   {"min", {0.0, 0.0, 0.0}}, {"max", {1.0, 1.0, 0.0}}},
                                  {{"bufferView", 1u}, {"componentType", 5123u}, {"type", "SCALAR"}, {"count", 3u}}});
  doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0u}}}, {"indices", 1u}}})}}});
  doc["nodes"] = Json::array({{{"mesh", 0u}}});
  doc["scenes"] = Json::array({{{"nodes", {0u}}}});
  doc["scene"] = 0u;
  // The JSON's length depends on the buffer's; a few passes settle it.
  std::string json;
  std::size_t bin_length = 0;
  for (std::size_t last = 1; last != bin_length;) {
    last = bin_length;
    doc["buffers"] = Json::array({{{"byteLength", std::uint64_t{bin_length}}}});
    json = vornakel::support::to_compact_json(doc);
    while (json.size() % 4 != 0) json.push_back(' ');
    bin_length = (total - 12 - 8 - json.size() - 8) & ~std::size_t{3};
  }
  bin.resize(bin_length, '\x5a');
  std::string out = "glTF";
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out += "JSON";
  out += json;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  out.append("BIN\0", 4);
  out += bin;
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "asset_upload_bench: %s\n", what.c_str());
  std::exit(1);
}

Json checked(vornakel::Result<Json, vornakel::CodeMessageError> reply, const char* step) {
  if (!reply) fail(std::string(step) + ": " + reply.error().to_string());
  return *reply;
}

double upload_once(const fs::path& folder, const std::string& model) {
  using namespace vornakel::local_authoring;
  auto session = create_project_session(folder, "bench");
  if (!session) fail("project: " + session.error().to_string());
  const auto start = std::chrono::steady_clock::now();
  const Json intent = checked(local_api_request(*session, "POST", "/api/assets/upload-intents",
                                                Json{{"name", "big.glb"}, {"kind", "model"}, {"mime_type", "model/gltf-binary"},
                                                     {"size", std::uint64_t{model.size()}}},
                                                std::nullopt),
                              "intent");
  const std::string id = intent["id"];
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(model.data()), model.size());
  checked(local_api_request(*session, "PUT", "/api/assets/" + id + "/upload", nullptr, bytes), "upload");
  const Json view = checked(local_api_request(*session, "POST", "/api/assets/" + id + "/complete", Json::object(), std::nullopt),
                            "complete");
  const double elapsed = seconds_since(start);
  if (view["status"] != "ready") fail("the asset did not become ready");
  return elapsed;
}

double copy_once(const fs::path& source, const fs::path& target) {
  const std::string command = "cp '" + source.string() + "' '" + target.string() + "' && sync '" + target.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) fail("cp + sync failed");
  return seconds_since(start);
}

}  // namespace

int main() {
  const char* dir = std::getenv("VORNAKEL_UPLOAD_BENCH_DIR");
  const fs::path base = dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
  std::string pattern = (base / "vornakel-upload-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch folder");
  const fs::path scratch = pattern;
  const std::string model = padded_triangle_glb(kModelBytes);
  const fs::path source = scratch / "source.glb";
  std::ofstream(source, std::ios::binary).write(model.data(), static_cast<std::streamsize>(model.size()));
  std::system(("sync '" + source.string() + "'").c_str());

  double upload = 1e300, copy = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    upload = std::min(upload, upload_once(scratch / ("project" + std::to_string(round)), model));
    copy = std::min(copy, copy_once(source, scratch / ("copy" + std::to_string(round) + ".glb")));
    fs::remove_all(scratch / ("project" + std::to_string(round)));
    fs::remove(scratch / ("copy" + std::to_string(round) + ".glb"));
  }
  fs::remove_all(scratch);
  std::printf("model bytes        %zu\n", model.size());
  std::printf("upload (3 steps)   %.3f s  (best of %d)\n", upload, kRounds);
  std::printf("cp + sync          %.3f s  (best of %d)\n", copy, kRounds);
  std::printf("ratio upload / cp+sync  %.2f\n", upload / copy);
  return 0;
}
