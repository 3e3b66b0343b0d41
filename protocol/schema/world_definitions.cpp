#include "protocol/schema/world_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/schema/action_definitions.hpp"
#include "protocol/schema/component_definitions.hpp"
#include "protocol/world/world_document_tables.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

Json world_document_ref(SchemaGen& gen) { return gen.type_form("WorldDocument", world_document_json_schema); }
Json document_object_ref(SchemaGen& gen) { return gen.type_form("DocumentObject", document_object_json_schema); }
Json authoring_resource_ref(SchemaGen& gen) {
  return gen.type_form("AuthoringResource", authoring_resource_json_schema);
}
Json character_input_ref(SchemaGen& gen) { return gen.type_form("CharacterInput", character_input_json_schema); }

Json world_document_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "schema_version", string_form());
  add_required(out, "root_object_id", string_form());
  add_nullable(out, "model_lod_sets",
               map_form(list_form(gen.type_form("ModelLodLevel", model_lod_level_json_schema))));
  add_nullable(out, "initial_scene_id", string_form());
  add_required(out, "objects", map_form(document_object_ref(gen)));
  auto defaulted_map = [&](std::string_view name, Json values) {
    add_optional(out, name, with(map_form(std::move(values)), "default", Json::object()));
  };
  defaulted_map("scene_presets", gen.type_form("ScenePreset", scene_preset_json_schema));
  defaulted_map("automations", authoring_resource_ref(gen));
  defaulted_map("lua_scripts", authoring_resource_ref(gen));
  defaulted_map("character_templates", character_input_ref(gen));
  defaulted_map("handouts", authoring_resource_ref(gen));
  defaulted_map("cutins", authoring_resource_ref(gen));
  defaulted_map("asset_refs", any_form());
  add_optional(out, "feature_declarations", with(list_form(string_form()), "default", Json::array()));
  flatten_catch_all(out);
  return out;
}

Json document_object_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "id", string_form());
  add_required(out, "kind", gen.type_form("ObjectKind", object_kind_json_schema));
  add_required(out, "transform", transform_ref(gen));
  add_nullable(out, "name", string_form());
  add_nullable(out, "parent_id", string_form());
  add_nullable(out, "order", number_form());
  add_nullable(out, "scene_id", string_form());
  add_nullable(out, "components", map_form(any_form()));
  return out;
}

Json object_kind_json_schema() {
  return string_enum({"group", "mesh", "light", "audio", "effect", "collider", "volume", "spawn", "socket", "trigger",
                      "panel", "character_entity", "note"});
}

Json model_lod_level_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ModelLodLevel>::record()); }

Json authoring_resource_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "id", string_form());
  add_nullable(out, "title", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  add_nullable(out, "actions", list_form(action_ref(gen)));
  add_nullable(out, "enter_actions", list_form(gen.type_form("SceneEnterAction", scene_enter_action_json_schema)));
  add_nullable(out, "source", string_form());
  add_nullable(out, "body", string_form());
  add_nullable(out, "order", number_form());
  flatten_catch_all(out);
  return out;
}

Json scene_enter_action_json_schema(SchemaGen& gen) {
  Json out = Json::object();
  out["oneOf"] = Json::array(
      {tagged_record_alternative(gen.type_form("Presentation", presentation_json_schema), "type", "presentation.show")});
  return out;
}

Json character_input_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "id", string_form());
  flatten_into(out, character_fields_json_schema(gen));
  return out;
}

Json character_fields_with_statuses(SchemaGen& gen, Json status_item) {
  Json out = object_schema();
  add_nullable(out, "name", string_form());
  add_nullable(out, "kind", string_form());
  add_nullable(out, "statuses", list_form(std::move(status_item)));
  add_nullable(out, "parameters", list_form(gen.type_form("ParameterField", parameter_field_json_schema)));
  add_nullable(out, "palette", list_form(gen.type_form("PaletteEntry", palette_entry_json_schema)));
  add_nullable(out, "sort_status_id", string_form());
  add_nullable(out, "order", number_form());
  add_nullable(out, "profile", string_form());
  add_nullable(out, "portrait_asset_id", string_form());
  add_nullable(out, "avatar_asset_id", string_form());
  add_nullable(out, "avatar_set_id", string_form());
  add_nullable(out, "avatar_config", map_form(any_form()));
  add_nullable(out, "sheet_url", string_form());
  add_nullable(out, "expressions", list_form(gen.type_form("Expression", expression_json_schema)));
  add_nullable(out, "dice_system", string_form());
  add_nullable(out, "source_template_id", string_form());
  add_nullable(out, "source_revision", uint64_form());
  add_nullable(out, "listed", boolean_form());
  add_nullable(out, "stowed", boolean_form());
  add_nullable(out, "hud_status_ids", list_form(string_form()));
  add_nullable(out, "private_fields",
               list_form(gen.type_form("CharacterPrivateField", character_private_field_json_schema)));
  add_nullable(out, "secret_profile", string_form());
  return out;
}

Json character_fields_json_schema(SchemaGen& gen) {
  return character_fields_with_statuses(gen, gen.type_form("StatusField", status_field_json_schema));
}

Json status_field_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<StatusField>::record()); }

Json parameter_field_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<ParameterField>::record()); }

Json palette_entry_json_schema(SchemaGen&) {
  Json out = object_schema();
  for (std::string_view name : {"id", "label", "command", "kind", "expression_id"}) add_nullable(out, name, string_form());
  return out;
}

Json expression_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<Expression>::record()); }

Json character_private_field_json_schema() { return string_enum({"name"}); }
Json status_mode_json_schema() { return string_enum({"set", "add", "max"}); }

}  // namespace vornakel::protocol::schema
