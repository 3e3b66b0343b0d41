// Export and import of a 500 MB world: `export_world_archive` against `zip -0 -r` of the same
// project files, and `import_world_archive_into_new_folder` of that archive against `unzip`,
// each floor flushed to disk with `sync` as our own code flushes its files. Measured in the
// same run, best of three; prints both times and the two ratios. VORNAKEL_ARCHIVE_BENCH_DIR
// names the scratch folder (default: the system's temporary folder).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/padded_glb.hpp"
#include "bench/scratch_folder.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "support/random.hpp"
#include "support/sha256.hpp"
#include "validation/capabilities.hpp"

namespace {

namespace fs = std::filesystem;
using vornakel::Json;

constexpr std::size_t kDependencies = 8;
constexpr std::size_t kDependencyBytes = 62'000'000;
constexpr std::size_t kModelBytes = 4'000'000;
constexpr int kRounds = 3;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "world_archive_bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

Json asset_record(const std::string& id, const std::string& kind, const std::string& mime, const std::string& bytes,
                  const fs::path& root) {
  const std::string path = "assets/" + id + ".bin";
  std::ofstream(root / path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return {{"id", id},           {"name", id},         {"kind", kind},
          {"mime_type", mime},  {"path", path},       {"size", std::uint64_t{bytes.size()}},
          {"status", "ready"},  {"owner", "local-author"}, {"export_allowed", true},
          {"content_hash", vornakel::support::sha256_hex(bytes)}, {"folder", ""}};
}

// A project whose one placed model depends on eight large buffers: 500 MB of assets.
vornakel::local_authoring::ProjectSession make_world(const fs::path& folder) {
  using namespace vornakel::local_authoring;
  auto session = create_project_session(folder, "bench");
  if (!session) fail("project: " + session.error().to_string());
  vornakel::support::SeededRandomSource random(7);
  Json dependencies = Json::array();
  for (std::size_t i = 0; i < kDependencies; ++i) {
    std::string bytes(kDependencyBytes, '\0');
    random.fill({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    const std::string id = "asset_buffer" + std::to_string(i);
    session->state.assets[id] = asset_record(id, "gltf_dependency", "application/octet-stream", bytes, session->root);
    dependencies.push_back(id);
  }
  Json model = asset_record("asset_model", "model", "model/gltf-binary", vornakel::bench::padded_triangle_glb(kModelBytes),
                            session->root);
  model["dependency_asset_ids"] = dependencies;
  session->state.assets["asset_model"] = model;
  Json& document = session->state.drafts[session->state.active_draft_id]["document"];
  Json placed = document["objects"]["object.spawn"];
  placed["id"] = "object.model";
  placed["kind"] = "group";
  placed["components"] = {{"model", {{"asset_id", "asset_model"}}}};
  document["objects"]["object.model"] = placed;
  Json features = Json::array();
  for (const std::string& capability : vornakel::validation::collect_required_capabilities(document)) features.push_back(capability);
  document["feature_declarations"] = features;
  if (auto committed = commit_project_transaction(session->root, session->state); !committed)
    fail("commit: " + committed.error().to_string());
  shell("sync");
  return std::move(*session);
}

}  // namespace

int main() {
  using namespace vornakel::local_authoring;
  const fs::path scratch = vornakel::bench::scratch_folder("VORNAKEL_ARCHIVE_BENCH_DIR", "vornakel-archive-bench-");
  ProjectSession session = make_world(scratch / "project");

  double ours_export = 1e300, zip_export = 1e300, ours_import = 1e300, unzip_import = 1e300;
  std::uint64_t archive_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path ours_zip = scratch / "ours.zip", floor_zip = scratch / "floor.zip";
    auto start = std::chrono::steady_clock::now();
    auto written = export_world_archive(session, ours_zip, {});
    const double exported = seconds_since(start);
    if (!written) fail("export: " + written.error().to_string());
    archive_bytes = (*written)["archive_bytes"];
    ours_export = std::min(ours_export, exported);

    start = std::chrono::steady_clock::now();
    shell("cd '" + session.root.string() + "' && zip -0 -r -q '" + floor_zip.string() +
          "' world.json manifest.json assets && sync '" + floor_zip.string() + "'");
    zip_export = std::min(zip_export, seconds_since(start));

    start = std::chrono::steady_clock::now();
    auto imported = import_world_archive_into_new_folder(ours_zip, scratch / "imported");
    const double import_time = seconds_since(start);
    if (!imported) fail("import: " + imported.error().to_string());
    ours_import = std::min(ours_import, import_time);

    const fs::path unpacked = scratch / "unzipped";
    start = std::chrono::steady_clock::now();
    shell("unzip -q '" + ours_zip.string() + "' -d '" + unpacked.string() + "' && sync '" + unpacked.string() +
          "'/*.json '" + unpacked.string() + "'/assets/*");
    unzip_import = std::min(unzip_import, seconds_since(start));

    for (const fs::path& done : {ours_zip, floor_zip, scratch / "imported", unpacked}) fs::remove_all(done);
  }
  fs::remove_all(scratch);
  std::printf("archive bytes              %llu\n", static_cast<unsigned long long>(archive_bytes));
  std::printf("export_world_archive       %.3f s  (best of %d)\n", ours_export, kRounds);
  std::printf("zip -0 -r + sync           %.3f s\n", zip_export);
  std::printf("import into new folder     %.3f s\n", ours_import);
  std::printf("unzip + sync               %.3f s\n", unzip_import);
  std::printf("ratio export / zip -0 -r   %.2f\n", ours_export / zip_export);
  std::printf("ratio import / unzip       %.2f\n", ours_import / unzip_import);
  return 0;
}
