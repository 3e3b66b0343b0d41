#pragma once
// Small file and environment tools for the AI application configuration tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornakel::desktop::testing {

// Sets (or, with nullopt, unsets) an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);
// Names of leftover temporary files in a folder.
std::vector<std::string> temp_files_in(const std::filesystem::path& folder);

}  // namespace vornakel::desktop::testing
