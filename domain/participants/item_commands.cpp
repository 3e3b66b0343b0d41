/*
 * Carries out the item commands: storing an object with all its descendants, letting the owner
 * take it out, and putting stored items back into the world. handle_item_command picks the action
 * from the command type. Storing and retrieving check the actor, the objects and the distance
 * before anything is written. Reclaiming puts the item back at its recorded world transform
 * without asking about distance, and also serves participants who leave. Both ways back hang the
 * item under the document's root object, move its whole set of objects to one scene and erase the
 * item record after its values have been copied.
 */
#include "domain/participants/item_commands.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "domain/world/session_objects.hpp"
#include "domain/world/world_queries.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/item_recovery.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/participants/item_transforms.hpp"
#include "runtime_core/transform_math.hpp"

namespace vornakel::domain {

namespace {

// The limit is inclusive, and item_too_far_error applies it both when storing and when retrieving.
constexpr double item_reach = 3.0;
// Horizontal speed given to a retrieved item, whatever the distance between the body and the
// target.
constexpr double retrieve_throw_speed = 1.2;

using Vec3 = std::array<double, 3>;

Json vec3_json(const Vec3& v) { return Json::array({v[0], v[1], v[2]}); }

bool is_storable(const Json& object) {
  return member_is_true(member_or_null(member_or_null(object, "components"), "interaction"), "storable");
}

// The participant check that storing and retrieving begin with, then the body position.
DomainResult<std::pair<ItemActor, Vec3>> acting_holder(const Json& participant) {
  // The order decides which error is reported: a bad id, then the role, then a pending teleport,
  // then the body position. Roles other than GM and player, unknown ones included, get the
  // spectator refusal.
  ItemActor actor = TRY(check_item_participant(participant));
  if (actor.role != ItemActorRole::gm && actor.role != ItemActorRole::pl)
    return std::unexpected(item_refusal_error(ItemRefusal::spectator_role));
  if (actor.pending_teleport) return std::unexpected(item_refusal_error(ItemRefusal::teleport_pending));
  const Vec3 body = TRY(read_item_position(member_or_null(participant, "body_position")));
  return std::pair{std::move(actor), body};
}

// With no parent given, the result is the world pose itself as a transform, or an error when the
// matrix cannot be turned into one.
DomainResult<protocol::Transform> world_transform_of(const runtime_core::Mat4& world) {
  auto transform = runtime_core::transform_relative_to_parent_checked(std::nullopt, world);
  if (!transform) return std::unexpected(invalid_transform_error(transform.error()));
  return *transform;
}

// Expresses a world pose relative to the root object as it stands now, to go with a "parent_id"
// set to the root. With an unrotated, unscaled root at x = 10, an object meant for world x = 12
// gets local x = 2.
DomainResult<protocol::Transform> placement_under_root(const Json& state, const runtime_core::Mat4& world) {
  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  const runtime_core::Mat4 root = TRY(object_world_matrix(state, root_id));
  auto local = runtime_core::transform_relative_to_parent_checked(root, world);
  if (!local) return std::unexpected(invalid_transform_error(local.error()));
  return *local;
}

DomainResult<Json> store_item(const CommandContext& context, const std::string& object_id) {
  Json& state = context.state;
  const auto [actor, body] = TRY(acting_holder(context.participant));
  // Tested for the named object first, so that a second store of the same item is refused as
  // already stored before its other properties are looked at.
  TRY(stored_item_error(state, object_id));
  const Json object = TRY(resolve_effective_object(state, object_id));
  if (!is_storable(object)) return std::unexpected(item_refusal_error(ItemRefusal::not_storable));
  const IdSet ids = TRY(store_item_objects(state, object_id));
  // The item is stored whole or not at all: one descendant that is protected, in another scene,
  // not visible to the participant or part of an item refuses the entire command.
  for (const std::string& id : ids) {
    TRY(stored_item_error(state, id));
    const Json member = TRY(resolve_effective_object(state, id));
    // False holds here because stored_item_error has just passed for this id.
    const ItemStoreFacts facts = item_store_facts(state, id, member, context.participant, false);
    if (facts.protection.any()) return std::unexpected(item_refusal_error(ItemRefusal::protected_object));
    if (!facts.in_scene || !facts.visible) return std::unexpected(item_refusal_error(ItemRefusal::store_not_allowed));
  }
  const runtime_core::Mat4 world = TRY(object_world_matrix(state, object_id));
  // The distance runs from the body to the origin of the named object; the places of its
  // descendants do not count.
  TRY(item_too_far_error(body, mat4_translation(world)));
  const protocol::Transform world_transform = TRY(world_transform_of(world));

  std::vector<std::string> own_leases;
  if (const Json& leases = member_or_null(state, "leases"); leases.is_object()) {
    // Built once, before the loop and only when there are leases, because each lease is tested
    // against the same document.
    const EffectiveDocument effective(state);
    for (const auto& [key, lease] : leases.items()) {
      if (!lease_is_active(lease, context.now)) continue;
      if (!lease_touches_item_objects(member_or_null(lease, "object_ids"), ids, effective.get(), object_id)) continue;
      // A GM gets no exception: one active lease of another holder on these objects refuses the
      // store. A lease without a holder differs from the actor's id as well, so it refuses too.
      if (read_lease_holder(lease) != actor.id) return std::unexpected(item_refusal_error(ItemRefusal::used_by_other));
      own_leases.push_back(key);
    }
  }
  ItemStorePlan plan{std::move(own_leases),
                     participant_scene_id(state, context.participant),
                     item_texts_of(support::json_member(object, "name"), support::json_member(object, "components")),
                     "item.store",
                     ids,
                     world,
                     world_transform};
  return create_item_from_object(state, context.participant, object_id, context.now, actor.id, plan, context.random);
}

// Holds copies of all that the placement needs, so nothing in it points into the item record that
// place_retrieved_item erases.
struct ItemPlacement {
  std::string root_object_id;
  SceneId scene_id;
  IdSet object_ids;
  protocol::Transform local_transform;
  Vec3 throw_direction;
};

// Returns plain Json and has no way to refuse, so retrieve_item must finish each check that can
// fail before calling it.
Json place_retrieved_item(const CommandContext& context, const std::string& object_id, const ItemPlacement& placement) {
  Json& state = context.state;
  // Every object of the item changes scene, but only the top one gets a new parent and transform.
  // The others keep their place relative to their parents and follow it.
  for (const std::string& id : placement.object_ids)
    runtime_object_entry_for_write(state, id)["scene_id"] = scene_id_json(placement.scene_id);
  const Json local = item_transform_json(placement.local_transform);
  {
    // The reference is kept to this block and the entry is looked up again further down, because
    // the calls between them write to the state and could leave it dangling.
    Json& root = runtime_object_entry_for_write(state, object_id);
    root["parent_id"] = placement.root_object_id;
    root["transform"] = local;
  }
  set_item_runtime_state(state, placement.object_ids);
  erase_entry_for_write(state, "items", object_id);
  // The item goes back into the world awake, so that the simulation lets it fall.
  stop_object_subtree_motion(state, object_id, false);

  const auto [x, y, z] = placement.throw_direction;
  (void)y;
  // Normalizes the horizontal direction. From a body at (0, 0) to a target at (1.5, 2) the length
  // is 2.5 and the factor 0.4, giving a velocity of (0.72, 0, 0.96). When the target is straight
  // above or below the body, the division gives infinity, the test below fails and the item starts
  // with zero velocity.
  const double factor = 1.0 / std::sqrt(x * x + z * z);
  Vec3 velocity{0.0, 0.0, 0.0};
  if (std::isfinite(factor) && factor > 0.0)
    velocity = {retrieve_throw_speed * (x * factor), retrieve_throw_speed * 0.0, retrieve_throw_speed * (z * factor)};
  Json& root = runtime_object_entry_for_write(state, object_id);
  root["item_dropping"] = true;
  root["item_drop_origin"] = local;
  root["velocity"] = vec3_json(velocity);
  append_audit_record(state, context.participant, "item.retrieve",
                      Json{{"object_id", object_id}, {"scene_id", scene_id_json(placement.scene_id)}}, context.now,
                      context.random);
  return Json{{"object_id", object_id}};
}

DomainResult<Json> retrieve_item(const CommandContext& context, const std::string& object_id, const Json& position) {
  Json& state = context.state;
  const auto [actor, body] = TRY(acting_holder(context.participant));
  const Json& item = member_or_null(member_or_null(state, "items"), object_id);
  const std::optional<std::string> owner = TRY(item_recipients_check(item));
  // A missing record gives no owner, which also differs from the actor's id, so an unknown item
  // and another participant's item get the same refusal. A GM is held to ownership here too.
  if (owner != actor.id) return std::unexpected(item_refusal_error(ItemRefusal::not_own_item));
  const Vec3 target = TRY(read_item_position(position));
  // Measured to the requested position; where the item was stored plays no part.
  TRY(item_too_far_error(body, target));
  const IdSet ids = item_object_id_set(member_or_null(item, "object_ids"));
  // The record's set must include the object itself, since that is the one placed under the root;
  // without it the item could not be put back as a whole.
  if (!ids.contains(object_id)) return std::unexpected(item_refusal_error(ItemRefusal::invalid_store_state));
  for (const std::string& id : ids) {
    const Json member = TRY(resolve_effective_object(state, id));
    if (!item_visible_to_participant(state, id, member, context.participant))
      return std::unexpected(item_refusal_error(ItemRefusal::retrieve_not_allowed));
  }
  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  Json target_transform = member_or_null(item, "world_transform");
  // Replaces the position in a copy of the stored world transform and keeps its other members, so
  // the item comes out at the requested point with the rest of its stored pose.
  if (target_transform.is_object()) target_transform["position"] = vec3_json(target);
  const runtime_core::Mat4 world = TRY(item_world_transform(target_transform));
  const protocol::Transform local = TRY(placement_under_root(state, world));
  ItemPlacement placement{root_id, participant_scene_id(state, context.participant), ids, local,
                          {target[0] - body[0], 0.0, target[2] - body[2]}};
  return place_retrieved_item(context, object_id, placement);
}

}  // namespace

// Collects the object and its descendants by their effective parents. It works on a merged copy,
// laying spawned objects over the document's and then runtime members over both, so an object
// moved under another parent during the session is found there.
DomainResult<IdSet> store_item_objects(const Json& state, std::string_view object_id) {
  // Deleted objects stay in: an item must not leave part of itself behind.
  Json objects = member_or_null(member_or_null(state, "document"), "objects");
  if (!objects.is_object()) objects = Json::object();
  if (const Json& spawned = member_or_null(state, "runtime_spawned"); spawned.is_object())
    for (const auto& [id, object] : spawned.items()) objects[id] = object;
  const Json& runtime = member_or_null(state, "runtime_objects");
  for (auto& [id, object] : objects.items()) {
    const Json& entry = member_or_null(runtime, id);
    if (!entry.is_object()) continue;
    // An entry that is not an object is replaced by an empty one, so that the runtime members can
    // be laid over it.
    if (!object.is_object()) object = Json::object();
    for (const auto& [key, value] : entry.items()) object[key] = value;
  }
  const IdSet ids = collect_object_descendants(Json{{"objects", std::move(objects)}}, object_id);
  // The matrices are thrown away; the calls are there so that an object without a computable world
  // matrix fails the command before anything is written.
  for (const std::string& id : ids) TRY(object_world_matrix(state, id));
  return ids;
}

DomainResult<void> stored_item_error(const Json& state, std::string_view object_id) {
  if (object_is_item(state, object_id)) return std::unexpected(item_refusal_error(ItemRefusal::item_stored));
  return {};
}

DomainResult<void> item_too_far_error(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  const double distance = std::sqrt((dx * dx + dy * dy) + dz * dz);
  // Written as a negated comparison so that a NaN distance is refused as well. From (0, 0, 0) to
  // (2, 2, 1) the distance is exactly 3 and is accepted.
  if (!(distance <= item_reach)) return std::unexpected(item_refusal_error(ItemRefusal::too_far));
  return {};
}

DomainResult<Json> reclaim_item_command(Json& state, const Json& actor, std::string_view object_id, std::int64_t now,
                                        bool actor_is_gm, ReclaimCaller caller, support::RandomSource& random) {
  const Json& item = member_or_null(member_or_null(state, "items"), object_id);
  // Runs before the GM check, so a record with an unusable owner is reported as such to any
  // caller. The GM check applies to ReclaimCaller::participant alone.
  const bool exists = TRY(item_recipients_check(item)).has_value();
  if (caller == ReclaimCaller::participant && !actor_is_gm)
    return std::unexpected(item_refusal_error(ItemRefusal::gm_required));
  Json result = TRY(reclaim_item_into_world(state, object_id, exists));
  // A reclaim that found nothing to do succeeds with "reclaimed" false and leaves no audit record.
  if (member_is_true(result, "reclaimed")) append_audit_record(state, actor, "item.reclaim", result, now, random);
  return result;
}

DomainResult<Json> reclaim_item_into_world(Json& state, std::string_view object_id, bool record_exists) {
  const Json not_reclaimed{{"object_id", object_id}, {"reclaimed", false}};
  // Answered before the object is resolved, so an out-of-bounds object without a record gets a
  // plain "reclaimed" false even if it could not be resolved.
  if (!record_exists &&
      member_is_true(member_or_null(member_or_null(state, "runtime_objects"), object_id), "item_out_of_bounds"))
    return not_reclaimed;
  // Stands before the record test so that an id that cannot be resolved is an error, while an
  // existing object that is not stored gives "reclaimed" false.
  const Json object = TRY(resolve_effective_object(state, object_id));
  if (!record_exists) return not_reclaimed;
  const Json& item = member_or_null(member_or_null(state, "items"), object_id);
  const IdSet ids = item_object_id_set(member_or_null(item, "object_ids"));
  if (!ids.contains(object_id)) return std::unexpected(item_refusal_error(ItemRefusal::invalid_store_state));
  for (const std::string& id : ids) TRY(resolve_effective_object(state, id));
  const std::string root_id = *TRY(require_string_field(member_or_null(state, "document"), "root_object_id"));
  TRY(object_world_matrix(state, root_id));
  const runtime_core::Mat4 stored = TRY(item_world_transform(member_or_null(item, "world_transform")));
  const protocol::Transform local = TRY(placement_under_root(state, stored));

  // A "scene_id" in the record wins even when it is null; the object's own scene is used only when
  // the record lacks the member. Just a scene given as text must still exist among the presets.
  const Json scene = item.contains("scene_id") ? item["scene_id"] : member_or_null(object, "scene_id");
  if (const std::string* scene_id = support::json_string(scene))
    if (!member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene_id).is_object())
      return std::unexpected(domain_error("FORBIDDEN", "アイテムの元のシーンがありません"));
  for (const std::string& id : ids) runtime_object_entry_for_write(state, id)["scene_id"] = scene;
  Json& root = runtime_object_entry_for_write(state, object_id);
  root["parent_id"] = root_id;
  write_item_transform(root["transform"], local);
  set_item_runtime_state(state, ids);
  // Read before the record goes: the works under way keep it, the last of them taking it.
  Json owner = member_or_null(item, "owner_participant_id");
  // From here on the item reference must not be read, as its record is gone. The ids, scene and
  // owner used before and after are copies.
  erase_entry_for_write(state, "items", object_id);
  // Comes last because it has to see the state with the item's objects back in their scene.
  TRY(check_soundproof_audience(state));
  return Json{{"object_id", object_id}, {"owner_participant_id", std::move(owner)}, {"scene_id", scene}, {"reclaimed", true}};
}

