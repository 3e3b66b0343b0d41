#include "domain/browser_host/physics_objects.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/hosted_members.hpp"
#include "domain/browser_host/item_drops.hpp"
#include "domain/browser_host/physics_election.hpp"
#include "domain/browser_host/physics_selections.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/scenes/lighting_bake.hpp"
#include "domain/session/state_access.hpp"
#include "domain/browser_host/world_selections.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

const std::string* parent_of(const Json& object) { return string_member(object, "parent_id"); }

// The object, then its parent, grandparent ... as `parent_of_id` finds them (null: not in the
// set, or no parent); a parent missing from the set still ends the chain, and a repeated id ends
// it before it repeats.
template <class ParentOfId>
std::vector<std::string> chain_by(const std::string& id, ParentOfId parent_of_id) {
  std::vector<std::string> chain;
  std::unordered_set<std::string> seen;
  std::string current = id;
  while (seen.insert(current).second) {
    chain.push_back(current);
    const std::string* parent = parent_of_id(current);
    if (parent == nullptr) break;
    current = *parent;
  }
  return chain;
}

// The chain over the scene's objects as stored.
std::vector<std::string> ancestor_chain(const std::string& id, const Json& objects) {
  return chain_by(id, [&](const std::string& current) -> const std::string* {
    const Json* object = json_member(objects, current);
    return object != nullptr ? parent_of(*object) : nullptr;
  });
}

// The held objects with every object above and below them: `each` walks the scene's objects as
// (id, object) pairs, `chain_of` gives an object's chain as ancestor_chain does.
template <class Objects, class ChainOf>
TextSet widened_held(const TextSet& base, const Objects& each, const ChainOf& chain_of) {
  TextSet held = base;
  if (base.empty()) return held;
  for (const auto& [id, object] : each) {
    const std::vector<std::string> chain = chain_of(id);
    if (base.contains(id)) {
      held.insert(chain.begin(), chain.end());
      continue;
    }
    for (const std::string& link : chain)
      if (base.contains(link)) {
        held.insert(id);
        break;
      }
  }
  return held;
}

TextSet widened_held_ids(const TextSet& base, const Json& objects) {
  return widened_held(base, objects.items(), [&](const std::string& id) { return ancestor_chain(id, objects); });
}

// The first string scene id up the chain (within the set), else the default scene.
SceneId scene_of_object(const std::string& id, const Json& objects, const SceneId& default_scene) {
  for (const std::string& link : ancestor_chain(id, objects)) {
    const Json* object = json_member(objects, link);
    if (object == nullptr) break;
    if (const std::string* scene = string_member(*object, "scene_id")) return *scene;
  }
  return default_scene;
}

SceneId default_physics_scene(const Json& state) {
  const Json& document = member_or_null(state, "document");
  if (const Json& presets = member_or_null(document, "scene_presets"); presets.is_object() && !presets.empty())
    return first_scene_id_by_order(document);
  if (const std::string* active = string_member(state, "active_scene_id")) return *active;
  return std::nullopt;
}

bool object_is_dynamic(const Json& object) {
  if (member_is_true(object, "item_dropping")) return true;
  return member_equals_text(member_or_null(member_or_null(object, "components"), "physics"), "body_type", "dynamic");
}

bool collision_is_enabled(const Json& object) {
  const Json& collision = member_or_null(member_or_null(object, "components"), "collision");
  return collision.is_object() && !member_is_false(collision, "enabled");
}

Json reduced_object(const Json& object) {
  return Json{{"parent_id", member_or_null(object, "parent_id")},
              {"transform", member_or_null(object, "transform")},
              {"audience", member_or_null(object, "audience")},
              {"owner", member_or_null(object, "owner")}};
}

// The item-drop part of the set (the fall limit and the objects hanging below a dropping item);
// a scene without dropped items has none.
std::optional<ItemDropState> item_drop_state_of_scene(const Json& state, const SceneId& scene, const Json& objects) {
  return resolve_dropping_items(state, scene, objects);
}

// The members of the scene's objects the set is worked out from; of the objects it holds, those
// of reduced_object are read too.
constexpr std::string_view worked_members[] = {"parent_id", "scene_id", "item_dropping", "item_drop_origin",
                                               "components"};
constexpr std::string_view reduced_members[] = {"parent_id", "transform", "audience", "owner"};

