#include "local_authoring/project/allowed_folder.hpp"

#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/core/api_error.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

namespace {

CodeMessageError not_plain_folder() {
  return new_code_message_error("unsafe_path", "通常のフォルダを指定してください。");
}

// A missing folder is no plain folder either: the start option names a place that isn't there.
Result<void, CodeMessageError> require_existing_plain_folder(const std::filesystem::path& path) {
  auto kind = support::file_kind_no_follow(path);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  if (*kind != support::FileKind::directory) return std::unexpected(not_plain_folder());
  return {};
}

}  // namespace

Result<std::filesystem::path, CodeMessageError> check_allowed_folder_path(std::string_view text) {
  const std::filesystem::path path(text);
  if (!path.is_absolute())
    return std::unexpected(new_code_message_error("unsafe_path", "起動時の許可フォルダは絶対パスで指定してください。"));
  // A link higher up would let the last folder look plain while it lies elsewhere, so each
  // folder on the way is looked at by itself.
  std::filesystem::path rebuilt;
  for (const auto& component : path) {
    if (component == "." || component == "..")
      return std::unexpected(not_plain_folder());
    const bool root = rebuilt.empty() || component == path.root_directory() || component == path.root_name();
    rebuilt /= component;
    if (root || component.empty()) continue;
    TRY(require_existing_plain_folder(rebuilt));
  }
  TRY(require_existing_plain_folder(path));
  return canonical_folder_path(path);
}

}  // namespace vornakel::local_authoring
