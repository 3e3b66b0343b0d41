// The three-step upload through the local API (intent, raw bytes, completion with the model
// check, each request committed), each figure next to a floor measured in the same run:
//   large model   a real model of about 96 MB (bench/model_glb.hpp: 960,000 triangles of
//                 scattered cards, no padding) uploaded into a new project, against copying the
//                 same bytes with `cp` and flushing them with `sync`.
//   among models  one more 124 KB terrain tile (with its collision shape) uploaded into a project
//                 that holds [models] such models already (default 1,000), against writing,
//                 fsyncing and renaming what each of its three commits must write: the state
//                 file (its journal is a link to it), the world file and the manifest as that
//                 commit left them, and for the raw upload the model's bytes too. An untimed
//                 deletion of the new asset after each round keeps the project as it was.
// Rounds alternate the upload and its floor; the figures are medians over the rounds (the
// disk's flushes swing from one moment to the next), each ratio the median of the rounds' own.
// VORNAKEL_UPLOAD_BENCH_DIR names the scratch folder (default: the system's temporary folder);
// it should be on the disk whose speed is of interest.
// Run: build/bench/bench_asset_upload_bench [models]   (models 0: the large model alone)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "bench/model_glb.hpp"
#include "bench/scratch_folder.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace {

namespace fs = std::filesystem;
namespace la = vornakel::local_authoring;
using vornakel::Json;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "asset_upload_bench: %s\n", what.c_str());
  std::exit(1);
}

Json checked(vornakel::Result<Json, vornakel::CodeMessageError> reply, const char* step) {
  if (!reply) fail(std::string(step) + ": " + reply.error().to_string());
  return *reply;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The three steps' times and the id of the asset made.
struct Upload {
  double intent = 0, upload = 0, complete = 0;
  std::string id;
  double total() const { return intent + upload + complete; }
};

// Each step is followed by `after_step` (untimed for the upload: a floor, say), given its index.
template <class AfterStep>
Upload upload_model(la::ProjectSession& session, const std::string& name, const std::string& model, AfterStep after_step) {
  Upload out;
  auto start = Clock::now();
  const Json intent = checked(la::local_api_request(session, "POST", "/api/assets/upload-intents",
                                                    Json{{"name", name}, {"kind", "model"}, {"mime_type", "model/gltf-binary"},
                                                         {"size", std::uint64_t{model.size()}}},
                                                    std::nullopt),
                              "intent");
  out.intent = seconds_since(start);
  out.id = intent["id"];
  after_step(0);
  start = Clock::now();
  checked(la::local_api_request(session, "PUT", "/api/assets/" + out.id + "/upload", nullptr, bytes_of(model)), "upload");
  out.upload = seconds_since(start);
  after_step(1);
  start = Clock::now();
  const Json view = checked(
      la::local_api_request(session, "POST", "/api/assets/" + out.id + "/complete", Json::object(), std::nullopt), "complete");
  out.complete = seconds_since(start);
  if (view["status"] != "ready") fail("the asset did not become ready");
  after_step(2);
  return out;
}

double copy_once(const fs::path& source, const fs::path& target) {
  const std::string command = "cp '" + source.string() + "' '" + target.string() + "' && sync '" + target.string() + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fail("cp + sync failed");
  return seconds_since(start);
}

void large_model(const fs::path& scratch) {
  const vornakel::bench::CardFieldModel model = vornakel::bench::card_field_glb();
  const fs::path source = scratch / "source.glb";
  std::ofstream(source, std::ios::binary).write(model.glb.data(), static_cast<std::streamsize>(model.glb.size()));
  if (std::system(("sync '" + source.string() + "'").c_str()) != 0) fail("sync failed");

  std::vector<double> uploads, intents, raws, completes, copies, ratios;
  Json metadata;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path folder = scratch / ("project" + std::to_string(round));
    la::ProjectSession session = la::create_project_session(folder, "bench").value();
    const Upload upload = upload_model(session, "cards.glb", model.glb, [](int) {});
    if (round == 0) metadata = session.state.assets[upload.id]["metadata"];
    const double copy = copy_once(source, scratch / ("copy" + std::to_string(round) + ".glb"));
    uploads.push_back(upload.total());
    intents.push_back(upload.intent);
    raws.push_back(upload.upload);
    completes.push_back(upload.complete);
    copies.push_back(copy);
    ratios.push_back(upload.total() / copy);
    fs::remove_all(folder);
    fs::remove(scratch / ("copy" + std::to_string(round) + ".glb"));
  }
  std::printf("large model: %zu bytes, %llu triangles, %llu vertices (checked: %s triangles, %s vertices)\n", model.glb.size(),
              static_cast<unsigned long long>(model.triangles), static_cast<unsigned long long>(model.vertices),
              vornakel::support::to_compact_json(metadata["triangles"]).c_str(),
              vornakel::support::to_compact_json(metadata["vertices"]).c_str());
  std::printf("  upload (3 steps)   %7.3f s   intent %.3f  raw upload %.3f  completion %.3f\n", median(uploads),
              median(intents), median(raws), median(completes));
  std::printf("  cp + sync          %7.3f s\n", median(copies));
  std::printf("  ratio upload / cp+sync  %.2f   (medians of %d rounds; goal <= 2)\n", median(ratios), kRounds);
}