// Worked out afresh from the whole scene; `worked`, when given, takes the scene's effective
// objects with the members the set is worked out from.
PhysicsObjectSet build_physics_set(const Json& state, const SceneId& scene, std::string revision, std::int64_t now,
                                   Json* worked = nullptr, TextSet* held_base = nullptr) {
  const Json objects = effective_runtime_objects(state, scene, worked_members);
  PhysicsObjectSet set;
  set.revision = std::move(revision);
  set.scene_id = scene;
  set.item_drop_state = item_drop_state_of_scene(state, scene, objects);
  TextSet base = held_object_ids(state, now);
  const TextSet held = widened_held_ids(base, objects);
  if (held_base != nullptr) *held_base = std::move(base);
  const TextSet no_carried;
  const TextSet& carried = set.item_drop_state ? set.item_drop_state->carried_object_ids : no_carried;
  const SceneId default_scene = default_physics_scene(state);
  for (const auto& [id, object] : objects.items()) {
    bool candidate = false;
    if (object_is_dynamic(object)) {
      if (!carried.contains(id) && !held.contains(id) && scene_of_object(id, objects, default_scene) == scene)
        set.simulated_object_ids.insert(id);
      candidate = true;
    } else {
      candidate = carried.contains(id) || collision_is_enabled(object);
    }
    if (!candidate) continue;
    for (std::string& link : ancestor_chain(id, objects)) set.physics_object_ids.insert(std::move(link));
  }
  // Only the objects taking part in the physics are ever looked up.
  for (const std::string& id : set.physics_object_ids)
    if (std::optional<Json> object = effective_runtime_object(state, scene, id, reduced_members))
      set.objects.emplace(id, reduced_object(*object));
  if (worked != nullptr) *worked = std::move(objects);
  return set;
}

// The same set worked out from a kept scene: its objects as compact records, of which only those
// written since (and those below them) were read again.

using KeptObjects = std::map<std::string, KeptPhysicsScene::Worked, std::less<>>;

KeptPhysicsScene::Worked worked_of(const Json& object) {
  KeptPhysicsScene::Worked worked;
  if (const std::string* parent = parent_of(object)) worked.parent = *parent;
  if (const std::string* scene = string_member(object, "scene_id")) worked.scene = *scene;
  worked.dynamic = object_is_dynamic(object);
  worked.collision = collision_is_enabled(object);
  worked.dropping = member_is_true(object, "item_dropping");
  worked.drop_origin = member_or_null(object, "item_drop_origin").is_object();
  return worked;
}

const Json& overrides_of_scene(const Json& state, const SceneId& scene) {
  if (!scene) return null_json();
  return member_or_null(
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene), "object_overrides");
}

// The maps an object's links and what the set reads of it are read from, each looked up once for
// all the objects hung or read again.
struct LinkLayers {
  const Json& runtime;
  const Json& overrides;
  const Json& spawned;
  const Json& stored;

  LinkLayers(const Json& state, const SceneId& scene)
      : runtime(member_or_null(state, "runtime_objects")),
        overrides(overrides_of_scene(state, scene)),
        spawned(member_or_null(state, "runtime_spawned")),
        stored(member_or_null(member_or_null(state, "document"), "objects")) {}
};

