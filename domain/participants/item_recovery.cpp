#include "domain/participants/item_recovery.hpp"

#include <set>
#include <string>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/world/world_queries.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_world_chain.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/item_creation.hpp"
#include "domain/participants/items.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/participants/item_transforms.hpp"
#include "runtime_core/transform_math.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

DomainError object_not_found_error() { return domain_error("NOT_FOUND", "物体がありません"); }

// The layers an effective object is read from, each looked up once and read in place where
// resolve_effective_object would copy them: the spawned object before the stored one, and none
// when that is no object or the runtime entry deletes it.
struct ObjectLayers {
  const Json* base = nullptr;
  const Json* runtime = nullptr;
};

// The state's maps a recovery reads, each looked up once. The state's members stay where they
// are while it is read: the steps between write entries of them, never the members themselves.
class ObjectLayerReader {
 public:
  explicit ObjectLayerReader(const Json& state) : maps_(state) {}

  ObjectLayers layers(std::string_view id) const {
    const Json& own = member_or_null(maps_.spawned, id);
    const Json& base = own.is_object() ? own : member_or_null(maps_.objects, id);
    const Json& runtime = member_or_null(maps_.runtime_objects, id);
    if (!base.is_object() || member_is_true(runtime, "deleted")) return {};
    return {&base, runtime.is_object() ? &runtime : nullptr};
  }

  // effective_object_field's read: the runtime entry's value, else the spawned or stored
  // object's; deleted is not looked at.
  const Json* field(std::string_view id, std::string_view key) const {
    const Json& runtime = member_or_null(maps_.runtime_objects, id);
    if (runtime.is_object())
      if (const Json* value = support::json_member(runtime, key)) return value;
    const Json* base = support::json_member(maps_.spawned, id);
    if (base == nullptr) base = support::json_member(maps_.objects, id);
    if (base == nullptr || !base->is_object()) return nullptr;
    return support::json_member(*base, key);
  }

  const ItemObjectMaps& maps() const { return maps_; }
  const std::string* root_id() const { return string_member(maps_.document, "root_object_id"); }

 private:
  ItemObjectMaps maps_;
};

DomainResult<ItemActor> acting_gm(const Json& participant) {
  ItemActor actor = TRY(check_item_participant(participant));
  if (actor.role != ItemActorRole::gm) return std::unexpected(item_refusal_error(ItemRefusal::gm_required));
  return actor;
}

DomainResult<protocol::Transform> relative_transform(const std::optional<runtime_core::Mat4>& parent,
                                                     const runtime_core::Mat4& world) {
  auto local = runtime_core::transform_relative_to_parent_checked(parent, world);
  if (!local) return std::unexpected(invalid_transform_error(local.error()));
  return *local;
}

DomainResult<protocol::ItemLocation> recoverable_at(const ObjectLayerReader& reader, std::string_view object_id,
                                                    const std::optional<protocol::ItemLocation>& location) {
  if (!location) return std::unexpected(domain_error("NOT_FOUND", "回収できるアイテムがありません"));
  if (*location == protocol::ItemLocation::stored) return *location;
  const Json* components = reader.field(object_id, "components");
  if (components == nullptr || !member_is_true(member_or_null(*components, "interaction"), "storable"))
    return std::unexpected(domain_error("FORBIDDEN", "収納可能なアイテムを選んでください"));
  return *location;
}

// collect_recoverable_item_objects through the state's maps read already.
DomainResult<IdSet> recoverable_objects(const Json& state, const ObjectLayerReader& reader,
                                        std::string_view object_id) {
  IdSet ids = effective_subtree(state, object_id);
  note_closed_subtree(state, ids);
  const Json& own_ids = member_or_null(member_or_null(reader.maps().items, object_id), "object_ids");
  const std::string* root = reader.root_id();
  std::optional<IdSet> own_set;
  for (const std::string& id : ids) {
    const ObjectLayers layers = reader.layers(id);
    if (layers.base == nullptr) return std::unexpected(object_not_found_error());
    if (layered_object_protection_facts(*layers.base, layers.runtime, root != nullptr && *root == id).any())
      return std::unexpected(domain_error("FORBIDDEN", "開始地点やキャラクターは回収できません"));
    if (item_holds_any_object(reader.maps(), id)) {
      if (!own_set) own_set = item_object_id_set(own_ids);
      if (!own_set->contains(id)) return std::unexpected(domain_error("FORBIDDEN", "別の収納中のアイテムを含んでいます"));
    }
  }
  return ids;
}

}  // namespace

DomainResult<protocol::ItemLocation> check_item_recoverable(const Json& state, std::string_view object_id) {
  return recoverable_at(ObjectLayerReader(state), object_id, item_location(state, object_id));
}

DomainResult<protocol::ItemLocation> check_item_recoverable(const Json& state, std::string_view object_id,
                                                            const ItemAncestry& chain) {
  return recoverable_at(ObjectLayerReader(state), object_id, item_location(state, object_id, chain));
}

