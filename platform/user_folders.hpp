#pragma once
// Per-user data folders. On this system the local and the roaming application data folders are
// the same place: $XDG_DATA_HOME when it holds an absolute path, else ~/.local/share.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vornakel::platform {

// The per-user data folder itself, or nullopt when neither $XDG_DATA_HOME nor $HOME names an
// absolute folder. The disk is not looked at.
std::optional<std::filesystem::path> user_data_folder();

// The per-user local and roaming application data folders of `identifier`.
std::optional<std::filesystem::path> local_app_data_folder(std::string_view identifier);
std::optional<std::filesystem::path> roaming_app_data_folder(std::string_view identifier);

// The folder of the runtime lock files inside a local application data folder.
std::filesystem::path runtime_folder(const std::filesystem::path& local_app_data);

}  // namespace vornakel::platform
