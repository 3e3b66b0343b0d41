// A small stand-in for libFuzzer's driver, for g++ builds: runs LLVMFuzzerTestOneInput on seed
// files, then on random mutations of the corpus for a bounded time. With GCC's
// -fsanitize-coverage=trace-pc on the code under test, inputs that reach new code join the
// corpus. A crashing input (sanitizer report, abort, segfault) is written to crash-<n> in the
// output folder before the process dies.
//
// usage: driver [-seconds=N] [-seed=N] [-max_len=N] [-out=DIR] seed-file-or-folder...
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Keeps a corpus that grows by feedback: main runs the seeds, then repeatedly copies an entry,
// mutates the copy and keeps it if the run touched a coverage cell that was still zero. The
// instrumented code reports through __sanitizer_cov_trace_pc, which fills the coverage map and
// new_edges, and the run lambda resets and returns that count. If the target is built without the
// instrumentation, the count stays 0 and the corpus does not grow. The current pointer and
// crash_path must be set before a crash, as the handlers only read them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A power of two, so that map_size - 1 works as a bit mask for the cell index.
constexpr std::size_t map_size = 1 << 16;
// Not cleared between runs: a cell counts as new once in the life of the process, whichever input
// reaches it first.
std::uint8_t coverage[map_size];
std::size_t new_edges = 0;

const std::string* current = nullptr;
// Built in main before the handlers are installed, so that no path has to be put together while
// the process is dying.
std::string crash_path;