// worked_of(effective_runtime_object(state, scene, id, worked_members)), read where the layers
// stand: a member from the runtime entry, else the scene's override, else the object (spawned
// before stored), the override's components laid over the object's one by one.
// `presence` answers object_is_present_in_scene of the same state and scene.
std::optional<KeptPhysicsScene::Worked> worked_in_place(const LinkLayers& layers, ScenePresence& presence,
                                                        const std::string& id) {
  if (!presence.present(id)) return std::nullopt;
  const Json& runtime = member_or_null(layers.runtime, id);
  const Json& override_value = member_or_null(layers.overrides, id);
  for (const Json* source : {&layers.spawned, &layers.stored}) {
    const Json* object = json_member(*source, id);
    if (object == nullptr || !object->is_object()) continue;
    const auto layered = [&](std::string_view key) -> const Json* {
      if (const Json* value = runtime.is_object() ? json_member(runtime, key) : nullptr) return value;
      if (const Json* value = override_value.is_object() ? json_member(override_value, key) : nullptr) return value;
      return json_member(*object, key);
    };
    if (const Json* deleted = layered("deleted"); deleted != nullptr && deleted->is_boolean() && deleted->get<bool>())
      continue;
    const Json* runtime_components = runtime.is_object() ? json_member(runtime, "components") : nullptr;
    const Json& own_components = member_or_null(*object, "components");
    const Json& override_components = override_value.is_object() ? member_or_null(override_value, "components") : null_json();
    const bool laid = runtime_components == nullptr && override_components.is_object() &&
                      (own_components.is_null() || own_components.is_object());
    const auto component = [&](std::string_view name) -> const Json& {
      if (runtime_components != nullptr) return member_or_null(*runtime_components, name);
      if (laid)
        if (const Json* over = json_member(override_components, name)) return *over;
      return member_or_null(own_components, name);
    };
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
      const Json* value = layered(key);
      const std::string* found = value != nullptr ? json_string(*value) : nullptr;
      return found != nullptr ? std::optional<std::string>(*found) : std::nullopt;
    };
    KeptPhysicsScene::Worked worked;
    worked.parent = text("parent_id");
    worked.scene = text("scene_id");
    const Json* dropping = layered("item_dropping");
    worked.dropping = dropping != nullptr && dropping->is_boolean() && dropping->get<bool>();
    worked.dynamic = worked.dropping || member_equals_text(component("physics"), "body_type", "dynamic");
    const Json& collision = component("collision");
    worked.collision = collision.is_object() && !member_is_false(collision, "enabled");
    const Json* origin = layered("item_drop_origin");
    worked.drop_origin = origin != nullptr && origin->is_object();
    return worked;
  }
  return std::nullopt;
}

// As ancestor_chain, over the kept records.
std::vector<std::string> kept_chain(const std::string& id, const KeptObjects& objects) {
  return chain_by(id, [&](const std::string& current) -> const std::string* {
    const auto object = objects.find(current);
    return object != objects.end() && object->second.parent ? &*object->second.parent : nullptr;
  });
}

TextSet kept_widened_held_ids(const TextSet& base, const KeptObjects& objects) {
  return widened_held(base, objects, [&](const std::string& id) { return kept_chain(id, objects); });
}

SceneId kept_scene_of_object(const std::string& id, const KeptObjects& objects, const SceneId& default_scene) {
  for (const std::string& link : kept_chain(id, objects)) {
    const auto object = objects.find(link);
    if (object == objects.end()) break;
    if (object->second.scene) return *object->second.scene;
  }
  return default_scene;
}

bool same_item_drops(const std::optional<ItemDropState>& a, const std::optional<ItemDropState>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->fall_limit == b->fall_limit && a->carried_object_ids == b->carried_object_ids);
}

// As resolve_dropping_items, over the kept records.
std::optional<ItemDropState> kept_item_drop_state(const Json& state, const SceneId& scene, const KeptObjects& objects) {
  bool any_dropped = false;
  for (const auto& [id, object] : objects)
    if (object.drop_origin) {
      any_dropped = true;
      break;
    }
  if (!any_dropped) return std::nullopt;
  std::vector<std::string> falling;
  ChildIds children;
  for (const auto& [id, object] : objects) {
    if (object.dropping) falling.push_back(id);
    if (object.parent) children[*object.parent].push_back(id);
  }
  return carried_below_falling(state, scene, std::move(falling), std::move(children));
}


// The ids an object may hang from: its runtime entry's, the scene override's and its own (spawned
// or stored) "parent_id", each once, read in place.
using HangingParents = std::vector<const std::string*>;


HangingParents hanging_parents(const LinkLayers& layers, const std::string& id) {
  HangingParents parents;
  const auto add = [&](const Json& holder) {
    if (!holder.is_object()) return;
    if (const std::string* parent = string_member(holder, "parent_id"))
      if (std::none_of(parents.begin(), parents.end(), [&](const std::string* had) { return *had == *parent; }))
        parents.push_back(parent);
  };
  add(member_or_null(layers.runtime, id));
  add(member_or_null(layers.overrides, id));
  add(member_or_null(layers.spawned, id));
  add(member_or_null(layers.stored, id));
  return parents;
}

bool same_parents(const std::vector<std::string>& kept, const HangingParents& now) {
  return std::equal(kept.begin(), kept.end(), now.begin(), now.end(),
                    [](const std::string& one, const std::string* other) { return one == *other; });
}

