#pragma once
// Paths inside a project folder: relative texts of plain names that can neither leave the
// folder nor pass through a link, and reading the project's JSON files through them.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The root joined with the relative path's plain names ("/" and "\" both separate; a "." between
// names is ignored). Refuses absolute and drive/share forms, "..", a leading "." or root, and any
// existing component that is a link. Components that do not exist yet are fine. An empty
// relative path gives the root.
Result<std::filesystem::path, CodeMessageError> resolve_project_path(const std::filesystem::path& root,
                                                                     std::string_view relative);

// A folder that is not a link.
Result<void, CodeMessageError> require_plain_folder(const std::filesystem::path& path);

// One JSON value from a regular file of the project (white space may surround it).
Result<Json, CodeMessageError> read_project_json_file(const std::filesystem::path& root, std::string_view relative);
// The same, holding the values at `kept_paths` as their texts (support::parse_json_stream_keeping_texts).
Result<Json, CodeMessageError> read_project_json_file(const std::filesystem::path& root, std::string_view relative,
                                                      std::span<const support::JsonKeptPath> kept_paths);
// Whether the project file (a regular file, reached as read_project_json_file reaches it) holds
// exactly `bytes`; false also when it can't be opened or read.
bool project_file_holds(const std::filesystem::path& root, std::string_view relative, std::string_view bytes);

// The same for bytes written into it by a writer, compared with the file as they come, so that
// no text of the whole file is made. A write that finds the file different (or unreadable)
// fails, which ends the writer's work there.
class ProjectFileComparison final : public support::ByteSink {
 public:
  ProjectFileComparison(const std::filesystem::path& root, std::string_view relative);
  Result<void, support::OsError> write(std::string_view bytes) override;
  // After the writer's last write: whether the file held what was written and no more.
  bool holds();

 private:
  std::optional<support::FileDescriptor> fd_;
  bool differs_ = false;
  std::string chunk_;
};

}  // namespace vornakel::local_authoring
