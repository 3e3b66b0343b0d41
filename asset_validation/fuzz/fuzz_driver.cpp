// A small stand-in for libFuzzer where only g++ is at hand: mutates seed files at random for a
// bounded time and feeds every mutant to LLVMFuzzerTestOneInput. A GLB seed is mutated in its
// JSON text or its BIN chunk and wrapped again with correct lengths, so mutants get past the
// container and reach the later checks. A crash is reported by the sanitizers, which write the
// input that was running to fuzz-crash.bin as they stop the program.
//
//   asset_validation_gltf_fuzz [--seconds N] [--seed S] FILE...
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

// Runs each seed once as it is, then draws seeds at random, mutates them and runs the results
// until the time is up. main fills the corpus and passes strings to Mutator, whose mutate either
// edits the raw bytes or goes through split, an edit of one part, and wrap. run publishes the
// input through g_running while the target works on it, and the death callback reads that pointer
// to save the bytes. The mutations draw on one generator, so their sequence follows from the seed
// number printed at the start and the order of the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Borrowed from the caller of run and null between runs, so a death outside the target writes no
// file.
const std::string* g_running = nullptr;

void save_running_input() {
  if (!g_running) return;
  std::ofstream crash("fuzz-crash.bin", std::ios::binary | std::ios::trunc);
  crash << *g_running;
}

