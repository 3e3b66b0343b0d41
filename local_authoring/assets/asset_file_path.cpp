#include "local_authoring/assets/asset_file_path.hpp"

#include "local_authoring/api/api_error.hpp"
#include "local_authoring/lib/asset_file_name.hpp"
#include "local_authoring/project/project_paths.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

namespace {

CodeMessageError unsafe_path(std::string_view message) { return new_code_message_error("unsafe_path", message); }

}  // namespace

Result<std::filesystem::path, CodeMessageError> resolve_asset_file_path(const std::filesystem::path& root,
                                                                        const Json& record) {
  const std::string* path = support::json_string_member(record, "path");
  if (path == nullptr) return std::unexpected(unsafe_path("素材ファイルのパスがありません。"));
  constexpr std::string_view folder = "assets/";
  const std::string_view text = *path;
  if (text.substr(0, folder.size()) != folder || text.find_first_of("/\\", folder.size()) != std::string_view::npos)
    return std::unexpected(unsafe_path("素材はassets直下の通常ファイルにしてください。"));
  const std::string_view name = text.substr(folder.size());
  if (name.empty() || name.size() > 200 || first_unsafe_file_name_char(name))
    return std::unexpected(unsafe_path("素材ファイル名が不正です。"));
  std::filesystem::path resolved = TRY(resolve_project_path(root, text));
  auto kind = support::file_kind_no_follow(resolved);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  if (*kind == support::FileKind::missing) return resolved;
  if (*kind != support::FileKind::regular) return std::unexpected(unsafe_path("素材は通常ファイルにしてください。"));
  return resolved;
}

}  // namespace vornakel::local_authoring
