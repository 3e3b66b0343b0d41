#pragma once
// The per-user configuration folder and the rules every configuration file is read by: a
// regular file of at most 64 KiB in a plain folder, never through a link.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

inline constexpr std::size_t config_file_limit = 65536;

// "authoring.json" in "vornakel" under $XDG_CONFIG_HOME, else $HOME/.config, else
// $USERPROFILE/.config, else ./.config (a variable counts when set and not empty).
std::filesystem::path authoring_config_path();

// Parses the file's text into the caller's value; any failure counts as invalid JSON.
template <class T>
using ConfigReader = std::function<std::optional<T>(std::string_view text)>;

// The file's bytes under the reading rules; none when nothing is at the path.
Result<std::optional<std::string>, CodeMessageError> read_optional_config_text(const std::filesystem::path& path);

CodeMessageError config_json_error();

// Writes `text` and one line feed through a new temporary file beside the target, then renames
// it over the target; the folders are created when missing. A target that is a link or no
// regular file is refused, also when one appears while the file is written.
Result<void, CodeMessageError> write_config_file(const std::filesystem::path& path, std::string_view text);

// Up to `limit` + 1 bytes of an open file, so that a caller can tell a file over its limit;
// none when reading fails.
std::optional<std::string> read_at_most(int fd, std::size_t limit);

// Removes a configuration file; a missing one, a link or a folder is refused and nothing moves.
Result<void, CodeMessageError> delete_config_file(const std::filesystem::path& path);

template <class T>
Result<std::optional<T>, CodeMessageError> read_optional_config_file(const std::filesystem::path& path,
                                                                     const ConfigReader<T>& reader) {
  std::optional<std::string> text = TRY(read_optional_config_text(path));
  if (!text) return std::optional<T>();
  std::optional<T> value = reader(*text);
  if (!value) return std::unexpected(config_json_error());
  return value;
}

}  // namespace vornakel::authoring