void hang(KeptPhysicsScene& kept, const LinkLayers& layers, const std::string& id) {
  const HangingParents parents = hanging_parents(layers, id);
  const auto from = kept.hung_from.find(id);
  // Written with its links as they were (a move, a rest): it hangs where it hung.
  if (from == kept.hung_from.end() ? parents.empty() : same_parents(from->second, parents)) return;
  if (from != kept.hung_from.end()) {
    for (const std::string& parent : from->second)
      if (const auto below = kept.below.find(parent); below != kept.below.end()) {
        below->second.erase(id);
        if (below->second.empty()) kept.below.erase(below);
      }
    kept.hung_from.erase(from);
  }
  if (parents.empty()) return;
  std::vector<std::string> links;
  links.reserve(parents.size());
  for (const std::string* parent : parents) {
    kept.below[*parent].insert(id);
    links.push_back(*parent);
  }
  kept.hung_from.emplace(id, std::move(links));
}

// The ids and every object that may hang below them, at any depth.
void add_hanging_below(const KeptPhysicsScene& kept, std::span<const std::string> ids, IdSet& out) {
  out.insert(ids.begin(), ids.end());
  // Walked anew, also where an earlier walk went: the objects below may have changed since.
  std::vector<std::string> pending(ids.begin(), ids.end());
  IdSet walked;
  while (!pending.empty()) {
    const std::string id = std::move(pending.back());
    pending.pop_back();
    if (!walked.insert(id).second) continue;
    const auto below = kept.below.find(id);
    if (below == kept.below.end()) continue;
    for (const std::string& child : below->second) {
      out.insert(child);
      pending.push_back(child);
    }
  }
}

KeptPhysicsScene kept_scene(const Json& state, const SceneId& scene, const Json& worked, TextSet held,
                            std::shared_ptr<PhysicsObjectSet> set) {
  KeptPhysicsScene kept;
  kept.held = std::move(held);
  for (const auto& [id, object] : worked.items()) kept.objects.emplace_hint(kept.objects.end(), id, worked_of(object));
  const LinkLayers layers(state, scene);
  for (const Json* source : {&member_or_null(member_or_null(state, "document"), "objects"),
                             &member_or_null(state, "runtime_spawned")})
    if (source->is_object())
      for (const auto& [id, object] : source->items()) hang(kept, layers, id);
  kept.default_scene = default_physics_scene(state);
  kept.set = std::move(set);
  return kept;
}

bool same_worked(const KeptPhysicsScene::Worked& a, const KeptPhysicsScene::Worked& b) {
  return a.parent == b.parent && a.scene == b.scene && a.dynamic == b.dynamic && a.collision == b.collision &&
         a.dropping == b.dropping && a.drop_origin == b.drop_origin;
}

// Of the document written, the stored objects the set reads again; none when it may read more of
// it: the document replaced, or its objects or its scenes' presets (which hold the objects' scene
// overrides) written otherwise than object by object. Nothing else of the document is read: the
// default scene and the fall limit are read afresh.
std::optional<TextSet> written_document_objects(const HeardWrites& heard) {
  if (heard.document_replaced) return std::nullopt;
  if (!heard.document) return TextSet{};
  TextSet ids;
  for (const auto& [collection, entries] : heard.document_entries) {
    if (collection == "scene_presets") return std::nullopt;
    if (collection == "document" && (entries.contains("objects") || entries.contains("scene_presets")))
      return std::nullopt;
    if (collection == "objects") ids.insert(entries.begin(), entries.end());
  }
  return ids;
}

