/*
 * Walks a world document and compares the asset ids it names with the `kind` of their entries in
 * an asset table. The checks run in a fixed order, panoramas, distance models, placed objects,
 * then material actions, and the first message found ends the walk. Placed objects and material
 * actions share the texture rules of `check_material_asset_refs`. Model references must resolve to
 * an entry, whereas image references to an id the table lacks are let through.
 */
#include "local_authoring/documents/asset_kind_rules.hpp"

#include <cmath>

#include "validation/timeline_rules.hpp"

namespace vornakel::local_authoring {

namespace {

const Json* entry_of(const Json& assets, const std::string& id) { return support::json_member(assets, id); }

// An absent entry and one without a text `kind` both give an empty view, which equals no kind, so
// callers can compare without a null check. The view points into the entry's own string and is
// good only while the table is unchanged.
std::string_view kind_of(const Json* entry) {
  const std::string* kind = entry != nullptr ? support::json_string_member(*entry, "kind") : nullptr;
  return kind != nullptr ? std::string_view(*kind) : std::string_view();
}

bool is_image_kind(const Json* entry) {
  const std::string_view kind = kind_of(entry);
  return kind == "image" || kind == "texture" || kind == "character_image";
}

// A text id naming an entry that is not an image; unknown ids and other values pass.
bool names_non_image(const Json* value, const Json& assets) {
  const std::string* id = value != nullptr ? support::json_string(*value) : nullptr;
  if (id == nullptr) return false;
  const Json* entry = entry_of(assets, *id);
  return entry != nullptr && !is_image_kind(entry);
}

// Presets are judged in key order, and one without an `environment` object is passed over.
// Rotation and intensity are optional, but either one needs a panorama beside it.
std::optional<std::string> check_panoramas(const Json& value, const Json& assets) {
  const Json* presets = support::json_member(value, "scene_presets");
  if (presets == nullptr || !presets->is_object()) return std::nullopt;
  for (const auto& [id, preset] : presets->items()) {
    const Json* environment = support::json_member(preset, "environment");
    if (environment == nullptr || !environment->is_object()) continue;
    const Json* rotation = support::json_member(*environment, "panorama_rotation_deg");
    const Json* intensity = support::json_member(*environment, "panorama_intensity");
    const Json* panorama = support::json_member(*environment, "panorama_asset_id");
    if (panorama == nullptr) {
      if (rotation != nullptr || intensity != nullptr) return "パノラマ背景の向きや明るさを指定するには画像が必要です";
      continue;
    }
    const std::string* asset_id = support::json_string(*panorama);
    // The length is counted in bytes: an id of 200 passes, one of 201 is refused.
    if (asset_id == nullptr || asset_id->empty() || asset_id->size() > 200)
      return "パノラマ背景には有効な画像素材IDを指定してください";
    // An id with no entry passes here; only a known entry of another kind is refused.
    if (const Json* entry = entry_of(assets, *asset_id); entry != nullptr && !is_image_kind(entry))
      return "パノラマ背景には画像素材を選択してください";
    if (rotation != nullptr) {
      const auto degrees = support::json_number(*rotation);
      // The comparison is negated so that a NaN, for which every comparison is false, is refused
      // as well. Both ends are allowed: -360 and 360 pass, 360.5 does not.
      if (!degrees || !(std::fabs(*degrees) <= 360.0)) return "パノラマ背景の向きは-360〜360度で指定してください";
    }
    if (intensity != nullptr) {
      const auto amount = support::json_number(*intensity);
      if (!amount || !(*amount >= 0.0 && *amount <= 10.0)) return "パノラマ背景の明るさは0以上10以下で指定してください";
    }
  }
  return std::nullopt;
}

// Each key of `model_lod_sets` is itself the id of the base model, and its value lists the levels
// that replace it. Both must be of kind "model" exactly, so an "avatar_model" is refused here
// although `check_placed_object` accepts it.
std::optional<std::string> check_model_lod_sets(const Json& value, const Json& assets) {
  const Json* sets = support::json_member(value, "model_lod_sets");
  if (sets == nullptr || !sets->is_object()) return std::nullopt;
  constexpr const char* message = "距離別モデルには検証済みのGLB/glTFモデル素材を選択してください。";
  for (const auto& [base, levels] : sets->items()) {
    // An id missing from the table has an empty kind and is refused like a wrong one.
    if (kind_of(entry_of(assets, base)) != "model") return message;
    if (!levels.is_array()) continue;
    // A level without a text `asset_id` is skipped, not refused.
    for (const Json& level : levels)
      if (const std::string* id = support::json_string_member(level, "asset_id"))
        if (kind_of(entry_of(assets, *id)) != "model") return message;
  }
  return std::nullopt;
}

}  // namespace

// An object with no model id breaks no model rule and goes straight on to its material. Once an id
// is given it must resolve: an unknown one leaves `kind` empty and fails the test below.
std::optional<std::string> check_placed_object(const Json& object, const Json& assets) {
  if (!object.is_object()) return std::nullopt;
  const Json* components = support::json_member(object, "components");
  const Json* model = components != nullptr ? support::json_member(*components, "model") : nullptr;
  if (const std::string* id = model != nullptr ? support::json_string_member(*model, "asset_id") : nullptr) {
    const Json* entry = entry_of(assets, *id);
    const std::string_view kind = entry != nullptr && entry->is_object() ? kind_of(entry) : std::string_view();
    if (kind != "model" && kind != "avatar_model")
      return "配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。";
  }
  const Json* material = components != nullptr ? support::json_member(*components, "material") : nullptr;
  return check_material_asset_refs(material != nullptr ? *material : Json(nullptr), assets);
}

namespace {

// A checked `placed` stands in for the walk of "objects" only. The overrides inside scene presets
// are not part of that answer, so they are walked in either case.
std::optional<std::string> check_objects(const Json& value, const Json& assets, const PlacedObjectsCheck* placed) {
  if (placed != nullptr && placed->checked) {
    if (placed->message) return placed->message;
  } else if (const Json* objects = support::json_member(value, "objects"); objects != nullptr && objects->is_object()) {
    for (const auto& [id, object] : objects->items())
      if (auto message = check_placed_object(object, assets)) return message;
  }
  if (const Json* presets = support::json_member(value, "scene_presets"); presets != nullptr && presets->is_object())
    for (const auto& [id, preset] : presets->items())
      if (const Json* overrides = support::json_member(preset, "object_overrides"); overrides != nullptr && overrides->is_object())
        for (const auto& [object_id, object] : overrides->items())
          if (auto message = check_placed_object(object, assets)) return message;
  return std::nullopt;
}

// Finds the materials that automations set while running and holds them to the same texture rules
// as placed ones.
std::optional<std::string> check_material_actions(const Json& value, const Json& assets) {
  const Json* automations = support::json_member(value, "automations");
  if (automations == nullptr || !automations->is_object()) return std::nullopt;
  for (const auto& [id, automation] : automations->items()) {
    const Json* actions = support::json_member(automation, "actions");
    if (actions == nullptr || !actions->is_array()) continue;
    for (const Json& action : *actions) {
      auto expanded = validation::validate_timeline(action);
      // Where `validate_timeline` yields no list, the action itself is judged as a list of one, so
      // a plain `object.set_material` outside a timeline is covered too.
      const std::vector<const Json*> list = expanded ? std::move(*expanded) : std::vector<const Json*>{&action};
      for (const Json* each : list) {
        const std::string* type = support::json_string_member(*each, "type");
        if (type == nullptr || *type != "object.set_material") continue;
        const Json* material = support::json_member(*each, "material");
        if (auto message = check_material_asset_refs(material != nullptr ? *material : Json(nullptr), assets)) return message;
      }
    }
  }
  return std::nullopt;
}

// The order decides which message a document with several faults gets: with a bad panorama and a
// bad model, the panorama's is returned.
std::optional<std::string> check_asset_kinds(const Json& value, const Json& assets,
                                             const PlacedObjectsCheck* placed = nullptr) {
  if (auto message = check_panoramas(value, assets)) return message;
  if (auto message = check_model_lod_sets(value, assets)) return message;
  if (auto message = check_objects(value, assets, placed)) return message;
  return check_material_actions(value, assets);
}

}  // namespace

std::optional<std::string> check_material_asset_refs(const Json& material, const Json& assets) {
  const Json* parameters = support::json_member(material, "parameters");
  if (parameters == nullptr) return std::nullopt;
  // `texture_asset_id` is judged only under this preset, and ahead of the PBR keys, so its message
  // wins when both are wrong.
  if (const std::string* preset = support::json_string_member(material, "preset"); preset != nullptr && *preset == "interior_mapping")
    if (names_non_image(support::json_member(*parameters, "texture_asset_id"), assets)) return "奥行き背景には画像素材を選択してください。";
  if (parameters->is_object())
    for (const char* key : {"base_color_asset_id", "normal_asset_id", "height_asset_id", "roughness_asset_id",
                            "metalness_asset_id", "ao_asset_id", "emissive_asset_id", "alpha_asset_id",
                            "environment_asset_id"})
      if (names_non_image(support::json_member(*parameters, key), assets)) return "PBRテクスチャには画像素材を選択してください。";
  return std::nullopt;
}

std::optional<std::string> check_document_asset_refs(const Json& value, const Json& project_assets,
                                                     const PlacedObjectsCheck* placed) {
  return check_asset_kinds(value, project_assets, placed);
}

// No earlier answer is handed on, so the entries of "objects" are walked here.
std::optional<std::string> check_archive_document_asset_refs(const Json& value, const Json& archive_assets) {
  return check_asset_kinds(value, archive_assets);
}

}  // namespace vornakel::local_authoring
