#pragma once
// The typed form of a world document. Everywhere else the document lives as a JSON value tree;
// reading it into these records is a shape test (JSON kinds and presence, never values), which
// the document gate runs before a document is stored, applied or run. The reading tables of
// the object records are in world_document_tables.hpp.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/world/transform.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::protocol {

// The kind of a document object; read by name (its table is with the other unit enums).
enum class ObjectKind {
  group,
  mesh,
  light,
  audio,
  effect,
  collider,
  volume,
  spawn,
  socket,
  trigger,
  panel,
  character_entity,
  note,
};

// One lower-detail level of a 3D model: used once the object's height on screen falls below
// this fraction of the screen height.
struct ModelLodLevel {
  std::string asset_id;
  double switch_below_screen_height = 0.0;
};

struct DocumentObject {
  std::string id;
  ObjectKind kind = ObjectKind::group;
  Transform transform;
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
  std::optional<double> order;
  std::optional<std::string> scene_id;
  // A JSON object of components by name; none differs from an empty object.
  std::optional<codec::JsonObject> components;
};

// Collection entries and character templates are held as their JSON objects, unchanged.
struct WorldDocument {
  std::string schema_version;
  std::string root_object_id;
  std::optional<std::map<std::string, std::vector<ModelLodLevel>>> model_lod_sets;
  std::optional<std::string> initial_scene_id;
  std::map<std::string, DocumentObject> objects;
  std::map<std::string, Json> scene_presets;
  std::map<std::string, Json> automations;
  std::map<std::string, Json> lua_scripts;
  std::map<std::string, Json> character_templates;
  std::map<std::string, Json> handouts;
  std::map<std::string, Json> cutins;
  std::map<std::string, Json> asset_refs;
  std::vector<std::string> feature_declarations;
  // Every other top-level key, with its value unchanged (a JSON object).
  Json extra = Json::object();
};

// The document gate: acceptance, or the reader's one error text.
Result<void, std::string> parse_world_document_json(const Json& document);

}  // namespace vornakel::protocol
