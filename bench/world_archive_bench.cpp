// Export and import of two worlds: one model with eight large buffers (500 MB), and 1,000
// assets of varied sizes (265 MB: models, PNG textures, buffers). `export_world_archive` runs
// against `zip -0 -r` of the same project files, and `import_world_archive_into_new_folder` of
// that archive against `unzip`, each floor flushed to disk with `sync` as our own code flushes
// its files. Measured in the same run, best of three; prints the times and the two ratios per
// world. VORNAKEL_ARCHIVE_BENCH_DIR names the scratch folder (default: the system's temporary
// folder).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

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

// The best round counts because other load on the machine adds time to a round.
constexpr int kRounds = 3;

// std::exit does not unwind main, so after a failure the scratch folder stays on disk with
// whatever the run had written.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "world_archive_bench: %s\n", what.c_str());
  std::exit(1);
}

// A steady clock keeps a change of the system time during a long round out of the result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The string reaches the shell as it stands, so callers quote their paths. Anything but exit
// status zero ends the run, which keeps a command that failed early from being counted as a fast
// round.
void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

// Callers seed their source with a fixed number. Random content also keeps deflate from shrinking
// the assets, so their sizes hold in any archive.
std::string random_bytes(vornakel::support::SeededRandomSource& random, std::size_t size) {
  std::string bytes(size, '\0');
  random.fill({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  return bytes;
}

// An 8-bit RGBA PNG of noise, about `size` bytes: noise does not deflate, so the file is as
// large as its pixels.
std::string noise_png(vornakel::support::SeededRandomSource& random, std::size_t size) {
  // A row takes 256 * 4 + 1 = 1,025 bytes, the extra one being the filter type that PNG puts
  // before each row. A size of 1,000,000 thus gives 975 rows, or 999,375 raw bytes. A size below
  // one row still gives one, since PNG does not allow a height of zero.
  constexpr std::uint32_t kWidth = 256;
  const std::uint32_t height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(size / (kWidth * 4 + 1)));
  std::string raw = random_bytes(random, std::size_t{height} * (kWidth * 4 + 1));
  // The first byte of a row must be a valid filter type, and random noise would mostly put an
  // invalid one there.
  for (std::uint32_t y = 0; y < height; ++y) raw[std::size_t{y} * (kWidth * 4 + 1)] = '\0';  // no filter
  std::string packed(compressBound(raw.size()), '\0');
  uLongf packed_size = packed.size();
  // The buffer holds compressBound bytes, the worst case, so noise that grows a little still fits.
  // Level 1 is enough, as more effort would not make noise smaller. packed_size goes in as the
  // capacity and comes back as the length used.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                raw.size(), 1) != Z_OK)
    fail("png");
  packed.resize(packed_size);
  // PNG stores its integers with the highest byte first, so a width of 256 becomes 00 00 01 00.
  const auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // The length field counts the body alone, while the CRC covers the type and the body. The offset
  // kept in `typed` marks where the CRC starts, just past the length. IEND has length 0 and a CRC
  // over its four type bytes.
  const auto chunk = [&](std::string_view type, std::string_view body) {
    be32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t typed = out.size();
    out += type;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + typed),
                                               static_cast<uInt>(out.size() - typed))));
  };
  std::string header;
  be32(header, kWidth);
  be32(header, height);
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0. The
  // explicit length is needed because the literal contains zero bytes, which would otherwise end
  // it early.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return out;
}

