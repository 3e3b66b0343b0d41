/*
 * Gives each edit refusal its error code and text, maps a collection to its entity type, and tells
 * whether a participant is a source editor.
 */
#include "domain/editing/edit_errors.hpp"

#include "domain/participants/participant_record.hpp"

namespace vornakel::domain {

DomainError edit_error_to_domain_error(EditError error) {
  switch (error) {
    // The text spells out the limit, so it has to change together with max_edit_operations.
    case EditError::edit_count_out_of_range: return domain_error("LIMIT_EXCEEDED", "編集は1件から128件です");
    case EditError::object_not_found: return domain_error("NOT_FOUND", "対象物体が見つかりません");
    case EditError::object_id_exists: return domain_error("CONFLICT", "Object IDが存在します");
    case EditError::root_not_movable: return domain_error("ROOT_PROTECTED", "rootは移動できません");
    case EditError::root_not_deletable: return domain_error("ROOT_PROTECTED", "rootは削除できません");
    case EditError::unsupported_object_edit: return domain_error("UNKNOWN_COMMAND", "未対応Object編集です");
    case EditError::no_history: return domain_error("NOT_FOUND", "編集履歴がありません");
    case EditError::nothing_to_redo: return domain_error("NOT_FOUND", "やり直す操作がありません");
    case EditError::nothing_to_undo: return domain_error("NOT_FOUND", "戻せる操作がありません");
    case EditError::removed_feature_history:
      return domain_error("FORBIDDEN", "削除された機能の編集履歴は復元できません");
    case EditError::undo_blocked:
      return domain_error("UNDO_CONFLICT", "他の編集が続いているため一括で元へ戻せません");
  }
  // The switch has no default, so a compiler can warn about an enumerator without a case. This
  // line answers for a value outside the enumeration.
  return domain_error("UNKNOWN_COMMAND", "未対応Object編集です");
}

// The type becomes the first part of a revision key: entry "s1" of scene_presets is counted under
// "scene:s1". An unlisted collection keeps its name, as in "character_templates:c1".
std::string entity_type_of_collection(std::string_view collection) {
  if (collection == "objects") return "object";
  if (collection == "scene_presets") return "scene";
  if (collection == "handouts") return "handout";
  if (collection == "automations") return "automation";
  if (collection == "lua_scripts") return "lua";
  if (collection == "cutins") return "cutin";
  return std::string(collection);
}

bool is_source_editor(const Json& participant) { return participant_role(participant, true).source_editor; }

}  // namespace vornakel::domain