// The kept scene brought up to the state from what was heard written since; false when what was
// written reaches further than objects' own entries (runtime or stored) and the items (the set is
// then built afresh). With `take_from_was` (no one else holds the kept set), the objects that
// stand as they were are moved from it rather than copied.
bool follow_kept_scene(KeptPhysicsScene& kept, const Json& state, const SceneId& scene, std::string revision,
                       std::int64_t now, bool take_from_was) {
  const HeardWrites& heard = kept.pending;
  if (heard.all || heard.runtime_spawned || heard.runtime_objects || heard.items || heard.characters ||
      kept.set == nullptr)
    return false;
  const std::optional<TextSet> stored = written_document_objects(heard);
  if (!stored) return false;
  if (default_physics_scene(state) != kept.default_scene) return false;
  TextSet relinked = heard.runtime_entries;
  relinked.insert(stored->begin(), stored->end());
  std::vector<std::string> written(relinked.begin(), relinked.end());
  written.insert(written.end(), heard.item_objects.begin(), heard.item_objects.end());
  // The objects written and all that hangs below them: their own links are the only ones that
  // changed, so whatever hung below them before still does, through them or through the links
  // below them.
  const LinkLayers layers(state, scene);
  for (const std::string& id : relinked) hang(kept, layers, id);
  IdSet reread;
  add_hanging_below(kept, written, reread);
  // Whether what the set reads of an object read again changed (a rename or a move changes none of it).
  bool reworked = false;
  ScenePresence presence(state, scene);
  for (const std::string& id : reread) {
    if (std::optional<KeptPhysicsScene::Worked> read = worked_in_place(layers, presence, id)) {
      const KeptPhysicsScene::Worked& now_worked = *read;
      const auto found = kept.objects.find(id);
      if (found == kept.objects.end()) {
        kept.objects.emplace(id, now_worked);
        reworked = true;
      } else if (!same_worked(found->second, now_worked)) {
        found->second = now_worked;
        reworked = true;
      }
    } else {
      reworked = kept.objects.erase(id) != 0 || reworked;
    }
  }

  PhysicsObjectSet& was = *kept.set;
  TextSet held_base = held_object_ids(state, now);
  // What changed reaches no object of the set: none read again was in it, takes part now or is
  // held by a lease or an animation (an item taken from the scene or put back, say, that neither
  // moves nor collides). The chain of every object taking part, or held, then passes through
  // none of them (what hangs below an object read again is read again too), so the set's chains,
  // scenes and held objects stand; the item drops and what holds objects are compared below.
  if (reworked)
    reworked = !std::all_of(reread.begin(), reread.end(), [&](const std::string& id) {
      if (was.physics_object_ids.contains(id) || held_base.contains(id) || kept.held.contains(id)) return false;
      const auto found = kept.objects.find(id);
      return found == kept.objects.end() || (!found->second.dynamic && !found->second.collision);
    });
  // A set with no dropped item was worked out from records of which none was one: only a record
  // read again may be one now. The fall limit of a scene with one is read from the state each time.
  const bool dropped_read = std::any_of(reread.begin(), reread.end(), [&](const std::string& id) {
    const auto found = kept.objects.find(id);
    return found != kept.objects.end() && found->second.drop_origin;
  });
  std::optional<ItemDropState> drops =
      !was.item_drop_state && !dropped_read ? std::nullopt : kept_item_drop_state(state, scene, kept.objects);
  // Nothing the set is worked out from changed (a participant joined or left, say, which only
  // the revision signs, or an object renamed or moved), or nothing that reaches it: the set
  // stands as it was under the new revision, with the objects it holds that were read again
  // looked up afresh.
  if (!reworked && held_base == kept.held && same_item_drops(drops, was.item_drop_state)) {
    auto set = take_from_was ? std::make_shared<PhysicsObjectSet>(std::move(was))
                             : std::make_shared<PhysicsObjectSet>(was);
    set->revision = std::move(revision);
    for (const std::string& id : reread) {
      if (!set->physics_object_ids.contains(id)) continue;
      if (std::optional<Json> object = effective_runtime_object(state, scene, id, reduced_members))
        set->objects.insert_or_assign(id, reduced_object(*object));
      else
        set->objects.erase(id);
    }
    kept.set = std::move(set);
    kept.pending = HeardWrites::none();
    ++kept.stood;
    return true;
  }
  auto set = std::make_shared<PhysicsObjectSet>();
  set->revision = std::move(revision);
  set->scene_id = scene;
  set->item_drop_state = std::move(drops);
  const TextSet held = kept_widened_held_ids(held_base, kept.objects);
  kept.held = std::move(held_base);
  const TextSet no_carried;
  const TextSet& carried = set->item_drop_state ? set->item_drop_state->carried_object_ids : no_carried;
  for (const auto& [id, object] : kept.objects) {
    bool candidate = false;
    if (object.dynamic) {
      if (!carried.contains(id) && !held.contains(id) &&
          kept_scene_of_object(id, kept.objects, kept.default_scene) == scene)
        set->simulated_object_ids.insert(id);
      candidate = true;
    } else {
      candidate = carried.contains(id) || object.collision;
    }
    if (!candidate) continue;
    for (std::string& link : kept_chain(id, kept.objects)) set->physics_object_ids.insert(std::move(link));
  }
  // An object read again, or new to the set, is looked up; the others stand as they were.
  for (const std::string& id : set->physics_object_ids) {
    if (!reread.contains(id) && was.physics_object_ids.contains(id)) {
      if (const auto found = was.objects.find(id); found != was.objects.end()) {
        if (take_from_was)
          set->objects.insert(set->objects.end(), was.objects.extract(found));
        else
          set->objects.emplace_hint(set->objects.end(), id, found->second);
      }
      continue;
    }
    if (std::optional<Json> object = effective_runtime_object(state, scene, id, reduced_members))
      set->objects.emplace(id, reduced_object(*object));
  }
  kept.set = std::move(set);
  kept.pending = HeardWrites::none();
  return true;
}

