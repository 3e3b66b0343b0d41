#pragma once
// One edit batch on a draft record or a session state: every operation in order on the state's
// document, then the initial scene, feature declarations, the whole-document check, entity
// revisions, the runtime follow-up and one history entry. The state is changed in place also on
// failure: a caller either runs it on a working copy or puts the document back from the undo
// record it passes in (the rest of the state is written only once nothing can fail any more,
// apart from leases a forced edit released).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/editing/history.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {

struct AdmittedCommand;
struct EditOperationRead;

inline constexpr std::size_t max_edit_operations = 128;

// What the operations of one batch share.
struct EditBatchContext {
  const Json& participant;
  std::int64_t now = 0;
  support::RandomSource& random;
  DocumentUndo& written;  // every document entity the batch writes, noted before the write
  std::optional<Json> lease;  // the batch's checked edit lease
  std::set<std::pair<std::string, std::string>> changed;
  OriginMap origins;
};

// Notes the entity as written by the batch: its value before the write, and its place among the
// changed entities. Called before the entity is written.
void touch_entity(EditBatchContext& context, const Json& state, std::string_view collection, std::string_view id);

// {"changed": ids by collection then id, "history_id"}; `batch` is the payload read through the
// rules above, and refers to it.
// `undo`, when given, receives the values the batch overwrote in the state's document, also when
// it fails. `document_known_valid`: the document passed the whole document check and has not
// changed since, so the check after the batch looks at what the batch wrote.
// `operations_read`, when given, is `batch`'s operations as edit_batch_operations read them.
// `whole_check_objects`, when given, is shown the document's objects where the check after the
// batch is the whole one (see refresh_and_check_document).
DomainResult<Json> apply_edit_batch(Json& state, std::string_view actor,
                                    const PayloadReading<protocol::EditBatch>& batch, const Json& participant,
                                    std::int64_t now,
                                    support::RandomSource& random = support::OsRandomSource::instance(),
                                    DocumentUndo* undo = nullptr, bool document_known_valid = false,
                                    const std::vector<EditOperationRead>* operations_read = nullptr,
                                    validation::DocumentObjectVisitor* whole_check_objects = nullptr);

// The operations of a batch, each judged by its type's rules from the record the batch's reader
// read of it where the reader kept them (and taken from there: the batch keeps no records after),
// else read through its rules; none when they are no list. `operations` is the list the batch
// holds as sent, or the same list where it was sent, and the readings refer to it.
std::vector<EditOperationRead> read_batch_operations(protocol::EditBatch& batch, const Json& operations);
std::vector<EditOperationRead> read_batch_operations(protocol::EditBatch& batch, const Json&& operations) = delete;

// The operations of an edit.batch command, each read once for every check and the batch itself
// (none when the operations are no list).
const std::vector<EditOperationRead>& edit_batch_operations(const AdmittedCommand& command);

// The capability list of the document, written as its `feature_declarations`. With `edit`, the
// document passed the feature check before the edit, and only what it wrote is read again.
void refresh_feature_declarations(Json& document, const validation::DocumentEdit* edit = nullptr);

// The feature declarations, then the document check: the whole check, or, for a document known
// to have passed it before the writes `written` noted (the last of them the feature
// declarations), the check after an edit, which gives the same answer. `whole_check_objects`, when
// given, is shown the objects by the whole check (the check after an edit shows it nothing).
DomainResult<void> refresh_and_check_document(Json& document, const DocumentUndo* written, bool known_valid,
                                              validation::DocumentObjectVisitor* whole_check_objects = nullptr);

// Handlers of one operation as read: the object operations, and the model LOD, initial scene and
// entry edits (either form of an entry edit).
DomainResult<void> apply_object_operation(Json& state, const EditOperationRead& operation, EditBatchContext& context);
DomainResult<void> apply_document_operation(Json& state, const EditOperationRead& operation,
                                            EditBatchContext& context);
// The scene's override objects (before and after) pass the object edit check.
DomainResult<void> check_scene_override_objects(Json& state, const Json& participant, const Json& before,
                                                const Json& after, std::int64_t now);
// Rewrites every string naming a duplicated object, except under the text keys.
void remap_duplicated_ids(Json& value, const std::map<std::string, std::string, std::less<>>& new_ids);

}  // namespace vornakel::domain
