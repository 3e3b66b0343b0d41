/*
 * Builds the JSON Schema for changes to a document: single edit operations, the batch that carries
 * them, and the draft command that wraps a batch, an undo or redo, or a lease request. The two
 * levels are tagged differently. An edit operation has its "type" beside its own fields, while a
 * draft operation keeps its data under "payload". Named types go through the generator, so shared
 * bodies such as the collection entry are written in one place.
 */
#include "protocol/schema/edit_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/scene_presets/scene_environment.hpp"
#include "protocol/schema/action_definitions.hpp"
#include "protocol/schema/component_definitions.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/shared_definitions.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

namespace {

Json collection_ref(SchemaGen& gen) { return gen.type_form("Collection", collection_json_schema); }

}  // namespace

// The null is accepted in place of the whole list, not as an entry. The list form has a plain
// type, so nullable_form turns it into ["array", "null"] and leaves the items untouched.
Json precondition_list_form(SchemaGen& gen) {
  return nullable_form(list_form(gen.type_form("Precondition", precondition_json_schema)));
}
// These four are callable from other definition groups, so that the name and the body of a type
// are paired in one place.
Json empty_ref(SchemaGen& gen) { return gen.type_form("Empty", empty_json_schema); }
Json edit_batch_ref(SchemaGen& gen) { return gen.type_form("EditBatch", edit_batch_json_schema); }
Json lease_acquire_ref(SchemaGen& gen) { return gen.type_form("LeaseAcquire", lease_acquire_json_schema); }
Json lease_token_ref(SchemaGen& gen) { return gen.type_form("LeaseToken", lease_token_json_schema); }

// Turns the table into a oneOf with one alternative per row. The tags must stay distinct: two rows
// with the same tag and body would both match, and oneOf would then refuse the value.
Json edit_operation_json_schema(SchemaGen& gen) {
  struct Row {
    std::string_view tag;
    std::string_view record;
    SchemaBody body;
  };
  // Several tags may share a record, as object.delete and object.duplicate do with ObjectTarget.
  // Rows with the same record name must also give the same body, because the name stands for a
  // single definition.
  static constexpr Row rows[] = {
      {"document.set_initial_scene", "DocumentInitialScene", document_initial_scene_json_schema},
      {"document.set_model_lod", "DocumentModelLod", document_model_lod_json_schema},
      {"object.create", "ObjectCreate", object_create_json_schema},
      {"object.set_transform", "ObjectTransform", object_transform_json_schema},
      {"object.set_component", "ObjectComponent", object_component_json_schema},
      {"object.rename", "ObjectRename", object_rename_json_schema},
      {"object.reparent", "ObjectParent", object_parent_json_schema},
      {"object.set_scene", "ObjectScene", object_scene_json_schema},
      {"object.delete", "ObjectTarget", object_target_json_schema},
      {"object.duplicate", "ObjectTarget", object_target_json_schema},
      {"collection.upsert", "CollectionUpsert", collection_upsert_json_schema},
      {"collection.delete", "CollectionDelete", collection_entry_json_schema},
      {"scene.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"scene.delete", "LegacyEdit", legacy_edit_json_schema},
      {"handout.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"handout.delete", "LegacyEdit", legacy_edit_json_schema},
      {"automation.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"automation.delete", "LegacyEdit", legacy_edit_json_schema},
      {"lua.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"lua.delete", "LegacyEdit", legacy_edit_json_schema},
      {"cutin.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"cutin.delete", "LegacyEdit", legacy_edit_json_schema},
      {"character_template.upsert", "LegacyEdit", legacy_edit_json_schema},
      {"character_template.delete", "LegacyEdit", legacy_edit_json_schema},
  };
  Json alternatives = Json::array();
  // For object.delete this yields the ObjectTarget reference plus a "type" property fixed to
  // "object.delete" and listed as required. The record body itself does not know its tag, which is
  // what allows it to be shared.
  for (const Row& row : rows)
    alternatives.push_back(tagged_record_alternative(gen.type_form(row.record, row.body), "type", row.tag));
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

// plain_record_schema gets no generator, so this route suits records whose fields need no named
// type. The same holds for the other one-line builders in this file.
Json document_initial_scene_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<DocumentInitialScene>::record()); }

Json document_model_lod_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "base_asset_id", string_form());
  // No minimum length is set, so an empty levels list is valid under this schema.
  add_required(out, "levels", list_form(gen.type_form("ModelLodLevel", model_lod_level_json_schema)));
  return out;
}

Json object_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "object", gen.type_form("InputObject", input_object_json_schema));
  return out;
}