void add_heard(HeardWrites& to, const HeardWrites& heard) {
  to.all = to.all || heard.all;
  to.document = to.document || heard.document;
  to.document_replaced = to.document_replaced || heard.document_replaced;
  if (!to.document_replaced)
    for (const auto& [collection, ids] : heard.document_entries) to.document_entries[collection].insert(ids.begin(), ids.end());
  to.runtime_spawned = to.runtime_spawned || heard.runtime_spawned;
  to.runtime_objects = to.runtime_objects || heard.runtime_objects;
  to.runtime_entries.insert(heard.runtime_entries.begin(), heard.runtime_entries.end());
  to.items = to.items || heard.items;
  to.item_objects.insert(heard.item_objects.begin(), heard.item_objects.end());
  to.characters = to.characters || heard.characters;
}

// A participant's physics member: the set's revision, scene and, to a participant who sees every
// object of the set, the simulated objects and the authority.
Json physics_member(const PhysicsObjectSet& set, bool sees, const PhysicsAuthority* authority) {
  Json object_ids = Json::array();
  if (sees)
    for (const std::string& id : set.simulated_object_ids) object_ids.push_back(id);
  return support::JsonObjectBuilder()
      .add("authority_participant_id", authority != nullptr ? Json(authority->participant_id) : Json())
      .add("generation", authority != nullptr ? Json(authority->generation) : Json())
      .add("object_ids", std::move(object_ids))
      .add("revision", set.revision)
      .add("scene_id", set.scene_id ? Json(*set.scene_id) : Json())
      .take();
}

// The compact text of physics_member, its members written in key order as the writer writes them.
std::string physics_member_text(const PhysicsObjectSet& set, bool sees, const PhysicsAuthority* authority) {
  using namespace std::string_view_literals;
  std::string out;
  std::size_t room = 128 + set.revision.size() + (set.scene_id ? set.scene_id->size() : 0);
  if (authority != nullptr) room += authority->participant_id.size() + authority->generation.size();
  if (sees)
    for (const std::string& id : set.simulated_object_ids) room += id.size() + 3;
  out.reserve(room);
  const auto text_or_null = [&out](const std::string* text) {
    if (text != nullptr)
      append_json_string(out, *text);
    else
      out.append("null"sv);
  };
  out.append("{\"authority_participant_id\":"sv);
  text_or_null(authority != nullptr ? &authority->participant_id : nullptr);
  out.append(",\"generation\":"sv);
  text_or_null(authority != nullptr ? &authority->generation : nullptr);
  out.append(",\"object_ids\":["sv);
  if (sees)
    for (const std::string& id : set.simulated_object_ids) {
      if (out.back() != '[') out.push_back(',');
      append_json_string(out, id);
    }
  out.append("],\"revision\":"sv);
  append_json_string(out, set.revision);
  out.append(",\"scene_id\":"sv);
  text_or_null(set.scene_id ? &*set.scene_id : nullptr);
  out.push_back('}');
  return out;
}

// The member of a view only ever written as text, as last written for a few viewers: views asked
// for one after another while the set, the viewer's sight of its objects and the authority stand
// write the same bytes. A set never changes while anyone but its kept scene holds it (which moves
// its parts out only when alone with it, and lets go of it then); it is held weakly here, so a set
// let go of matches nothing (its control block outlives it, so no later set is taken for it).
struct KeptMemberText {
  std::weak_ptr<const PhysicsObjectSet> set;
  bool sees = false;
  bool has_authority = false;
  std::string participant_id;
  std::string generation;
  Json text;
};
constexpr std::size_t kept_member_text_slots = 4;
thread_local std::array<KeptMemberText, kept_member_text_slots> kept_member_texts;
thread_local std::size_t next_kept_member_text = 0;
thread_local std::uint64_t member_texts_written = 0;

