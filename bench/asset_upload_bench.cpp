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

#include "bench/padded_glb.hpp"
#include "bench/scratch_folder.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
using vornakel::Json;

constexpr std::size_t kModelBytes = 100'000'000;
constexpr int kRounds = 3;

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
  const fs::path scratch = vornakel::bench::scratch_folder("VORNAKEL_UPLOAD_BENCH_DIR", "vornakel-upload-bench-");
  const std::string model = vornakel::bench::padded_triangle_glb(kModelBytes);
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
