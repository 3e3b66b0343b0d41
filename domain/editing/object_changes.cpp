// Object edits of an edit batch: create, move, re-parent, rename, re-scene, delete, duplicate and
// set components, each after the object edit check, the batch's lease and the classification.
#include <array>
#include <map>
#include <string>
#include <variant>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_checks.hpp"
#include "domain/editing/edit_errors.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "support/utf8.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// The component names an edit may set. A new kind has to be added here, or set_component refuses
// it with INVALID_COMPONENT; object creation does not consult this list.
constexpr std::string_view component_names[] = {
    "note",      "rain",       "model",     "light",       "audio",       "panel",          "effect",
    "socket",    "physics",    "geometry",  "material",    "collision",   "animation",      "character",
    "visibility", "soundproof", "subsurface", "interaction", "description", "volumetric_fog", "character_entity"};

bool is_component_name(std::string_view name) {
  for (std::string_view known : component_names)
    if (known == name) return true;
  return false;
}

std::string new_object_id(support::RandomSource& random) {
  return "object_" + support::uuid_hyphenated(support::new_uuid_v4(random));
}

// Lets a batch without a lease through. With one, a single leased object that covers the target in
// the tree is enough. An object still to be created has no place in the tree, so its parent is
// judged instead: creating a cup under a table counts as changing the table.
DomainResult<void> check_batch_lease(const Json& state, const ObjectEditScope& scope, EditKind kind,
                                     const std::string& target, const EditBatchContext& context) {
  if (!context.lease) return {};
  std::string checked = target;
  if (kind == EditKind::object_create) {
    // Follows the default that creation writes later: no parent given means the root object. With
    // neither, the name stays empty.
    if (scope.new_parent)
      checked = *scope.new_parent;
    else if (const std::string* root = string_member(member_or_null(state, "document"), "root_object_id"))
      checked = *root;
    else
      checked.clear();
  }
  const Json& leased = member_or_null(*context.lease, "object_ids");
  if (leased.is_array()) {
    // Built anew for each operation, because earlier ones in the batch may have moved or added
    // objects.
    const EffectiveTree tree(state);
    for (const Json& element : leased)
      if (const std::string* id = support::json_string(element); id != nullptr && tree.within(*id, checked))
        return {};
  }
  return std::unexpected(domain_error("FORBIDDEN", "保持していない物体はこの操作で変更できません"));
}

// The scene override of the object in its own scene, when it exists.
Json* scene_override(Json& document, const Json& object, std::string_view object_id, std::string* scene_id) {
  // Each step down gives null when its member is missing, and nothing is created on the way, so
  // looking for an override never makes one.
  const std::string* scene = string_member(object, "scene_id");
  if (scene == nullptr) return nullptr;
  Json* presets = support::json_member(document, "scene_presets");
  Json* preset = presets != nullptr ? support::json_member(*presets, *scene) : nullptr;
  Json* overrides = preset != nullptr ? support::json_member(*preset, "object_overrides") : nullptr;
  Json* entry = overrides != nullptr ? support::json_member(*overrides, object_id) : nullptr;
  // Set only together with a found entry; callers may use the scene id only when the result is not
  // null.
  if (entry != nullptr) *scene_id = *scene;
  return entry;
}

// Called before the override of the object in its scene is written.
void touch_override(EditBatchContext& context, const Json& state, const std::string& scene_id,
                    const std::string& object_id) {
  // The undo notes the scene preset as a whole, so `origins` has to keep which object in that
  // scene the write was for.
  touch_entity(context, state, "scene_presets", scene_id);
  context.origins[scene_id].insert(object_id);
}

// The new value goes to the scene override only if that already holds a transform, otherwise to
// the object itself. An override that holds just components therefore gains no transform here.
DomainResult<void> set_transform(Json& state, Json& document, Json& object, const std::string& id,
                                 const protocol::ObjectTransform& operation, EditBatchContext& context) {
  const Json& transform = operation.transform.value;
  // Judged before a place is chosen, so a malformed transform writes nothing.
  if (auto checked = validation::validate_transform_value(transform); !checked)
    return std::unexpected(invalid_transform_error(checked.error()));
  std::string scene_id;
  Json* entry = scene_override(document, object, id, &scene_id);
  if (entry != nullptr && !member_or_null(*entry, "transform").is_null()) {
    // Has to come before the assignment, or the undo would note the new value as the old one. The
    // call takes the state as const, so `entry` stays valid.
    touch_override(context, state, scene_id, id);
    (*entry)["transform"] = transform;
    return {};
  }
  object["transform"] = transform;
  return {};
}