bool kept_for(const KeptMemberText& kept, const std::shared_ptr<const PhysicsObjectSet>& set, bool sees,
              const PhysicsAuthority* authority) {
  if (kept.sees != sees || kept.has_authority != (authority != nullptr) || kept.set.expired() ||
      kept.set.owner_before(set) || set.owner_before(kept.set))
    return false;
  return authority == nullptr ||
         (kept.participant_id == authority->participant_id && kept.generation == authority->generation);
}

Json physics_member_kept_text(const std::shared_ptr<const PhysicsObjectSet>& set, bool sees,
                              const PhysicsAuthority* authority) {
  for (const KeptMemberText& kept : kept_member_texts)
    if (kept_for(kept, set, sees, authority)) return kept.text;
  ++member_texts_written;
  KeptMemberText& slot = kept_member_texts[next_kept_member_text];
  next_kept_member_text = (next_kept_member_text + 1) % kept_member_text_slots;
  slot.set = set;
  slot.sees = sees;
  slot.has_authority = authority != nullptr;
  slot.participant_id = authority != nullptr ? authority->participant_id : std::string();
  slot.generation = authority != nullptr ? authority->generation : std::string();
  slot.text = support::json_compact_kept_text_of_bytes(physics_member_text(*set, sees, authority));
  return slot.text;
}

std::atomic<bool> checking_kept_sets{false};

