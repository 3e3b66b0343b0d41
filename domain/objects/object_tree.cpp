#include "domain/objects/object_tree.hpp"
#include "domain/objects/object_layers.hpp"
#include "domain/objects/object_world_chain.hpp"
#include "domain/objects/transform_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// The ids given and every id below them through a map of each id's children.
IdSet collect_below(const std::unordered_map<std::string_view, std::vector<std::string_view>>& children,
                    std::span<const std::string> ids) {
  IdSet found(ids.begin(), ids.end());
  std::vector<std::string_view> pending(ids.begin(), ids.end());
  while (!pending.empty()) {
    const std::string_view id = pending.back();
    pending.pop_back();
    const auto below = children.find(id);
    if (below == children.end()) continue;
    for (const std::string_view child : below->second)
      if (found.emplace(child).second) pending.push_back(child);
  }
  return found;
}

}  // namespace

ObjectParentIndex::ObjectParentIndex(const Json& document) {
  const Json& objects = member_or_null(document, "objects");
  if (!objects.is_object()) return;
  parent_of_.reserve(objects.size());
  for (const auto& [id, object] : objects.items()) {
    const std::string* parent = string_member(object, "parent_id");
    if (parent == nullptr) continue;
    parent_of_.emplace(id, *parent);
    children_of_[*parent].push_back(id);
  }
}

IdSet ObjectParentIndex::subtree(std::span<const std::string> ids) const { return collect_below(children_of_, ids); }

IdSet ObjectParentIndex::subtree(std::string_view id) const {
  const std::string one(id);
  return subtree(std::span<const std::string>(&one, 1));
}

bool ObjectParentIndex::within(std::string_view ancestor, std::string_view id) const {
  std::string_view current = id;
  // Each step moves to a parent; more steps than objects means a cycle.
  for (std::size_t steps = 0; steps <= parent_of_.size(); ++steps) {
    if (current == ancestor) return true;
    const auto parent = parent_of_.find(current);
    if (parent == parent_of_.end()) return false;
    current = parent->second;
  }
  return false;
}

EffectiveParentWalk::EffectiveParentWalk(const Json& state)
    : objects_(member_or_null(member_or_null(state, "document"), "objects")),
      spawned_(member_or_null(state, "runtime_spawned")),
      runtime_(member_or_null(state, "runtime_objects")),
      limit_((objects_.is_object() ? objects_.size() : 0) + (spawned_.is_object() ? spawned_.size() : 0)) {}

const std::string* EffectiveParentWalk::parent_of(std::string_view id) const {
  const Json* spawned = support::json_member(spawned_, id);
  return parent_of(id, spawned != nullptr && spawned->is_object() ? *spawned : member_or_null(objects_, id));
}

const std::string* EffectiveParentWalk::parent_of(std::string_view id, const Json& base) const {
  const Json& runtime = member_or_null(runtime_, id);
  if (!base.is_object() || member_is_true(runtime, "deleted")) return nullptr;
  if (const Json* changed = support::json_member(runtime, "parent_id")) return support::json_string(*changed);
  return string_member(base, "parent_id");
}

IdSet EffectiveParentWalk::subtree(std::string_view id) const {
  const std::string one(id);
  return subtree(std::span<const std::string>(&one, 1));
}

