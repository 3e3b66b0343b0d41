#include "domain/world/session_objects.hpp"

#include <map>
#include <set>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

double preset_order(const Json& preset) {
  const Json& order = member_or_null(preset, "order");
  return order.is_number() ? order.get<double>() : 0.0;
}

}  // namespace

std::weak_ordering compare_scenes_by_order(std::string_view id_a, const Json& preset_a, std::string_view id_b,
                                           const Json& preset_b) {
  const double a = preset_order(preset_a);
  const double b = preset_order(preset_b);
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  const int c = id_a.compare(id_b);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::optional<std::string> first_scene_id_by_order(const Json& document) {
  const Json& presets = member_or_null(document, "scene_presets");
  if (!presets.is_object()) return std::nullopt;
  const std::string* best_id = nullptr;
  const Json* best = nullptr;
  for (const auto& [id, preset] : presets.items()) {
    if (best == nullptr || compare_scenes_by_order(id, preset, *best_id, *best) < 0) {
      best_id = &id;
      best = &preset;
    }
  }
  if (best_id == nullptr) return std::nullopt;
  return *best_id;
}

void init_session_scenes(Json& state, const Json& document) {
  const std::optional<std::string> scene_id = first_scene_id_by_order(document);
  if (!scene_id) return;
  const Json& preset = member_or_null(member_or_null(document, "scene_presets"), *scene_id);
  if (!preset.is_object()) return;
  member_for_write(state, "active_scene_id") = *scene_id;
  const Json& overrides = member_or_null(preset, "object_overrides");
  member_for_replace(state, "runtime_objects");
  state["runtime_objects"] = overrides.is_null() ? Json::object() : overrides;
  const Json& variables = member_or_null(preset, "variables");
  object_entry_for_write(state, "variables", "scene") = variables.is_null() ? Json::object() : variables;
}

void stop_object_subtree_motion(Json& state, std::string_view object_id, bool asleep) {
  // Children by the effective parent (a runtime "parent_id" wins), over stored then spawned
  // objects, deleted ones left out.
  const Json& runtime_view = member_or_null(state, "runtime_objects");
  std::map<std::string, std::vector<std::string>, std::less<>> children;
  bool met = false;
  for (const Json* objects : {&member_or_null(member_or_null(state, "document"), "objects"),
                              &member_or_null(state, "runtime_spawned")}) {
    if (!objects->is_object()) continue;
    for (const auto& [id, object] : objects->items()) {
      const Json& runtime = member_or_null(runtime_view, id);
      if (member_is_true(runtime, "deleted")) continue;
      if (id == object_id) met = true;
      const Json* changed = support::json_member(runtime, "parent_id");
      const std::string* parent = changed != nullptr ? support::json_string(*changed) : string_member(object, "parent_id");
      if (parent != nullptr) children[*parent].push_back(id);
    }
  }
  if (!met) return;
  Json* runtime = object_member_for_write(state, "runtime_objects");
  if (runtime == nullptr) return;
  std::set<std::string, std::less<>> visited;
  std::vector<std::string> pending{std::string(object_id)};
  while (!pending.empty()) {
    const std::string id = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(id).second || object_is_item(state, id)) continue;
    if (const auto found = children.find(id); found != children.end())
      pending.insert(pending.end(), found->second.begin(), found->second.end());
    entry_for_write(state, "runtime_objects", id);
    Json& entry = (*runtime)[id];
    if (!entry.is_object()) entry = Json::object();
    entry.erase("item_dropping");
    entry.erase("item_drop_origin");
    const std::uint64_t zero = 0;
    entry["velocity"] = Json::array({zero, zero, zero});
    entry["angular_velocity"] = Json::array({zero, zero, zero});
    entry["sleeping"] = asleep;
  }
}

namespace {

// The components of the object as the session shows it (spawned, its runtime entry laid over
// it), read in place; null when the session shows no such object.
const Json& shown_components(const Json& state, std::string_view id) {
  const Json* components = effective_object_member(state, id, "components");
  return components != nullptr ? *components : support::null_json();
}

bool holds_soundproof(const Json* components) {
  return components != nullptr && support::json_member(*components, "soundproof") != nullptr;
}

const Json::object_t* object_map(const Json& value) { return value.get_ptr<const Json::object_t*>(); }

// The soundproof spaces and every parent they sit in, in the stored document (parents read from
// the stored objects) and as the session shows it (effective parents), each id judged the first
// time either walk reaches it. The ids are views into the state, which stays unchanged.
class SoundproofWalk {
 public:
  explicit SoundproofWalk(const Json& state)
      : state_(state),
        stored_(member_or_null(member_or_null(state, "document"), "objects")),
        acl_(member_or_null(state, "resource_acl")) {}