void run(const std::string& input) {
  g_running = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  g_running = nullptr;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The caller must have checked that four bytes exist at this offset. memcpy is used because the
// offset need not be aligned.
std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

struct Glb {
  std::string json;
  std::string bin;
  bool has_bin = false;
};

// Looks just closely enough to separate the parts: a 12-byte file header, an 8-byte chunk header,
// then the JSON from byte 20. Version, total length and chunk tags are not compared, and wrap
// writes them afresh.
bool split(const std::string& f, Glb& out) {
  if (f.size() < 20 || f.compare(0, 4, "glTF") != 0) return false;
  const std::uint32_t json_length = u32(f, 12);
  // The sum is made in 64 bits because 20 + 4294967295 would wrap to 19 in 32 bits and pass the
  // check.
  if (20 + std::uint64_t{json_length} > f.size()) return false;
  out.json = f.substr(20, json_length);
  const std::size_t at = 20 + json_length;
  out.has_bin = f.size() >= at + 8;
  // A length that claims more than the file holds is cut to what is left: with 100 bytes and at =
  // 60, at most 100 - 60 - 8 = 32 are taken.
  if (out.has_bin) out.bin = f.substr(at + 8, std::min<std::uint64_t>(u32(f, at), f.size() - at - 8));
  return true;
}

std::string wrap(const Glb& g) {
  std::string out = "glTF";
  put_u32(out, 2);
  // The total includes both kinds of header: 10 bytes of JSON and 6 of BIN give 20 + 10 + 8 + 6 =
  // 44. No padding is added, so a mutated part keeps its exact length.
  put_u32(out, static_cast<std::uint32_t>(20 + g.json.size() + (g.has_bin ? 8 + g.bin.size() : 0)));
  put_u32(out, static_cast<std::uint32_t>(g.json.size()));
  out += "JSON";
  out += g.json;
  if (g.has_bin) {
    put_u32(out, static_cast<std::uint32_t>(g.bin.size()));
    // The explicit length keeps the zero byte that belongs to the tag, which appending a plain C
    // string would drop.
    out.append("BIN\0", 4);
    out += g.bin;
  }
  return out;
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  // Returns 0 to n - 1. For n = 0 it gives 0 rather than letting n - 1 wrap, so callers that index
  // with the result must first rule out an empty string.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void bytes(std::string& s) {
    // One to four edits are stacked. An earlier round can leave the string empty, so each case
    // that needs existing bytes tests for them itself.
    const int rounds = 1 + static_cast<int>(below(4));
    for (int r = 0; r < rounds; ++r) {
      switch (below(7)) {
        case 0:
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:
          // sizeof equals the number of entries here because each entry is one char and the list
          // has no terminator.
          if (!s.empty()) s[below(s.size())] = kInteresting[below(sizeof kInteresting)];
          break;
        case 2: {  // delete a range
          if (s.empty()) break;
          const std::size_t at = below(s.size());
          s.erase(at, 1 + below(std::min<std::size_t>(16, s.size() - at)));
          break;
        }
        case 3: {  // duplicate a range
          if (s.empty()) break;
          const std::size_t at = below(s.size());
          // substr stops at the end of s, so the piece may be shorter than the 1 to 32 bytes asked
          // for. The insert position can be s.size(), which appends.
          s.insert(below(s.size() + 1), s.substr(at, 1 + below(32)));
          break;
        }
        case 4:  // a 32-bit boundary value
          if (s.size() >= 4) {
            static const std::uint32_t values[] = {0, 1, 2, 3, 4, 0x7fffffff, 0x80000000, 0xffffffff, 12, 20};
            const std::uint32_t v = values[below(std::size(values))];
            // The last start is size - 4: for 10 bytes, below(7) gives 0 to 6, and 6 + 4 = 10. The
            // length of s does not change.
            std::memcpy(s.data() + below(s.size() - 3), &v, 4);
          }
          break;
        case 5:
          if (!s.empty()) s.resize(below(s.size()));
          break;
        default:
          s.insert(below(s.size() + 1), 1, static_cast<char>(below(256)));
      }
    }
  }

  // Replaces a number or a word of the JSON text by one that breaks a rule.
  void json(std::string& s) {
    static const char* const tokens[] = {"-1", "0", "1", "3", "4294967295", "18446744073709551616", "1e39", "-0.0",
                                         "0.5", "null", "true", "\"\"", "[]", "{}", "[0,0]", "[1e400]",
                                         "\"data:;base64,AA==\"", "\"x.bin\"", "{\"node\":0}", "300.001", "252"};
    if (s.empty()) return;
    // The start is random, so the scan can land inside a value and replace only its tail. In
    // {"a":120}, starting at the 2 replaces 20, and the token -1 gives {"a":1-1}.
    std::size_t at = below(s.size());
    while (at < s.size() && !(std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '"' || s[at] == '[' ||
                              s[at] == '{' || s[at] == '-'))
      ++at;
    // No value begins between the chosen position and the end, so the text gets a byte edit
    // instead.
    if (at >= s.size()) return bytes(s);
    // For a bracket or brace, end stays here and only that one character is replaced, which
    // usually upsets the nesting.
    std::size_t end = at + 1;
    if (s[at] == '"') {
      while (end < s.size() && s[end] != '"') ++end;
      ++end;
    } else if (s[at] != '[' && s[at] != '{') {
      while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '.' || s[end] == '-' ||
                                s[end] == '+'))
        ++end;
    }
    // A string without a closing quote leaves end one past the text: for "ab with no second quote,
    // end is 4 and the size 3, so min brings it back.
    s.replace(at, std::min(end, s.size()) - at, tokens[below(std::size(tokens))]);
  }

  std::string mutate(const std::string& seed) {
    Glb glb;
    // One GLB in eight skips this branch and is mutated as raw bytes, so damaged headers and
    // lengths are tried too. Otherwise the JSON is chosen two times in three, or always when there
    // is no BIN chunk.
    if (split(seed, glb) && below(8) != 0) {
      if (below(3) != 0 || !glb.has_bin)
        below(2) ? json(glb.json) : bytes(glb.json);
      else
        bytes(glb.bin);
      return wrap(glb);
    }
    std::string out = seed;
    if (below(2)) json(out); else bytes(out);
    return out;
  }

 private:
  static constexpr char kInteresting[] = {0, 1, 0x7f, static_cast<char>(0x80), static_cast<char>(0xff), '"', '\\',
                                          ',', ':', '[', ']', '{', '}', '0', '-', 'e', '.'};
  std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(a))
        if (e.is_regular_file()) corpus.push_back(read_file(e.path()));
    } else {
      corpus.push_back(read_file(a));
    }
  }
  if (corpus.empty()) {
    std::cerr << "usage: " << argv[0] << " [--seconds N] [--seed S] SEED_FILE_OR_FOLDER...\n";
    return 2;
  }
  std::cerr << "fuzz: " << corpus.size() << " seeds, seed " << seed << ", " << seconds << " s\n";
  __sanitizer_set_death_callback(save_running_input);
  Mutator m(seed);
  // The deadline is set before the seeds run, so they use up part of the time, but the loop over
  // them is not cut short by it.
  const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  for (const std::string& s : corpus) run(s);
  while (std::chrono::steady_clock::now() < stop) {
    // The clock is read once per 64 mutants, so the run can pass the deadline by up to one batch.
    // runs counts mutants, not the first pass over the seeds.
    for (int k = 0; k < 64; ++k, ++runs) {
      std::string input = m.mutate(corpus[m.below(corpus.size())]);
      // A mutant of a mutant now and then goes further from the seeds.
      if (m.below(4) == 0) input = m.mutate(input);
      run(input);
    }
  }
  std::cerr << "fuzz: " << runs << " runs, no failure\n";
  return 0;
}
