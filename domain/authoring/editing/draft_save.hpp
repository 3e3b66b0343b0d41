#pragma once
// A whole world document saved into a draft: which entities it changes, and the draft's
// revisions, history and redo stacks brought in line with it.
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

struct ChangedEntity {
  std::string collection;  // "document" for a top-level key
  std::string kind;        // the entity type of its revision key
  std::string id;
  friend bool operator==(const ChangedEntity&, const ChangedEntity&) = default;
};

// The first scene by order, then the entries of each collection that differ, ascending by id.
std::vector<ChangedEntity> changed_document_entities(const Json& old_document, const Json& new_document);

// Installs the document. An update save (is_new false) also raises `draft_revision`, empties
// `history` and `redo` and raises the revision of every changed entity.
void reset_history_after_draft_save(Json& draft, Json new_document, const std::vector<ChangedEntity>& changed,
                                    bool is_new);

}  // namespace vornakel::domain
