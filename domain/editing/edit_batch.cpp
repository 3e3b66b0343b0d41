/*
 * Applies a list of edit operations to a session state as one batch with one history entry. The
 * operations run in order over one shared context, whose undo record and set of changed entries
 * feed the document check, the revisions and the change list. Revisions, runtime sync and history
 * follow only after the document check has passed. The operations can be read ahead of time and
 * kept with the command, so that applying them does not read them again.
 */
#include "domain/editing/edit_batch.hpp"

#include <any>

#include "domain/editing/edit_errors.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/runtime_sync.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/counters.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/edited_document_check.hpp"
#include "domain/session/session_state.hpp"
#include "domain/session/state_access.hpp"
#include "validation/capabilities.hpp"

namespace vornakel::domain {

// With an edit, the capabilities are worked out from its objects and the earlier declarations;
// without one, the whole document is searched. Either way the stored list is replaced, not
// extended.
void refresh_feature_declarations(Json& document, const validation::DocumentEdit* edit) {
  if (!document.is_object()) return;
  document["feature_declarations"] = validation::feature_declaration_list(
      edit != nullptr ? validation::collect_required_capabilities_after_edit(document, edit->objects, edit->declared_before)
                      : validation::collect_required_capabilities(document));
}

// Call this before writing the entry: the undo record is handed the document as it stands, so a
// later call would take the new value for the old one.
void touch_entity(EditBatchContext& context, const Json& state, std::string_view collection, std::string_view id) {
  context.written.remember(member_or_null(state, "document"), collection, id);
  context.changed.emplace(std::string(collection), std::string(id));
}

std::vector<EditOperationRead> read_batch_operations(protocol::EditBatch& batch, const Json& operations) {
  std::vector<EditOperationRead> read;
  if (!batch.operations.value.is_array() || !operations.is_array()) return read;
  read.reserve(operations.size());
  auto& records = batch.operations.record;
  // Records are matched to operations by index, so they are used only when the counts agree;
  // otherwise every operation is read from its JSON.
  const bool judged = records && records->size() == operations.size();
  for (std::size_t i = 0; i < operations.size(); ++i)
    read.push_back(judged ? judged_edit_operation((*records)[i], operations[i]) : read_edit_operation(operations[i]));
  // The readings took the records' parts.
  records.reset();
  return read;
}

DomainResult<Json> apply_edit_batch(Json& state, std::string_view actor,
                                    const PayloadReading<protocol::EditBatch>& reading, const Json& participant,
                                    std::int64_t now, support::RandomSource& random, DocumentUndo* undo,
                                    bool document_known_valid, const std::vector<EditOperationRead>* operations_read,
                                    validation::DocumentObjectVisitor* whole_check_objects) {
  const protocol::EditBatch& read = *TRY(reading.checked());
  const Json& operations = read.operations.value;  // a list: the rules refuse anything else
  if (operations.empty() || operations.size() > max_edit_operations)
    return std::unexpected(edit_error_to_domain_error(EditError::edit_count_out_of_range));

  DocumentUndo own_record;
  EditBatchContext context{participant, now, random, undo != nullptr ? *undo : own_record, std::nullopt, {}, {}};
  // Giving either field makes the batch depend on a lease: a generation without a token fails at
  // require_text. A token without a generation passes null on to the holder check.
  if (reading.given<&protocol::EditBatch::lease_token>() || reading.given<&protocol::EditBatch::lease_generation>()) {
    const std::string* token = TRY(require_text(read.lease_token, "lease_token"));
    const Json& record = member_or_null(member_or_null(state, "leases"), *token);
    const Json generation = read.lease_generation ? Json(*read.lease_generation) : Json();
    if (!check_lease_holder(record, participant, generation, "edit", now))
      return std::unexpected(domain_error("FORBIDDEN", "この物体の操作は終了しています。もう一度選択してください"));
    context.lease = record;
  }
  // Read before any operation runs, so that the comparison below can see whether the batch changed
  // which scene comes first.
  const std::optional<std::string> first_scene_before = first_scene_id_by_order(member_or_null(state, "document"));

  // Readings are used by index, so a list of another length cannot belong to these operations; it
  // is dropped and each one is read afresh.
  if (operations_read != nullptr && operations_read->size() != operations.size()) operations_read = nullptr;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // Lives for the whole iteration, because `operation` may refer to it.
    std::optional<EditOperationRead> own;
    if (operations_read == nullptr) own = read_edit_operation(operations[i]);
    const EditOperationRead& operation = own ? *own : (*operations_read)[i];
    TRY(require_text(operation.tag, "type"));
    if (operation.is_object_operation())
      TRY(apply_object_operation(state, operation, context));
    else if (operation.kind != EditKind::unknown)
      TRY(apply_document_operation(state, operation, context));
    else
      return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応制作種別です"));
  }

