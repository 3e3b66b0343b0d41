#pragma once
// Edit history: one entry per successful edit batch with every changed entity's value before and
// after, shared by all who edit a draft or session, with one redo stack per actor.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "domain/objects/object_tree.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "validation/edited_document_rules.hpp"

namespace vornakel::domain {

// Scene id -> the objects whose edits landed in that scene's overrides.
using OriginMap = std::map<std::string, IdSet, std::less<>>;

// "edit_" + a hyphenated version-4 UUID.
std::string new_history_entry_id(support::RandomSource& random);

// The entity under `id` of the document itself ("document") or of its member `collection`.
const Json& document_entity(const Json& document, std::string_view collection, std::string_view id);

// What an edit wrote into a document it changes in place: the value each entity had when the
// edit first wrote it (absent ones marked), and the collections it had to create. It gives the
// history its "before" values and puts the document back when the edit fails, at a cost that
// follows what the edit touched rather than the document's size.
class DocumentUndo {
 public:
  // Notes the entity (collection, id) before it is first written ("document" for the
  // document's own members); later calls for the same entity keep the first value.
  void remember(const Json& document, std::string_view collection, std::string_view id);
  // The noted value, null for an entity that did not exist or was never noted.
  const Json& before(std::string_view collection, std::string_view id) const;
  // Puts every noted entity and collection back as it was.
  void restore(Json& document) const;
  // What was written, for checking a document that passed every rule before the edit.
  validation::DocumentEdit edit() const;
  // What was written as `document` holds it now, in the document's own shape: its own members
  // that were written, and each written collection with the written entries it still holds.
  Json written_part(const Json& document) const;
  // Drops from `texts` (kept texts of this document's collection entries) every entry written
  // and every collection created; a member of the document itself goes whole.
  void forget_written_texts(support::JsonEntryTexts& texts) const;
  // Raises state.entity_revisions[type + ":" + id] as bump_entity_revision does, noting the
  // value the entry had before its first raise.
  void bump_revision(Json& state, std::string_view entity_type, std::string_view entity_id);
  // Puts every entry raised through bump_revision back as it was, so that a failed edit needs
  // no copy of the whole table.
  void restore_revisions(Json& state) const;

 private:
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::optional<Json>, std::less<>> entities_;
  // Collections that were missing or no object, and so are replaced by the first write.
  std::map<std::string, std::optional<Json>, std::less<>> collections_;
  // "type:id" -> the revision entry before the edit raised it (none when it was absent).
  std::map<std::string, std::optional<Json>, std::less<>> revisions_;
};

// The change record of one (collection, id) pair, or none when its value did not change.
std::optional<Json> history_entry_for_change(const DocumentUndo& written, const Json& state, const OriginMap& origins,
                                             std::string_view collection, std::string_view id);

// The change records of an edit's changed entities (collection, id), in the set's order; an
// entity whose value did not change gives none.
Json collect_edit_batch_results(const DocumentUndo& written, const Json& state, const OriginMap& origins,
                                const std::set<std::pair<std::string, std::string>>& changed);

// Appends the entry and empties the actor's redo stack; gives the entry id.
std::string record_edit_history_entry(Json& state, std::string_view actor, Json changes, std::int64_t now,
                                      support::RandomSource& random);

}  // namespace vornakel::domain
