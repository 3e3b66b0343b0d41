#pragma once
// An entry of a document collection (scene presets, handouts, automations, Lua scripts,
// cut-ins, character templates), the edit operations that store and remove whole entries, and
// the tagged edit operation itself.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"

namespace vornakel::protocol {

// Object form only. Every key it does not declare is carried through unchanged in `extra`.
struct AuthoringResource {
  std::optional<std::string> id;
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::optional<Audience> audience;
  std::optional<std::vector<Action>> actions;
  std::optional<std::vector<SceneEnterAction>> enter_actions;
  std::optional<std::string> source;
  std::optional<std::string> body;
  // Scene presets, handouts and automations are listed by ascending order, then by id.
  std::optional<double> order;
  codec::JsonObject extra;
};
VORNAKEL_RECORD(AuthoringResource, flatten<&Self::extra>(), VORNAKEL_FIELD(id, optional),
                VORNAKEL_FIELD(title, optional), VORNAKEL_FIELD(name, optional),
                VORNAKEL_FIELD(audience, optional), VORNAKEL_FIELD(actions, optional),
                VORNAKEL_FIELD(enter_actions, optional), VORNAKEL_FIELD(source, optional),
                VORNAKEL_FIELD(body, optional), VORNAKEL_FIELD(order, optional))

// `entity` replaces the stored entry whole, as it was sent; the collection is kept as named (the
// edit judges a name of no editable collection itself).
struct CollectionUpsert {
  codec::AsSent<Collection> collection;
  codec::AsSent<AuthoringResource> entity;
};
VORNAKEL_RECORD(CollectionUpsert, ignore_unknown_keys, VORNAKEL_FIELD(collection, collection_rules::collection()),
                VORNAKEL_FIELD(entity))
// "collection.upsert" / "collection.delete": the collection as a non-empty text ("collectionが必要です";
// a name of no editable collection is INVALID_COLLECTION "このcollectionは編集できません" where the
// edit is applied), the entry in `entity`, its id in `id`. Beside an upsert's record, `id` names
// the entry when it is a text; beside a removal's, `entity` is the value a scene's removal judges:
// neither is judged here, the edit takes them as sent.
VORNAKEL_RULES(CollectionUpsert, unheld_rule("id").judged_as<Json>())

// The twelve older per-collection types: the collection comes from the type's prefix, the
// entry from `value` and the prefix's id field. Which fields an operation needs is checked when
// it is applied.
struct LegacyEdit {
  codec::AsSent<std::optional<AuthoringResource>> value;  // stored as sent
  std::optional<std::string> scene_id;
  std::optional<std::string> handout_id;
  std::optional<std::string> automation_id;
  std::optional<std::string> script_id;
  std::optional<std::string> cutin_id;
  std::optional<std::string> character_id;
};
VORNAKEL_RECORD(LegacyEdit, ignore_unknown_keys, VORNAKEL_FIELD(value, defaulted),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(handout_id, defaulted),
                VORNAKEL_FIELD(automation_id, defaulted), VORNAKEL_FIELD(script_id, defaulted),
                VORNAKEL_FIELD(cutin_id, defaulted), VORNAKEL_FIELD(character_id, defaulted))
// The per-kind form of an entry edit ("handout.upsert", "scene.delete" …): the entry in `value`
// (an upsert needs an object), its id under the kind's own key.
VORNAKEL_RULES(LegacyEdit)

enum class EditOperationType {
  document_set_initial_scene, document_set_model_lod, object_create, object_set_transform,
  object_set_component, object_rename, object_reparent, object_set_scene, object_delete,
  object_duplicate, collection_upsert, collection_delete, scene_upsert, scene_delete,
  handout_upsert, handout_delete, automation_upsert, automation_delete, lua_upsert, lua_delete,
  cutin_upsert, cutin_delete, character_template_upsert, character_template_delete,
};

struct EditOperation
    : codec::TaggedValue<EditOperationType, DocumentInitialScene, DocumentModelLod, ObjectCreate,
                         ObjectTransform, ObjectComponent, ObjectRename, ObjectParent,
                         ObjectScene, ObjectTarget, CollectionUpsert, CollectionDelete,
                         LegacyEdit> {};
VORNAKEL_TAGGED(EditOperation, "type",
                VORNAKEL_VARIANT("document.set_initial_scene", DocumentInitialScene),
                VORNAKEL_VARIANT("document.set_model_lod", DocumentModelLod),
                VORNAKEL_VARIANT("object.create", ObjectCreate),
                VORNAKEL_VARIANT("object.set_transform", ObjectTransform),
                VORNAKEL_VARIANT("object.set_component", ObjectComponent),
                VORNAKEL_VARIANT("object.rename", ObjectRename),
                VORNAKEL_VARIANT("object.reparent", ObjectParent),
                VORNAKEL_VARIANT("object.set_scene", ObjectScene),
                VORNAKEL_VARIANT("object.delete", ObjectTarget),
                VORNAKEL_VARIANT("object.duplicate", ObjectTarget),
                VORNAKEL_VARIANT("collection.upsert", CollectionUpsert),
                VORNAKEL_VARIANT("collection.delete", CollectionDelete),
                VORNAKEL_VARIANT("scene.upsert", LegacyEdit),
                VORNAKEL_VARIANT("scene.delete", LegacyEdit),
                VORNAKEL_VARIANT("handout.upsert", LegacyEdit),
                VORNAKEL_VARIANT("handout.delete", LegacyEdit),
                VORNAKEL_VARIANT("automation.upsert", LegacyEdit),
                VORNAKEL_VARIANT("automation.delete", LegacyEdit),
                VORNAKEL_VARIANT("lua.upsert", LegacyEdit),
                VORNAKEL_VARIANT("lua.delete", LegacyEdit),
                VORNAKEL_VARIANT("cutin.upsert", LegacyEdit),
                VORNAKEL_VARIANT("cutin.delete", LegacyEdit),
                VORNAKEL_VARIANT("character_template.upsert", LegacyEdit),
                VORNAKEL_VARIANT("character_template.delete", LegacyEdit))

}  // namespace vornakel::protocol
