/*
 * Swaps environment variables for the length of a scope, and writes and reads test files in binary
 * mode, so bytes such as CRLF pass through unaltered.
 */
#include "desktop/tests/mcp_config_test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vornakel::desktop::testing {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // The old value is copied before the variable changes, since setenv may invalidate the pointer
  // getenv returned.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> temp_files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code overload, a folder that can't be opened gives an empty list, not an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().native();
    if (name.starts_with(".tmp")) names.push_back(name);
  }
  return names;
}

}  // namespace vornakel::desktop::testing