std::vector<EffectiveParentWalk::Link> EffectiveParentWalk::links() const {
  // One pass over the stored and spawned objects and the runtime entries together, all three
  // in id order, so that no object is looked up by its id; it lists each linked object with its
  // parent, into one array rather than a map.
  std::vector<Link> links;
  links.reserve(limit_);
  // A map that is missing or not an object walks as an empty one (iterators of no value cannot
  // be compared).
  static const Json kNoMap = Json::object();
  const auto range = [](const Json& map) {
    const Json& walked = map.is_object() ? map : kNoMap;
    return std::pair{walked.cbegin(), walked.cend()};
  };
  auto [object, objects_end] = range(objects_);
  auto [spawned, spawned_end] = range(spawned_);
  auto [runtime, runtime_end] = range(runtime_);
  const bool any_runtime = runtime_.is_object();
  while (object != objects_end || spawned != spawned_end) {
    // The next id of either source; a spawned object stands in for a stored one of the same id.
    int order = 0;
    if (object == objects_end) order = 1;
    else if (spawned == spawned_end) order = -1;
    else order = object.key().compare(spawned.key());
    const std::string& id = order <= 0 ? object.key() : spawned.key();
    const Json* base = nullptr;
    if (order >= 0) {
      const Json& own = spawned.value();
      base = own.is_object() ? &own : (order == 0 ? &object.value() : nullptr);
    } else {
      base = &object.value();
    }
    if (order <= 0) ++object;
    if (order >= 0) ++spawned;
    if (base == nullptr || !base->is_object()) continue;
    const Json* entry = nullptr;
    if (any_runtime) {
      while (runtime != runtime_end && runtime.key() < id) ++runtime;
      if (runtime != runtime_end && runtime.key() == id) entry = &runtime.value();
    }
    const std::string* parent = nullptr;
    if (entry != nullptr && entry->is_object()) {
      if (member_is_true(*entry, "deleted")) continue;
      if (const Json* changed = support::json_member(*entry, "parent_id"))
        parent = support::json_string(*changed);
      else
        parent = string_member(*base, "parent_id");
    } else {
      parent = string_member(*base, "parent_id");
    }
    if (parent != nullptr) links.push_back(Link{id, *parent});
  }
  return links;
}

IdSet EffectiveParentWalk::subtree(std::span<const std::string> ids) const {
  const std::vector<Link> links = this->links();
  // A subtree is mostly a few objects: passes over the links take in each object whose parent
  // was taken, until one takes nothing. A pass goes in id order, so a deep subtree whose ids do
  // not follow its depth would take a pass for each level; past a few, a map of each parent's
  // children takes the rest.
  IdSet found(ids.begin(), ids.end());
  constexpr int kPasses = 4;
  for (int pass = 0; pass < kPasses; ++pass) {
    bool took = false;
    // Most objects share a parent: its answer is kept from one link to the next.
    std::string_view last_parent;
    bool last_found = false;
    bool any_last = false;
    for (const Link& link : links) {
      if (!any_last || link.parent != last_parent) {
        last_parent = link.parent;
        last_found = found.contains(link.parent);
        any_last = true;
      }
      if (last_found && found.emplace(link.id).second) took = true;
    }
    if (!took) return found;
  }
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  for (const Link& link : links) children[link.parent].push_back(link.id);
  const std::vector<std::string> taken(found.begin(), found.end());
  return collect_below(children, taken);
}

bool EffectiveParentWalk::within(std::string_view ancestor, std::string_view id) const {
  std::string_view current = id;
  for (std::size_t steps = 0; steps <= limit_; ++steps) {
    if (current == ancestor) return true;
    const std::string* parent = parent_of(current);
    if (parent == nullptr) return false;
    current = *parent;
  }
  return false;
}

namespace {

bool has_entries(const Json& value) { return value.is_object() && !value.empty(); }

}  // namespace

EffectiveDocument::EffectiveDocument(const Json& state) {
  if (!has_entries(member_or_null(state, "runtime_spawned")) && !has_entries(member_or_null(state, "runtime_objects"))) {
    view_ = &member_or_null(state, "document");
    return;
  }
  owned_ = effective_world_document(state);
  view_ = &owned_;
}

namespace {

// The object a state holds under the id (the spawned one before the document's) and its runtime
// override; no base when there is no object or it was deleted.
struct EffectiveLayers {
  const Json* base = nullptr;
  const Json* runtime = nullptr;
};

// The state's three object tables, read once for a walk over many ids.
struct ObjectTables {
  explicit ObjectTables(const Json& state)
      : spawned(member_or_null(state, "runtime_spawned")),
        stored(member_or_null(member_or_null(state, "document"), "objects")),
        runtime(member_or_null(state, "runtime_objects")) {}