void clear_item_out_of_bounds(Json& state, std::string_view object_id) {
  Json* runtime = support::json_member(state, "runtime_objects");
  Json* entry = runtime != nullptr ? support::json_member(*runtime, object_id) : nullptr;
  // An entry without the mark is left unwritten: nothing of it changes.
  if (entry == nullptr || !entry->is_object() || !entry->contains("item_out_of_bounds")) return;
  entry_for_write(state, "runtime_objects", object_id);
  entry->erase("item_out_of_bounds");
  entry->erase("deleted");
}

DomainResult<IdSet> collect_recoverable_item_objects(const Json& state, std::string_view object_id) {
  return recoverable_objects(state, ObjectLayerReader(state), object_id);
}

void drop_leases_on_item_ancestors(Json& state, const ItemAncestry& chain) {
  TextSet ancestors;
  for (std::size_t i = 1; i < chain.size(); ++i) ancestors.insert(chain[i].id);
  remove_leases_naming_objects(state, ancestors);
}

namespace {

// The initial placement document read for one scene: each object's own entry and the scene
// preset's override of it, each looked up once however many of its fields are read.
class InitialPlacement {
  // The scene preset's "object_overrides"; none without a scene.
  static const Json* scene_overrides(const Json& initial, const SceneId& scene) {
    if (!scene) return nullptr;
    return &member_or_null(member_or_null(member_or_null(initial, "scene_presets"), *scene), "object_overrides");
  }

 public:
  InitialPlacement(const Json& initial, const SceneId& scene)
      : objects_(member_or_null(initial, "objects")), overrides_(scene_overrides(initial, scene)) {}

  // One object's layers: the override wins over the object's own value; null when neither has
  // the key.
  class Entry {
   public:
    Entry(const Json* override_entry, const Json& object) : override_(override_entry), object_(object) {}
    const Json& object() const { return object_; }
    const Json& field(std::string_view key) const {
      if (override_ != nullptr)
        if (const Json* value = support::json_member(*override_, key)) return *value;
      return member_or_null(object_, key);
    }

   private:
    const Json* override_;
    const Json& object_;
  };

  Entry entry(std::string_view object_id) const {
    const Json* override_entry = nullptr;
    if (overrides_ != nullptr)
      if (const Json& found = member_or_null(*overrides_, object_id); found.is_object()) override_entry = &found;
    return Entry(override_entry, member_or_null(objects_, object_id));
  }

  // The object's world matrix up its initial parent chain; FORBIDDEN "初期配置の親子関係が不正です"
  // on a parent cycle.
  DomainResult<runtime_core::Mat4> world_matrix(std::string_view object_id) const {
    runtime_core::Mat4 world = runtime_core::Mat4::identity();
    std::set<std::string_view> seen;
    std::string_view current = object_id;
    while (true) {
      seen.insert(current);
      const Entry here = entry(current);
      const runtime_core::Mat4 local = TRY(item_world_transform(here.field("transform")));
      world = runtime_core::multiply_mat4(local, world);
      const std::string* parent = support::json_string(here.field("parent_id"));
      if (parent == nullptr) return world;
      if (seen.contains(*parent)) return std::unexpected(domain_error("FORBIDDEN", "初期配置の親子関係が不正です"));
      current = *parent;
    }
  }

 private:
  const Json& objects_;
  const Json* overrides_;
};

}  // namespace

SceneId initial_scene_of_object(const Json& initial, std::string_view object_id) {
  const Json& objects = member_or_null(initial, "objects");
  std::set<std::string_view> seen;
  std::string_view current = object_id;
  while (seen.insert(current).second) {
    const Json* object = support::json_member(objects, current);
    if (object == nullptr) return std::nullopt;
    if (const std::string* scene = string_member(*object, "scene_id")) return *scene;
    const std::string* parent = string_member(*object, "parent_id");
    if (parent == nullptr) return std::nullopt;
    current = *parent;
  }
  return std::nullopt;
}

