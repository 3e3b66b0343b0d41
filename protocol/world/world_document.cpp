#include "protocol/world/world_document.hpp"

#include "protocol/world/edited_document_gate.hpp"
#include "protocol/world/world_document_tables.hpp"

#include <array>
#include <set>
#include <utility>

namespace vornakel::protocol {
namespace {

using codec::ReadError;
using codec::ReadResult;
using codec::TreeMode;

template <class T>
ReadResult<T> read_direct(const Json& value) {
  return codec::read_value<T>(value, TreeMode::direct);
}

// A map ordered by key whose every value is read with `element`; the first failure ends it.
template <class T, class Element>
ReadResult<std::map<std::string, T>> read_map(const Json& value, Element element) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  std::map<std::string, T> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    out.emplace_hint(out.end(), it.key(), TRY(element(it.value())));
  }
  return out;
}

// Collection entries and character templates are other records; here they are kept as the
// JSON objects they are, and anything else is refused as that record would refuse it.
auto kept_object(std::string_view record) {
  return [record](const Json& value) -> ReadResult<Json> {
    if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "struct " + std::string(record)));
    return value;
  };
}

ReadResult<Json> any_value(const Json& value) { return value; }

ReadResult<std::vector<ModelLodLevel>> lod_levels(const Json& value) {
  return read_direct<std::vector<ModelLodLevel>>(value);
}

ReadResult<DocumentObject> document_object(const Json& value) { return read_direct<DocumentObject>(value); }

constexpr std::array<std::string_view, 13> kFields = {
    "schema_version", "root_object_id", "model_lod_sets", "initial_scene_id", "objects",
    "scene_presets",  "automations",    "lua_scripts",    "character_templates", "handouts",
    "cutins",         "asset_refs",     "feature_declarations"};

// Reads only the listed entries of an objects map (the others are known to read); nothing is kept.
ReadResult<void> read_listed_objects(const Json& value, const std::set<std::string, std::less<>>& listed) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  for (const std::string& id : listed) {
    if (auto found = value.find(id); found != value.end()) TRY(document_object(*found));
  }
  return {};
}

// Reads the declared field `index` of kFields; `only_objects`, when given, limits the objects read.
ReadResult<void> read_field(std::size_t index, const Json& value, WorldDocument& out,
                            const std::set<std::string, std::less<>>* only_objects) {
  switch (index) {
    case 0:
      out.schema_version = TRY(read_direct<std::string>(value));
      break;
    case 1:
      out.root_object_id = TRY(read_direct<std::string>(value));
      break;
    case 2:
      if (value.is_null()) {
        out.model_lod_sets.reset();
      } else {
        out.model_lod_sets = TRY(read_map<std::vector<ModelLodLevel>>(value, lod_levels));
      }
      break;
    case 3:
      out.initial_scene_id = TRY(read_direct<std::optional<std::string>>(value));
      break;
    case 4:
      if (only_objects != nullptr) {
        TRY(read_listed_objects(value, *only_objects));
        break;
      }
      out.objects = TRY(read_map<DocumentObject>(value, document_object));
      break;
    case 5:
      out.scene_presets = TRY(read_map<Json>(value, kept_object("AuthoringResource")));
      break;
    case 6:
      out.automations = TRY(read_map<Json>(value, kept_object("AuthoringResource")));
      break;
    case 7:
      out.lua_scripts = TRY(read_map<Json>(value, kept_object("AuthoringResource")));
      break;
    case 8:
      out.character_templates = TRY(read_map<Json>(value, kept_object("CharacterInput")));
      break;
    case 9:
      out.handouts = TRY(read_map<Json>(value, kept_object("AuthoringResource")));
      break;
    case 10:
      out.cutins = TRY(read_map<Json>(value, kept_object("AuthoringResource")));
      break;
    case 11:
      out.asset_refs = TRY(read_map<Json>(value, any_value));
      break;
    case 12:
      out.feature_declarations = TRY(read_direct<std::vector<std::string>>(value));
      break;
  }
  return {};
}

// The top level holds maps keyed by text, which the record tables do not describe; it is
// walked here in the same way, each entry's value read through the tables.
ReadResult<WorldDocument> read_world_document(const Json& document,
                                               const std::set<std::string, std::less<>>* only_objects = nullptr) {
  if (!document.is_object()) return std::unexpected(codec::invalid_type_of(document, "struct WorldDocument"));
  WorldDocument out;
  std::array<bool, kFields.size()> seen{};
  // Entries in key order; type errors found here come before any missing field.
  for (auto it = document.begin(); it != document.end(); ++it) {
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index] != it.key()) ++index;
    if (index == kFields.size()) {
      out.extra[it.key()] = it.value();
      continue;
    }
    if (seen[index]) return std::unexpected(codec::duplicate_field(kFields[index]));
    seen[index] = true;
    TRY(read_field(index, it.value(), out, only_objects));
  }
  for (std::size_t required : {0u, 1u, 4u}) {
    if (!seen[required]) return std::unexpected(codec::missing_field(kFields[required]));
  }
  return out;
}

}  // namespace

Result<void, std::string> parse_world_document_json(const Json& document) {
  // The typed record only answers whether the document has the right shape; it is dropped.
  auto read = read_world_document(document);
  if (!read) return std::unexpected(std::move(read.error().message));
  return {};
}

Result<void, std::string> parse_world_document_json(const Json& document,
                                                    const std::set<std::string, std::less<>>& objects) {
  auto read = read_world_document(document, &objects);
  if (!read) return std::unexpected(std::move(read.error().message));
  return {};
}

}  // namespace vornakel::protocol
