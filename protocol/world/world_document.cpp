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

// An array of exactly `size` numbers, as a transform member reads.
bool is_numbers(const Json& value, std::size_t size) {
  if (!value.is_array() || value.size() != size) return false;
  for (const Json& element : value)
    if (!element.is_number()) return false;
  return true;
}

bool is_text_or_null(const Json& value) { return value.is_string() || value.is_null(); }

// Whether the object is in the form nearly every stored object has and the reader takes without
// a word: a map whose declared members each hold their plain kind. Anything else (the array
// form, a kind named by a map, a wrong member) goes to the reader itself, which gives the answer
// and its exact text.
bool reads_plainly(const Json& value, const DocumentObjectMembers& members) {
  if (!value.is_object() || !members.id || !members.kind || !members.transform) return false;
  if (!members.id->is_string() || !members.kind->is_string() ||
      !codec::value_of<ObjectKind>(members.kind->get_ref<const std::string&>()))
    return false;
  const Json& transform = *members.transform;
  if (!transform.is_object()) return false;
  const Json* position = support::json_member(transform, "position");
  const Json* rotation = support::json_member(transform, "rotation");
  const Json* scale = support::json_member(transform, "scale");
  if (!position || !rotation || !scale || !is_numbers(*position, 3) || !is_numbers(*rotation, 4) ||
      !is_numbers(*scale, 3))
    return false;
  for (const Json* text : {members.name, members.parent_id, members.scene_id})
    if (text && !is_text_or_null(*text)) return false;
  if (members.order && !members.order->is_number() && !members.order->is_null()) return false;
  return !members.components || members.components->is_object() || members.components->is_null();
}

ReadResult<void> document_object(const Json& value, const DocumentObjectMembers& members) {
  if (reads_plainly(value, members)) return {};
  return check_direct<DocumentObject>(value);
}

ReadResult<void> whole_document_object(const Json& value) {
  return document_object(value, document_object_members(value));
}

constexpr std::array<std::string_view, 13> kFields = {
    "schema_version", "root_object_id", "model_lod_sets", "initial_scene_id", "objects",
    "scene_presets",  "automations",    "lua_scripts",    "character_templates", "handouts",
    "cutins",         "asset_refs",     "feature_declarations"};

// The objects map itself, with the reading of its entries already done by the caller.
ReadResult<void> objects_read_before(const Json& value, const Result<void, std::string>& entries) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  if (!entries) return std::unexpected(ReadError{entries.error()});
  return {};
}

// Reads only the listed entries of an objects map (the others are known to read).
ReadResult<void> read_listed_objects(const Json& value, const std::set<std::string, std::less<>>& listed) {
  if (!value.is_object()) return std::unexpected(codec::invalid_type_of(value, "a map"));
  for (const std::string& id : listed) {
    if (auto found = value.find(id); found != value.end()) TRY(whole_document_object(*found));
  }
  return {};
}

// Reads the declared field `index` of kFields as the WorldDocument member of that name;
// `only_objects`, when given, limits the objects read.
ReadResult<void> read_field(std::size_t index, const Json& value, const std::set<std::string, std::less<>>* only_objects,
                            const Result<void, std::string>* objects_read) {
  switch (index) {
    case 0:
    case 1: return check_direct<std::string>(value);
    case 2:
      if (value.is_null()) return {};
      return check_map(value, lod_levels);
    case 3: return check_direct<std::optional<std::string>>(value);
    case 4:
      if (objects_read != nullptr) return objects_read_before(value, *objects_read);
      if (only_objects != nullptr) return read_listed_objects(value, *only_objects);
      return check_map(value, whole_document_object);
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
                                     const std::set<std::string, std::less<>>* only_objects = nullptr,
                                     const Result<void, std::string>* objects_read = nullptr) {
  if (!document.is_object()) return std::unexpected(codec::invalid_type_of(document, "struct WorldDocument"));
  std::array<bool, kFields.size()> seen{};
  // Entries in key order; type errors found here come before any missing field.
  for (auto it = document.begin(); it != document.end(); ++it) {
    std::size_t index = 0;
    while (index < kFields.size() && kFields[index] != it.key()) ++index;
    if (index == kFields.size()) continue;
    if (seen[index]) return std::unexpected(codec::duplicate_field(kFields[index]));
    seen[index] = true;
    TRY(read_field(index, it.value(), only_objects, objects_read));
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

DocumentObjectMembers document_object_members(const Json& object) {
  DocumentObjectMembers members;
  if (!object.is_object()) return members;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const Json* value = &it.value();
    if (key == "id") members.id = value;
    else if (key == "kind") members.kind = value;
    else if (key == "transform") members.transform = value;
    else if (key == "name") members.name = value;
    else if (key == "parent_id") members.parent_id = value;
    else if (key == "order") members.order = value;
    else if (key == "scene_id") members.scene_id = value;
    else if (key == "components") members.components = value;
  }
  return members;
}

Result<void, std::string> read_document_object(const Json& object, const DocumentObjectMembers& members) {
  auto read = document_object(object, members);
  if (!read) return std::unexpected(std::move(read.error().message));
  return {};
}

Result<void, std::string> parse_world_document_json(const Json& document, const Result<void, std::string>& objects_read) {
  auto read = read_world_document(document, nullptr, &objects_read);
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