// Writes the asset's file and returns the record that describes it. Size and hash come from the
// same bytes that are written, so record and file agree. The assets folder must already exist
// under the root, as opening a stream creates no folders.
Json asset_record(const std::string& id, const std::string& kind, const std::string& mime, const std::string& bytes,
                  const fs::path& root) {
  const std::string path = "assets/" + id + ".bin";
  std::ofstream(root / path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return {{"id", id},           {"name", id},         {"kind", kind},
          {"mime_type", mime},  {"path", path},       {"size", std::uint64_t{bytes.size()}},
          {"status", "ready"},  {"owner", "local-author"}, {"export_allowed", true},
          {"content_hash", vornakel::support::sha256_hex(bytes)}, {"folder", ""}};
}

// A placed model of `bytes` whose record depends on `dependencies`.
void place_model(vornakel::local_authoring::ProjectSession& session, const std::string& id, const std::string& bytes,
                 const Json& dependencies) {
  Json model = asset_record(id, "model", "model/gltf-binary", bytes, session.root);
  model["dependency_asset_ids"] = dependencies;
  session.state.assets[id] = model;
  Json& document = session.state.drafts[session.state.active_draft_id]["document"];
  // The spawn object is copied as a template, so the new object has its remaining fields, and only
  // identity, kind and components are replaced. The id asset_model gives the object
  // object.asset_model.
  Json placed = document["objects"]["object.spawn"];
  placed["id"] = "object." + id;
  placed["kind"] = "group";
  placed["components"] = {{"model", {{"asset_id", id}}}};
  document["objects"]["object." + id] = placed;
}

// Call this once, after the last model is placed: the declared features are collected from the
// finished document, and a model added later would not be counted.
void commit_world(vornakel::local_authoring::ProjectSession& session) {
  Json& document = session.state.drafts[session.state.active_draft_id]["document"];
  Json features = Json::array();
  for (const std::string& capability : vornakel::validation::collect_required_capabilities(document))
    features.push_back(capability);
  document["feature_declarations"] = features;
  if (auto committed = vornakel::local_authoring::commit_project_transaction(session.root, session.state); !committed)
    fail("commit: " + committed.error().to_string());
  // Flushes the files written during setup, so that their write-back does not run into the first
  // timed round.
  shell("sync");
}

vornakel::local_authoring::ProjectSession new_project(const fs::path& folder) {
  auto session = vornakel::local_authoring::create_project_session(folder, "bench");
  if (!session) fail("project: " + session.error().to_string());
  return std::move(*session);
}

// One placed model that depends on eight buffers of 62 MB: 500 MB of assets.
vornakel::local_authoring::ProjectSession few_large_assets(const fs::path& folder) {
  auto session = new_project(folder);
  vornakel::support::SeededRandomSource random(7);
  Json dependencies = Json::array();
  // Eight buffers of 62 MB make 496 MB, and the 4 MB model brings the total to 500 MB. Each buffer
  // is a temporary that is freed before the next one is made.
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string id = "asset_buffer" + std::to_string(i);
    session.state.assets[id] =
        asset_record(id, "gltf_dependency", "application/octet-stream", random_bytes(random, 62'000'000), session.root);
    dependencies.push_back(id);
  }
  place_model(session, "asset_model", vornakel::bench::padded_triangle_glb(4'000'000), dependencies);
  commit_world(session);
  return session;
}

