#pragma once
// One operation of an edit batch, read once into the record of its type.
//
// The operations are judged as they are applied, each field where its rule checks it: a text an
// operation needs is refused with require_string_field's answer only once the object or the
// rights were checked, and what the batch stores (an object, a transform, a component's value,
// an order, the levels of a model LOD set, an entry) is kept as a JSON value, byte for byte as
// sent, unknown keys included. So the records hold what their rules read and nothing refuses at
// reading time: a text that is null, of another kind or missing is simply not held.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "domain/editing/edit_checks.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The rules of the operations' records: nothing refuses at reading time (a value of another kind
// is not held), apart from the collection a generic collection edit names.
// What every object operation names: its target, and whether it forces leases (only `true` does).
VORNAKEL_COMMAND_RULES(protocol::ObjectTarget)
// No object (or null) creates an empty one; anything but an object is refused once the object
// checks passed. A new object has no target; whether it forces leases (only `true` does) is read
// beside the record, which declares no such field.
VORNAKEL_COMMAND_RULES(protocol::ObjectCreate, unheld_rule("force_release").judged_as<bool>())
// The id and parent of an object to store (one to create, one put back), when they are texts.
VORNAKEL_COMMAND_RULES(protocol::InputObject)
// The transform is judged by the transform rules; the fields of an animated move are no edit's.
VORNAKEL_COMMAND_RULES(protocol::ObjectTransform)
// No value stores null.
VORNAKEL_COMMAND_RULES(protocol::ObjectComponent)
VORNAKEL_COMMAND_RULES(protocol::ObjectRename)
// The order is stored as sent when given.
VORNAKEL_COMMAND_RULES(protocol::ObjectParent)
// The scene is stored as sent; none makes the object common to all scenes.
VORNAKEL_COMMAND_RULES(protocol::ObjectScene)
// The levels, a list, are stored as sent; an empty one removes the set.
VORNAKEL_COMMAND_RULES(protocol::DocumentModelLod)
VORNAKEL_COMMAND_RULES(protocol::DocumentInitialScene)
// The per-kind form of an entry edit ("handout.upsert", "scene.delete" …): the entry in `value`
// (an upsert needs an object), its id under the kind's own key.
VORNAKEL_COMMAND_RULES(protocol::LegacyEdit)

// "collection.upsert" / "collection.delete": the collection as a non-empty text ("collectionが必要です";
// a name of no editable collection is INVALID_COLLECTION "このcollectionは編集できません" where the
// edit is applied), the entry in `entity`, its id in `id`. Beside an upsert's record, `id` names
// the entry when it is a text; beside a removal's, `entity` is the value a scene's removal judges:
// neither is judged here, the edit takes them as sent.
namespace edit_rules {
inline DomainError collection_needed() { return domain_error("INVALID_COMMAND", "collectionが必要です"); }
}  // namespace edit_rules
VORNAKEL_COMMAND_RULES(protocol::CollectionUpsert,
                       field_rule<&Self::collection>()
                           .null_is_absent()
                           .not_empty()
                           .when_missing(edit_rules::collection_needed())
                           .when_wrong_kind(edit_rules::collection_needed()),
                       unheld_rule("id").judged_as<Json>())
VORNAKEL_COMMAND_RULES(protocol::CollectionDelete,
                       field_rule<&Self::collection>()
                           .null_is_absent()
                           .not_empty()
                           .when_missing(edit_rules::collection_needed())
                           .when_wrong_kind(edit_rules::collection_needed()),
                       unheld_rule("entity").judged_as<Json>())

// A document collection whose entries an edit writes whole, and the key of its per-kind form.
struct EntryKind {
  std::string_view prefix;      // "scene" of "scene.upsert"
  std::string_view collection;  // "scene_presets"
  std::string_view id_key;      // "scene_id"
  std::optional<std::string> protocol::LegacyEdit::*id;
};
const EntryKind* entry_kind_of_collection(std::string_view collection);
const EntryKind* entry_kind_of_prefix(std::string_view prefix);

// The entry edit in its per-kind form, whichever form was sent.
struct EntryEdit {
  const EntryKind* kind = nullptr;
  bool upsert = false;
  Json value;
  std::optional<std::string> id;  // the kind's id key, else the value's own id
};

enum class EditKind {
  object_create, object_set_transform, object_set_component, object_rename, object_reparent,
  object_set_scene, object_delete, object_duplicate,
  object_other,  // another "object." type: checked as an edit of its target, then refused
  document_set_model_lod, document_set_initial_scene,
  entry_upsert, entry_delete,  // the per-kind forms
  collection_upsert, collection_delete,
  unknown,
};

// The reading of each kind (the object operations' target and force are in `target`).
using EditOperationRecord =
    std::variant<std::monostate, PayloadReading<protocol::ObjectCreate>, PayloadReading<protocol::ObjectTransform>,
                 PayloadReading<protocol::ObjectComponent>, PayloadReading<protocol::ObjectRename>,
                 PayloadReading<protocol::ObjectParent>, PayloadReading<protocol::ObjectScene>,
                 PayloadReading<protocol::DocumentModelLod>, PayloadReading<protocol::DocumentInitialScene>, EntryEdit,
                 PayloadReading<protocol::CollectionUpsert>, PayloadReading<protocol::CollectionDelete>>;

struct EditOperationRead {
  EditKind kind = EditKind::unknown;
  const std::string* tag = nullptr;  // the type as sent, when it is a text
  protocol::ObjectTarget target;     // of an object operation (an object to create names none)
  EditOperationRecord record;
  std::optional<std::string> new_parent;  // the text an object to create or a reparent names
  std::optional<std::string> new_id;      // the text an object to create names as its id
  const std::string& type() const;  // empty when no text was sent

  bool is_object_operation() const;
};

// Reads one operation as sent into the record of its type; nothing is refused here. The reading
// refers to the operation: keep it alive as long as the reading.
EditOperationRead read_edit_operation(const Json& operation);
EditOperationRead read_edit_operation(const Json&& operation) = delete;
// The same reading of `operation`, judged by its type's rules from `read`, the record the gate's
// reader read from it, whose parts the reading takes: nothing of the operation is read again.
EditOperationRead judged_edit_operation(protocol::EditOperation& read, const Json& operation);
EditOperationRead judged_edit_operation(protocol::EditOperation& read, const Json&& operation) = delete;

// The id and parent an object to store names, when they are texts (of any value; one that is no
// object names neither).
protocol::InputObject read_object_ids(const Json& object);

// The entry edit of a per-kind or a collection operation (its collection judged: "collectionが必要です",
// INVALID_COLLECTION "このcollectionは編集できません").
DomainResult<EntryEdit> entry_edit_of(const EditOperationRead& operation);

// What the object edit check reads of an object operation.
ObjectEditScope object_edit_scope(const EditOperationRead& operation);

}  // namespace vornakel::domain