  Json& document = state["document"];
  bool scenes_changed = false;
  for (const auto& [collection, id] : context.changed)
    if (collection == "scene_presets") scenes_changed = true;
  // Any scene edit can shift the first place, for example removing the first scene, so the stored
  // initial scene is brought in line here and not in the single operations.
  if (scenes_changed && first_scene_before != first_scene_id_by_order(document)) {
    touch_entity(context, state, "document", "initial_scene_id");
    sync_initial_scene_id(document);
  }
  // The refresh below rewrites the declarations, so their old value is remembered first. Unlike
  // touch_entity this adds nothing to `context.changed`, so they get no revision of their own.
  context.written.remember(document, "document", "feature_declarations");
  TRY(refresh_and_check_document(document, &context.written, document_known_valid, whole_check_objects));

  Json changes = collect_edit_batch_results(context.written, state, context.origins, context.changed);
  // Reached only when the document check has passed, so a batch refused there raises no revision
  // and leaves no history entry.
  for (const auto& [collection, id] : context.changed)
    context.written.bump_revision(state, entity_type_of_collection(collection), id);
  // Must come before the history entry is recorded, as that call takes `changes` by move.
  for (const Json& change : changes)
    sync_runtime_after_edit(state, *string_member(change, "collection"), *string_member(change, "id"),
                            change["before"], change["after"]);

  Json changed = Json::array();
  for (std::string& id : collect_changed_entity_ids(context.changed)) changed.push_back(std::move(id));
  std::string history_id = record_edit_history_entry(state, actor, std::move(changes), now, random);
  return Json{{"changed", std::move(changed)}, {"history_id", std::move(history_id)}};
}

const std::vector<EditOperationRead>& edit_batch_operations(const AdmittedCommand& command) {
  using Operations = std::vector<EditOperationRead>;
  // A second call for the same command returns the kept list. That matters because reading takes
  // the records out of the batch, so they are there only once.
  if (const auto* kept = std::any_cast<Operations>(&command.parts)) return *kept;
  // The readings refer to the operations held by the command's reading, which lives as long as
  // the command, and take the records its reader read of them.
  rule_reading<protocol::EditBatch>(command);
  // This cast throws when the command holds another kind of reading, so the rule_reading call has
  // to come first. The batch is taken as writable because its records are moved out.
  protocol::EditBatch& batch = std::any_cast<PayloadReading<protocol::EditBatch>&>(command.reading).record;
  command.parts = read_batch_operations(batch, batch.operations.value);
  return *std::any_cast<Operations>(&command.parts);
}

DomainResult<void> refresh_and_check_document(Json& document, const DocumentUndo* written, bool known_valid,
                                              validation::DocumentObjectVisitor* whole_check_objects) {
  // The short check covers only what was written, so it holds only if the document passed before
  // and the writes were recorded. If either is missing, the whole document is checked;
  // `whole_check_objects` is used on that path alone.
  if (!known_valid || written == nullptr) return validate_document_with_lua_declaring_features(document, whole_check_objects);
  const validation::DocumentEdit edit = written->edit();
  // The declarations are renewed before the check, so the check sees those that match the edited
  // document.
  refresh_feature_declarations(document, &edit);
  return validate_document_after_edit(document, edit);
}

}  // namespace vornakel::domain
