#include "domain/editing/edit_operations.hpp"

namespace vornakel::domain {

namespace {

constexpr EntryKind entry_kinds[] = {
    {"scene", "scene_presets", "scene_id", &protocol::LegacyEdit::scene_id},
    {"handout", "handouts", "handout_id", &protocol::LegacyEdit::handout_id},
    {"automation", "automations", "automation_id", &protocol::LegacyEdit::automation_id},
    {"lua", "lua_scripts", "script_id", &protocol::LegacyEdit::script_id},
    {"cutin", "cutins", "cutin_id", &protocol::LegacyEdit::cutin_id},
    {"character_template", "character_templates", "character_id", &protocol::LegacyEdit::character_id},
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
  if (type.starts_with("object.")) return EditKind::object_other;
  const std::size_t dot = type.rfind('.');
  if (dot != std::string_view::npos && entry_kind_of_prefix(type.substr(0, dot)) != nullptr) {
    const std::string_view action = type.substr(dot + 1);
    if (action == "upsert") return EditKind::entry_upsert;
    if (action == "delete") return EditKind::entry_delete;
  }
  return EditKind::unknown;
}

// The entry's id: the operation's id key when it holds a text, else the entry's own id when that
// is one (none: the edit makes one).
EntryEdit entry_edit(const EntryKind& kind, bool upsert, Json value, const std::string* id) {
  EntryEdit edit{&kind, upsert, std::move(value), std::nullopt};
  if (id == nullptr) id = support::json_string_member(edit.value, "id");
  if (id != nullptr) edit.id = *id;
  return edit;
}

}  // namespace

protocol::InputObject read_object_ids(const Json& object) { return read_payload_record<protocol::InputObject>(object); }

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

const std::string& EditOperationRead::type() const {
  static const std::string none;
  return tag != nullptr ? *tag : none;
}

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
  read.tag = support::json_string_member(operation, "type");
  read.kind = kind_of_type(read.type());
  if (read.is_object_operation()) read.target = read_payload_record<protocol::ObjectTarget>(operation);
  switch (read.kind) {
    case EditKind::object_create: {
      auto create = read_payload<protocol::ObjectCreate>(operation);
      read.new_parent = read_object_ids(create.record.object.value).parent_id;
      read.record = std::move(create);
      break;
    }
    case EditKind::object_set_transform: read.record = read_payload<protocol::ObjectTransform>(operation); break;
    case EditKind::object_set_component: read.record = read_payload<protocol::ObjectComponent>(operation); break;
    case EditKind::object_rename: read.record = read_payload<protocol::ObjectRename>(operation); break;
    case EditKind::object_reparent: {
      auto parent = read_payload<protocol::ObjectParent>(operation);
      if (parent.holds<&protocol::ObjectParent::parent_id>()) read.new_parent = parent.record.parent_id;
      read.record = std::move(parent);
      break;
    }
    case EditKind::object_set_scene: read.record = read_payload<protocol::ObjectScene>(operation); break;
    case EditKind::document_set_model_lod: read.record = read_payload<protocol::DocumentModelLod>(operation); break;
    case EditKind::document_set_initial_scene:
      read.record = read_payload<protocol::DocumentInitialScene>(operation);
      break;
    case EditKind::entry_upsert:
    case EditKind::entry_delete: {
      const std::string& type = read.type();
      const EntryKind& kind = *entry_kind_of_prefix(std::string_view(type).substr(0, type.rfind('.')));
      const auto entry = read_payload<protocol::LegacyEdit>(operation);
      const std::optional<std::string>& id = entry.record.*kind.id;
      read.record = entry_edit(kind, read.kind == EditKind::entry_upsert, entry.record.value.value,
                               id ? &*id : nullptr);
      break;
    }
    case EditKind::collection_upsert: read.record = read_payload<protocol::CollectionUpsert>(operation); break;
    case EditKind::collection_delete: read.record = read_payload<protocol::CollectionDelete>(operation); break;
    case EditKind::object_delete:
    case EditKind::object_duplicate:
    case EditKind::object_other:
    case EditKind::unknown: break;
  }
  return read;
}

namespace {

// The collection a generic collection edit names (a text, as its rules read it).
DomainResult<const EntryKind*> named_collection(const Json& collection) {
  const std::string* name = support::json_string(collection);
  const EntryKind* kind = name != nullptr ? entry_kind_of_collection(*name) : nullptr;
  if (kind == nullptr) return std::unexpected(domain_error("INVALID_COLLECTION", "このcollectionは編集できません"));
  return kind;
}

}  // namespace

DomainResult<EntryEdit> entry_edit_of(const EditOperationRead& operation) {
  if (const auto* entry = std::get_if<EntryEdit>(&operation.record)) return *entry;
  if (const auto* upsert = std::get_if<PayloadReading<protocol::CollectionUpsert>>(&operation.record)) {
    const protocol::CollectionUpsert& edit = *TRY(upsert->checked());
    const EntryKind* kind = TRY(named_collection(edit.collection.value));
    return entry_edit(*kind, true, edit.entity.value, support::json_string(upsert->unheld("id")));
  }
  if (const auto* removal = std::get_if<PayloadReading<protocol::CollectionDelete>>(&operation.record)) {
    const protocol::CollectionDelete& edit = *TRY(removal->checked());
    const EntryKind* kind = TRY(named_collection(edit.collection.value));
    return entry_edit(*kind, false, removal->unheld("entity"),
                      removal->holds<&protocol::CollectionDelete::id>() ? &edit.id : nullptr);
  }
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応制作種別です"));
}

ObjectEditScope object_edit_scope(const EditOperationRead& operation) {
  return ObjectEditScope{operation.new_parent, operation.target.force_release.value_or(false)};
}

}  // namespace vornakel::domain
