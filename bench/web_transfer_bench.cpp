// Streams a 200 MB world archive up to and down from the fake web service on loopback and
// reports how far the peak resident memory rose during each transfer, next to the archive's
// size, and the time next to the floor of writing and fsyncing the same bytes locally.
//   bench_web_transfer_bench [megabytes]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "authoring/client/archive_transfer.hpp"
#include "bench/scratch_folder.hpp"
#include "authoring/tests/fake_service_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel;
using namespace vornakel::authoring;

// Peak resident set (VmHWM) in KiB; writing 5 to clear_refs starts a new peak from now.
long peak_rss_kib() {
  // The value follows a six-character label and some blanks; strtol skips the blanks and stops at
  // the unit, leaving the KiB figure.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  // Reached when the status text has no such line; a real size is never negative.
  return -1;
}
long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}
// The temporary stream is destroyed at the end of the statement, which flushes the digit to the
// kernel before the function returns.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: the same bytes written through a 128 KiB buffer and fsynced.
double write_archive(const fs::path& path, std::uint64_t size) {
  // The clock starts ahead of the open, so creating the file and filling the buffer count towards
  // the floor too.
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string chunk(131072, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + 17) & 0xff);
  // The last piece may be short: 200,000,000 bytes take 1,525 full chunks and then one of 115,200.
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    // A partial write ends the process as an error would, so a floor is never reported for fewer
    // bytes than asked.
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
    left -= n;
  }
  ::fsync(fd);
  ::close(fd);
  // Read after the fsync, so the floor includes the wait for storage and not just the copy into
  // the page cache.
  return seconds_since(start);
}

// Speed uses decimal megabytes and the rise binary ones. For a 200 MB archive, a rise of 10,240
// KiB prints as 10.0 MiB and a ratio of 0.0524.
void report(const char* what, double secs, double floor, long rise_kib, std::uint64_t size) {
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("%-9s %7.2f s  %7.1f MB/s  time/floor %5.2f  peak RSS rise %7.1f MiB  rise/archive %.4f\n", what, secs,
              mb / secs, secs / floor, static_cast<double>(rise_kib) / 1024.0,
              static_cast<double>(rise_kib) * 1024.0 / static_cast<double>(size));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200) * 1000000ULL;
  const fs::path folder = vornakel::bench::scratch_folder(nullptr, "vornakel-transfer-bench-");
  const fs::path archive = folder / "world.zip";
  // One write serves twice: it creates the archive to upload and gives the floor both transfers
  // are divided by.
  const double floor = write_archive(archive, size);

  testing::FakeService service(fs::path(VORNAKEL_SOURCE_DIR) / "authoring/tests/fixtures/fake_service.mjs");
  if (!service.running()) {
    std::fprintf(stderr, "the fake web service did not start (is node installed?)\n");
    return 1;
  }
  Json import = Json::object();
  import["status"] = 200;
  import["json"] = Json::object();
  // Of the two POST routes scripted below, only the import answers 200; the archive-uploads one
  // gets this 404.
  Json no_slots = Json::object();
  no_slots["status"] = 404;
  Json download = Json::object();
  download["bytes"] = size;
  // The job id in the download route must match the one given to download_job_archive, and the
  // script has to be set before the client's first transfer.
  service.script({{"POST /api/archive-uploads", Json::array({no_slots})},
                  {"POST /api/imports/zip/sync", Json::array({import})},
                  {"GET /api/jobs/bench/download", Json::array({download})}});
  ::unsetenv("VORNAKEL_CA_CERTS");
  auto client = build_authoring_client_for_endpoint(service.origin(), false);
  if (!client) return 1;

  std::printf("archive %.0f MB; floor (write + fsync) %.2f s; resident before %.1f MiB\n",
              static_cast<double>(size) / 1e6, floor, static_cast<double>(current_rss_kib()) / 1024.0);
  {
    auto progress = new_web_sync_progress();
    // Order matters: take the baseline, restart the peak, then start the clock, which keeps the
    // /proc accesses out of the timing.
    const long before = current_rss_kib();
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    auto reply = upload_world_archive(*client, ArchiveUploadRequest{archive, "op", "bench", {}, ""}, *progress);
    const double secs = seconds_since(start);
    if (!reply) {
      std::fprintf(stderr, "upload: %s\n", reply.error().to_string().c_str());
      return 1;
    }
    // The peak is read after the transfer, against the baseline: 20,480 KiB before and a peak of
    // 24,576 make a rise of 4,096.
    report("upload", secs, floor, peak_rss_kib() - before, size);
  }
  {
    auto progress = new_web_sync_progress();
    const long before = current_rss_kib();
    // Without a second reset, a higher peak left by the upload would be reported as the
    // download's.
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    auto done = download_job_archive(*client, "bench", folder / "pulled.zip", *progress);
    const double secs = seconds_since(start);
    // The size is asked for only once the call has succeeded, because this file_size overload
    // throws when the file doesn't exist.
    if (!done || fs::file_size(folder / "pulled.zip") != size) {
      std::fprintf(stderr, "download failed\n");
      return 1;
    }
    report("download", secs, floor, peak_rss_kib() - before, size);
  }
  fs::remove_all(folder);
  return 0;
}
