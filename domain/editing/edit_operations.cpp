/*
 * Turns one operation of a batch into an EditOperationRead: the type text picks the kind, and the
 * kind picks the record that is read. Both public readers run through read_operation, one from the
 * JSON alone, the other moving parts out of a record that was read before. Because of those moves,
 * shared parts such as target, ids and force are taken before the record is given away. Nothing is
 * refused while reading; entry_edit_of later raises the refusals of entry edits and brings their
 * two forms into one.
 */
#include "domain/editing/edit_operations.hpp"

#include "domain/session/judged_reading.hpp"

namespace vornakel::domain {

namespace {

// The columns of a row must belong together, since the prefix found in a type decides through
// which member pointer the entry's id is read. A new row also makes its "<prefix>.upsert" and
// "<prefix>.delete" types known, without a line in kind_names.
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

// Exact names win, then the fallbacks. "object.spin" becomes object_other and still gets a target.
// "scene.upsert" splits at its last dot into "scene" and "upsert" and becomes entry_upsert.
// "scene.rename" has a known prefix but no such action, so it is unknown, like a type without a
// dot or an empty one.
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
  // The fallback looks in edit.value, as `value` has already been moved from. With the value
  // {"id": "s1"}, a null `id` gives "s1", while an `id` of "s2" wins over it.
  if (id == nullptr) id = support::json_string_member(edit.value, "id");
  if (id != nullptr) edit.id = *id;
  return edit;
}

}  // namespace

protocol::InputObject read_object_ids(const Json& object) { return read_payload_record<protocol::InputObject>(object); }

// The pointer leads into the constant table above, so an EntryEdit can keep it for as long as it
// likes.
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
  // A static empty text, so that a reference can be returned when no type was sent.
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

namespace {

// The reading of the operation as a record of R: judged by R's rules from the gate's record where
// it holds one of R (taken from it), else the rules' own reading of the operation.
template <class R>
PayloadReading<R> operation_reading(protocol::EditOperation* typed, const Json& operation) {
  // The record is moved out of the gate's payload, so whatever else is needed from that payload
  // has to be read earlier. A payload holding another type than R is passed over and the operation
  // is read from its JSON.
  if (typed != nullptr)
    if (R* record = std::get_if<R>(&typed->payload)) return judged_reading<R>(std::move(*record), operation);
  return read_payload<R>(operation);
}

// The target and force of an object operation: from the gate's record where it names them.
protocol::ObjectTarget operation_target(const protocol::EditOperation* typed, const Json& operation) {
  if (typed != nullptr) {
    std::optional<protocol::ObjectTarget> named = std::visit(
        [](const auto& record) -> std::optional<protocol::ObjectTarget> {
          // Chosen at compile time: a payload type that has both members is accepted without being
          // listed. The two are copied, not moved, because the same payload is still to be taken
          // by operation_reading.
          if constexpr (requires { record.target_object_id; record.force_release; })
            return protocol::ObjectTarget{record.target_object_id, record.force_release};
          return std::nullopt;
        },
        typed->payload);
    if (named) return judged_reading<protocol::ObjectTarget>(std::move(*named), operation).record;
  }
  return read_payload_record<protocol::ObjectTarget>(operation);
}

// The id and parent an object to create names: judged from the record of the object read beside
// it where there is one (which the reading then gives up), else read from the object.
protocol::InputObject created_ids(protocol::ObjectCreate& create) {
  auto& object = create.object;
  if (!object.record) return read_object_ids(object.value);
  protocol::InputObject ids = judged_reading<protocol::InputObject>(std::move(*object.record), object.value).record;
  // Its contents were moved out, so the record is dropped rather than left behind half empty.
  object.record.reset();
  return ids;
}

// Whether an object to create forces leases, from its own reading: as an object operation's
// `force_release` is read, a value that is no boolean counts as not given.
std::optional<bool> create_forces_leases(const PayloadReading<protocol::ObjectCreate>& create) {
  // The create's record has no field for this key, so it is looked up among what the record does
  // not hold. A value such as "yes" gives nothing, which object_edit_scope turns into false.
  const Json& sent = create.unheld("force_release");
  if (!sent.is_boolean()) return std::nullopt;
  return sent.get<bool>();
}

EditOperationRead read_operation(const Json& operation, protocol::EditOperation* typed) {
  EditOperationRead read;
  read.tag = support::json_string_member(operation, "type");
  read.kind = kind_of_type(read.type());
  // Must come before the switch, whose readings move the payload away. A create is left out as it
  // names no target; its force is filled in below.
  if (read.is_object_operation() && read.kind != EditKind::object_create)
    read.target = operation_target(typed, operation);
  switch (read.kind) {
    case EditKind::object_create: {
      auto create = operation_reading<protocol::ObjectCreate>(typed, operation);
      // Force and ids are taken while `create` is still whole; it moves into the record last.
      read.target.force_release = create_forces_leases(create);
      protocol::InputObject ids = created_ids(create.record);
      read.new_id = std::move(ids.id);
      read.new_parent = std::move(ids.parent_id);
      read.record = std::move(create);
      break;
    }
    case EditKind::object_set_transform:
      read.record = operation_reading<protocol::ObjectTransform>(typed, operation);
      break;
    case EditKind::object_set_component:
      read.record = operation_reading<protocol::ObjectComponent>(typed, operation);
      break;
    case EditKind::object_rename: read.record = operation_reading<protocol::ObjectRename>(typed, operation); break;
    case EditKind::object_reparent: {
      auto parent = operation_reading<protocol::ObjectParent>(typed, operation);
      // Without a held parent text new_parent stays unset, and check_object_edit then has no
      // parent to test. The text is copied because the reading itself moves on into the record.
      if (parent.holds<&protocol::ObjectParent::parent_id>()) read.new_parent = parent.record.parent_id;
      read.record = std::move(parent);
      break;
    }
    case EditKind::object_set_scene: read.record = operation_reading<protocol::ObjectScene>(typed, operation); break;
    case EditKind::document_set_model_lod:
      read.record = operation_reading<protocol::DocumentModelLod>(typed, operation);
      break;
    case EditKind::document_set_initial_scene:
      read.record = operation_reading<protocol::DocumentInitialScene>(typed, operation);
      break;
    case EditKind::entry_upsert:
    case EditKind::entry_delete: {
      const std::string& type = read.type();
      // The lookup cannot give null here: kind_of_type returns these two kinds only after finding
      // the same prefix.
      const EntryKind& kind = *entry_kind_of_prefix(std::string_view(type).substr(0, type.rfind('.')));
      auto entry = operation_reading<protocol::LegacyEdit>(typed, operation);
      const std::optional<std::string>& id = entry.record.*kind.id;
      // Only the value is moved out of the record. `id` refers to another field of it, which
      // entry_edit copies while `entry` is still alive.
      read.record = entry_edit(kind, read.kind == EditKind::entry_upsert, std::move(entry.record.value.value),
                               id ? &*id : nullptr);
      break;
    }
    // The collection name is not judged yet, so a bad one is refused when entry_edit_of runs.
    case EditKind::collection_upsert:
      read.record = operation_reading<protocol::CollectionUpsert>(typed, operation);
      break;
    case EditKind::collection_delete:
      read.record = operation_reading<protocol::CollectionDelete>(typed, operation);
      break;
    // Delete and duplicate need no more than the target read above. The record stays empty for
    // these kinds, and entry_edit_of would answer UNKNOWN_COMMAND for it.
    case EditKind::object_delete:
    case EditKind::object_duplicate:
    case EditKind::object_other:
    case EditKind::unknown: break;
  }
  return read;
}

}  // namespace