  // From a space of the stored document; false once a reached id is not open to all.
  bool from_stored(std::string_view id) {
    std::string_view current = id;
    while (stored_seen_.insert(current).second) {
      if (!open(current)) return false;
      const std::string* parent = support::json_string(member_or_null(member_or_null(stored_, current), "parent_id"));
      if (parent == nullptr) break;
      current = *parent;
    }
    return true;
  }
  // From a space as the session shows it.
  bool from_shown(std::string_view id) {
    std::string_view current = id;
    while (shown_seen_.insert(current).second) {
      if (!open(current)) return false;
      const Json* parent = effective_object_member(state_, current, "parent_id");
      const std::string* parent_id = parent != nullptr ? support::json_string(*parent) : nullptr;
      if (parent_id == nullptr) break;
      current = *parent_id;
    }
    return true;
  }

 private:
  // Its access entry and its shown audience are open to all; judged once per id.
  bool open(std::string_view id) {
    if (!judged_.insert(id).second) return true;
    const auto open_to_all = [](const Json& audience) {
      return audience.is_null() || (audience.is_object() && member_equals_text(audience, "scope", "all"));
    };
    std::string key = "object:";
    key += id;
    const Json& audience = member_or_null(member_or_null(shown_components(state_, id), "visibility"), "audience");
    return open_to_all(member_or_null(acl_, key)) && open_to_all(audience);
  }

  const Json& state_;
  const Json& stored_;
  const Json& acl_;
  std::set<std::string_view> stored_seen_;
  std::set<std::string_view> shown_seen_;
  std::set<std::string_view> judged_;
};

// Every soundproof space of both walks, each stored object's layers read once: its stored
// components stand for the document, and for the session unless its runtime entry deletes it or
// holds components of its own.
bool soundproof_spaces_open(const Json& state) {
  SoundproofWalk walk(state);
  const Json& document = member_or_null(state, "document");
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json::object_t* spawned_map = object_map(spawned);
  if (const Json::object_t* objects = object_map(member_or_null(document, "objects"))) {
    // The stored objects and the runtime entries walked side by side in id order: looking up
    // every object's entry costs more than the walk.
    static const Json::object_t no_entries;
    const Json::object_t* runtime = object_map(member_or_null(state, "runtime_objects"));
    const Json::object_t& entries = runtime != nullptr ? *runtime : no_entries;
    auto entry = entries.begin();
    const bool any_spawned = spawned_map != nullptr && !spawned_map->empty();
    for (const auto& [id, object] : *objects) {
      // The stored components are judged once: they stand for the session too unless the
      // runtime entry holds its own.
      bool soundproof = holds_soundproof(support::json_member(object, "components"));
      if (soundproof && !walk.from_stored(id)) return false;
      if (any_spawned && spawned_map->contains(id)) continue;
      while (entry != entries.end() && entry->first < id) ++entry;
      if (entry != entries.end() && entry->first == id) {
        const Json& layer = entry->second;
        if (member_is_true(layer, "deleted")) continue;
        if (const Json* own = support::json_member(layer, "components")) soundproof = holds_soundproof(own);
      }
      if (soundproof && object.is_object() && !walk.from_shown(id)) return false;
    }
  }
  if (spawned_map != nullptr)
    for (const auto& [id, object] : *spawned_map)
      if (holds_soundproof(effective_object_member(state, id, "components")) && !walk.from_shown(id)) return false;
  if (const Json::object_t* presets = object_map(member_or_null(document, "scene_presets")))
    for (const auto& [scene, preset] : *presets)
      if (const Json::object_t* overrides = object_map(member_or_null(preset, "object_overrides")))
        for (const auto& [id, entry] : *overrides)
          if (holds_soundproof(support::json_member(entry, "components")) &&
              (!walk.from_stored(id) || !walk.from_shown(id)))
            return false;
  return true;
}

}  // namespace

DomainResult<void> check_soundproof_audience(const Json& state) {
  // Soundproof objects, and every parent they sit in, must be heard by everyone: in the stored
  // document and as the session shows it.
  if (!soundproof_spaces_open(state))
    return std::unexpected(domain_error("FORBIDDEN", "遮音空間と親の公開範囲は全員にしてください"));
  return {};
}

}  // namespace vornakel::domain
