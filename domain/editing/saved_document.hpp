#pragma once
// A whole world document saved into a draft: which entities it changes, and the draft's
// revisions, history and redo stacks brought in line with it.
#include <map>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "validation/edited_document_rules.hpp"

namespace vornakel::domain {

struct ChangedEntity {
  std::string collection;  // "document" for a top-level key
  std::string kind;        // the entity type of its revision key
  std::string id;
  friend bool operator==(const ChangedEntity&, const ChangedEntity&) = default;
};

// What a saved document changes against the draft's document, found in one walk of both.
struct SavedDocumentChanges {
  // The first scene by order, then the entries of each collection that differ, ascending by id.
  std::vector<ChangedEntity> entities;
  // The document's members that are objects on both sides, each with the keys of its entries
  // that are not written alike on both sides (present on one side only, or different).
  std::map<std::string, std::vector<std::string>, std::less<>> rewritten_entries;
  // Whether any other member differs (made, dropped, or not written alike): with none, the
  // rewritten entries are all that differs.
  bool other_members_differ = false;
  // What the save writes, for the check of a saved document over one that passed it.
  validation::DocumentEdit edit;
};
SavedDocumentChanges compare_saved_document(const Json& old_document, const Json& new_document);

// Installs the document. An update save (is_new false) also raises `draft_revision`, empties
// `history` and `redo` and raises the revision of every changed entity. Whether the document
// installed is the one given, written alike (its initial scene may follow the scene order).
bool reset_history_after_draft_save(Json& draft, Json new_document, const std::vector<ChangedEntity>& changed,
                                    bool is_new);

}  // namespace vornakel::domain
