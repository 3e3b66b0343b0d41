#pragma once
// Items: world objects a participant holds, kept under the state's "items" keyed by the root
// object's id. The objects stay in the document and the runtime layers while stored, frozen
// against every operation but the item commands.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/world/transform.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// What an item's record takes from its root object: its name ("アイテム" when it has none) and
// its description component's text (empty when none).
struct ItemTexts {
  std::string name;
  std::string description;
};
// From the root object's effective "name" and "components" (null: it has none).
ItemTexts item_texts_of(const Json* name, const Json* components);

// What the storing command has gathered about the object it takes into possession.
struct ItemStorePlan {
  std::vector<std::string> lease_ids;  // the actor's own leases on the item; they end
  SceneId scene_id;
  ItemTexts texts;  // of the root object
  std::string audit_kind;
  IdSet object_ids;  // the root object and its descendants
  runtime_core::Mat4 world_matrix;
  protocol::Transform world_transform;
};

// The object's entry of "runtime_objects", made an object (and the map too) when it is not one.
Json& runtime_object_entry_for_write(Json& state, std::string_view object_id);
// A scene id as stored: the text, or null for no scene.
Json scene_id_json(const SceneId& scene);
// {"object_id"}, the answer (and audit data) of most item commands.
Json object_id_json(std::string_view object_id);

// Writes the record, parks the objects under the document root at rest and audits; gives
// {"object_id"}.
DomainResult<Json> create_item_from_object(Json& state, const Json& actor, std::string_view object_id,
                                           std::int64_t now, std::string_view owner_id, const ItemStorePlan& plan,
                                           support::RandomSource& random);
// Each object's leases and animations end; it rests and loses its holder and drop marks.
void set_item_runtime_state(Json& state, const IdSet& object_ids);
// Three finite numbers; INVALID_POSITION "位置が不正です" otherwise.
DomainResult<std::array<double, 3>> read_item_position(const Json& value);
// The matrix of a stored transform value, checked by the transform rule.
DomainResult<runtime_core::Mat4> item_world_transform(const Json& value);
// The object's visibility audience and the access entry of "object:<id>" admit the participant.
bool item_visible_to_participant(const Json& state, std::string_view object_id, const Json& object,
                                 const Json& participant);
std::string item_description_text(const Json& state, const Json& viewer, std::string_view item_id, const Json& item);
// The items a viewer is shown: a GM every item with an owner, anyone else their own.
Json collect_session_items(const Json& state, const Json& viewer);
// Refuses an operation that changed an object of an item stored before and after it.
DomainResult<void> forbid_changes_to_stored_items(const StateBefore& before, const Json& after);

}  // namespace vornakel::domain
