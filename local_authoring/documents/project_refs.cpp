#include "local_authoring/documents/project_refs.hpp"

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_availability.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/asset_kind_rules.hpp"
#include "local_authoring/documents/effect_sync_rule.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

void collect_avatar_set_source_ids(const Json& value, std::set<std::string>& ids) {
  if (value.is_array()) {
    for (const Json& element : value) collect_avatar_set_source_ids(element, ids);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (key == "history" || key == "operations" || key == "checkpoints" || key == "_avatar_set_sources") continue;
    if (key == "set_id" || key == "avatar_set_id")
      if (const std::string* id = support::json_string(member); id != nullptr && !id->empty()) ids.insert(*id);
    collect_avatar_set_source_ids(member, ids);
  }
}

Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value) {
  std::set<std::string> asset_ids;
  // The assets are those of the tree as a session would receive it. Most documents come out
  // of that resolution unchanged (no avatar set to resolve, no participants to list sources
  // for); those are read as they are instead of through a copy of the whole document.
  const Json* participants = support::json_member(value, "participants");
  if ((participants != nullptr && participants->is_object()) || needs_participant_avatar_resolution(state, value)) {
    Json working = value;
    TRY(attach_avatar_set_sources_to_session(root, state, working));
    validation::collect_referenced_asset_ids(working, asset_ids, validation::AssetReferenceMode::document);
  } else {
    validation::collect_referenced_asset_ids(value, asset_ids, validation::AssetReferenceMode::document);
  }
  std::set<std::string> set_ids;
  collect_avatar_set_source_ids(value, set_ids);
  for (const std::string& id : set_ids) {
    const Json* set = support::json_member(state.avatar_sets, id);
    if (set == nullptr)
      return std::unexpected(new_code_message_error("avatar_set_unavailable", "アバターセットがこのプロジェクトにありません。"));
    validation::collect_referenced_asset_ids(*set, asset_ids, validation::AssetReferenceMode::document);
  }
  TRY(ensure_asset_available(root, state.assets, asset_ids));
  if (auto message = check_automation_effect_sync(value, state.assets)) return std::unexpected(invalid_request_error(*message));
  if (auto message = check_document_asset_refs(value, state.assets)) return std::unexpected(invalid_request_error(*message));
  return {};
}

}  // namespace vornakel::local_authoring
