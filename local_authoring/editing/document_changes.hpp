#pragma once
// What a whole-document save changed, and the record bookkeeping that follows it.
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::local_authoring {

struct ChangedEntity {
  std::string id;
  std::string collection;
  std::string entity_type;
  // entity type + ":" + id, the key of `entity_revisions`
  std::string key() const { return entity_type + ":" + id; }
};

// The id of the scene preset with the lowest numeric `order` (ties by id; presets without a
// numeric order come last); empty when there is none.
std::string first_scene_id_by_order(const Json& document);

// First the document's first scene (id "initial_scene_id", collection and type "document")
// when it differs; then, collection by collection, every id whose entry differs (a missing
// entry counts as null).
std::vector<ChangedEntity> changed_document_entities(const Json& stored, const Json& replacement);

// The record takes the new document. A new draft keeps its fresh revisions; an overwrite raises
// `draft_revision` and the revision of every changed entity, and empties `history` and `redo`.
void reset_history_after_draft_save(Json& record, Json document, const std::vector<ChangedEntity>& changes,
                                    bool new_draft);

}  // namespace vornakel::local_authoring