EditOperationRead read_edit_operation(const Json& operation) { return read_operation(operation, nullptr); }

EditOperationRead judged_edit_operation(protocol::EditOperation& read, const Json& operation) {
  return read_operation(operation, &read);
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
  // A per-kind edit was put into this form while reading; the caller gets a copy, so the reading
  // can be asked again.
  if (const auto* entry = std::get_if<EntryEdit>(&operation.record)) return *entry;
  if (const auto* upsert = std::get_if<PayloadReading<protocol::CollectionUpsert>>(&operation.record)) {
    // A failed check of the record is answered before the collection is looked up.
    const protocol::CollectionUpsert& edit = *TRY(upsert->checked());
    const EntryKind* kind = TRY(named_collection(edit.collection.value));
    // The id beside the entity is optional: for "cutins" with the entity {"id": "c1"} and no id
    // text, the edit is of "c1".
    return entry_edit(*kind, true, edit.entity.value, support::json_string(upsert->unheld("id")));
  }
  if (const auto* removal = std::get_if<PayloadReading<protocol::CollectionDelete>>(&operation.record)) {
    const protocol::CollectionDelete& edit = *TRY(removal->checked());
    const EntryKind* kind = TRY(named_collection(edit.collection.value));
    // The removal's record has no field for an entity, so it is fetched as sent. Its own id stands
    // in where the record holds none.
    return entry_edit(*kind, false, removal->unheld("entity"),
                      removal->holds<&protocol::CollectionDelete::id>() ? &edit.id : nullptr);
  }
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応制作種別です"));
}

ObjectEditScope object_edit_scope(const EditOperationRead& operation) {
  // A force that was not given counts as false, so leases are kept unless the operation asks
  // otherwise.
  return ObjectEditScope{operation.new_parent, operation.target.force_release.value_or(false)};
}

}  // namespace vornakel::domain
