/*
 * Takes world objects into a participant's possession and guards them while they are held. Storing
 * builds a record from a gathered plan, hangs the root object under the document root at the same
 * world place, brings the planned objects to rest, then files the record under "items" and audits
 * it. Reading helpers decide what description a viewer gets. The closing check compares the
 * objects of stored items before and after an operation, layer by layer, and refuses any
 * difference.
 */
#include "domain/participants/items.hpp"

#include <algorithm>
#include <cmath>

#include "domain/objects/transform_matrix.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/item_creation.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/participants/item_transforms.hpp"
#include "runtime_core/transform_math.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// The document keeps its objects one level deeper, under "objects", while the other layers are
// themselves maps from object id to object.
const Json& objects_of(const Json& state, std::string_view key) {
  return key == "document" ? member_or_null(member_or_null(state, "document"), "objects") : member_or_null(state, key);
}

}  // namespace

Json& runtime_object_entry_for_write(Json& state, std::string_view object_id) {
  // The map handed out is the one the state holds; the entry is looked up before one is made.
  Json* map = entry_for_write(state, "runtime_objects", object_id);
  Json& runtime = map != nullptr ? *map : state["runtime_objects"];
  if (!runtime.is_object()) runtime = Json::object();
  Json* found = support::json_member(runtime, object_id);
  Json& entry = found != nullptr ? *found : runtime[std::string(object_id)];
  if (!entry.is_object()) entry = Json::object();
  return entry;
}

Json scene_id_json(const SceneId& scene) { return scene ? Json(*scene) : Json(); }

Json object_id_json(std::string_view object_id) {
  return support::JsonObjectBuilder().add("object_id", object_id).take();
}

DomainResult<std::array<double, 3>> read_item_position(const Json& value) {
  const auto bad = [] { return std::unexpected(domain_error("INVALID_POSITION", "位置が不正です")); };
  if (!value.is_array() || value.size() != 3) return bad();
  std::array<double, 3> out{};
  // The first component that is no number or not finite refuses the whole position, so a caller
  // gets three usable numbers or an error, not a partly filled array.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<double> number = support::json_number(value[i]);
    if (!number || !std::isfinite(*number)) return bad();
    out[i] = *number;
  }
  return out;
}

DomainResult<runtime_core::Mat4> item_world_transform(const Json& value) { return transform_local_matrix(value); }

bool item_visible_to_participant(const Json& state, std::string_view object_id, const Json& object,
                                 const Json& participant) {
  // The access check reads "audience" at the top of the resource, but an object keeps it in its
  // visibility component. A copy carries it up, leaving the stored object as it was; without that
  // component the copy's audience is null, even where the object had a top-level "audience" of its
  // own.
  Json probe = object;
  if (!probe.is_object()) probe = Json::object();
  probe["audience"] = member_or_null(member_or_null(member_or_null(object, "components"), "visibility"), "audience");
  return resource_visible_to_participant(state, "object", object_id, probe, participant);
}

std::string item_description_text(const Json& state, const Json& viewer, std::string_view item_id, const Json& item) {
  // An item with a "description" member is answered from it alone: a value that is not text gives
  // an empty string and does not fall through to the object. Without the member, the text comes
  // from the effective object, and an object the viewer may not see gives the same empty string as
  // one that has no text.
  if (item.is_object() && item.contains("description")) {
    const std::string* text = string_member(item, "description");
    return text != nullptr ? *text : std::string();
  }
  const auto object = resolve_effective_object(state, item_id);
  if (!object || !item_visible_to_participant(state, item_id, *object, viewer)) return {};
  const std::string* text = string_member(member_or_null(member_or_null(*object, "components"), "description"), "text");
  return text != nullptr ? *text : std::string();
}

Json collect_session_items(const Json& state, const Json& viewer) { return item_listing_entries(state, viewer); }

