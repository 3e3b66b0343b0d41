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