  EffectiveLayers layers(std::string_view object_id) const {
    const Json& spawned_object = member_or_null(spawned, object_id);
    const Json& base = spawned_object.is_object() ? spawned_object : member_or_null(stored, object_id);
    const Json& entry = member_or_null(runtime, object_id);
    if (!base.is_object() || member_is_true(entry, "deleted")) return {};
    return {&base, entry.is_object() ? &entry : nullptr};
  }

  const Json& spawned;
  const Json& stored;
  const Json& runtime;
};

EffectiveLayers effective_layers(const Json& state, std::string_view object_id) {
  return ObjectTables(state).layers(object_id);
}

}  // namespace

DomainResult<Json> resolve_effective_object(const Json& state, std::string_view object_id) {
  const EffectiveLayers layers = effective_layers(state, object_id);
  if (layers.base == nullptr) return std::unexpected(domain_error("NOT_FOUND", "物体がありません"));
  Json effective = *layers.base;
  if (layers.runtime != nullptr)
    for (const auto& [key, value] : layers.runtime->items()) effective[key] = value;
  return effective;
}

const Json* effective_object_member(const Json& state, std::string_view object_id, std::string_view key) {
  const EffectiveLayers layers = effective_layers(state, object_id);
  return layers.base != nullptr ? layered_object_member(*layers.base, layers.runtime, key) : nullptr;
}

const Json* layered_object_member(const Json& base, const Json* runtime, std::string_view key) {
  if (!base.is_object() || (runtime != nullptr && member_is_true(*runtime, "deleted"))) return nullptr;
  if (runtime != nullptr && runtime->is_object())
    if (const Json* value = support::json_member(*runtime, key)) return value;
  return support::json_member(base, key);
}

Json effective_world_document(const Json& state) {
  Json document = member_or_null(state, "document");
  const Json& spawned = member_or_null(state, "runtime_spawned");
  if (!document.is_object()) {
    if (!spawned.is_object() || spawned.empty()) return document;
    document = Json::object();
  }
  Json& objects = document["objects"];
  if (!objects.is_object()) objects = Json::object();
  if (spawned.is_object())
    for (const auto& [id, object] : spawned.items()) objects[id] = object;
  std::vector<std::string> gone;
  for (auto& [id, object] : objects.items()) {
    auto effective = resolve_effective_object(state, id);
    if (effective)
      object = std::move(*effective);
    else
      gone.push_back(id);
  }
  for (const std::string& id : gone) objects.erase(id);
  return document;
}

namespace {

// A preset override sets single components; every other key, and a runtime entry, replaces whole.
void lay_scene_override(Json& object, const Json& override_value) {
  if (!override_value.is_object()) return;
  for (const auto& [key, value] : override_value.items()) {
    if (key != "components") {
      object[key] = value;
      continue;
    }
    if (!value.is_object()) continue;
    Json& components = object["components"];
    if (components.is_null()) components = Json::object();
    if (!components.is_object()) continue;
    for (const auto& [name, component] : value.items()) components[name] = component;
  }
}

}  // namespace

namespace {

// Of `value`, the members `members` names (all of them when it names none).
Json members_named(const Json& value, std::span<const std::string_view> members) {
  if (members.empty() || !value.is_object()) return value;
  Json out = Json::object();
  for (std::string_view key : members)
    if (const Json* member = support::json_member(value, key)) out[std::string(key)] = *member;
  return out;
}

// The object with the scene's override and its runtime entry laid over it; none when that
// leaves it deleted.
std::optional<Json> laid_over_object(const Json& object, const Json& override_value, const Json& runtime,
                                     std::span<const std::string_view> members) {
  if (!members.empty()) {
    const Json* deleted = runtime.is_object() ? support::json_member(runtime, "deleted") : nullptr;
    if (deleted == nullptr && override_value.is_object()) deleted = support::json_member(override_value, "deleted");
    if (deleted == nullptr) deleted = support::json_member(object, "deleted");
    if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) return std::nullopt;
  }
  Json copy = members_named(object, members);
  lay_scene_override(copy, members_named(override_value, members));
  if (runtime.is_object())
    for (const auto& [key, value] : runtime.items())
      if (members.empty() || std::find(members.begin(), members.end(), key) != members.end()) copy[key] = value;
  if (member_is_true(copy, "deleted")) return std::nullopt;
  return copy;
}

