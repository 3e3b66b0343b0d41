#pragma once
// A fresh folder under the temp dir for one test (or benchmark), removed with everything in it.
// Header-only, so every library's tests and the benchmarks share it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace vornakel::test_folders {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "vornakel-test",
                      const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::filesystem::path& relative, std::string_view text) const {
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in a folder under this one, sorted.
  std::vector<std::string> names(const std::filesystem::path& relative = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_ / relative)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vornakel::test_folders
