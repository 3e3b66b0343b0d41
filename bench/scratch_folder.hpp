#pragma once
// The scratch folder of a benchmark that writes files: a new folder under $<env> (so a run can
// be pointed at the disk it should measure) or else the system's temporary folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/files.hpp"

namespace vornakel::bench {

inline std::filesystem::path scratch_folder(const char* env, std::string_view prefix) {
  const char* dir = env != nullptr ? std::getenv(env) : nullptr;
  const std::filesystem::path base = dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  auto made = support::create_temp_folder(base, prefix);
  if (!made) {
    std::fprintf(stderr, "cannot make the scratch folder in %s\n", base.c_str());
    std::exit(1);
  }
  return *made;
}

}  // namespace vornakel::bench