const Json& scene_overrides(const Json& state, const std::optional<std::string>& scene) {
  return scene ? member_or_null(
                     member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene),
                     "object_overrides")
               : support::null_json();
}

}  // namespace

Json effective_runtime_objects(const Json& state, const std::optional<std::string>& scene) {
  return effective_runtime_objects(state, scene, {});
}

Json effective_runtime_objects(const Json& state, const std::optional<std::string>& scene,
                               std::span<const std::string_view> members) {
  Json out = Json::object();
  const Json& document = member_or_null(state, "document");
  const Json& runtime_objects = member_or_null(state, "runtime_objects");
  const Json& overrides = scene_overrides(state, scene);
  LayeredScenePresence presence(state, scene);
  for (const Json* source : {&member_or_null(document, "objects"), &member_or_null(state, "runtime_spawned")}) {
    if (!source->is_object()) continue;
    for (const auto& [id, object] : source->items()) {
      if (!object.is_object() || !presence.present(id)) continue;
      std::optional<Json> copy =
          laid_over_object(object, member_or_null(overrides, id), member_or_null(runtime_objects, id), members);
      if (copy) out[id] = std::move(*copy);
    }
  }
  return out;
}

std::optional<Json> effective_runtime_object(const Json& state, const std::optional<std::string>& scene,
                                             std::string_view id, std::span<const std::string_view> members) {
  if (!object_is_present_in_scene(state, id, scene)) return std::nullopt;
  const Json& runtime = member_or_null(member_or_null(state, "runtime_objects"), id);
  const Json& override_value = member_or_null(scene_overrides(state, scene), id);
  // A spawned object stands in for a stored one of the same id.
  for (const Json* source : {&member_or_null(state, "runtime_spawned"),
                             &member_or_null(member_or_null(state, "document"), "objects")})
    if (const Json* object = support::json_member(*source, id); object != nullptr && object->is_object())
      if (std::optional<Json> copy = laid_over_object(*object, override_value, runtime, members)) return copy;
  return std::nullopt;
}

DomainError invalid_transform_error(std::string_view message) {
  return domain_error("INVALID_TRANSFORM", message);
}

namespace {

double number_at(const Json& array, std::size_t index) { return support::json_number(array[index]).value_or(0.0); }

// The numbers of an array of `size` finite numbers (positive ones when asked), read in one pass;
// false when it is no such array.
bool read_finite_numbers(const Json* member, std::size_t size, bool positive, double* out) {
  if (member == nullptr || !member->is_array() || member->size() != size) return false;
  for (const Json& element : *member) {
    const std::optional<double> number = support::json_number(element);
    if (!number || !std::isfinite(*number) || (positive && !(*number > 0.0))) return false;
    *out++ = *number;
  }
  return true;
}

// The local matrix of a transform the transform rule accepts, the same tests made on the same
// numbers in one pass; none when the rule refuses it.
std::optional<runtime_core::Mat4> accepted_local_matrix(const Json& transform) {
  double p[3];
  double r[4];
  double s[3];
  if (!read_finite_numbers(support::json_member(transform, "position"), 3, false, p) ||
      !read_finite_numbers(support::json_member(transform, "rotation"), 4, false, r) ||
      !read_finite_numbers(support::json_member(transform, "scale"), 3, true, s))
    return std::nullopt;
  // The rules' unit-length test, summed in the same order.
  double sum = 0.0;
  for (const double n : r) sum += n * n;
  if (std::fabs(sum - 1.0) > 0.002) return std::nullopt;
  return runtime_core::mat4_from_scale_rotation_translation<double>({s[0], s[1], s[2]}, {r[0], r[1], r[2], r[3]},
                                                                    {p[0], p[1], p[2]});
}

}  // namespace