Json input_object_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  // kind is the one required key; the remaining keys may be missing or null. components maps any
  // key to any value, so the rendering component schema is not applied to an object created this
  // way.
  add_required(out, "kind", gen.type_form("ObjectKind", object_kind_json_schema));
  add_nullable(out, "id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "parent_id", string_form());
  add_nullable(out, "order", number_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "transform", transform_ref(gen));
  add_nullable(out, "components", map_form(any_form()));
  return out;
}

Json object_component_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectComponent>::record()); }

Json object_rename_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectRename>::record()); }

Json object_scene_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ObjectScene>::record()); }

Json collection_upsert_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  out["description"] =
      "collection.upsertは全置換です。get_draftで取得したシーンをコピーし、environmentの必要な項目だけを変更します。";
  add_required(out, "collection", collection_ref(gen));
  add_required(out, "entity", authoring_resource_ref(gen));
  // When collection is "scene_presets", entity must satisfy ScenePreset in addition to the general
  // resource form above. For another collection the condition fails and only the general form
  // applies. A missing collection also satisfies the condition, but such a value is already
  // refused by the required list.
  out["if"]["properties"]["collection"]["const"] = "scene_presets";
  out["then"]["properties"]["entity"] = gen.type_form("ScenePreset", scene_preset_json_schema);

  Json audience = Json::object();
  audience["scope"] = "all";
  Json entity = Json::object();
  entity["id"] = "scene.start";
  entity["title"] = "はじまり";
  entity["audience"] = std::move(audience);
  entity["object_overrides"] = Json::object();
  entity["environment"] = scene_presets::scene_environment_example_value();
  Json example = Json::object();
  // The example shows the complete operation, so it includes the "type" tag that
  // edit_operation_json_schema adds around this body. The body does not forbid additional keys, so
  // the example still fits it.
  example["type"] = "collection.upsert";
  example["collection"] = "scene_presets";
  example["entity"] = std::move(entity);
  out["examples"] = Json::array({std::move(example)});
  return out;
}

// Since two named types are built from this body, a field added for one of them appears in the
// other as well.
Json collection_entry_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "collection", collection_ref(gen));
  add_required(out, "id", string_form());
  return out;
}

Json collection_json_schema() {
  // "scene_presets" is also written out as the condition in collection_upsert_json_schema;
  // renaming it here alone would stop the preset rule from applying.
  return string_enum({"scene_presets", "handouts", "automations", "lua_scripts", "cutins", "character_templates"});
}

// Twelve operation tags share this body. No key is required, so the schema does not say which id
// belongs to which tag, and even an empty body fits.
Json legacy_edit_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "value", authoring_resource_ref(gen));
  for (std::string_view name : {"scene_id", "handout_id", "automation_id", "script_id", "cutin_id", "character_id"})
    add_nullable(out, name, string_form());
  return out;
}

Json draft_command_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "operation_id", string_form());
  add_optional(out, "preconditions", precondition_list_form(gen));
  // Copies the oneOf of the operation into the command, so operation_id and preconditions stand
  // beside type and payload. Each alternative is checked against the whole command object, so
  // setting additionalProperties to false in one of them would refuse operation_id.
  flatten_into(out, draft_operation_json_schema(gen));
  return out;
}

Json draft_operation_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  // Undo and redo still need a payload key, since adjacent_alternative requires it. Renewing and
  // releasing a lease both take the same token record.
  out["oneOf"] = Json::array({
      adjacent_alternative("edit.batch", edit_batch_ref(gen)),
      adjacent_alternative("edit.undo", empty_ref(gen)),
      adjacent_alternative("edit.redo", empty_ref(gen)),
      adjacent_alternative("lease.acquire", lease_acquire_ref(gen)),
      adjacent_alternative("lease.renew", lease_token_ref(gen)),
      adjacent_alternative("lease.release", lease_token_ref(gen)),
  });
  return out;
}

Json edit_batch_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "operations", list_form(gen.type_form("EditOperation", edit_operation_json_schema)));
  // Both lease fields may be missing or null, so a batch holding nothing but operations fits the
  // schema.
  add_nullable(out, "lease_token", string_form());
  add_nullable(out, "lease_generation", uint64_form());
  return out;
}

Json lease_acquire_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "mode", gen.type_form("LeaseMode", lease_mode_json_schema));
  add_nullable(out, "object_ids", list_form(string_form()));
  // Resources are named by collection and id together, while objects need just their id. No key is
  // required here, so an empty request is valid too.
  add_nullable(out, "resource_ids", list_form(gen.type_form("LeaseResource", collection_entry_json_schema)));
  add_nullable(out, "connection_id", string_form());
  return out;
}

Json lease_mode_json_schema() { return string_enum({"edit", "grab"}); }

Json lease_token_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<LeaseToken>::record()); }

}  // namespace vornakel::protocol::schema