// Writes, fsyncs and renames into place the bytes the last commit of the project wrote (the
// journal being a link to the state file), each file in the folder of the one it stands for,
// and `extra` as an asset.
double commit_floor_seconds(const fs::path& root, const std::string* extra) {
  const std::string state = vornakel::support::read_file_no_follow(root / ".vornakel/project.json").value();
  const std::string world = vornakel::support::read_file_no_follow(root / "world.json").value();
  const std::string manifest = vornakel::support::read_file_no_follow(root / "manifest.json").value();
  const auto start = Clock::now();
  for (const auto& [name, bytes] :
       {std::pair{".vornakel/floor-state", &state}, {"floor-world", &world}, {"floor-manifest", &manifest}})
    if (!vornakel::support::atomic_replace_file(root / name, *bytes)) fail("floor write");
  if (extra != nullptr && !vornakel::support::atomic_replace_file(root / "assets/floor-model.glb", *extra))
    fail("floor write");
  return seconds_since(start);
}

void among_models(const fs::path& scratch, std::size_t models) {
  const std::string tile = vornakel::bench::terrain_tile_glb();
  const fs::path root = scratch / "many";
  {
    // One tile uploaded as the program does gives the record every other one copies.
    la::ProjectSession session = la::create_project_session(root, "bench").value();
    const Upload first = upload_model(session, "tile.glb", tile, [](int) {});
    const Json record = session.state.assets[first.id];
    const auto lock = la::lock_project_folder(session.root).value();
    for (std::size_t i = 1; i < models; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "asset_%032zx", i);
      const std::string path = std::string("assets/") + id + ".glb";
      std::ofstream(root / path, std::ios::binary).write(tile.data(), static_cast<std::streamsize>(tile.size()));
      Json copy = record;
      copy["id"] = id;
      copy["name"] = "tile " + std::to_string(i) + ".glb";
      copy["path"] = path;
      session.state.assets[id] = std::move(copy);
    }
    if (!la::commit_project_transaction(session.root, session.state)) fail("commit of the models");
  }
  if (std::system(("sync '" + root.string() + "'").c_str()) != 0) fail("sync failed");
  const std::uint64_t state_bytes = fs::file_size(root / ".vornakel/project.json");
  // Then the project is opened as the program opens it.
  auto start = Clock::now();
  la::ProjectSession session = la::open_project_session(root).value();
  const double open = seconds_since(start);

  std::vector<double> steps[3], floors[3], step_ratios[3], totals, total_floors, total_ratios;
  for (int round = 0; round < kRounds; ++round) {
    double floor[3] = {0, 0, 0};
    const Upload upload = upload_model(session, "one more.glb", tile, [&](int step) {
      la::wait_for_released_trees();
      floor[step] = commit_floor_seconds(root, step == 1 ? &tile : nullptr);
    });
    const double took[3] = {upload.intent, upload.upload, upload.complete};
    for (int s = 0; s < 3; ++s) {
      steps[s].push_back(took[s]);
      floors[s].push_back(floor[s]);
      step_ratios[s].push_back(took[s] / floor[s]);
    }
    totals.push_back(upload.total());
    total_floors.push_back(floor[0] + floor[1] + floor[2]);
    total_ratios.push_back(upload.total() / (floor[0] + floor[1] + floor[2]));
    checked(la::local_api_request(session, "DELETE", "/api/assets/" + upload.id, Json::object(), std::nullopt), "delete");
  }
  std::printf("among models: %zu models of %zu bytes, project.json %.1f MB, opened in %.2f s\n", models, tile.size(),
              static_cast<double>(state_bytes) / 1e6, open);
  const char* names[3] = {"intent", "raw upload", "completion"};
  for (int s = 0; s < 3; ++s)
    std::printf("  %-11s %7.3f s   floor %7.3f s   ratio %.2f\n", names[s], median(steps[s]), median(floors[s]),
                median(step_ratios[s]));
  std::printf("  upload (3 steps) %7.3f s   floor %7.3f s   ratio %.2f   (medians of %d rounds; goal <= 1.5)\n",
              median(totals), median(total_floors), median(total_ratios), kRounds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t models = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const fs::path scratch = vornakel::bench::scratch_folder("VORNAKEL_UPLOAD_BENCH_DIR", "vornakel-upload-bench-");
  large_model(scratch);
  if (models > 0) among_models(scratch, models);
  fs::remove_all(scratch);
  return 0;
}
