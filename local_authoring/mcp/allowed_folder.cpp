/*
 * Vets a folder given as text in a fixed order: absolute, free of dot components, a plain folder,
 * and only then turned into its canonical form.
 */
#include "local_authoring/mcp/allowed_folder.hpp"

#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/project_paths.hpp"

namespace vornakel::local_authoring {

Result<std::filesystem::path, CodeMessageError> check_allowed_folder_path(std::string_view text) {
  const std::filesystem::path path(text);
  if (!path.is_absolute())
    return std::unexpected(new_code_message_error("unsafe_path", "起動時の許可フォルダは絶対パスで指定してください。"));
  // An absolute path such as "/srv/a/../b" is still refused here.
  for (const auto& component : path)
    if (component == "." || component == "..")
      return std::unexpected(new_code_message_error("unsafe_path", "通常のフォルダを指定してください。"));
  TRY(require_plain_folder(path));
  return canonical_folder_path(path);
}

}  // namespace vornakel::local_authoring
