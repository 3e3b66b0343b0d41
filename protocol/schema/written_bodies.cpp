#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "protocol/scene_presets/scene_environment.hpp"
#include "protocol/schema/component_definitions.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/session_command_definitions.hpp"
#include "protocol/schema/shared_definitions.hpp"

namespace vornakel::protocol::schema {

namespace {

// Each body below is its record's table and more: what a reader of the schema is told beyond
// the fields.

// Whole replacement: the note, the scene preset form of the entity, and an example.
Json collection_upsert_body(SchemaGen& gen) {
  Json out = body_of<CollectionUpsert>(gen);
  out["description"] =
      "collection.upsertは全置換です。get_draftで取得したシーンをコピーし、environmentの必要な項目だけを変更します。";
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
  example["type"] = "collection.upsert";
  example["collection"] = "scene_presets";
  example["entity"] = std::move(entity);
  out["examples"] = Json::array({std::move(example)});
  return out;
}

Json timeline_step_body(SchemaGen& gen) {
  RecordParts parts;
  parts.fields.emplace_back(
      "sync_with_previous_effect",
      with(boolean_form(), "description",
           "直前の時刻にeffect.playが1つあり、画面用素材の場合に使用。各端末がその効果を描き始めてから、"
           "at_msの差だけ待って次の画面エフェクトや3Dシーンに進む。同じat_msの先頭にだけ指定する。"
           "省略時は通常の進行。"));
  return record_schema(gen, *codec::Codec<TimelineStep>::record(), parts);
}

Json projected_item_body(SchemaGen& gen) {
  // The view always writes `description`; a reader takes one without it as the empty text.
  Json out = body_of<ProjectedItem>(gen);
  out["properties"]["description"]["default"] = "";
  drop_required(out, "description");
  return out;
}

struct WrittenBody {
  std::string_view name;
  SchemaBody body;
};

// Sorted by name. The command envelopes flatten the table of commands into their own fields.
constexpr std::array<WrittenBody, 16> written_bodies{{
    {"CollectionUpsert", collection_upsert_body},
    {"DraftCommand", draft_command_json_schema},
    {"HexColor", hex_color_json_schema},
    {"ImageAssetId", image_asset_id_json_schema},
    {"InteriorMaterial", interior_material_json_schema},
    {"InteriorParameters", interior_parameters_json_schema},
    {"PbrMaterial", pbr_material_json_schema},
    {"PbrParameters", pbr_parameters_json_schema},
    {"PbrUvTransform", pbr_uv_transform_json_schema},
    {"ProjectedItem", projected_item_body},
    {"Rain", rain_json_schema},
    {"SessionCommand", session_command_json_schema},
    {"Subsurface", subsurface_json_schema},
    {"SubsurfaceMaterial", subsurface_material_json_schema},
    {"TimelineStep", timeline_step_body},
    {"VolumetricFog", volumetric_fog_json_schema},
}};

}  // namespace

SchemaBody written_body(std::string_view name) {
  auto found = std::lower_bound(written_bodies.begin(), written_bodies.end(), name,
                                [](const WrittenBody& row, std::string_view key) { return row.name < key; });
  return found != written_bodies.end() && found->name == name ? found->body : nullptr;
}

}  // namespace vornakel::protocol::schema