namespace {

// Makes `out` the list [0, 0, 0], writing into it where it is a list of three already.
void write_zero_vector(Json& out) {
  const std::uint64_t zero = 0;
  if (!out.is_array() || out.size() != 3) {
    out = Json::array({zero, zero, zero});
    return;
  }
  for (Json& component : out) component = zero;
}

}  // namespace

// Works on an entry the caller has already taken for write, so that a caller with more to change
// looks it up once. The revision is bumped last, after the caller's and these changes are in the
// entry.
void rest_item_object(Json& state, const std::string& id, Json& entry) {
  write_zero_vector(entry["velocity"]);
  write_zero_vector(entry["angular_velocity"]);
  entry["sleeping"] = true;
  entry.erase("holder");
  entry.erase("item_dropping");
  entry.erase("item_drop_origin");
  bump_entity_revision(state, "object", id);
}

void set_item_runtime_state(Json& state, const IdSet& object_ids) {
  for (const std::string& id : object_ids) {
    // The leases and animations are released first, and the runtime entry is taken for write
    // afterwards, because both calls work on the same state.
    release_object_leases_and_animations(state, id);
    rest_item_object(state, id, runtime_object_entry_for_write(state, id));
  }
}

ItemTexts item_texts_of(const Json* name, const Json* components) {
  const std::string* name_text = name != nullptr ? support::json_string(*name) : nullptr;
  const std::string* description =
      components != nullptr ? string_member(member_or_null(*components, "description"), "text") : nullptr;
  return ItemTexts{name_text != nullptr ? *name_text : std::string("アイテム"),
                   description != nullptr ? *description : std::string()};
}

DomainResult<Json> create_item_from_object(Json& state, const Json& actor, std::string_view object_id,
                                           std::int64_t now, std::string_view owner_id, const ItemStorePlan& plan,
                                           support::RandomSource& random) {
  // With no matrix handed in, the other overload works out the document root's world matrix from
  // the state.
  return create_item_from_object(state, actor, object_id, now, owner_id, plan, std::nullopt, random);
}

DomainResult<Json> create_item_from_object(Json& state, const Json& actor, std::string_view object_id,
                                           std::int64_t now, std::string_view owner_id, const ItemStorePlan& plan,
                                           const std::optional<runtime_core::Mat4>& root_matrix,
                                           support::RandomSource& random) {
  // The record is put together in full before the state is touched, and is moved into "items" near
  // the end.
  Json ids = Json::array();
  for (const std::string& id : plan.object_ids) ids.push_back(id);
  Json record = support::JsonObjectBuilder()
                    .add("description", plan.texts.description)
                    .add("name", plan.texts.name)
                    .add("object_id", object_id)
                    .add("object_ids", std::move(ids))
                    .add("owner_participant_id", owner_id)
                    .add("scene_id", scene_id_json(plan.scene_id))
                    .add("stored_at", time_value(now))
                    .add("world_transform", item_transform_json(plan.world_transform))
                    .take();
  // An id of the plan that has no entry in "leases" any more is passed over, and a state whose
  // "leases" is no map skips the step.
  if (Json* leases = support::json_member(state, "leases"); leases != nullptr && leases->is_object())
    for (const std::string& lease : plan.lease_ids)
      if (existing_entry_for_write(state, "leases", lease) != nullptr) leases->erase(lease);

  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  runtime_core::Mat4 root_world;
  if (root_matrix)
    root_world = *root_matrix;
  else
    root_world = TRY(object_world_matrix(state, root_id));
  // The root object is about to become a child of the document root, so its world place is
  // expressed relative to that root and it does not jump. With unrotated, unscaled matrices, a
  // document root at (10, 0, 0) and an object at (12, 0, 3) give a local position of (2, 0, 3).
  // This and the root look-ups can fail, which is why they come before any object entry or item
  // record is written.
  auto local = runtime_core::transform_relative_to_parent_checked(root_world, plan.world_matrix);
  if (!local) return std::unexpected(invalid_transform_error(local.error()));

  // Each object's entry taken for write once: its scene, the root's place under the document
  // root, and the rest set_item_runtime_state gives.
  const Json scene = scene_id_json(plan.scene_id);
  for (const std::string& id : plan.object_ids) {
    release_object_leases_and_animations(state, id);
    Json& entry = runtime_object_entry_for_write(state, id);
    entry["scene_id"] = scene;
    // Just the root object gets a new parent and transform. Its descendants keep theirs and so
    // follow it, while scene and rest are set on every object of the plan.
    if (id == object_id) {
      entry["parent_id"] = root_id;
      write_item_transform(entry["transform"], *local);
    }
    rest_item_object(state, id, entry);
  }
  // A plan whose id set leaves out the root still has it placed under the document root here. Its
  // scene, motion, leases and revision are not part of this step.
  if (!plan.object_ids.contains(object_id)) {
    Json& root_entry = runtime_object_entry_for_write(state, object_id);
    root_entry["parent_id"] = root_id;
    write_item_transform(root_entry["transform"], *local);
  }

  if (!member_or_null(state, "items").is_object()) {
    member_for_replace(state, "items");
    state["items"] = Json::object();
  }
  // The map handed out is the one the state holds.
  Json* map = entry_for_write(state, "items", object_id);
  Json& items = map != nullptr ? *map : state["items"];
  // An object stored under the same id before has its record replaced. The look-up comes first
  // because emplace leaves an existing key's value as it is.
  if (Json* held = support::json_member(items, object_id))
    *held = std::move(record);
  else
    items.get_ref<Json::object_t&>().emplace(object_id, std::move(record));
  Json answer = object_id_json(object_id);
  append_audit_record(state, actor, plan.audit_kind, answer, now, random);
  return answer;
}