DomainResult<runtime_core::Mat4> transform_local_matrix(const Json& transform) {
  if (std::optional<runtime_core::Mat4> local = accepted_local_matrix(transform)) return *local;
  // Refused: the rule gives the reason.
  if (auto checked = validation::validate_transform_value(transform); !checked)
    return std::unexpected(invalid_transform_error(checked.error()));
  const Json& p = transform["position"];
  const Json& r = transform["rotation"];
  const Json& s = transform["scale"];
  return runtime_core::mat4_from_scale_rotation_translation<double>(
      {number_at(s, 0), number_at(s, 1), number_at(s, 2)},
      {number_at(r, 0), number_at(r, 1), number_at(r, 2), number_at(r, 3)},
      {number_at(p, 0), number_at(p, 1), number_at(p, 2)});
}

namespace {

// The walk of object_world_matrix; `ancestor_id`, when given and on the chain, has its world
// matrix taken where the product from the top reaches it.
DomainResult<WorldMatrixThrough> world_matrix_walk(const Json& state, std::string_view object_id, std::size_t depth,
                                                   std::optional<std::string_view> ancestor_id) {
  std::vector<runtime_core::Mat4> locals;
  locals.reserve(8);
  std::optional<std::size_t> ancestor_at;
  const ObjectTables tables(state);
  // The ids are views into the state, which stays unchanged during the walk.
  std::string_view current = object_id;
  for (std::size_t level = depth;; ++level) {
    if (level > max_world_matrix_ancestors)
      return std::unexpected(domain_error("INVALID_HIERARCHY", "物体の階層が深すぎます"));
    // The effective object's members read in place: its runtime entry's before its own.
    const EffectiveLayers layers = tables.layers(current);
    if (layers.base == nullptr) return std::unexpected(domain_error("NOT_FOUND", "物体がありません"));
    const auto member = [&layers](std::string_view key) -> const Json& {
      if (layers.runtime != nullptr)
        if (const Json* value = support::json_member(*layers.runtime, key)) return *value;
      return member_or_null(*layers.base, key);
    };
    const Json& transform = member("transform");
    locals.push_back(TRY(transform_local_matrix(transform)));
    if (!ancestor_at && ancestor_id && current == *ancestor_id) ancestor_at = locals.size() - 1;
    const std::string* parent = support::json_string(member("parent_id"));
    if (parent == nullptr) break;
    current = *parent;
  }
  // world = parent × local, the topmost ancestor first.
  WorldMatrixThrough out{locals.back(), std::nullopt};
  if (ancestor_at == locals.size() - 1) out.ancestor = out.world;
  for (std::size_t i = locals.size() - 1; i-- > 0;) {
    out.world = runtime_core::multiply_mat4(out.world, locals[i]);
    if (ancestor_at == i) out.ancestor = out.world;
  }
  return out;
}

}  // namespace

DomainResult<runtime_core::Mat4> object_world_matrix(const Json& state, std::string_view object_id,
                                                     std::size_t depth) {
  return TRY(world_matrix_walk(state, object_id, depth, std::nullopt)).world;
}

DomainResult<WorldMatrixThrough> object_world_matrix_through(const Json& state, std::string_view object_id,
                                                             std::string_view ancestor_id) {
  return world_matrix_walk(state, object_id, 0, ancestor_id);
}

void release_object_leases_and_animations(Json& state, std::string_view object_id) {
  const auto remove_where = [&](std::string_view key, auto&& matches) {
    Json* entries = support::json_member(state, key);
    if (entries == nullptr || !entries->is_object()) return;
    std::vector<std::string> gone;
    for (const auto& [id, entry] : entries->items())
      if (matches(entry)) gone.push_back(id);
    for (const std::string& id : gone) {
      existing_entry_for_write(state, key, id);
      entries->erase(id);
    }
  };
  remove_where("leases", [&](const Json& lease) {
    const Json& ids = member_or_null(lease, "object_ids");
    if (!ids.is_array()) return false;
    for (const Json& id : ids)
      if (const std::string* text = support::json_string(id); text != nullptr && *text == object_id) return true;
    return false;
  });
  remove_where("animations",
               [&](const Json& animation) { return member_equals_text(animation, "target_object_id", object_id); });
}

