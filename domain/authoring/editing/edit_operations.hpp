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

#include "domain/authoring/editing/edit_checks.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The type of an operation, and what the object operations all read.
struct EditOperationHead {
  std::optional<std::string> type;
  std::optional<std::string> target_object_id;
  bool force_release = false;  // only `true` forces
};
VORNAKEL_RECORD(EditOperationHead, ignore_unknown_keys, VORNAKEL_FIELD(type, defaulted),
                VORNAKEL_FIELD(target_object_id, defaulted), VORNAKEL_FIELD(force_release, defaulted))
VORNAKEL_PAYLOAD_RULES(EditOperationHead, field_rule("type"), field_rule("target_object_id"),
                       field_rule("force_release"))

// No object (or null) creates an empty one; anything but an object is refused once the object
// checks passed.
struct ObjectCreateRead {
  Json object;
};
VORNAKEL_RECORD(ObjectCreateRead, ignore_unknown_keys, VORNAKEL_FIELD(object, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectCreateRead, field_rule("object"))

// The id and parent a value to store names (an object to create, an entry), when they are texts.
struct EntityIdsRead {
  std::optional<std::string> id;
  std::optional<std::string> parent_id;
};
VORNAKEL_RECORD(EntityIdsRead, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(parent_id, defaulted))
VORNAKEL_PAYLOAD_RULES(EntityIdsRead, field_rule("id"), field_rule("parent_id"))
// Of a value as sent (any value; one that is no object names neither).
EntityIdsRead read_entity_ids(const Json& value);

struct ObjectTransformRead {
  Json transform;  // judged by the transform rules
};
VORNAKEL_RECORD(ObjectTransformRead, ignore_unknown_keys, VORNAKEL_FIELD(transform, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectTransformRead, field_rule("transform"))

struct ObjectComponentRead {
  std::optional<std::string> component;
  Json value;  // no value stores null
};
VORNAKEL_RECORD(ObjectComponentRead, ignore_unknown_keys, VORNAKEL_FIELD(component, defaulted),
                VORNAKEL_FIELD(value, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectComponentRead, field_rule("component"), field_rule("value"))

struct ObjectRenameRead {
  std::optional<std::string> name;
};
VORNAKEL_RECORD(ObjectRenameRead, ignore_unknown_keys, VORNAKEL_FIELD(name, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectRenameRead, field_rule("name"))

struct ObjectParentRead {
  std::optional<std::string> parent_id;
  Json order;  // stored as sent when given
};
VORNAKEL_RECORD(ObjectParentRead, ignore_unknown_keys, VORNAKEL_FIELD(parent_id, defaulted),
                VORNAKEL_FIELD(order, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectParentRead, field_rule("parent_id"), field_rule("order"))

struct ObjectSceneRead {
  Json scene_id;  // stored as sent; none makes the object common to all scenes
};
VORNAKEL_RECORD(ObjectSceneRead, ignore_unknown_keys, VORNAKEL_FIELD(scene_id, defaulted))
VORNAKEL_PAYLOAD_RULES(ObjectSceneRead, field_rule("scene_id"))

struct ModelLodRead {
  std::optional<std::string> base_asset_id;
  Json levels;  // an array, stored as sent; an empty one removes the set
};
VORNAKEL_RECORD(ModelLodRead, ignore_unknown_keys, VORNAKEL_FIELD(base_asset_id, defaulted),
                VORNAKEL_FIELD(levels, defaulted))
VORNAKEL_PAYLOAD_RULES(ModelLodRead, field_rule("base_asset_id"), field_rule("levels"))

struct InitialSceneRead {
  std::optional<std::string> scene_id;
};
VORNAKEL_RECORD(InitialSceneRead, ignore_unknown_keys, VORNAKEL_FIELD(scene_id, defaulted))
VORNAKEL_PAYLOAD_RULES(InitialSceneRead, field_rule("scene_id"))

// The per-kind form of an entry edit ("handout.upsert", "scene.delete" …): the entry in `value`,
// its id under the kind's own key.
struct EntryEditRead {
  Json value;  // an upsert needs an object
  std::optional<std::string> scene_id;
  std::optional<std::string> handout_id;
  std::optional<std::string> automation_id;
  std::optional<std::string> script_id;
  std::optional<std::string> cutin_id;
  std::optional<std::string> character_id;
};
VORNAKEL_RECORD(EntryEditRead, ignore_unknown_keys, VORNAKEL_FIELD(value, defaulted),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(handout_id, defaulted),
                VORNAKEL_FIELD(automation_id, defaulted), VORNAKEL_FIELD(script_id, defaulted),
                VORNAKEL_FIELD(cutin_id, defaulted), VORNAKEL_FIELD(character_id, defaulted))
VORNAKEL_PAYLOAD_RULES(EntryEditRead, field_rule("value"), field_rule("scene_id"), field_rule("handout_id"),
                       field_rule("automation_id"), field_rule("script_id"), field_rule("cutin_id"),
                       field_rule("character_id"))

// "collection.upsert" / "collection.delete": the collection by name, the entry in `entity`.
struct CollectionEditRead {
  std::optional<std::string> collection;
  Json entity;
  std::optional<std::string> id;  // else the entity's own id
};
VORNAKEL_RECORD(CollectionEditRead, ignore_unknown_keys, VORNAKEL_FIELD(collection, defaulted),
                VORNAKEL_FIELD(entity, defaulted), VORNAKEL_FIELD(id, defaulted))
VORNAKEL_PAYLOAD_RULES(CollectionEditRead, field_rule("collection"), field_rule("entity"), field_rule("id"))

// A document collection whose entries an edit writes whole, and the key of its per-kind form.
struct EntryKind {
  std::string_view prefix;      // "scene" of "scene.upsert"
  std::string_view collection;  // "scene_presets"
  std::string_view id_key;      // "scene_id"
  std::optional<std::string> EntryEditRead::*id;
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

// The record of each kind (the object operations' target and force are in the head).
using EditOperationRecord =
    std::variant<std::monostate, ObjectCreateRead, ObjectTransformRead, ObjectComponentRead, ObjectRenameRead,
                 ObjectParentRead, ObjectSceneRead, ModelLodRead, InitialSceneRead, EntryEdit, CollectionEditRead>;

struct EditOperationRead {
  EditKind kind = EditKind::unknown;
  EditOperationHead head;
  EditOperationRecord record;
  const std::string& type() const;  // empty when no text was sent

  bool is_object_operation() const;
};

// Reads one operation as sent into the record of its type; nothing is refused here.
EditOperationRead read_edit_operation(const Json& operation);

// The entry edit of a per-kind or a collection operation (its collection judged: "collectionが必要です",
// INVALID_COLLECTION "このcollectionは編集できません").
DomainResult<EntryEdit> entry_edit_of(const EditOperationRead& operation);

// What the object edit check reads of an object operation.
ObjectEditScope object_edit_scope(const EditOperationRead& operation);

}  // namespace vornakel::domain
