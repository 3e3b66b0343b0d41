/*
 * Turns the JSON of an edit operation into a kind and a typed record. The type text picks the
 * kind, and the kind picks the record to read. Both ways of writing an entry edit, by prefix and
 * by collection name, end as the same EntryEdit, built through one shared table. Reading refuses
 * nothing; a wrong collection is answered only when entry_edit_of is called.
 */
#include "domain/authoring/editing/edit_operations.hpp"

namespace vornakel::domain {

namespace {

// Each row links a type prefix, a collection and the EntryEditRead member that holds the id.
// EntryEdit keeps pointers to these rows, which stay valid because the table has static storage.
constexpr EntryKind entry_kinds[] = {
    {"scene", "scene_presets", "scene_id", &EntryEditRead::scene_id},
    {"handout", "handouts", "handout_id", &EntryEditRead::handout_id},
    {"automation", "automations", "automation_id", &EntryEditRead::automation_id},
    {"lua", "lua_scripts", "script_id", &EntryEditRead::script_id},
    {"cutin", "cutins", "cutin_id", &EntryEditRead::cutin_id},
    {"character_template", "character_templates", "character_id", &EntryEditRead::character_id},
};

struct KindName {
  std::string_view type;
  EditKind kind;
};
constexpr KindName kind_names[] = {
    {"object.create", EditKind::object_create},
    {"object.set_transform", EditKind::object_set_transform},
    {"object.set_component", EditKind::object_set_component},
    {"object.rename", EditKind::object_rename},
    {"object.reparent", EditKind::object_reparent},
    {"object.set_scene", EditKind::object_set_scene},
    {"object.delete", EditKind::object_delete},
    {"object.duplicate", EditKind::object_duplicate},
    {"document.set_model_lod", EditKind::document_set_model_lod},
    {"document.set_initial_scene", EditKind::document_set_initial_scene},
    {"collection.upsert", EditKind::collection_upsert},
    {"collection.delete", EditKind::collection_delete},
};

EditKind kind_of_type(std::string_view type) {
  for (const KindName& known : kind_names)
    if (known.type == type) return known.kind;
  // Has to follow the exact lookup, since "object.create" has this prefix too. An unlisted type
  // such as "object.paint" ends here.
  if (type.starts_with("object.")) return EditKind::object_other;
  // Splits at the last dot: "scene.upsert" gives prefix "scene" and action "upsert".
  // "scene.rename" has a known prefix but no known action, so it falls through to unknown.
  const std::size_t dot = type.rfind('.');
  if (dot != std::string_view::npos && entry_kind_of_prefix(type.substr(0, dot)) != nullptr) {
    const std::string_view action = type.substr(dot + 1);
    if (action == "upsert") return EditKind::entry_upsert;
    if (action == "delete") return EditKind::entry_delete;
  }
  return EditKind::unknown;
}

EntryEdit entry_edit(const EntryKind& kind, bool upsert, Json value, const std::optional<std::string>& id) {
  EntryEdit edit{&kind, upsert, std::move(value), id};
  // An id sent beside the value wins: "h1" with a value whose id is "h2" gives "h1". Read from
  // edit.value because the parameter has already been moved from. With no id in either place it
  // stays unset.
  if (!edit.id) edit.id = read_entity_ids(edit.value).id;
  return edit;
}

}  // namespace

EntityIdsRead read_entity_ids(const Json& value) { return read_payload_record<EntityIdsRead>(value); }

const EntryKind* entry_kind_of_collection(std::string_view collection) {
  for (const EntryKind& kind : entry_kinds)
    if (kind.collection == collection) return &kind;
  return nullptr;
}

const EntryKind* entry_kind_of_prefix(std::string_view prefix) {
  for (const EntryKind& kind : entry_kinds)
    if (kind.prefix == prefix) return &kind;
  return nullptr;
}

// Returns a reference into this record or to a static empty string, so it must not be kept longer
// than the record.
const std::string& EditOperationRead::type() const {
  static const std::string none;
  return head.type ? *head.type : none;
}

// Includes object_other, so an unlisted "object." type is still treated as an object operation.
bool EditOperationRead::is_object_operation() const {
  switch (kind) {
    case EditKind::object_create:
    case EditKind::object_set_transform:
    case EditKind::object_set_component:
    case EditKind::object_rename:
    case EditKind::object_reparent:
    case EditKind::object_set_scene:
    case EditKind::object_delete:
    case EditKind::object_duplicate:
    case EditKind::object_other: return true;
    default: return false;
  }
}

EditOperationRead read_edit_operation(const Json& operation) {
  EditOperationRead read;
  read.head = read_payload_record<EditOperationHead>(operation);
  // Needs the head read first, as type() takes its text from there. A missing type reads as empty
  // and gives unknown.
  read.kind = kind_of_type(read.type());
  switch (read.kind) {
    case EditKind::object_create: read.record = read_payload_record<ObjectCreateRead>(operation); break;
    case EditKind::object_set_transform: read.record = read_payload_record<ObjectTransformRead>(operation); break;
    case EditKind::object_set_component: read.record = read_payload_record<ObjectComponentRead>(operation); break;
    case EditKind::object_rename: read.record = read_payload_record<ObjectRenameRead>(operation); break;
    case EditKind::object_reparent: read.record = read_payload_record<ObjectParentRead>(operation); break;
    case EditKind::object_set_scene: read.record = read_payload_record<ObjectSceneRead>(operation); break;
    case EditKind::document_set_model_lod: read.record = read_payload_record<ModelLodRead>(operation); break;
    case EditKind::document_set_initial_scene: read.record = read_payload_record<InitialSceneRead>(operation); break;
    case EditKind::entry_upsert:
    case EditKind::entry_delete: {
      const std::string& type = read.type();
      // The lookup can't return null here: kind_of_type gives an entry kind only after finding
      // this same prefix. Both places must keep splitting at the last dot.
      const EntryKind& kind = *entry_kind_of_prefix(std::string_view(type).substr(0, type.rfind('.')));
      EntryEditRead entry = read_payload_record<EntryEditRead>(operation);
      // The row's member pointer picks the id, so "cutin.upsert" reads cutin_id and ignores a
      // scene_id sent with it.
      read.record = entry_edit(kind, read.kind == EditKind::entry_upsert, std::move(entry.value), entry.*kind.id);
      break;
    }
    case EditKind::collection_upsert:
    case EditKind::collection_delete: read.record = read_payload_record<CollectionEditRead>(operation); break;
    // These kinds keep the empty record; what is read of them is in the head.
    case EditKind::object_delete:
    case EditKind::object_duplicate:
    case EditKind::object_other:
    case EditKind::unknown: break;
  }
  return read;
}

// Passes a per-kind edit through as it is and converts a collection edit through the table.
// Upserting into "handouts" an entity with id "h1" gives the same edit as "handout.upsert" with
// that value. Any other record is refused as an unknown command.
DomainResult<EntryEdit> entry_edit_of(const EditOperationRead& operation) {
  if (const auto* entry = std::get_if<EntryEdit>(&operation.record)) return *entry;
  const auto* edit = std::get_if<CollectionEditRead>(&operation.record);
  if (edit == nullptr) return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応制作種別です"));
  const std::string collection = *TRY(require_text(edit->collection, "collection"));
  const EntryKind* kind = entry_kind_of_collection(collection);
  if (kind == nullptr) return std::unexpected(domain_error("INVALID_COLLECTION", "このcollectionは編集できません"));
  return entry_edit(*kind, operation.kind == EditKind::collection_upsert, edit->entity, edit->id);
}

ObjectEditScope object_edit_scope(const EditOperationRead& operation) {
  // The new parent is set only by a create, from the object's own parent_id, or by a reparent. A
  // reparent that names no parent therefore gives the same empty value as a rename.
  ObjectEditScope scope{std::nullopt, operation.head.force_release};
  if (const auto* create = std::get_if<ObjectCreateRead>(&operation.record))
    scope.new_parent = read_entity_ids(create->object).parent_id;
  else if (const auto* parent = std::get_if<ObjectParentRead>(&operation.record))
    scope.new_parent = parent->parent_id;
  return scope;
}

}  // namespace vornakel::domain
