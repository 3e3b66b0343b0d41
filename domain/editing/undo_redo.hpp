#pragma once
// "edit.undo" and "edit.redo": one recorded history entry replayed backwards or forwards after
// every change of it has passed its checks.
#include <cstdint>
#include <string_view>

#include "domain/editing/history.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {

// {"history_id"} of the entry. `undo`, when given, receives the values the replay overwrote in
// the state's document, also when it fails; with it, `document_known_valid` (the document passed
// the whole document check and has not changed since) lets the check look at what was replayed.
// `whole_check_objects`, when given, is shown the objects where that check is the whole one.
DomainResult<Json> apply_undo_redo(Json& state, std::string_view actor, bool redo, const Json& participant,
                                   std::int64_t now, DocumentUndo* undo = nullptr, bool document_known_valid = false,
                                   validation::DocumentObjectVisitor* whole_check_objects = nullptr);

}  // namespace vornakel::domain