DomainResult<Json> reset_item_to_initial_placement(Json& state, const Json& participant, std::string_view object_id,
                                                   std::int64_t now, support::RandomSource& random) {
  const ObjectLayerReader reader(state);
  const bool record_exists = TRY(item_recipients_check(member_or_null(reader.maps().items, object_id))).has_value();
  TRY(acting_gm(participant));
  // The object's chain is walked once, before anything is written: clearing the out-of-bounds
  // mark below changes neither a parent nor a scene.
  const ItemAncestry chain = item_ancestry(reader.maps(), object_id);
  TRY(recoverable_at(reader, object_id, item_location(reader.maps(), object_id, chain)));
  if (!item_has_initial_placement(state, object_id))
    return std::unexpected(domain_error("FORBIDDEN", "このアイテムには初期配置がありません"));
  clear_item_out_of_bounds(state, object_id);
  const IdSet ids = TRY(recoverable_objects(state, reader, object_id));
  // Read in place: the steps below write runtime entries, leases, items and the audit, never
  // the documents.
  const Json& initial = initial_placement_document(state);
  const SceneId scene = initial_scene_of_object(initial, object_id);
  if (scene && !member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene).is_object())
    return std::unexpected(domain_error("FORBIDDEN", "初期配置のシーンがありません"));
  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  const InitialPlacement placement(initial, scene);
  const std::string* initial_parent = support::json_string(placement.entry(object_id).field("parent_id"));
  std::string parent = initial_parent != nullptr ? *initial_parent : root_id;
  if (ids.contains(parent) || !object_is_present_in_scene(state, parent, scene)) parent = root_id;
  const runtime_core::Mat4 world = TRY(placement.world_matrix(object_id));
  const runtime_core::Mat4 parent_world = TRY(object_world_matrix(state, parent));
  const protocol::Transform local = TRY(relative_transform(parent_world, world));

  // The objects below the item that hang from one of its objects in the initial placement, in
  // id order, with their initial parent and transform.
  struct Child {
    const std::string* id;
    const std::string* parent;
    const Json* transform;
  };
  std::vector<Child> children;
  for (const std::string& id : ids) {
    if (id == object_id) continue;
    const InitialPlacement::Entry child = placement.entry(id);
    if (!child.object().is_object()) continue;
    const std::string* child_parent = support::json_string(child.field("parent_id"));
    if (child_parent == nullptr || !ids.contains(*child_parent)) continue;
    children.push_back(Child{&id, child_parent, &child.field("transform")});
  }
  drop_leases_on_item_ancestors(state, chain);
  // The works under way keep the record as it was, the last of them taking it rather than a copy.
  if (record_exists) erase_entry_for_write(state, "items", object_id);
  // Each object's entry taken for write once (the set holds the item's own object): the rest
  // set_item_runtime_state gives, its scene, and its place in the initial placement.
  const Json scene_json = scene_id_json(scene);
  auto child = children.begin();
  for (const std::string& id : ids) {
    release_object_leases_and_animations(state, id);
    Json& entry = runtime_object_entry_for_write(state, id);
    rest_item_object(state, id, entry);
    entry["scene_id"] = scene_json;
    if (child != children.end() && child->id == &id) {
      entry["parent_id"] = *child->parent;
      entry["transform"] = *child->transform;
      ++child;
    }
    if (id == object_id) {
      entry["parent_id"] = parent;
      write_item_transform(entry["transform"], local);
    }
  }
  TRY(check_soundproof_audience(state));
  Json data = support::JsonObjectBuilder().add("object_id", object_id).add("scene_id", scene_json).take();
  append_audit_record(state, participant, "item.reset", data, now, random);
  return data;
}

DomainResult<Json> collect_item(Json& state, const Json& participant, std::string_view object_id, std::int64_t now,
                                support::RandomSource& random) {
  const ItemActor actor = TRY(acting_gm(participant));
  // A stored item changes hands; its record is the one entry written.
  if (member_or_null(member_or_null(state, "items"), object_id).is_object()) {
    Json& item = *support::json_member(*entry_for_write(state, "items", object_id), object_id);
    Json answer = object_id_json(object_id);
    if (!member_equals_text(item, "owner_participant_id", actor.id)) {
      item["owner_participant_id"] = actor.id;
      append_audit_record(state, participant, "item.collect", answer, now, random);
    }
    return answer;
  }
  // The object's chain is walked once, before anything is written: clearing the out-of-bounds
  // mark below changes neither a parent nor a scene.
  const ObjectLayerReader reader(state);
  const ItemAncestry chain = item_ancestry(reader.maps(), object_id);
  TRY(recoverable_at(reader, object_id, item_location(reader.maps(), object_id, chain)));
  clear_item_out_of_bounds(state, object_id);
  const ObjectLayers layers = reader.layers(object_id);
  if (layers.base == nullptr) return std::unexpected(object_not_found_error());
  ItemTexts texts = item_texts_of(layered_object_member(*layers.base, layers.runtime, "name"),
                                  layered_object_member(*layers.base, layers.runtime, "components"));
  IdSet ids = TRY(recoverable_objects(state, reader, object_id));
  // The document root's matrix is taken on the object's walk when the walk passes it.
  const std::string* root_id = reader.root_id();
  const WorldMatrixThrough world =
      TRY(object_world_matrix_through(state, object_id, root_id != nullptr ? std::string_view(*root_id) : ""));
  const protocol::Transform world_transform = TRY(relative_transform(std::nullopt, world.world));
  const SceneId scene = ancestry_scene(chain);
  drop_leases_on_item_ancestors(state, chain);
  const ItemStorePlan plan{{}, scene, std::move(texts), "item.collect", std::move(ids), world.world, world_transform};
  return create_item_from_object(state, participant, object_id, now, actor.id, plan,
                                 root_id != nullptr ? world.ancestor : std::nullopt, random);
}

}  // namespace vornakel::domain
