/*
 * Builds the schema of the world document by hand, field by field, on one object. Identifiers and
 * the object map are required, while the resource maps may be absent and then stand for empty
 * ones. Element types come from form_of or from named forms, and the catch-all for further keys is
 * applied once the named fields are in place.
 */
#include "protocol/schema/world_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/schema/component_definitions.hpp"
#include "protocol/world/world_document_tables.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

Json world_document_ref(SchemaGen& gen) { return gen.type_form("WorldDocument", world_document_json_schema); }

Json world_document_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "schema_version", string_form());
  add_required(out, "root_object_id", string_form());
  // Two levels of nesting: each key of the map leads to a list of levels, not to a single level.
  add_nullable(out, "model_lod_sets",
               map_form(list_form(form_of<ModelLodLevel>(gen))));
  add_nullable(out, "initial_scene_id", string_form());
  add_required(out, "objects", map_form(form_of<DocumentObject>(gen)));
  // Adds a map that may be left out, with {} as its stated default. It captures out by reference
  // and writes straight into it, so it is usable only while this function runs. A default is an
  // annotation in JSON Schema: a validator does not fill it in, so the reader has to treat a
  // missing map as empty itself.
  auto defaulted_map = [&](std::string_view name, Json values) {
    add_optional(out, name, with(map_form(std::move(values)), "default", Json::object()));
  };
  defaulted_map("scene_presets", gen.type_form("ScenePreset", scene_preset_json_schema));
  defaulted_map("automations", form_of<AuthoringResource>(gen));
  defaulted_map("lua_scripts", form_of<AuthoringResource>(gen));
  defaulted_map("character_templates", form_of<CharacterInput>(gen));
  defaulted_map("handouts", form_of<AuthoringResource>(gen));
  defaulted_map("cutins", form_of<AuthoringResource>(gen));
  defaulted_map("asset_refs", any_form());
  // Has the same absent-means-empty rule as the maps above, but holds a list, so its default is []
  // and the helper does not fit.
  add_optional(out, "feature_declarations", with(list_form(string_form()), "default", Json::array()));
  flatten_catch_all(out);
  return out;
}

}  // namespace vornakel::protocol::schema