std::array<double, 3> mat4_translation(const runtime_core::Mat4& matrix) {
  return {matrix.m[12], matrix.m[13], matrix.m[14]};
}

bool item_holds_object(std::string_view item_id, const Json& item, std::string_view object_id) {
  if (item_id == object_id) return true;
  const Json& ids = member_or_null(item, "object_ids");
  if (!ids.is_array()) return false;
  for (const Json& id : ids)
    if (const std::string* text = support::json_string(id); text != nullptr && *text == object_id) return true;
  return false;
}

bool object_is_item(const Json& state, std::string_view object_id) {
  const Json& items = member_or_null(state, "items");
  if (!items.is_object()) return false;
  for (const auto& [key, item] : items.items())
    if (item_holds_object(key, item, object_id)) return true;
  return false;
}

bool object_is_area_volume(const Json& object) {
  if (!object.is_object()) return false;
  if (member_is_true(member_or_null(member_or_null(object, "components"), "collision"), "is_trigger")) return true;
  return member_equals_text(object, "kind", "volume") || member_equals_text(object, "kind", "trigger");
}

namespace {

// An object's own "scene_id" passes when it is absent, not text, or names the scene asked for.
// An object's own scene (null: every scene) admits the scene.
bool scene_id_matches(const std::string* own, const SceneId& scene) { return own == nullptr || (scene && *own == *scene); }

bool scene_matches(const Json& object, const SceneId& scene) {
  return scene_id_matches(string_member(object, "scene_id"), scene);
}

}  // namespace

bool object_belongs_to_scene(const Json& state, std::string_view object_id, const SceneId& scene) {
  std::set<std::string, std::less<>> visited;
  std::string current(object_id);
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& objects = member_or_null(member_or_null(state, "document"), "objects");
  while (true) {
    visited.insert(current);
    const Json* object = support::json_member(spawned, current);
    if (object == nullptr) object = support::json_member(objects, current);
    if (object == nullptr) return false;
    if (!scene_matches(*object, scene)) return false;
    const std::string* parent = string_member(*object, "parent_id");
    if (parent == nullptr) return true;
    if (visited.contains(*parent)) return false;
    current = *parent;
  }
}

ObjectLayerMaps::ObjectLayerMaps(const Json& state)
    : objects(&member_or_null(member_or_null(state, "document"), "objects")),
      spawned(&member_or_null(state, "runtime_spawned")),
      runtime(&member_or_null(state, "runtime_objects")) {}

const Json* ObjectLayerMaps::merged(std::string_view id) const {
  if (const Json* object = support::json_member(*spawned, id)) return object;
  return support::json_member(*objects, id);
}

const Json& ObjectLayerMaps::runtime_entry(std::string_view id) const { return member_or_null(*runtime, id); }

namespace {

// One link of the presence walk: whether the object itself may be shown in the scene, and the
// parent the walk goes on to (none: the walk ends there).
struct PresenceLink {
  bool present = false;
  const std::string* parent = nullptr;
};

// The link of an object no item holds, read through its layers: the view asks this of every
// object and each of its ancestors.
PresenceLink layered_presence_link(const ObjectLayerMaps& maps, const Json& characters, std::string_view object_id,
                                   const SceneId& scene) {
  const Json* spawned = support::json_member(*maps.spawned, object_id);
  const Json* base = spawned != nullptr && spawned->is_object() ? spawned : support::json_member(*maps.objects, object_id);
  if (base == nullptr || !base->is_object()) return {};
  const Json* runtime = support::json_member(*maps.runtime, object_id);
  if (runtime != nullptr && !runtime->is_object()) runtime = nullptr;
  if (runtime != nullptr && member_is_true(*runtime, "deleted")) return {};
  const auto member = [&](std::string_view key) -> const Json& {
    if (runtime != nullptr)
      if (const Json* value = support::json_member(*runtime, key)) return *value;
    return member_or_null(*base, key);
  };
  const std::string* character_id =
      string_member(member_or_null(member("components"), "character_entity"), "character_id");
  if (character_id != nullptr) {
    const Json& character = member_or_null(characters, *character_id);
    if (!character.is_object() || member_is_true(character, "stowed")) return {};
  }
  if (!scene_id_matches(support::json_string(member("scene_id")), scene)) return {};
  return {true, support::json_string(member("parent_id"))};
}

PresenceLink presence_link(const Json& state, std::string_view object_id, const SceneId& scene) {
  if (object_is_item(state, object_id)) return {};
  return layered_presence_link(ObjectLayerMaps(state), member_or_null(state, "characters"), object_id, scene);
}

}  // namespace

