/*
 * Keeps a flat record for each object added and answers the DocumentObjects questions from those
 * records. Parent, audience, spawn and capabilities are worked out once, on adding; the lookups
 * share one search by id and differ in what they give for an unknown id. Only reading an entry
 * whole goes back to the document's text.
 */
#include "validation/document_object_index.hpp"

#include "support/json_text.hpp"
#include "validation/components/member_access.hpp"

namespace vornakel::validation {

IndexedObject& DocumentObjectIndex::add(const std::string& id, const Json& entry,
                                        const protocol::DocumentObjectMembers& members, std::uint64_t begin,
                                        std::uint64_t end) {
  IndexedObject& object = entries_[id];
  // Clears what an earlier entry of the same id left, its faults included: if the first had a text
  // parent and the repeat has no parent member, the parent ends as absent.
  object = IndexedObject{};
  if (const Json* parent = members.parent_id) {
    if (const std::string* text = support::json_string(*parent)) {
      object.parent = IndexedObject::Parent::text;
      object.parent_id = *text;
    } else {
      object.parent = parent->is_null() ? IndexedObject::Parent::null : IndexedObject::Parent::other;
    }
  }
  if (members.scene_id) object.scene_id = *members.scene_id;
  object.is_null = entry.is_null();
  object.spawn = members.kind && members::is_string_equal(*members.kind, "spawn");
  object.public_audience = is_public_audience(entry);
  if (members.components) {
    object.soundproof = members.components->contains("soundproof");
    object.component_bits = component_capability_bits(*members.components);
  }
  object.begin = begin;
  object.end = end;
  return object;
}

const IndexedObject* DocumentObjectIndex::find(std::string_view id) const {
  auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

bool DocumentObjectIndex::holds_non_null(std::string_view id) const {
  const IndexedObject* object = find(id);
  return object != nullptr && !object->is_null;
}

const std::string* DocumentObjectIndex::parent_id(std::string_view id) const {
  const IndexedObject* object = find(id);
  return object != nullptr ? object->parent_text() : nullptr;
}

const Json& DocumentObjectIndex::scene_id(std::string_view id) const {
  const IndexedObject* object = find(id);
  return object != nullptr ? object->scene_id : members::null_json();
}

bool DocumentObjectIndex::is_spawn(std::string_view id) const {
  const IndexedObject* object = find(id);
  return object != nullptr && object->spawn;
}

// An unknown id counts as public, as a null entry does in is_public_audience, whereas is_spawn
// answers false for it.
bool DocumentObjectIndex::is_public(std::string_view id) const {
  const IndexedObject* object = find(id);
  return object == nullptr || object->public_audience;
}

// Offsets 10 and 25 read 15 bytes. For a known id the result refers to `storage` and lasts only as
// long as that does; for an unknown one `storage` is left untouched.
const Json& DocumentObjectIndex::entry(std::string_view id, Json& storage) const {
  const IndexedObject* object = find(id);
  if (object == nullptr) return members::null_json();
  // The text read whole once already, so it reads again.
  auto read = support::parse_json_text(text_.substr(object->begin, object->end - object->begin));
  storage = read ? std::move(*read) : Json();
  return storage;
}

}  // namespace vornakel::validation
