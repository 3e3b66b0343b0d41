#include "platform/user_folders.hpp"

#include <cstdlib>

namespace vornakel::platform {

namespace fs = std::filesystem;

namespace {

// A relative value is ignored, as the base-directory convention asks: it would name a folder
// that moves with the working directory.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> user_data_folder() {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> local_app_data_folder(std::string_view identifier) {
  auto base = user_data_folder();
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::optional<fs::path> roaming_app_data_folder(std::string_view identifier) {
  return local_app_data_folder(identifier);
}

fs::path runtime_folder(const fs::path& local_app_data) { return local_app_data / "runtime"; }

}  // namespace vornakel::platform
