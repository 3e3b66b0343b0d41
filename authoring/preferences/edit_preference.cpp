/*
 * Keeps one edit mode as a small JSON file whose path is derived from the main configuration's
 * path, with loading and saving sharing that derivation and leaving the file rules to the config
 * file functions.
 */
#include "authoring/preferences/edit_preference.hpp"

#include "authoring/config/config_file.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring {

std::filesystem::path edit_preference_path(const std::filesystem::path& authoring_config) {
  std::filesystem::path path = authoring_config;
  // Operator += extends the last component without a separator; /= would name a file inside
  // authoring.json instead.
  path += ".edit.json";
  return path;
}

Result<DraftEditMode, CodeMessageError> load_edit_preference(const std::filesystem::path& authoring_config) {
  const ConfigReader<DraftEditMode> reader = [](std::string_view text) -> std::optional<DraftEditMode> {
    auto value = support::parse_json_text(text);
    if (!value) return std::nullopt;
    return local_authoring::mcp::read_draft_edit_mode_json(*value);
  };
  std::optional<DraftEditMode> mode = TRY(read_optional_config_file(edit_preference_path(authoring_config), reader));
  // No value here means there was no file; text that is present but invalid has already returned
  // through TRY.
  return mode.value_or(DraftEditMode::overwrite);
}

Result<void, CodeMessageError> save_edit_preference(const std::filesystem::path& authoring_config, DraftEditMode mode) {
  std::string text = "\"";
  text += local_authoring::mcp::draft_edit_mode_name(mode);
  text += '"';
  return write_config_file(edit_preference_path(authoring_config), text);
}

}  // namespace vornakel::authoring
