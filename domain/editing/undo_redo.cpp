/*
 * Takes one history entry of an actor back, or applies it again. apply_undo_redo picks the entry,
 * has check_change pass all of its changes, lets apply_history_changes write them and then has the
 * document refreshed and checked. Only after that does it mark the entry and move its id on or off
 * the actor's redo stack. Undo and redo share this path and differ in which side of a change is
 * restored and which side the document must still hold.
 */
#include "domain/editing/undo_redo.hpp"

#include <optional>
#include <string>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_checks.hpp"
#include "domain/editing/edit_errors.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/runtime_sync.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/session_state.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Through the undo record when there is one, which then can put the entry back.
void bump_revision(Json& state, DocumentUndo* undo, std::string_view entity_type, std::string_view entity_id) {
  if (undo != nullptr)
    undo->bump_revision(state, entity_type, entity_id);
  else
    bump_entity_revision(state, entity_type, entity_id);
}

struct ChangeKey {
  std::string collection;
  std::string id;
};

// Both fields must be strings; a change lacking either fails the whole undo or redo.
DomainResult<ChangeKey> read_change_key(const Json& change) {
  const std::string collection = *TRY(require_string_field(change, "collection"));
  const std::string id = *TRY(require_string_field(change, "id"));
  return ChangeKey{collection, id};
}

// Decides whether one change may be restored now: the lease, the rights for what restoring amounts
// to, and last that nobody has changed the entity since. It works on the current rights, so an
// actor who lost them cannot undo even their own edit.
DomainResult<void> check_change(Json& state, const Json& change, const char* restore_key, const char* expected_key,
                                const Json& participant, std::int64_t now) {
  const ChangeKey key = TRY(read_change_key(change));
  if (key.collection == "chapters" || key.collection == "roll_tables" || key.collection == "scenario_texts")
    return std::unexpected(edit_error_to_domain_error(EditError::removed_feature_history));
  TRY(check_resource_lease(state, participant, key.collection, key.id, now));
  const Json& restore = member_or_null(change, restore_key);
  bool needs_source_editor = true;
  if (key.collection == "objects") {
    needs_source_editor = false;
    // The edit is judged by its effect today. No current object means a create, nothing to restore
    // means a delete, and with both present the parents decide: the same parent needs only the
    // right to set a transform, another one the right to reparent.
    const Json current = member_or_null(member_or_null(member_or_null(state, "document"), "objects"), key.id);
    const ObjectEditScope restored{read_object_ids(restore).parent_id};
    if (current.is_null()) {
      TRY(check_object_edit(state, participant, key.id, "object.create", restored, now));
    } else if (!restore.is_null()) {
      const Json& restored_parent = member_or_null(restore, "parent_id");
      if (support::json_equal(member_or_null(current, "parent_id"), restored_parent))
        TRY(check_object_edit(state, participant, key.id, "object.set_transform", {}, now));
      else
        TRY(check_object_edit(state, participant, key.id, "object.reparent", restored, now));
    } else {
      TRY(check_object_edit(state, participant, key.id, "object.delete", {}, now));
    }
  } else if (key.collection == "scene_presets") {
    // Both sides are checked whatever the direction, so objects whose override is dropped count as
    // much as those that gain one.
    TRY(check_scene_override_objects(state, participant, member_or_null(change, "before"),
                                     member_or_null(change, "after"), now));
    // Origin objects stand for the object edits that landed in the scene; without them the change
    // is a change of the scene itself and needs the source right.
    const Json& origins = member_or_null(change, "origin_object_ids");
    if (origins.is_array() && !origins.empty()) {
      needs_source_editor = false;
      for (const Json& origin : origins)
        if (const std::string* id = support::json_string(origin))
          TRY(check_object_edit(state, participant, *id, "object.set_transform", {}, now));
    }
  }
  if (needs_source_editor && !is_source_editor(participant))
    return std::unexpected(domain_error("FORBIDDEN", "制作ソースの変更権限が失効しています"));
  const Json& current = document_entity(member_or_null(state, "document"), key.collection, key.id);
  // If an edit took a value from 1 to 2, undo restores 1 only while the document still holds 2.
  // Had someone set 3 in the meantime, restoring would silently discard their work, so it is
  // blocked.
  if (!support::json_equal(current, member_or_null(change, expected_key)))
    return std::unexpected(edit_error_to_domain_error(EditError::undo_blocked));
  return {};
}

// Writes the chosen side of every change in list order and brings revisions and live objects in
// line. It expects check_change to have passed for them all, as it makes no comparison itself.
DomainResult<void> apply_history_changes(Json& state, const Json& changes, const char* restore_key,
                                         DocumentUndo* undo) {
  for (const Json& change : changes) {
    const ChangeKey key = TRY(read_change_key(change));
    // The old entry has to be kept before the write below replaces it, in the undo record if one
    // is given and otherwise through the state's own write call.
    if (undo != nullptr)
      undo->remember(member_or_null(state, "document"), key.collection, key.id);
    else
      document_entry_for_write(member_or_null(state, "document"), key.collection, key.id);
    Json& document = state["document"];
    if (!document.is_object()) document = Json::object();
    // For the collection "document" the container is the document itself and the id names a
    // top-level key: "initial_scene_id" is written straight into it. Other collections are tables
    // one level down.
    Json* container = &document;
    if (key.collection != "document") {
      container = &document[key.collection];
      if (!container->is_object()) *container = Json::object();
    }
    // A copy, because the entry is overwritten or erased next while the sync still needs the old
    // value to find what differs.
    Json previous = member_or_null(*container, key.id);
    const Json& restore = member_or_null(change, restore_key);
    if (!restore.is_null())
      (*container)[key.id] = restore;
    else
      container->erase(key.id);
    bump_revision(state, undo, entity_type_of_collection(key.collection), key.id);
    // Must follow the document write: the sync reads the stored object from the document, and an
    // object missing there loses its live record.
    sync_runtime_after_edit(state, key.collection, key.id, previous, restore);
    // A scene change that stands for object edits also raises the revisions of those objects, so
    // preconditions on them go stale.
    const Json& origins = member_or_null(change, "origin_object_ids");
    if (origins.is_array())
      for (const Json& origin : origins)
        if (const std::string* id = support::json_string(origin)) bump_revision(state, undo, "object", *id);
  }
  return {};
}

}  // namespace

