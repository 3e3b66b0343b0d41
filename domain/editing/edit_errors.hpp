#pragma once
// The refusals that world editing raises by case, and the entity type under which a collection's
// entries keep their revisions.
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"

namespace vornakel::domain {

enum class EditError {
  edit_count_out_of_range = 0,
  object_not_found = 1,
  object_id_exists = 2,
  root_not_movable = 3,
  root_not_deletable = 4,
  unsupported_object_edit = 5,
  no_history = 6,
  nothing_to_redo = 7,
  nothing_to_undo = 8,
  removed_feature_history = 9,
  undo_blocked = 10,
};

DomainError edit_error_to_domain_error(EditError error);

// "object", "scene", "handout", "automation", "lua", "cutin"; any other collection by its name.
std::string entity_type_of_collection(std::string_view collection);

// participant.role is "gm" and its capabilities hold "source_editor".
bool is_source_editor(const Json& participant);

}  // namespace vornakel::domain
