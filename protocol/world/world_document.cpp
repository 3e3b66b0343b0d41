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
ReadResult<void> check_direct(const Json& value) {
  TRY(codec::read_value<T>(value, TreeMode::direct));
  return {};
}

// The gate answers only whether the document has the right shape, so each entry is read and
// dropped at once: no typed document is built, and no value of the tree is copied.

// A map whose every value passes `element`, in key order; the first failure ends it.
template <class Element>
ReadResult<void> check_map(const Json& value, Element element) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  for (auto it = value.begin(); it != value.end(); ++it) TRY(element(it.value()));
  return {};
}

// Collection entries and character templates are other records, carried as the JSON objects
// they are; anything else is refused as that record would refuse it.
auto kept_object(std::string_view record) {
  return [record](const Json& value) -> ReadResult<void> {
    if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "struct " + std::string(record)));
    return {};
  };
}

ReadResult<void> any_value(const Json&) { return {}; }

ReadResult<void> lod_levels(const Json& value) { return check_direct<std::vector<ModelLodLevel>>(value); }

ReadResult<void> document_object(const Json& value) { return check_direct<DocumentObject>(value); }

constexpr std::array<std::string_view, 13> kFields = {
    "schema_version", "root_object_id", "model_lod_sets", "initial_scene_id", "objects",
    "scene_presets",  "automations",    "lua_scripts",    "character_templates", "handouts",
    "cutins",         "asset_refs",     "feature_declarations"};

// Reads only the listed entries of an objects map (the others are known to read).
ReadResult<void> read_listed_objects(const Json& value, const std::set<std::string, std::less<>>& listed) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  for (const std::string& id : listed) {
    if (auto found = value.find(id); found != value.end()) TRY(document_object(*found));
  }
  return {};
}

// Reads the declared field `index` of kFields as the WorldDocument member of that name;
// `only_objects`, when given, limits the objects read.
ReadResult<void> read_field(std::size_t index, const Json& value, const std::set<std::string, std::less<>>* only_objects) {
  switch (index) {
    case 0:
    case 1: return check_direct<std::string>(value);
    case 2:
      if (value.is_null()) return {};
      return check_map(value, lod_levels);
    case 3: return check_direct<std::optional<std::string>>(value);
    case 4:
      if (only_objects != nullptr) return read_listed_objects(value, *only_objects);
      return check_map(value, document_object);
    case 5:
    case 6:
    case 7:
    case 9:
    case 10: return check_map(value, kept_object("AuthoringResource"));
    case 8: return check_map(value, kept_object("CharacterInput"));
    case 11: return check_map(value, any_value);
    case 12: return check_direct<std::vector<std::string>>(value);
  }
  return {};
}

// The top level holds maps keyed by text, which the record tables do not describe; it is
// walked here in the same way, each entry's value read through the tables. Other top-level
// keys are kept by the document as they are and need no reading.
ReadResult<void> read_world_document(const Json& document,
                                     const std::set<std::string, std::less<>>* only_objects = nullptr) {
  if (!document.is_object()) return std::unexpected(codec::invalid_type_of(document, "struct WorldDocument"));
  std::array<bool, kFields.size()> seen{};
  // Entries in key order; type errors found here come before any missing field.
  for (auto it = document.begin(); it != document.end(); ++it) {
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index] != it.key()) ++index;
    if (index == kFields.size()) continue;
    if (seen[index]) return std::unexpected(codec::duplicate_field(kFields[index]));
    seen[index] = true;
    TRY(read_field(index, it.value(), only_objects));
  }
  for (std::size_t required : {0u, 1u, 4u}) {
    if (!seen[required]) return std::unexpected(codec::missing_field(kFields[required]));
  }
  return {};
}

}  // namespace

Result<void, std::string> parse_world_document_json(const Json& document) {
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
