#pragma once
// Payloads of the edit operations that change one object or a document setting. Whether the
// named object, scene or asset exists, and whether a component suits the object, are checked
// when the operation is applied. A value that an edit stores (an object, an order, a scene, the
// levels of a set) is kept as it was sent, for the session's rules that store it unchanged.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/world/transform.hpp"
#include "protocol/world/world_document_tables.hpp"

namespace vornakel::protocol {

struct DocumentInitialScene {
  std::string scene_id;
};
VORNAKEL_RECORD(DocumentInitialScene, ignore_unknown_keys, VORNAKEL_FIELD(scene_id))
VORNAKEL_RULES(DocumentInitialScene)

// An empty `levels` list removes the set.
struct DocumentModelLod {
  std::string base_asset_id;
  codec::AsSent<std::vector<ModelLodLevel>> levels;
};
VORNAKEL_RECORD(DocumentModelLod, ignore_unknown_keys, VORNAKEL_FIELD(base_asset_id),
                VORNAKEL_FIELD(levels))
// The levels, a list, are stored as sent; an empty one removes the set.
VORNAKEL_RULES(DocumentModelLod)

// The object to create: no id generates one, no parent is the root, no scene is shared by all
// scenes, no transform is the identity.
struct InputObject {
  ObjectKind kind = ObjectKind::group;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
  std::optional<double> order;
  std::optional<std::string> scene_id;
  std::optional<Transform> transform;
  std::optional<codec::JsonObject> components;
};
VORNAKEL_RECORD(InputObject, ignore_unknown_keys, VORNAKEL_FIELD(kind),
                VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(name, defaulted),
                VORNAKEL_FIELD(parent_id, defaulted), VORNAKEL_FIELD(order, defaulted),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(transform, defaulted),
                VORNAKEL_FIELD(components, defaulted))
// The id and parent of an object to store (one to create, one put back), when they are texts.
VORNAKEL_RULES(InputObject)

struct ObjectCreate {
  codec::AsSent<InputObject> object;  // with the reader's record of the object
};
VORNAKEL_RECORD(ObjectCreate, ignore_unknown_keys, VORNAKEL_FIELD(object))
// No object (or null) creates an empty one; anything but an object is refused once the object
// checks passed. A new object has no target; whether it forces leases (only `true` does) is read
// beside the record, which declares no such field.
VORNAKEL_RULES(ObjectCreate, unheld_rule("force_release").judged_as<bool>())

// `value` replaces the component whole; null is a value here.
struct ObjectComponent {
  std::string target_object_id;
  std::string component;
  Json value;
  std::optional<bool> force_release;
};
VORNAKEL_RECORD(ObjectComponent, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(component), VORNAKEL_FIELD(value),
                VORNAKEL_FIELD(force_release, defaulted))
// No value stores null.
VORNAKEL_RULES(ObjectComponent)

struct ObjectRename {
  std::string target_object_id;
  std::string name;
  std::optional<bool> force_release;
};
VORNAKEL_RECORD(ObjectRename, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(name), VORNAKEL_FIELD(force_release, defaulted))
VORNAKEL_RULES(ObjectRename)

// Also the record of the `object.attach` action.
struct ObjectParent {
  std::string target_object_id;
  std::string parent_id;
  codec::AsSent<std::optional<double>> order;
  std::optional<bool> force_release;
};
VORNAKEL_RECORD(ObjectParent, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(parent_id), VORNAKEL_FIELD(order, defaulted),
                VORNAKEL_FIELD(force_release, defaulted))
// The order is stored as sent when given.
VORNAKEL_RULES(ObjectParent)

// No scene makes the object common to all scenes.
struct ObjectScene {
  std::string target_object_id;
  codec::AsSent<std::optional<std::string>> scene_id;
  std::optional<bool> force_release;
};
VORNAKEL_RECORD(ObjectScene, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(scene_id, defaulted), VORNAKEL_FIELD(force_release, defaulted))
// The scene is stored as sent; none makes the object common to all scenes.
VORNAKEL_RULES(ObjectScene)

// A generic entry edit names its collection as a non-empty text (null and another kind are no
// name); whether it names an editable collection is judged where the edit is applied.
namespace collection_rules {
inline Refusal collection_needed() { return refusal("INVALID_COMMAND", "collectionが必要です"); }
inline codec::FieldRule collection() {
  return codec::rule()
      .null_is_absent()
      .not_empty()
      .when_missing(collection_needed())
      .when_wrong_kind(collection_needed());
}
}  // namespace collection_rules

// The collection is kept as named: the edit judges a name of no editable collection itself.
struct CollectionDelete {
  codec::AsSent<Collection> collection;
  std::string id;
};
VORNAKEL_RECORD(CollectionDelete, ignore_unknown_keys, VORNAKEL_FIELD(collection, collection_rules::collection()),
                VORNAKEL_FIELD(id))
VORNAKEL_RULES(CollectionDelete, unheld_rule("entity").judged_as<Json>())

}  // namespace vornakel::protocol