// 100 placed models, each depending on four PNG textures and five buffers of its own: 1,000
// assets whose sizes spread over two orders of magnitude, 265 MB together.
vornakel::local_authoring::ProjectSession many_assets(const fs::path& folder) {
  constexpr std::size_t kModels = 100, kPerModel = 10;
  constexpr double kTotalBytes = 265'000'000;
  auto session = new_project(folder);
  vornakel::support::SeededRandomSource random(11);
  std::vector<double> weights;
  double weight_sum = 0;
  // A fixed start value gives the same sequence of sizes on every run, which keeps results
  // comparable.
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (std::size_t i = 0; i < kModels * kPerModel; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, and dividing by 2^53 gives a fraction u from 0 up to but not
    // including 1. The weight is then 200^u, spread evenly on a logarithmic scale between 1 and
    // 200: u = 0.5 gives about 14.1.
    weights.push_back(std::exp(static_cast<double>(seed >> 11) / 9007199254740992.0 * std::log(200.0)));
    weight_sum += weights.back();
  }
  // Scales a weight to its share of the total, so weight_sum must be complete before the first
  // call. The average weight is near 37.6, so a weight of 1 comes to roughly 7 KB and one of 200
  // to about 1.4 MB.
  const auto size_of = [&](std::size_t i) {
    return std::max<std::size_t>(4'096, static_cast<std::size_t>(kTotalBytes * weights[i] / weight_sum));
  };
  for (std::size_t m = 0; m < kModels; ++m) {
    Json dependencies = Json::array();
    for (std::size_t d = 1; d < kPerModel; ++d) {
      // Each model owns ten consecutive weights: slot 0 for itself, 1 to 4 for textures, 5 to 9
      // for buffers. Model 3 with d = 5 uses weight 35 and the id asset_003_5.
      const std::size_t i = m * kPerModel + d;
      char id[32];
      std::snprintf(id, sizeof id, "asset_%03zu_%zu", m, d);
      session.state.assets[id] =
          d <= 4 ? asset_record(id, "gltf_dependency", "image/png", noise_png(random, size_of(i)), session.root)
                 : asset_record(id, "gltf_dependency", "application/octet-stream", random_bytes(random, size_of(i)),
                                session.root);
      dependencies.push_back(id);
    }
    char id[32];
    std::snprintf(id, sizeof id, "asset_%03zu_0", m);
    place_model(session, id, vornakel::bench::padded_triangle_glb(size_of(m * kPerModel)), dependencies);
  }
  commit_world(session);
  return session;
}

// Takes over the session and deletes its project folder at the end, so the caller must not need
// the project afterwards.
void measure(const char* title, const fs::path& scratch, vornakel::local_authoring::ProjectSession session) {
  using namespace vornakel::local_authoring;
  // Start values larger than any real time, so the first round replaces them.
  double ours_export = 1e300, zip_export = 1e300, ours_import = 1e300, unzip_import = 1e300;
  std::uint64_t archive_bytes = 0, asset_count = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path ours_zip = scratch / "ours.zip", floor_zip = scratch / "floor.zip";
    auto start = std::chrono::steady_clock::now();
    auto written = export_world_archive(session, ours_zip, {});
    const double exported = seconds_since(start);
    if (!written) fail("export: " + written.error().to_string());
    archive_bytes = (*written)["archive_bytes"];
    asset_count = (*written)["asset_count"];
    ours_export = std::min(ours_export, exported);

    start = std::chrono::steady_clock::now();
    // Changing into the project first gives the archive relative names. The sync is part of the
    // timed command, so the floor pays for reaching the disk too.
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
    // Unpacks the same archive that was just imported, so both sides read identical input. The
    // wildcards stand outside the quotes so that the shell expands them.
    shell("unzip -q '" + ours_zip.string() + "' -d '" + unpacked.string() + "' && sync '" + unpacked.string() +
          "'/*.json '" + unpacked.string() + "'/assets/*");
    unzip_import = std::min(unzip_import, seconds_since(start));

    // Every round must start without these: zip would update an existing archive instead of
    // writing a new one, and unzip would ask before overwriting files. The removal lies outside
    // the timed spans.
    for (const fs::path& done : {ours_zip, floor_zip, scratch / "imported", unpacked}) fs::remove_all(done);
  }
  fs::remove_all(session.root);
  std::printf("%s: %llu assets, archive of %llu bytes\n", title, static_cast<unsigned long long>(asset_count),
              static_cast<unsigned long long>(archive_bytes));
  std::printf("  export_world_archive       %.3f s  (best of %d)\n", ours_export, kRounds);
  std::printf("  zip -0 -r + sync           %.3f s\n", zip_export);
  std::printf("  import into new folder     %.3f s\n", ours_import);
  std::printf("  unzip + sync               %.3f s\n", unzip_import);
  // A ratio above 1 means our code is slower: 0.9 s against 0.6 s prints 1.50.
  std::printf("  ratio export / zip -0 -r   %.2f\n", ours_export / zip_export);
  std::printf("  ratio import / unzip       %.2f\n", ours_import / unzip_import);
  // When stdout is a pipe it is fully buffered, so this shows the first world's figures before the
  // second world is built.
  std::fflush(stdout);
}

}  // namespace

int main() {
  const fs::path scratch = vornakel::bench::scratch_folder("VORNAKEL_ARCHIVE_BENCH_DIR", "vornakel-archive-bench-");
  // The project is built while the argument is evaluated, before any timing starts, and measure
  // deletes it before the next world is made, so the two never take up disk space together.
  measure("eight 62 MB buffers", scratch, few_large_assets(scratch / "few"));
  measure("1,000 assets", scratch, many_assets(scratch / "many"));
  fs::remove_all(scratch);
  return 0;
}