[[noreturn]] void kept_set_differs(const SceneId& scene, std::string_view what) {
  std::fprintf(stderr, "physics set of scene %s followed in place differs from the one built afresh: %.*s\n",
               scene ? scene->c_str() : "(none)", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

std::optional<std::string> physics_set_difference(const PhysicsObjectSet& a, const PhysicsObjectSet& b) {
  if (a.revision != b.revision) return "revision";
  if (a.scene_id != b.scene_id) return "scene";
  if (!same_item_drops(a.item_drop_state, b.item_drop_state)) return "item drop state";
  if (a.physics_object_ids != b.physics_object_ids) return "physics objects";
  if (a.simulated_object_ids != b.simulated_object_ids) return "simulated objects";
  if (a.objects.size() != b.objects.size()) return "objects";
  for (auto one = a.objects.begin(), other = b.objects.begin(); one != a.objects.end(); ++one, ++other)
    if (one->first != other->first || !json_equal(one->second, other->second)) return "object " + one->first;
  return std::nullopt;
}

void check_kept_physics_sets(bool on) { checking_kept_sets.store(on, std::memory_order_relaxed); }

std::uint64_t physics_member_texts_written() { return member_texts_written; }

std::shared_ptr<const PhysicsObjectSet> physics_objects_of_scene(BrowserPhysics& physics, const Json& state,
                                                                 const SceneId& scene, std::int64_t now) {
  std::string revision = scene_physics_revision(state, scene, now);
  if (auto cached = physics.set_cache.find(scene);
      cached != physics.set_cache.end() && cached->second->revision == revision)
    return cached->second;
  std::shared_ptr<const PhysicsObjectSet> set;
  if (!physics.follows_writes) {
    set = std::make_shared<const PhysicsObjectSet>(build_physics_set(state, scene, std::move(revision), now));
  } else {
    if (physics.watch != nullptr) physics.watch->hear_physics();
    for (auto& [kept_scene_id, kept] : physics.kept) add_heard(kept.pending, physics.writes);
    physics.writes = HeardWrites::none();
    const auto kept = physics.kept.find(scene);
    // The cache's entry for the scene is the kept set or an older one, about to be replaced: let
    // go of it first, so the kept set may be found held by nothing else.
    bool take_from_was = false;
    if (kept != physics.kept.end() && kept->second.set != nullptr) {
      if (auto cached = physics.set_cache.find(scene);
          cached != physics.set_cache.end() && cached->second == kept->second.set)
        physics.set_cache.erase(cached);
      take_from_was = kept->second.set.use_count() == 1;
    }
    if (kept != physics.kept.end() && follow_kept_scene(kept->second, state, scene, revision, now, take_from_was)) {
      set = kept->second.set;
      ++physics.sets_followed;
      if (checking_kept_sets.load(std::memory_order_relaxed))
        if (const auto differs = physics_set_difference(*set, build_physics_set(state, scene, revision, now)))
          kept_set_differs(scene, *differs);
    } else {
      Json worked;
      TextSet held;
      auto built =
          std::make_shared<PhysicsObjectSet>(build_physics_set(state, scene, std::move(revision), now, &worked, &held));
      set = built;
      if (physics.kept.size() >= physics_set_cache_limit) physics.kept.clear();
      physics.kept.insert_or_assign(scene, kept_scene(state, scene, worked, std::move(held), std::move(built)));
    }
  }
  if (physics.set_cache.size() >= physics_set_cache_limit) physics.set_cache.clear();
  physics.set_cache[scene] = set;
  return set;
}

bool refresh_physics_authorities(BrowserPhysics& physics, const Json& state, std::int64_t now,
                                 support::RandomSource& random) {
  const AuthorityGenerations before = physics_authority_generations(physics);
  for (const SceneId& scene : physics_scene_ids(state, physics)) {
    const auto set = physics_objects_of_scene(physics, state, scene, now);
    elect_physics_authority(physics, state, *set, now, random);
  }
  // Every added or replaced record carries a new generation, so the generations tell every change.
  return physics_authority_generations(physics) != before;
}

DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                support::RandomSource& random) {
  return physics_view_for_participant(host, identity_id, now, ViewParts{}, random);
}

DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                ViewParts parts, support::RandomSource& random) {
  const Json& state = host.read_state();
  // The view writes nothing of the state: its members are found through the host's index.
  const HostedMembersInUse members(host);
  if (host.unwatched_write) {
    host.lighting_key_cache.clear();
    host.kept_object_views.clear();
    host.kept_message_pages.clear();
    host.kept_people.clear();
    host.kept_log_pages.clear();
    host.kept_playback.clear();
    host.kept_view_members.clear();
    host.kept_message_ids.drop();
    host.unwatched_write = false;
  }
  const std::string identity(identity_id);
  if (parts.kept_objects == nullptr) parts.kept_objects = &host.kept_object_views[identity];
  // The pages, and playback that names messages, follow the chat from what the steps heard when
  // they ended, so a view asked for while a step is under way builds them afresh.
  const bool between_steps = host.watched_steps == 0;
  if (parts.kept_messages == nullptr && between_steps) {
    parts.kept_messages = &host.kept_message_pages[identity];
    share_entry_texts(host.kept_message_pages, *parts.kept_messages);
  }
  if (parts.kept_people == nullptr) parts.kept_people = &host.kept_people[identity];
  if (parts.kept_logs == nullptr && between_steps) parts.kept_logs = &host.kept_log_pages[identity];
  if (parts.kept_playback == nullptr && between_steps) parts.kept_playback = &host.kept_playback[identity];
  if (parts.kept_members == nullptr && between_steps) parts.kept_members = &host.kept_view_members[identity];
  // Within a step the chat may have been written in a way the step's watch has not yet told the
  // host's index of (a refusal puts back what was appended, say): such a view files it for itself.
  KeptMessageIds filed_within_step;
  if (parts.message_ids == nullptr) parts.message_ids = between_steps ? &host.kept_message_ids : &filed_within_step;
  Json projection = TRY(project_session_for_participant(state, identity_id, parts));
  const std::string* active = string_member(projection, "active_scene_id");
  const std::string lighting_scene = active != nullptr ? *active : std::string();
  auto key = host.lighting_key_cache.find(lighting_scene);
  if (key == host.lighting_key_cache.end()) {
    LightingKeyReading reading = compute_lighting_bake_key_reading(state, lighting_scene);
    host.lighting_key_reads.insert_or_assign(lighting_scene, std::move(reading.read));
    key = host.lighting_key_cache.emplace(lighting_scene, std::move(reading.key)).first;
  }
  if (key->second) projection["lighting_bake_key"] = *key->second;

  const Json* participant = TRY(find_member_participant(state, identity_id));
  const SceneId scene = participant_scene_id(state, *participant);
  const auto set = physics_objects_of_scene(host.physics, state, scene, now);
  elect_physics_authority(host.physics, state, *set, now, random);
  const bool sees = participant_record_sees_physics_objects(*set, state, *participant);
  const auto found = host.physics.authorities.find(set->scene_id);
  const PhysicsAuthority* authority = sees && found != host.physics.authorities.end() ? &found->second : nullptr;
  // A view only ever written as text holds the member as its compact text, written here once.
  if (parts.text != nullptr && parts.objects_as_text && !parts.asset_list)
    projection["physics"] = physics_member_kept_text(set, sees, authority);
  else
    projection["physics"] = physics_member(*set, sees, authority);
  return projection;
}

}  // namespace vornakel::domain
