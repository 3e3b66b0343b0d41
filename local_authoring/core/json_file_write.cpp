/*
 * Replaces a JSON file in two steps: the text is staged first, and a failure there returns before
 * the target is touched.
 */
#include "local_authoring/core/json_file_write.hpp"

#include "local_authoring/core/staged_file.hpp"

namespace vornakel::local_authoring {

Result<void, CodeMessageError> write_project_json_file(const std::filesystem::path& folder, std::string_view relative,
                                                       const Json& value) {
  StagedFile staged = TRY(stage_json_value_file(folder, relative, value));
  return staged.persist();
}

}  // namespace vornakel::local_authoring