DomainResult<void> reclaim_items_of_departing_participant(Json& state) {
  const Json& items = member_or_null(state, "items");
  if (!items.is_object()) return {};
  // The ids are copied out first because each reclaim erases its record from the map this loop
  // walks.
  std::vector<std::string> queued;
  for (const auto& [id, item] : items.items()) {
    if (!item.is_object()) continue;
    const std::optional<std::string> owner = TRY(item_recipients_check(item));
    // An owner standing of 0 leaves the item stored; any other value queues it. Reading the owner
    // is valid because the check returns one for each record that is an object, or an error.
    if (item_owner_standing(state, *owner) != 0) queued.push_back(id);
  }
  // The first reclaim that fails ends the loop with its error, and the items after it are not
  // tried.
  for (const std::string& id : queued) TRY(reclaim_item_into_world(state, id, true));
  return {};
}

// Retrieval is taken out first because it has its own payload with a position; the other types
// share the payload of a store, which is just the object id. That id is checked before the type,
// so an unknown command with a bad id reports the id.
DomainResult<Json> handle_item_command(const CommandContext& context, const AdmittedCommand& command) {
  using Type = protocol::CommandType;
  if (command.command_type == Type::item_retrieve) {
    const PayloadReading<protocol::ItemRetrieve>& retrieve = rule_reading<protocol::ItemRetrieve>(command);
    TRY(retrieve.check_through<&protocol::ItemRetrieve::object_id>());
    return retrieve_item(context, retrieve.record.object_id, retrieve.record.position.value);
  }
  // Every other type of the prefix, one that names no command included, was read as a stored
  // item where the command was made.
  const PayloadReading<protocol::ItemStore>& payload = rule_reading<protocol::ItemStore>(command);
  TRY(payload.check_through<&protocol::ItemStore::object_id>());
  const std::string& object_id = payload.record.object_id;
  if (!command.command_type) return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応のアイテム操作です"));
  switch (*command.command_type) {
    case Type::item_store:
      return store_item(context, object_id);
    case Type::item_reclaim: {
      // The participant is read here to learn the role; reclaim_item_command then makes the
      // refusal, after it has checked the record's owner.
      const ItemActor actor = TRY(check_item_participant(context.participant));
      return reclaim_item_command(context.state, context.participant, object_id, context.now,
                                  actor.role == ItemActorRole::gm, ReclaimCaller::participant, context.random);
    }
    case Type::item_reset:
      return reset_item_to_initial_placement(context.state, context.participant, object_id, context.now,
                                             context.random);
    case Type::item_collect:
      return collect_item(context.state, context.participant, object_id, context.now, context.random);
    default:
      break;
  }
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応のアイテム操作です"));
}

}  // namespace vornakel::domain