// Chooses between override and object as set_transform does, but for each component by itself: an
// override of `light` does not draw an edit of `audio` into the scene.
DomainResult<void> set_component(Json& state, Json& document, Json& object, const std::string& id,
                                 const protocol::ObjectComponent& operation, EditBatchContext& context) {
  const std::string component = *TRY(require_text(&operation.component, "component"));
  if (!is_component_name(component)) return std::unexpected(domain_error("INVALID_COMPONENT", "未対応componentです"));
  const Json& value = operation.value;
  std::string scene_id;
  Json* entry = scene_override(document, object, id, &scene_id);
  Json* components = entry != nullptr ? support::json_member(*entry, "components") : nullptr;
  // A null `description` in the override still counts as overridden, while null under any other
  // name counts as absent. With `light` null in the override, an edit of `light` goes to the
  // object's own components.
  if (components != nullptr && components->is_object() && components->contains(component) &&
      (component == "description" || !member_or_null(*components, component).is_null())) {
    touch_override(context, state, scene_id, id);
    (*components)[component] = value;
    return {};
  }
  // Missing or malformed components become an empty object first, so that the value can be stored
  // by name.
  Json& own = object["components"];
  if (!own.is_object()) own = Json::object();
  own[component] = value;
  return {};
}

// Copies the target with everything below it. References inside the subtree follow the copies,
// while those pointing outside stay. For a table holding a cup, the new cup's parent is the new
// table, and the new table keeps the old table's parent.
void duplicate(Json& state, const std::string& target, EditBatchContext& context) {
  Json& document = state["document"];
  Json& objects = document["objects"];
  const IdSet old_ids = ObjectParentIndex(document).subtree(target);
  std::map<std::string, std::string, std::less<>> new_ids;
  // Every new id is drawn before the first copy is made, because an object may refer to one that
  // comes later in the set.
  for (const std::string& id : old_ids) new_ids.emplace(id, new_object_id(context.random));
  for (const std::string& id : old_ids) {
    const Json* original = support::json_member(objects, id);
    if (original == nullptr) continue;
    // Edited apart from `objects`, so the original keeps its ids and position.
    Json copy = *original;
    remap_duplicated_ids(copy, new_ids);
    const std::string& new_id = new_ids.at(id);
    if (copy.is_object()) {
      // Set outright, so the copy has its id even when the original lacked that member.
      copy["id"] = new_id;
      Json* transform = support::json_member(copy, "transform");
      Json* position = transform != nullptr ? support::json_member(*transform, "position") : nullptr;
      // Only the top object is shifted, by 0.5 on the first axis: 2.0 becomes 2.5, and a value
      // that is no number counts as 0.0 and becomes 0.5. The objects below it keep their stored
      // positions.
      if (id == target && position != nullptr && position->is_array() && !position->empty())
        (*position)[0] = support::json_number((*position)[0]).value_or(0.0) + 0.5;
    }
    // Noted while the new id is still absent, so that undoing the edit removes the copy.
    touch_entity(context, state, "objects", new_id);
    objects[new_id] = std::move(copy);
  }
}

// The first `limit` Unicode scalar values of a valid UTF-8 text.
std::string scalar_prefix(const std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  // The position moves by whole characters, so the cut never falls inside one. With a limit of 2,
  // a text of "a", "あ" and "b" is cut after 4 bytes, not 2.
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count)
    if (!support::utf8_decode_next(text, pos)) break;
  return text.substr(0, pos);
}

// Writes the change of one object operation on its target, checked and noted already.
struct ObjectChange {
  Json& state;
  // `document` and `objects` refer into `state`, so no handler may replace either of them as a
  // whole while this struct is in use.
  Json& document;
  Json& objects;
  const std::string& target;
  // Delete and duplicate both arrive without a record of their own, so only the kind tells them
  // apart.
  EditKind kind;
  EditBatchContext& context;