DomainResult<Json> apply_undo_redo(Json& state, std::string_view actor, bool redo, const Json& participant,
                                   std::int64_t now, DocumentUndo* undo, bool document_known_valid,
                                   validation::DocumentObjectVisitor* whole_check_objects) {
  const Json& history = member_or_null(state, "history");
  if (!history.is_array()) return std::unexpected(edit_error_to_domain_error(EditError::no_history));
  const Json& stack = member_or_null(member_or_null(state, "redo"), actor);
  if (redo && (!stack.is_array() || stack.empty()))
    return std::unexpected(edit_error_to_domain_error(EditError::nothing_to_redo));

  std::optional<std::size_t> index;
  if (redo) {
    // The last id on the stack is the latest undone entry. If no history record carries it any
    // more, the search finds nothing and the call ends in nothing_to_undo.
    const Json& top = stack.back();
    // Only entries that are records can be redone; a damaged entry never matches.
    for (std::size_t i = 0; i < history.size() && !index; ++i)
      if (history[i].is_object() && support::json_equal(member_or_null(history[i], "id"), top)) index = i;
  } else {
    // Walks from the newest entry back to the first that is this actor's and not yet undone. With
    // entries by a, b, a and the last one undone, an undo by a skips indexes 2 and 1 and takes 0.
    // The decrement inside the condition lets the unsigned index end at 0 without wrapping.
    for (std::size_t i = history.size(); i-- > 0 && !index;)
      if (history[i].is_object() && member_equals_text(history[i], "actor", actor) &&
          !member_is_true(history[i], "undone"))
        index = i;
  }
  if (!index) return std::unexpected(edit_error_to_domain_error(EditError::nothing_to_undo));

  const Json entry_id = member_or_null(history[*index], "id");
  // Copied out of the state, since the loops below read the changes while the state is being
  // written.
  Json changes = member_or_null(history[*index], "changes");
  if (!changes.is_array()) changes = Json::array();
  const char* restore_key = redo ? "after" : "before";
  const char* expected_key = redo ? "before" : "after";

  // All changes are checked before the first is applied, so a refusal on a later one cannot leave
  // the entry half restored.
  for (const Json& change : changes) TRY(check_change(state, change, restore_key, expected_key, participant, now));

  bool tracks_first_scene = false;
  bool touches_initial_scene = false;
  for (const Json& change : changes) {
    if (member_equals_text(change, "collection", "scene_presets")) tracks_first_scene = true;
    if (member_equals_text(change, "collection", "document") && member_equals_text(change, "id", "initial_scene_id"))
      touches_initial_scene = true;
  }
  std::optional<std::string> first_before;
  // Restoring scenes can change which one comes first by order even if the entry never names the
  // initial scene; its revision is then raised by comparing the first scene before and after. An
  // entry that names it gets that raise in apply_history_changes, and a second one here would
  // count it twice.
  const bool remember = tracks_first_scene && !touches_initial_scene;
  if (remember) first_before = first_scene_id_by_order(member_or_null(state, "document"));

  TRY(apply_history_changes(state, changes, restore_key, undo));
  if (remember && first_scene_id_by_order(member_or_null(state, "document")) != first_before)
    bump_revision(state, undo, "document", "initial_scene_id");
  if (undo != nullptr)
    undo->remember(member_or_null(state, "document"), "document", "feature_declarations");
  else
    document_entry_for_write(member_or_null(state, "document"), "document", "feature_declarations");
  // A failure here returns with the changes already written but the entry unmarked and the redo
  // stack as it was; putting the document back is left to the caller.
  TRY(refresh_and_check_document(state["document"], undo, document_known_valid, whole_check_objects));

  // Marking an entry edits it in place: the work keeps that entry first.
  (*list_element_for_edit(state, "history", *index))["undone"] = !redo;
  Json* stacks = entry_for_write(state, "redo", actor);
  if (stacks == nullptr) {
    // No table of redo stacks could be had, so the member is replaced by an empty one, with the
    // old value handed over first.
    member_for_replace(state, "redo");
    state["redo"] = Json::object();
    stacks = &state["redo"];
  }
  Json& own = (*stacks)[std::string(actor)];
  if (redo) {
    // The stack was found to be a non-empty array at the start, so the size is at least 1 and the
    // index cannot wrap.
    own.erase(own.size() - 1);
  } else {
    if (!own.is_array()) own = Json::array();
    // Last in, first out: undoing entry 2 and then entry 1 leaves [2, 1], and redo brings back 1
    // first.
    own.push_back(entry_id);
  }
  return Json{{"history_id", entry_id}};
}

}  // namespace vornakel::domain