// Uses plain system calls rather than streams, since it can run inside a signal handler, where
// allocating or taking library locks could hang. If both the sanitizer callback and a signal lead
// here, the second call truncates the file and writes the same bytes.
void save_current() {
  if (!current) return;
  const int fd = open(crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < current->size();) {
    // write may take only part of the data, so the loop goes on from done until all is out or a
    // call makes no progress.
    const ssize_t n = write(fd, current->data() + done, current->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  constexpr char note[] = "driver: crashing input saved\n";
  (void)!write(2, note, sizeof note - 1);
}

void on_signal(int signal_number) {
  save_current();
  ::signal(signal_number, SIG_DFL);
  // With the default action restored, raising the signal again ends the process by that same
  // signal, so whoever started it still sees the crash.
  raise(signal_number);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Mutator {
  std::mt19937_64 rng;
  std::size_t max_len;

  // Gives 0 to n - 1, and 0 for n = 0, so an empty container has to be ruled out before indexing
  // with it.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

  void mutate(std::string& s, const std::vector<std::string>& corpus) {
    static constexpr std::uint32_t interesting[] = {0,      1,      0x7F,       0x80,       0xFF,       0x100,
                                                    0x7FFF, 0x8000, 0xFFFF,     0x10000,    128,        129,
                                                    1808,   1809,   0x01000000, 0x01000001, 0x7FFFFFFF, 0xFFFFFFFF};
    const std::size_t rounds = 1 + below(6);
    for (std::size_t r = 0; r < rounds; ++r) {
      switch (below(8)) {
        case 0:
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:
          if (!s.empty()) s[below(s.size())] = static_cast<char>(below(256));
          break;
        case 2: {  // a little-endian boundary value
          const std::uint32_t v = interesting[below(std::size(interesting))];
          // The width is 1, 2 or 4 bytes and only the low bytes of the value are written: 0x8000
          // at width 2 becomes 00 80, at width 1 just 00.
          const std::size_t width = std::size_t{1} << below(3);
          if (s.size() >= width) {
            const std::size_t at = below(s.size() - width + 1);
            for (std::size_t i = 0; i < width; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
          }
          break;
        }
        case 3: {
          const std::size_t at = below(s.size() + 1);
          // This case needs no existing bytes, so it is a way for an empty input to grow.
          std::string bytes(1 + below(8), '\0');
          for (char& c : bytes) c = static_cast<char>(below(256));
          s.insert(at, bytes);
          break;
        }
        case 4:
          if (!s.empty()) {
            const std::size_t at = below(s.size());
            s.erase(at, 1 + below(std::min<std::size_t>(16, s.size() - at)));
          }
          break;
        case 5:
          if (!s.empty()) {
            const std::size_t at = below(s.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(64, s.size() - at));
            s.insert(below(s.size() + 1), s.substr(at, length));
          }
          break;
        case 6:
          if (!corpus.empty()) {  // splice a piece of another input
            const std::string& other = corpus[below(corpus.size())];
            if (!other.empty()) {
              const std::size_t at = below(other.size());
              // The piece is copied out first, and corpus is not changed while other refers into
              // it.
              const std::string piece = other.substr(at, 1 + below(std::min<std::size_t>(256, other.size() - at)));
              const std::size_t to = below(s.size() + 1);
              // Overwrites rather than inserts, but may run past the end: with 10 bytes, to = 8
              // and a piece of 5, two bytes are replaced and the result has 13.
              s.replace(to, std::min(piece.size(), s.size() - to), piece);
            }
          }
          break;
        default:
          if (!s.empty()) s.resize(below(s.size() + 1));
          break;
      }
    }
    // Applied once after all rounds, so s may be longer in between. Seeds run unmutated are not
    // cut to this limit.
    if (s.size() > max_len) s.resize(max_len);
  }
};

}  // namespace

// GCC calls this at every basic block of code built with -fsanitize-coverage=trace-pc.
extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Folds the higher address bits into the low 16: 0x401234 ^ 0x40 is 0x401274, which gives cell
  // 0x1274. Two addresses can share a cell, and the second then does not count as new.
  std::uint8_t& cell = coverage[(pc ^ (pc >> 16)) & (map_size - 1)];
  if (cell == 0) ++new_edges;
  // The counter stops at 0xFF. If it wrapped to 0, the same cell would be counted as new again.
  if (cell != 0xFF) ++cell;
}

int main(int argc, char** argv) {
  double seconds = 60;
  std::uint64_t seed = std::random_device{}();
  std::size_t max_len = 1 << 20;
  std::filesystem::path out = ".";
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-seconds=")) seconds = std::stod(arg.substr(9));
    else if (arg.starts_with("-seed=")) seed = std::stoull(arg.substr(6));
    else if (arg.starts_with("-max_len=")) max_len = std::stoull(arg.substr(9));
    else if (arg.starts_with("-out=")) out = arg.substr(5);
    else if (std::filesystem::is_directory(arg)) {
      // Takes the files directly in the folder and does not go into subfolders.
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
    } else {
      corpus.push_back(read_file(arg));
    }
  }
  // Without seeds the corpus gets one empty input, since the loop below indexes into it and needs
  // at least one entry.
  if (corpus.empty()) corpus.emplace_back();
  // The number in the name is the seed, so a second crash with the same seed and folder replaces
  // the first file.
  crash_path = (out / ("crash-" + std::to_string(seed))).string();
  __sanitizer_set_death_callback(save_current);
  for (const int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(s, on_signal);

  auto run = [&](const std::string& input) {
    current = &input;
    new_edges = 0;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    current = nullptr;
    return new_edges;
  };
  // Marks what the seeds already reach, so that later only mutants going beyond them are kept. The
  // results are not needed because the seeds are in the corpus anyway.
  for (const std::string& input : corpus) run(input);

  Mutator mutator{std::mt19937_64(seed), max_len};
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t runs = 0;
  std::fprintf(stderr, "driver: seed %llu, %zu inputs, %.0f s\n", static_cast<unsigned long long>(seed), corpus.size(),
               seconds);
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    // A copy, so the entry it came from stays unchanged for later draws.
    std::string input = corpus[mutator.below(corpus.size())];
    mutator.mutate(input, corpus);
    ++runs;
    // The input is moved only after run has returned and cleared current, so the pointer never
    // refers to a moved-from string.
    if (run(input) > 0) corpus.push_back(std::move(input));
  }
  std::fprintf(stderr, "driver: %llu runs, corpus %zu, no crash\n", static_cast<unsigned long long>(runs), corpus.size());
  return 0;
}