  // Keeps the members that were sent and fills in the ones an object needs. A null object stands
  // for an empty one; any other value that is not an object is refused.
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectCreate>& create) const {
    Json object = create.record.object.value;
    if (object.is_null()) object = Json::object();
    if (!object.is_object()) return std::unexpected(domain_error("INVALID_COMMAND", "objectが必要です"));
    // Overwrites an id sent inside the object, so the member agrees with the key it is stored
    // under.
    object["id"] = target;
    if (member_or_null(object, "transform").is_null()) object["transform"] = default_transform_value();
    if (member_or_null(object, "parent_id").is_null()) object["parent_id"] = member_or_null(document, "root_object_id");
    objects[target] = std::move(object);
    return {};
  }
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectTransform>& change) const {
    return set_transform(state, document, objects[target], target, change.record, context);
  }
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectComponent>& change) const {
    return set_component(state, document, objects[target], target, change.record, context);
  }
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectRename>& change) const {
    const std::string name = *TRY(require_text(&change.record.name, "name"));
    // A longer name is cut, not refused: 300 characters leave the first 256.
    objects[target]["name"] = scalar_prefix(name, 256);
    return {};
  }
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectParent>& change) const {
    const std::string parent = *TRY(require_text(&change.record.parent_id, "parent_id"));
    objects[target]["parent_id"] = parent;
    // A null order leaves the stored one alone, so an object can change its parent and keep its
    // order value.
    if (const Json& order = change.record.order.value; !order.is_null()) objects[target]["order"] = order;
    return {};
  }
  DomainResult<void> operator()(const PayloadReading<protocol::ObjectScene>& change) const {
    objects[target]["scene_id"] = change.record.scene_id.value;
    return {};
  }
  // Delete, duplicate and the types no object edit knows carry nothing beyond their target.
  DomainResult<void> operator()(std::monostate) const {
    if (kind == EditKind::object_delete) {
      // Everything below the target goes with it, so no child is left pointing to a removed
      // parent. Each object is noted before it is erased, which lets a failed batch bring the
      // whole subtree back.
      for (const std::string& id : ObjectParentIndex(document).subtree(target)) {
        touch_entity(context, state, "objects", id);
        objects.erase(id);
      }
      return {};
    }
    if (kind == EditKind::object_duplicate) {
      duplicate(state, target, context);
      return {};
    }
    return std::unexpected(edit_error_to_domain_error(EditError::unsupported_object_edit));
  }
  // Catches every record type without an overload above. A newly added operation type therefore
  // compiles without a handler and is refused here when it runs.
  template <class Other>
  DomainResult<void> operator()(const Other&) const {
    return std::unexpected(edit_error_to_domain_error(EditError::unsupported_object_edit));
  }
};

}  // namespace

// Replaces a string only when the whole of it is a mapped id, at any depth: "object_a" is
// replaced, "see object_a" is not. Member names are left as they are, even when one equals an old
// id.
void remap_duplicated_ids(Json& value, const std::map<std::string, std::string, std::less<>>& new_ids) {
  if (value.is_string()) {
    if (const auto found = new_ids.find(value.get_ref<const std::string&>()); found != new_ids.end())
      value = found->second;
  } else if (value.is_array()) {
    for (Json& element : value) remap_duplicated_ids(element, new_ids);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      // These members hold text for people or program source, which must stay as written even if
      // it equals an id. The member is skipped with everything nested in it.
      if (key == "name" || key == "body" || key == "text" || key == "title" || key == "source" ||
          key == "description")
        continue;
      remap_duplicated_ids(member, new_ids);
    }
  }
}

// Works in a fixed order: name the target, check permission and lease, check existence, note the
// old value, then write. The checks only read the state, so a refusal there leaves the document
// untouched.
DomainResult<void> apply_object_operation(Json& state, const EditOperationRead& operation,
                                          EditBatchContext& context) {
  const EditKind kind = operation.kind;
  const std::string& type = operation.type();
  const ObjectEditScope scope = object_edit_scope(operation);
  std::string target;
  if (std::holds_alternative<PayloadReading<protocol::ObjectCreate>>(operation.record)) {
    // An id given with the operation is used as it is and has to be free; otherwise one is drawn.
    target = operation.new_id ? *operation.new_id : new_object_id(context.random);
  } else {
    target = *TRY(require_text(&operation.target.target_object_id, "target_object_id"));
  }
  TRY(check_object_edit(state, context.participant, target, type, scope, context.now));
  TRY(check_batch_lease(state, scope, kind, target, context));

  const Json& current = member_or_null(state, "document");
  // An entry stored as null counts as missing, so its id can be used for a new object.
  const bool exists = !member_or_null(member_or_null(current, "objects"), target).is_null();
  const bool root = member_equals_text(current, "root_object_id", target);
  if (kind == EditKind::object_create) {
    if (exists) return std::unexpected(edit_error_to_domain_error(EditError::object_id_exists));
  } else {
    if (!exists) return std::unexpected(edit_error_to_domain_error(EditError::object_not_found));
    // Only deleting and re-parenting the root are refused here; it can still be renamed or given
    // components.
    if (kind == EditKind::object_delete && root)
      return std::unexpected(edit_error_to_domain_error(EditError::root_not_deletable));
    if (kind == EditKind::object_reparent && root)
      return std::unexpected(edit_error_to_domain_error(EditError::root_not_movable));
  }

  // Noted before anything is written: the target, and the collection when it has to be made.
  touch_entity(context, state, "objects", target);
  // From here on the document may change. A handler can still fail, as when a re-parent has no
  // parent id, and the values noted above are what the document is then put back from.
  Json& document = state["document"];
  if (!document.is_object()) document = Json::object();
  Json& objects = document["objects"];
  if (!objects.is_object()) objects = Json::object();
  // The braces fill ObjectChange by position, so their order has to match its fields. The record's
  // type picks the handler.
  return std::visit(ObjectChange{state, document, objects, target, kind, context}, operation.record);
}

}  // namespace vornakel::domain