bool object_is_present_in_scene(const Json& state, std::string_view object_id, const SceneId& scene) {
  std::set<std::string, std::less<>> visited;
  std::string current(object_id);
  while (true) {
    if (!visited.insert(current).second) return false;
    const PresenceLink link = presence_link(state, current, scene);
    if (!link.present) return false;
    if (link.parent == nullptr) return true;
    current = *link.parent;
  }
}

IdSet item_object_ids(const Json& state) {
  IdSet ids;
  const Json& items = member_or_null(state, "items");
  if (!items.is_object()) return ids;
  for (const auto& [key, item] : items.items()) {
    ids.insert(key);
    const Json& held = member_or_null(item, "object_ids");
    if (!held.is_array()) continue;
    for (const Json& id : held)
      if (const std::string* text = support::json_string(id)) ids.insert(*text);
  }
  return ids;
}

PresenceReads::PresenceReads(const Json& state, SceneId scene)
    : maps(state),
      characters(&member_or_null(state, "characters")),
      scene(std::move(scene)),
      item_objects(item_object_ids(state)) {}

namespace {

// The walk stops at the first object whose answer is known; every object it passed shares the
// answer it ends with, since each is present exactly when it and its parent are.
// `held(id)`: object_is_item.
template <class Held>
bool walk_presence(const ObjectLayerMaps& maps, const Json& characters, const SceneId& scene, const Held& held,
                   std::map<std::string, bool, std::less<>>& known, std::string_view object_id) {
  if (const auto found = known.find(object_id); found != known.end()) return found->second;
  // The chain's ids are looked through for a cycle while it is short, and kept in a set past that.
  constexpr std::size_t kShortChain = 16;
  std::vector<std::string_view> chain;
  std::set<std::string_view> visited;
  std::string_view current = object_id;
  bool answer = false;
  while (true) {
    const bool seen = chain.size() < kShortChain ? std::find(chain.begin(), chain.end(), current) != chain.end()
                                                 : !visited.insert(current).second;
    if (seen) break;  // a parent cycle: absent
    chain.push_back(current);
    if (chain.size() == kShortChain) visited.insert(chain.begin(), chain.end());
    if (held(current)) break;
    const PresenceLink link = layered_presence_link(maps, characters, current, scene);
    if (!link.present) break;
    if (link.parent == nullptr) {
      answer = true;
      break;
    }
    current = *link.parent;
    if (const auto found = known.find(current); found != known.end()) {
      answer = found->second;
      break;
    }
  }
  for (const std::string_view id : chain) known.emplace(std::string(id), answer);
  return answer;
}

}  // namespace

ScenePresence::ScenePresence(const Json& state, SceneId scene) : state_(state), scene_(std::move(scene)) {}

bool ScenePresence::present(std::string_view object_id) {
  if (const auto found = known_.find(object_id); found != known_.end()) return found->second;
  // Asked of a few objects, the items are looked through for each link.
  const auto held = [&](std::string_view id) { return object_is_item(state_, id); };
  return walk_presence(ObjectLayerMaps(state_), member_or_null(state_, "characters"), scene_, held, known_, object_id);
}

LayeredScenePresence::LayeredScenePresence(const Json& state, SceneId scene) : reads_(state, std::move(scene)) {}

bool LayeredScenePresence::present(std::string_view object_id) {
  const auto held = [&](std::string_view id) { return reads_.item_objects.contains(id); };
  return walk_presence(reads_.maps, *reads_.characters, reads_.scene, held, known_, object_id);
}

}  // namespace vornakel::domain
