/*
 * Builds the world document of a new project as one JSON value: small helpers make transforms and
 * bare objects, and the public builder joins them with a single scene. Order matters, since the
 * objects go in first, then a loop gives them their scene id, and the feature list is collected
 * from the result. Ids are fixed strings that the parent and scene links repeat literally, so
 * renaming one means changing its uses too.
 */
#include "domain/world/starter_world.hpp"

#include <cstdint>

#include "validation/capabilities.hpp"

namespace vornakel::domain {

namespace {

// Makes a literal a 64-bit unsigned value before it becomes JSON; a bare 0 would go in as a signed
// int.
Json u(std::uint64_t n) { return n; }

Json triple(const std::array<double, 3>& v) { return Json::array({v[0], v[1], v[2]}); }

// Takes unsigned whole numbers only, so a negative or fractional position has to be written over
// the result afterwards, as add_starter_object does.
Json integer_transform(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  return {{"position", Json::array({u(x), u(y), u(z)})},
          {"rotation", Json::array({u(0), u(0), u(0), u(1)})},
          {"scale", Json::array({u(1), u(1), u(1)})}};
}

// The parent is Json and not a string because the root passes null there.
Json starter_object(std::string_view id, std::string_view name, std::string_view kind, Json parent, Json transform) {
  return {{"id", id}, {"name", name}, {"kind", kind}, {"parent_id", std::move(parent)},
          {"order", u(0)}, {"transform", std::move(transform)}};
}

}  // namespace

void add_starter_object(Json& document, std::string_view id, std::string_view name, std::string_view kind,
                        const std::array<double, 3>& position, const std::array<double, 3>& size,
                        std::string_view base_color) {
  Json transform = integer_transform(0, 0, 0);
  transform["position"] = triple(position);
  Json object = starter_object(id, name, kind, "object.root", std::move(transform));
  object["components"] = {
      {"geometry", {{"primitive", "box"}, {"size", triple(size)}}},
      {"material", {{"preset", "pbr"}, {"parameters", {{"base_color", base_color}}}}},
      {"collision", {{"enabled", true}, {"shape", "box"}}},
      {"physics", {{"body_type", "static"}}},
      {"visibility", {{"render_enabled", true}, {"audience", {{"scope", "all"}}}}},
      {"interaction", {{"grabbable", false}, {"usable", false}}},
  };
  document["objects"][std::string(id)] = std::move(object);
}

Json build_starter_world_document() {
  Json document = Json::object();
  document["schema_version"] = "1.0.0";
  document["root_object_id"] = "object.root";
  for (const char* key : {"objects", "scene_presets", "automations", "lua_scripts", "character_templates",
                          "handouts", "cutins", "asset_refs"})
    document[key] = Json::object();
  document["feature_declarations"] = Json::array();

  document["objects"]["object.root"] =
      starter_object("object.root", "ワールド", "group", nullptr, integer_transform(0, 0, 0));
  // If the box is centred on its position, a height of 0.2 at y -0.1 puts the floor's top at -0.1
  // + 0.1 = 0.
  add_starter_object(document, "object.floor", "床", "mesh", {0.0, -0.1, 0.0}, {20.0, 0.2, 20.0}, "#27334a");
  document["objects"]["object.spawn"] =
      starter_object("object.spawn", "開始地点", "spawn", "object.root", integer_transform(0, 0, 2));
  Json light = starter_object("object.light", "照明", "light", "object.root", integer_transform(3, 6, 2));
  light["components"] = {{"light", {{"type", "directional"}, {"color", "#fff4df"}, {"intensity", u(2)}}}};
  document["objects"]["object.light"] = std::move(light);

  document["scene_presets"]["scene.start"] = {
      {"id", "scene.start"},
      {"title", "はじまり"},
      {"audience", {{"scope", "all"}}},
      {"object_overrides", Json::object()},
      {"mask", Json::array({"objects"})},
      {"spawn_object_id", "object.spawn"},
  };
  document["initial_scene_id"] = "scene.start";
  // An object added after this loop would have no scene_id. The root is skipped and so carries
  // none.
  for (auto& [id, object] : document["objects"].items())
    if (id != "object.root") object["scene_id"] = "scene.start";

  // Collected last, because a component or scene added later would not be reflected in the
  // declarations.
  Json features = Json::array();
  for (const std::string& capability : validation::collect_required_capabilities(document)) features.push_back(capability);
  document["feature_declarations"] = std::move(features);
  return document;
}

}  // namespace vornakel::domain
