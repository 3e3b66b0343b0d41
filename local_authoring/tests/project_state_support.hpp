#pragma once
// The project state as tests look at it: its file text, its field-by-field equality, and its
// file staged on its own.
#include <filesystem>
#include <string>
#include <string_view>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "local_authoring/core/project_state.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {

// Written afresh: the saved versions' documents held as texts are read back into trees first, so
// that none of their bytes is copied from a kept text.
inline std::string project_state_text(const ProjectState& state) {
  ProjectState fresh = state;
  for (auto& [id, version] : fresh.versions.items())
    if (Json* document = support::json_member(version, "document")) *document = version_document_tree(version).value();
  std::string out;
  support::StringByteSink sink(out);
  (void)write_project_state(fresh, sink);
  return out;
}

// Field by field, JSON kinds kept apart.
inline bool project_states_equal(const ProjectState& a, const ProjectState& b) {
  using support::json_equal;
  return a.format_version == b.format_version && a.generation == b.generation && json_equal(a.world, b.world) &&
         a.active_draft_id == b.active_draft_id && json_equal(a.drafts, b.drafts) &&
         json_equal(a.versions, b.versions) && a.mirror_versions == b.mirror_versions &&
         json_equal(a.assets, b.assets) && json_equal(a.prefabs, b.prefabs) &&
         json_equal(a.avatar_sets, b.avatar_sets) && a.folders == b.folders && json_equal(a.jobs, b.jobs) &&
         json_equal(a.save_operations, b.save_operations);
}

// The state in the project file layout, staged as a temporary file beside `relative`.
inline Result<StagedFile, CodeMessageError> stage_project_state_file(const std::filesystem::path& root,
                                                                     std::string_view relative,
                                                                     const ProjectState& state) {
  return stage_project_file(root, relative, [&](support::ByteSink& sink) -> Result<void, CodeMessageError> {
    if (auto written = write_project_state(state, sink); !written)
      return std::unexpected(api_error_from_io(written.error()));
    return {};
  });
}

}  // namespace vornakel::local_authoring