// Gathers the items that stood before the operation and passes when none of their objects differs.
// Items the operation itself creates or ends must not count as changed, or storing and taking out
// would refuse themselves.
DomainResult<void> forbid_changes_to_stored_items(const StateBefore& state_before, const Json& after) {
  const Json& before = state_before.members();
  const Json& items_after = member_or_null(after, "items");
  const auto unchanged = [&](const std::string& key, const Json& item) {
    // An item that the operation ends is not compared: ending it is what changed its objects.
    if (member_or_null(items_after, key).is_null()) return true;
    const Json& ids = member_or_null(item, "object_ids");
    if (!ids.is_array()) return true;
    for (const Json& element : ids) {
      const std::string* id = support::json_string(element);
      if (id == nullptr) continue;
      // An object may live in several layers, so each is compared on its own. One absent on both
      // sides is null against null and passes; one deleted from "runtime_spawned" is a value
      // against null and fails.
      for (const char* layer : {"document", "runtime_spawned", "runtime_objects"})
        if (!support::json_equal(member_or_null(objects_of(before, layer), *id),
                                 member_or_null(objects_of(after, layer), *id)))
          return false;
    }
    return true;
  };
  bool stood = true;
  // With a list of written keys, the earlier item records need no full copy of the map. If "a" was
  // written and "b" was not, "a" is read from the kept entries and "b" from the state after, where
  // its record is unchanged; both then have their objects compared across the operation. A written
  // key with no kept entry is an item that was not there before, and is passed over.
  if (const auto written = state_before.changed_entries("items")) {
    // The items as they were: those written as kept, the others where they stand.
    for (const std::string& key : *written)
      if (const Json* item = state_before.find_entry("items", key)) stood = stood && unchanged(key, *item);
    if (items_after.is_object())
      for (const auto& [key, item] : items_after.items())
        if (std::find(written->begin(), written->end(), key) == written->end()) stood = stood && unchanged(key, item);
  } else if (const Json& items = state_before.map("items"); items.is_object()) {
    // Without such a list, the whole earlier map is walked. If "items" was no map, nothing was
    // stored and the operation passes.
    for (const auto& [key, item] : items.items()) stood = stood && unchanged(key, item);
  }
  if (!stood)
    return std::unexpected(domain_error("FORBIDDEN", "収納中のアイテムは変更できません。先に取り出してください"));
  return {};
}

}  // namespace vornakel::domain
