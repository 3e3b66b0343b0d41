/*
 * Gives a test a directory of its own: the constructor makes it with mkdtemp, the members work on
 * paths relative to it, and the destructor deletes the tree.
 */
#pragma once
// A fresh folder under the test temp dir, removed with everything in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vornakel::local_authoring::testing_support {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "vornakel-project-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern is a writable string, and path_
    // is set only once it holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

  void write(const std::filesystem::path& relative, std::string_view text) const {
    // Parent folders are not created; a caller makes them first.
    std::ofstream(path_ / relative, std::ios::binary) << text;
  }
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in a folder of the project, sorted.
  std::vector<std::string> names(const std::filesystem::path& relative = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_ / relative)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vornakel::local_authoring::testing_support
